/*
 * Turns the groups of a read container into host meshes. BuildMeshes takes one group at a time:
 * comment, flags and name, then the vertices, then the triangles that index them, then a morph
 * mesh for each of the group's channels. AddVertices and AddTriangles serve both kinds of mesh:
 * without a channel they write the base shape, with one they shift it by that channel's deltas.
 * The first failure ends the build, and nothing here removes meshes already added.
 */
#include <cstdio>
#include <cstring>

#include "builders.h"
#include "comment_keys.h"
#include "group_elements.h"
#include "import_texts.h"

namespace gmdc::importer {
namespace {

// Appends text to a terminated comment held in a buffer of size bytes.
void AppendText(char* buffer, size_t size, const char* text) {
    // Needs room for one character besides the terminator; a longer text is cut to fit. With 10
    // characters used of 16, five more go in.
    const size_t used = std::strlen(buffer);
    if (used + 1 < size) {
        std::snprintf(buffer + used, size - used, "%s", text);
    }
}

// A new vertex of a mesh and its extra record; both null when a host call
// failed.
struct HostVertex {
    msVertex* vertex = nullptr;
    msVertexEx* ex = nullptr;
};

HostVertex AddHostVertex(msMesh* mesh) {
    const int index = msMesh_AddVertex(mesh);
    msVertex* vertex = msMesh_GetVertexAt(mesh, index);
    msVertexEx* vertexEx = msMesh_GetVertexExAt(mesh, index);
    if (index < 0 || vertex == nullptr || vertexEx == nullptr) {
        return HostVertex{};
    }
    return HostVertex{vertex, vertexEx};
}

// The bones of base mesh vertex v: its skin, or none for a group without
// weights.
void SetSkin(const HostVertex& added, const GroupData& d, int32_t v) {
    const int32_t w = d.e.weightsPerVertex;
    if (w == 0) {
        msVertex_SetBoneIndex(added.vertex, -1);
        for (int slot = 0; slot < 3; ++slot) {
            msVertexEx_SetBoneIndices(added.ex, slot, -1);
            msVertexEx_SetBoneWeights(added.ex, slot, 0);
        }
        return;
    }
    // Four bone bytes per vertex, so vertex 5 starts at byte 20; the fourth byte is not read.
    const unsigned char* bones = d.boneIndices + static_cast<size_t>(v) * kWordSize;
    int32_t joints[3];
    for (int k = 0; k < 3; ++k) {
        joints[k] = d.group.JointOfBone(bones[k]);
    }
    msVertex_SetBoneIndex(added.vertex, joints[0]);
    // The weights are packed w floats to a vertex: with w = 2, vertex 5 starts at byte 5 * 2 * 4 =
    // 40.
    const unsigned char* weights =
        d.skinWeights + static_cast<size_t>(v) * static_cast<size_t>(w) * kWordSize;
    // w is at most 3, which keeps slot inside joints. A slot whose joint is -1 gets weight 0
    // without its stored weight being looked at.
    for (int32_t slot = 0; slot < w; ++slot) {
        msVertexEx_SetBoneIndices(added.ex, slot, joints[slot]);
        int percent = 0;
        // Every weight of a bound slot was checked before the build.
        if (joints[slot] != -1 && !WeightPercent(LoadF32(weights + 4 * slot), &percent)) {
            percent = 0;
        }
        msVertexEx_SetBoneWeights(added.ex, slot, percent);
    }
}

// The bones of a morph mesh vertex: none.
void SetNoBones(const HostVertex& added) {
    // The vertex itself takes 255 here, where SetSkin writes -1 for a group without weights; the
    // extra slots get the same values in both.
    msVertex_SetBoneIndex(added.vertex, 255);
    for (int slot = 0; slot < 3; ++slot) {
        msVertexEx_SetBoneWeights(added.ex, slot, 0);
        msVertexEx_SetBoneIndices(added.ex, slot, -1);
    }
}

// Replaces the mesh's whole comment, so it has to run before AppendMorphRefNum. The tangent and
// weight lines appear only when their counts are above 0.
void WriteBaseComment(msMesh* mesh, const GroupData& d) {
    const GroupElements& e = d.e;
    const GroupSection& group = d.group;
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

// Reads the comment back from the host and appends to it, which keeps the lines WriteBaseComment
// stored.
void AppendMorphRefNum(msMesh* mesh, int referenceNumber) {
    char comment[kHostCommentSize];
    comment[0] = '\0';
    msMesh_GetComment(mesh, comment, sizeof comment);
    // AppendText measures the text with strlen, so it must be terminated even if the host filled
    // the whole buffer.
    comment[sizeof comment - 1] = '\0';
    char line[32];
    std::snprintf(line, sizeof line, kMorphRefNumFormat, referenceNumber);
    AppendText(comment, sizeof comment, line);
    msMesh_SetComment(mesh, comment);
}

} // namespace

Stop AddVertices(msMesh* mesh, const GroupData& d, const unsigned* channel) {
    for (int32_t v = 0; v < d.e.vertexCount; ++v) {
        float position[3];
        VertexPosition(d, v, position);
        const HostVertex added = AddHostVertex(mesh);
        // AddHostVertex sets both pointers or neither, so one test covers both.
        if (added.vertex == nullptr) {
            return HostFailure();
        }
        // The shift must come before the position is handed to the host.
        if (channel != nullptr) {
            AddChannel(d, d.morphDeltas, v, *channel, position);
        }
        msVertex_SetVertex(added.vertex, position);
        if (channel != nullptr) {
            SetNoBones(added);
        } else {
            SetSkin(added, d, v);
        }
    }
    return nullptr;
}

Stop AddTriangles(msMesh* mesh, const GroupData& d, const TriangleStyle& style) {
    // Whole triples only: 8 indices would give 2 triangles.
    const int32_t triangles = d.e.faceIndexCount / 3;
    // Without normal deltas a morph mesh keeps the base normals.
    const bool movesNormals = style.channel != nullptr && d.e.morphNormalCount > 0;
    for (int32_t t = 0; t < triangles; ++t) {
        const uint16_t* corners = d.faces + static_cast<size_t>(t) * 3;
        const int index = msMesh_AddTriangle(mesh);
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, index);
        msTriangleEx* triangleEx = msMesh_GetTriangleExAt(mesh, index);
        if (index < 0 || triangle == nullptr || triangleEx == nullptr) {
            return HostFailure();
        }
        const unsigned short indices[3] = {corners[0], corners[1], corners[2]};
        msTriangle_SetVertexIndices(triangle, indices);
        // 0 leaves the smoothing group as the host made it; morph meshes pass 0.
        if (style.smoothingGroup != 0) {
            msTriangle_SetSmoothingGroup(triangle, style.smoothingGroup);
        }
        // Normals and texture coordinates are set per triangle corner but looked up by vertex, so
        // a vertex shared by several triangles is worked out again for each.
        for (int c = 0; c < 3; ++c) {
            float normal[3];
            float texCoord[2];
            CornerNormal(d, corners[c], normal);
            if (movesNormals) {
                AddChannel(d, d.morphNormals, corners[c], *style.channel, normal);
            }
            CornerTexCoord(d, corners[c], texCoord);
            msTriangleEx_SetNormal(triangleEx, c, normal);
            msTriangleEx_SetTexCoord(triangleEx, c, texCoord);
        }
    }
    return Stop();
}

Stop BuildMeshes(const FileBytes& file, const Container& container,
                 const std::vector<GroupElements>& groups, int meshesBefore, msModel* model) {
    // The container holds its blocks as offsets into the file's bytes, so it can only be used with
    // the bytes it was read from.
    if (!ReadFrom(file, container)) {
        return ImportError(kErrUndefinedGeneral);
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        const GroupElements& e = groups[g];
        if (e.group >= container.groups.size()) {
            return ImportError(kErrUndefinedGeneral); // not this container's groups
        }
        const GroupData d(file, container, e);
        const int index = msModel_AddMesh(model);
        msMesh* mesh = msModel_GetMeshAt(model, index);
        if (index < 0 || mesh == nullptr) {
            return HostFailure();
        }
        WriteBaseComment(mesh, d);
        msMesh_SetFlags(mesh, kBaseMeshFlags);
        // The host keeps the first 31 characters of the name.
        char name[kHostNameSize];
        std::snprintf(name, sizeof name, "%s", d.group.name.c_str());
        msMesh_SetName(mesh, name);

        if (Stop error = AddVertices(mesh, d, nullptr)) {
            return error;
        }
        // Group g takes smoothing group g + 1 (at most 200 groups).
        if (Stop error = AddTriangles(mesh, d, TriangleStyle{static_cast<int>(g) + 1, nullptr})) {
            return error;
        }
        if (!e.channels.empty()) {
            // Unsigned, so a huge mesh count cannot overflow.
            const int referenceNumber =
                static_cast<int>(static_cast<unsigned>(meshesBefore) + static_cast<unsigned>(g));
            // The reference number counts groups, not the morph meshes added in between: with
            // meshesBefore 3, group 2 gets 5. The base mesh's comment and its morph meshes' names
            // carry the same number, which ties them together.
            AppendMorphRefNum(mesh, referenceNumber);
            for (size_t k = 0; k < e.channels.size(); ++k) {
                if (Stop error = BuildMorphMesh(container.skeleton, model, d, referenceNumber, k)) {
                    return error;
                }
            }
        }
    }
    return nullptr;
}

} // namespace gmdc::importer
