// What one export context keeps between the calls of its user: the text of
// its last export that a user is shown. The export command makes one for its
// run; everything else an export makes lives only as long as the export.
#pragma once

#include <string>

#include "export_tables.h"

namespace gmdc::exporter {

struct ExportContext {
    ExportContext() = default;
    ExportContext(const ExportContext&) = delete;
    ExportContext& operator=(const ExportContext&) = delete;
    ExportContext(ExportContext&&) = default;
    ExportContext& operator=(ExportContext&&) = default;

    // The last formatted result text, valid until the next export.
    std::string text;
};

} // namespace gmdc::exporter
