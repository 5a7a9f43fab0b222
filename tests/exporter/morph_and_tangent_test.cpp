// The derive steps of morphs and tangents: the vector helpers, morph matching (deltas, the morph
// map, its texts) and tangents (face normals, reference directions, zero cases).
#include <cmath>

#include <gtest/gtest.h>

#include "export_context.h"
#include "export_driver.h"
#include "export_steps.h"
#include "export_test_support.h"

using namespace export_test;
namespace ex = gmdc::exporter;

namespace {

Vec3 CrossOf(Vec3 a, Vec3 b) {
    Vec3 out;
    ex::Cross(a.data(), b.data(), out.data());
    return out;
}

TEST(VectorHelpers, CrossNormalizeAndFaceNormal) {
    EXPECT_EQ(CrossOf({1, 0, 0}, {0, 1, 0}), (Vec3{0, 0, 1}));
    EXPECT_EQ(CrossOf({0, 1, 0}, {1, 0, 0}), (Vec3{0, 0, -1}));
    EXPECT_EQ(CrossOf({1, 2, 3}, {4, 5, 6}), (Vec3{-3, 6, -3}));

    Vec3 v{3, 0, 4};
    ex::Normalize(v.data());
    EXPECT_EQ(v, (Vec3{0.6f, 0, 0.8f}));
    Vec3 zero{0, 0, 0};
    ex::Normalize(zero.data());
    EXPECT_EQ(zero, (Vec3{0, 0, 0}));
    Vec3 odd{1, 1, 1};
    ex::Normalize(odd.data());
    const float length = sqrtf(3.0f);
    EXPECT_EQ(odd, (Vec3{1 / length, 1 / length, 1 / length}));

    // Not normalised: twice the area, along the winding's normal.
    const Vec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 3, 0};
    Vec3 normal;
    ex::FaceNormal(a.data(), b.data(), c.data(), normal.data());
    EXPECT_EQ(normal, (Vec3{0, 0, 6}));
}

// A base mesh of three vertices in one triangle (plus an unused fourth) and
// its morph meshes, without bones.
struct MorphFixture {
    ModelPlan plan;
    MorphFixture(int morphs) {
        Mesh base = SimpleMesh("base", "MorphRefNum: 4\r\n",
                               {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0}}, {{0, 1, 2}});
        plan.meshes.push_back(base);
        for (int k = 0; k < morphs; ++k) {
            Mesh morph = base;
            morph.name = "~04MORPHMOD." + std::to_string(k);
            morph.comment = "MorphNames: a b\r\n";
            plan.meshes.push_back(morph);
        }
    }
    Mesh& Morph(int k) { return plan.meshes[static_cast<size_t>(k) + 1]; }
};

TEST(MatchMorphs, DeltasAndMapBytes) {
    MorphFixture f(3);
    // Vertex 0 moves in morphs 0 and 2, vertex 1 in morph 1, vertex 2 in morph
    // 0 by its normal alone. The three morphs share their names, but as three
    // channels of one mesh they take pairs 1, 2 and 3.
    f.Morph(0).vertices[0].position = {1.5f, 2, 3};
    f.Morph(2).vertices[0].position = {1, 2, 4};
    f.Morph(1).vertices[1].position = {4, 3, 7};
    f.Morph(0).triangles[0].normals[2] = {9, 9, 9};
    f.Morph(1).triangles[0].normals[1] = {1, 2, 3};
    ModelPtr model = BuildModel(f.plan);
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);

    const P1Section* map = GroupBlock(*c, 0, chunk::kMorphMap);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->data, (Bytes{1, 0, 3, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

    const P1Section* d0 = GroupBlock(*c, 0, chunk::kMorphVertex, 0);
    const P1Section* d1 = GroupBlock(*c, 0, chunk::kMorphVertex, 1);
    const P1Section* d2 = GroupBlock(*c, 0, chunk::kMorphVertex, 2);
    ASSERT_TRUE(d0 && d1 && d2);
    // Position deltas in file axes: (-dx, dz, dy). -(0 - 0) is -0.
    EXPECT_EQ(Vec3Item(d0->data, 0), (Vec3{-0.5f, 0, 0}));
    EXPECT_TRUE(std::signbit(Vec3Item(d2->data, 0)[0]));
    EXPECT_EQ(Vec3Item(d2->data, 0), (Vec3{0, 1, 0}));
    EXPECT_EQ(Vec3Item(d1->data, 1), (Vec3{0, 1, -2}));
    for (const P1Section* d : {d0, d1, d2}) {
        EXPECT_EQ(Vec3Item(d->data, 2), (Vec3{0, 0, 0}));
        EXPECT_EQ(Vec3Item(d->data, 3), (Vec3{0, 0, 0}));
    }
    EXPECT_EQ(Vec3Item(d0->data, 1), (Vec3{0, 0, 0}));

    // Normal deltas where the vertex moves: vertex 1 in morph 1, vertex 2 in
    // morph 0. The base normals at corners 1 and 2 are (1, 0.5, -1) and
    // (2, 0.5, -2) (SimpleMesh), the morphs' (1, 2, 3) and (9, 9, 9).
    const P1Section* n1 = GroupBlock(*c, 0, chunk::kMorphNormal, 1);
    const P1Section* n0 = GroupBlock(*c, 0, chunk::kMorphNormal, 0);
    ASSERT_TRUE(n0 && n1);
    EXPECT_EQ(Vec3Item(n1->data, 1), (Vec3{-0.0f, 4, 1.5f}));
    EXPECT_EQ(Vec3Item(n0->data, 2), (Vec3{-7, 11, 8.5f}));
    EXPECT_EQ(Vec3Item(n1->data, 2), (Vec3{0, 0, 0}));
    // Vertex 0 moved in morph 0 but its normal did not change.
    EXPECT_EQ(Vec3Item(n0->data, 0), (Vec3{-0.0f, 0, 0}));
}

TEST(MatchMorphs, IdenticalMorphGivesZeroDeltasAndMap) {
    MorphFixture f(1);
    ModelPtr model = BuildModel(f.plan);
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    for (uint32_t kind : {chunk::kMorphVertex, chunk::kMorphNormal, chunk::kMorphMap}) {
        const P1Section* block = GroupBlock(*c, 0, kind);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->data, Bytes(block->data.size(), 0));
    }
}

