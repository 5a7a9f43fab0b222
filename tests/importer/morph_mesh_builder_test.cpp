// Morph meshes: names, comments, reference numbers, moved vertices and
// normals, and the notes that stop a morph.
#include <gtest/gtest.h>

#include "import_test_support.h"

namespace gmdc_test {
namespace {

// The sum stays in Vec3's own element type. The results are compared as bit patterns, so adding in
// a wider type could round to a different last bit and fail the check.
Vec3 Sum(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// A quad with two morphs: vertex 0 moves in morph 0 only, vertex 1 in morph 1
// only, vertex 2 in both, vertex 3 in none.
GroupPlan TwoMorphQuad(bool normalDeltas) {
    GroupPlan g = QuadGroup("face");
    // Each coordinate differs from the others, so a swapped axis or vertex shows up in the
    // comparison.
    g.positions = {{1.5f, 2, 3}, {4, 5.25f, 6}, {7, 8, 9.125f}, {10, 11, 12}};
    g.normals = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}, {1, 0, 0}};
    // The 9s sit at vertices the map leaves unmarked for that morph. A builder that ignored the
    // map would move vertex 1 of morph 0 from 4 to 13 on x, which no expected value allows.
    g.morphDeltas = {{{0.1f, 0.2f, 0.3f}, {9, 9, 9}, {0.01f, 0.02f, 0.03f}, {9, 9, 9}},
                     {{9, 9, 9}, {-0.5f, 0.25f, 1e-3f}, {1, 1, 1}, {9, 9, 9}}};
    // Without this block the group has no normal deltas at all, which imports. One block fewer
    // than there are morphs is a different case and stops the import. The 7s do for normals what
    // the 9s do for positions.
    if (normalDeltas) {
        g.morphNormalDeltas = {{{0, 0.5f, 0}, {7, 7, 7}, {0.3f, 0, 0}, {7, 7, 7}},
                               {{7, 7, 7}, {0, 0, -0.25f}, {0, 0.125f, 0}, {7, 7, 7}}};
    }
    // One word per vertex, one byte per morph, lowest byte first; a nonzero byte marks the vertex.
    // 0x00000201 has 1 in the byte of morph 0 and 2 in that of morph 1, so vertex 2 moves in both.
    // The byte values 1 and 2 are also the positions of the two name pairs in the plan.
    g.morphMap = {0x00000001u, 0x00000200u, 0x00000201u, 0x00000000u};
    return g;
}

ContainerPlan TwoMorphPlan(bool normalDeltas) {
    ContainerPlan plan;
    // The second group has no morphs, so it shows whether a base mesh after the morph meshes lands
    // in the right place and keeps its plain comment.
    plan.groups = {TwoMorphQuad(normalDeltas), QuadGroup("plain")};
    // Pair 0 is a blank entry: morph 0 is expected to take pair 1 and morph 1 to take pair 2.
    plan.morphNamePairs = {{"", ""}, {"smile", "smile_n"}, {"frown", "frown_n"}};
    return plan;
}

using MorphMeshBuilder = ModelTest;

TEST_F(MorphMeshBuilder, MorphMeshesFollowTheirBaseMesh) {
    SetBlendAnswer(BlendGroups::kCreate);
    ASSERT_EQ(ImportBytes(BuildContainer(TwoMorphPlan(true)), model_), std::nullopt);
    // Two groups and two morphs: face is mesh 0, its morphs are 1 and 2, and plain follows at 3.
    ASSERT_EQ(msModel_GetMeshCount(model_), 4);
    EXPECT_EQ(MeshName(model_, 0), "face");
    // The MorphRefNum line stands in the comment of the base mesh that has morphs; plain, checked
    // below, has none. Its number is repeated after the tilde in the names of the morph meshes,
    // which ties them to their base.
    EXPECT_EQ(MeshComment(model_, 0), "ModelName: face\r\nOpacity: 0\r\nMorphRefNum: 0\r\n");
    EXPECT_EQ(MeshName(model_, 1), "~00MORPHMOD.0");
    EXPECT_EQ(MeshComment(model_, 1), "MorphNames: smile smile_n\r\n");
    EXPECT_EQ(MeshName(model_, 2), "~00MORPHMOD.1");
    EXPECT_EQ(MeshComment(model_, 2), "MorphNames: frown frown_n\r\n");
    EXPECT_EQ(MeshName(model_, 3), "plain");
    EXPECT_EQ(MeshComment(model_, 3), "ModelName: plain\r\nOpacity: 0\r\n");
    for (int m : {1, 2}) {
        msMesh* mesh = Mesh(model_, m);
        EXPECT_EQ(msMesh_GetFlags(mesh), 0);
        EXPECT_EQ(msMesh_GetVertexCount(mesh), 4);
        EXPECT_EQ(msMesh_GetTriangleCount(mesh), 2);
        for (int v = 0; v < 4; ++v) {
            // A vertex without a bone reads differently in the two records: 255 in the vertex
            // itself, but -1 with weight 0 in the three extra slots.
            EXPECT_EQ(msVertex_GetBoneIndex(msMesh_GetVertexAt(mesh, v)), 255);
            for (int slot = 0; slot < 3; ++slot) {
                EXPECT_EQ(msVertexEx_GetBoneIndices(msMesh_GetVertexExAt(mesh, v), slot), -1);
                EXPECT_EQ(msVertexEx_GetBoneWeights(msMesh_GetVertexExAt(mesh, v), slot), 0);
            }
        }
        // The triangles must use the same vertex indices as the base mesh, so that vertex v of a
        // morph stands for vertex v of its base. The position and normal tests below count on
        // this.
        for (int t = 0; t < 2; ++t) {
            unsigned short base[3], morph[3];
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(Mesh(model_, 0), t), base);
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), morph);
            EXPECT_EQ(std::vector<unsigned short>(base, base + 3),
                      std::vector<unsigned short>(morph, morph + 3));
            EXPECT_EQ(msTriangle_GetSmoothingGroup(msMesh_GetTriangleAt(mesh, t)), 0);
        }
    }
}

