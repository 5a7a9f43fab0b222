#include <cmath>
#include <cstdio>
#include <cstring>

#include "byte_reader.h"
#include "comment_keys.h"
#include "group_elements.h"
#include "import_texts.h"
#include "section_readers.h"

namespace gmdc::importer {

namespace {

// What the host spends on what an import builds, counted for every vertex and
// triangle of every base and morph mesh: a vertex holds its position and
// three bone slots, a triangle its corners' indices, normals and texture
// coordinates. The budget keeps a 32-bit host clear of running out of memory
// while no real file comes near it (a 60,000-vertex body mesh with three
// morphs takes about 40 MB).
constexpr uint64_t kHostBytesPerVertex = 40;
constexpr uint64_t kHostBytesPerTriangle = 72;
constexpr uint64_t kHostMemoryBudget = uint64_t{256} << 20;
static_assert(ShowsNumber(text::kModelTooLarge, kHostMemoryBudget >> 20));
static_assert(kMaxDeltaSets == 4, "kTooManyDeltaSets says \"four\"");

// Names listed in one warning before the rest are only counted.
constexpr size_t kWarningNamesLength = 480;

BlockRef BlockOfSlot(const Container& container, int32_t slot) {
    return container.blocks.sections[static_cast<size_t>(slot)].data;
}

// The first byte of a block in the file, or null for no block.
const unsigned char* BytesOf(const FileBytes& file, const BlockRef& block) {
    return block.Present() ? file.At(block.offset) : nullptr;
}

template <size_t N>
std::array<const unsigned char*, N> BytesOf(const FileBytes& file,
                                            const std::array<BlockRef, N>& blocks) {
    std::array<const unsigned char*, N> bytes{};
    for (size_t i = 0; i < N; ++i) {
        bytes[i] = BytesOf(file, blocks[i]);
    }
    return bytes;
}

std::array<const unsigned char*, kIndexMapCount>
MapBytesOf(const FileBytes& file, const std::array<IndexMap, kIndexMapCount>& maps) {
    std::array<const unsigned char*, kIndexMapCount> bytes{};
    for (size_t i = 0; i < kIndexMapCount; ++i) {
        bytes[i] = maps[i].Present() ? file.At(maps[i].offset) : nullptr;
    }
    return bytes;
}

// The first missing block of the group, or none. A group without vertices
// reads no vertex data, so it needs no vertex blocks: the exporter writes an
// empty mesh's blocks without data, and such a mesh must come back.
Stop MissingBlock(const GroupElements& e) {
    if (e.vertexCount <= 0) {
        return nullptr;
    }
    if (!e.positions.Present()) {
        return text::kNullVertArray;
    }
    if (e.namesNormals && !e.normals.Present()) {
        return text::kNullNormArray;
    }
    if (e.namesTexCoords && !e.texCoords.Present()) {
        return text::kNullUvArray;
    }
    if ((e.boneBlockCount > 0 || e.weightsPerVertex > 0) && !e.boneIndices.Present()) {
        return text::kNullBoneAssignment;
    }
    if (e.boneBlockCount > 0 && !e.skinWeights.Present()) {
        return text::kNullSkinWeightAssignment;
    }
    return nullptr;
}

// Whether every entry of a map names an item the block holds (a map beside
// no block names nothing it could hold).
bool MapFits(const unsigned char* entries, const IndexMap& map, int32_t vertexCount, bool named,
             const BlockRef& block, uint64_t itemSize) {
    const uint64_t items = named ? block.bytes / itemSize : 0;
    for (int32_t v = 0; v < vertexCount; ++v) {
        if (MapEntry(entries, map.entryWidth, v) >= items) {
            return false;
        }
    }
    return true;
}

// The first block that holds fewer items than the group has vertices, or none.
// A block read through an index map must hold every item the map names.
Stop ShortBlock(const GroupData& d) {
    const GroupElements& e = d.e;
    const int64_t n = e.vertexCount;
    const struct {
        const unsigned char* entries;
        const IndexMap& map;
        bool named;
        const BlockRef& block;
        uint64_t itemSize;
        const char* shortText;
    } direct[] = {
        {d.maps[kPositionMap], e.maps[kPositionMap], true, e.positions, kVec3Size,
         text::kShortPositions},
        {d.maps[kNormalMap], e.maps[kNormalMap], e.namesNormals, e.normals, kVec3Size,
         text::kShortNormals},
        {d.maps[kTexCoordMap], e.maps[kTexCoordMap], e.namesTexCoords, e.texCoords, kVec2Size,
         text::kShortUvs},
    };
    for (const auto& kind : direct) {
        if (kind.entries != nullptr) {
            if (!MapFits(kind.entries, kind.map, e.vertexCount, kind.named, kind.block,
                         kind.itemSize)) {
                return text::kIndexMapRange;
            }
        } else if (kind.named && !HoldsItems(kind.block, n, kind.itemSize)) {
            return kind.shortText;
        }
    }
    if (e.weightsPerVertex > 0) {
        if (!HoldsItems(e.boneIndices, n, kWordSize)) {
            return text::kShortBoneIndices;
        }
        if (!HoldsItems(e.skinWeights, n,
                        uint64_t{kWordSize} * static_cast<uint64_t>(e.weightsPerVertex))) {
            return text::kShortSkinWeights;
        }
    }
    return nullptr;
}

// Every weight the build will convert must be a number from 0 to 1.
Stop CheckWeights(const GroupData& d) {
    const int32_t w = d.e.weightsPerVertex;
    for (int32_t v = 0; w > 0 && v < d.e.vertexCount; ++v) {
        const unsigned char* bones = d.boneIndices + static_cast<size_t>(v) * kWordSize;
        const unsigned char* weights =
            d.skinWeights + static_cast<size_t>(v) * static_cast<size_t>(w) * kWordSize;
        for (int32_t slot = 0; slot < w; ++slot) {
            int percent = 0;
            if (d.group.JointOfBone(bones[slot]) != -1 &&
                !WeightPercent(LoadF32(weights + 4 * slot), &percent)) {
                return text::kBadSkinWeight;
            }
        }
    }
    return nullptr;
}

// Whether a vertex that a triangle draws gives a fourth bone a share the host
// cannot keep: three weights stored, the fourth bone taking the rest to 1. A
// vertex no triangle uses carries no skin that shows (the exporter writes
// such a vertex as zeros).
bool DropsAFourthBone(const GroupData& d) {
    if (d.e.weightsPerVertex != 3) {
        return false;
    }
    const int32_t corners = d.e.faceIndexCount / 3 * 3;
    for (int32_t i = 0; i < corners; ++i) {
        const int32_t v = d.faces[i];
        const unsigned char* bones = d.boneIndices + static_cast<size_t>(v) * kWordSize;
        if (bones[3] == kNoBone || d.group.JointOfBone(bones[3]) == -1) {
            continue;
        }
        const unsigned char* weights = d.skinWeights + static_cast<size_t>(v) * 3 * kWordSize;
        const double stored = static_cast<double>(LoadF32(weights)) +
                              static_cast<double>(LoadF32(weights + 4)) +
                              static_cast<double>(LoadF32(weights + 8));
        if (1.0 - stored >= 0.005) {
            return true;
        }
    }
    return false;
}

Stop CheckFaces(const GroupData& d) {
    const int32_t corners = d.e.faceIndexCount / 3 * 3;
    for (int32_t i = 0; i < corners; ++i) {
        if (d.faces[i] >= d.e.vertexCount) {
            return ImportError(kErrVertexIndexRange);
        }
    }
    return nullptr;
}

Stop CheckMorphBlocks(const GroupElements& e, size_t set) {
    if (e.vertexCount <= 0) {
        return nullptr; // nothing to read, as for the base mesh
    }
    const bool hasNormals = e.morphNormalCount > 0;
    if (!e.morphDeltas[set].Present()) {
        return text::kNullMorphVert;
    }
    if (!e.morphMap.Present()) {
        return text::kNullMorphMap;
    }
    if (hasNormals && !e.morphNormals[set].Present()) {
        return text::kNullMorphNormal;
    }
    const int64_t n = e.vertexCount;
    if (!HoldsItems(e.morphDeltas[set], n, kVec3Size)) {
        return text::kShortMorphDeltas;
    }
    if (!HoldsItems(e.morphMap, n, kWordSize)) {
        return text::kShortMorphMap;
    }
    if (hasNormals && !HoldsItems(e.morphNormals[set], n, kVec3Size)) {
        return text::kShortMorphNormals;
    }
    return nullptr;
}

bool NonZeroItem(const unsigned char* block, int32_t item) {
    float value[3];
    LoadVector3(block, item, value);
    // A NaN is not zero: it moves the vertex as much as the game lets it.
    return !(value[0] == 0.0f && value[1] == 0.0f && value[2] == 0.0f);
}

// The channels that move at least one vertex of the group (a delta set keyed
// to them with a non-zero position or normal delta), ascending, into
// channels.
void FindChannels(const Skeleton& skeleton, const GroupData& d, std::vector<uint8_t>& channels) {
    const GroupElements& e = d.e;
    bool moves[kMorphKeyCount] = {};
    const MorphNamePair* pairZero = PairOf(skeleton, 0);
    const bool keyZeroIsNone =
        skeleton.morphNamePairCount == 0 ||
        (pairZero != nullptr && pairZero->first.empty() && pairZero->second.empty());
    const bool hasNormals = e.morphNormalCount > 0;
    for (int32_t v = 0; v < e.vertexCount; ++v) {
        const unsigned char* keys = d.morphMap + static_cast<size_t>(v) * kWordSize;
        for (int32_t set = 0; set < e.morphVertexCount; ++set) {
            const unsigned key = keys[set];
            if (moves[key] || (key == 0 && keyZeroIsNone)) {
                continue;
            }
            moves[key] = NonZeroItem(d.morphDeltas[static_cast<size_t>(set)], v) ||
                         (hasNormals && NonZeroItem(d.morphNormals[static_cast<size_t>(set)], v));
        }
    }
    channels.clear();
    for (int channel = 0; channel < kMorphKeyCount; ++channel) {
        if (moves[channel]) {
            channels.push_back(static_cast<uint8_t>(channel));
        }
    }
}

// Adds what the group's meshes take of the host to used; the text of a model
// beyond the budget.
Stop ReserveHostMemory(const GroupElements& e, uint64_t* used) {
    const uint64_t meshes = 1 + uint64_t{e.channels.size()};
    const uint64_t vertices = e.vertexCount > 0 ? static_cast<uint64_t>(e.vertexCount) : 0;
    const uint64_t triangles =
        e.faceIndexCount > 0 ? static_cast<uint64_t>(e.faceIndexCount / 3) : 0;
    const uint64_t bytes =
        meshes * (vertices * kHostBytesPerVertex + triangles * kHostBytesPerTriangle);
    if (bytes > kHostMemoryBudget - *used) {
        return text::kModelTooLarge;
    }
    *used += bytes;
    return nullptr;
}

// One warning naming the groups flagged, cut to a readable length; none when
// no group is flagged.
void AddGroupWarning(const std::vector<GroupSection>& groups, const std::vector<bool>& flagged,
                     const char* before, const char* after, std::vector<std::string>& warnings) {
    std::string line = before;
    const size_t start = line.size();
    size_t listed = 0;
    size_t total = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (!flagged[g]) {
            continue;
        }
        ++total;
        if (line.size() - start > kWarningNamesLength) {
            continue;
        }
        line += listed != 0 ? ", \"" : "\"";
        line += groups[g].name;
        line += "\"";
        ++listed;
    }
    if (total == 0) {
        return;
    }
    if (total > listed) {
        line += " and " + std::to_string(total - listed) + " more";
    }
    line += after;
    warnings.push_back(std::move(line));
}

} // namespace

