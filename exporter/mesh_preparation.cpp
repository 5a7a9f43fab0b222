#include <cmath>
#include <cstdlib>
#include <cstring>

#include "export_tables.h"

namespace gmdc::exporter {
namespace {

// The base mesh's first records: vertices, normals, texture coordinates and,
// with bones, bone indices and weights.
int32_t OwnSlotsBeforeMorphs() {
    return gState.boneCount != 0 ? 5 : 3;
}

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

void HostPosition(msMesh* mesh, int vertex, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, vertex), out);
}

// The base mesh's morph reference number, as the survey read it.
int32_t ReferenceOf(msModel* model, int i) {
    char comment[kCommentBufferSize];
    ReadMeshComment(msModel_GetMeshAt(model, i), comment);
    int32_t reference = 0;
    if (const char* at = std::strstr(comment, kMorphRefNumKey)) {
        ScanKeyDecimal(at, &reference);
    }
    return reference;
}

// The morph meshes of base mesh i must be ~NNMORPHMOD.0 to .r-1, each with the
// base mesh's triangles and every vertex they use.
const char* ResolveMorphMeshes(msModel* model, int i) {
    const int32_t r = gSurvey.morphCount[i];
    const int32_t reference = ReferenceOf(model, i);
    msMesh* base = msModel_GetMeshAt(model, i);
    const int triangles = msMesh_GetTriangleCount(base);
    const uint32_t n = static_cast<uint32_t>(gSurvey.vertexCount[i]);
    const int32_t* lastCorner = gCorners[i].lastCorner;
    uint32_t used = 0;
    for (uint32_t v = 0; v < n; ++v) {
        if (lastCorner[v] >= 0) {
            used = v + 1;
        }
    }
    for (int k = 0; k < r; ++k) {
        char name[64];
        FormatMorphName(name, sizeof name, reference, k);
        const int32_t link = gSurvey.firstMorphLink[i] + k;
        if (link >= gState.morphLinkCount || gMorphLinks[link].k != k) {
            return FormatText(text::kMorphNotFoundFormat, name);
        }
        msMesh* morph = msModel_GetMeshAt(model, gMorphLinks[link].mesh);
        if (msMesh_GetTriangleCount(morph) != triangles) {
            return FormatText(text::kFaceCountMismatchFormat, name);
        }
        // Morph vertex v stands for base vertex v.
        const int morphVertices = msMesh_GetVertexCount(morph);
        if (morphVertices < 0 || static_cast<uint32_t>(morphVertices) < used) {
            return FormatText(text::kMorphTooFewVerticesFormat, name);
        }
    }
    return nullptr;
}

// How base vertex v moves in a morph mesh: its position delta and the normal
// delta at its last corner (t, c), in file axes. False when neither the
// position nor that normal differs (exact float comparison).
bool MorphMove(msMesh* base, msMesh* morph, int v, int t, int c, float delta[3],
               float normalDelta[3]) {
    float b[3];
    float m[3];
    HostPosition(base, v, b);
    HostPosition(morph, v, m);
    float nb[3] = {0, 0, 0};
    float nm[3] = {0, 0, 0};
    msTriangleEx_GetNormal(msMesh_GetTriangleExAt(base, t), c, nb);
    msTriangleEx_GetNormal(msMesh_GetTriangleExAt(morph, t), c, nm);
    if (b[0] == m[0] && b[1] == m[1] && b[2] == m[2] && nb[0] == nm[0] && nb[1] == nm[1] &&
        nb[2] == nm[2]) {
        return false;
    }
    delta[0] = -(m[0] - b[0]);
    delta[1] = m[2] - b[2];
    delta[2] = m[1] - b[1];
    normalDelta[0] = -(nm[0] - nb[0]);
    normalDelta[1] = nm[2] - nb[2];
    normalDelta[2] = nm[1] - nb[1];
    return true;
}

// The morph meshes (by k) that move vertex v of base mesh i, in the order of
// their pairs; their number. More than four stops the export.
struct VertexChannels {
    int count;
    int morphs[kMaxDeltaSets];
    float deltas[kMaxDeltaSets][3];
    float normalDeltas[kMaxDeltaSets][3];
};