// Marked vertices move by their delta (single-precision sums); the others keep
// the base position and normals.
TEST_F(MorphMeshBuilder, OnlyMarkedVerticesMove) {
    SetBlendAnswer(BlendGroups::kCreate);
    // Built a second time to compute the expected values from. It needs the same argument as the
    // plan that is imported: with false, the normal delta lists read below would be empty.
    const GroupPlan g = TwoMorphQuad(true);
    ASSERT_EQ(ImportBytes(BuildContainer(TwoMorphPlan(true)), model_), std::nullopt);
    // The morph map written out by hand: row 0 follows the low bytes 1, 0, 1, 0 and row 1 the next
    // bytes 0, 2, 2, 0.
    const bool moves[2][4] = {{true, false, true, false}, {false, true, true, false}};
    for (int k = 0; k < 2; ++k) {
        for (int v = 0; v < 4; ++v) {
            const Vec3 base = HostOf(g.positions[static_cast<size_t>(v)]);
            // Base and delta are both turned into host axes before they are added. For vertex 0 of
            // morph 0 the file's z values, 3 and 0.3, therefore meet in the host's y.
            const Vec3 expected =
                moves[k][v]
                    ? Sum(base,
                          HostOf(g.morphDeltas[static_cast<size_t>(k)][static_cast<size_t>(v)]))
                    : base;
            ExpectBits(VertexPosition(model_, 1 + k, v), expected,
                       "morph " + std::to_string(k) + " vertex " + std::to_string(v));
        }
        for (int t = 0; t < 2; ++t) {
            for (int c = 0; c < 3; ++c) {
                // The face list is flat, three vertex indices per triangle, so corner 2 of
                // triangle 1 is entry 5. The plan holds normals by vertex and the model gives them
                // by corner, hence the way through this index.
                const uint32_t i = g.faces[static_cast<size_t>(3 * t + c)];
                const Vec3 base = HostOf(g.normals[i]);
                const Vec3 expected =
                    moves[k][i] ? Sum(base, HostOf(g.morphNormalDeltas[static_cast<size_t>(k)][i]))
                                : base;
                ExpectBits(CornerNormal(model_, 1 + k, t, c), expected, "normal");
                float uv[2], baseUv[2];
                msTriangleEx_GetTexCoord(msMesh_GetTriangleExAt(Mesh(model_, 1 + k), t), c, uv);
                msTriangleEx_GetTexCoord(msMesh_GetTriangleExAt(Mesh(model_, 0), t), c, baseUv);
                // Texture coordinates have no deltas, so a morph mesh must carry those of its base
                // bit for bit, moved vertex or not.
                EXPECT_EQ(Bits(uv[0]), Bits(baseUv[0]));
                EXPECT_EQ(Bits(uv[1]), Bits(baseUv[1]));
            }
        }
    }
}

