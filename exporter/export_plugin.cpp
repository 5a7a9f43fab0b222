/*
 * Gives the host its way in: CreatePlugIn hands out an object that reports its kind and title and
 * passes Run on to RunExportCommand.
 */
#include <cstring>
#include <new>

#include "export_driver.h"
#include "plugin_frame.h"

namespace {

constexpr const char kExporterTitle[] = "Sims2 Vorlane Exporter V4.00";
// sizeof counts the terminator, so the memcpy in the constructor copies a complete string.
static_assert(sizeof kExporterTitle <= kPlugInTitleSize, "the title must fit its buffer");

class ExportPlugIn : public HostPlugInObject<ExportPlugIn> {
  public:
    ExportPlugIn() { std::memcpy(title, kExporterTitle, sizeof kExporterTitle); }
    int GMDC_PLUGIN_CALL QueryType() override { return kExportPlugInKind; }
    const char* GMDC_PLUGIN_CALL QueryTitle() override { return title; }
    int GMDC_PLUGIN_CALL Run(msModel* model) override { return RunExportCommand(model); }

  private:
    char title[kPlugInTitleSize] = {};
};

} // namespace

extern "C" GMDC_PLUGIN_EXPORT HostPlugIn* GMDC_PLUGIN_ENTRY CreatePlugIn() {
    // Gives null when memory runs out, so no bad_alloc crosses the C interface.
    return new (std::nothrow) ExportPlugIn();
}
