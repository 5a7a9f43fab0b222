#include <cmath>
#include <cstdlib>
#include <cstring>

#include "export_steps.h"

namespace gmdc::exporter {
namespace {

void LoadVec3(const unsigned char* block, uint32_t item, float out[3]) {
    const unsigned char* p = block + static_cast<size_t>(item) * kVec3Size;
    out[0] = LoadF32(p);
    out[1] = LoadF32(p + 4);
    out[2] = LoadF32(p + 8);
}

void StoreVec3(unsigned char* block, uint32_t item, const float v[3]) {
    unsigned char* p = block + static_cast<size_t>(item) * kVec3Size;
    StoreF32(p, v[0]);
    StoreF32(p + 4, v[1]);
    StoreF32(p + 8, v[2]);
}

// Heap blocks of one tangent computation, freed on every way out.
struct TangentWork {
    uint32_t* start = nullptr;         // vertex j's triangles: list[start[j]] to list[start[j+1]-1]
    uint32_t* list = nullptr;          // triangle numbers, in triangle order per vertex
    float* faceNormals = nullptr;      // three floats a triangle
    unsigned short* corners = nullptr; // three indices a triangle
    ~TangentWork() {
        std::free(start);
        std::free(list);
        std::free(faceNormals);
        std::free(corners);
    }
};

const char* TangentsOfMesh(ExportContext& context, msModel* model, int i) {
    if (context.survey.deltaSetCount[i] > kMaxDeltaSets) {
        return text::kTooManyMorphs;
    }
    const int32_t first = context.survey.firstSection[i];
    const P1Record& vb1 = context.p1[first];
    const P1Record& nb1 = context.p1[first + 1];
    P1Record& tm = context.p1[TangentSlot(context, i)];
    if (vb1.data == nullptr) {
        return text::kNullVb1;
    }
    if (nb1.data == nullptr) {
        return text::kNullNb1;
    }
    if (tm.data == nullptr) {
        return text::kNullTm;
    }
    if (vb1.dataLength != nb1.dataLength || vb1.dataLength != tm.dataLength) {
        return text::kBlockSizeMismatch;
    }

    msMesh* mesh = msModel_GetMeshAt(model, i);
    const uint32_t n = static_cast<uint32_t>(context.survey.vertexCount[i]);
    const int hostTriangles = msMesh_GetTriangleCount(mesh);
    const size_t triangles = hostTriangles < 0 ? 0 : static_cast<size_t>(hostTriangles);
    if (triangles > UINT32_MAX / 3) {
        return text::kAllocationTn;
    }
    const uint64_t corners = 3 * static_cast<uint64_t>(triangles);

    // Each vertex's triangles are listed once, in triangle order, so the face
    // normals are summed in the same order as a scan of all triangles per vertex
    // would sum them and the single-precision results are the same.
    TangentWork work;
    work.start = static_cast<uint32_t*>(AllocateArray(uint64_t{n} + 2, sizeof(uint32_t), true));
    work.list = static_cast<uint32_t*>(AllocateArray(corners, sizeof(uint32_t), false));
    work.faceNormals = static_cast<float*>(AllocateArray(corners, sizeof(float), false));
    work.corners =
        static_cast<unsigned short*>(AllocateArray(corners, sizeof(unsigned short), false));
    if (work.start == nullptr || work.list == nullptr || work.faceNormals == nullptr ||
        work.corners == nullptr) {
        return text::kAllocationTn;
    }

    for (size_t t = 0; t < triangles; ++t) {
        unsigned short* c = work.corners + 3 * t;
        std::memcpy(c, context.corners[i].corners + 3 * t, 3 * sizeof(unsigned short));
        if (c[0] >= n || c[1] >= n || c[2] >= n) {
            return FormatMeshText(context, text::kVertexIndexOutOfRangeFormat, mesh);
        }
        // The stored positions are the host's in file axes, bit for bit.
        float p[3][3];
        for (int k = 0; k < 3; ++k) {
            LoadVec3(vb1.data, c[k], p[k]);
        }
        FaceNormal(p[0], p[1], p[2], work.faceNormals + 3 * t);
        // A triangle that names a vertex twice still counts once for it.
        work.start[c[0] + 1] += 1;
        if (c[1] != c[0]) {
            work.start[c[1] + 1] += 1;
        }
        if (c[2] != c[0] && c[2] != c[1]) {
            work.start[c[2] + 1] += 1;
        }
    }
    for (uint32_t j = 0; j < n; ++j) {
        work.start[j + 1] += work.start[j];
    }
    // work.start[j] now is where vertex j's list begins. It serves as the fill
    // cursor, so afterwards it is where list j ends (and list j + 1 begins).
    for (size_t t = 0; t < triangles; ++t) {
        const unsigned short* c = work.corners + 3 * t;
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
            const float* normal = work.faceNormals + 3 * static_cast<size_t>(work.list[e]);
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
        LoadVec3(vb1.data, j, reference);
        Normalize(reference);
        if (context.state.skeletonFlag) {
            const uint32_t bone = static_cast<uint32_t>(msVertex_GetBoneIndex(
                                      msMesh_GetVertexAt(mesh, static_cast<int>(j)))) &
                                  0xFFu;
            if (bone < static_cast<uint32_t>(kStandardJointCount)) {
                std::memcpy(reference, context.boneDirections[bone], sizeof reference);
            }
        }
        float tangent[3];
        Cross(reference, sum, tangent);
        Normalize(tangent);
        StoreVec3(tm.data, j, tangent);
    }
    return nullptr;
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

const char* ComputeTangents(ExportContext& context, msModel* model) {
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i] || !context.survey.hasTangents[i]) {
            continue;
        }
        if (const char* result = TangentsOfMesh(context, model, i)) {
            return result;
        }
    }
    return nullptr;
}

} // namespace gmdc::exporter
