// What each group is built from, resolved and checked for every group before
// the model is touched: CheckGroups fills one GroupElements a group, and the
// mesh and morph mesh builders read them. An import that stops therefore stops
// before its first change to the model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_model.h"
#include "import_tables.h"

namespace gmdc::importer {

// A data block a group reads, with the bytes it really holds; data is null when
// the list names no block there.
struct BlockRef {
    const unsigned char* data;
    uint64_t bytes;
};

// A group's blocks, taken by the kind of each section its list names: the
// first position, normal, texture coordinate, bone index and skin weight
// block, and the morph delta blocks in list order (delta set i is the i-th
// MorphVertexBlock, its normals the i-th MorphNormalBlock).
//
// Morphs are channels: key byte i of a vertex's morph map word names the
// channel (a pair of block B) that delta set i of the vertex belongs to, and a
// channel moves the vertex by the sum of the deltas of every delta set keyed
// to it. Key 0 means no morph when pair 0 is the empty pair.
struct GroupElements {
    int32_t linkIndex;
    int32_t faceIndexCount;
    int32_t vertexCount;
    int32_t morphSlotCount;   // s
    int32_t boneBlockCount;   // b
    int32_t weightsPerVertex; // w, 0 to 3
    int32_t morphVertexCount; // mv
    int32_t morphNormalCount; // mn
    int32_t morphMapCount;    // mm
    int32_t tangentCount;     // t
    bool namesNormals;        // the list names a NormalBlock
    bool namesTexCoords;      // the list names a UvBlock
    int32_t morphMeshCount;   // morph meshes to build (none unless blend groups are wanted)
    uint8_t channels[kMorphNamePairCapacity]; // the channel of morph mesh k, ascending
    const uint16_t* faces;
    BlockRef positions;
    BlockRef normals;
    BlockRef texCoords;
    BlockRef boneIndices;
    BlockRef skinWeights;
    BlockRef morphDeltas[kMaxDeltaSets];
    BlockRef morphNormals[kMaxDeltaSets];
    BlockRef morphMap;
};

extern GroupElements gGroupElements[kGroupCapacity];

// Resolves and checks every group, in file order, for the answer the user gave
// to "Create blend groups?": every text that can stop the build comes from
// here, in the order the build would meet it. Also appends the group warnings
// (cut names, groups without normals or texture coordinates, a fourth bone).
// Returns no text, or the text that ends the import.
const char* CheckGroups(bool createMorphs);

// Fills elements for group g from its linked list. Returns no text, or
// "More than one morph map present for model.".
const char* ResolveGroupElements(int group, GroupElements& elements);

// Morph mesh k of a group: the channel e.channels[k] applied to the base
// mesh, named from reference number R and k. Only host failures can stop it.
const char* BuildMorphMesh(msModel* model, const GroupElements& e, int referenceNumber, int morph);

// The text of a host call that failed (an add returning -1, a null handle).
const char* HostFailure();

// A stored skin weight as the host's percent: the weight times 100 at double
// precision, rounded to the nearest integer, halves away from zero. False for
// a weight that is not a number from 0 to 1 (with a little slack for
// rounding), which cannot be converted.
bool WeightPercent(float stored, int* percent);

// Item i of a block of three-float or two-float items.
inline void LoadVector3(const BlockRef& block, int32_t item, float out[3]) {
    const unsigned char* p = block.data + static_cast<size_t>(item) * kVec3Size;
    out[0] = LoadF32(p);
    out[1] = LoadF32(p + 4);
    out[2] = LoadF32(p + 8);
}
inline void LoadVector2(const BlockRef& block, int32_t item, float out[2]) {
    const unsigned char* p = block.data + static_cast<size_t>(item) * kVec2Size;
    out[0] = LoadF32(p);
    out[1] = LoadF32(p + 4);
}

// The normal and texture coordinates of a vertex: zero when the group's list
// names no such block.
inline void CornerNormal(const GroupElements& e, int32_t vertex, float out[3]) {
    if (e.normals.data == nullptr) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    LoadVector3(e.normals, vertex, out);
}
inline void CornerTexCoord(const GroupElements& e, int32_t vertex, float out[2]) {
    if (e.texCoords.data == nullptr) {
        out[0] = out[1] = 0.0f;
        return;
    }
    LoadVector2(e.texCoords, vertex, out);
}

// True when block holds at least count items of itemSize bytes (none needed for
// a count of 0 or below).
inline bool HoldsItems(const BlockRef& block, int64_t count, uint64_t itemSize) {
    return count <= 0 || block.bytes / itemSize >= static_cast<uint64_t>(count);
}

} // namespace gmdc::importer
