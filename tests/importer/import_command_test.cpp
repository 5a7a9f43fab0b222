// The import command through the dialog stand-ins: confirmation, open dialog,
// result box and result code; and the plug-in object around it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dialog_expectations.h"
#include "dialog_script.h"
#include "import_driver.h"
#include "import_test_support.h"
#include "plugin_frame.h"
#include "scratch_path.h"

namespace gmdc_test {
namespace {

// Caption of the box that shows an import's outcome; the confirmation box and the blend question
// have captions of their own.
constexpr const char kResultCaption[] = "Sims2 Vorlane Import V4.00";

// A file in the temporary folder, removed when the test ends.
class TempFile {
  public:
    TempFile(const std::string& name, const std::vector<uint8_t>& bytes)
        : path_(testing_support::ScratchPath(name)) {
        EXPECT_TRUE(WriteFileBytes(path_, bytes));
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// One quad with no morphs, which imports without a box: neither the blend question nor a warning
// comes up.
std::vector<uint8_t> CleanContainer() {
    ContainerPlan plan;
    plan.groups = {QuadGroup("quad")};
    return BuildContainer(plan);
}

// A fresh model and fresh dialog scripts for each test.
class ImportCommand : public ModelTest {
  protected:
    void SetUp() override {
        // The scripts and recorded calls lie outside the fixture, so they are cleared before the
        // test and again after it; a responder or queued path left over could answer the dialogs
        // of the next one.
        hostui::Reset();
        ModelTest::SetUp();
    }
    void TearDown() override {
        ModelTest::TearDown();
        hostui::Reset();
    }
};

TEST_F(ImportCommand, NullModelDoesNothing) {
    EXPECT_EQ(RunImportCommand(nullptr), -1);
    EXPECT_TRUE(hostui::DialogCalls().empty());
    EXPECT_TRUE(hostui::MessageCalls().empty());
}

TEST_F(ImportCommand, OpenDialogFields) {
    // No path stands for a user who closed the open dialog. That counts as a result of 0, unlike
    // Cancel in the confirmation box, which gives -1.
    hostui::QueueDialogAnswer(std::nullopt);
    EXPECT_EQ(RunImportCommand(model_), 0);
    EXPECT_TRUE(hostui::MessageCalls().empty()); // empty model: no confirmation
    ASSERT_EQ(hostui::DialogCalls().size(), 1u);
    hostui::DialogCall expected = testing_support::PlugInDialog();
    expected.save = false;
    // An array, not a pointer, so that sizeof counts the embedded zero bytes. The written \0 at
    // the end and the one the compiler adds give the two zeros that end a Windows filter list, and
    // both are compared.
    const char filter[] = "SimPE Files (*.simpe;*.5gd)\0*.simpe;*.5gd\0SimPE (*.simpe)\0*.simpe\0"
                          "GMDC (*.5gd)\0*.5gd\0All Files (*.*)\0*.*\0";
    expected.filter = std::string(filter, sizeof filter);
    expected.title = "Sims2 Vorlane Importer V4.00 - created by Pellworth";
    expected.flags = 0x1804u;
    testing_support::ExpectSameDialog(hostui::DialogCalls()[0], expected);
    EXPECT_EQ(msModel_GetMeshCount(model_), 0);
}

TEST_F(ImportCommand, CleanImportShowsNothing) {
    TempFile file("clean.5gd", CleanContainer());
    hostui::QueueDialogAnswer(file.path());
    EXPECT_EQ(RunImportCommand(model_), 0);
    EXPECT_TRUE(hostui::MessageCalls().empty());
    EXPECT_EQ(msModel_GetMeshCount(model_), 1);
}

TEST_F(ImportCommand, ConfirmationOverAnExistingModel) {
    msModel_AddMesh(model_);
    TempFile file("over.5gd", CleanContainer());
    // Cancel goes first: its round must leave the one mesh alone, so the count of 2 after the loop
    // comes from the OK round. Had Cancel imported as well, the count would be 3.
    for (int answer : {IDCANCEL, IDOK}) {
        hostui::Reset();
        hostui::SetMessageResponder([answer](const hostui::MessageCall&) { return answer; });
        hostui::QueueDialogAnswer(file.path());
        EXPECT_EQ(RunImportCommand(model_), answer == IDOK ? 0 : -1);
        ASSERT_EQ(hostui::MessageCalls().size(), 1u);
        const hostui::MessageCall& box = hostui::MessageCalls()[0];
        EXPECT_TRUE(box.ownerNull);
        EXPECT_EQ(box.text, "If you import over another model,\r\nresults may be unreliable.\r\n"
                            "Do you want to continue?");
        EXPECT_EQ(box.caption, "Sims2 Vorlane Importer V4.00");
        EXPECT_EQ(box.type, 0x1u);
        EXPECT_EQ(hostui::DialogCalls().size(), answer == IDOK ? 1u : 0u);
    }
    // OK appended the import after the existing mesh.
    ASSERT_EQ(msModel_GetMeshCount(model_), 2);
    EXPECT_EQ(MeshName(model_, 1), "quad");
}

// A file that cannot be opened gives -1 with no box, unlike one that opens but is no container,
// which gets an error text in ResultBoxAndCode.
TEST_F(ImportCommand, MissingFileFailsSilently) {
    hostui::QueueDialogAnswer(testing_support::ScratchPath("no-such-file.5gd"));
    EXPECT_EQ(RunImportCommand(model_), -1);
    EXPECT_TRUE(hostui::MessageCalls().empty());
}

struct ResultCase {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string text;
    int result;
};

// Every text is shown in one box with the same caption and icon. A text that
// stopped the import fails the command, whatever its prefix, and the model is
// left as it was; warnings of an import that completed never fail it.
TEST_F(ImportCommand, ResultBoxAndCode) {
    ContainerPlan warned;
    warned.groups = {QuadGroup(std::string(40, 'w'))};
    ContainerPlan noted;
    GroupPlan g = QuadGroup("n");
    g.normals.clear(); // DataLength 0: a normal block without data
    noted.groups = {g};
    // The container can end after this one section, because reading stops at the unknown id. The
    // message counts slots from 1, so the first section is slot 1.
    ContainerWriter unknown = StartContainer();
    unknown.P1Part({EmptySection(0x12345678u, 0)});
    ContainerPlan noMap;
    GroupPlan m = QuadGroup("m");
    AddMorph(m, {0, 0, 1}, false);
    // Group m keeps its morph but loses its map; the group after it has one, with a zero for each
    // of its four vertices.
    m.morphMap.clear();
    noMap.groups = {m, QuadGroup("after")};
    noMap.groups[1].morphMap.assign(4, 0);
    ContainerPlan outOfRange;
    outOfRange.groups = {QuadGroup("a"), QuadGroup("b")};
    // A quad has vertices 0 to 3, so 9 is out of range. The bad index is in the second group to
    // show that the valid first one is not left in the model.
    outOfRange.groups[1].faces = {0, 1, 9};
    const std::vector<uint8_t> noUvBlockBytes = [&] {
        // The same quad with a list of positions and normals only.
        const GroupPlan q = QuadGroup("glass");
        ContainerWriter w = StartContainer();
        w.P1Part(
            {Vec3Section(chunk::kVertex, q.positions), Vec3Section(chunk::kNormal, q.normals)});
        P2Section list;
        // Items 0 and 1 are the two sections of the part above, positions and normals; without
        // texture coordinates the import still completes, with a warning.
        list.items = {0, 1};
        list.vertexCount = 4;
        w.P2Part({list});
        P3Section group;
        group.name = "glass";
        group.faces = q.faces;
        w.P3Part({group});
        EndContainer(w);
        return w.bytes();
    }();
    // Eight bytes are too few for a head and give a read error, while 80 zero bytes hold a whole
    // one and get as far as the file type. The texts without an ERR prefix that stop an import
    // fail the command too.
    const ResultCase cases[] = {
        {"not_a_container", {1, 2, 3, 4, 5, 6, 7, 8}, "ERR: File read error.", -1},
        {"wrong_type", std::vector<uint8_t>(80, 0), "ERR: Unknown file type (not 0xAC4F8687).", -1},
        {"out_of_range", BuildContainer(outOfRange), "ERR: Vertex Index value out-of-range.", -1},
        {"note", BuildContainer(noted), "NULL NormArray ptr", -1},
        {"morph_note", BuildContainer(noMap), "NULL Morph map array", -1},
        {"unknown_chunk", unknown.bytes(), "Unrecognized Chunk ID 0x12345678 present in slot 1.",
         -1},
        {"warning", BuildContainer(warned), "Model name(s) were truncated.\r\n", 0},
        {"no_uvs", noUvBlockBytes,
         "WARN: No texture coordinates in group(s) \"glass\": they come in with zero texture "
         "coordinates.\r\n",
         0},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.label);
        hostui::Reset();
        TempFile file(std::string(c.label) + ".5gd", c.bytes);
        hostui::QueueDialogAnswer(file.path());
        // A blend question, should one come, is answered yes. It would come before the result box,
        // which is why that box is taken from the back of the list.
        hostui::SetMessageResponder([](const hostui::MessageCall&) { return IDYES; });
        msModel* model = msHost_CreateModel();
        EXPECT_EQ(RunImportCommand(model), c.result);
        ASSERT_FALSE(hostui::MessageCalls().empty());
        const hostui::MessageCall& box = hostui::MessageCalls().back();
        EXPECT_TRUE(box.ownerNull);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, kResultCaption);
        EXPECT_EQ(box.type, 0x30u);
        if (c.result != 0) {
            EXPECT_EQ(msModel_GetMeshCount(model), 0);
        }
        msHost_FreeModel(model);
    }
}

// The command asks "Create blend groups?" once the file is read, and only
// for a file whose import uses the answer; the answer decides the morph
// meshes.
TEST_F(ImportCommand, BlendQuestionOnlyForFilesThatUseIt) {
    ContainerPlan morphPlan;
    GroupPlan g = QuadGroup("g");
    AddMorph(g, {0, 0, 1}, false);
    morphPlan.groups = {g};
    const std::vector<uint8_t> morph = BuildContainer(morphPlan);
    std::vector<uint8_t> cut = morph;
    // The read fails for want of the last three bytes, before the point where the question would
    // be asked, so the error box is the one box shown.
    cut.resize(cut.size() - 3);
    struct Case {
        const char* label;
        const std::vector<uint8_t>& bytes;
        int answer;
        bool asks;
        int meshes;
    };
    const std::vector<uint8_t> clean = CleanContainer();
    const Case cases[] = {
        {"morph_yes", morph, IDYES, true, 2},
        {"morph_no", morph, IDNO, true, 1},
        {"no_morph", clean, IDYES, false, 1},
        {"morph_cut_short", cut, IDYES, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        hostui::Reset();
        TempFile file(std::string(c.label) + ".5gd", c.bytes);
        hostui::QueueDialogAnswer(file.path());
        const int answer = c.answer;
        hostui::SetMessageResponder([answer](const hostui::MessageCall& call) {
            return call.text == "Create blend groups?" ? answer : IDOK;
        });
        msModel* model = msHost_CreateModel();
        RunImportCommand(model);
        const std::vector<hostui::MessageCall>& calls = hostui::MessageCalls();
        const bool asked = !calls.empty() && calls[0].text == "Create blend groups?";
        EXPECT_EQ(asked, c.asks);
        if (asked) {
            EXPECT_TRUE(calls[0].ownerNull);
            EXPECT_EQ(calls[0].caption, "TS2 Vorlane GMDC Import");
            EXPECT_EQ(calls[0].type, 0x34u);
        }
        // One box for the question and one for the error of an import that built nothing:
        // morph_yes gives 1 + 0, no_morph 0 + 0, morph_cut_short 0 + 1.
        EXPECT_EQ(calls.size(), (c.asks ? 1u : 0u) + (c.meshes == 0 ? 1u : 0u));
        EXPECT_EQ(msModel_GetMeshCount(model), c.meshes);
        msHost_FreeModel(model);
    }
}

TEST(ImportPlugIn, KindTitleAndIndependentObjects) {
    std::unique_ptr<HostPlugIn> a(CreatePlugIn());
    std::unique_ptr<HostPlugIn> b(CreatePlugIn());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->QueryType(), 129);
    EXPECT_STREQ(a->QueryTitle(), "Sims2 Vorlane Importer V4.00");
    EXPECT_EQ(a->QueryTitle(), a->QueryTitle());
    // The title lives in the object, right after its table pointer.
    EXPECT_EQ(reinterpret_cast<const char*>(a.get()) + sizeof(void*), a->QueryTitle());
    // Deleting the first object must leave the second one's type and title intact, so neither may
    // rest on state that goes with the other.
    a.reset();
    EXPECT_EQ(b->QueryType(), 129);
    EXPECT_STREQ(b->QueryTitle(), "Sims2 Vorlane Importer V4.00");
    EXPECT_EQ(b->Run(nullptr), -1);
}

} // namespace
} // namespace gmdc_test
