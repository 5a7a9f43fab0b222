#include "model_generator.h"

#include "comment_keys.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

// More morphs than a container's four delta sets, so vertices' channels are
// packed.
constexpr int kMaxGeneratedMorphs = 6;

namespace {

struct Rng {
    std::mt19937 engine;
    explicit Rng(uint32_t seed) : engine(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    // A multiple of 1/64 in [-limit, limit].
    float Grid(int limit) { return static_cast<float>(Int(-64 * limit, 64 * limit)) / 64.0f; }
};

// The exact rotations: the identity, the half turns and the 16 with all
// components +-1/2.
void PickQuaternion(Rng& rng, float q[4]) {
    const int pick = rng.Int(0, 19);
    for (int i = 0; i < 4; ++i)
        q[i] = 0.0f;
    if (pick < 4) {
        q[pick] = 1.0f;
        return;
    }
    const int signs = pick - 4;
    for (int i = 0; i < 4; ++i)
        q[i] = (signs >> i) & 1 ? -0.5f : 0.5f;
}

// t = -R(q) * p, with R as the container defines it.
void Translation(const float q[4], const float p[3], float t[3]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r[3][3] = {
        {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y},
        {2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x},
        {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y},
    };
    for (int i = 0; i < 3; ++i)
        t[i] = -(r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2]);
}

std::string Token(Rng& rng, int minLength, int maxLength) {
    static const char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
    std::string s;
    const int n = rng.Int(minLength, maxLength);
    for (int i = 0; i < n; ++i)
        s += kChars[rng.Int(0, static_cast<int>(sizeof kChars) - 2)];
    return s;
}

void AddBones(msModel* model, Rng& rng, int count) {
    for (int i = 0; i < count; ++i) {
        msBone* bone = msModel_GetBoneAt(model, msModel_AddBone(model));
        char name[32];
        if (count == gmdc::kStandardJointCount)
            std::snprintf(name, sizeof name, "%s", gmdc::kJointNames[i]);
        else
            std::snprintf(name, sizeof name, gmdc::kNumberedBoneFormat, i);
        msBone_SetName(bone, name);
        float q[4], p[3], t[3];
        PickQuaternion(rng, q);
        // Nonzero coordinates keep the signs of zeros out of the comparison.
        for (float& c : p)
            c = static_cast<float>(rng.Int(1, 256) * (rng.Chance(50) ? 1 : -1)) / 64.0f;
        Translation(q, p, t);
        msBone_SetPosition(bone, p);
        char comment[256];
        std::snprintf(comment, sizeof comment, gmdc::kImpQuatDatFormat, q[0], q[1], q[2], q[3],
                      t[0], t[1], t[2]);
        msBone_SetComment(bone, comment);
    }
}

struct BaseVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

void AddBaseMesh(msModel* model, Rng& rng, int group, int boneCount,
                 const GeneratorOptions& options, int morphLimit, std::vector<BaseVertex>& vertices,
                 std::vector<unsigned short>& corners, int& morphCount) {
    msMesh* mesh = msModel_GetMeshAt(model, msModel_AddMesh(model));
    const std::string groupName = Token(rng, 1, rng.Chance(20) ? 80 : 20);
    const long opacity = rng.Chance(50) ? -1 : rng.Int(0, 255);
    const int weights = boneCount ? rng.Int(1, 3) : 0;
    const bool tangents = options.tangents && rng.Chance(50);
    morphCount = options.morphs && morphLimit > 0 && rng.Chance(60) ? rng.Int(1, morphLimit) : 0;

    char comment[1024];
    int n = std::snprintf(comment, sizeof comment, gmdc::kModelNameOpacityFormat, groupName.c_str(),
                          opacity);
    if (tangents)
        n += std::snprintf(comment + n, sizeof comment - n, "%s", gmdc::kHasTangentArrayLine);
    if (weights)
        n += std::snprintf(comment + n, sizeof comment - n, gmdc::kNumSkinWgtsFormat, weights);
    if (morphCount)
        std::snprintf(comment + n, sizeof comment - n, gmdc::kMorphRefNumFormat, group);
    msMesh_SetComment(mesh, comment);
    msMesh_SetFlags(mesh, gmdc::kBaseMeshFlags);
    msMesh_SetName(mesh, groupName.substr(0, 31).c_str());

    const int vertexCount = rng.Int(3, 40);
    vertices.assign(static_cast<size_t>(vertexCount), BaseVertex{});
    for (BaseVertex& v : vertices) {
        for (float& c : v.position)
            c = rng.Grid(8);
        for (float& c : v.normal)
            c = rng.Grid(1);
        for (float& c : v.uv)
            c = rng.Grid(1);
    }
    for (int i = 0; i < vertexCount; ++i) {
        const int index = msMesh_AddVertex(mesh);
        msVertex* vertex = msMesh_GetVertexAt(mesh, index);
        msVertexEx* ex = msMesh_GetVertexExAt(mesh, index);
        msVertex_SetVertex(vertex, vertices[static_cast<size_t>(i)].position);
        int firstBone = -1;
        for (int slot = 0; slot < 3; ++slot) {
            int bone = -1, weight = 0;
            if (slot < weights && rng.Chance(85)) {
                bone = rng.Int(0, boneCount - 1);
                weight = rng.Int(1, 100); // every percent survives a round trip
            }
            if (slot == 0)
                firstBone = bone;
            msVertexEx_SetBoneIndices(ex, slot, bone);
            msVertexEx_SetBoneWeights(ex, slot, weight);
        }
        msVertex_SetBoneIndex(vertex, firstBone);
    }

    // Every vertex is used by some triangle: an unused one would come back as
    // zeros.
    corners.clear();
    const int triangleCount = rng.Int((vertexCount + 2) / 3, 2 * vertexCount);
    for (int t = 0; t < triangleCount; ++t) {
        for (int c = 0; c < 3; ++c) {
            const int used = 3 * t + c;
            corners.push_back(static_cast<unsigned short>(
                used < vertexCount ? used : rng.Int(0, vertexCount - 1)));
        }
    }
    for (int t = 0; t < triangleCount; ++t) {
        const int index = msMesh_AddTriangle(mesh);
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, index);
        msTriangleEx* ex = msMesh_GetTriangleExAt(mesh, index);
        msTriangle_SetVertexIndices(triangle, &corners[static_cast<size_t>(3 * t)]);
        msTriangle_SetSmoothingGroup(triangle, group + 1);
        for (int c = 0; c < 3; ++c) {
            const BaseVertex& v = vertices[corners[static_cast<size_t>(3 * t + c)]];
            msTriangleEx_SetNormal(ex, c, v.normal);
            msTriangleEx_SetTexCoord(ex, c, v.uv);
        }
    }
}