TEST(MatchMorphs, SharedVertexTakesTheLastVisitedCornersNormal) {
    Mesh base = SimpleMesh("base", "MorphRefNum: 1\r\n",
                           {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
    Mesh morph = base;
    morph.name = "~01MORPHMOD.0";
    morph.comment = "MorphNames: x y\r\n";
    morph.vertices[1].position = {1, 0, 1};
    morph.triangles[0].normals[1] = {5, 5, 5}; // first corner of vertex 1
    morph.triangles[1].normals[0] = {2, 0, 0}; // last corner of vertex 1
    ModelPtr model = BuildModel({{base, morph}, {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    const P1Section* normals = GroupBlock(*c, 0, chunk::kMorphNormal);
    ASSERT_TRUE(normals);
    // Base normal at vertex 1's corners: (1, 0.5, -1).
    EXPECT_EQ(Vec3Item(normals->data, 1), (Vec3{-1, 1, -0.5f}));
}

TEST(MatchMorphs, Texts) {
    {
        // Morphs 0 and 2 exist, 1 is missing: the survey counts two.
        MorphFixture f(3);
        f.plan.meshes.erase(f.plan.meshes.begin() + 2);
        ModelPtr model = BuildModel(f.plan);
        EXPECT_EQ(ExportToMemory(model.get()).text,
                  "Required MORPHMOD \"~04MORPHMOD.1\" not found.");
    }
    {
        MorphFixture f(2);
        f.Morph(1).triangles.push_back(f.Morph(1).triangles[0]);
        ModelPtr model = BuildModel(f.plan);
        EXPECT_EQ(ExportToMemory(model.get()).text,
                  "MORPHMOD \"~04MORPHMOD.1\" has face count mismatch.");
    }
    {
        // The base's triangle uses vertex 2; the morph mesh has only two.
        MorphFixture f(1);
        f.Morph(0).vertices.resize(2);
        ModelPtr model = BuildModel(f.plan);
        EXPECT_EQ(ExportToMemory(model.get()).text,
                  "ERR: MORPHMOD \"~04MORPHMOD.0\" has fewer vertices than its base mesh.");
    }
    {
        // Vertex 3 is unused by the base's triangles, so a morph without it
        // is fine.
        MorphFixture f(1);
        f.Morph(0).vertices.resize(3);
        ModelPtr model = BuildModel(f.plan);
        EXPECT_EQ(ExportToMemory(model.get()).text, std::nullopt);
    }
}

// Tangents of one mesh from a whole export.
std::vector<Vec3> ExportedTangents(const ModelPlan& plan, size_t group = 0) {
    ModelPtr model = BuildModel(plan);
    const ExportResult result = ExportToMemory(model.get());
    EXPECT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    std::vector<Vec3> tangents;
    if (!c) {
        return tangents;
    }
    const P1Section* block = GroupBlock(*c, group, chunk::kTangent);
    if (block != nullptr) {
        for (size_t v = 0; v < block->data.size() / 12; ++v) {
            tangents.push_back(Vec3Item(block->data, v));
        }
    }
    return tangents;
}

TEST(ComputeTangents, SingleTriangle) {
    // Host positions (0,0,0), (1,0,0), (0,1,0) are (0,0,0), (-1,0,0), (0,0,1) in
    // file axes; the face normal is (0, 1, 0). Vertex 0 lies at the origin (no
    // direction: tangent 0); vertex 1's direction is (-1,0,0) and gives
    // cross((-1,0,0), (0,1,0)) = (0,0,-1); vertex 2's (0,0,1) gives (-1,0,0).
    // Vertex 3 is in no triangle.
    const std::vector<Vec3> tangents =
        ExportedTangents({{SimpleMesh("m", "HasTangentArray:\r\n",
                                      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}})},
                          {}});
    ASSERT_EQ(tangents.size(), 4u);
    EXPECT_EQ(tangents[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(tangents[1], (Vec3{0, 0, -1}));
    EXPECT_EQ(tangents[2], (Vec3{-1, 0, 0}));
    EXPECT_EQ(tangents[3], (Vec3{0, 0, 0}));
}

TEST(ComputeTangents, FaceNormalsAreAveragedOverTheVertexsTriangles) {
    // Vertex 0 in two triangles of areas 1/2 and 2 with normals along file Y:
    // the sum (0, 1 + 4, 0) / 2, normalised, is (0, 1, 0) again; the triangle
    // of a degenerate corner pair counts once.
    const std::vector<Vec3> tangents =
        ExportedTangents({{SimpleMesh("m", "HasTangentArray:\r\n",
                                      {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 0, 0}, {1, 2, 0}},
                                      {{0, 1, 2}, {0, 3, 4}, {0, 0, 1}})},
                          {}});
    ASSERT_EQ(tangents.size(), 5u);
    // Vertex 0's direction (-1, 0, 0) x (0, 1, 0) = (0, 0, -1).
    EXPECT_EQ(tangents[0], (Vec3{0, 0, -1}));
}

TEST(ComputeTangents, BoneDirectionsInTheStandardSkeleton) {
    // 65 bones; r_thigh (41) above r_calf (42) gives entry 41 = (0, 0, 1).
    ModelPlan plan;
    plan.bones = IdentityBones(65);
    plan.bones[41].position = {0, 10, 0};
    plan.bones[42].position = {0, 6, 0};
    Mesh mesh =
        SimpleMesh("m", "HasTangentArray:\r\n", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    mesh.vertices[0].boneIndex = 41;  // direction (0, 0, 1) although at the origin
    mesh.vertices[1].boneIndex = 8;   // direction (0, 0, 0)
    mesh.vertices[2].boneIndex = 300; // low 8 bits 44: r_toe against r_foot, both at 0
    plan.meshes.push_back(mesh);
    std::vector<Vec3> tangents = ExportedTangents(plan);
    ASSERT_EQ(tangents.size(), 3u);
    // cross((0,0,1), (0,1,0)) = (-1, 0, 0).
    EXPECT_EQ(tangents[0], (Vec3{-1, 0, 0}));
    EXPECT_EQ(tangents[1], (Vec3{0, 0, 0}));
    EXPECT_EQ(tangents[2], (Vec3{0, 0, 0}));

    // A vertex without a bone (-1, low bits 255) keeps its position's direction,
    // and bones at 65 or above are not in the table.
    plan.meshes[0].vertices[1].boneIndex = -1;
    plan.meshes[0].vertices[2].boneIndex = 65;
    tangents = ExportedTangents(plan);
    ASSERT_EQ(tangents.size(), 3u);
    EXPECT_EQ(tangents[1], (Vec3{0, 0, -1}));
    EXPECT_EQ(tangents[2], (Vec3{-1, 0, 0}));

    // With 64 bones nothing is a skeleton: vertex 0 at the origin gets 0.
    plan.bones.resize(64);
    tangents = ExportedTangents(plan);
    ASSERT_EQ(tangents.size(), 3u);
    EXPECT_EQ(tangents[0], (Vec3{0, 0, 0}));
}

TEST(ComputeTangents, TangentRecordFollowsTheMeshsOwnRecords) {
    // Without morphs the tangent record comes right after the bone records,
    // or after the texture coordinates in a model without bones.
    for (int bones : {0, 2}) {
        SCOPED_TRACE(bones);
        ModelPlan plan;
        plan.bones = IdentityBones(bones);
        plan.meshes.push_back(SimpleMesh("m", "HasTangentArray:\r\n", {{0, 0, 0}}, {}));
        plan.meshes.push_back(SimpleMesh("n", "", {{0, 0, 0}}, {}));
        ModelPtr model = BuildModel(plan);
        const ExportResult result = ExportToMemory(model.get());
        ASSERT_EQ(result.text, std::nullopt);
        const auto c = ReadContainer(result.bytes);
        ASSERT_TRUE(c);
        const uint16_t first = c->p2[0].items[0];
        const size_t own = bones ? 5 : 3;
        ASSERT_EQ(c->p2[0].items.size(), own + 1);
        EXPECT_EQ(c->p2[0].items.back(), first + own);
        EXPECT_EQ(c->p1[first + own].chunkId, chunk::kTangent);
        // The other mesh has no tangent record.
        EXPECT_EQ(c->p2[1].items.size(), own);
        EXPECT_EQ(c->p2[1].items[0], first + own + 1);
    }
}

} // namespace
