/*
 * Copies a host model into plain vectors and builds one from them again. In both directions the
 * mesh handles are gathered on the calling thread first, and then the meshes are handled in
 * parallel, each task using its own mesh and its own element of a vector sized beforehand. Bones
 * follow in a plain loop once the meshes are done. Mesh, vertex, triangle and bone order is kept
 * throughout, because triangles refer to vertices and vertices to bones by index.
 */
#include "host_snapshot.h"

#include "in_parallel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gmdc_gltf {
namespace {

std::string MeshName(msMesh* mesh) {
    // One byte more than the limit, for the terminator. It starts as an empty text, so there is
    // something valid to return even if nothing is written to it.
    char buffer[kHostNameLimit + 1] = "";
    msMesh_GetName(mesh, buffer, sizeof buffer);
    return buffer;
}

std::string MeshComment(msMesh* mesh) {
    char buffer[kHostCommentLimit + 1] = "";
    msMesh_GetComment(mesh, buffer, sizeof buffer);
    return buffer;
}

// One mesh as the host holds it.
void TakeMesh(msMesh* mesh, HostMesh* out) {
    out->name = MeshName(mesh);
    out->comment = MeshComment(mesh);
    out->flags = msMesh_GetFlags(mesh);
    const int vertexCount = msMesh_GetVertexCount(mesh);
    // A negative count becomes an empty vector; cast directly to size_t it would ask for an
    // enormous one. The loop below counts with the signed value and then does not run.
    out->vertices.resize(static_cast<size_t>(vertexCount > 0 ? vertexCount : 0));
    for (int v = 0; v < vertexCount; ++v) {
        HostVertex& vertex = out->vertices[static_cast<size_t>(v)];
        msVertex* handle = msMesh_GetVertexAt(mesh, v);
        // A vertex is read through two handles: the position and its one bone index come from the
        // vertex, the three further bones and weights from its extended part.
        msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
        msVertex_GetVertex(handle, vertex.position);
        vertex.boneIndex = msVertex_GetBoneIndex(handle);
        for (int s = 0; s < 3; ++s) {
            vertex.bones[s] = msVertexEx_GetBoneIndices(ex, s);
            vertex.weights[s] = msVertexEx_GetBoneWeights(ex, s);
        }
    }
    const int triangleCount = msMesh_GetTriangleCount(mesh);
    out->triangles.resize(static_cast<size_t>(triangleCount > 0 ? triangleCount : 0));
    for (int t = 0; t < triangleCount; ++t) {
        HostTriangle& triangle = out->triangles[static_cast<size_t>(t)];
        msTriangle* handle = msMesh_GetTriangleAt(mesh, t);
        msTriangleEx* ex = msMesh_GetTriangleExAt(mesh, t);
        msTriangle_GetVertexIndices(handle, triangle.vertices);
        triangle.smoothingGroup = msTriangle_GetSmoothingGroup(handle);
        // Normals and texture coordinates belong to a triangle's corner, so triangles that share a
        // vertex may differ in both there.
        for (int c = 0; c < 3; ++c) {
            msTriangleEx_GetNormal(ex, c, triangle.normals[c]);
            msTriangleEx_GetTexCoord(ex, c, triangle.texCoords[c]);
        }
    }
}

} // namespace

HostModel TakeSnapshot(msModel* model) {
    HostModel snapshot;
    const int meshCount = msModel_GetMeshCount(model);
    std::vector<msMesh*> meshes(static_cast<size_t>(meshCount > 0 ? meshCount : 0));
    for (size_t m = 0; m < meshes.size(); ++m)
        meshes[m] = msModel_GetMeshAt(model, static_cast<int>(m));
    // Sized before any thread starts: the tasks hold pointers to the elements, and growing the
    // vector would move them.
    snapshot.meshes.resize(meshes.size());
    // The meshes are read on several threads: nothing changes the model
    // meanwhile, and the model library gmdc-host runs lets threads read one
    // model at once.
    size_t elements = 0;
    for (msMesh* mesh : meshes)
        elements += static_cast<size_t>(std::max(0, msMesh_GetVertexCount(mesh))) +
                    static_cast<size_t>(std::max(0, msMesh_GetTriangleCount(mesh)));
    InParallel(meshes.size(), ThreadsFor(elements),
               [&](size_t m) { TakeMesh(meshes[m], &snapshot.meshes[m]); });
    const int boneCount = msModel_GetBoneCount(model);
    snapshot.bones.resize(static_cast<size_t>(boneCount > 0 ? boneCount : 0));
    for (int b = 0; b < boneCount; ++b) {
        msBone* bone = msModel_GetBoneAt(model, b);
        HostBone& out = snapshot.bones[static_cast<size_t>(b)];
        // Fresh for each bone, so that no text of the bone before can remain in them.
        char name[kHostNameLimit + 1] = "";
        char comment[kHostCommentLimit + 1] = "";
        msBone_GetName(bone, name, sizeof name);
        msBone_GetComment(bone, comment, sizeof comment);
        out.name = name;
        out.comment = comment;
        out.flags = msBone_GetFlags(bone);
        msBone_GetPosition(bone, out.position);
        msBone_GetRotation(bone, out.rotation);
    }
    return snapshot;
}

