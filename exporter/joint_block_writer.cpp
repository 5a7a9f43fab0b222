#include <cmath>
#include <cstdlib>
#include <cstring>

#include "export_tables.h"

namespace gmdc::exporter {
namespace {

constexpr uint32_t kMinLookupSize = 16;

void PutMarkerVertex(std::FILE* file) {
    PutF32Array(file, kMarkerVertex, 3);
}

uint32_t RoundUpToPowerOfTwo(uint32_t value) {
    uint32_t size = kMinLookupSize;
    while (size < value) {
        size <<= 1;
    }
    return size;
}

// The lookup needs twice as many slots as positions, so probes stay short.
uint32_t LookupSizeFor(uint32_t positions) {
    return RoundUpToPowerOfTwo(2 * positions + 1);
}

// +0 and -0 compare equal, so both give the bits of +0.
uint32_t KeyBits(float value) {
    if (value == 0.0f) {
        return 0;
    }
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t HashPosition(const float p[3]) {
    uint64_t h = KeyBits(p[0]);
    h = h * 0x9E3779B97F4A7C15ull ^ KeyBits(p[1]);
    h = h * 0x9E3779B97F4A7C15ull ^ KeyBits(p[2]);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
}

bool SamePosition(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void WriteJointRecords(std::FILE* file) {
    for (int32_t i = 0; i < gState.boneCount; ++i) {
        const JointRecord& j = gJoints[i];
        const float values[kJointItemFloats] = {j.x, j.y, j.z, j.w, j.tx, j.ty, j.tz};
        PutF32Array(file, values, kJointItemFloats);
    }
}

const char* WriteBlockA(std::FILE* file, msModel* model) {
    if (gState.boneCount == 0) {
        return Write32(0, file);
    }
    if (const char* result = Write32(static_cast<uint32_t>(gState.boneCount), file)) {
        return result;
    }
    for (int32_t i = 0; i < gState.boneCount; ++i) {
        msBone* bone = msModel_GetBoneAt(model, i);
        if (const char* result = ParseImpQuatDat(bone, i)) {
            return result;
        }
        JointRecord& joint = gJoints[i];
        // The translation that puts the joint where the bone is now:
        // t = -R(q) p, and R(q) p is the inverse rotation by the conjugate.
        float p[3] = {0, 0, 0};
        msBone_GetPosition(bone, p);
        joint.x = -joint.x;
        joint.y = -joint.y;
        joint.z = -joint.z;
        InverseRotate(p, i);
        joint.x = -joint.x;
        joint.y = -joint.y;
        joint.z = -joint.z;
        joint.tx = -p[0];
        joint.ty = -p[1];
        joint.tz = -p[2];

        const JointRecord host = joint;
        joint = JointRecord{-host.x, host.z, host.y, host.w, -host.tx, host.tz, host.ty};
    }
    WriteJointRecords(file);
    return nullptr;
}

// The pairs the survey gave the morph meshes: pair 0 empty, then each
// distinct pair in model order.
const char* WriteBlockB(std::FILE* file, msModel* /*model*/) {
    if (gState.morphSlotCount == 0 || gState.morphNamePairCount == 0) {
        return Write32(0, file);
    }
    const uint32_t pairs = static_cast<uint32_t>(gState.morphNamePairCount);
    if (const char* result = Write32(pairs, file)) {
        return result;
    }
    for (uint32_t j = 0; j < pairs; ++j) {
        PutCountedString(file, gMorphNames[j].first);
        PutCountedString(file, gMorphNames[j].second);
    }
    return nullptr;
}

const char* WriteBlockC(std::FILE* file) {
    if (gState.boneCount != 0) {
        return Write32(0, file);
    }
    uint64_t positions = 0;
    uint64_t indices = 0;
    for (int i = 0; i < gState.meshCount; ++i) {
        if (!gSurvey.isBase[i]) {
            continue;
        }
        if (gP1[gSurvey.firstSection[i]].data == nullptr) {
            return text::kNullP1;
        }
        positions += static_cast<uint32_t>(gSurvey.vertexCount[i]);
    }
    for (int i = 0; i < gState.meshCount; ++i) {
        if (!gSurvey.isBase[i]) {
            continue;
        }
        if (gMeshes[i].indices == nullptr) {
            return text::kNullP3;
        }
        indices += gMeshes[i].indexCount / 3 * 3;
    }
    positions += 1; // the marker vertex
    if (indices > UINT32_MAX) {
        return text::kTriangleAllocationError;
    }
    if (const char* result = Write32(static_cast<uint32_t>(positions), file)) {
        return result;
    }
    if (const char* result = Write32(static_cast<uint32_t>(indices), file)) {
        return result;
    }
    // The positions are in file axes already; each mesh's indices are raised
    // by the number of positions before it.
    for (int i = 0; i < gState.meshCount; ++i) {
        if (gSurvey.isBase[i]) {
            PutBytes(file, gP1[gSurvey.firstSection[i]].data,
                     static_cast<size_t>(gSurvey.vertexCount[i]) * kVec3Size);
        }
    }
    PutMarkerVertex(file);
    uint32_t offset = 0;
    for (int i = 0; i < gState.meshCount; ++i) {
        if (!gSurvey.isBase[i]) {
            continue;
        }
        const MeshRecord& mesh = gMeshes[i];
        const uint32_t count = mesh.indexCount / 3 * 3;
        uint16_t chunk[3 * 256];
        uint32_t done = 0;
        while (done < count) {
            uint32_t n = count - done;
            if (n > sizeof chunk / sizeof chunk[0]) {
                n = sizeof chunk / sizeof chunk[0];
            }
            for (uint32_t k = 0; k < n; ++k) {
                chunk[k] = static_cast<uint16_t>(mesh.indices[done + k] + offset);
            }
            PutU16Array(file, chunk, n);
            done += n;
        }
        offset += static_cast<uint32_t>(gSurvey.vertexCount[i]);
    }
    return nullptr;
}

// The first mesh as the joint mesh pass reads it, taken from the host once:
// the corners of its triangles, and per vertex its bone number (low 8 bits of
// its bone index) and its position in file axes. A corner naming a vertex the
// mesh lacks reads as the host gives a missing vertex: bone 0, position 0.
struct FirstMesh {
    uint16_t* corners = nullptr;
    uint8_t* bones = nullptr;
    float* positions = nullptr;
    uint32_t vertices = 0;
    // The entry a vertex got in the current joint's section (when seen[v] is
    // that joint): every corner of one vertex carries the same position bits.
    uint32_t* seen = nullptr;
    uint16_t* entry = nullptr;
    ~FirstMesh() {
        std::free(seen);
        std::free(entry);
        std::free(corners);
        std::free(bones);
        std::free(positions);
    }
    bool Load(msMesh* mesh, int triangles) {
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
        const bool base = gState.meshCount > 0 && gSurvey.isBase[0] && gCorners[0].corners;
        for (int t = 0; t < triangles; ++t) {
            unsigned short* c = corners + 3 * static_cast<size_t>(t);
            if (base) {
                std::memcpy(c, gCorners[0].corners + 3 * static_cast<size_t>(t), 6);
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

void TriangleBones(const FirstMesh& first, int t, unsigned short corners[3], uint32_t bones[3]) {
    std::memcpy(corners, first.corners + 3 * static_cast<size_t>(t), 3 * sizeof(unsigned short));
    for (int c = 0; c < 3; ++c) {
        bones[c] = first.Bone(corners[c]);
    }
}

// Calls visit(joint) once for each joint among the triangle's bones.
template <typename Visit> void ForEachJoint(const uint32_t bones[3], Visit visit) {
    const uint32_t joints = static_cast<uint32_t>(gState.boneCount);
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
// once, keeping triangle order within each joint. Returns the most triangles
// any joint has, or -1 when memory runs out.
int64_t SortTrianglesToJoints(const FirstMesh& mesh, int triangles) {
    const uint32_t joints = static_cast<uint32_t>(gState.boneCount);
    gCombined.jointStart =
        static_cast<uint32_t*>(AllocateArray(uint64_t{joints} + 2, sizeof(uint32_t), true));
    gCombined.jointTriangles = static_cast<uint32_t*>(
        AllocateArray(3 * static_cast<uint64_t>(triangles), sizeof(uint32_t), false));
    if (gCombined.jointStart == nullptr || gCombined.jointTriangles == nullptr) {
        return -1;
    }
    uint32_t* start = gCombined.jointStart;
    for (int t = 0; t < triangles; ++t) {
        unsigned short corners[3];
        uint32_t bones[3];
        TriangleBones(mesh, t, corners, bones);
        ForEachJoint(bones, [&](uint32_t j) { start[j + 1] += 1; });
    }
    uint32_t most = 0;
    for (uint32_t j = 0; j < joints; ++j) {
        if (start[j + 1] > most) {
            most = start[j + 1];
        }
        start[j + 1] += start[j];
    }
    // start[j] is where joint j's list begins. It serves as the fill cursor, so
    // afterwards it is where the list ends (and joint j + 1's begins).
    for (int t = 0; t < triangles; ++t) {
        unsigned short corners[3];
        uint32_t bones[3];
        TriangleBones(mesh, t, corners, bones);
        ForEachJoint(bones, [&](uint32_t j) {
            gCombined.jointTriangles[start[j]++] = static_cast<uint32_t>(t);
        });
    }
    return most;
}

} // namespace

const char* ParseImpQuatDat(msBone* bone, int index) {
    char comment[kCommentBufferSize] = "";
    msBone_GetComment(bone, comment, sizeof comment);
    comment[kCommentBufferSize - 1] = '\0';
    char key[kTokenBufferSize];
    float v[kJointItemFloats];
    if (ScanTokenAndFloats(comment, key, sizeof key, v, kJointItemFloats) != 8 ||
        std::strcmp(key, kImpQuatDatKey) != 0) {
        return text::kNoQuaternion;
    }
    gJoints[index] = JointRecord{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    return nullptr;
}

void InverseRotate(float vector[3], int joint) {
    RotateByTransposed(gJoints[joint], vector);
}

void AddTranslation(float vector[3], int joint) {
    const JointRecord& j = gJoints[joint];
    vector[0] += j.tx;
    vector[1] += j.ty;
    vector[2] += j.tz;
}

bool ReserveJointMeshLists(uint32_t positions, uint32_t triangles) {
    if (positions > kMaxJointMeshPositions) {
        positions = kMaxJointMeshPositions;
    }
    if (gCombined.vertexCapacity < positions || gCombined.vertices == nullptr) {
        std::free(gCombined.vertices);
        gCombined.vertexCapacity = 0;
        gCombined.vertices = static_cast<float*>(
            AllocateArray(3 * static_cast<uint64_t>(positions), sizeof(float), false));
        if (gCombined.vertices == nullptr) {
            return false;
        }
        gCombined.vertexCapacity = positions;
    }
    if (gCombined.triangleCapacity < triangles || gCombined.triangles == nullptr) {
        std::free(gCombined.triangles);
        gCombined.triangleCapacity = 0;
        gCombined.triangles = static_cast<uint16_t*>(
            AllocateArray(3 * static_cast<uint64_t>(triangles), sizeof(uint16_t), false));
        if (gCombined.triangles == nullptr) {
            return false;
        }
        gCombined.triangleCapacity = triangles;
    }
    const uint32_t lookupSize = LookupSizeFor(positions);
    if (gCombined.lookupCapacity < lookupSize || gCombined.lookup == nullptr) {
        std::free(gCombined.lookup);
        gCombined.lookupCapacity = 0;
        gCombined.lookup =
            static_cast<uint32_t*>(AllocateArray(lookupSize, sizeof(uint32_t), true));
        if (gCombined.lookup == nullptr) {
            return false;
        }
        gCombined.lookupCapacity = lookupSize;
    }
    return true;
}

void ClearUniqueVertices(uint32_t maxPositions) {
    if (maxPositions > gCombined.vertexCapacity) {
        maxPositions = gCombined.vertexCapacity;
    }
    uint32_t size = LookupSizeFor(maxPositions);
    if (size > gCombined.lookupCapacity) {
        size = gCombined.lookupCapacity;
    }
    gCombined.lookupMask = size - 1;
    std::memset(gCombined.lookup, 0, static_cast<size_t>(size) * sizeof(uint32_t));
}

int32_t AddUniqueVertex(const float position[3], uint32_t& count) {
    const bool hasNaN =
        std::isnan(position[0]) || std::isnan(position[1]) || std::isnan(position[2]);
    uint32_t* slot = nullptr;
    if (!hasNaN) {
        // Non-NaN floats that compare equal have the same bits once -0 is
        // taken as +0, so equal positions meet in the same chain.
        uint32_t h = HashPosition(position) & gCombined.lookupMask;
        while (gCombined.lookup[h] != 0) {
            const uint32_t entry = gCombined.lookup[h] - 1;
            if (SamePosition(gCombined.vertices + 3 * static_cast<size_t>(entry), position)) {
                return static_cast<int32_t>(entry);
            }
            h = (h + 1) & gCombined.lookupMask;
        }
        slot = &gCombined.lookup[h];
    }
    // A position with a NaN equals no entry, so it is always listed anew; it is
    // kept out of the lookup since nothing can find it.
    if (count >= gCombined.vertexCapacity ||
        (slot != nullptr && 2 * static_cast<uint64_t>(count) + 1 >= gCombined.lookupMask + 1)) {
        return -1;
    }
    float* entry = gCombined.vertices + 3 * static_cast<size_t>(count);
    entry[0] = position[0];
    entry[1] = position[1];
    entry[2] = position[2];
    if (slot != nullptr) {
        *slot = count + 1;
    }
    return static_cast<int32_t>(count++);
}

const char* WriteJointBlock(std::FILE* file, msModel* model) {
    if (const char* result = WriteBlockA(file, model)) {
        return result;
    }
    if (const char* result = WriteBlockB(file, model)) {
        return result;
    }
    return WriteBlockC(file);
}

const char* WriteJointMeshes(std::FILE* file, msModel* model) {
    if (const char* result = Write32(static_cast<uint32_t>(gState.boneCount), file)) {
        return result;
    }
    if (gState.boneCount == 0) {
        return nullptr;
    }
    // Each section carries positions into its joint's frame: local = R(q) v + t,
    // and R(q) v is the inverse rotation by the conjugate quaternion.
    for (int32_t j = 0; j < gState.boneCount; ++j) {
        gJoints[j].x = -gJoints[j].x;
        gJoints[j].y = -gJoints[j].y;
        gJoints[j].z = -gJoints[j].z;
    }

    msMesh* mesh = msModel_GetMeshAt(model, 0);
    const int hostTriangles = msMesh_GetTriangleCount(mesh);
    const int triangles = hostTriangles < 0 ? 0 : hostTriangles;
    FirstMesh first;
    if (!first.Load(mesh, triangles)) {
        return text::kTriangleAllocationError;
    }
    const int64_t most = SortTrianglesToJoints(first, triangles);
    if (most < 0) {
        return text::kTriangleAllocationError;
    }
    const uint64_t mostPositions = 3 * static_cast<uint64_t>(most);
    if (!ReserveJointMeshLists(static_cast<uint32_t>(mostPositions < kMaxJointMeshPositions
                                                         ? mostPositions
                                                         : kMaxJointMeshPositions),
                               static_cast<uint32_t>(most))) {
        return text::kTriangleAllocationError;
    }

    uint32_t begin = 0;
    for (int32_t j = 0; j < gState.boneCount; ++j) {
        const uint32_t end = gCombined.jointStart[j];
        const uint32_t passing = end - begin;
        if (passing == 0) {
            if (const char* result = Write32(0, file)) {
                return result;
            }
            continue;
        }
        const uint64_t positions = 3 * static_cast<uint64_t>(passing);
        ClearUniqueVertices(static_cast<uint32_t>(
            positions < kMaxJointMeshPositions ? positions : kMaxJointMeshPositions));
        uint32_t count = 0;
        for (uint32_t e = 0; e < passing; ++e) {
            const int t = static_cast<int>(gCombined.jointTriangles[begin + e]);
            const unsigned short* corners = first.corners + 3 * static_cast<size_t>(t);
            for (int c = 0; c < 3; ++c) {
                const unsigned short vi = corners[c];
                int32_t index;
                if (vi < first.vertices && first.seen[vi] == static_cast<uint32_t>(j)) {
                    index = first.entry[vi];
                } else {
                    float v[3];
                    first.Position(vi, v);
                    InverseRotate(v, j);
                    AddTranslation(v, j);
                    index = AddUniqueVertex(v, count);
                    if (index < 0) {
                        return text::kTooManyJointMeshPositions;
                    }
                    // A position with a NaN equals nothing, so it is listed anew
                    // for every corner.
                    if (vi < first.vertices && !std::isnan(v[0]) && !std::isnan(v[1]) &&
                        !std::isnan(v[2])) {
                        first.seen[vi] = static_cast<uint32_t>(j);
                        first.entry[vi] = static_cast<uint16_t>(index);
                    }
                }
                gCombined.triangles[3 * static_cast<size_t>(e) + static_cast<size_t>(c)] =
                    static_cast<uint16_t>(index);
            }
        }
        begin = end;
        if (const char* result = Write32(count + 1, file)) {
            return result;
        }
        if (const char* result = Write32(3 * passing, file)) {
            return result;
        }
        PutF32Array(file, gCombined.vertices, 3 * static_cast<size_t>(count));
        PutMarkerVertex(file);
        PutU16Array(file, gCombined.triangles, 3 * static_cast<size_t>(passing));
    }
    return nullptr;
}

} // namespace gmdc::exporter
