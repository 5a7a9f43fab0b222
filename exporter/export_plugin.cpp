#include <cstring>
#include <new>

#include "export_driver.h"
#include "plugin_frame.h"

namespace {

constexpr const char kExporterTitle[] = "Sims2 Vorlane Exporter V4.00";
static_assert(sizeof kExporterTitle <= kPlugInTitleSize, "the title must fit its buffer");

class ExportPlugIn : public HostPlugIn {
  public:
    ExportPlugIn() {
        std::memset(title, 0, sizeof title);
        std::memcpy(title, kExporterTitle, sizeof kExporterTitle);
    }
    int QueryType() override { return kExportPlugInKind; }
    const char* QueryTitle() override { return title; }
    int Run(msModel* model) override { return RunExportCommand(model); }

  private:
    char title[kPlugInTitleSize];
};

} // namespace

extern "C" GMDC_PLUGIN_EXPORT HostPlugIn* CreatePlugIn() {
    return new (std::nothrow) ExportPlugIn();
}
