#include "model_generator.h"

#include "comment_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// More morphs than a container's four delta sets, so vertices' channels are
// packed.
constexpr int kMaxGeneratedMorphs = 6;

namespace {

// A fixed generator (SplitMix64) and mappings of our own, so that a seed
// gives the same model under every standard library.
struct Rng {
    uint64_t state;
    explicit Rng(uint32_t seed) : state(seed) {}
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi]: the top 32 bits scaled to the range.
    int Int(int lo, int hi) {
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        return static_cast<int>(lo + static_cast<int64_t>(((Next() >> 32) * span) >> 32));
    }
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
        // The size is drawn before the sign, in statements of their own (the
        // operands of one expression come in an order each compiler chooses).
        for (float& c : p) {
            const int size = rng.Int(1, 256);
            const int sign = rng.Chance(50) ? 1 : -1;
            c = static_cast<float>(size * sign) / 64.0f;
        }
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

// Triangles face their normals: seen from where the normals point they are
// counter-clockwise, so the face normal (b - a) x (c - a) has a positive dot
// product with every corner's normal. Every value is a multiple of 1/64 of a
// few units, so these products are exact in double.
void FaceNormal(const float a[3], const float b[3], const float c[3], double n[3]) {
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
}

bool Faces(const std::vector<BaseVertex>& vertices, const unsigned short corner[3]) {
    double n[3];
    FaceNormal(vertices[corner[0]].position, vertices[corner[1]].position,
               vertices[corner[2]].position, n);
    for (int c = 0; c < 3; ++c) {
        const float* normal = vertices[corner[c]].normal;
        if (n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2] <= 0)
            return false;
    }
    return true;
}

// A base mesh's normals lean no further than 45 degrees from +z, and its
// triangles are kept only where their face normal leans less than that (or
// does after the corner order is turned round): then each faces all three
// corner normals, whatever their tilt.
void UpNormal(Rng& rng, float n[3]) {
    const int up = rng.Int(1, 64);
    n[0] = static_cast<float>(rng.Int(-up, up)) / 64.0f;
    n[1] = static_cast<float>(rng.Int(-up, up)) / 64.0f;
    n[2] = static_cast<float>(up) / 64.0f;
}

bool WindUp(const std::vector<BaseVertex>& vertices, unsigned short corner[3]) {
    double n[3];
    FaceNormal(vertices[corner[0]].position, vertices[corner[1]].position,
               vertices[corner[2]].position, n);
    if (n[2] < 0) {
        std::swap(corner[1], corner[2]);
        for (double& c : n)
            c = -c;
    }
    return n[2] > std::abs(n[0]) + std::abs(n[1]);
}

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
        n += std::snprintf(comment + n, sizeof comment - static_cast<size_t>(n), "%s",
                           gmdc::kHasTangentArrayLine);
    if (weights)
        n += std::snprintf(comment + n, sizeof comment - static_cast<size_t>(n),
                           gmdc::kNumSkinWgtsFormat, weights);
    if (morphCount)
        std::snprintf(comment + n, sizeof comment - static_cast<size_t>(n),
                      gmdc::kMorphRefNumFormat, group);
    msMesh_SetComment(mesh, comment);
    msMesh_SetFlags(mesh, gmdc::kBaseMeshFlags);
    msMesh_SetName(mesh, groupName.substr(0, 31).c_str());

    const int vertexCount = rng.Int(3, 40);
    vertices.assign(static_cast<size_t>(vertexCount), BaseVertex{});
    auto place = [&rng](BaseVertex& v) {
        for (float& c : v.position)
            c = rng.Grid(8);
    };
    for (BaseVertex& v : vertices) {
        place(v);
        UpNormal(rng, v.normal);
        for (float& c : v.uv)
            c = rng.Grid(1);
    }

    // Every vertex is used by some triangle: an unused one would come back as
    // zeros. The first triangles take the vertices in order; one that does not
    // face its normals moves its own vertices (or picks its others again).
    corners.clear();
    const int triangleCount = rng.Int((vertexCount + 2) / 3, 2 * vertexCount);
    for (int t = 0; t < triangleCount; ++t) {
        unsigned short corner[3];
        bool first = true;
        do {
            for (int c = 0; c < 3; ++c) {
                const int used = 3 * t + c;
                if (used < vertexCount) {
                    if (!first)
                        place(vertices[static_cast<size_t>(used)]);
                    corner[c] = static_cast<unsigned short>(used);
                } else {
                    corner[c] = static_cast<unsigned short>(rng.Int(0, vertexCount - 1));
                }
            }
            first = false;
        } while (!WindUp(vertices, corner));
        corners.insert(corners.end(), corner, corner + 3);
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

    // A move is drawn again until every triangle at the vertex still faces
    // its normals; after a few misses the vertex keeps its place and its
    // normal doubles, which every triangle faces as it faced the normal.
    std::vector<std::vector<size_t>> trianglesAt(base.size());
    for (size_t t = 0; t < corners.size() / 3; ++t) {
        for (size_t c = 0; c < 3; ++c)
            trianglesAt[corners[3 * t + c]].push_back(t);
    }
    std::vector<BaseVertex> moved = base;
    for (size_t v = 0; v < moved.size(); ++v) {
        if (moves[v] == Move::kNone)
            continue;
        bool faces = false;
        for (int attempt = 0; attempt < 8 && !faces; ++attempt) {
            moved[v] = base[v];
            // A nonzero step in x, so the vertex really moves.
            if (moves[v] == Move::kPosition) {
                moved[v].position[0] += static_cast<float>(rng.Int(1, 64)) / 64.0f;
                moved[v].position[1] += rng.Grid(1);
                moved[v].position[2] += rng.Grid(1);
            }
            moved[v].normal[0] += static_cast<float>(rng.Int(1, 64)) / 64.0f;
            moved[v].normal[1] += rng.Grid(1);
            moved[v].normal[2] += rng.Grid(1);
            faces = true;
            for (size_t t : trianglesAt[v])
                faces = faces && Faces(moved, &corners[3 * t]);
        }
        if (!faces) {
            moved[v] = base[v];
            for (float& c : moved[v].normal)
                c *= 2;
        }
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
        // Drawn one after the other: two draws as arguments of one call come
        // in an order each compiler chooses. (The second name first, as the
        // kept golden files were made.)
        const std::string second = Token(rng, 1, 12);
        const std::string first = Token(rng, 1, 12);
        char comment[300];
        std::snprintf(comment, sizeof comment, gmdc::kMorphNamesFormat, first.c_str(),
                      second.c_str());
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