GroupData::GroupData(const FileBytes& file, const Container& container,
                     const GroupElements& elements)
    : e(elements), group(container.groups[elements.group]), faces(group.faces.data()),
      positions(BytesOf(file, elements.positions)), normals(BytesOf(file, elements.normals)),
      texCoords(BytesOf(file, elements.texCoords)),
      boneIndices(BytesOf(file, elements.boneIndices)),
      skinWeights(BytesOf(file, elements.skinWeights)),
      morphDeltas(BytesOf(file, elements.morphDeltas)),
      morphNormals(BytesOf(file, elements.morphNormals)),
      morphMap(BytesOf(file, elements.morphMap)), maps(MapBytesOf(file, elements.maps)) {}

Stop HostFailure() {
    return ImportError(kErrMemoryAllocation);
}

bool WeightPercent(float stored, int* percent) {
    const double weight = static_cast<double>(stored);
    if (!(weight >= -0.001 && weight <= 1.001)) {
        return false;
    }
    // Rounded, not cut: the exporter writes percent x 0.01 in single precision,
    // which lies just below the percent for most values.
    *percent = static_cast<int>(std::lround(weight * 100.0));
    return true;
}

Staged<GroupElements> ResolveGroupElements(const Container& container, size_t group) {
    Staged<GroupElements> resolved;
    GroupElements& e = resolved.value;
    const GroupSection& section = container.groups[group];
    e.group = group;
    e.faceIndexCount = static_cast<int32_t>(section.faces.size());
    // The group reader accepted only links to lists of this file.
    if (section.linkIndex >= container.lists.size()) {
        resolved.stop = ImportError(kErrTooFewUnits);
        return resolved;
    }
    const ElementList& list = container.lists[section.linkIndex];
    const ListCounters& counters = list.counters;
    e.vertexCount = AsSigned(list.vertexCount);
    e.boneBlockCount = counters.boneIndexItems;
    e.morphVertexCount = counters.morphVertexItems;
    e.morphNormalCount = counters.morphNormalItems;
    e.morphMapCount = counters.morphMapItems;
    e.tangentCount = counters.tangentItems;
    for (size_t kind = 0; kind < e.maps.size(); ++kind) {
        e.maps[kind] = list.maps[kind];
    }

    // Each block is taken by its kind wherever the list names it; the list
    // reader has checked every item against the sections read.
    bool namesPositions = false;
    bool namesBoneIndices = false;
    bool namesSkinWeights = false;
    size_t deltaSets = 0;
    size_t normalSets = 0;
    bool namesMorphMap = false;
    for (const int32_t slot : list.items) {
        const ElementBlock& block = container.blocks.sections[static_cast<size_t>(slot)];
        switch (block.chunkId) {
        case VertexBlock:
            if (!namesPositions) {
                e.positions = BlockOfSlot(container, slot);
                namesPositions = true;
            }
            break;
        case NormalBlock:
            if (!e.namesNormals) {
                e.normals = BlockOfSlot(container, slot);
                e.namesNormals = true;
            }
            break;
        case UvBlock:
            if (!e.namesTexCoords) {
                e.texCoords = BlockOfSlot(container, slot);
                e.namesTexCoords = true;
            }
            break;
        case BoneIndexBlock:
            if (!namesBoneIndices) {
                e.boneIndices = BlockOfSlot(container, slot);
                namesBoneIndices = true;
            }
            break;
        case SkinWeightBlock:
            if (!namesSkinWeights) {
                e.skinWeights = BlockOfSlot(container, slot);
                e.weightsPerVertex = WeightsPerVertexOf(block.elementFormat);
                namesSkinWeights = true;
            }
            break;
        // Four delta sets are kept (a morph map word keys no more): more are
        // refused when they are to be built, and extra normal deltas are never
        // used.
        case MorphVertexBlock:
            if (deltaSets < e.morphDeltas.size()) {
                e.morphDeltas[deltaSets] = BlockOfSlot(container, slot);
            }
            ++deltaSets;
            break;
        case MorphNormalBlock:
            if (normalSets < e.morphNormals.size()) {
                e.morphNormals[normalSets] = BlockOfSlot(container, slot);
            }
            ++normalSets;
            break;
        case MorphMapBlock:
            if (!namesMorphMap) {
                e.morphMap = BlockOfSlot(container, slot);
                namesMorphMap = true;
            }
            break;
        default:
            break;
        }
    }
    if (e.morphMapCount >= 2) {
        resolved.stop = text::kMoreThanOneMorphMap;
    }
    return resolved;
}

