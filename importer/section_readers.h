// The readers of the container's parts, called by ImportContainer in file
// order. Each reads from the import's FileReader into the fixed tables and
// returns no text, or the text that ends the import.
#pragma once

#include "file_reader.h"

namespace gmdc::importer {

// Head and resource name: checks the file type and the version (1, 2 or 4) and
// keeps the version for the later readers.
const char* ReadContainerHeader(FileReader& file);

// P1 sections into the P1 section table, three-float items converted to host
// axes; unused kinds are skipped with a warning.
const char* ReadElementBlocks(FileReader& file);
// The position 1 to 17 of a chunk ID among the known ones, or 0.
int LookUpChunkId(uint32_t chunkId);

// P2 sections into the P2 section table; every item must name a P1 slot that
// was read; then CountListKinds fills the list counters.
const char* ReadElementLists(FileReader& file);
void CountListKinds();
// The skin weights a vertex that a SkinWeightBlock's ElementFormat gives (1 to
// 3), or 0 for any other format.
int32_t WeightsPerVertexOf(uint32_t elementFormat);

// P3 sections into the group table.
const char* ReadGroupSections(FileReader& file);

// P4 block: joints (block A) and morph name pairs (block B); moves past the
// combined mesh (block C).
const char* ReadJointBlock(FileReader& file);
// Moves past the trailing joint mesh sections.
const char* SkipJointMeshes(FileReader& file);

} // namespace gmdc::importer
