/*
 * Builds a morph mesh as a full copy of its group's geometry, shifted by one channel's deltas.
 * BuildMorphMesh names the mesh and leaves the geometry to AddVertices and AddTriangles, which
 * call AddChannel for each position and, where normal deltas exist, each corner normal.
 */
#include <cstdio>

#include "comment_keys.h"
#include "group_elements.h"

namespace gmdc::importer {
namespace {

void AddDelta(const unsigned char* block, int32_t item, float value[3]) {
    float delta[3];
    LoadVector3(block, item, delta);
    value[0] += delta[0];
    value[1] += delta[1];
    value[2] += delta[2];
}

} // namespace

void AddChannel(const GroupData& d, const std::array<const unsigned char*, kMaxDeltaSets>& sets,
                int32_t v, unsigned channel, float value[3]) {
    const unsigned char* keys = d.morphMap + static_cast<size_t>(v) * kWordSize;
    // Key byte n of a vertex names the channel that delta set n feeds there. With three sets, keys
    // 2, 5, 2 and channel 2, sets 0 and 2 are both added; without a match the value stays as it
    // was.
    for (int32_t set = 0; set < d.e.morphVertexCount; ++set) {
        if (keys[set] == channel) {
            AddDelta(sets[static_cast<size_t>(set)], v, value);
        }
    }
}

Stop BuildMorphMesh(const Skeleton& skeleton, msModel* model, const GroupData& d,
                    int referenceNumber, size_t morph) {
    const unsigned channel = d.e.channels[morph];
    const int meshIndex = msModel_AddMesh(model);
    msMesh* mesh = msModel_GetMeshAt(model, meshIndex);
    if (meshIndex < 0 || mesh == nullptr) {
        return HostFailure();
    }
    char name[kHostNameSize];
    // The name carries the morph's position in the group's list, not its channel: reference 5 and
    // morph 0 give "~05MORPHMOD.0".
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
    if (Stop error = AddVertices(mesh, d, &channel)) {
        return error;
    }
    return AddTriangles(mesh, d, TriangleStyle{0, &channel});
}

} // namespace gmdc::importer
