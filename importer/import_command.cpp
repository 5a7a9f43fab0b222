#include <cstdio>

#include "file_dialog.h"
#include "host_dialogs.h"
#include "import_driver.h"
#include "import_texts.h"

namespace {

constexpr const char kConfirmText[] =
    "If you import over another model,\r\nresults may be unreliable.\r\nDo you want to continue?";
constexpr const char kConfirmCaption[] = "Sims2 Vorlane Importer V4.00";
constexpr const char kDialogTitle[] = "Sims2 Vorlane Importer V4.00 - created by Pellworth";
constexpr const char kResultCaption[] = "Sims2 Vorlane Import V4.00";
constexpr DWORD kOpenFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
constexpr int kMemoryErrorCode = 15; // "ERR: Memory Allocation Error"

// Four pairs of shown text and pattern, each NUL-terminated, the list closed by
// a second NUL.
constexpr char kFilter[] = "SimPE Files (*.simpe;*.5gd)\0*.simpe;*.5gd\0"
                           "SimPE (*.simpe)\0*.simpe\0"
                           "GMDC (*.5gd)\0*.5gd\0"
                           "All Files (*.*)\0*.*\0";

// Closes the file on every way out of the command.
struct FileCloser {
    std::FILE* file;
    ~FileCloser() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

// "Create blend groups?", asked once the file is read and its import would
// use the answer.
gmdc::importer::BlendGroups AskBlendGroups() {
    return MessageBoxA(nullptr, gmdc::importer::text::kBlendQuestion,
                       gmdc::importer::text::kBlendCaption, MB_YESNO | MB_ICONEXCLAMATION) == IDYES
               ? gmdc::importer::BlendGroups::kCreate
               : gmdc::importer::BlendGroups::kSkip;
}

int RunCommand(msModel* model) {
    if (model == nullptr) {
        return -1;
    }
    if (msModel_GetMeshCount(model) != 0 &&
        MessageBoxA(nullptr, kConfirmText, kConfirmCaption, MB_OKCANCEL) != IDOK) {
        return -1;
    }

    gmdc::FileDialog dialog(kFilter, kDialogTitle, kOpenFlags);
    if (GetOpenFileNameA(&dialog.record) == 0) {
        return 0;
    }

    FileCloser closer{std::fopen(dialog.ChosenPath(), "rb")};
    if (closer.file == nullptr) {
        return -1;
    }
    // The run's own context: it holds the import's tables and the text shown,
    // and goes with the run.
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    if (!context) {
        MessageBoxA(nullptr, gmdc::importer::ImportErrorText(kMemoryErrorCode), kResultCaption,
                    MB_OK | MB_ICONWARNING);
        return -1;
    }
    const gmdc::importer::ImportResult result =
        gmdc::importer::ImportFile(*context, closer.file, model, AskBlendGroups);
    if (result.text == nullptr) {
        return 0;
    }
    MessageBoxA(nullptr, result.text, kResultCaption, MB_OK | MB_ICONWARNING);
    return result.stopped ? -1 : 0;
}

} // namespace

int RunImportCommand(msModel* model) {
    try {
        return RunCommand(model);
    } catch (...) {
        // A failing dialog or host call must not take the host down with it.
        return -1;
    }
}
