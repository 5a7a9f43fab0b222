// The import of one container file into the host model, and the import
// command around it. These are the importer's entry points for the plug-in, the
// tests, benchmarks and fuzzers.
#pragma once

#include <cstdio>

#include "host_model.h"

// Imports the container at the file's current position into model. Returns no
// text on success without warnings, else a terminated text owned by the
// importer, valid until the next import: the text that stopped the import
// ("ERR: ..." or a note) or the collected warnings of one that completed.
// stopped, when given, tells the two apart. An import that stops does so
// before it changes the model, unless a host call fails while it builds. Every
// heap block is released before it returns; no exception leaves it.
const char* ImportContainer(std::FILE* file, msModel* model, bool* stopped = nullptr);

// The body of the importer's Run: confirmation, open dialog, import, result
// box. Returns 0 for an import that completed (with or without warnings) or a
// cancelled dialog, else -1: a null model, a declined confirmation, a file
// that cannot be opened or an import that stopped.
int RunImportCommand(msModel* model);

namespace gmdc::importer {

// Empties every table, count, flag and WarningText.
void ResetImportTables();
// Frees the heap blocks the tables own and clears their pointers.
void ReleaseImportBlocks();
// The warnings collected by the current import ("" when none).
const char* WarningText();
// The fixed message of an error code, or null for codes without one.
const char* ImportErrorText(int code);

} // namespace gmdc::importer
