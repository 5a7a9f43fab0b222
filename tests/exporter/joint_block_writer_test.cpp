// The P4 block (joints, morph name pairs, combined mesh) and the joint mesh
// sections, with the position list behind them.
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "export_driver.h"
#include "export_steps.h"
#include "export_test_support.h"
#include "position_set.h"

using namespace export_test;
namespace ex = gmdc::exporter;
namespace gt = gmdc_test;

namespace {

Bytes Tail(const Bytes& bytes, size_t from) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.end());
}

// Two triangles sharing the edge 1-2 in host mesh 0, all corners bound to
// bone 0 of two bones; bone 1 is touched by nothing.
ModelPlan SharedEdgeModel() {
    Mesh mesh =
        SimpleMesh("m", "", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, {{0, 1, 2}, {2, 1, 3}});
    for (Vertex& v : mesh.vertices) {
        v.boneIndex = 0;
    }
    ModelPlan plan{{mesh}, IdentityBones(2)};
    // Host translation (-1, 3, 2), i.e. (1, 2, 3) in the file: the bone sits
    // at -t = (1, -3, -2).
    plan.bones[0].position = {1, -3, -2};
    plan.bones[1].position = {0, 0, 5};
    return plan;
}

TEST(WriteJointBlock, ModelWithBonesAndNoMorphSlotsByteForByte) {
    ModelPtr model = BuildModel(SharedEdgeModel());
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);

    gt::ContainerWriter w;
    // Block A: identity quaternions; translations -R p in file axes. -(+0) is
    // -0 in the quaternion's x.
    w.U32(2);
    w.F32(-0.0f).F32(0).F32(0).F32(1).F32(1).F32(2).F32(3);
    w.F32(-0.0f).F32(0).F32(0).F32(1).F32(0).F32(-5).F32(-0.0f);
    w.U32(0); // block B
    w.U32(0); // block C
    // Trailing: joint 0 has both triangles, the shared edge listed once: 4
    // positions and the marker, 6 indices (80 bytes); joint 1 has none.
    w.U32(2);
    w.U32(5).U32(6);
    // Host (1,0,0) is (-1,0,0) in the file, plus (1,2,3).
    w.F32(0).F32(2).F32(3);
    w.F32(1).F32(2).F32(4);
    w.F32(1).F32(3).F32(3);
    w.F32(0).F32(3).F32(4);
    w.F32(0).F32(0).F32(0); // marker
    w.U16(0).U16(1).U16(2).U16(2).U16(1).U16(3);
    w.U32(0);
    EXPECT_EQ(Tail(result.bytes, c->p4Offset), w.bytes());
    EXPECT_EQ(result.bytes.size() - c->trailingOffset, 4u + 80u + 4u);
}

TEST(WriteJointBlock, TranslationFollowsTheBonesCurrentPosition) {
    // The quaternion (0.5, 0.5, 0.5, 0.5) is a cyclic exchange of the axes:
    // R p = (p.z, p.x, p.y), so a bone at (1, 2, 3) gets t = (-3, -1, -2),
    // whatever translation its comment holds. In the file: (-x, z, y, w) and
    // (-tx, tz, ty).
    ModelPlan plan;
    plan.meshes.push_back(SimpleMesh("m", "", {{0, 0, 0}}, {}));
    Bone bone;
    bone.comment = ImpQuatDat({0.5f, 0.5f, 0.5f, 0.5f, 1.25f, -2, 3});
    bone.position = {1, 2, 3};
    plan.bones.push_back(bone);
    ModelPtr model = BuildModel(plan);
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->joints.size(), 1u);
    EXPECT_EQ(c->joints[0], (std::array<float, 7>{-0.5f, 0.5f, 0.5f, 0.5f, 3, -2, -1}));
}

