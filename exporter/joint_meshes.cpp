#include <cmath>
#include <cstdlib>
#include <cstring>

#include "export_steps.h"
#include "position_set.h"

namespace gmdc::exporter {
namespace {

// The first mesh as the joint meshes read it, taken from the host once: the
// corners of its triangles, and per vertex its bone number (low 8 bits of its
// bone index) and its position in file axes. A corner naming a vertex the mesh
// lacks reads as the host gives a missing vertex: bone 0, position 0.
struct FirstMesh {
    uint16_t* corners = nullptr;
    uint8_t* bones = nullptr;
    float* positions = nullptr;
    uint32_t vertices = 0;
    // The entry a vertex got in the current joint's section (when seen[v] is
    // that joint): every corner of one vertex carries the same position bits.
    uint32_t* seen = nullptr;
    uint16_t* entry = nullptr;
    // The triangles of each joint, in triangle order: sorted[start[j]] to
    // sorted[start[j + 1] - 1].
    uint32_t* start = nullptr;
    uint32_t* sorted = nullptr;
    FirstMesh() = default;
    FirstMesh(const FirstMesh&) = delete;
    FirstMesh& operator=(const FirstMesh&) = delete;
    ~FirstMesh() {
        std::free(seen);
        std::free(entry);
        std::free(corners);
        std::free(bones);
        std::free(positions);
        std::free(start);
        std::free(sorted);
    }
    bool Load(const ExportContext& context, msMesh* mesh, int triangles) {
        const int count = msMesh_GetVertexCount(mesh);
        vertices = count < 0 ? 0 : static_cast<uint32_t>(count);
        corners = static_cast<uint16_t*>(
            AllocateArray(3 * static_cast<uint64_t>(triangles), sizeof(uint16_t), false));
        bones = static_cast<uint8_t*>(AllocateArray(vertices, 1, false));
        positions =
            static_cast<float*>(AllocateArray(3 * uint64_t{vertices}, sizeof(float), false));
        seen = static_cast<uint32_t*>(AllocateArray(vertices, sizeof(uint32_t), false));
        entry = static_cast<uint16_t*>(AllocateArray(vertices, sizeof(uint16_t), false));
        if (corners == nullptr || bones == nullptr || positions == nullptr || seen == nullptr ||
            entry == nullptr) {
            return false;
        }
        std::memset(seen, 0xFF, sizeof(uint32_t) * (vertices == 0 ? 1 : vertices));
        const bool base = context.state.meshCount > 0 && context.survey.isBase[0] &&
                          context.corners[0].corners != nullptr;
        for (int t = 0; t < triangles; ++t) {
            unsigned short* c = corners + 3 * static_cast<size_t>(t);
            if (base) {
                std::memcpy(c, context.corners[0].corners + 3 * static_cast<size_t>(t), 6);
            } else {
                c[0] = c[1] = c[2] = 0;
                msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), c);
            }
        }
        for (uint32_t v = 0; v < vertices; ++v) {
            msVertex* vertex = msMesh_GetVertexAt(mesh, static_cast<int>(v));
            bones[v] =
                static_cast<uint8_t>(static_cast<uint32_t>(msVertex_GetBoneIndex(vertex)) & 0xFFu);
            float host[3] = {0, 0, 0};
            msVertex_GetVertex(vertex, host);
            ConvertAxes(host, positions + 3 * static_cast<size_t>(v));
        }
        return true;
    }
    uint32_t Bone(unsigned short v) const { return v < vertices ? bones[v] : 0u; }
    void Position(unsigned short v, float out[3]) const {
        if (v < vertices) {
            std::memcpy(out, positions + 3 * static_cast<size_t>(v), 3 * sizeof(float));
        } else {
            const float zero[3] = {0, 0, 0};
            ConvertAxes(zero, out);
        }
    }
};

