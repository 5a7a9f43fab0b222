#include <cstring>
#include <new>

#include "import_driver.h"
#include "plugin_frame.h"

// The host calls the object's operations with its own member calling
// convention on 32-bit Windows.
#if defined(_WIN32)
#define IMPORT_PLUGIN_CALL __thiscall
#else
#define IMPORT_PLUGIN_CALL
#endif

namespace {

constexpr const char kImporterTitle[] = "Sims2 Vorlane Importer V4.00";
static_assert(sizeof kImporterTitle <= kPlugInTitleSize, "the title must fit its buffer");

class ImportPlugIn : public HostPlugInObject<ImportPlugIn> {
  public:
    ImportPlugIn() {
        std::memset(title, 0, sizeof title);
        std::memcpy(title, kImporterTitle, sizeof kImporterTitle);
    }
    int IMPORT_PLUGIN_CALL QueryType() override { return kImportPlugInKind; }
    const char* IMPORT_PLUGIN_CALL QueryTitle() override { return title; }
    int IMPORT_PLUGIN_CALL Run(msModel* model) override { return RunImportCommand(model); }

  private:
    char title[kPlugInTitleSize];
};

} // namespace

extern "C" GMDC_PLUGIN_EXPORT HostPlugIn* CreatePlugIn() {
    return new (std::nothrow) ImportPlugIn();
}