TEST(WriteJointBlock, QuaternionTexts) {
    const char* bad[] = {
        "",
        "x ImpQuatDat: 0 0 0 1 0 0 0",
        "ImpQuatDat: 0 0 0 1 0 0",
        "ImpQuatDat:0 0 0 1 0 0 0",
        "ImpQuatDatX: 0 0 0 1 0 0 0",
        "ImpQuatDat: 0 0 0 1 0 0 z",
    };
    for (const char* comment : bad) {
        SCOPED_TRACE(comment);
        ModelPlan plan;
        plan.meshes.push_back(SimpleMesh("m", "", {{0, 0, 0}}, {}));
        plan.bones = IdentityBones(3);
        plan.bones[1].comment = comment;
        ModelPtr model = BuildModel(plan);
        const ExportResult result = ExportToMemory(model.get());
        EXPECT_EQ(result.text, "ERR: No quaternion values stored.");
        // The survey refuses the bone before anything is written.
        EXPECT_TRUE(result.bytes.empty());
    }
    // Blanks and line breaks between the numbers are fine.
    ModelPlan plan;
    plan.meshes.push_back(SimpleMesh("m", "", {{0, 0, 0}}, {}));
    plan.bones = IdentityBones(1);
    plan.bones[0].comment = "  ImpQuatDat:\r\n0\t0 0 1\r\n0 0 0 trailing words";
    ModelPtr model = BuildModel(plan);
    EXPECT_EQ(ExportToMemory(model.get()).text, std::nullopt);
}