// The normals are compared with those of the imported base mesh, not with the plan, so this holds
// whatever the conversion does to them on the way.
TEST_F(MorphMeshBuilder, WithoutNormalDeltasNormalsAreTheBases) {
    SetBlendAnswer(BlendGroups::kCreate);
    ASSERT_EQ(ImportBytes(BuildContainer(TwoMorphPlan(false)), model_), std::nullopt);
    for (int k = 0; k < 2; ++k) {
        for (int t = 0; t < 2; ++t) {
            for (int c = 0; c < 3; ++c) {
                ExpectBits(CornerNormal(model_, 1 + k, t, c), CornerNormal(model_, 0, t, c),
                           "normal");
            }
        }
    }
}

TEST_F(MorphMeshBuilder, AnswerNoBuildsBaseMeshesOnly) {
    SetBlendAnswer(BlendGroups::kSkip);
    ASSERT_EQ(ImportBytes(BuildContainer(TwoMorphPlan(true)), model_), std::nullopt);
    // The plan that gives four meshes with the other answer gives two here. The MorphRefNum line
    // goes too, and plain moves up to index 1.
    ASSERT_EQ(msModel_GetMeshCount(model_), 2);
    EXPECT_EQ(MeshComment(model_, 0), "ModelName: face\r\nOpacity: 0\r\n");
    EXPECT_EQ(MeshName(model_, 1), "plain");
}

// The reference number counts the meshes the model held before the import.
TEST_F(MorphMeshBuilder, ReferenceNumbersCountExistingMeshes) {
    SetBlendAnswer(BlendGroups::kCreate);
    // Three empty meshes take indices 0 to 2. The import then adds a at 3, its morph at 4, b at 5,
    // c at 6 and the morph of c at 7.
    for (int i = 0; i < 3; ++i) {
        msModel_AddMesh(model_);
    }
    ContainerPlan plan;
    GroupPlan a = QuadGroup("a");
    AddMorph(a, {0, 0, 1}, false);
    GroupPlan c = QuadGroup("c");
    AddMorph(c, {0, 1, 0}, false);
    plan.groups = {a, QuadGroup("b"), c};
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    ASSERT_EQ(msModel_GetMeshCount(model_), 3 + 5);
    EXPECT_EQ(MeshComment(model_, 3), "ModelName: a\r\nOpacity: 0\r\nMorphRefNum: 3\r\n");
    EXPECT_EQ(MeshName(model_, 4), "~03MORPHMOD.0");
    // The number is not the index of the mesh in the model. It is the mesh count before the import
    // plus the position of the group: c is mesh 6, but 3 + 2 gives 5.
    EXPECT_EQ(MeshComment(model_, 6), "ModelName: c\r\nOpacity: 0\r\nMorphRefNum: 5\r\n");
    EXPECT_EQ(MeshName(model_, 7), "~05MORPHMOD.0");

    // A second import counts from the meshes the first one left.
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    // Eight meshes stand in the model now, so a gets 8 + 0 and c gets 8 + 2, although c itself
    // becomes mesh 11 and its morph mesh 12.
    EXPECT_EQ(MeshComment(model_, 8), "ModelName: a\r\nOpacity: 0\r\nMorphRefNum: 8\r\n");
    EXPECT_EQ(MeshName(model_, 9), "~08MORPHMOD.0");
    EXPECT_EQ(MeshName(model_, 12), "~10MORPHMOD.0");
}

TEST_F(MorphMeshBuilder, ThreeDigitReferenceNumber) {
    SetBlendAnswer(BlendGroups::kCreate);
    // The number is padded to two digits but not cut to them: 3 is written 03, 10 stays 10 and 123
    // keeps its three digits.
    for (int i = 0; i < 123; ++i) {
        msModel_AddMesh(model_);
    }
    ContainerPlan plan;
    GroupPlan g = QuadGroup("g");
    for (int k = 0; k < 3; ++k) {
        AddMorph(g, {0, 0, static_cast<float>(k)}, true);
    }
    plan.groups = {g};
    plan.morphNamePairs = {{"", ""}, {"a", "b"}, {"c", "d"}, {"e", "f"}};
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    // The base mesh is 123 and its morphs are 124 to 126, so the last one is morph 2 and takes
    // pair 3. Morph 0 has a zero delta and still gets its mesh, or this index would not exist.
    EXPECT_EQ(MeshName(model_, 126), "~123MORPHMOD.2");
    EXPECT_EQ(MeshComment(model_, 126), "MorphNames: e f\r\n");
}

