// Base meshes: comments, names, vertices, bone assignments, triangles, and
// every way a group can stop the build.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "import_test_support.h"

namespace gmdc_test {
namespace {

// Warning text comes back as the import's result while the meshes are still built, so a result
// with text is not by itself a failure. The tests below tell the outcomes apart this way: nullopt
// means nothing to report, lines ending in \r\n are warnings on a finished import, and an error or
// note comes with the stopped flag set and no mesh added. This line is repeated for each name that
// is cut, not merged into one.
constexpr const char kTruncated[] = "Model name(s) were truncated.\r\n";

// A quad with distinct values everywhere, so each item is traceable.
GroupPlan TracedQuad(const std::string& name) {
    // Fields not set below keep what QuadGroup gives them, so a test that uses this helper adds
    // its own opacity or skin.
    GroupPlan g = QuadGroup(name);
    g.positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    // None of these normals has unit length, and the tests expect them back through the same
    // HostOf conversion as the positions. A builder that normalized them would fail.
    g.normals = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}, {-1, -2, -3}};
    // Values below 0 and above 1 are included so that clamping or wrapping of texture coordinates
    // would show.
    g.uvs = {{0.125f, 0.25f}, {0.5f, 0.75f}, {-1, 2}, {3, -4}};
    // The second triangle runs 3, 2, 1, so corner number and vertex number differ: corner 4 of the
    // list uses vertex 2. A builder that took normals or texture coordinates by running corner
    // number would be caught here.
    g.faces = {0, 1, 2, 3, 2, 1};
    return g;
}

using MeshBuilder = ModelTest;

// One group without a skin goes through the whole build, and each part is read back from the host
// model. Because no skin block is present, all three bone slots are expected at -1 with weight 0,
// and the comment has no line about tangents or weights.
TEST_F(MeshBuilder, QuadBecomesOneMesh) {
    ContainerPlan plan;
    GroupPlan g = TracedQuad("quad");
    // The mesh comment prints opacity in decimal: 0x12345 = 65536 + 8192 + 768 + 64 + 5 = 74565.
    g.opacity = 0x12345;
    plan.groups = {g};
    // ASSERT rather than EXPECT, because the lines below reach into mesh 0 and would have nothing
    // to read after a failed import.
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    ASSERT_EQ(msModel_GetMeshCount(model_), 1);
    EXPECT_EQ(MeshName(model_, 0), "quad");
    EXPECT_EQ(MeshComment(model_, 0), "ModelName: quad\r\nOpacity: 74565\r\n");
    msMesh* mesh = Mesh(model_, 0);
    EXPECT_EQ(msMesh_GetFlags(mesh), 32);
    // The loop below fetches vertices by number, so a wrong count has to end the test here.
    ASSERT_EQ(msMesh_GetVertexCount(mesh), 4);
    for (int v = 0; v < 4; ++v) {
        ExpectBits(VertexPosition(model_, 0, v), HostOf(g.positions[static_cast<size_t>(v)]),
                   "vertex");
        msVertex* vertex = msMesh_GetVertexAt(mesh, v);
        msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
        EXPECT_EQ(msVertex_GetBoneIndex(vertex), -1);
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(msVertexEx_GetBoneIndices(ex, slot), -1);
            EXPECT_EQ(msVertexEx_GetBoneWeights(ex, slot), 0);
        }
    }
    ASSERT_EQ(msMesh_GetTriangleCount(mesh), 2);
    for (int t = 0; t < 2; ++t) {
        msTriangle* triangle = msMesh_GetTriangleAt(mesh, t);
        msTriangleEx* ex = msMesh_GetTriangleExAt(mesh, t);
        unsigned short indices[3];
        msTriangle_GetVertexIndices(triangle, indices);
        EXPECT_EQ(msTriangle_GetSmoothingGroup(triangle), 1);
        for (int c = 0; c < 3; ++c) {
            // Faces are a flat list with three entries a triangle: t = 1, c = 0 reads entry 3,
            // which is vertex 3. The container stores normals and texture coordinates by vertex,
            // while the host is asked for them by triangle corner, so both are looked up through
            // this index.
            const uint32_t i = g.faces[static_cast<size_t>(3 * t + c)];
            EXPECT_EQ(indices[c], i);
            Vec3 normal{};
            msTriangleEx_GetNormal(ex, c, normal.data());
            ExpectBits(normal, HostOf(g.normals[i]), "normal");
            float uv[2];
            msTriangleEx_GetTexCoord(ex, c, uv);
            EXPECT_EQ(Bits(uv[0]), Bits(g.uvs[i][0])); // never converted
            EXPECT_EQ(Bits(uv[1]), Bits(g.uvs[i][1]));
        }
    }
}

// The tangent and skin lines appear only for groups that have those blocks, and they follow the
// name and opacity in this fixed order. Compare the two-line comment of a plain quad.
TEST_F(MeshBuilder, CommentLinesInOrder) {
    ContainerPlan plan;
    GroupPlan g = QuadGroup("body");
    // Opacity is printed as a signed number, so -1 must not turn into a large unsigned one.
    g.opacity = -1;
    g.tangents.assign(4, Vec3{1, 0, 0});
    AddSkin(g, 2, {0, 1});
    plan.groups = {g};
    // The skin names joints 0 and 1, so the file needs two joints for both to exist.
    plan.joints.assign(2, JointItem{0, 0, 0, 1, 0, 0, 0});
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    EXPECT_EQ(MeshComment(model_, 0),
              "ModelName: body\r\nOpacity: -1\r\nHasTangentArray:\r\nNumSkinWgts: 2\r\n");
}

