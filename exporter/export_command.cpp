#include <cerrno>
#include <cstdio>
#include <cstring>

#include "export_context.h"
#include "export_driver.h"
#include "file_dialog.h"
#include "host_dialogs.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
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
// complete and on the disk: a failed export leaves the chosen file as it was.
// The record closes and removes the file on every way out that did not put it
// in place, a host call that throws included.
struct TempFile {
    char path[kTempPathSize] = "";
    std::FILE* file = nullptr;
    bool created = false;
    bool placed = false;
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
        if (created && !placed) {
            std::remove(path);
        }
    }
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
// Windows keeps no permission bits of the kind a replaced file could pass on.
void TakeModeOf(const char*, std::FILE*) {}
bool ReachesTheDisk(std::FILE* file) {
    const intptr_t handle = _get_osfhandle(_fileno(file));
    return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}
bool PutInPlace(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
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
// A file that is replaced keeps its permission bits; a new one gets what the
// user's umask gives, as any file they create.
void TakeModeOf(const char* chosen, std::FILE* file) {
    struct stat existing;
    if (stat(chosen, &existing) == 0 && S_ISREG(existing.st_mode)) {
        fchmod(fileno(file), existing.st_mode & 07777);
    }
}
bool ReachesTheDisk(std::FILE* file) {
    return fsync(fileno(file)) == 0;
}
// The rename itself reaches the disk with the folder's entry.
void SyncFolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    char folder[kTempPathSize];
    if (slash == nullptr) {
        std::snprintf(folder, sizeof folder, ".");
    } else {
        std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - path + 1), path);
    }
    const int fd = open(folder, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}
bool PutInPlace(const char* from, const char* to) {
    if (std::rename(from, to) != 0) {
        return false;
    }
    SyncFolderOf(to);
    return true;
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
        temp.created = true;
        temp.file = StreamOf(fd);
        if (temp.file == nullptr) {
            CloseDescriptor(fd);
            return false;
        }
        TakeModeOf(chosen, temp.file);
        return true;
    }
    return false;
}

// Runs the export into a temporary file and puts it in place of the chosen
// file on success. Returns the text to show (owned by the context or fixed),
// or none.
const char* ExportToChosenFile(gmdc::exporter::ExportContext& context, msModel* model,
                               const char* chosen, bool* created) {
    TempFile temp;
    *created = CreateTempBeside(chosen, temp);
    if (!*created) {
        return nullptr;
    }
    const char* text = gmdc::exporter::ExportToFile(context, model, chosen, temp.file);
    if (text == nullptr) {
        std::FILE* file = temp.file;
        temp.file = nullptr;
        text = gmdc::exporter::FinishExportFile(file);
        if (text == nullptr && !PutInPlace(temp.path, chosen)) {
            text = gmdc::exporter::text::kFileWriteError;
        }
        temp.placed = text == nullptr;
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
    // The run's own context: it holds the export's tables and the text shown,
    // and goes with the run. Without one, the memory text is shown.
    const gmdc::exporter::ExportContextPtr context = gmdc::exporter::NewExportContext();
    bool created = true;
    const char* text = context ? ExportToChosenFile(*context, model, dialog.ChosenPath(), &created)
                               : gmdc::exporter::text::kMemoryAllocationError;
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
    const bool onDisk = flushed && clean && ReachesTheDisk(file);
    const bool closed = std::fclose(file) == 0;
    return onDisk && closed ? nullptr : text::kFileWriteError;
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