Mesh MorphMesh(const std::string& name, const std::string& comment) {
    Mesh mesh = SimpleMesh(name, comment, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    return mesh;
}

TEST(WriteJointBlock, MorphNamePairs) {
    // Pair 0 is empty; a line with one name, or with an empty first name,
    // gives an empty pair that still counts.
    Mesh base = MorphMesh("base", "MorphRefNum: 2\r\n");
    ModelPtr model = BuildModel({{base, MorphMesh("~02MORPHMOD.0", "MorphNames: a b\r\n"),
                                  MorphMesh("~02MORPHMOD.1", "x\r\nMorphNames: cc dd ee\r\n"),
                                  MorphMesh("~02MORPHMOD.2", "MorphNames:  only\r\n")},
                                 {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    gt::ByteWriter w;
    w.U32(0); // no bones: block A empty
    w.U32(4).U8(0).U8(0).CountedString("a").CountedString("b").CountedString("cc").CountedString(
        "dd");
    w.U8(0).U8(0);
    const Bytes blockAB(result.bytes.begin() + static_cast<long>(c->p4Offset),
                        result.bytes.begin() + static_cast<long>(c->p4Offset + w.size()));
    EXPECT_EQ(blockAB, w.bytes());
}

TEST(WriteJointBlock, MissingMorphNames) {
    Mesh base = MorphMesh("base", "MorphRefNum: 2\r\n");
    ModelPtr model = BuildModel({{base, MorphMesh("~02MORPHMOD.0", "MorphNames: a b\r\n"),
                                  MorphMesh("~02MORPHMOD.1", "MorphName: c d\r\n")},
                                 {}});
    EXPECT_EQ(ExportToMemory(model.get()).text, "Missing MorphNames: pairs detected.");
}

// One pair for each distinct "MorphNames:" pair, in model order of first
// appearance: base meshes that share a channel share its pair, while two morph
// meshes of one base mesh are two channels and never share one. Each vertex's
// key bytes name its channels' pairs.
TEST(WriteJointBlock, PairsAreSharedByChannelsAndNeverWithinOneMesh) {
    Mesh body = MorphMesh("body", "MorphRefNum: 0\r\n");
    Mesh shadow = MorphMesh("shadow", "MorphRefNum: 3\r\n");
    Mesh fat = MorphMesh("~00MORPHMOD.0", "MorphNames: fatbot x\r\n");
    fat.vertices[0].position = {0, 0, 1};
    Mesh preg = MorphMesh("~00MORPHMOD.1", "MorphNames: pregbot x\r\n");
    preg.vertices[0].position = {0, 0, 2};
    // The shadow has the same two channels, listed the other way round, and a
    // third whose names repeat its first.
    Mesh shadowPreg = preg;
    shadowPreg.name = "~03MORPHMOD.0";
    Mesh shadowFat = fat;
    shadowFat.name = "~03MORPHMOD.1";
    Mesh shadowAgain = fat;
    shadowAgain.name = "~03MORPHMOD.2";
    shadowAgain.comment = "MorphNames: pregbot x\r\n";
    shadowAgain.vertices[0].position = {0, 0, 3};
    ModelPtr model =
        BuildModel({{body, fat, preg, shadow, shadowPreg, shadowFat, shadowAgain}, {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->morphNames.size(), 4u);
    EXPECT_EQ(c->morphNames[0], (std::pair<std::string, std::string>{"", ""}));
    EXPECT_EQ(c->morphNames[1], (std::pair<std::string, std::string>{"fatbot", "x"}));
    EXPECT_EQ(c->morphNames[2], (std::pair<std::string, std::string>{"pregbot", "x"}));
    EXPECT_EQ(c->morphNames[3], (std::pair<std::string, std::string>{"pregbot", "x"}));
    // Vertex 0 of each group moves in every channel: keys in delta-set order.
    const P1Section* bodyMap = GroupBlock(*c, 0, chunk::kMorphMap);
    const P1Section* shadowMap = GroupBlock(*c, 1, chunk::kMorphMap);
    ASSERT_TRUE(bodyMap && shadowMap);
    EXPECT_EQ(Bytes(bodyMap->data.begin(), bodyMap->data.begin() + 4), (Bytes{1, 2, 0, 0}));
    EXPECT_EQ(Bytes(shadowMap->data.begin(), shadowMap->data.begin() + 4), (Bytes{2, 1, 3, 0}));
}

TEST(WriteJointBlock, CombinedMeshOfAModelWithoutBones) {
    // Meshes of 3 and 4 vertices and 1 and 2 triangles: 8 positions with the
    // marker, 9 indices, the second mesh's raised by 3. Nothing follows the
    // joint count 0.
    Mesh a = SimpleMesh("a", "", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2}});
    Mesh b =
        SimpleMesh("b", "", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}}, {{0, 1, 2}, {3, 2, 1}});
    ModelPtr model = BuildModel({{a, b}, {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    gt::ByteWriter w;
    w.U32(0).U32(0); // blocks A and B
    w.U32(8).U32(9);
    const float positions[7][3] = {{-1, 3, 2},    {-4, 6, 5},    {-7, 9, 8}, {-1, 0, 0},
                                   {-0.0f, 0, 1}, {-0.0f, 1, 0}, {-2, 2, 2}};
    for (const auto& p : positions) {
        w.F32(p[0]).F32(p[1]).F32(p[2]);
    }
    w.F32(0).F32(0).F32(0);
    w.U16(0).U16(1).U16(2).U16(3).U16(4).U16(5).U16(6).U16(5).U16(4);
    w.U32(0); // trailing joint count
    EXPECT_EQ(Tail(result.bytes, c->p4Offset), w.bytes());
}

TEST(WriteJointBlock, CombinedMeshSkipsMorphMeshes) {
    // Base, morph, base: the second base's indices are raised by the first
    // base's vertex count.
    Mesh a = SimpleMesh("a", "MorphRefNum: 1\r\n", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                        {{0, 1, 2}});
    Mesh morph = a;
    morph.name = "~01MORPHMOD.0";
    morph.comment = "MorphNames: x y\r\n";
    Mesh b = SimpleMesh("b", "", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 1, 0}});
    ModelPtr model = BuildModel({{a, morph, b}, {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->blockC.vertexCount, 8u);
    EXPECT_EQ(c->blockC.indices, (std::vector<uint16_t>{0, 1, 2, 6, 5, 4}));
    EXPECT_EQ(c->morphNames.size(), 2u);
}

// Block C takes every base mesh's vertex section, in model order, and raises
// each mesh's indices by the positions before it; only whole triangles count,
// and a model with bones has none.
TEST(MakeCombinedMesh, VertexSectionsAndRaisedIndicesOfEveryBaseMesh) {
    ex::Survey survey;
    survey.bases.resize(2);
    std::vector<ex::MeshLayout> layouts(2);
    layouts[0].vertices = 9;
    layouts[0].vertexCount = 3;
    layouts[1].vertices = 12;
    layouts[1].vertexCount = 4;
    std::vector<ex::Group> groups(2);
    groups[0].indices = {0, 1, 2, 2, 1}; // a broken last triangle is left out
    groups[1].indices = {3, 2, 1};
    ex::Outcome<std::optional<ex::CombinedMesh>> made =
        ex::MakeCombinedMesh(survey, layouts, groups);
    ASSERT_FALSE(made.stopped());
    ASSERT_TRUE(made.value().has_value());
    const ex::CombinedMesh& combined = *made.value();
    EXPECT_EQ(combined.positionSections, (std::vector<int32_t>{9, 12}));
    EXPECT_EQ(combined.positionCount, 8u); // the marker vertex included
    EXPECT_EQ(combined.indices, (std::vector<uint16_t>{0, 1, 2, 6, 5, 4}));

    survey.boneCount = 1;
    ex::Outcome<std::optional<ex::CombinedMesh>> none =
        ex::MakeCombinedMesh(survey, layouts, groups);
    ASSERT_FALSE(none.stopped());
    EXPECT_FALSE(none.value().has_value());
}

// The Hamilton product of quaternions (x, y, z, w), in double precision.
std::array<double, 4> Product(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// A joint mesh holds the first mesh's corners in the joint's own frame: with
// the joint's file-axis quaternion q and the bone at p, a corner at v lands at
// q (v - p) q*, which the joint's record (its translation recomputed from p)
// gives as R(q) v + t. The rotation is checked here by quaternion products,
// not by the matrix the exporter uses.
TEST(WriteJointMeshes, CornersLandInTheJointsFrame) {
    const float s = std::sqrt(0.5f);
    const float n = 1.0f / std::sqrt(30.0f);
    const std::array<float, 4> rotations[] = {{0, 0, 0, 1},
                                              {s, 0, 0, s},
                                              {0, s, 0, s},
                                              {0, 0, s, s},
                                              {0.5f, 0.5f, 0.5f, 0.5f},
                                              {n, 2 * n, 3 * n, 4 * n}};
    for (const auto& q : rotations) {
        SCOPED_TRACE(std::to_string(q[0]) + " " + std::to_string(q[1]) + " " +
                     std::to_string(q[2]) + " " + std::to_string(q[3]));
        Mesh mesh = SimpleMesh("m", "NumSkinWgts: 1\r\n",
                               {{1, 2, 3}, {-4, 0.5f, 2}, {0.25f, -3, -1}}, {{0, 1, 2}});
        for (Vertex& v : mesh.vertices) {
            v.boneIndex = 0;
            v.boneIndices = {0, -1, -1};
            v.boneWeights = {100, 0, 0};
        }
        ModelPlan plan;
        plan.meshes = {mesh};
        plan.bones = {Bone{"joint", ImpQuatDat({q[0], q[1], q[2], q[3], 0, 0, 0}), {0.5f, -1, 2}}};
        ModelPtr model = BuildModel(plan);
        const ExportResult result = ExportToMemory(model.get());
        ASSERT_EQ(result.text, std::nullopt);
        const auto c = ReadContainer(result.bytes);
        ASSERT_TRUE(c);
        ASSERT_EQ(c->jointMeshes.size(), 1u);
        const MeshSection& section = c->jointMeshes[0];
        ASSERT_EQ(section.vertexCount, 4u); // three corners and the marker
        // The file's axes: a host vector (x, y, z) is (-x, z, y).
        auto file = [](const Vec3& h) { return Vec3{-h[0], h[2], h[1]}; };
        const Vec3 p = file(plan.bones[0].position);
        const std::array<double, 4> fq = {-q[0], q[2], q[1], q[3]};
        const std::array<double, 4> conjugate = {-fq[0], -fq[1], -fq[2], fq[3]};
        for (size_t k = 0; k < 3; ++k) {
            const Vec3 v = file(mesh.vertices[k].position);
            const std::array<double, 4> d = {double(v[0]) - p[0], double(v[1]) - p[1],
                                             double(v[2]) - p[2], 0};
            const std::array<double, 4> local = Product(Product(fq, d), conjugate);
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(section.positions[k][static_cast<size_t>(axis)],
                            local[static_cast<size_t>(axis)], 2e-5)
                    << "corner " << k << " axis " << axis;
            }
        }
    }
}

// A joint's section holds the triangles of every base mesh that have a corner
// bound to it, in model order, each position listed once over the section.
// As in the game's object files, the first mesh is an unbound shadow, and
// morph meshes add nothing. A bone index counts by its low 8 bits.
TEST(WriteJointMeshes, EveryBaseMeshInModelOrder) {
    Mesh shadow = SimpleMesh("shadow", "", {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{0, 1, 2}});
    Mesh body = SimpleMesh("body", "MorphRefNum: 1\r\n",
                           {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    body.vertices[0].boneIndex = 1;
    body.vertices[1].boneIndex = 0x101;
    body.vertices[2].boneIndex = -1;
    body.vertices[3].boneIndex = 2;
    Mesh morph = SimpleMesh("~01MORPHMOD.0", "MorphNames: a b\r\n",
                            {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {{0, 1, 2}, {2, 1, 3}});
    for (Vertex& v : morph.vertices) {
        v.boneIndex = 0;
    }
    // Shares the position (1, 1, 0) with the body.
    Mesh cloth = SimpleMesh("cloth", "", {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}}, {{0, 1, 2}});
    cloth.vertices[1].boneIndex = 2;
    ModelPlan plan{{shadow, body, morph, cloth}, IdentityBones(4)};
    ModelPtr model = BuildModel(plan);
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->jointMeshes.size(), 4u);
    // Joint 0: only the morph mesh is bound to it.
    EXPECT_EQ(c->jointMeshes[0].vertexCount, 0u);
    // Joint 1: both body triangles (a corner of each is bound to it).
    EXPECT_EQ(c->jointMeshes[1].indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(c->jointMeshes[1].vertexCount, 5u);
    // Joint 2: the second body triangle, then the cloth's, whose first corner
    // is the body's fourth position.
    EXPECT_EQ(c->jointMeshes[2].indices, (std::vector<uint16_t>{0, 1, 2, 2, 3, 4}));
    ASSERT_EQ(c->jointMeshes[2].vertexCount, 6u);
    EXPECT_EQ(c->jointMeshes[2].positions[2], (Vec3{-1, 0, 1}));
    EXPECT_EQ(c->jointMeshes[2].positions[4], (Vec3{-2, 0, 2}));
    EXPECT_EQ(c->jointMeshes[3].vertexCount, 0u);
}

TEST(PositionSet, FirstUseOrderAndFloatEquality) {
    ex::PositionSet set;
    ASSERT_TRUE(set.Reserve(16));
    std::vector<float> list;
    set.Begin(list, 16);
    const float nan = std::nanf("");
    const Vec3 positions[] = {{1, 2, 3},   {0, 0, 0},   {1, 2, 3}, {-0.0f, 0, -0.0f},
                              {nan, 0, 0}, {nan, 0, 0}, {3, 2, 1}, {0, -0.0f, 0}};
    const int32_t expected[] = {0, 1, 0, 1, 2, 3, 4, 1};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(set.Add(positions[i].data()), expected[i]) << i;
    }
    EXPECT_EQ(set.count(), 5u);
    // The first use's bits are kept: +0 at entry 1.
    EXPECT_FALSE(std::signbit(list[3]));
    EXPECT_EQ(list.size(), 15u);
    // A new section starts from an empty set, its positions after the last's.
    set.Begin(list, 1);
    EXPECT_EQ(set.Add(positions[0].data()), 0);
    EXPECT_EQ(set.Add(positions[1].data()), -1);
    EXPECT_EQ(set.count(), 1u);
    EXPECT_EQ(list.size(), 18u);
    EXPECT_EQ(list[15], 1.0f);
}

TEST(PositionSet, AtMost65536Positions) {
    ex::PositionSet set;
    ASSERT_TRUE(set.Reserve(70000));
    std::vector<float> list;
    set.Begin(list, 65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        const float p[3] = {static_cast<float>(i), 0, 0};
        ASSERT_EQ(set.Add(p), static_cast<int32_t>(i));
    }
    const float again[3] = {12345, 0, 0};
    EXPECT_EQ(set.Add(again), 12345);
    const float more[3] = {-1, 0, 0};
    EXPECT_EQ(set.Add(more), -1);
    EXPECT_EQ(set.count(), 65536u);
}

TEST(WriteJointMeshes, TooManyPositionsInOneSection) {
    // NaN positions are listed anew at every corner: 21846 triangles of NaN
    // corners give 65538 positions, which 16-bit indices cannot reach.
    Mesh mesh;
    mesh.name = "m";
    Vertex v;
    v.position = {std::nanf(""), 0, 0};
    v.boneIndex = 0;
    mesh.vertices = {v};
    mesh.triangles.resize(21846);
    ModelPtr model = BuildModel({{mesh}, IdentityBones(1)});
    EXPECT_EQ(ExportToMemory(model.get()).text,
              "ERR: Too many positions in a joint mesh (more than 65536).");
    mesh.triangles.resize(21845); // 65535 positions fit
    ModelPtr fits = BuildModel({{mesh}, IdentityBones(1)});
    const ExportResult result = ExportToMemory(fits.get());
    EXPECT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->jointMeshes[0].vertexCount, 65536u);
}

} // namespace

namespace {

// A NaN that the exporter computes (a bone or vertex at a NaN position) is
// written as the one quiet NaN, whichever NaN the arithmetic gave: builds of
// other optimisation levels and compilers then write the same bytes.
TEST(WriteJointMeshes, ComputedNaNsAreTheOneQuietNaN) {
    const float nan = std::nanf("");
    Mesh mesh = SimpleMesh("body", "", {{0, 0, 0}, {nan, -nan, 1}, {0, 1, 0}}, {{0, 1, 2}});
    for (Vertex& v : mesh.vertices) {
        v.boneIndex = 0;
    }
    std::vector<Bone> bones = IdentityBones(2);
    bones[1].position = {-nan, 2, nan};
    ModelPtr model = BuildModel(ModelPlan{{mesh}, bones});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    const uint32_t quiet = 0x7FC00000u;
    // The rotation spreads a NaN component to all three (0 x NaN is NaN).
    // Block A: bone 1's translation.
    for (size_t k = 4; k < 7; ++k) {
        EXPECT_EQ(BitsOf(c->joints[1][k]), quiet) << k;
    }
    // Joint 0's section: the NaN corner, listed between the other two.
    ASSERT_EQ(c->jointMeshes[0].positions.size(), 4u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(BitsOf(c->jointMeshes[0].positions[1][k]), quiet) << k;
    }
    EXPECT_EQ(c->jointMeshes[0].positions[2], (Vec3{0, 0, 1}));
}

} // namespace