// A mesh name keeps at most 31 characters, so 31 is the longest that passes whole and 32 the
// shortest that is cut.
TEST_F(MeshBuilder, LongNamesAreCutWithAWarning) {
    const std::string n31(31, 'a');
    // The odd last letter is the one that gets lost: the mesh name must be the 31 letters b alone,
    // while the comment still ends the name in c.
    const std::string n32 = std::string(31, 'b') + "c";
    const std::string n127(127, 'd');
    ContainerPlan plan;
    // The 127-letter name is used twice on purpose. Three of the four groups are cut, and the
    // warning comes three times, so it is counted by group and not by distinct name.
    plan.groups = {QuadGroup(n31), QuadGroup(n32), QuadGroup(n127), QuadGroup(n127)};
    EXPECT_EQ(ImportBytes(BuildContainer(plan), model_),
              std::string(kTruncated) + kTruncated + kTruncated);
    EXPECT_EQ(MeshName(model_, 0), n31);
    EXPECT_EQ(MeshName(model_, 1), std::string(31, 'b'));
    EXPECT_EQ(MeshName(model_, 2), std::string(31, 'd'));
    // The comment keeps the full name, so nothing is lost when the mesh name is cut.
    EXPECT_EQ(MeshComment(model_, 1), "ModelName: " + n32 + "\r\nOpacity: 0\r\n");
    EXPECT_EQ(MeshComment(model_, 2), "ModelName: " + n127 + "\r\nOpacity: 0\r\n");
}

TEST_F(MeshBuilder, FaceIndicesInThrees) {
    ContainerPlan plan;
    GroupPlan seven = QuadGroup("seven");
    // Seven indices make two whole triangles (7 / 3 = 2); the one left over is dropped without a
    // warning, as the nullopt below shows.
    seven.faces = {0, 1, 2, 0, 2, 3, 1};
    GroupPlan none = QuadGroup("none");
    // A group without faces still gives a mesh with its four vertices, so mesh numbers stay in
    // step with group numbers.
    none.faces = {};
    plan.groups = {seven, none};
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    EXPECT_EQ(msMesh_GetTriangleCount(Mesh(model_, 0)), 2);
    EXPECT_EQ(msMesh_GetVertexCount(Mesh(model_, 1)), 4);
    EXPECT_EQ(msMesh_GetTriangleCount(Mesh(model_, 1)), 0);
}

TEST_F(MeshBuilder, SmoothingGroupIsTheGroupNumber) {
    ContainerPlan plan;
    for (int g = 0; g < 5; ++g) {
        plan.groups.push_back(QuadGroup("g" + std::to_string(g), static_cast<float>(g)));
    }
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    for (int g = 0; g < 5; ++g) {
        // Groups count from 0 and smoothing groups from 1, so mesh 0 has 1 and mesh 4 has 5. The
        // second triangle is read to show that the number is not set on the first one alone.
        EXPECT_EQ(msTriangle_GetSmoothingGroup(msMesh_GetTriangleAt(Mesh(model_, g), 1)), g + 1);
    }
}

// Weights are multiplied by 100 in double precision and rounded to the
// nearest percent.
TEST_F(MeshBuilder, SkinWeightsBecomePercent) {
    ContainerPlan plan;
    GroupPlan g = QuadGroup("skin");
    g.weightsPerVertex = 3;
    // The bytes stored with a vertex are positions in this map, not joint numbers: byte 2 leads to
    // joint 12.
    g.boneMap = {10, 11, 12};
    // The rows cover a full vertex, one with a single bone, one with an unmapped byte between two
    // good ones, and one whose first slot is empty. Slots are not moved up to close a gap.
    g.boneBytes = {{0, 1, 2, 0xFF}, {2, 0xFF, 0xFF, 0xFF}, {1, 9, 0, 0xFF}, {0xFF, 0, 1, 0xFF}};
    // Three weights a vertex, in the order of the bytes above. Vertex 2 has 0.5, 0.5 and 0.29; its
    // middle slot has no bone, so it comes in as 50, 0 and 29. The sum of 79 is left as it is,
    // since the remaining weights are not scaled up to 100.
    g.weights = {0.7f, 0.2f, 0.1f, 1.0f, 0, 0, 0.5f, 0.5f, 0.29f, 0.3f, 0.6f, 0.1f};
    plan.groups = {g};
    // The map names joints 10 to 12, so thirteen joints (0 to 12) are needed.
    plan.joints.assign(13, JointItem{0, 0, 0, 1, 0, 0, 0});
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    msMesh* mesh = Mesh(model_, 0);
    struct Expect {
        // The host vertex has one bone index of its own besides the three slots. It copies slot 0,
        // also when that slot is -1 and later slots have bones, as in the last row.
        int boneIndex;
        int joints[3];
        int weights[3];
    };
    // 0.7f * 100 = 69.99999880... comes in as 70, 0.29f as 29. Map slots with
    // no item (9, 0xFF) give -1 and weight 0.
    const Expect expect[] = {{10, {10, 11, 12}, {70, 20, 10}},
                             {12, {12, -1, -1}, {100, 0, 0}},
                             {11, {11, -1, 10}, {50, 0, 29}},
                             {-1, {-1, 10, 11}, {0, 60, 10}}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(msVertex_GetBoneIndex(msMesh_GetVertexAt(mesh, v)), expect[v].boneIndex) << v;
        msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(msVertexEx_GetBoneIndices(ex, slot), expect[v].joints[slot]) << v;
            EXPECT_EQ(msVertexEx_GetBoneWeights(ex, slot), expect[v].weights[slot]) << v;
        }
    }
    EXPECT_EQ(MeshComment(model_, 0), "ModelName: skin\r\nOpacity: 0\r\nNumSkinWgts: 3\r\n");
}

