#include <cstdio>

#include "durable_file.h"
#include "export_context.h"
#include "export_driver.h"
#include "file_dialog.h"
#include "host_dialogs.h"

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
// Runs the export into a temporary file and puts it in place of the chosen
// file on success. Returns the text to show (owned by the context or fixed),
// or none.
const char* ExportToChosenFile(gmdc::exporter::ExportContext& context, msModel* model,
                               const char* chosen, bool* created) {
    gmdc::DurableFile file(chosen, "vorsave");
    *created = file.Stream() != nullptr;
    if (!*created) {
        return nullptr;
    }
    const char* text = gmdc::exporter::ExportToFile(context, model, chosen, file.Stream());
    if (text == nullptr && !file.Finish().ok()) {
        text = gmdc::exporter::text::kFileWriteError;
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
    // The run's own context: it holds the text shown, and goes with the run.
    // Without one, the memory text is shown.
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
