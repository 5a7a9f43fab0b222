#include <cstdio>

#include "comment_keys.h"
#include "group_elements.h"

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

} // namespace

const char* BuildMorphMesh(msModel* model, const GroupElements& e, int referenceNumber, int morph) {
    const int meshIndex = msModel_AddMesh(model);
    msMesh* mesh = msModel_GetMeshAt(model, meshIndex);
    if (meshIndex < 0 || mesh == nullptr) {
        return HostFailure();
    }
    char name[kNameBufferSize];
    std::snprintf(name, sizeof name, kMorphMeshNameFormat, referenceNumber, morph);
    msMesh_SetName(mesh, name);
    const MorphNamePair& pair = gMorphNamePairs[morph + 1];
    char comment[kCommentBufferSize];
    std::snprintf(comment, sizeof comment, kMorphNamesFormat, pair.first, pair.second);
    msMesh_SetComment(mesh, comment);

    // CheckGroups has checked the morph's blocks against the vertex count.
    for (int32_t v = 0; v < e.vertexCount; ++v) {
        const int index = msMesh_AddVertex(mesh);
        msVertex* vertex = msMesh_GetVertexAt(mesh, index);
        msVertexEx* vertexEx = msMesh_GetVertexExAt(mesh, index);
        if (index < 0 || vertex == nullptr || vertexEx == nullptr) {
            return HostFailure();
        }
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
        const int index = msMesh_AddTriangle(mesh);
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, index);
        msTriangleEx* triangleEx = msMesh_GetTriangleExAt(mesh, index);
        if (index < 0 || triangle == nullptr || triangleEx == nullptr) {
            return HostFailure();
        }
        const unsigned short indices[3] = {corners[0], corners[1], corners[2]};
        msTriangle_SetVertexIndices(triangle, indices);
        for (int c = 0; c < 3; ++c) {
            const int32_t i = corners[c];
            float normal[3];
            CornerNormal(e, i, normal);
            if (hasNormals && MovesInMorph(e, i, morph)) {
                AddDelta(e.morphNormals[morph], i, normal);
            }
            msTriangleEx_SetNormal(triangleEx, c, normal);
            float texCoord[2];
            CornerTexCoord(e, i, texCoord);
            msTriangleEx_SetTexCoord(triangleEx, c, texCoord);
        }
    }
    return nullptr;
}

} // namespace gmdc::importer