// A game file's weights come in as the nearest percent, halves away from zero.
TEST_F(MeshBuilder, StoredWeightsRoundToTheNearestPercent) {
    struct Case {
        float stored;
        int percent;
    };
    // The edge cases: 0.125f is exactly 12.5 percent and goes up to 13, where rounding to even
    // would give 12. 0.015f is stored slightly below 0.015, so it is 1.4999... percent and goes
    // down to 1. 0.995f is stored slightly above, so it reaches 100. -0.0009f and 1.0009f lie just
    // outside 0 to 1 but are still accepted, as 0 and 100.
    const Case cases[] = {{0.7f, 70},   {0.125f, 13},  {0.29f, 29},    {0.3f, 30},   {0.015f, 1},
                          {0.0049f, 0}, {0.0051f, 1},  {0.995f, 100},  {0.994f, 99}, {1.0f, 100},
                          {0.0f, 0},    {-0.0009f, 0}, {1.0009f, 100}, {0.999f, 100}};
    ContainerPlan plan;
    GroupPlan g = QuadGroup("skin");
    g.weightsPerVertex = 1;
    g.boneMap = {0};
    g.boneBytes.assign(4, Bytes4{0, 0xFF, 0xFF, 0xFF});
    g.weights.clear();
    // One vertex is made for each case, so a single import covers the whole table. The per-vertex
    // arrays must all grow together, because a block shorter than the vertex count is refused.
    g.positions.assign(std::size(cases), Vec3{0, 0, 0});
    g.normals.assign(std::size(cases), Vec3{0, 0, 1});
    g.uvs.assign(std::size(cases), Vec2{0, 0});
    g.boneBytes.assign(std::size(cases), Bytes4{0, 0xFF, 0xFF, 0xFF});
    for (const Case& c : cases) {
        g.weights.push_back(c.stored);
    }
    plan.groups = {g};
    plan.joints.assign(1, JointItem{0, 0, 0, 1, 0, 0, 0});
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    for (size_t v = 0; v < std::size(cases); ++v) {
        // With one weight a vertex, case v sits in slot 0 of vertex v.
        EXPECT_EQ(msVertexEx_GetBoneWeights(
                      msMesh_GetVertexExAt(Mesh(model_, 0), static_cast<int>(v)), 0),
                  cases[v].percent)
            << cases[v].stored;
    }
}

// With fewer than three weights only those slots are set; the rest stay as
// the host made them, and the first bone goes to the vertex even when -1.
TEST_F(MeshBuilder, FewerWeightsSetFewerSlots) {
    for (int w : {1, 2}) {
        // A new model for each round keeps mesh 0 the mesh of that round.
        msModel* model = msHost_CreateModel();
        ContainerPlan plan;
        GroupPlan g = QuadGroup("skin");
        g.weightsPerVertex = w;
        // The values differ from their positions, so a byte used directly as a joint number would
        // show: byte 1 must give joint 5, not 1.
        g.boneMap = {4, 5, 6};
        g.boneBytes.assign(4, Bytes4{7, 1, 2, 0xFF}); // slot 7: no item
        g.weights.assign(static_cast<size_t>(4 * w), 0.5f);
        plan.groups = {g};
        // Seven joints, so that the highest joint in the map, 6, exists.
        plan.joints.assign(7, JointItem{0, 0, 0, 1, 0, 0, 0});
        ASSERT_EQ(ImportBytes(BuildContainer(plan), model), std::nullopt);
        msMesh* mesh = Mesh(model, 0);
        // What the host gives a fresh vertex.
        msMesh* scratch = Mesh(model, msModel_AddMesh(model));
        // The untouched slots are compared with a newly added vertex instead of fixed numbers, so
        // the test does not depend on which defaults the host chooses.
        msVertexEx* fresh = msMesh_GetVertexExAt(scratch, msMesh_AddVertex(scratch));
        msVertexEx* ex = msMesh_GetVertexExAt(mesh, 2);
        EXPECT_EQ(msVertex_GetBoneIndex(msMesh_GetVertexAt(mesh, 2)), -1);
        EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 0), -1);
        EXPECT_EQ(msVertexEx_GetBoneWeights(ex, 0), 0);
        // Slot 1 is good although slot 0 has no bone: byte 1 maps to joint 5, and 0.5 becomes 50
        // percent. An empty slot does not end the reading of the slots after it.
        if (w == 2) {
            EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 1), 5);
            EXPECT_EQ(msVertexEx_GetBoneWeights(ex, 1), 50);
        }
        // Starts at the first slot the file has no weight for: slots 1 and 2 when w is 1, only
        // slot 2 when w is 2.
        for (int slot = w; slot < 3; ++slot) {
            EXPECT_EQ(msVertexEx_GetBoneIndices(ex, slot), msVertexEx_GetBoneIndices(fresh, slot));
            EXPECT_EQ(msVertexEx_GetBoneWeights(ex, slot), msVertexEx_GetBoneWeights(fresh, slot));
        }
        msHost_FreeModel(model);
    }
}

