#include "mesh_builder.h"

#include <cstdio>
#include <cstring>

#include "builders.h"
#include "comment_keys.h"
#include "file_reader.h"

namespace gmdc::importer {

GroupElements gGroupElements;

namespace {

// The data block that the list's item at position names; none at or beyond
// the end of the list.
BlockRef BlockAt(const P2Record& list, int32_t position) {
    if (position < 0 || position >= list.listLength) {
        return {nullptr, 0};
    }
    const P1Record& section = gP1.records[list.items[position]];
    return {section.data, section.data != nullptr ? section.dataBytes : 0};
}

// Appends text to a terminated comment held in a buffer of size bytes.
void AppendText(char* buffer, size_t size, const char* text) {
    const size_t used = std::strlen(buffer);
    if (used + 1 < size) {
        std::snprintf(buffer + used, size - used, "%s", text);
    }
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
    if (e.normals.data == nullptr) {
        return text::kNullNormArray;
    }
    if (e.texCoords.data == nullptr) {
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

// The first block that holds fewer items than the group has vertices, or none.
const char* ShortBlock(const GroupElements& e) {
    const int64_t n = e.vertexCount;
    if (!HoldsItems(e.positions, n, kVec3Size)) {
        return text::kShortPositions;
    }
    if (!HoldsItems(e.normals, n, kVec3Size)) {
        return text::kShortNormals;
    }
    if (!HoldsItems(e.texCoords, n, kVec2Size)) {
        return text::kShortUvs;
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

// A stored weight as the host's percent. Only a finite weight in 0 to 1 (with a
// little slack for rounding) is truncated; anything else cannot be converted.
bool WeightPercent(float stored, int* percent) {
    const double weight = static_cast<double>(stored);
    if (!(weight >= -0.001 && weight <= 1.001)) {
        return false;
    }
    *percent = static_cast<int>(weight * 100.0);
    return true;
}

const char* AddVertices(msMesh* mesh, const GroupElements& e, const GroupRecord& group) {
    const int32_t w = e.weightsPerVertex;
    for (int32_t v = 0; v < e.vertexCount; ++v) {
        const int index = msMesh_AddVertex(mesh);
        msVertex* vertex = msMesh_GetVertexAt(mesh, index);
        msVertexEx* vertexEx = msMesh_GetVertexExAt(mesh, index);
        float position[3];
        LoadVector3(e.positions, v, position);
        msVertex_SetVertex(vertex, position);
        if (w == 0) {
            msVertex_SetBoneIndex(vertex, -1);
            for (int slot = 0; slot < 3; ++slot) {
                msVertexEx_SetBoneIndices(vertexEx, slot, -1);
                msVertexEx_SetBoneWeights(vertexEx, slot, 0);
            }
            continue;
        }
        const unsigned char* bones = e.boneIndices.data + static_cast<size_t>(v) * kWordSize;
        int32_t joints[3];
        for (int k = 0; k < 3; ++k) {
            joints[k] = group.boneMap[bones[k]];
        }
        msVertex_SetBoneIndex(vertex, joints[0]);
        const unsigned char* weights =
            e.skinWeights.data + static_cast<size_t>(v) * static_cast<size_t>(w) * kWordSize;
        for (int32_t slot = 0; slot < w; ++slot) {
            msVertexEx_SetBoneIndices(vertexEx, slot, joints[slot]);
            int percent = 0;
            if (joints[slot] != -1 && !WeightPercent(LoadF32(weights + 4 * slot), &percent)) {
                return text::kBadSkinWeight;
            }
            msVertexEx_SetBoneWeights(vertexEx, slot, percent);
        }
    }
    return nullptr;
}

const char* AddTriangles(msMesh* mesh, const GroupElements& e, int smoothingGroup) {
    const int32_t triangles = e.faceIndexCount / 3;
    for (int32_t t = 0; t < triangles; ++t) {
        const uint16_t* corners = e.faces + static_cast<size_t>(t) * 3;
        for (int c = 0; c < 3; ++c) {
            if (corners[c] >= e.vertexCount) {
                return ImportErrorText(kErrVertexIndexRange);
            }
        }
        const int index = msMesh_AddTriangle(mesh);
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, index);
        msTriangleEx* triangleEx = msMesh_GetTriangleExAt(mesh, index);
        const unsigned short indices[3] = {corners[0], corners[1], corners[2]};
        msTriangle_SetVertexIndices(triangle, indices);
        msTriangle_SetSmoothingGroup(triangle, smoothingGroup);
        for (int c = 0; c < 3; ++c) {
            float normal[3];
            float texCoord[2];
            LoadVector3(e.normals, corners[c], normal);
            LoadVector2(e.texCoords, corners[c], texCoord);
            msTriangleEx_SetNormal(triangleEx, c, normal);
            msTriangleEx_SetTexCoord(triangleEx, c, texCoord);
        }
    }
    return nullptr;
}

void WriteBaseComment(msMesh* mesh, const GroupElements& e, const GroupRecord& group) {
    char comment[kCommentBufferSize];
    std::snprintf(comment, sizeof comment, kModelNameOpacityFormat, group.name,
                  static_cast<long>(group.opacity));
    if (e.tangentCount > 0) {
        AppendText(comment, sizeof comment, kHasTangentArrayLine);
    }
    if (e.weightsPerVertex > 0) {
        char line[32];
        std::snprintf(line, sizeof line, kNumSkinWgtsFormat, static_cast<int>(e.weightsPerVertex));
        AppendText(comment, sizeof comment, line);
    }
    msMesh_SetComment(mesh, comment);
}

void AppendMorphRefNum(msMesh* mesh, int referenceNumber) {
    char comment[kCommentBufferSize];
    comment[0] = '\0';
    msMesh_GetComment(mesh, comment, sizeof comment);
    comment[sizeof comment - 1] = '\0';
    char line[32];
    std::snprintf(line, sizeof line, kMorphRefNumFormat, referenceNumber);
    AppendText(comment, sizeof comment, line);
    msMesh_SetComment(mesh, comment);
}

} // namespace

const char* ResolveGroupElements(int group) {
    GroupElements& e = gGroupElements;
    e = GroupElements{};
    e.linkIndex = gGroups.linkTable[group];
    e.faceIndexCount = gGroups.records[group].faceIndexCount;
    e.faces = gGroups.records[group].faces;
    // The group reader accepted only links to lists of this file.
    if (e.linkIndex < 0 || e.linkIndex >= kP2Capacity) {
        return ImportErrorText(kErrTooFewUnits);
    }
    const P2Record& list = gP2.records[e.linkIndex];
    const ListCounters& counters = list.counters;
    e.vertexCount = AsSigned(list.vertexCount);
    e.morphSlotCount = counters.morphSlotItems;
    e.boneBlockCount = counters.boneIndexItems;
    e.weightsPerVertex = counters.weightsPerVertex;
    e.morphVertexCount = counters.morphVertexItems;
    e.morphNormalCount = counters.morphNormalItems;
    e.morphMapCount = counters.morphMapItems;
    e.tangentCount = counters.tangentItems;

    const int32_t s = e.morphSlotCount;
    const int32_t b = e.boneBlockCount;
    const int32_t mv = e.morphVertexCount;
    const int32_t mn = e.morphNormalCount;
    e.positions = BlockAt(list, 0);
    e.normals = BlockAt(list, 1);
    e.texCoords = BlockAt(list, 2);
    if (b > 0) {
        e.boneIndices = BlockAt(list, 3 + s);
        e.skinWeights = BlockAt(list, 4 + s);
    }
    // Three of each kind are kept; BuildMeshes refuses more morphs when they
    // are to be built, and extra normal deltas are never used.
    for (int32_t k = 0; k < mv && k < kMaxMorphsPerGroup; ++k) {
        e.morphDeltas[k] = BlockAt(list, 3 + s + 2 * b + k);
    }
    for (int32_t k = 0; k < mn && k < kMaxMorphsPerGroup; ++k) {
        e.morphNormals[k] = BlockAt(list, 3 + s + 2 * b + mv + k);
    }
    if (e.morphMapCount >= 2) {
        return text::kMoreThanOneMorphMap;
    }
    if (e.morphMapCount == 1) {
        e.morphMap = BlockAt(list, 3 + s + 2 * b + mv + mn);
    }
    return nullptr;
}

namespace {

// Groups may share one element list, so a small file could name the same
// vertex data for each of its 200 groups and have all of them, with their
// morph meshes, built as full copies. A file that shares nothing spends at
// least 12 bytes on every vertex built (a morph's delta; a base vertex takes
// 32), so a budget of one vertex per 8 bytes never refuses it and keeps the
// model in proportion to the file.
const char* ReserveVertices(const GroupElements& e, bool createMorphs) {
    constexpr uint64_t kBytesPerVertex = 8;
    constexpr uint64_t kSmallFileAllowance = 4096;
    const uint64_t meshes =
        1 +
        (createMorphs && e.morphVertexCount > 0 ? static_cast<uint64_t>(e.morphVertexCount) : 0);
    const uint64_t vertices = e.vertexCount > 0 ? static_cast<uint64_t>(e.vertexCount) * meshes : 0;
    const uint64_t budget = gState.fileSize / kBytesPerVertex + kSmallFileAllowance;
    if (vertices > budget - gState.verticesBuilt) {
        return text::kVerticesBeyondFile;
    }
    gState.verticesBuilt += vertices;
    return nullptr;
}

} // namespace

const char* BuildMeshes(msModel* model, bool createMorphs) {
    for (int32_t g = 0; g < gGroups.count; ++g) {
        if (const char* error = ResolveGroupElements(g)) {
            return error;
        }
        const GroupElements& e = gGroupElements;
        if (createMorphs && e.morphVertexCount > kMaxMorphsPerGroup) {
            return text::kTooManyMorphs;
        }
        if (const char* error = ReserveVertices(e, createMorphs)) {
            return error;
        }
        const GroupRecord& group = gGroups.records[g];
        msMesh* mesh = msModel_GetMeshAt(model, msModel_AddMesh(model));
        WriteBaseComment(mesh, e, group);
        msMesh_SetFlags(mesh, kBaseMeshFlags);

        if (std::strlen(group.name) >= static_cast<size_t>(kNameBufferSize)) {
            AppendWarning(text::kNamesTruncated);
        }
        // The host keeps the first 31 characters of the name.
        char name[kNameBufferSize];
        std::memcpy(name, group.name, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        msMesh_SetName(mesh, name);

        if (const char* error = MissingBlock(e)) {
            return error;
        }
        if (const char* error = ShortBlock(e)) {
            return error;
        }
        if (const char* error = AddVertices(mesh, e, group)) {
            return error;
        }
        if (const char* error = AddTriangles(mesh, e, g + 1)) {
            return error;
        }
        if (createMorphs && e.morphVertexCount > 0) {
            // Unsigned, so a huge mesh count cannot overflow.
            const int referenceNumber = static_cast<int>(
                static_cast<unsigned>(gState.meshesBefore) + static_cast<unsigned>(g));
            AppendMorphRefNum(mesh, referenceNumber);
            for (int32_t k = 0; k < e.morphVertexCount; ++k) {
                if (const char* error = BuildMorphMesh(model, referenceNumber, k)) {
                    return error;
                }
            }
        }
    }
    return nullptr;
}

} // namespace gmdc::importer