bool ChannelsOfVertex(msModel* model, int i, msMesh* base, uint32_t v, VertexChannels& out) {
    out.count = 0;
    const int32_t corner = gCorners[i].lastCorner[v];
    const int t = corner / 3;
    const int c = corner % 3;
    int32_t lastPair = 0;
    // Channels in ascending pair order: each round takes the next pair up.
    for (;;) {
        int next = -1;
        for (int k = 0; k < gSurvey.morphCount[i]; ++k) {
            const int32_t pair = gSurvey.pairIndex[gMorphLinks[gSurvey.firstMorphLink[i] + k].mesh];
            if (pair > lastPair &&
                (next < 0 ||
                 pair < gSurvey.pairIndex[gMorphLinks[gSurvey.firstMorphLink[i] + next].mesh])) {
                next = k;
            }
        }
        if (next < 0) {
            return true;
        }
        lastPair = gSurvey.pairIndex[gMorphLinks[gSurvey.firstMorphLink[i] + next].mesh];
        float delta[3];
        float normalDelta[3];
        if (!MorphMove(base, MorphMeshOf(model, i, next), static_cast<int>(v), t, c, delta,
                       normalDelta)) {
            continue;
        }
        if (out.count == kMaxDeltaSets) {
            return false;
        }
        out.morphs[out.count] = next;
        std::memcpy(out.deltas[out.count], delta, sizeof delta);
        std::memcpy(out.normalDeltas[out.count], normalDelta, sizeof normalDelta);
        ++out.count;
    }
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

const char* TangentsOfMesh(msModel* model, int i) {
    if (gSurvey.deltaSetCount[i] > kMaxDeltaSets) {
        return text::kTooManyMorphs;
    }
    const int32_t first = gSurvey.firstSection[i];
    const P1Record& vb1 = gP1[first];
    const P1Record& nb1 = gP1[first + 1];
    P1Record& tm = gP1[TangentSlot(i)];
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
    const uint32_t n = static_cast<uint32_t>(gSurvey.vertexCount[i]);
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
        std::memcpy(c, gCorners[i].corners + 3 * t, 3 * sizeof(unsigned short));
        if (c[0] >= n || c[1] >= n || c[2] >= n) {
            return VertexIndexOutOfRange(mesh);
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
        if (gState.skeletonFlag) {
            const uint32_t bone = static_cast<uint32_t>(msVertex_GetBoneIndex(
                                      msMesh_GetVertexAt(mesh, static_cast<int>(j)))) &
                                  0xFFu;
            if (bone < static_cast<uint32_t>(kStandardJointCount)) {
                std::memcpy(reference, gBoneDirections[bone], sizeof reference);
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

int32_t MorphVertexSlot(int mesh, int k) {
    return gSurvey.firstSection[mesh] + OwnSlotsBeforeMorphs() + k;
}

int32_t MorphNormalSlot(int mesh, int k) {
    return gSurvey.firstSection[mesh] + OwnSlotsBeforeMorphs() + gSurvey.deltaSetCount[mesh] + k;
}

int32_t MorphMapSlot(int mesh) {
    return gSurvey.firstSection[mesh] + OwnSlotsBeforeMorphs() + 2 * gSurvey.deltaSetCount[mesh];
}

int32_t TangentSlot(int mesh) {
    const int32_t sets = gSurvey.morphCount[mesh] > 0 ? gSurvey.deltaSetCount[mesh] : 0;
    return gSurvey.firstSection[mesh] + OwnSlotsBeforeMorphs() + (sets > 0 ? 2 * sets + 1 : 0);
}

msMesh* MorphMeshOf(msModel* model, int i, int k) {
    return msModel_GetMeshAt(model, gMorphLinks[gSurvey.firstMorphLink[i] + k].mesh);
}

const char* PlanDeltaSets(msModel* model) {
    gState.maxDeltaSets = 0;
    for (int i = 0; i < gState.meshCount; ++i) {
        gSurvey.deltaSetCount[i] = 0;
        if (!gSurvey.isBase[i] || gSurvey.morphCount[i] == 0) {
            continue;
        }
        if (const char* result = ResolveMorphMeshes(model, i)) {
            return result;
        }
        const int32_t r = gSurvey.morphCount[i];
        int32_t sets = r;
        if (r > kMaxDeltaSets) {
            // Each vertex's channels are packed into delta sets 0 to 3: as
            // many sets as the most channels one vertex moves in (one at
            // least, so the base keeps its morph records).
            msMesh* base = msModel_GetMeshAt(model, i);
            sets = 1;
            const uint32_t n = static_cast<uint32_t>(gSurvey.vertexCount[i]);
            for (uint32_t v = 0; v < n; ++v) {
                if (gCorners[i].lastCorner[v] < 0) {
                    continue;
                }
                VertexChannels channels;
                if (!ChannelsOfVertex(model, i, base, v, channels)) {
                    char name[kNameBufferSize] = "";
                    msMesh_GetName(base, name, sizeof name);
                    name[kNameBufferSize - 1] = '\0';
                    return FormatText(text::kTooManyVertexMorphsFormat, name);
                }
                if (channels.count > sets) {
                    sets = channels.count;
                }
            }
        }
        gSurvey.deltaSetCount[i] = sets;
        if (sets > gState.maxDeltaSets) {
            gState.maxDeltaSets = sets;
        }
    }
    return nullptr;
}

namespace {

// Fills the delta sets and map of morph base i. With at most four morph
// meshes, delta set k holds morph mesh k; with more, each vertex's channels
// fill the sets in pair order. Key byte s of a vertex names the pair of the
// channel its delta set s holds, 0 where it holds none.
const char* MatchMorphsOf(msModel* model, int i) {
    const int32_t sets = gSurvey.deltaSetCount[i];
    if (sets < 1 || sets > kMaxDeltaSets) {
        return text::kTooManyMorphs;
    }
    const int32_t first = gSurvey.firstSection[i];
    unsigned char* vb1 = gP1[first].data;
    unsigned char* nb1 = gP1[first + 1].data;
    unsigned char* mm = gP1[MorphMapSlot(i)].data;
    if (vb1 == nullptr) {
        return text::kNullVb1;
    }
    for (int32_t s = 0; s < sets; ++s) {
        if (gP1[MorphVertexSlot(i, s)].data == nullptr) {
            return text::kNullVb2;
        }
    }
    if (nb1 == nullptr) {
        return text::kNullNb1;
    }
    for (int32_t s = 0; s < sets; ++s) {
        if (gP1[MorphNormalSlot(i, s)].data == nullptr) {
            return text::kNullNb2;
        }
    }
    if (mm == nullptr) {
        return text::kNullMm;
    }
    msMesh* base = msModel_GetMeshAt(model, i);
    const int32_t r = gSurvey.morphCount[i];
    const uint32_t n = static_cast<uint32_t>(gSurvey.vertexCount[i]);
    const int32_t* lastCorner = gCorners[i].lastCorner;
    auto store = [&](uint32_t v, int32_t s, int k, const float delta[3], const float normal[3]) {
        StoreVec3(gP1[MorphVertexSlot(i, s)].data, v, delta);
        StoreVec3(gP1[MorphNormalSlot(i, s)].data, v, normal);
        const int32_t pair = gSurvey.pairIndex[gMorphLinks[gSurvey.firstMorphLink[i] + k].mesh];
        mm[static_cast<size_t>(v) * kWordSize + static_cast<size_t>(s)] =
            static_cast<unsigned char>(pair);
    };
    // Every corner of a vertex gives the same position delta; the last one
    // decides the normal delta.
    for (uint32_t v = 0; v < n; ++v) {
        if (lastCorner[v] < 0) {
            continue;
        }
        if (r <= kMaxDeltaSets) {
            for (int k = 0; k < r; ++k) {
                float delta[3];
                float normalDelta[3];
                if (MorphMove(base, MorphMeshOf(model, i, k), static_cast<int>(v),
                              lastCorner[v] / 3, lastCorner[v] % 3, delta, normalDelta)) {
                    store(v, k, k, delta, normalDelta);
                }
            }
            continue;
        }
        VertexChannels channels;
        if (!ChannelsOfVertex(model, i, base, v, channels)) {
            return text::kTooManyMorphs; // PlanDeltaSets has refused such a vertex
        }
        for (int s = 0; s < channels.count; ++s) {
            store(v, s, channels.morphs[s], channels.deltas[s], channels.normalDeltas[s]);
        }
    }
    return nullptr;
}

} // namespace

const char* MatchMorphs(msModel* model) {
    for (int i = 0; i < gState.meshCount; ++i) {
        if (!gSurvey.isBase[i] || gSurvey.morphCount[i] == 0) {
            continue;
        }
        if (const char* result = MatchMorphsOf(model, i)) {
            return result;
        }
    }
    return nullptr;
}

const char* ComputeTangents(msModel* model) {
    for (int i = 0; i < gState.meshCount; ++i) {
        if (!gSurvey.isBase[i]) {
            continue;
        }
        char comment[kCommentBufferSize];
        ReadMeshComment(msModel_GetMeshAt(model, i), comment);
        if (std::strstr(comment, kHasTangentArrayKey) == nullptr) {
            continue;
        }
        if (const char* result = TangentsOfMesh(model, i)) {
            return result;
        }
    }
    return nullptr;
}

const char* PrepareMeshData(msModel* model) {
    if (const char* result = MatchMorphs(model)) {
        return result;
    }
    return ComputeTangents(model);
}

} // namespace gmdc::exporter