// Pairs the file does not supply are empty: the key, two blanks, the break.
TEST_F(MorphMeshBuilder, MissingPairGivesEmptyNames) {
    SetBlendAnswer(BlendGroups::kCreate);
    ContainerPlan plan;
    GroupPlan g = QuadGroup("g");
    AddMorph(g, {0, 0, 1}, false);
    plan.groups = {g};
    // The one pair supplied is pair 0, while morph 0 looks for pair 1. Its words must not turn up
    // in the comment instead.
    plan.morphNamePairs = {{"zero", "pair"}};
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    EXPECT_EQ(MeshComment(model_, 1), "MorphNames:  \r\n");
}

// A map without morph deltas takes the blend answer but builds no morph mesh.
TEST_F(MorphMeshBuilder, MapWithoutDeltasBuildsNoMorph) {
    ContainerPlan plan;
    GroupPlan g = QuadGroup("g");
    // One word for each of the four vertices, each marking morph 0, for which the group has no
    // deltas.
    g.morphMap.assign(4, 1);
    plan.groups = {g};
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    EXPECT_EQ(BlendAnswersTaken(), 1);
    EXPECT_EQ(msModel_GetMeshCount(model_), 1);
    EXPECT_EQ(MeshComment(model_, 0), "ModelName: g\r\nOpacity: 0\r\n");
}