// Bones already in the model do not shift the joint numbers of the vertices.
TEST_F(MeshBuilder, ExistingBonesDoNotShiftBoneIndices) {
    for (int i = 0; i < 3; ++i) {
        msModel_AddBone(model_);
    }
    ContainerPlan plan;
    GroupPlan g = QuadGroup("skin");
    AddSkin(g, 1, {1});
    plan.groups = {g};
    plan.joints.assign(2, JointItem{0, 0, 0, 1, 0, 0, 0});
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    // Three bones that were there plus two joints from the file.
    EXPECT_EQ(msModel_GetBoneCount(model_), 5);
    // The expected value is the joint's number in the file, 1, and not 3 + 1 = 4.
    EXPECT_EQ(msVertex_GetBoneIndex(msMesh_GetVertexAt(Mesh(model_, 0), 0)), 1);
    EXPECT_EQ(msVertexEx_GetBoneWeights(msMesh_GetVertexExAt(Mesh(model_, 0), 0), 0), 100);
}

// A weight that is no number from 0 to 1 cannot be converted; in a slot
// whose bone is none it is never converted.
TEST_F(MeshBuilder, WeightsOutsideZeroToOneAreRefused) {
    // NaN compares false with everything, so a test for "below 0 or above 1" alone would let it
    // through. 1.002f would round to 100 percent and is still refused, while 1.0009f is accepted
    // in the rounding test above: the range is checked on the weight itself, with a small
    // tolerance, and not on the rounded percent.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         1.5f,
                         -0.5f,
                         3e38f,
                         1.002f};
    for (float weight : bad) {
        for (bool boneIsNone : {false, true}) {
            msModel* model = msHost_CreateModel();
            ContainerPlan plan;
            GroupPlan g = QuadGroup("skin");
            AddSkin(g, 1, {0});
            // With one weight a vertex, entry 2 belongs to vertex 2, the same vertex whose bone
            // bytes are cleared below.
            g.weights[2] = weight;
            if (boneIsNone) {
                // With no bone in any slot the weight of this vertex is not looked at, so even NaN
                // lets the import finish with its one mesh and one bone.
                g.boneBytes[2] = {0xFF, 0xFF, 0xFF, 0xFF};
            }
            plan.groups = {g};
            plan.joints.assign(1, JointItem{0, 0, 0, 1, 0, 0, 0});
            EXPECT_EQ(ImportBytes(BuildContainer(plan), model),
                      boneIsNone ? std::nullopt
                                 : std::optional<std::string>(
                                       "ERR: Skin weight is not a number from 0 to 1."))
                << weight;
            // A refused file changes nothing: neither bones nor meshes come in.
            EXPECT_EQ(msModel_GetMeshCount(model), boneIsNone ? 1 : 0);
            EXPECT_EQ(msModel_GetBoneCount(model), boneIsNone ? 1 : 0);
            msHost_FreeModel(model);
        }
    }
}

// An index beyond the vertices of a later group stops the import before the
// earlier groups are built.
TEST_F(MeshBuilder, IndexBeyondTheVerticesStopsTheImport) {
    ContainerPlan plan;
    GroupPlan g = QuadGroup("bad");
    // Index 4 is the first one out of range for four vertices, and it stands in the middle of the
    // list, so checking only the first triangle or the last would miss it.
    g.faces = {0, 1, 2, 0, 4, 3, 1, 2, 3};
    // The good group comes first so that the mesh count of 0 below has a meaning: all groups must
    // be checked before the first one is built.
    plan.groups = {QuadGroup("good"), g, QuadGroup("never")};
    bool stopped = false;
    EXPECT_EQ(ImportBytes(BuildContainer(plan), model_, &stopped),
              "ERR: Vertex Index value out-of-range.");
    EXPECT_TRUE(stopped);
    EXPECT_EQ(msModel_GetMeshCount(model_), 0);
}

