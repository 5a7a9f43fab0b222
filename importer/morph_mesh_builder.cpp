#include <cstdio>

#include "comment_keys.h"
#include "mesh_builder.h"

namespace gmdc::importer {
namespace {

void AddDelta(const BlockRef& block, int32_t item, float value[3]) {
    float delta[3];
    LoadVector3(block, item, delta);
    value[0] += delta[0];
    value[1] += delta[1];
    value[2] += delta[2];
}

// Byte k of the vertex's morph map word marks whether morph k moves it.
bool MovesInMorph(const GroupElements& e, int32_t vertex, int morph) {
    return e.morphMap.data[static_cast<size_t>(vertex) * kWordSize + morph] != 0;
}

const char* MissingOrShortBlock(const GroupElements& e, int morph) {
    if (e.vertexCount <= 0) {
        return nullptr; // nothing to read, as for the base mesh
    }
    const bool hasNormals = e.morphNormalCount > 0;
    if (e.morphDeltas[morph].data == nullptr) {
        return text::kNullMorphVert;
    }
    if (e.morphMap.data == nullptr) {
        return text::kNullMorphMap;
    }
    if (hasNormals && e.morphNormals[morph].data == nullptr) {
        return text::kNullMorphNormal;
    }
    const int64_t n = e.vertexCount;
    if (!HoldsItems(e.morphDeltas[morph], n, kVec3Size)) {
        return text::kShortMorphDeltas;
    }
    if (!HoldsItems(e.morphMap, n, kWordSize)) {
        return text::kShortMorphMap;
    }
    if (hasNormals && !HoldsItems(e.morphNormals[morph], n, kVec3Size)) {
        return text::kShortMorphNormals;
    }
    return nullptr;
}

} // namespace

const char* BuildMorphMesh(msModel* model, int referenceNumber, int morph) {
    const GroupElements& e = gGroupElements;
    if (morph < 0 || morph >= kMaxMorphsPerGroup) {
        return text::kTooManyMorphs;
    }
    msMesh* mesh = msModel_GetMeshAt(model, msModel_AddMesh(model));
    char name[kNameBufferSize];
    std::snprintf(name, sizeof name, kMorphMeshNameFormat, referenceNumber, morph);
    msMesh_SetName(mesh, name);
    const MorphNamePair& pair = gMorphNamePairs[morph + 1];
    char comment[kCommentBufferSize];
    std::snprintf(comment, sizeof comment, kMorphNamesFormat, pair.first, pair.second);
    msMesh_SetComment(mesh, comment);

    if (const char* error = MissingOrShortBlock(e, morph)) {
        return error;
    }

    for (int32_t v = 0; v < e.vertexCount; ++v) {
        const int index = msMesh_AddVertex(mesh);
        msVertex* vertex = msMesh_GetVertexAt(mesh, index);
        msVertexEx* vertexEx = msMesh_GetVertexExAt(mesh, index);
        float position[3];
        LoadVector3(e.positions, v, position);
        if (MovesInMorph(e, v, morph)) {
            AddDelta(e.morphDeltas[morph], v, position);
        }
        msVertex_SetVertex(vertex, position);
        // Morph meshes carry no bone assignments.
        msVertex_SetBoneIndex(vertex, 255);
        for (int slot = 0; slot < 3; ++slot) {
            msVertexEx_SetBoneWeights(vertexEx, slot, 0);
            msVertexEx_SetBoneIndices(vertexEx, slot, -1);
        }
    }

    const bool hasNormals = e.morphNormalCount > 0;
    const int32_t triangles = e.faceIndexCount / 3;
    for (int32_t t = 0; t < triangles; ++t) {
        const uint16_t* corners = e.faces + static_cast<size_t>(t) * 3;
        // The base mesh checked every index against the vertex count.
        const int index = msMesh_AddTriangle(mesh);
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, index);
        msTriangleEx* triangleEx = msMesh_GetTriangleExAt(mesh, index);
        const unsigned short indices[3] = {corners[0], corners[1], corners[2]};
        msTriangle_SetVertexIndices(triangle, indices);
        for (int c = 0; c < 3; ++c) {
            const int32_t i = corners[c];
            float normal[3];
            LoadVector3(e.normals, i, normal);
            if (hasNormals && MovesInMorph(e, i, morph)) {
                AddDelta(e.morphNormals[morph], i, normal);
            }
            msTriangleEx_SetNormal(triangleEx, c, normal);
            float texCoord[2];
            LoadVector2(e.texCoords, i, texCoord);
            msTriangleEx_SetTexCoord(triangleEx, c, texCoord);
        }
    }
    return nullptr;
}

} // namespace gmdc::importer
