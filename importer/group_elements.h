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
// MorphVertexBlock, its normals the i-th MorphNormalBlock). It holds only
// values: the group by its index in the container's groups and the blocks as
// offsets into the file's bytes, so a copy is as good as the original; what
// reads the blocks goes through a GroupData over the container and the bytes.
//
// Morphs are channels: key byte i of a vertex's morph map word names the
// channel (a pair of block B) that delta set i of the vertex belongs to, and a
// channel moves the vertex by the sum of the deltas of every delta set keyed
// to it. Key 0 means no morph when pair 0 is the empty pair.
struct GroupElements {
    size_t group = 0; // the group as read: its index in the container's groups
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
    BlockRef positions;
    BlockRef normals;
    BlockRef texCoords;
    BlockRef boneIndices;
    BlockRef skinWeights;
    std::array<BlockRef, kMaxDeltaSets> morphDeltas{};
    std::array<BlockRef, kMaxDeltaSets> morphNormals{};
    BlockRef morphMap;
    // The list's index maps into positions, normals and texture coordinates
    // (none: vertex i is item i).
    std::array<IndexMap, kIndexMapCount> maps{};
};

// The first bytes of each block of a group, found once in the file's bytes,
// with the group as read: what the checks and the builders read a group
// through. It refers to the container and the elements it is made from, so
// it is made on the spot from values that outlive it (never from temporaries)
// and can be neither copied nor moved. A block that is none is null.
struct GroupData {
    GroupData(const FileBytes& file, const Container& container, const GroupElements& elements);
    GroupData(const FileBytes&, const Container&&, const GroupElements&) = delete;
    GroupData(const FileBytes&, const Container&, const GroupElements&&) = delete;
    GroupData(const GroupData&) = delete;
    GroupData& operator=(const GroupData&) = delete;

    const GroupElements& e;
    const GroupSection& group;
    const uint16_t* faces; // e.faceIndexCount entries
    const unsigned char* positions;
    const unsigned char* normals;
    const unsigned char* texCoords;
    const unsigned char* boneIndices;
    const unsigned char* skinWeights;
    std::array<const unsigned char*, kMaxDeltaSets> morphDeltas;
    std::array<const unsigned char*, kMaxDeltaSets> morphNormals;
    const unsigned char* morphMap;
    // The entries of each index map (null: vertex i is item i).
    std::array<const unsigned char*, kIndexMapCount> maps;
};

// Whether file is the bytes container was read from, as far as their size
// tells: every block of the container then lies within them.
inline bool ReadFrom(const FileBytes& file, const Container& container) {
    return file.size == container.fileSize && (file.data != nullptr || file.size == 0);
}

// The groups as checked, in file order, and the group warnings (cut names,
// groups without normals or texture coordinates, a fourth bone).
struct CheckedGroups {
    std::vector<GroupElements> groups;
    std::vector<std::string> warnings;
};

// Resolves and checks every group of the container read from file, in file
// order, for the answer the user gave to "Create blend groups?": every text
// that can stop the build comes from here, in the order the build would meet
// it. The groups name the container's groups and blocks by index and offset.
Staged<CheckedGroups> CheckGroups(const FileBytes& file, const Container& container,
                                  bool createMorphs);

// The elements of group g from its linked list; stops with "More than one
// morph map present for model.".
Staged<GroupElements> ResolveGroupElements(const Container& container, size_t group);

// Morph mesh k of a group: the channel e.channels[k] applied to the base
// mesh, named from reference number R and k. Only host failures can stop it.
Stop BuildMorphMesh(const Skeleton& skeleton, msModel* model, const GroupData& d,
                    int referenceNumber, size_t morph);

// A vertex for every vertex of the group: for a base mesh (channel null) at
// its position with its skin, for a morph mesh moved by the position deltas of
// the channel and without bones. Only host failures can stop it.
Stop AddVertices(msMesh* mesh, const GroupData& d, const unsigned* channel);

// How AddTriangles styles a mesh's triangles: the smoothing group to set (0:
// none set), and for a morph mesh the channel whose normal deltas move the
// corner normals (null for a base mesh).
struct TriangleStyle {
    int smoothingGroup = 0;
    const unsigned* channel = nullptr;
};
// A triangle for every three face indices of the group, each corner with its
// normal and texture coordinates. Only host failures can stop it.
Stop AddTriangles(msMesh* mesh, const GroupData& d, const TriangleStyle& style);

// Adds to value the items of vertex v of every delta set keyed to channel.
void AddChannel(const GroupData& d, const std::array<const unsigned char*, kMaxDeltaSets>& sets,
                int32_t v, unsigned channel, float value[3]);

// The text of a host call that failed (an add returning -1, a null handle).
Stop HostFailure();

// A stored skin weight as the host's percent: the weight times 100 at double
// precision, rounded to the nearest integer, halves away from zero. False for
// a weight that is not a number from 0 to 1 (with a little slack for
// rounding), which cannot be converted.
bool WeightPercent(float stored, int* percent);

// Item i of a block of three-float items, turned from the file's axes into the
// host's, or of a block of two-float items (texture coordinates, as stored).
inline void LoadVector3(const unsigned char* block, int32_t item, float out[3]) {
    const unsigned char* p = block + static_cast<size_t>(item) * kVec3Size;
    const float stored[3] = {LoadF32(p), LoadF32(p + 4), LoadF32(p + 8)};
    ConvertAxes(stored, out);
}
inline void LoadVector2(const unsigned char* block, int32_t item, float out[2]) {
    const unsigned char* p = block + static_cast<size_t>(item) * kVec2Size;
    out[0] = LoadF32(p);
    out[1] = LoadF32(p + 4);
}

// The item of a block that a vertex takes: through the list's index map for
// that block when it has one, else the vertex's own.
inline int32_t MappedItem(const GroupData& d, IndexMapKind kind, int32_t vertex) {
    const unsigned char* map = d.maps[static_cast<size_t>(kind)];
    // The group check has held every entry below its block's item count.
    return map == nullptr ? vertex
                          : static_cast<int32_t>(MapEntry(
                                map, d.e.maps[static_cast<size_t>(kind)].entryWidth, vertex));
}

// The position of a vertex, in host axes.
inline void VertexPosition(const GroupData& d, int32_t vertex, float out[3]) {
    LoadVector3(d.positions, MappedItem(d, kPositionMap, vertex), out);
}

// The normal and texture coordinates of a vertex: zero when the group's list
// names no such block.
inline void CornerNormal(const GroupData& d, int32_t vertex, float out[3]) {
    if (d.normals == nullptr) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    LoadVector3(d.normals, MappedItem(d, kNormalMap, vertex), out);
}
inline void CornerTexCoord(const GroupData& d, int32_t vertex, float out[2]) {
    if (d.texCoords == nullptr) {
        out[0] = out[1] = 0.0f;
        return;
    }
    LoadVector2(d.texCoords, MappedItem(d, kTexCoordMap, vertex), out);
}

// True when block holds at least count items of itemSize bytes (none needed for
// a count of 0 or below).
inline bool HoldsItems(const BlockRef& block, int64_t count, uint64_t itemSize) {
    return count <= 0 || block.bytes / itemSize >= static_cast<uint64_t>(count);
}

} // namespace gmdc::importer
