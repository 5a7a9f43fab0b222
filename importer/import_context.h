// Everything one import works on: the reader over the file's bytes, the fixed
// tables the readers fill and the builders read, the checked groups and the
// texts the import returns. The import command makes one for its run, and
// nothing of a run outlives its context but the text shown to the user.
#pragma once

#include <cstddef>

#include "byte_reader.h"
#include "import_tables.h"

namespace gmdc::importer {

struct ImportContext {
    ByteReader reader;
    P1Table p1;
    P2Table p2;
    GroupTable groups;
    JointTable joints;
    MorphNamePair morphNamePairs[kMorphNamePairCapacity];
    ImportState state;
    GroupElements groupElements[kGroupCapacity];
    GroupNotes notes;
};

// Empties every table, count, flag and the warnings, releasing the blocks.
void ResetImportTables(ImportContext& context);
// Frees the heap blocks the tables own and clears their pointers.
void ReleaseImportBlocks(ImportContext& context);

// Appends a whole text to the warnings. A text that no longer fits is dropped,
// and so is every later one, so the first warnings stay whole.
void AppendWarning(ImportContext& context, const char* text);

// The item width (2 or 4 bytes) of the container being read.
inline unsigned CurrentItemWidth(const ImportContext& context) {
    return ItemWidth(context.state.version);
}

} // namespace gmdc::importer