// More morphs than a group holds: refused when they are to be built, else the
// base mesh alone.
// A morph map word keys four delta sets: four come in as four channels, a
// fifth is refused when morphs are to be built, else the base mesh alone.
TEST_F(MorphMeshBuilder, FourDeltaSetsAndNoMore) {
    ContainerPlan plan;
    GroupPlan g = QuadGroup("four");
    // Each set lifts the quad by a different height, 1 to 4, so channels that trade places are
    // noticed.
    for (int k = 0; k < 4; ++k) {
        AddMorph(g, {0, 0, static_cast<float>(k + 1)}, false);
    }
    plan.groups = {QuadGroup("before"), g};
    plan.morphNamePairs = {{"", ""}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
    SetBlendAnswer(BlendGroups::kCreate);
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    ASSERT_EQ(msModel_GetMeshCount(model_), 6);
    for (int k = 0; k < 4; ++k) {
        // The group four is second in the plan, after a group without morphs. Its number is
        // therefore 01, its base is mesh 1 and its morphs start at mesh 2.
        EXPECT_EQ(MeshName(model_, 2 + k), "~01MORPHMOD." + std::to_string(k));
        // The file's z is the host's y.
        EXPECT_EQ(VertexPosition(model_, 2 + k, 0)[1],
                  VertexPosition(model_, 1, 0)[1] + static_cast<float>(k + 1));
    }
    EXPECT_EQ(MeshComment(model_, 5), "MorphNames: d 4\r\n");

    // The fifth set goes into the same plan, so the two imports that follow differ from the one
    // above by this set alone.
    AddMorph(plan.groups[1], {0, 0, 5}, false);
    msModel* refused = msHost_CreateModel();
    EXPECT_EQ(ImportBytes(BuildContainer(plan), refused),
              "ERR: More than four morph delta sets in one group.");
    // The group in front is sound and would import by itself. A count of 0 shows that the refusal
    // comes before any group is built.
    EXPECT_EQ(msModel_GetMeshCount(refused), 0);
    msHost_FreeModel(refused);

    msModel* other = msHost_CreateModel();
    SetBlendAnswer(BlendGroups::kSkip);
    EXPECT_EQ(ImportBytes(BuildContainer(plan), other), std::nullopt);
    ASSERT_EQ(msModel_GetMeshCount(other), 2);
    EXPECT_EQ(MeshName(other, 1), "four");
    msHost_FreeModel(other);
}

// A morph that cannot be built ends the import with a note before anything
// is built; with "Create blend groups?" answered no, the same file imports.
TEST_F(MorphMeshBuilder, MissingMorphBlocksStopWithNotes) {
    struct Case {
        const char* name;
        bool normalDeltas;
        // A plain function pointer, so the lambdas in the table must not capture anything; the
        // plan to change comes in as the argument.
        void (*spoil)(ContainerPlan&);
        const char* expected;
    };
    const Case cases[] = {
        // Two morphs, one normal delta block: morph 1 lacks its normals.
        {"normals of morph 1", true,
         [](ContainerPlan& plan) { plan.groups[0].morphNormalDeltas.pop_back(); },
         "NULL Morph normal array"},
        // No map in the first group; the second keeps the blend answer in use.
        {"no map", false,
         [](ContainerPlan& plan) {
             plan.groups[0].morphMap.clear();
             plan.groups[1].morphMap.assign(4, 0);
         },
         "NULL Morph map array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerPlan plan = TwoMorphPlan(c.normalDeltas);
        c.spoil(plan);
        msModel* model = msHost_CreateModel();
        SetBlendAnswer(BlendGroups::kCreate);
        bool stopped = false;
        EXPECT_EQ(ImportBytes(BuildContainer(plan), model, &stopped), c.expected);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(msModel_GetMeshCount(model), 0);
        SetBlendAnswer(BlendGroups::kSkip);
        // The same model is used again after the stopped import. The count of 2 below is therefore
        // also a check that the first attempt left nothing behind.
        EXPECT_EQ(ImportBytes(BuildContainer(plan), model), std::nullopt);
        EXPECT_EQ(msModel_GetMeshCount(model), 2);
        msHost_FreeModel(model);
    }
}

TEST_F(MorphMeshBuilder, MorphDeltaSlotWithoutBlock) {
    SetBlendAnswer(BlendGroups::kCreate);
    const GroupPlan q = QuadGroup("q");
    // The parts are written one by one here, because the morph vertex section has to be present
    // and yet hold no deltas while the map marks all four vertices.
    ContainerWriter w = StartContainer();
    w.P1Part({Vec3Section(chunk::kVertex, q.positions), Vec3Section(chunk::kNormal, q.normals),
              Vec2Section(chunk::kUv, q.uvs), EmptySection(chunk::kMorphVertex, 2),
              WordSection(chunk::kMorphMap, std::vector<uint32_t>(4, 1))});
    P2Section list;
    // These are the positions of the sections just written; 3 is the empty morph vertex section.
    list.items = {0, 1, 2, 3, 4};
    list.vertexCount = 4;
    w.P2Part({list});
    P3Section group;
    group.name = "q";
    group.faces = q.faces;
    w.P3Part({group});
    EndContainer(w);
    EXPECT_EQ(ImportBytes(w.bytes(), model_), "NULL Morph vert array");
    EXPECT_EQ(msModel_GetMeshCount(model_), 0);
}

TEST_F(MorphMeshBuilder, ShortMorphBlocksAreRefused) {
    SetBlendAnswer(BlendGroups::kCreate);
    struct Case {
        int block; // deltas, map, normal deltas
        const char* expected;
    };
    const Case cases[] = {{0, "ERR: Morph delta block shorter than the vertex count."},
                          {1, "ERR: Morph map block shorter than the vertex count."},
                          {2, "ERR: Morph normal block shorter than the vertex count."}};
    for (const Case& c : cases) {
        msModel* model = msHost_CreateModel();
        ContainerPlan plan = TwoMorphPlan(true);
        GroupPlan& g = plan.groups[0];
        // One entry is taken from the end, leaving three for four vertices. The missing one
        // belongs to vertex 3, which neither morph marks, so the length is checked whether or not
        // the entry would be used.
        if (c.block == 0) {
            g.morphDeltas[0].pop_back();
        } else if (c.block == 1) {
            g.morphMap.pop_back();
        } else {
            g.morphNormalDeltas[0].pop_back();
        }
        EXPECT_EQ(ImportBytes(BuildContainer(plan), model), c.expected) << c.block;
        EXPECT_EQ(msModel_GetMeshCount(model), 0);
        msHost_FreeModel(model);
    }
}

// Morph slots in front of the bone blocks move the bone blocks back.
TEST_F(MorphMeshBuilder, MorphSlotsComeBeforeBoneBlocks) {
    // No morph mesh is built with this answer, yet the morph slots still have to be counted when
    // the bone blocks are looked up.
    SetBlendAnswer(BlendGroups::kSkip);
    ContainerPlan plan;
    GroupPlan g = QuadGroup("g");
    AddSkin(g, 2, {3, 4});
    AddMorph(g, {0, 0, 1}, false);
    AddMorph(g, {0, 1, 0}, false);
    plan.groups = {g};
    // Five joints, so that the bone indices 3 and 4 exist.
    plan.joints.assign(5, JointItem{0, 0, 0, 1, 0, 0, 0});
    ASSERT_EQ(ImportBytes(BuildContainer(plan), model_), std::nullopt);
    msVertexEx* ex = msMesh_GetVertexExAt(Mesh(model_, 0), 0);
    EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 0), 3);
    EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 1), 4);
    // Weights are read in percent: the second of the two bones has half.
    EXPECT_EQ(msVertexEx_GetBoneWeights(ex, 1), 50);
}

} // namespace
} // namespace gmdc_test
