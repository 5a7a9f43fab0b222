#include <cmath>
#include <cstdio>
#include <cstring>

#include "byte_reader.h"
#include "comment_keys.h"
#include "group_elements.h"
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

// Names listed in one warning before the rest are only counted.
constexpr size_t kWarningNamesLength = 480;

BlockRef BlockOfSlot(const ImportContext& context, int32_t slot) {
    const P1Record& section = context.p1.records[slot];
    return {section.data, section.data != nullptr ? section.dataBytes : 0};
}

// The first missing block of the group, or none. A group without vertices
// reads no vertex data, so it needs no vertex blocks: the exporter writes an
// empty mesh's blocks without data, and such a mesh must come back.
const char* MissingBlock(const GroupElements& e) {
    if (e.vertexCount <= 0) {
        return e.faces == nullptr ? text::kNullTriArray : nullptr;
    }
    if (e.positions.data == nullptr) {
        return text::kNullVertArray;
    }
    if (e.namesNormals && e.normals.data == nullptr) {
        return text::kNullNormArray;
    }
    if (e.namesTexCoords && e.texCoords.data == nullptr) {
        return text::kNullUvArray;
    }
    if (e.faces == nullptr) {
        return text::kNullTriArray;
    }
    if ((e.boneBlockCount > 0 || e.weightsPerVertex > 0) && e.boneIndices.data == nullptr) {
        return text::kNullBoneAssignment;
    }
    if (e.boneBlockCount > 0 && e.skinWeights.data == nullptr) {
        return text::kNullSkinWeightAssignment;
    }
    return nullptr;
}

// Whether every entry of a map names an item the block holds (a map beside
// no block names nothing it could hold).
bool MapFits(const unsigned char* map, int32_t vertexCount, bool named, const BlockRef& block,
             uint64_t itemSize) {
    const uint64_t items = named ? block.bytes / itemSize : 0;
    for (int32_t v = 0; v < vertexCount; ++v) {
        if (LoadU16(map + static_cast<size_t>(v) * 2) >= items) {
            return false;
        }
    }
    return true;
}