void TriangleBones(const FirstMesh& first, int t, uint32_t bones[3]) {
    const unsigned short* corners = first.corners + 3 * static_cast<size_t>(t);
    for (int c = 0; c < 3; ++c) {
        bones[c] = first.Bone(corners[c]);
    }
}

// Calls visit(joint) once for each joint among the triangle's bones.
template <typename Visit> void ForEachJoint(uint32_t joints, const uint32_t bones[3], Visit visit) {
    if (bones[0] < joints) {
        visit(bones[0]);
    }
    if (bones[1] < joints && bones[1] != bones[0]) {
        visit(bones[1]);
    }
    if (bones[2] < joints && bones[2] != bones[0] && bones[2] != bones[1]) {
        visit(bones[2]);
    }
}

// Sorts the first mesh's triangles to the joints their corners are bound to,
// once, keeping triangle order within each joint. Returns the number of
// triangles sorted (one for every joint a triangle has), or -1 when memory
// runs out.
int64_t SortTrianglesToJoints(FirstMesh& mesh, uint32_t joints, int triangles) {
    mesh.start =
        static_cast<uint32_t*>(AllocateArray(uint64_t{joints} + 2, sizeof(uint32_t), true));
    mesh.sorted = static_cast<uint32_t*>(
        AllocateArray(3 * static_cast<uint64_t>(triangles), sizeof(uint32_t), false));
    if (mesh.start == nullptr || mesh.sorted == nullptr) {
        return -1;
    }
    uint32_t* start = mesh.start;
    for (int t = 0; t < triangles; ++t) {
        uint32_t bones[3];
        TriangleBones(mesh, t, bones);
        ForEachJoint(joints, bones, [&](uint32_t j) { start[j + 2] += 1; });
    }
    // start[j + 1] is where joint j's list begins; the fill below moves it on
    // to where the list ends, which is where joint j + 1's begins.
    for (uint32_t j = 0; j < joints; ++j) {
        start[j + 2] += start[j + 1];
    }
    for (int t = 0; t < triangles; ++t) {
        uint32_t bones[3];
        TriangleBones(mesh, t, bones);
        ForEachJoint(joints, bones,
                     [&](uint32_t j) { mesh.sorted[start[j + 1]++] = static_cast<uint32_t>(t); });
    }
    return start[joints];
}

// One joint mesh section: the first mesh's triangles that passed for joint j,
// each corner carried into the joint's frame, the positions listed once.
const char* MakeSection(ExportContext& context, FirstMesh& first, PositionSet& set, uint32_t j,
                        uint32_t positionStart, uint32_t triangleStart) {
    JointMeshes& meshes = context.jointMeshes;
    const uint32_t begin = first.start[j];
    const uint32_t passing = first.start[j + 1] - begin;
    meshes.positionStart[j] = positionStart;
    meshes.triangleStart[j] = triangleStart;
    meshes.triangleCount[j] = passing;
    meshes.positionCount[j] = 0;
    if (passing == 0) {
        return nullptr;
    }
    const uint64_t most = 3 * static_cast<uint64_t>(passing);
    set.Begin(meshes.positions + 3 * static_cast<size_t>(positionStart),
              static_cast<uint32_t>(most < kMaxJointMeshPositions ? most : kMaxJointMeshPositions));
    // Each section carries positions into its joint's frame: local = R(q) v + t,
    // and R(q) v is the inverse rotation by the conjugate quaternion.
    const JointRecord& record = context.blockA[j];
    const JointRecord conjugate{-record.x, -record.y, -record.z, record.w, 0, 0, 0};
    uint16_t* triangles = meshes.triangles + 3 * static_cast<size_t>(triangleStart);
    for (uint32_t e = 0; e < passing; ++e) {
        const int t = static_cast<int>(first.sorted[begin + e]);
        const unsigned short* corners = first.corners + 3 * static_cast<size_t>(t);
        for (int c = 0; c < 3; ++c) {
            const unsigned short vi = corners[c];
            int32_t index;
            if (vi < first.vertices && first.seen[vi] == j) {
                index = first.entry[vi];
            } else {
                float v[3];
                first.Position(vi, v);
                RotateByTransposed(conjugate, v);
                AddTranslation(context, v, static_cast<int>(j));
                index = set.Add(v);
                if (index < 0) {
                    return text::kTooManyJointMeshPositions;
                }
                // A position with a NaN equals nothing, so it is listed anew for
                // every corner.
                if (vi < first.vertices && !std::isnan(v[0]) && !std::isnan(v[1]) &&
                    !std::isnan(v[2])) {
                    first.seen[vi] = j;
                    first.entry[vi] = static_cast<uint16_t>(index);
                }
            }
            triangles[3 * static_cast<size_t>(e) + static_cast<size_t>(c)] =
                static_cast<uint16_t>(index);
        }
    }
    meshes.positionCount[j] = set.count();
    return nullptr;
}

} // namespace

