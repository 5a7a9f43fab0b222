// The import as a whole: order of steps, the blend question, warnings, and
// that nothing is left behind on any path (the sanitizer builds see a leak).
#include <gtest/gtest.h>

#include "import_driver.h"
#include "import_test_support.h"
#include "import_texts.h"

namespace gmdc_test {
namespace {

ContainerPlan MorphPlan() {
    ContainerPlan plan;
    GroupPlan g = QuadGroup("g");
    AddMorph(g, {0, 0, 1}, false);
    plan.groups = {g};
    return plan;
}

using ImportDriver = ModelTest;

// The file with a morph slot alone in its list.
std::vector<uint8_t> MorphSlotAlone() {
    const GroupPlan q = QuadGroup("q");
    ContainerWriter w = StartContainer();
    w.P1Part({Vec3Section(chunk::kVertex, q.positions), Vec3Section(chunk::kNormal, q.normals),
              Vec2Section(chunk::kUv, q.uvs), EmptySection(chunk::kMorphSlot, 2, 4)});
    P2Section list;
    list.items = {0, 1, 2, 3};
    list.vertexCount = 4;
    w.P2Part({list});
    P3Section group;
    group.name = "q";
    group.faces = q.faces;
    w.P3Part({group});
    EndContainer(w);
    return w.bytes();
}

// The blend answer is passed in and used only by a file that reads through and
// whose lists name morph blocks (a morph slot alone is enough). (The import
// never opens a dialog: this test links no dialog layer.)
TEST_F(ImportDriver, TheBlendAnswerIsUsedOnlyWhenListsNameMorphBlocks) {
    ContainerPlan skinned;
    GroupPlan g = QuadGroup("g");
    g.tangents.assign(4, Vec3{1, 0, 0});
    AddSkin(g, 1, {0});
    skinned.groups = {g};
    skinned.joints.assign(1, JointItem{0, 0, 0, 1, 0, 0, 0});
    std::vector<uint8_t> cut = BuildContainer(MorphPlan());
    cut.resize(cut.size() - 3);
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        bool uses;
        int meshesSkipped;
        int meshesCreated;
    };
    const Case cases[] = {
        {"morph", BuildContainer(MorphPlan()), true, 1, 2},
        {"skin_no_morph", BuildContainer(skinned), false, 1, 1},
        {"morph_slot_alone", MorphSlotAlone(), true, 1, 1},
        {"morph_cut_short", cut, false, 0, 0},
    };
    using gmdc::importer::BlendGroups;
    for (const Case& c : cases) {
        EXPECT_EQ(gmdc::importer::UsesBlendAnswer(c.bytes.data(), c.bytes.size()), c.uses)
            << c.label;
        for (const BlendGroups blend : {BlendGroups::kSkip, BlendGroups::kCreate}) {
            msModel* model = msHost_CreateModel();
            const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
            gmdc::importer::ImportBytes(*context, c.bytes.data(), c.bytes.size(), model, blend);
            EXPECT_EQ(msModel_GetMeshCount(model),
                      blend == BlendGroups::kCreate ? c.meshesCreated : c.meshesSkipped)
                << c.label;
            msHost_FreeModel(model);
        }
    }
}

// A failure while reading leaves the model as it was; no blend answer is
// taken.
TEST_F(ImportDriver, ReadFailureLeavesTheModelUnchanged) {
    ContainerPlan plan = MorphPlan();
    plan.joints.assign(3, JointItem{0, 0, 0, 1, 0, 0, 0});
    std::vector<uint8_t> bytes = BuildContainer(plan);
    bytes.resize(bytes.size() - 1); // the last joint mesh section is cut
    EXPECT_EQ(ImportBytes(bytes, model_), "ERR: File read error.");
    EXPECT_EQ(msModel_GetMeshCount(model_), 0);
    EXPECT_EQ(msModel_GetBoneCount(model_), 0);
    EXPECT_EQ(BlendAnswersTaken(), 0);
}

// An import that stops, for any reason and at any group, leaves a model that
// already held meshes and bones exactly as it was: every check comes before
// the first change.
TEST_F(ImportDriver, AFailingImportLeavesTheModelAsItWas) {
    ContainerPlan first;
    first.groups = {QuadGroup("old")};
    first.joints.assign(2, JointItem{0, 0, 0, 1, 1, 2, 3});
    ASSERT_EQ(ImportBytes(BuildContainer(first), model_), std::nullopt);
    const std::string before = testing_support::ModelJsonText(model_);

    ContainerPlan rich = MorphPlan();
    rich.groups.push_back(QuadGroup("second"));
    rich.groups.push_back(QuadGroup("third"));
    rich.joints.assign(65, JointItem{0, 0, 0, 1, 0, 0, 0});
    rich.morphNamePairs = {{"", ""}, {"a", "b"}};
    struct Case {
        const char* name;
        void (*spoil)(ContainerPlan&);
        const char* expected;
    };
    const Case cases[] = {
        {"index in the last group",
         [](ContainerPlan& p) {
             p.groups[2].faces = {0, 1, 4};
         },
         "ERR: Vertex Index value out-of-range."},
        {"weight in the last group",
         [](ContainerPlan& p) {
             AddSkin(p.groups[2], 1, {0});
             p.groups[2].weights[3] = 2.0f;
         },
         "ERR: Skin weight is not a number from 0 to 1."},
        {"morph map of the first group", [](ContainerPlan& p) { p.groups[0].morphMap.clear(); },
         "NULL Morph map array"},
        {"short block in the second group", [](ContainerPlan& p) { p.groups[1].vertexCount = 5; },
         "ERR: Position block shorter than the vertex count."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerPlan plan = rich;
        c.spoil(plan);
        bool stopped = false;
        EXPECT_EQ(ImportBytes(BuildContainer(plan), model_, &stopped), c.expected);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(testing_support::ModelJsonText(model_), before);
    }
}

// A host add that fails (the model library returns -1) ends the import with
// the memory text, wherever it happens: bones, meshes, vertices, triangles,
// morph meshes. It is never a cut mesh reported as success.
TEST_F(ImportDriver, AFailingHostAddEndsTheImport) {
    ContainerPlan plan = MorphPlan();
    AddSkin(plan.groups[0], 1, {1});
    plan.joints.assign(2, JointItem{0, 0, 0, 1, 0, 0, 0});
    plan.morphNamePairs = {{"", ""}, {"a", "b"}};
    const std::vector<uint8_t> bytes = BuildContainer(plan);
    // 2 bones, 2 meshes, 8 vertices and 4 triangles.
    const int adds = 2 + 2 + 8 + 4;
    for (int n = 1; n <= adds + 1; ++n) {
        SCOPED_TRACE("add " + std::to_string(n));
        msModel* model = msHost_CreateModel();
        msHost_FailNthAdd(n);
        bool stopped = false;
        const std::optional<std::string> result = ImportBytes(bytes, model, &stopped);
        msHost_FailNthAdd(0);
        if (n <= adds) {
            EXPECT_EQ(result, "ERR: Memory Allocation Error");
            EXPECT_TRUE(stopped);
        } else {
            EXPECT_EQ(result, std::nullopt);
            EXPECT_FALSE(stopped);
            EXPECT_EQ(msModel_GetMeshCount(model), 2);
        }
        msHost_FreeModel(model);
    }
}

// (That no heap block outlives an import is checked by the property tests'
// heap counter and the sanitizers.)
TEST_F(ImportDriver, ACutInTheGroupSectionsStopsBeforeTheModel) {
    ContainerPlan plan = MorphPlan();
    plan.groups.push_back(QuadGroup("second"));
    std::vector<uint8_t> bytes = BuildContainer(plan);
    // Cut inside the second group's face indices: the first group's block and
    // all P1 blocks are held at that moment.
    const size_t tail = 4 + 4 + 4 + 4 + 4; // bone count, A, B, C and trailing counts
    bytes.resize(bytes.size() - tail - 4 - 2 * 3);
    EXPECT_EQ(ImportBytes(bytes, model_), "ERR: File read error.");
    EXPECT_EQ(msModel_GetMeshCount(model_), 0);
}

// An import after a successful one starts afresh: its refusal adds nothing.
TEST_F(ImportDriver, AnImportAfterASuccessfulOneStartsAfresh) {
    ASSERT_EQ(ImportBytes(BuildContainer(MorphPlan()), model_), std::nullopt);
    ContainerPlan plan;
    GroupPlan g = QuadGroup("bad");
    g.faces = {0, 1, 9};
    plan.groups = {g};
    EXPECT_EQ(ImportBytes(BuildContainer(plan), model_), "ERR: Vertex Index value out-of-range.");
    EXPECT_EQ(msModel_GetMeshCount(model_), 2); // the first import's base and morph mesh
}

// Warnings come back as one text once the import succeeded; a later error
// replaces them.
TEST_F(ImportDriver, WarningsAreTheResultOfASuccessfulImport) {
    const GroupPlan q = QuadGroup("q");
    P1Section skipped;
    skipped.chunkId = chunk::kCB7206A1;
    skipped.data.assign(8, 0);
    auto build = [&](std::vector<uint32_t> faces, const std::string& name) {
        ContainerWriter w = StartContainer();
        w.P1Part({skipped, Vec3Section(chunk::kVertex, q.positions),
                  Vec3Section(chunk::kNormal, q.normals), Vec2Section(chunk::kUv, q.uvs)});
        P2Section list;
        list.items = {1, 2, 3};
        list.vertexCount = 4;
        w.P2Part({list});
        P3Section group;
        group.name = name;
        group.faces = faces;
        w.P3Part({group});
        EndContainer(w);
        return w.bytes();
    };
    EXPECT_EQ(ImportBytes(build({0, 1, 2}, std::string(40, 'n')), model_),
              "WARN: Unhandled CB7206A1 Block present.\r\nModel name(s) were truncated.\r\n");
    EXPECT_EQ(ImportBytes(build({0, 1, 7}, "x"), model_), "ERR: Vertex Index value out-of-range.");
    // Nothing is carried into the next run.
    ContainerPlan clean;
    clean.groups = {QuadGroup("clean")};
    EXPECT_EQ(ImportBytes(BuildContainer(clean), model_), std::nullopt);
}

// Both head forms and every version import the same model.
TEST_F(ImportDriver, AllVersionsAndHeadForms) {
    for (uint32_t version : {1u, 2u, 4u}) {
        for (bool longHead : {true, false}) {
            msModel* model = msHost_CreateModel();
            ContainerPlan plan;
            GroupPlan g = QuadGroup("g");
            AddSkin(g, 2, {1, 0});
            plan.groups = {g};
            plan.version = version;
            plan.longHead = longHead;
            plan.joints.assign(2, JointItem{0, 0, 0, 1, 0, 0, 0});
            ASSERT_EQ(ImportBytes(BuildContainer(plan), model), std::nullopt) << version;
            ASSERT_EQ(msModel_GetMeshCount(model), 1);
            msMesh* mesh = msModel_GetMeshAt(model, 0);
            EXPECT_EQ(msMesh_GetTriangleCount(mesh), 2);
            // Version 1 has no bone index list: every map slot is none.
            EXPECT_EQ(msVertex_GetBoneIndex(msMesh_GetVertexAt(mesh, 0)), version == 1 ? -1 : 1);
            msHost_FreeModel(model);
        }
    }
}

TEST_F(ImportDriver, NullFileIsAReadError) {
    EXPECT_EQ(ImportFromFile(nullptr, model_), "ERR: File read error.");
}

TEST_F(ImportDriver, ErrorTextTable) {
    using gmdc::importer::ImportErrorText;
    for (int code = 0; code < 4; ++code) {
        EXPECT_EQ(ImportErrorText(code), nullptr);
    }
    EXPECT_STREQ(ImportErrorText(4), "ERR: Undefined general error.");
    EXPECT_STREQ(ImportErrorText(11), "ERR: Parse error - not at file end");
    EXPECT_STREQ(ImportErrorText(25), "ERR: Unhandled P1 extension block present.");
    EXPECT_STREQ(ImportErrorText(36), "ERR: Misordered hunk_id.");
    EXPECT_STREQ(ImportErrorText(37), "ERR: Vertex Index value out-of-range.");
    EXPECT_EQ(ImportErrorText(38), nullptr);
    EXPECT_EQ(ImportErrorText(-1), nullptr);
}

// The steps stop with an error code's text; a code without one would stop with
// the general error, never with an empty stop that reads as success.
TEST_F(ImportDriver, ErrorCodesAlwaysStop) {
    using namespace gmdc::importer;
    EXPECT_EQ(TextOf(ImportError(kErrFileRead)), "ERR: File read error.");
    EXPECT_EQ(TextOf(ImportError(kErrVertexIndexRange)), "ERR: Vertex Index value out-of-range.");
    EXPECT_EQ(TextOf(ImportError(static_cast<ImportErrorCode>(2))),
              "ERR: Undefined general error.");
    EXPECT_EQ(TextOf(ImportError(static_cast<ImportErrorCode>(99))),
              "ERR: Undefined general error.");
}

} // namespace
} // namespace gmdc_test