// A list that names a block without data, or lacks a bone block another
// block needs, stops with the note for the first missing block, before
// anything is built; a list without positions is refused as it is read.
TEST_F(MeshBuilder, MissingBlocksStopWithNotes) {
    // The notes for missing data have no "ERR:" prefix, unlike the refusal of a list without
    // positions. The stopped flag is set for both, so callers should go by the flag and not by the
    // prefix.
    struct Case {
        const char* label;
        std::vector<int32_t> items; // into the P1 layout below
        const char* expected;
    };
    // Slots: 0 vertices, 1 normals, 2 UVs, 3 skipped kind, 4 bone indices,
    // 5 skin weights, 6 bone indices with ItemCount 0 (no data block), 7 to 9
    // vertices, normals and UVs without data.
    const Case cases[] = {
        {"positions", {7, 1, 2}, "NULL VertArray ptr"},
        {"normals", {0, 8, 2}, "NULL NormArray ptr"},
        {"uvs", {0, 1, 9}, "NULL UVArray ptr"},
        {"weights_without_bones", {0, 1, 2, 5}, "NULL Bone Assignment ptr"},
        {"bone_block_empty", {0, 1, 2, 6, 5}, "NULL Bone Assignment ptr"},
        {"bones_last", {0, 1, 2, 4}, "NULL Skin Weight Assignment ptr"},
        {"weights_skipped", {0, 1, 2, 4, 3}, "NULL Skin Weight Assignment ptr"},
        {"no_positions", {3, 1, 2}, "ERR: Model lacks vertices."},
    };
    // The skin gives real bone and weight data for slots 4 and 5, so in each case only the block
    // under test is missing.
    GroupPlan quad = QuadGroup("q");
    AddSkin(quad, 1, {0});
    for (const Case& c : cases) {
        msModel* model = msHost_CreateModel();
        P1Section skipped;
        skipped.chunkId = chunk::k1C4AFC56;
        skipped.data.assign(48, 0);
        // The container is written section by section here because the lists must name particular
        // slots, including sections without data.
        ContainerWriter w = StartContainer();
        w.P1Part({Vec3Section(chunk::kVertex, quad.positions),
                  Vec3Section(chunk::kNormal, quad.normals), Vec2Section(chunk::kUv, quad.uvs),
                  skipped, WordSection(chunk::kBoneIndex, quad.boneBytes),
                  WeightSection(quad.weights, 1), EmptySection(chunk::kBoneIndex, 4),
                  EmptySection(chunk::kVertex, 2), EmptySection(chunk::kNormal, 2),
                  EmptySection(chunk::kUv, 1)});
        P2Section list;
        list.items = c.items;
        // The count must not be 0: a group without vertices needs none of these blocks and would
        // import without a note.
        list.vertexCount = 4;
        w.P2Part({list});
        P3Section group;
        group.name = c.label;
        group.faces = quad.faces;
        group.boneItems = {0};
        w.P3Part({group});
        w.JointBlock({JointItem{0, 0, 0, 1, 0, 0, 0}}).MorphNamePairs({}).Mesh(MeshSection{});
        w.TrailingSections({MeshSection{}});
        bool stopped = false;
        const std::optional<std::string> result = ImportBytes(w.bytes(), model, &stopped);
        // Reading an empty optional below would be undefined, so the test has to end here if there
        // is no result.
        ASSERT_TRUE(result.has_value()) << c.label;
        // The skipped kind's warning is not the result: the note is.
        EXPECT_EQ(*result, c.expected) << c.label;
        EXPECT_TRUE(stopped) << c.label;
        // Neither meshes nor bones may remain, although the file holds a usable joint. The missing
        // block has to be found before the joints are added.
        EXPECT_EQ(msModel_GetMeshCount(model), 0) << c.label;
        EXPECT_EQ(msModel_GetBoneCount(model), 0) << c.label;
        msHost_FreeModel(model);
    }
}

