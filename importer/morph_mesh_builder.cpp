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

} // namespace

void AddChannel(const GroupElements& e, const std::array<BlockRef, kMaxDeltaSets>& sets, int32_t v,
                unsigned channel, float value[3]) {
    const unsigned char* keys = e.morphMap.data + static_cast<size_t>(v) * kWordSize;
    for (int32_t set = 0; set < e.morphVertexCount; ++set) {
        if (keys[set] == channel) {
            AddDelta(sets[static_cast<size_t>(set)], v, value);
        }
    }
}

Stop BuildMorphMesh(const Skeleton& skeleton, msModel* model, const GroupElements& e,
                    int referenceNumber, size_t morph) {
    const unsigned channel = e.channels[morph];
    const int meshIndex = msModel_AddMesh(model);
    msMesh* mesh = msModel_GetMeshAt(model, meshIndex);
    if (meshIndex < 0 || mesh == nullptr) {
        return HostFailure();
    }
    char name[kHostNameSize];
    std::snprintf(name, sizeof name, kMorphMeshNameFormat, referenceNumber,
                  static_cast<int>(morph));
    msMesh_SetName(mesh, name);
    const MorphNamePair* pair = PairOf(skeleton, channel);
    char comment[kHostCommentSize];
    std::snprintf(comment, sizeof comment, kMorphNamesFormat,
                  pair != nullptr ? pair->first.c_str() : "",
                  pair != nullptr ? pair->second.c_str() : "");
    msMesh_SetComment(mesh, comment);

    // CheckGroups has checked every delta set's blocks against the vertex
    // count.
    for (int32_t v = 0; v < e.vertexCount; ++v) {
        float position[3];
        VertexPosition(e, v, position);
        const HostVertex added = AddHostVertex(mesh);
        msVertex* vertex = added.vertex;
        msVertexEx* vertexEx = added.ex;
        if (vertex == nullptr) {
            return HostFailure();
        }
        AddChannel(e, e.morphDeltas, v, channel, position);
        msVertex_SetVertex(vertex, position);
        // Morph meshes carry no bone assignments.
        msVertex_SetBoneIndex(vertex, 255);
        for (int slot = 0; slot < 3; ++slot) {
            msVertexEx_SetBoneWeights(vertexEx, slot, 0);
            msVertexEx_SetBoneIndices(vertexEx, slot, -1);
        }
    }

    return AddTriangles(mesh, e, TriangleStyle{0, &channel});
}

} // namespace gmdc::importer
