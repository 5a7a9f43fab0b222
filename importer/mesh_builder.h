// The working record of the group being built, shared by the mesh builder and
// the morph mesh builder.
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
    const uint16_t* faces;
    BlockRef positions;
    BlockRef normals;
    BlockRef texCoords;
    BlockRef boneIndices;
    BlockRef skinWeights;
    BlockRef morphDeltas[kMaxMorphsPerGroup];
    BlockRef morphNormals[kMaxMorphsPerGroup];
    BlockRef morphMap;
};

extern GroupElements gGroupElements;

// Fills gGroupElements for group g from its linked list. Returns no text, or
// "More than one morph map present for model.".
const char* ResolveGroupElements(int group);

// One morph mesh for morph k of the current group, named from reference number
// R. Returns no text, or the text that ends the import.
const char* BuildMorphMesh(msModel* model, int referenceNumber, int morph);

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

// True when block holds at least count items of itemSize bytes (none needed for
// a count of 0 or below).
inline bool HoldsItems(const BlockRef& block, int64_t count, uint64_t itemSize) {
    return count <= 0 || block.bytes / itemSize >= static_cast<uint64_t>(count);
}

} // namespace gmdc::importer
