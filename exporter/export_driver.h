// The export of the host model into one container, and the export command
// around it: the exporter's entry points for the plug-in, the tests,
// benchmarks, fuzz targets and the command-line host.
//
// An export surveys the model, derives everything the file holds in memory,
// and only then writes it: a failed export writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "byte_sink.h"
#include "host_model.h"

namespace gmdc::exporter {

struct ExportContext;

struct ExportContextDeleter {
    void operator()(ExportContext* context) const;
};
using ExportContextPtr = std::unique_ptr<ExportContext, ExportContextDeleter>;

// A context for exports; null when memory runs out. One context serves one
// export at a time and may be used again.
ExportContextPtr NewExportContext();

// Writes the whole container for model into sink; path is the chosen file
// name, which only gives the resource name. Returns no text on success, else a
// terminated text, fixed or owned by the context (valid until its next export
// or its end); "File Write Error" when the sink did not take every byte.
// Nothing of the export outlives it but that text; no exception leaves it.
const char* ExportModel(ExportContext& context, msModel* model, const char* path, ByteSink& sink);

// The same into an open, empty binary file.
const char* ExportToFile(ExportContext& context, msModel* model, const char* path, std::FILE* file);

} // namespace gmdc::exporter

// The body of the exporter's Run: empty-model box, save dialog, export into a
// temporary file beside the chosen one that replaces it only on success,
// result box, release of the model handle. Returns 0 or -1.
int RunExportCommand(msModel* model);
