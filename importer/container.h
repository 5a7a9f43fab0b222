// The container as the readers return it: every section as read, in file
// order. It owns all it holds and copies safely: its data, extension and index
// map blocks are kept as offsets into the file's bytes (they are read where
// they lie, three-float items in the file's axes, which the builders turn into
// the host's as they load them), and whoever reads them passes those bytes in
// (FileBytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "container_format.h"
#include "element_block_head.h"
#include "format_limits.h"
#include "joint_record.h"
#include "outcome.h"

namespace gmdc::importer {

// The text that ends an import (gmdc::Stop): none, one of the fixed texts,
// or a text with values in it, which it owns.
using gmdc::Outcome;
using gmdc::Stop;

// What a reader or the group check returns: the value it made and, when it
// stopped, the text that ends the import (the value then holds what was made
// before the stop).
template <typename T> struct Staged {
    T value;
    Stop stop;
};

// The bytes of the file a container was read from, which its blocks index:
// the caller's, held by the caller for as long as it reads blocks through them.
struct FileBytes {
    const unsigned char* data = nullptr;
    size_t size = 0;

    // The byte at offset; offset must lie within the bytes.
    const unsigned char* At(uint64_t offset) const { return data + offset; }
};

// The bytes of the file a section refers to: where they start in the file and
// how many there are, or no block.
struct BlockRef {
    static constexpr uint64_t kNone = ~uint64_t{0};
    uint64_t offset = kNone;
    uint64_t bytes = 0;

    bool Present() const { return offset != kNone; }
};

// One P1 section (element data block). The block lengths are the bytes the
// builders may read: whole items only.
struct ElementBlock : ElementBlockHead {
    uint32_t dataLength = 0;
    BlockRef data; // none for a kind that is skipped or has no data
    uint32_t extensionCount = 0;
    BlockRef extension;
};

// The P1 part: the sections and the warnings, in file order: those of the
// kinds passed over, then one naming the sections that state 0 items while
// their data holds whole items.
struct ElementBlocks {
    std::vector<ElementBlock> sections;
    std::vector<std::string> warnings;
};

// How many items of each kind one element reference list names.
struct ListCounters {
    int32_t morphSlotItems = 0;
    int32_t boneIndexItems = 0;
    int32_t skinWeightItems = 0;
    int32_t weightsPerVertex = 0;
    int32_t morphVertexItems = 0;
    int32_t morphNormalItems = 0;
    int32_t morphMapItems = 0;
    int32_t tangentItems = 0;
};

// The index maps a list may carry after its SecondLength: map 0 indexes the
// list's position block, map 1 its normal block, map 2 its texture coordinate
// block, so vertex i of the group takes item map[i] of that block.
constexpr int kIndexMapCount = 3;
enum IndexMapKind : int { kPositionMap = 0, kNormalMap = 1, kTexCoordMap = 2 };

// One index map as stored: length entries at offset in the file's bytes,
// 16-bit in version 4 and 32-bit in versions 1 and 2 (the width of the
// version's list items); none for a map of length 0 (the block is read
// directly).
struct IndexMap {
    uint64_t offset = 0;
    uint32_t length = 0;
    unsigned entryWidth = 2;

    bool Present() const { return length != 0; }
};

// Entry i of a map whose entries start at entries, as stored, zero-extended;
// i must be below the map's length.
inline uint32_t MapEntry(const unsigned char* entries, unsigned entryWidth, int32_t i) {
    const unsigned char* p = entries + static_cast<size_t>(i) * entryWidth;
    return entryWidth == 2 ? uint32_t{LoadU16(p)} : LoadU32(p);
}

// One P2 section (element reference list): 1 to 32 items, each the index of a
// P1 section that was read.
struct ElementList {
    std::vector<int32_t> items;
    uint32_t vertexCount = 0;
    uint32_t secondLength = 0;
    std::array<IndexMap, kIndexMapCount> maps{};
    ListCounters counters;
};

// One P3 section (group). The name is kept as a terminated text would show
// it: up to its first zero byte.
struct GroupSection {
    std::string name;
    uint32_t linkIndex = 0;      // names a list that was read
    std::vector<uint16_t> faces; // the low 16 bits of each face index as stored
    int32_t opacity = 0;
    // The joints of bone bytes 0 up to the map's size, each 0 to 255.
    std::vector<uint8_t> boneMap;

    // The joint a bone byte names, or -1 for a byte beyond the map.
    int32_t JointOfBone(unsigned bone) const {
        return bone < boneMap.size() ? int32_t{boneMap[bone]} : -1;
    }
};

struct MorphNamePair {
    std::string first;
    std::string second;
};

// The P4 block: the joints of block A in host axes and the morph name pairs of
// block B.
struct Skeleton {
    std::vector<JointRecord> joints;
    // The pairs block B holds, as counted; the first kMorphKeyCount are kept.
    uint32_t morphNamePairCount = 0;
    std::vector<MorphNamePair> morphNamePairs;
};

// The whole container as read. Its blocks lie within the fileSize bytes it
// was read from; the groups CheckGroups resolves name its groups by index.
struct Container {
    uint64_t fileSize = 0;
    uint32_t version = 0;
    std::string resourceName;
    ElementBlocks blocks;
    std::vector<ElementList> lists;
    std::vector<GroupSection> groups;
    Skeleton skeleton;
};

// The names of pair k of block B: empty for a pair the file does not hold.
inline const MorphNamePair* PairOf(const Skeleton& skeleton, unsigned k) {
    return k < skeleton.morphNamePairs.size() ? &skeleton.morphNamePairs[k] : nullptr;
}

} // namespace gmdc::importer