// Which vertices each of a base mesh's morphs moves: every morph at least one
// vertex, no vertex in more than four morphs (the most a container's delta
// sets carry). Some moves change only the normal.
enum class Move { kNone, kPosition, kNormalOnly };
std::vector<std::vector<Move>> PickMoves(Rng& rng, int morphs, int vertices) {
    std::vector<std::vector<Move>> moves(static_cast<size_t>(morphs),
                                         std::vector<Move>(static_cast<size_t>(vertices)));
    std::vector<int> perVertex(static_cast<size_t>(vertices), 0);
    for (int k = 0; k < morphs; ++k) {
        bool any = false;
        for (int v = 0; v < vertices; ++v) {
            if (perVertex[static_cast<size_t>(v)] < 4 && rng.Chance(40)) {
                moves[static_cast<size_t>(k)][static_cast<size_t>(v)] =
                    rng.Chance(15) ? Move::kNormalOnly : Move::kPosition;
                ++perVertex[static_cast<size_t>(v)];
                any = true;
            }
        }
        // A morph that moves nothing would not come back from a container.
        for (int v = 0; !any && v < vertices; ++v) {
            if (perVertex[static_cast<size_t>(v)] < 4) {
                moves[static_cast<size_t>(k)][static_cast<size_t>(v)] = Move::kPosition;
                ++perVertex[static_cast<size_t>(v)];
                any = true;
            }
        }
    }
    return moves;
}