namespace {

// Fills a mesh the model has just added with a snapshot mesh's vertices and
// triangles.
gmdc_host::Status FillMesh(const HostMesh& in, msMesh* mesh) {
    // Vertices go in by snapshot order, which the vertex indices of the triangles below rely on.
    for (const HostVertex& vertex : in.vertices) {
        const int v = msMesh_AddVertex(mesh);
        msVertex* handle = msMesh_GetVertexAt(mesh, v);
        msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
        if (v < 0 || handle == nullptr)
            return gmdc_host::Failure("out of memory");
        msVertex_SetVertex(handle, vertex.position);
        msVertex_SetBoneIndex(handle, vertex.boneIndex);
        for (int s = 0; s < 3; ++s) {
            msVertexEx_SetBoneIndices(ex, s, vertex.bones[s]);
            msVertexEx_SetBoneWeights(ex, s, vertex.weights[s]);
        }
    }
    for (const HostTriangle& triangle : in.triangles) {
        const int t = msMesh_AddTriangle(mesh);
        msTriangle* handle = msMesh_GetTriangleAt(mesh, t);
        msTriangleEx* ex = msMesh_GetTriangleExAt(mesh, t);
        if (t < 0 || handle == nullptr)
            return gmdc_host::Failure("out of memory");
        msTriangle_SetVertexIndices(handle, triangle.vertices);
        msTriangle_SetSmoothingGroup(handle, triangle.smoothingGroup);
        for (int c = 0; c < 3; ++c) {
            msTriangleEx_SetNormal(ex, c, triangle.normals[c]);
            msTriangleEx_SetTexCoord(ex, c, triangle.texCoords[c]);
        }
    }
    return gmdc_host::Status();
}

} // namespace

// Nothing is rolled back on failure: the meshes and bones added until then stay in the model, so
// the caller should not use it further. The bones are not begun unless every mesh was filled.
gmdc_host::Status FillModel(const HostModel& snapshot, msModel* model) {
    // The meshes are added, named and flagged in order; then each is filled
    // on a thread of its own (the model library lets threads fill different
    // meshes of one model at once).
    std::vector<msMesh*> meshes;
    meshes.reserve(snapshot.meshes.size());
    for (const HostMesh& in : snapshot.meshes) {
        const int index = msModel_AddMesh(model);
        msMesh* mesh = msModel_GetMeshAt(model, index);
        if (index < 0 || mesh == nullptr)
            return gmdc_host::Failure("out of memory");
        msMesh_SetName(mesh, in.name.c_str());
        msMesh_SetComment(mesh, in.comment.c_str());
        msMesh_SetFlags(mesh, in.flags);
        meshes.push_back(mesh);
    }
    // A task returns nothing, so each leaves its status in a slot of its own, which needs no lock.
    // One mesh that fails does not stop the others, and of several failures the one of the lowest
    // mesh index is returned.
    std::vector<gmdc_host::Status> filled(meshes.size());
    size_t elements = 0;
    for (const HostMesh& in : snapshot.meshes)
        elements += in.vertices.size() + in.triangles.size();
    InParallel(meshes.size(), ThreadsFor(elements),
               [&](size_t m) { filled[m] = FillMesh(snapshot.meshes[m], meshes[m]); });
    for (const gmdc_host::Status& status : filled)
        if (!status.ok())
            return status;
    // The vertices already hold their bone indices although no bone exists yet; adding the bones
    // in snapshot order is what makes those indices name the right ones in a model that began
    // empty.
    for (const HostBone& in : snapshot.bones) {
        const int index = msModel_AddBone(model);
        msBone* bone = msModel_GetBoneAt(model, index);
        if (index < 0 || bone == nullptr)
            return gmdc_host::Failure("out of memory");
        msBone_SetName(bone, in.name.c_str());
        msBone_SetComment(bone, in.comment.c_str());
        msBone_SetFlags(bone, in.flags);
        msBone_SetPosition(bone, in.position);
        msBone_SetRotation(bone, in.rotation);
    }
    return gmdc_host::Status();
}

} // namespace gmdc_gltf
