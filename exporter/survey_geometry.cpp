/*
 * Fills the survey with the geometry of each base mesh and its morph meshes, read from the host
 * model. Corners come first: they are range-checked, and the last corner to use each vertex is
 * recorded in lastCorner. The vertex and morph readers then go through that table to find the
 * triangle corner that supplies a vertex's normal, and for base meshes its texture coordinates. A
 * bad index ends the whole survey, leaving later meshes unread.
 */
#include "export_steps.h"

namespace gmdc::exporter {
namespace {

// Every corner must name a vertex of its mesh, since each corner writes its
// vertex's items into blocks of vertexCount items.
Stop ReadCorners(SurveyedMesh& base, msMesh* mesh) {
    const uint32_t n = static_cast<uint32_t>(base.vertexCount);
    base.corners.assign(3 * static_cast<size_t>(base.triangleCount), 0);
    // -1 marks a vertex that no triangle uses; both readers below test for it.
    base.lastCorner.assign(n, -1);
    for (int t = 0; t < base.triangleCount; ++t) {
        unsigned short* corners = base.corners.data() + 3 * static_cast<size_t>(t);
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), corners);
        // Indices are unsigned, so the upper bound is enough. This must come before the loop
        // below, which uses them to index lastCorner.
        if (corners[0] >= n || corners[1] >= n || corners[2] >= n) {
            return StopWithName(text::kVertexIndexOutOfRangeFormat, base.hostName.c_str());
        }
        // Later corners overwrite earlier ones. With triangles (0,1,2) and (0,2,3), vertex 2 ends
        // with 3 * 1 + 1 = 4, which the readers split back into triangle 4 / 3 = 1, corner 4 % 3 =
        // 1.
        for (int c = 0; c < 3; ++c) {
            base.lastCorner[corners[c]] = 3 * t + c;
        }
    }
    return Stop();
}

void ReadVertices(SurveyedMesh& base, msMesh* mesh, bool withBones) {
    const uint32_t n = static_cast<uint32_t>(base.vertexCount);
    base.vertices.assign(n, SurveyedVertex{});
    base.items.assign(n, VertexItems{});
    if (withBones) {
        base.slots.assign(n, BoneSlots{});
    }
    for (uint32_t v = 0; v < n; ++v) {
        SurveyedVertex& vertex = base.vertices[v];
        VertexItems& items = base.items[v];
        const int index = static_cast<int>(v);
        msVertex* hostVertex = msMesh_GetVertexAt(mesh, index);
        msVertex_GetVertex(hostVertex, vertex.position);
        if (withBones) {
            vertex.bone = msVertex_GetBoneIndex(hostVertex);
            msVertexEx* extended = msMesh_GetVertexExAt(mesh, index);
            BoneSlots& slots = base.slots[v];
            for (int s = 0; s < 3; ++s) {
                slots.weights[s] = msVertexEx_GetBoneWeights(extended, s);
                slots.bones[s] = msVertexEx_GetBoneIndices(extended, s);
            }
        }
        // A vertex without a corner keeps its default normal and uv, though its position has been
        // read.
        const int32_t corner = base.lastCorner[v];
        if (corner >= 0) {
            msTriangleEx* triangle = msMesh_GetTriangleExAt(mesh, corner / 3);
            msTriangleEx_GetNormal(triangle, corner % 3, items.normal);
            msTriangleEx_GetTexCoord(triangle, corner % 3, items.uv);
        }
    }
}

// Morph vertex v stands for base vertex v, and its normal is read at the base
// vertex's last corner. What the morph mesh lacks stays zero: the derive step
// refuses a morph mesh without the base's triangles or every vertex they use.
void ReadMorphMeshes(SurveyedMesh& base, msModel* model) {
    const uint32_t n = static_cast<uint32_t>(base.vertexCount);
    for (MorphLink& link : base.morphs) {
        msMesh* morph = msModel_GetMeshAt(model, link.mesh);
        link.vertexCount = msMesh_GetVertexCount(morph);
        link.triangleCount = msMesh_GetTriangleCount(morph);
        // Sized by the base mesh, not the morph mesh, so base vertex numbers index it directly.
        link.vertices.assign(n, MorphVertex{});
        for (uint32_t v = 0; v < n; ++v) {
            const int32_t corner = base.lastCorner[v];
            if (corner < 0) {
                continue;
            }
            MorphVertex& vertex = link.vertices[v];
            // The two limits are tested separately, so a short morph mesh can still give a
            // position without a normal, or the reverse.
            if (static_cast<int64_t>(v) < link.vertexCount) {
                msVertex_GetVertex(msMesh_GetVertexAt(morph, static_cast<int>(v)), vertex.position);
            }
            if (corner / 3 < link.triangleCount) {
                msTriangleEx_GetNormal(msMesh_GetTriangleExAt(morph, corner / 3), corner % 3,
                                       vertex.normal);
            }
        }
    }
}

} // namespace

Stop SurveyGeometry(Survey& survey, msModel* model) {
    for (SurveyedMesh& base : survey.bases) {
        msMesh* mesh = msModel_GetMeshAt(model, base.host);
        if (Stop stop = ReadCorners(base, mesh)) {
            return stop;
        }
        // Needs the lastCorner table that ReadCorners has just built, as does ReadMorphMeshes.
        ReadVertices(base, mesh, survey.boneCount != 0);
        ReadMorphMeshes(base, model);
    }
    return Stop();
}

} // namespace gmdc::exporter
