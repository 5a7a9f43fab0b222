#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "export_steps.h"
#include "position_set.h"

namespace gmdc::exporter {
namespace {

// The base meshes as the joint meshes read them, laid end to end in model
// order: the corners of every triangle (indices into the vertices of all base
// meshes together), and per vertex its bone number (low 8 bits of its bone
// index) and its position in file axes as its vertex block holds it. The
// survey has checked that every corner names a vertex of its mesh.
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

    void Load(const Survey& survey, const std::vector<Group>& groups) {
        uint32_t offset = 0;
        for (size_t b = 0; b < survey.bases.size(); ++b) {
            const SurveyedMesh& base = survey.bases[b];
            const uint32_t n = static_cast<uint32_t>(base.vertexCount);
            for (const uint16_t corner : groups[b].indices) {
                corners.push_back(offset + corner);
            }
            for (uint32_t v = 0; v < n; ++v) {
                bones.push_back(
                    static_cast<uint8_t>(static_cast<uint32_t>(base.vertices[v].bone) & 0xFFu));
                float file[3];
                FilePosition(base, v, file);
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
Stop MakeSection(const JointRecord& record, BaseTriangles& bases, PositionSet& set, uint32_t j,
                 JointMeshes& meshes) {
    const uint32_t begin = bases.start[j];
    const uint32_t passing = bases.start[j + 1] - begin;
    JointMeshSpan span;
    span.positionStart = static_cast<uint32_t>(meshes.positions.size() / 3);
    span.triangleStart = static_cast<uint32_t>(meshes.triangles.size() / 3);
    span.triangleCount = passing;
    if (passing == 0) {
        meshes.spans.push_back(span);
        return Stop();
    }
    const uint64_t most = 3 * static_cast<uint64_t>(passing);
    set.Begin(meshes.positions,
              static_cast<uint32_t>(most < kMaxJointMeshPositions ? most : kMaxJointMeshPositions));
    // Each section carries positions into its joint's frame: local = R(q) v + t,
    // and R(q) v is the inverse rotation by the conjugate quaternion.
    const JointRecord conjugate{-record.x, -record.y, -record.z, record.w, 0, 0, 0};
    for (uint32_t e = 0; e < passing; ++e) {
        const uint32_t t = bases.sorted[begin + e];
        const uint32_t* corners = bases.corners.data() + 3 * static_cast<size_t>(t);
        for (int c = 0; c < 3; ++c) {
            const uint32_t vi = corners[c];
            int32_t index;
            if (bases.seen[vi] == j) {
                index = bases.entry[vi];
            } else {
                float v[3];
                bases.Position(vi, v);
                RotateByTransposed(conjugate, v);
                AddTranslation(record, v);
                CanonicalNaNs(v);
                index = set.Add(v);
                if (index < 0) {
                    return StopWith(text::kTooManyJointMeshPositions);
                }
                // A position with a NaN equals nothing, so it is listed anew for
                // every corner.
                if (!std::isnan(v[0]) && !std::isnan(v[1]) && !std::isnan(v[2])) {
                    bases.seen[vi] = j;
                    bases.entry[vi] = static_cast<uint16_t>(index);
                }
            }
            meshes.triangles.push_back(static_cast<uint16_t>(index));
        }
    }
    span.positionCount = set.count();
    meshes.spans.push_back(span);
    return Stop();
}

} // namespace

Outcome<JointMeshes> MakeJointMeshes(const Survey& survey, const std::vector<Group>& groups,
                                     const std::vector<JointRecord>& blockA) {
    JointMeshes meshes;
    const uint32_t joints = static_cast<uint32_t>(survey.boneCount);
    if (joints == 0) {
        return meshes;
    }
    BaseTriangles bases;
    bases.Load(survey, groups);
    const uint64_t sorted = SortTrianglesToJoints(bases, joints);
    // Room for three positions a passing triangle; what a section does not use
    // is never touched, and the next section's positions follow its own.
    uint32_t most = 0;
    for (uint32_t j = 0; j < joints; ++j) {
        const uint32_t passing = bases.start[j + 1] - bases.start[j];
        most = passing > most ? passing : most;
    }
    const uint64_t mostPositions = 3 * static_cast<uint64_t>(most);
    PositionSet set;
    try {
        meshes.spans.reserve(joints);
        meshes.positions.reserve(static_cast<size_t>(3 * 3 * sorted));
        meshes.triangles.reserve(static_cast<size_t>(3 * sorted));
    } catch (const std::bad_alloc&) {
        return StopWith(text::kTriangleAllocationError);
    }
    if (!set.Reserve(static_cast<uint32_t>(
            mostPositions < kMaxJointMeshPositions ? mostPositions : kMaxJointMeshPositions))) {
        return StopWith(text::kTriangleAllocationError);
    }
    for (uint32_t j = 0; j < joints; ++j) {
        if (Stop stop = MakeSection(blockA[j], bases, set, j, meshes)) {
            return stop;
        }
    }
    return meshes;
}

} // namespace gmdc::exporter
