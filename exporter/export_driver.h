// The export of the host model into one container file, and the export command
// around it. These are the exporter's entry points for the plug-in, the tests,
// benchmarks and the command-line host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host_model.h"

// Writes the whole container for model into file, an open, empty binary
// stream; path is the chosen file name, which only gives the resource name.
// Returns no text on success, else a terminated text owned by the exporter,
// valid until the next export. Every heap block is released before it returns.
const char* ExportContainer(std::FILE* file, msModel* model, const char* path);

// The body of the exporter's Run: empty-model box, save dialog, export into a
// temporary file beside the chosen one that replaces it only on success,
// result box, release of the model handle. Returns 0 or -1.
int RunExportCommand(msModel* model);

namespace gmdc::exporter {

// Clears every count, flag, record and list; mesh records get an empty name,
// opacity -1 and the identity bone map.
void ResetExportTables();
// Frees every heap block the tables hold and clears the pointers.
void ReleaseExportBlocks();
// Writes value as 4 little-endian bytes. Returns no text when all 4 were
// written, else "File Write Error".
const char* Write32(uint32_t value, std::FILE* file);
// The resource name for a chosen path: its base name without drive, folders and
// extension, then "_tslocator_gmdc", cut to 127 characters.
void FormResourceName(const char* path, char* out, size_t outSize);
// Flushes a finished export file, has the system put it on the disk and closes
// it. Returns no text when everything reached the disk, else "File Write
// Error". The file is closed either way.
const char* FinishExportFile(std::FILE* file);

} // namespace gmdc::exporter
