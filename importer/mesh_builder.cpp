#include <cstdio>
#include <cstring>

#include "builders.h"
#include "comment_keys.h"
#include "group_elements.h"

namespace gmdc::importer {
namespace {

// Appends text to a terminated comment held in a buffer of size bytes.
void AppendText(char* buffer, size_t size, const char* text) {
    const size_t used = std::strlen(buffer);
    if (used + 1 < size) {
        std::snprintf(buffer + used, size - used, "%s", text);
    }
}

Stop AddVertices(msMesh* mesh, const GroupElements& e) {
    const int32_t w = e.weightsPerVertex;
    for (int32_t v = 0; v < e.vertexCount; ++v) {
        float position[3];
        VertexPosition(e, v, position);
        const HostVertex added = AddHostVertex(mesh);
        msVertex* vertex = added.vertex;
        msVertexEx* vertexEx = added.ex;
        if (vertex == nullptr) {
            return HostFailure();
        }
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
            joints[k] = e.group->JointOfBone(bones[k]);
        }
        msVertex_SetBoneIndex(vertex, joints[0]);
        const unsigned char* weights =
            e.skinWeights.data + static_cast<size_t>(v) * static_cast<size_t>(w) * kWordSize;
        for (int32_t slot = 0; slot < w; ++slot) {
            msVertexEx_SetBoneIndices(vertexEx, slot, joints[slot]);
            int percent = 0;
            // Every weight of a bound slot was checked before the build.
            if (joints[slot] != -1 && !WeightPercent(LoadF32(weights + 4 * slot), &percent)) {
                percent = 0;
            }
            msVertexEx_SetBoneWeights(vertexEx, slot, percent);
        }
    }
    return nullptr;
}

void WriteBaseComment(msMesh* mesh, const GroupElements& e) {
    const GroupSection& group = *e.group;
    char comment[kHostCommentSize];
    std::snprintf(comment, sizeof comment, kModelNameOpacityFormat, group.name.c_str(),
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
    char comment[kHostCommentSize];
    comment[0] = '\0';
    msMesh_GetComment(mesh, comment, sizeof comment);
    comment[sizeof comment - 1] = '\0';
    char line[32];
    std::snprintf(line, sizeof line, kMorphRefNumFormat, referenceNumber);
    AppendText(comment, sizeof comment, line);
    msMesh_SetComment(mesh, comment);
}

} // namespace

HostVertex AddHostVertex(msMesh* mesh) {
    const int index = msMesh_AddVertex(mesh);
    msVertex* vertex = msMesh_GetVertexAt(mesh, index);
    msVertexEx* vertexEx = msMesh_GetVertexExAt(mesh, index);
    if (index < 0 || vertex == nullptr || vertexEx == nullptr) {
        return HostVertex{};
    }
    return HostVertex{vertex, vertexEx};
}

Stop AddTriangles(msMesh* mesh, const GroupElements& e, const TriangleStyle& style) {
    const int32_t triangles = e.faceIndexCount / 3;
    const bool movesNormals = style.channel != nullptr && e.morphNormalCount > 0;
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
        if (style.smoothingGroup != 0) {
            msTriangle_SetSmoothingGroup(triangle, style.smoothingGroup);
        }
        for (int c = 0; c < 3; ++c) {
            float normal[3];
            float texCoord[2];
            CornerNormal(e, corners[c], normal);
            if (movesNormals) {
                AddChannel(e, e.morphNormals, corners[c], *style.channel, normal);
            }
            CornerTexCoord(e, corners[c], texCoord);
            msTriangleEx_SetNormal(triangleEx, c, normal);
            msTriangleEx_SetTexCoord(triangleEx, c, texCoord);
        }
    }
    return Stop();
}

Stop BuildMeshes(const Skeleton& skeleton, const std::vector<GroupElements>& groups,
                 int meshesBefore, msModel* model) {
    for (size_t g = 0; g < groups.size(); ++g) {
        const GroupElements& e = groups[g];
        const int index = msModel_AddMesh(model);
        msMesh* mesh = msModel_GetMeshAt(model, index);
        if (index < 0 || mesh == nullptr) {
            return HostFailure();
        }
        WriteBaseComment(mesh, e);
        msMesh_SetFlags(mesh, kBaseMeshFlags);
        // The host keeps the first 31 characters of the name.
        char name[kHostNameSize];
        std::snprintf(name, sizeof name, "%s", e.group->name.c_str());
        msMesh_SetName(mesh, name);

        if (Stop error = AddVertices(mesh, e)) {
            return error;
        }
        // Group g takes smoothing group g + 1 (at most 200 groups).
        if (Stop error = AddTriangles(mesh, e, TriangleStyle{static_cast<int>(g) + 1, nullptr})) {
            return error;
        }
        if (!e.channels.empty()) {
            // Unsigned, so a huge mesh count cannot overflow.
            const int referenceNumber =
                static_cast<int>(static_cast<unsigned>(meshesBefore) + static_cast<unsigned>(g));
            AppendMorphRefNum(mesh, referenceNumber);
            for (size_t k = 0; k < e.channels.size(); ++k) {
                if (Stop error = BuildMorphMesh(skeleton, model, e, referenceNumber, k)) {
                    return error;
                }
            }
        }
    }
    return nullptr;
}

} // namespace gmdc::importer
