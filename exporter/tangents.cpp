#include <cmath>
#include <new>

#include "export_steps.h"

namespace gmdc::exporter {
namespace {

// The working lists of one tangent computation.
struct TangentWork {
    std::vector<uint32_t> start;    // vertex j's triangles: list[start[j]] to list[start[j+1]-1]
    std::vector<uint32_t> list;     // triangle numbers, in triangle order per vertex
    std::vector<float> faceNormals; // three floats a triangle
};

// The working lists and the zero-filled tangent block; false when memory runs
// out.
bool MakeWork(TangentWork& work, uint32_t vertices, size_t corners,
              std::vector<unsigned char>& tangents) {
    try {
        tangents.assign(size_t{vertices} * kVec3Size, 0);
        work.start.assign(size_t{vertices} + 2, 0);
        work.list.resize(corners);
        work.faceNormals.resize(corners);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The tangents of one base mesh, from the positions its vertex block holds.
Outcome<std::vector<unsigned char>> TangentsOfMesh(const SurveyedMesh& base,
                                                   const BoneDirections& directions) {
    const uint32_t n = static_cast<uint32_t>(base.vertexCount);
    const size_t triangles = base.corners.size() / 3;
    if (triangles > UINT32_MAX / 3) {
        return StopWith(text::kAllocationTn);
    }
    const size_t corners = 3 * triangles;

    // Each vertex's triangles are listed once, in triangle order, so the face
    // normals are summed in the same order as a scan of all triangles per vertex
    // would sum them and the single-precision results are the same.
    TangentWork work;
    std::vector<unsigned char> tm;
    if (!MakeWork(work, n, corners, tm)) {
        return StopWith(text::kAllocationTn);
    }

    for (size_t t = 0; t < triangles; ++t) {
        const uint16_t* c = base.corners.data() + 3 * t;
        float p[3][3];
        for (size_t k = 0; k < 3; ++k) {
            FilePosition(base, c[k], p[k]);
        }
        FaceNormal(p[0], p[1], p[2], work.faceNormals.data() + 3 * t);
        // A triangle that names a vertex twice still counts once for it.
        work.start[size_t{c[0]} + 1] += 1;
        if (c[1] != c[0]) {
            work.start[size_t{c[1]} + 1] += 1;
        }
        if (c[2] != c[0] && c[2] != c[1]) {
            work.start[size_t{c[2]} + 1] += 1;
        }
    }
    for (uint32_t j = 0; j < n; ++j) {
        work.start[j + 1] += work.start[j];
    }
    // work.start[j] now is where vertex j's list begins. It serves as the fill
    // cursor, so afterwards it is where list j ends (and list j + 1 begins).
    for (size_t t = 0; t < triangles; ++t) {
        const uint16_t* c = base.corners.data() + 3 * t;
        const uint32_t number = static_cast<uint32_t>(t);
        work.list[work.start[c[0]]++] = number;
        if (c[1] != c[0]) {
            work.list[work.start[c[1]]++] = number;
        }
        if (c[2] != c[0] && c[2] != c[1]) {
            work.list[work.start[c[2]]++] = number;
        }
    }

    uint32_t begin = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t end = work.start[j];
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (uint32_t e = begin; e < end; ++e) {
            const float* normal = work.faceNormals.data() + 3 * static_cast<size_t>(work.list[e]);
            sum[0] = sum[0] + normal[0];
            sum[1] = sum[1] + normal[1];
            sum[2] = sum[2] + normal[2];
        }
        const uint32_t added = end - begin;
        begin = end;
        if (added >= 2) {
            const float divisor = static_cast<float>(added);
            sum[0] = sum[0] / divisor;
            sum[1] = sum[1] / divisor;
            sum[2] = sum[2] / divisor;
        }
        Normalize(sum);

        float reference[3];
        FilePosition(base, j, reference);
        Normalize(reference);
        if (directions.standardSkeleton) {
            const uint32_t bone = static_cast<uint32_t>(base.vertices[j].bone) & 0xFFu;
            if (bone < static_cast<uint32_t>(kStandardJointCount)) {
                const Direction& d = directions.directions[bone];
                reference[0] = d[0];
                reference[1] = d[1];
                reference[2] = d[2];
            }
        }
        float tangent[3];
        Cross(reference, sum, tangent);
        Normalize(tangent);
        CanonicalNaNs(tangent);
        StoreVec3(tm, j, tangent);
    }
    return tm;
}

} // namespace

void Cross(const float a[3], const float b[3], float out[3]) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void Normalize(float v[3]) {
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0.0f) {
        v[0] = v[0] / length;
        v[1] = v[1] / length;
        v[2] = v[2] / length;
    }
}

void FaceNormal(const float a[3], const float b[3], const float c[3], float out[3]) {
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    Cross(e1, e2, out);
}

Outcome<std::vector<std::vector<unsigned char>>> ComputeTangents(const Survey& survey,
                                                                 const BoneDirections& directions) {
    std::vector<std::vector<unsigned char>> all(survey.bases.size());
    for (size_t b = 0; b < survey.bases.size(); ++b) {
        if (!survey.bases[b].hasTangents) {
            continue;
        }
        Outcome<std::vector<unsigned char>> tangents = TangentsOfMesh(survey.bases[b], directions);
        if (tangents.stopped()) {
            return std::move(tangents.stop());
        }
        all[b] = std::move(tangents.value());
    }
    return all;
}

} // namespace gmdc::exporter
