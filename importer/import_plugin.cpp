/*
 * Presents the importer to the host as a plug-in: CreatePlugIn makes the object, which reports its
 * kind and title and passes Run's model on to RunImportCommand.
 */
#include <cstring>
#include <new>

#include "import_driver.h"
#include "plugin_frame.h"

namespace {

constexpr const char kImporterTitle[] = "Sims2 Vorlane Importer V4.00";
// The size includes the terminator, so the constructor's copy stays inside title and leaves it
// terminated.
static_assert(sizeof kImporterTitle <= kPlugInTitleSize, "the title must fit its buffer");

class ImportPlugIn : public HostPlugInObject<ImportPlugIn> {
  public:
    ImportPlugIn() {
        std::memset(title, 0, sizeof title);
        std::memcpy(title, kImporterTitle, sizeof kImporterTitle);
    }
    int GMDC_PLUGIN_CALL QueryType() override { return kImportPlugInKind; }
    const char* GMDC_PLUGIN_CALL QueryTitle() override { return title; }
    int GMDC_PLUGIN_CALL Run(msModel* model) override { return RunImportCommand(model); }

  private:
    char title[kPlugInTitleSize];
};

} // namespace

extern "C" GMDC_PLUGIN_EXPORT HostPlugIn* GMDC_PLUGIN_ENTRY CreatePlugIn() {
    return new (std::nothrow) ImportPlugIn();
}