Staged<CheckedGroups> CheckGroups(const FileBytes& file, const Container& container,
                                  bool createMorphs) {
    Staged<CheckedGroups> checked;
    if (!ReadFrom(file, container)) {
        checked.stop = ImportError(kErrUndefinedGeneral);
        return checked;
    }
    std::vector<GroupElements>& groups = checked.value.groups;
    std::vector<std::string>& warnings = checked.value.warnings;
    const size_t count = container.groups.size();
    std::vector<bool> noNormals(count, false);
    std::vector<bool> noTexCoords(count, false);
    std::vector<bool> fourthBone(count, false);
    groups.reserve(count);
    uint64_t hostBytes = 0;
    for (size_t g = 0; g < count; ++g) {
        Staged<GroupElements> resolved = ResolveGroupElements(container, g);
        GroupElements& e = groups.emplace_back(std::move(resolved.value));
        if ((checked.stop = std::move(resolved.stop))) {
            return checked;
        }
        const bool buildsMorphs = createMorphs && e.morphVertexCount > 0;
        if (buildsMorphs && e.morphVertexCount > kMaxDeltaSets) {
            checked.stop = text::kTooManyDeltaSets;
            return checked;
        }
        if (container.groups[g].name.size() >= static_cast<size_t>(kHostNameSize)) {
            warnings.emplace_back(text::kNamesTruncated);
        }
        if ((checked.stop = MissingBlock(e))) {
            return checked;
        }
        const GroupData d(file, container, e);
        if ((checked.stop = ShortBlock(d)) || (checked.stop = CheckWeights(d)) ||
            (checked.stop = CheckFaces(d))) {
            return checked;
        }
        fourthBone[g] = DropsAFourthBone(d);
        for (int32_t set = 0; buildsMorphs && set < e.morphVertexCount; ++set) {
            if ((checked.stop = CheckMorphBlocks(e, static_cast<size_t>(set)))) {
                return checked;
            }
        }
        if (buildsMorphs) {
            FindChannels(container.skeleton, d, e.channels);
        }
        // Counted once the morph meshes are known, what the group builds must
        // fit the host.
        if ((checked.stop = ReserveHostMemory(e, &hostBytes))) {
            return checked;
        }
        noNormals[g] = e.vertexCount > 0 && !e.namesNormals;
        noTexCoords[g] = e.vertexCount > 0 && !e.namesTexCoords;
    }
    AddGroupWarning(container.groups, noNormals, text::kNoNormalsBefore, text::kNoNormalsAfter,
                    warnings);
    AddGroupWarning(container.groups, noTexCoords, text::kNoTexCoordsBefore,
                    text::kNoTexCoordsAfter, warnings);
    AddGroupWarning(container.groups, fourthBone, text::kFourthBoneBefore, text::kFourthBoneAfter,
                    warnings);
    return checked;
}

} // namespace gmdc::importer
