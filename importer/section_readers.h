// The readers of the container's parts, called by the import in file order.
// Each reads from the context's reader into its tables and returns no text, or
// the text that ends the import.
#pragma once

#include "import_context.h"

namespace gmdc::importer {

// Head and resource name: checks the file type and the version (1, 2 or 4) and
// keeps the version for the later readers.
const char* ReadContainerHeader(ImportContext& context);

// P1 sections into the P1 section table, three-float items converted to host
// axes; unused kinds are skipped with a warning.
const char* ReadElementBlocks(ImportContext& context);
// The position 1 to 17 of a chunk ID among the known ones, or 0.
int LookUpChunkId(uint32_t chunkId);

// P2 sections into the P2 section table; every item must name a P1 slot that
// was read; then CountListKinds fills the list counters.
const char* ReadElementLists(ImportContext& context);
void CountListKinds(ImportContext& context);
// The skin weights a vertex that a SkinWeightBlock's ElementFormat gives (1 to
// 3), or 0 for any other format.
int32_t WeightsPerVertexOf(uint32_t elementFormat);

// P3 sections into the group table.
const char* ReadGroupSections(ImportContext& context);

// P4 block: joints (block A) and morph name pairs (block B); moves past the
// combined mesh (block C).
const char* ReadJointBlock(ImportContext& context);
// Moves past the trailing joint mesh sections.
const char* SkipJointMeshes(ImportContext& context);

} // namespace gmdc::importer
