#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "export_steps.h"
#include "position_set.h"

namespace gmdc::exporter {
namespace {

// The base meshes as the joint meshes read them, taken from the host once and
// laid end to end in model order: the corners of every triangle (indices into
// the vertices of all base meshes together), and per vertex its bone number
// (low 8 bits of its bone index) and its position in file axes. The survey has
// checked that every corner names a vertex of its mesh.
struct BaseTriangles {
    std::vector<uint32_t> corners;
    std::vector<uint8_t> bones;
    std::vector<float> positions;
    // The entry a vertex got in the current joint's section (when seen[v] is
    // that joint): every corner of one vertex carries the same position bits.
    std::vector<uint32_t> seen;
    std::vector<uint16_t> entry;
    // The triangles of each joint, in triangle order: sorted[start[j]] to
    // sorted[start[j + 1] - 1].
    std::vector<uint32_t> start;
    std::vector<uint32_t> sorted;

    uint32_t triangles() const { return static_cast<uint32_t>(corners.size() / 3); }
    uint32_t vertices() const { return static_cast<uint32_t>(bones.size()); }

    void Load(const ExportContext& context, msModel* model) {
        uint32_t offset = 0;
        for (int i = 0; i < context.state.meshCount; ++i) {
            if (!context.survey.isBase[i]) {
                continue;
            }
            msMesh* mesh = msModel_GetMeshAt(model, i);
            const uint32_t n = static_cast<uint32_t>(context.survey.vertexCount[i]);
            const int hostTriangles = msMesh_GetTriangleCount(mesh);
            const size_t count = 3 * static_cast<size_t>(hostTriangles < 0 ? 0 : hostTriangles);
            const uint16_t* meshCorners = context.corners[i].corners;
            for (size_t c = 0; c < count; ++c) {
                corners.push_back(offset + meshCorners[c]);
            }
            for (uint32_t v = 0; v < n; ++v) {
                msVertex* vertex = msMesh_GetVertexAt(mesh, static_cast<int>(v));
                bones.push_back(static_cast<uint8_t>(
                    static_cast<uint32_t>(msVertex_GetBoneIndex(vertex)) & 0xFFu));
                float host[3] = {0, 0, 0};
                msVertex_GetVertex(vertex, host);
                float file[3];
                ConvertAxes(host, file);
                positions.insert(positions.end(), file, file + 3);
            }
            offset += n;
        }
        seen.assign(bones.size(), UINT32_MAX);
        entry.assign(bones.size(), 0);
    }
    uint32_t Bone(uint32_t v) const { return bones[v]; }
    void Position(uint32_t v, float out[3]) const {
        std::memcpy(out, positions.data() + 3 * static_cast<size_t>(v), 3 * sizeof(float));
    }
};

void TriangleBones(const BaseTriangles& mesh, uint32_t t, uint32_t bones[3]) {
    const uint32_t* corners = mesh.corners.data() + 3 * static_cast<size_t>(t);
    for (int c = 0; c < 3; ++c) {
        bones[c] = mesh.Bone(corners[c]);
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

// Sorts the base meshes' triangles to the joints their corners are bound to,
// once, keeping triangle order within each joint. Returns the number of
// triangles sorted (one for every joint a triangle has).
uint64_t SortTrianglesToJoints(BaseTriangles& mesh, uint32_t joints) {
    mesh.start.assign(size_t{joints} + 2, 0);
    std::vector<uint32_t>& start = mesh.start;
    const uint32_t triangles = mesh.triangles();
    for (uint32_t t = 0; t < triangles; ++t) {
        uint32_t bones[3];
        TriangleBones(mesh, t, bones);
        ForEachJoint(joints, bones, [&](uint32_t j) { start[j + 2] += 1; });
    }
    // start[j + 1] is where joint j's list begins; the fill below moves it on
    // to where the list ends, which is where joint j + 1's begins.
    for (uint32_t j = 0; j < joints; ++j) {
        start[j + 2] += start[j + 1];
    }
    mesh.sorted.resize(start[joints + 1]);
    for (uint32_t t = 0; t < triangles; ++t) {
        uint32_t bones[3];
        TriangleBones(mesh, t, bones);
        ForEachJoint(joints, bones, [&](uint32_t j) { mesh.sorted[start[j + 1]++] = t; });
    }
    return start[joints];
}

// One joint mesh section: the base meshes' triangles that passed for joint j,
// each corner carried into the joint's frame, the positions listed once over
// the whole section.
const char* MakeSection(ExportContext& context, BaseTriangles& first, PositionSet& set, uint32_t j,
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
        const uint32_t t = first.sorted[begin + e];
        const uint32_t* corners = first.corners.data() + 3 * static_cast<size_t>(t);
        for (int c = 0; c < 3; ++c) {
            const uint32_t vi = corners[c];
            int32_t index;
            if (first.seen[vi] == j) {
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
                if (!std::isnan(v[0]) && !std::isnan(v[1]) && !std::isnan(v[2])) {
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

    BaseTriangles first;
    first.Load(context, model);
    const uint64_t sorted = SortTrianglesToJoints(first, joints);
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