const char* MakeJointMeshes(ExportContext& context, msModel* model) {
    const uint32_t joints = static_cast<uint32_t>(context.state.boneCount);
    if (joints == 0) {
        return nullptr;
    }
    JointMeshes& meshes = context.jointMeshes;
    meshes.positionStart = static_cast<uint32_t*>(AllocateArray(joints, sizeof(uint32_t), true));
    meshes.positionCount = static_cast<uint32_t*>(AllocateArray(joints, sizeof(uint32_t), true));
    meshes.triangleStart = static_cast<uint32_t*>(AllocateArray(joints, sizeof(uint32_t), true));
    meshes.triangleCount = static_cast<uint32_t*>(AllocateArray(joints, sizeof(uint32_t), true));
    if (meshes.positionStart == nullptr || meshes.positionCount == nullptr ||
        meshes.triangleStart == nullptr || meshes.triangleCount == nullptr) {
        return text::kTriangleAllocationError;
    }

    msMesh* mesh = msModel_GetMeshAt(model, 0);
    const int hostTriangles = msMesh_GetTriangleCount(mesh);
    const int triangles = hostTriangles < 0 ? 0 : hostTriangles;
    FirstMesh first;
    if (!first.Load(context, mesh, triangles)) {
        return text::kTriangleAllocationError;
    }
    const int64_t sorted = SortTrianglesToJoints(first, joints, triangles);
    if (sorted < 0) {
        return text::kTriangleAllocationError;
    }
    // Room for three positions a passing triangle; what a section does not use
    // is never touched, and the next section's positions follow its own.
    uint32_t most = 0;
    for (uint32_t j = 0; j < joints; ++j) {
        const uint32_t passing = first.start[j + 1] - first.start[j];
        most = passing > most ? passing : most;
    }
    const uint64_t mostPositions = 3 * static_cast<uint64_t>(most);
    meshes.positions = static_cast<float*>(
        AllocateArray(3 * 3 * static_cast<uint64_t>(sorted), sizeof(float), false));
    meshes.triangles = static_cast<uint16_t*>(
        AllocateArray(3 * static_cast<uint64_t>(sorted), sizeof(uint16_t), false));
    PositionSet set;
    if (meshes.positions == nullptr || meshes.triangles == nullptr ||
        !set.Reserve(static_cast<uint32_t>(
            mostPositions < kMaxJointMeshPositions ? mostPositions : kMaxJointMeshPositions))) {
        return text::kTriangleAllocationError;
    }
    uint32_t positionStart = 0;
    uint32_t triangleStart = 0;
    for (uint32_t j = 0; j < joints; ++j) {
        if (const char* result =
                MakeSection(context, first, set, j, positionStart, triangleStart)) {
            return result;
        }
        positionStart += meshes.positionCount[j];
        triangleStart += meshes.triangleCount[j];
    }
    return nullptr;
}

} // namespace gmdc::exporter
