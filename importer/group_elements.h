// What each group is built from, resolved and checked for every group before
// the model is touched: CheckGroups fills the context's GroupElements, one a
// group, and the mesh and morph mesh builders read them. An import that stops
// therefore stops before its first change to the model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_model.h"
#include "import_context.h"

namespace gmdc::importer {

// Resolves and checks every group, in file order, for the answer the user gave
// to "Create blend groups?": every text that can stop the build comes from
// here, in the order the build would meet it. Also appends the group warnings
// (cut names, groups without normals or texture coordinates, a fourth bone).
// Returns no text, or the text that ends the import.
const char* CheckGroups(ImportContext& context, bool createMorphs);

// Fills elements for group g from its linked list. Returns no text, or
// "More than one morph map present for model.".
const char* ResolveGroupElements(const ImportContext& context, int group, GroupElements& elements);

// Morph mesh k of a group: the channel e.channels[k] applied to the base
// mesh, named from reference number R and k. Only host failures can stop it.
const char* BuildMorphMesh(const ImportContext& context, msModel* model, const GroupElements& e,
                           int referenceNumber, int morph);

// The text of a host call that failed (an add returning -1, a null handle).
const char* HostFailure();

// A stored skin weight as the host's percent: the weight times 100 at double
// precision, rounded to the nearest integer, halves away from zero. False for
// a weight that is not a number from 0 to 1 (with a little slack for
// rounding), which cannot be converted.
bool WeightPercent(float stored, int* percent);

// Item i of a block of three-float items, turned from the file's axes into the
// host's, or of a block of two-float items (texture coordinates, as stored).
inline void LoadVector3(const BlockRef& block, int32_t item, float out[3]) {
    const unsigned char* p = block.data + static_cast<size_t>(item) * kVec3Size;
    const float stored[3] = {LoadF32(p), LoadF32(p + 4), LoadF32(p + 8)};
    ConvertAxes(stored, out);
}
inline void LoadVector2(const BlockRef& block, int32_t item, float out[2]) {
    const unsigned char* p = block.data + static_cast<size_t>(item) * kVec2Size;
    out[0] = LoadF32(p);
    out[1] = LoadF32(p + 4);
}

// The item of a block that a vertex takes: through the list's index map for
// that block when it has one, else the vertex's own.
inline int32_t MappedItem(const GroupElements& e, IndexMapKind kind, int32_t vertex) {
    const unsigned char* map = e.maps[kind];
    return map == nullptr ? vertex
                          : static_cast<int32_t>(LoadU16(map + static_cast<size_t>(vertex) * 2));
}

// The position of a vertex, in host axes.
inline void VertexPosition(const GroupElements& e, int32_t vertex, float out[3]) {
    LoadVector3(e.positions, MappedItem(e, kPositionMap, vertex), out);
}

// The normal and texture coordinates of a vertex: zero when the group's list
// names no such block.
inline void CornerNormal(const GroupElements& e, int32_t vertex, float out[3]) {
    if (e.normals.data == nullptr) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    LoadVector3(e.normals, MappedItem(e, kNormalMap, vertex), out);
}
inline void CornerTexCoord(const GroupElements& e, int32_t vertex, float out[2]) {
    if (e.texCoords.data == nullptr) {
        out[0] = out[1] = 0.0f;
        return;
    }
    LoadVector2(e.texCoords, MappedItem(e, kTexCoordMap, vertex), out);
}

// True when block holds at least count items of itemSize bytes (none needed for
// a count of 0 or below).
inline bool HoldsItems(const BlockRef& block, int64_t count, uint64_t itemSize) {
    return count <= 0 || block.bytes / itemSize >= static_cast<uint64_t>(count);
}

} // namespace gmdc::importer