void AddMorphMesh(msModel* model, Rng& rng, int group, int k, const std::string& names,
                  const std::vector<BaseVertex>& base, const std::vector<unsigned short>& corners,
                  const std::vector<Move>& moves) {
    msMesh* mesh = msModel_GetMeshAt(model, msModel_AddMesh(model));
    char name[32];
    std::snprintf(name, sizeof name, gmdc::kMorphMeshNameFormat, group, k);
    msMesh_SetName(mesh, name);
    msMesh_SetComment(mesh, names.c_str());

    std::vector<BaseVertex> moved = base;
    for (size_t v = 0; v < moved.size(); ++v) {
        if (moves[v] == Move::kNone)
            continue;
        // A nonzero step in x, so the vertex really moves.
        if (moves[v] == Move::kPosition) {
            moved[v].position[0] += static_cast<float>(rng.Int(1, 64)) / 64.0f;
            moved[v].position[1] += rng.Grid(1);
            moved[v].position[2] += rng.Grid(1);
        }
        moved[v].normal[0] += static_cast<float>(rng.Int(1, 64)) / 64.0f;
        moved[v].normal[1] += rng.Grid(1);
        moved[v].normal[2] += rng.Grid(1);
    }
    for (const BaseVertex& v : moved) {
        const int index = msMesh_AddVertex(mesh);
        msVertex_SetVertex(msMesh_GetVertexAt(mesh, index), v.position);
        msVertex_SetBoneIndex(msMesh_GetVertexAt(mesh, index), 255);
    }
    for (size_t t = 0; t < corners.size() / 3; ++t) {
        const int index = msMesh_AddTriangle(mesh);
        msTriangle_SetVertexIndices(msMesh_GetTriangleAt(mesh, index), &corners[3 * t]);
        msTriangleEx* ex = msMesh_GetTriangleExAt(mesh, index);
        for (int c = 0; c < 3; ++c) {
            const BaseVertex& v = moved[corners[3 * t + static_cast<size_t>(c)]];
            msTriangleEx_SetNormal(ex, c, v.normal);
            msTriangleEx_SetTexCoord(ex, c, v.uv);
        }
    }
}

} // namespace

void GenerateModel(msModel* model, uint32_t seed, const GeneratorOptions& options) {
    Rng rng(seed);
    const int boneCount = !options.bones             ? 0
                          : options.standardSkeleton ? gmdc::kStandardJointCount
                                                     : rng.Int(1, 12);
    AddBones(model, rng, boneCount);

    // Morph k of every group carries the same names, so the groups share
    // their morph channels, as the game's own models do.
    std::string morphNames[kMaxGeneratedMorphs];
    for (std::string& names : morphNames) {
        char comment[300];
        std::snprintf(comment, sizeof comment, gmdc::kMorphNamesFormat, Token(rng, 1, 12).c_str(),
                      Token(rng, 1, 12).c_str());
        names = comment;
    }
    // Every base mesh from the first morph base on takes its morphs and one
    // more of the model's morph slots, and an element list holds at most 17
    // of them beside four delta sets, bones and tangents.
    const int groups = rng.Int(1, 4);
    int slots = 0;
    for (int g = 0; g < groups; ++g) {
        const int slotsAfter = slots == 0 ? 0 : groups - g - 1;
        const int morphLimit = std::min(kMaxGeneratedMorphs, 17 - slots - 1 - slotsAfter);
        std::vector<BaseVertex> vertices;
        std::vector<unsigned short> corners;
        int morphs = 0;
        AddBaseMesh(model, rng, g, boneCount, options, std::max(morphLimit, 0), vertices, corners,
                    morphs);
        if (morphs > 0 || slots > 0)
            slots += morphs + 1;
        const std::vector<std::vector<Move>> moves =
            PickMoves(rng, morphs, static_cast<int>(vertices.size()));
        for (int k = 0; k < morphs; ++k)
            AddMorphMesh(model, rng, g, k, morphNames[k], vertices, corners,
                         moves[static_cast<size_t>(k)]);
    }
}

} // namespace testing_support
