// The readers of the container's parts, called by the import in file order.
// Each reads from the file's reader and returns the part as read, or stops
// with the text that ends the import. Blocks are kept as stored, as offsets
// into the file's bytes (container.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_reader.h"
#include "container.h"

namespace gmdc::importer {

// Head and resource name: checks the file type and the version (1, 2 or 4).
struct ContainerHead {
    uint32_t version = 0;
    std::string resourceName;
};
Staged<ContainerHead> ReadContainerHeader(ByteReader& file);

// P1 sections, their blocks taken as they lie; unused kinds are skipped with
// a warning.
Staged<ElementBlocks> ReadElementBlocks(ByteReader& file, uint32_t version);
// The position 1 to 17 of a chunk ID among the known ones, or 0.
int LookUpChunkId(uint32_t chunkId);

// P2 sections; every item must name one of the P1 sections read, and every
// list counts the kinds it names.
Staged<std::vector<ElementList>> ReadElementLists(ByteReader& file, uint32_t version,
                                                  const std::vector<ElementBlock>& sections);
// The skin weights a vertex that a SkinWeightBlock's ElementFormat gives (1 to
// 3), or 0 for any other format.
int32_t WeightsPerVertexOf(uint32_t elementFormat);

// P3 sections; each must link one of the listCount lists read.
Staged<std::vector<GroupSection>> ReadGroupSections(ByteReader& file, uint32_t version,
                                                    size_t listCount);

// P4 block: joints (block A) and morph name pairs (block B); moves past the
// combined mesh (block C).
Staged<Skeleton> ReadJointBlock(ByteReader& file, uint32_t version);
// Moves past the trailing joint mesh sections.
Stop SkipJointMeshes(ByteReader& file, uint32_t version);

// The whole container in the size bytes at data, every reader in file order.
Staged<Container> ReadContainer(const unsigned char* data, size_t size);

} // namespace gmdc::importer
