#include <cerrno>
#include <cstdio>
#include <cstring>

#include "export_driver.h"
#include "export_tables.h"
#include "file_dialog.h"
#include "host_dialogs.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr const char kEmptyModelText[] = "The model is empty!  Nothing exported!";
constexpr const char kEmptyModelCaption[] = "The Sims 2 Vorlane Exporter";
constexpr const char kDialogTitle[] = "Sims2 Vorlane Exporter - V4.00 - created by Pellworth";
constexpr const char kResultCaption[] = "Sims2 Vorlane Exporter V4.00";
constexpr DWORD kSaveFlags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;

// Two pairs of shown text and pattern, each NUL-terminated, the list closed by
// a second NUL.
constexpr char kFilter[] = "SimPE Files (*.simpe;*.5gd)\0*.simpe;*.5gd\0"
                           "All Files (*.*)\0*.*\0";
// The folder part of a chosen path, a separator and a short name of our own.
constexpr size_t kTempPathSize = gmdc::FileDialog::kPathSize + 64;
constexpr int kTempNameAttempts = 1000;

// The export goes into a file of its own beside the chosen one, created so
// that it cannot be anyone else's, and takes the chosen name only once it is
// complete: a failed export leaves the chosen file as it was.
struct TempFile {
    char path[kTempPathSize] = "";
    std::FILE* file = nullptr;
};

#if defined(_WIN32)
int CurrentProcessId() {
    return _getpid();
}
int OpenExclusive(const char* path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
std::FILE* StreamOf(int fd) {
    return _fdopen(fd, "wb");
}
void CloseDescriptor(int fd) {
    _close(fd);
}
bool NameTaken() {
    return errno == EEXIST;
}
bool PutInPlace(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
int CurrentProcessId() {
    return static_cast<int>(getpid());
}
int OpenExclusive(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
std::FILE* StreamOf(int fd) {
    return fdopen(fd, "wb");
}
void CloseDescriptor(int fd) {
    close(fd);
}
bool NameTaken() {
    return errno == EEXIST;
}
bool PutInPlace(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}
#endif

bool CreateTempBeside(const char* chosen, TempFile& temp) {
    size_t folder = 0;
    for (size_t i = 0; chosen[i] != '\0'; ++i) {
        if (chosen[i] == '/' || chosen[i] == '\\' || (i == 1 && chosen[i] == ':')) {
            folder = i + 1;
        }
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const int written =
            std::snprintf(temp.path, sizeof temp.path, "%.*s.vorsave-%x-%x.tmp",
                          static_cast<int>(folder), chosen, CurrentProcessId(), counter++);
        if (written < 0 || static_cast<size_t>(written) >= sizeof temp.path) {
            return false;
        }
        const int fd = OpenExclusive(temp.path);
        if (fd < 0) {
            if (NameTaken()) {
                continue;
            }
            return false;
        }
        temp.file = StreamOf(fd);
        if (temp.file == nullptr) {
            CloseDescriptor(fd);
            std::remove(temp.path);
            return false;
        }
        return true;
    }
    return false;
}

// Runs the export into a temporary file and puts it in place of the chosen
// file on success. Returns the text to show, or none.
const char* ExportToChosenFile(msModel* model, const char* chosen, bool* created) {
    TempFile temp;
    *created = CreateTempBeside(chosen, temp);
    if (!*created) {
        return nullptr;
    }
    const char* text = ExportContainer(temp.file, model, chosen);
    if (text == nullptr) {
        text = gmdc::exporter::FinishExportFile(temp.file);
        if (text == nullptr && !PutInPlace(temp.path, chosen)) {
            text = gmdc::exporter::text::kFileWriteError;
        }
    } else {
        std::fclose(temp.file);
    }
    if (text != nullptr) {
        std::remove(temp.path);
    }
    return text;
}

int RunCommand(msModel* model, bool* releaseDue) {
    if (model == nullptr) {
        return -1;
    }
    if (msModel_GetMeshCount(model) == 0) {
        MessageBoxA(nullptr, kEmptyModelText, kEmptyModelCaption, MB_OK | MB_ICONWARNING);
        return 0;
    }
    *releaseDue = true;

    gmdc::FileDialog dialog(kFilter, kDialogTitle, kSaveFlags);
    if (GetSaveFileNameA(&dialog.record) == 0) {
        *releaseDue = false;
        msModel_Destroy(model);
        return 0;
    }
    bool created = false;
    const char* text = ExportToChosenFile(model, dialog.ChosenPath(), &created);
    int result = 0;
    if (!created) {
        result = -1;
    } else if (text != nullptr) {
        MessageBoxA(nullptr, text, kResultCaption, MB_OK | MB_ICONWARNING);
        result = -1;
    }
    *releaseDue = false;
    msModel_Destroy(model);
    return result;
}

} // namespace

namespace gmdc::exporter {

const char* FinishExportFile(std::FILE* file) {
    const bool flushed = std::fflush(file) == 0;
    const bool clean = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && clean && closed ? nullptr : text::kFileWriteError;
}

} // namespace gmdc::exporter

int RunExportCommand(msModel* model) {
    bool releaseDue = false;
    try {
        return RunCommand(model, &releaseDue);
    } catch (...) {
        // Nothing here throws by design; should a host call do so, the handle
        // is still released once and the host is told the export failed.
        if (releaseDue) {
            msModel_Destroy(model);
        }
        return -1;
    }
}