// Each block is taken by the kind of the section the list names, wherever it
// stands: real files leave out texture coordinates or normals and order their
// lists freely. A group without normals or texture coordinates comes in with
// zeros there and one warning naming it.
TEST_F(MeshBuilder, ListsAreReadByKind) {
    GroupPlan quad = TracedQuad("q");
    // Two weights a vertex, on joints 3 and 4, so the joint numbers differ from the slot numbers 0
    // and 1.
    AddSkin(quad, 2, {3, 4});
    quad.weights = {0.25f, 0.75f, 0.5f, 0.5f, 1.0f, 0.0f, 0.1f, 0.9f};
    // Slots: 0 positions, 1 normals, 2 UVs, 3 bone indices, 4 weights,
    // 5 tangents.
    struct Case {
        // The two flags say whether the case's list names normals and texture coordinates; where
        // one is false, zeros are expected in the mesh. A null warnings pointer means that the
        // import must report nothing.
        const char* name;
        std::vector<int32_t> items;
        bool normals, uvs;
        const char* warnings;
    };
    const Case cases[] = {
        {"canonical", {0, 1, 2, 3, 4, 5}, true, true, nullptr},
        {"mattress",
         {0, 1, 3, 4},
         true,
         false,
         "WARN: No texture coordinates in group(s) \"mattress\": they come in with zero texture "
         "coordinates.\r\n"},
        {"bulb",
         {0, 1},
         true,
         false,
         "WARN: No texture coordinates in group(s) \"bulb\": they come in with zero texture "
         "coordinates.\r\n"},
        {"imposter",
         {0, 2},
         false,
         true,
         "WARN: No normals in group(s) \"imposter\": they come in with zero normals.\r\n"},
        {"shuffled", {5, 4, 2, 0, 3, 1}, true, true, nullptr},
        {"bare",
         {0, 3, 4},
         false,
         false,
         "WARN: No normals in group(s) \"bare\": they come in with zero normals.\r\n"
         "WARN: No texture coordinates in group(s) \"bare\": they come in with zero texture "
         "coordinates.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msModel* model = msHost_CreateModel();
        ContainerWriter w = StartContainer();
        w.P1Part({Vec3Section(chunk::kVertex, quad.positions),
                  Vec3Section(chunk::kNormal, quad.normals), Vec2Section(chunk::kUv, quad.uvs),
                  WordSection(chunk::kBoneIndex, quad.boneBytes), WeightSection(quad.weights, 2),
                  Vec3Section(chunk::kTangent, quad.normals)});
        P2Section list;
        // The sections above are the same in all cases; only this list changes. What comes in must
        // therefore follow from the list, not from which sections the file happens to hold.
        list.items = c.items;
        list.vertexCount = 4;
        w.P2Part({list});
        P3Section group;
        group.name = c.name;
        group.faces = quad.faces;
        // The bone map is set also for cases whose list names no bone block, such as "bulb". The
        // map alone must not make a group skinned.
        group.boneItems = {3, 4};
        w.P3Part({group});
        w.JointBlock(std::vector<JointItem>(5, JointItem{0, 0, 0, 1, 0, 0, 0}));
        w.MorphNamePairs({}).Mesh(MeshSection{}).TrailingSections({});
        // Starts as true, so the check below shows that the import itself sets the flag to false
        // when it finishes, with warnings or without.
        bool stopped = true;
        EXPECT_EQ(ImportBytes(w.bytes(), model, &stopped), TextOf(c.warnings));
        EXPECT_FALSE(stopped);
        ASSERT_EQ(msModel_GetMeshCount(model), 1);
        msMesh* mesh = Mesh(model, 0);
        ASSERT_EQ(msMesh_GetVertexCount(mesh), 4);
        ASSERT_EQ(msMesh_GetTriangleCount(mesh), 2);
        for (int v = 0; v < 4; ++v) {
            ExpectBits(VertexPosition(model, 0, v), HostOf(quad.positions[static_cast<size_t>(v)]),
                       "position");
        }
        // Slot 3 holds the bone indices, so a list that names it gives a skinned mesh wherever the
        // slot stands in the list.
        const bool skinned = std::find(c.items.begin(), c.items.end(), 3) != c.items.end();
        if (skinned) {
            // Vertex 3 has the last pair of weights, 0.1 and 0.9, which come in as 10 and 90
            // percent. In "shuffled" the weights are listed before the bones, and the pairs must
            // still match.
            msVertexEx* ex = msMesh_GetVertexExAt(mesh, 3);
            EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 0), 3);
            EXPECT_EQ(msVertexEx_GetBoneWeights(ex, 0), 10);
            EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 1), 4);
            EXPECT_EQ(msVertexEx_GetBoneWeights(ex, 1), 90);
        }
        for (int t = 0; t < 2; ++t) {
            msTriangleEx* tri = msMesh_GetTriangleExAt(mesh, t);
            unsigned short corners[3];
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), corners);
            for (int k = 0; k < 3; ++k) {
                Vec3 normal{};
                Vec2 uv{};
                msTriangleEx_GetNormal(tri, k, normal.data());
                msTriangleEx_GetTexCoord(tri, k, uv.data());
                // The expected value is looked up by vertex number, since the host gives normals
                // by corner. Without a normal block the host value is compared with plain zeros.
                ExpectBits(normal, c.normals ? HostOf(quad.normals[corners[k]]) : Vec3{0, 0, 0},
                           "normal");
                const Vec2 expected = c.uvs ? quad.uvs[corners[k]] : Vec2{0, 0};
                EXPECT_EQ(Bits(uv[0]), Bits(expected[0]));
                EXPECT_EQ(Bits(uv[1]), Bits(expected[1]));
            }
        }
        const std::string comment = MeshComment(model, 0);
        // Slot 5 holds the tangents. They are checked only through the comment line, which is why
        // the section could reuse the normals as data.
        EXPECT_EQ(comment.find("HasTangentArray:") != std::string::npos,
                  std::find(c.items.begin(), c.items.end(), 5) != c.items.end());
        EXPECT_EQ(comment.find("NumSkinWgts: 2") != std::string::npos, skinned);
        msHost_FreeModel(model);
    }
}

// One warning names every group without texture coordinates; a long list of
// names ends in a count.
TEST_F(MeshBuilder, OneWarningNamesTheGroups) {
    const GroupPlan quad = QuadGroup("q");
    ContainerWriter w = StartContainer();
    w.P1Part({Vec3Section(chunk::kVertex, quad.positions),
              Vec3Section(chunk::kNormal, quad.normals), Vec2Section(chunk::kUv, quad.uvs)});
    P2Section withUvs;
    withUvs.items = {0, 1, 2};
    withUvs.vertexCount = 4;
    P2Section without = withUvs;
    without.items = {0, 1};
    w.P2Part({withUvs, without});
    std::vector<P3Section> groups;
    for (int g = 0; g < 40; ++g) {
        P3Section group;
        group.name = "shelf_item_" + std::to_string(g);
        // Only group 0 uses the list with texture coordinates; the other 39 share the one without
        // and belong in the warning.
        group.linkIndex = g == 0 ? 0 : 1;
        group.faces = quad.faces;
        groups.push_back(group);
    }
    w.P3Part(groups);
    EndContainer(w);
    const std::optional<std::string> result = ImportBytes(w.bytes(), model_);
    ASSERT_TRUE(result.has_value());
    // rfind with position 0 can match only at the start, so this checks that the result begins
    // with the warning and that the names follow in group order.
    EXPECT_EQ(result->rfind("WARN: No texture coordinates in group(s) \"shelf_item_1\", "
                            "\"shelf_item_2\", ",
                            0),
              0u)
        << *result;
    EXPECT_EQ(result->find("shelf_item_0\""), std::string::npos);
    EXPECT_NE(result->find(" more: they come in with zero texture coordinates.\r\n"),
              std::string::npos)
        << *result;
    // A single line break means one warning in all, not one for each of the 39 groups.
    EXPECT_EQ(std::count(result->begin(), result->end(), '\n'), 1);
    EXPECT_EQ(msModel_GetMeshCount(model_), 40);
}

