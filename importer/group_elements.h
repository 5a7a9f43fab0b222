// What each group is built from, resolved and checked for every group before
// the model is touched: CheckGroups returns the groups as checked, one a
// group, and the mesh and morph mesh builders take them. An import that stops
// therefore stops before its first change to the model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "container.h"
#include "host_model.h"

namespace gmdc::importer {

// A group's blocks, taken by the kind of each section its list names: the
// first position, normal, texture coordinate, bone index and skin weight
// block, and the morph delta blocks in list order (delta set i is the i-th
// MorphVertexBlock, its normals the i-th MorphNormalBlock). It refers to the
// container it was resolved from.
//
// Morphs are channels: key byte i of a vertex's morph map word names the
// channel (a pair of block B) that delta set i of the vertex belongs to, and a
// channel moves the vertex by the sum of the deltas of every delta set keyed
// to it. Key 0 means no morph when pair 0 is the empty pair.
struct GroupElements {
    const GroupSection* group = nullptr; // the group as read
    int32_t faceIndexCount = 0;
    int32_t vertexCount = 0;
    int32_t boneBlockCount = 0;   // b
    int32_t weightsPerVertex = 0; // w, 0 to 3
    int32_t morphVertexCount = 0; // mv
    int32_t morphNormalCount = 0; // mn
    int32_t morphMapCount = 0;    // mm
    int32_t tangentCount = 0;     // t
    bool namesNormals = false;    // the list names a NormalBlock
    bool namesTexCoords = false;  // the list names a UvBlock
    // The channel of each morph mesh to build, ascending (none unless blend
    // groups are wanted).
    std::vector<uint8_t> channels;
    const uint16_t* faces = nullptr; // faceIndexCount entries
    BlockRef positions;
    BlockRef normals;
    BlockRef texCoords;
    BlockRef boneIndices;
    BlockRef skinWeights;
    std::array<BlockRef, kMaxDeltaSets> morphDeltas{};
    std::array<BlockRef, kMaxDeltaSets> morphNormals{};
    BlockRef morphMap;
    // The list's index maps into positions, normals and texture coordinates
    // (null: vertex i is item i).
    std::array<IndexMap, kIndexMapCount> maps{};
};

// The groups as checked, in file order, and the group warnings (cut names,
// groups without normals or texture coordinates, a fourth bone).
struct CheckedGroups {
    std::vector<GroupElements> groups;
    std::vector<std::string> warnings;
};

// Resolves and checks every group of the container, in file order, for the
// answer the user gave to "Create blend groups?": every text that can stop
// the build comes from here, in the order the build would meet it. The
// groups refer to the container.
Staged<CheckedGroups> CheckGroups(const Container& container, bool createMorphs);

// The elements of group g from its linked list; stops with "More than one
// morph map present for model.".
Staged<GroupElements> ResolveGroupElements(const Container& container, size_t group);

// Morph mesh k of a group: the channel e.channels[k] applied to the base
// mesh, named from reference number R and k. Only host failures can stop it.
Stop BuildMorphMesh(const Skeleton& skeleton, msModel* model, const GroupElements& e,
                    int referenceNumber, size_t morph);

// A new vertex of a mesh and its extra record; both null when a host call
// failed.
struct HostVertex {
    msVertex* vertex = nullptr;
    msVertexEx* ex = nullptr;
};
HostVertex AddHostVertex(msMesh* mesh);

// How AddTriangles styles a mesh's triangles: the smoothing group to set (0:
// none set), and for a morph mesh the channel whose normal deltas move the
// corner normals (null for a base mesh).
struct TriangleStyle {
    int smoothingGroup = 0;
    const unsigned* channel = nullptr;
};
// A triangle for every three face indices of the group, each corner with its
// normal and texture coordinates. Only host failures can stop it.
Stop AddTriangles(msMesh* mesh, const GroupElements& e, const TriangleStyle& style);

// Adds to value the items of vertex v of every delta set keyed to channel.
void AddChannel(const GroupElements& e, const std::array<BlockRef, kMaxDeltaSets>& sets, int32_t v,
                unsigned channel, float value[3]);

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
    const IndexMap& map = e.maps[static_cast<size_t>(kind)];
    // The group check has held every entry below its block's item count.
    return map.data == nullptr ? vertex : static_cast<int32_t>(map.Entry(vertex));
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