// The first block that holds fewer items than the group has vertices, or none.
// A block read through an index map must hold every item the map names.
const char* ShortBlock(const GroupElements& e) {
    const int64_t n = e.vertexCount;
    const struct {
        const unsigned char* map;
        bool named;
        const BlockRef& block;
        uint64_t itemSize;
        const char* shortText;
    } direct[] = {
        {e.maps[kPositionMap], true, e.positions, kVec3Size, text::kShortPositions},
        {e.maps[kNormalMap], e.namesNormals, e.normals, kVec3Size, text::kShortNormals},
        {e.maps[kTexCoordMap], e.namesTexCoords, e.texCoords, kVec2Size, text::kShortUvs},
    };
    for (const auto& kind : direct) {
        if (kind.map != nullptr) {
            if (!MapFits(kind.map, e.vertexCount, kind.named, kind.block, kind.itemSize)) {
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
        if (!HoldsItems(e.skinWeights, n, static_cast<uint64_t>(kWordSize) * e.weightsPerVertex)) {
            return text::kShortSkinWeights;
        }
    }
    return nullptr;
}

// Every weight the build will convert must be a number from 0 to 1.
const char* CheckWeights(const GroupElements& e, const GroupRecord& group) {
    const int32_t w = e.weightsPerVertex;
    for (int32_t v = 0; w > 0 && v < e.vertexCount; ++v) {
        const unsigned char* bones = e.boneIndices.data + static_cast<size_t>(v) * kWordSize;
        const unsigned char* weights =
            e.skinWeights.data + static_cast<size_t>(v) * static_cast<size_t>(w) * kWordSize;
        for (int32_t slot = 0; slot < w; ++slot) {
            int percent = 0;
            if (group.boneMap[bones[slot]] != -1 &&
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
bool DropsAFourthBone(const GroupElements& e, const GroupRecord& group) {
    if (e.weightsPerVertex != 3) {
        return false;
    }
    const int32_t corners = e.faceIndexCount / 3 * 3;
    for (int32_t i = 0; i < corners; ++i) {
        const int32_t v = e.faces[i];
        const unsigned char* bones = e.boneIndices.data + static_cast<size_t>(v) * kWordSize;
        if (bones[3] == kNoBone || group.boneMap[bones[3]] == -1) {
            continue;
        }
        const unsigned char* weights = e.skinWeights.data + static_cast<size_t>(v) * 3 * kWordSize;
        const double stored = static_cast<double>(LoadF32(weights)) +
                              static_cast<double>(LoadF32(weights + 4)) +
                              static_cast<double>(LoadF32(weights + 8));
        if (1.0 - stored >= 0.005) {
            return true;
        }
    }
    return false;
}

const char* CheckFaces(const GroupElements& e) {
    const int32_t corners = e.faceIndexCount / 3 * 3;
    for (int32_t i = 0; i < corners; ++i) {
        if (e.faces[i] >= e.vertexCount) {
            return ImportErrorText(kErrVertexIndexRange);
        }
    }
    return nullptr;
}

const char* CheckMorphBlocks(const GroupElements& e, int set) {
    if (e.vertexCount <= 0) {
        return nullptr; // nothing to read, as for the base mesh
    }
    const bool hasNormals = e.morphNormalCount > 0;
    if (e.morphDeltas[set].data == nullptr) {
        return text::kNullMorphVert;
    }
    if (e.morphMap.data == nullptr) {
        return text::kNullMorphMap;
    }
    if (hasNormals && e.morphNormals[set].data == nullptr) {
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

bool NonZeroItem(const BlockRef& block, int32_t item) {
    float value[3];
    LoadVector3(block, item, value);
    // A NaN is not zero: it moves the vertex as much as the game lets it.
    return !(value[0] == 0.0f && value[1] == 0.0f && value[2] == 0.0f);
}

// The channels that move at least one vertex of the group (a delta set keyed
// to them with a non-zero position or normal delta), ascending, into
// e.channels; their number into e.morphMeshCount.
void FindChannels(const ImportContext& context, GroupElements& e) {
    bool moves[kMorphNamePairCapacity] = {};
    const bool keyZeroIsNone =
        context.state.morphNamePairCount == 0 ||
        (context.morphNamePairs[0].first[0] == '\0' && context.morphNamePairs[0].second[0] == '\0');
    const bool hasNormals = e.morphNormalCount > 0;
    for (int32_t v = 0; v < e.vertexCount; ++v) {
        const unsigned char* keys = e.morphMap.data + static_cast<size_t>(v) * kWordSize;
        for (int32_t set = 0; set < e.morphVertexCount; ++set) {
            const unsigned key = keys[set];
            if (moves[key] || (key == 0 && keyZeroIsNone)) {
                continue;
            }
            moves[key] = NonZeroItem(e.morphDeltas[set], v) ||
                         (hasNormals && NonZeroItem(e.morphNormals[set], v));
        }
    }
    e.morphMeshCount = 0;
    for (int channel = 0; channel < kMorphNamePairCapacity; ++channel) {
        if (moves[channel]) {
            e.channels[e.morphMeshCount++] = static_cast<uint8_t>(channel);
        }
    }
}

// Adds what the group's meshes take of the host to used; the text of a model
// beyond the budget.
const char* ReserveHostMemory(const GroupElements& e, uint64_t* used) {
    const uint64_t meshes = 1 + static_cast<uint64_t>(e.morphMeshCount);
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

// Appends text to a terminated line held in a buffer of size bytes, as much
// as fits.
void AppendTo(char* line, size_t size, const char* text) {
    const size_t used = std::strlen(line);
    std::snprintf(line + used, size - used, "%s", text);
}

// One warning naming the groups flagged, cut to a readable length.
void AppendGroupWarning(ImportContext& context, const bool (&flagged)[kGroupCapacity],
                        const char* before, const char* after) {
    char line[kWarningNamesLength + 2 * kFileNameSize + 160];
    std::snprintf(line, sizeof line, "%s", before);
    const size_t start = std::strlen(line);
    int32_t listed = 0;
    int32_t total = 0;
    for (int32_t g = 0; g < context.groups.count; ++g) {
        if (!flagged[g]) {
            continue;
        }
        ++total;
        if (std::strlen(line) - start > kWarningNamesLength) {
            continue;
        }
        AppendTo(line, sizeof line, listed != 0 ? ", \"" : "\"");
        AppendTo(line, sizeof line, context.groups.records[g].name);
        AppendTo(line, sizeof line, "\"");
        ++listed;
    }
    if (total == 0) {
        return;
    }
    if (total > listed) {
        char more[32];
        std::snprintf(more, sizeof more, " and %d more", static_cast<int>(total - listed));
        AppendTo(line, sizeof line, more);
    }
    AppendTo(line, sizeof line, after);
    AppendWarning(context, line);
}

} // namespace

const char* HostFailure() {
    return ImportErrorText(kErrMemoryAllocation);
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

const char* ResolveGroupElements(const ImportContext& context, int group, GroupElements& e) {
    e = GroupElements{};
    e.linkIndex = context.groups.linkTable[group];
    e.faceIndexCount = context.groups.records[group].faceIndexCount;
    e.faces = context.groups.records[group].faces;
    // The group reader accepted only links to lists of this file.
    if (e.linkIndex < 0 || e.linkIndex >= kP2Capacity) {
        return ImportErrorText(kErrTooFewUnits);
    }
    const P2Record& list = context.p2.records[e.linkIndex];
    const ListCounters& counters = list.counters;
    e.vertexCount = AsSigned(list.vertexCount);
    e.boneBlockCount = counters.boneIndexItems;
    e.morphVertexCount = counters.morphVertexItems;
    e.morphNormalCount = counters.morphNormalItems;
    e.morphMapCount = counters.morphMapItems;
    e.tangentCount = counters.tangentItems;
    for (int kind = 0; kind < kIndexMapCount; ++kind) {
        e.maps[kind] = list.maps[kind].data;
    }

    // Each block is taken by its kind wherever the list names it; the list
    // reader has checked every item against the sections read.
    bool namesPositions = false;
    bool namesBoneIndices = false;
    bool namesSkinWeights = false;
    int32_t deltaSets = 0;
    int32_t normalSets = 0;
    bool namesMorphMap = false;
    for (int32_t i = 0; i < list.listLength; ++i) {
        const int32_t slot = list.items[i];
        switch (context.p1.records[slot].chunkId) {
        case VertexBlock:
            if (!namesPositions) {
                e.positions = BlockOfSlot(context, slot);
                namesPositions = true;
            }
            break;
        case NormalBlock:
            if (!e.namesNormals) {
                e.normals = BlockOfSlot(context, slot);
                e.namesNormals = true;
            }
            break;
        case UvBlock:
            if (!e.namesTexCoords) {
                e.texCoords = BlockOfSlot(context, slot);
                e.namesTexCoords = true;
            }
            break;
        case BoneIndexBlock:
            if (!namesBoneIndices) {
                e.boneIndices = BlockOfSlot(context, slot);
                namesBoneIndices = true;
            }
            break;
        case SkinWeightBlock:
            if (!namesSkinWeights) {
                e.skinWeights = BlockOfSlot(context, slot);
                e.weightsPerVertex = WeightsPerVertexOf(context.p1.records[slot].elementFormat);
                namesSkinWeights = true;
            }
            break;
        // Four delta sets are kept (a morph map word keys no more): more are
        // refused when they are to be built, and extra normal deltas are never
        // used.
        case MorphVertexBlock:
            if (deltaSets < kMaxDeltaSets) {
                e.morphDeltas[deltaSets] = BlockOfSlot(context, slot);
            }
            ++deltaSets;
            break;
        case MorphNormalBlock:
            if (normalSets < kMaxDeltaSets) {
                e.morphNormals[normalSets] = BlockOfSlot(context, slot);
            }
            ++normalSets;
            break;
        case MorphMapBlock:
            if (!namesMorphMap) {
                e.morphMap = BlockOfSlot(context, slot);
                namesMorphMap = true;
            }
            break;
        default:
            break;
        }
    }
    if (e.morphMapCount >= 2) {
        return text::kMoreThanOneMorphMap;
    }
    return nullptr;
}

const char* CheckGroups(ImportContext& context, bool createMorphs) {
    bool(&noNormals)[kGroupCapacity] = context.notes.noNormals;
    bool(&noTexCoords)[kGroupCapacity] = context.notes.noTexCoords;
    bool(&fourthBone)[kGroupCapacity] = context.notes.fourthBone;
    uint64_t hostBytes = 0;
    for (int32_t g = 0; g < context.groups.count; ++g) {
        noNormals[g] = noTexCoords[g] = fourthBone[g] = false;
        GroupElements& e = context.groupElements[g];
        if (const char* error = ResolveGroupElements(context, g, e)) {
            return error;
        }
        const bool buildsMorphs = createMorphs && e.morphVertexCount > 0;
        if (buildsMorphs && e.morphVertexCount > kMaxDeltaSets) {
            return text::kTooManyDeltaSets;
        }
        const GroupRecord& group = context.groups.records[g];
        if (std::strlen(group.name) >= static_cast<size_t>(kHostNameSize)) {
            AppendWarning(context, text::kNamesTruncated);
        }
        if (const char* error = MissingBlock(e)) {
            return error;
        }
        if (const char* error = ShortBlock(e)) {
            return error;
        }
        if (const char* error = CheckWeights(e, group)) {
            return error;
        }
        if (const char* error = CheckFaces(e)) {
            return error;
        }
        fourthBone[g] = DropsAFourthBone(e, group);
        for (int32_t set = 0; buildsMorphs && set < e.morphVertexCount; ++set) {
            if (const char* error = CheckMorphBlocks(e, set)) {
                return error;
            }
        }
        if (buildsMorphs) {
            FindChannels(context, e);
        }
        // Counted once the morph meshes are known, what the group builds must
        // fit the host.
        if (const char* error = ReserveHostMemory(e, &hostBytes)) {
            return error;
        }
        noNormals[g] = e.vertexCount > 0 && !e.namesNormals;
        noTexCoords[g] = e.vertexCount > 0 && !e.namesTexCoords;
    }
    AppendGroupWarning(context, noNormals, text::kNoNormalsBefore, text::kNoNormalsAfter);
    AppendGroupWarning(context, noTexCoords, text::kNoTexCoordsBefore, text::kNoTexCoordsAfter);
    AppendGroupWarning(context, fourthBone, text::kFourthBoneBefore, text::kFourthBoneAfter);
    return nullptr;
}

} // namespace gmdc::importer