// The host keeps three bones a vertex: a fourth bone that takes a share (the
// rest of the three stored weights to 1) is dropped with one warning.
TEST_F(MeshBuilder, AFourthBoneIsDroppedWithAWarning) {
    struct Case {
        const char* name;
        Bytes4 bones;
        std::vector<float> weights; // three
        bool warned;
    };
    // The fourth bone has no stored weight, so its share is what the three leave: 1 - (0.4 + 0.3 +
    // 0.2) = 0.1 in the first case, which warns. In the second they add up to 1 and nothing is
    // lost. In the last two the fourth byte leads to no bone: 0xFF is none, and 9 is past the four
    // entries of the map.
    const Case cases[] = {
        {"four_bones", {0, 1, 2, 3}, {0.4f, 0.3f, 0.2f}, true},
        {"three_sum_to_one", {0, 1, 2, 3}, {0.5f, 0.3f, 0.2f}, false},
        {"fourth_is_none", {0, 1, 2, 0xFF}, {0.4f, 0.3f, 0.2f}, false},
        {"fourth_unmapped", {0, 1, 2, 9}, {0.4f, 0.3f, 0.2f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msModel* model = msHost_CreateModel();
        ContainerPlan plan;
        GroupPlan g = QuadGroup(c.name);
        g.weightsPerVertex = 3;
        g.boneMap = {0, 1, 2, 3};
        g.boneBytes.assign(4, Bytes4{0, 0xFF, 0xFF, 0xFF});
        // Only vertex 1 changes from case to case. The other three have one bone with weight 1, so
        // one vertex is enough to bring the warning.
        g.boneBytes[1] = c.bones;
        g.weights = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
        for (int k = 0; k < 3; ++k) {
            // Three weights a vertex put those of vertex 1 at entries 3 to 5.
            g.weights[3 + static_cast<size_t>(k)] = c.weights[static_cast<size_t>(k)];
        }
        plan.groups = {g};
        plan.joints.assign(4, JointItem{0, 0, 0, 1, 0, 0, 0});
        const std::string expected =
            std::string("WARN: Vertices bound to four bones in group(s) \"") + c.name +
            "\": the host keeps three bones a vertex, so the fourth is "
            "dropped.\r\n";
        EXPECT_EQ(ImportBytes(BuildContainer(plan), model),
                  c.warned ? std::optional<std::string>(expected) : std::nullopt);
        msVertexEx* ex = msMesh_GetVertexExAt(Mesh(model, 0), 1);
        for (int slot = 0; slot < 3; ++slot) {
            // The first three bones keep their slots whether or not the fourth was dropped.
            EXPECT_EQ(msVertexEx_GetBoneIndices(ex, slot), slot);
        }
        msHost_FreeModel(model);
    }
}

// A group without vertices reads no vertex data: its list may name sections
// without data, as the exporter writes them for an empty mesh, and the groups
// after it are still built.
TEST_F(MeshBuilder, AGroupWithoutVerticesNeedsNoVertexBlocks) {
    GroupPlan quad = QuadGroup("after");
    ContainerWriter w = StartContainer();
    w.P1Part({EmptySection(chunk::kVertex, 2), EmptySection(chunk::kNormal, 2),
              EmptySection(chunk::kUv, 1), EmptySection(chunk::kBoneIndex, 4),
              EmptySection(chunk::kSkinWeight, 0), Vec3Section(chunk::kVertex, quad.positions),
              Vec3Section(chunk::kNormal, quad.normals), Vec2Section(chunk::kUv, quad.uvs)});
    P2Section empty;
    empty.items = {0, 1, 2, 3, 4};
    // This count is what makes the empty sections acceptable: with four vertices, a list naming a
    // position section without data stops the import.
    empty.vertexCount = 0;
    P2Section filled;
    filled.items = {5, 6, 7};
    filled.vertexCount = 4;
    w.P2Part({empty, filled});
    P3Section first;
    first.name = "empty";
    first.linkIndex = 0;
    P3Section second;
    second.name = "after";
    second.linkIndex = 1;
    second.faces = quad.faces;
    w.P3Part({first, second});
    EndContainer(w);
    EXPECT_EQ(ImportBytes(w.bytes(), model_), std::nullopt);
    // The empty group still takes a mesh of its own, so the group after it is mesh 1 and not mesh
    // 0.
    ASSERT_EQ(msModel_GetMeshCount(model_), 2);
    EXPECT_EQ(msMesh_GetVertexCount(Mesh(model_, 0)), 0);
    EXPECT_EQ(msMesh_GetTriangleCount(Mesh(model_, 0)), 0);
    EXPECT_EQ(msMesh_GetVertexCount(Mesh(model_, 1)), 4);
}

// Object meshes let many groups share one element list (a TV stand: 11 groups
// on one list of 3,410 vertices); they must come in whole. What an import
// builds is bounded by host memory instead: 200 groups on one 60,000-vertex
// list would make 12 million vertices and are refused before anything is added.
TEST_F(MeshBuilder, SharedElementListsAreBoundedByHostMemory) {
    struct Case {
        int groups;
        uint32_t vertices;
        bool refused;
    };
    // The first case makes 11 * 3,410 = 37,510 host vertices, the second 200 * 60,000 =
    // 12,000,000. The file holds the list only once in either case, so its size says little about
    // what the import will build.
    for (const Case& c : {Case{11, 3410, false}, Case{200, 60000, true}}) {
        SCOPED_TRACE(std::to_string(c.groups) + " groups");
        msModel* model = msHost_CreateModel();
        std::vector<Vec3> positions(c.vertices, Vec3{1, 2, 3});
        std::vector<Vec2> uvs(c.vertices, Vec2{0, 0});
        ContainerWriter w = StartContainer();
        w.P1Part({Vec3Section(chunk::kVertex, positions), Vec3Section(chunk::kNormal, positions),
                  Vec2Section(chunk::kUv, uvs)});
        P2Section list;
        list.items = {0, 1, 2};
        list.vertexCount = c.vertices;
        w.P2Part({list});
        std::vector<P3Section> sections(static_cast<size_t>(c.groups));
        for (P3Section& section : sections) {
            section.name = "shared";
            // One triangle a group, so the load comes from the repeated vertices and not from
            // faces.
            section.faces = {0, 1, 2};
        }
        w.P3Part(sections);
        EndContainer(w);
        bool stopped = false;
        const std::optional<std::string> result = ImportBytes(w.bytes(), model, &stopped);
        if (c.refused) {
            EXPECT_EQ(result, "ERR: The model is too large to import: it would take more than "
                              "256 MB of host memory.");
            EXPECT_TRUE(stopped);
            EXPECT_EQ(msModel_GetMeshCount(model), 0);
        } else {
            EXPECT_EQ(result, std::nullopt);
            ASSERT_EQ(msModel_GetMeshCount(model), c.groups);
            // The last group is checked, as it would be the one cut short if a shared list could
            // be used only a limited number of times.
            EXPECT_EQ(msMesh_GetVertexCount(Mesh(model, c.groups - 1)), 3410);
        }
        msHost_FreeModel(model);
    }
}

// Blocks that hold fewer items than the list's vertex count are refused
// before anything is built.
TEST_F(MeshBuilder, ShortBlocksAreRefused) {
    struct Case {
        const char* label;
        int block; // which of positions, normals, uvs, bones, weights is short
        const char* expected;
    };
    const Case cases[] = {
        {"positions", 0, "ERR: Position block shorter than the vertex count."},
        {"normals", 1, "ERR: Normal block shorter than the vertex count."},
        {"uvs", 2, "ERR: UV block shorter than the vertex count."},
        {"bones", 3, "ERR: Bone index block shorter than the vertex count."},
        {"weights", 4, "ERR: Skin weight block shorter than the vertex count."},
    };
    for (const Case& c : cases) {
        msModel* model = msHost_CreateModel();
        ContainerPlan plan;
        GroupPlan g = QuadGroup(c.label);
        AddSkin(g, 2, {0, 0});
        // Five vertices; every block but the one under test holds five items.
        g.vertexCount = 5;
        if (c.block != 0) {
            g.positions.push_back({0, 0, 0});
        }
        if (c.block != 1) {
            g.normals.push_back({0, 0, 1});
        }
        if (c.block != 2) {
            g.uvs.push_back({0, 0});
        }
        if (c.block != 3) {
            g.boneBytes.push_back({0, 0xFF, 0xFF, 0xFF});
        }
        // Two weights a vertex need 2 * 5 = 10, and the helper made 8. The short case stops at 9,
        // half a vertex short, so the check must count single weights and not round up to whole
        // vertices.
        g.weights.push_back(1.0f);
        if (c.block != 4) {
            g.weights.push_back(0.0f); // 10 weights, else 9 of 10
        }
        plan.groups = {g};
        plan.joints.assign(1, JointItem{0, 0, 0, 1, 0, 0, 0});
        const std::vector<uint8_t> bytes = BuildContainer(plan);
        EXPECT_EQ(ImportBytes(bytes, model), c.expected) << c.label;
        EXPECT_EQ(msModel_GetMeshCount(model), 0) << c.label;
        msHost_FreeModel(model);
    }
}

TEST_F(MeshBuilder, TwoMorphMapsStopTheImport) {
    ContainerWriter w = StartContainer();
    const GroupPlan q = QuadGroup("first");
    w.P1Part({Vec3Section(chunk::kVertex, q.positions), Vec3Section(chunk::kNormal, q.normals),
              Vec2Section(chunk::kUv, q.uvs),
              WordSection(chunk::kMorphMap, std::vector<uint32_t>(4, 1))});
    P2Section plain;
    plain.items = {0, 1, 2};
    plain.vertexCount = 4;
    P2Section maps = plain;
    // The same section is named twice, and that already counts as two morph maps: what matters is
    // the entries in the list, not distinct sections.
    maps.items = {0, 1, 2, 3, 3};
    w.P2Part({plain, maps});
    P3Section a;
    a.name = "first";
    a.faces = q.faces;
    P3Section b = a;
    b.name = "second";
    // Only the second group uses the list with the two maps. The first is sound, yet no mesh may
    // be left, so this too is found before building starts.
    b.linkIndex = 1;
    w.P3Part({a, b});
    EndContainer(w);
    // Choosing to skip the blend groups does not avoid the stop.
    SetBlendAnswer(BlendGroups::kSkip);
    bool stopped = false;
    EXPECT_EQ(ImportBytes(w.bytes(), model_, &stopped),
              "More than one morph map present for model.");
    EXPECT_TRUE(stopped);
    EXPECT_EQ(msModel_GetMeshCount(model_), 0);
}

} // namespace
} // namespace gmdc_test
