// The round trips a modder makes, through the real plug-in libraries with the
// host's dialogs scripted: export then import gives the model back, and a second
// export gives the same bytes.
#include "container_builder.h"
#include "dialog_script.h"
#include "model_generator.h"
#include "model_host.h"
#include "model_ptr.h"
#include "model_text.h"
#include "plugin_loader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using testing_support::GenerateModel;
using testing_support::GeneratorOptions;
using testing_support::LoadedPlugIn;

namespace {

using testing_support::FirstDifference;
using testing_support::ModelJsonText;

const char kTruncatedNote[] = "Model name(s) were truncated.\r\n";

using testing_support::ModelPtr;

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The weight a percentage comes back as after the container's x0.01 and the
// importer's rounded x100: itself, within 0 to 100.
int ReimportedWeight(int h) {
    return h <= 0 ? 0 : h >= 100 ? 100 : h;
}

class RoundTrip : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(importer_.ok()) << importer_.error();
        ASSERT_TRUE(exporter_.ok()) << exporter_.error();
        char pattern[] = "/tmp/gmdc-roundtrip-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Imports FILE into MODEL, "Create blend groups?" answered yes. Returns Run's
    // result; the texts of the boxes shown go to messages.
    int Import(msModel* model, const std::string& file, std::vector<std::string>* messages) {
        hostui::Reset();
        hostui::QueueDialogAnswer(file);
        std::unique_ptr<HostPlugIn> plugIn(importer_.Create());
        const int result = plugIn->Run(model);
        // Only the result box: the blend question is answered, not reported.
        for (const hostui::MessageCall& call : hostui::MessageCalls())
            if (call.caption == "Sims2 Vorlane Import V4.00")
                messages->push_back(call.text);
        return result;
    }

    // Exports a copy of MODEL to FILE, as a host hands the exporter its own copy.
    int Export(msModel* model, const std::string& file, std::vector<std::string>* messages) {
        hostui::Reset();
        hostui::QueueDialogAnswer(file);
        msModel* copy = msHost_CopyModel(model);
        std::unique_ptr<HostPlugIn> plugIn(exporter_.Create());
        const int result = plugIn->Run(copy);
        if (msHost_IsLive(copy))
            msHost_FreeModel(copy);
        for (const hostui::MessageCall& call : hostui::MessageCalls())
            messages->push_back(call.text);
        return result;
    }

    LoadedPlugIn importer_{"vorload.so"};
    LoadedPlugIn exporter_{"vorsave.so"};
    std::string dir_;
};

struct Variant {
    const char* name;
    GeneratorOptions options;
};

const Variant kVariants[] = {
    {"numbered bones", {true, false, true, true}},
    {"standard skeleton", {true, true, true, true}},
    {"no bones", {false, false, true, true}},
    {"no morphs or tangents", {true, false, false, false}},
};

TEST_F(RoundTrip, GeneratedModelsComeBackWholeAndExportTheSameBytes) {
    for (const Variant& variant : kVariants) {
        for (uint32_t seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE(std::string(variant.name) + ", seed " + std::to_string(seed));
            ModelPtr model(msHost_CreateModel());
            GenerateModel(model.get(), seed, variant.options);

            std::vector<std::string> messages;
            ASSERT_EQ(Export(model.get(), Path("first.5gd"), &messages), 0);
            ASSERT_TRUE(messages.empty()) << messages.front();

            ModelPtr back(msHost_CreateModel());
            ASSERT_EQ(Import(back.get(), Path("first.5gd"), &messages), 0);
            for (const std::string& text : messages)
                EXPECT_EQ(text.rfind(kTruncatedNote, 0), 0u) << text;

            const std::string expected = ModelJsonText(model.get());
            const std::string actual = ModelJsonText(back.get());
            ASSERT_EQ(expected, actual) << FirstDifference(expected, actual);

            // The same file name again: the resource name comes from it.
            const auto first = ReadBytes(Path("first.5gd"));
            ASSERT_GT(first.size(), 67u);
            messages.clear();
            ASSERT_EQ(Export(back.get(), Path("first.5gd"), &messages), 0);
            ASSERT_TRUE(messages.empty()) << messages.front();
            const auto second = ReadBytes(Path("first.5gd"));
            ASSERT_EQ(first.size(), second.size());
            const auto differ = std::mismatch(first.begin(), first.end(), second.begin());
            EXPECT_TRUE(differ.first == first.end())
                << "first difference at byte " << (differ.first - first.begin());
        }
    }
}

// Percent weights pass through the file as h * 0.01f, which lies just below
// h for most h, and come back rounded after x100: every percent survives.
TEST_F(RoundTrip, WeightsComeBackThroughTheContainersConversion) {
    ModelPtr model(msHost_CreateModel());
    GeneratorOptions options;
    options.morphs = false;
    GenerateModel(model.get(), 7, options);
    msMesh* mesh = msModel_GetMeshAt(model.get(), 0);
    const int vertices = msMesh_GetVertexCount(mesh);
    ASSERT_GT(vertices, 0);
    // Give the first slot of each vertex another percentage, 0 to 100 and beyond.
    std::vector<int> given;
    for (int v = 0; v < vertices; ++v) {
        const int h = (v * 7) % 106 - 2; // -2 .. 103
        msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
        msVertexEx_SetBoneIndices(ex, 0, 0);
        msVertexEx_SetBoneWeights(ex, 0, h);
        given.push_back(h);
    }

    std::vector<std::string> messages;
    ASSERT_EQ(Export(model.get(), Path("weights.5gd"), &messages), 0);
    ModelPtr back(msHost_CreateModel());
    ASSERT_EQ(Import(back.get(), Path("weights.5gd"), &messages), 0);
    msMesh* reread = msModel_GetMeshAt(back.get(), 0);
    ASSERT_EQ(msMesh_GetVertexCount(reread), vertices);
    for (int v = 0; v < vertices; ++v) {
        msVertexEx* ex = msMesh_GetVertexExAt(reread, v);
        const int h = given[static_cast<size_t>(v)];
        SCOPED_TRACE("weight " + std::to_string(h));
        EXPECT_EQ(msVertexEx_GetBoneWeights(ex, 0), ReimportedWeight(h));
        // A zero weight names no bone in the file.
        EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 0), h == 0 ? -1 : 0);
    }
}

// Ten export and import cycles of a rich model (65 bones, three weights a
// vertex, morphs, tangents) change no weight: the total skin weight does not
// shrink with every round trip.
TEST_F(RoundTrip, TenCyclesChangeNoWeight) {
    // Every percent from 1 to 100 in some slot, over a few models.
    int h = 0;
    for (uint32_t seed = 21; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ModelPtr model(msHost_CreateModel());
        GeneratorOptions options;
        options.standardSkeleton = true;
        GenerateModel(model.get(), seed, options);
        for (int m = 0; m < msModel_GetMeshCount(model.get()); ++m) {
            msMesh* mesh = msModel_GetMeshAt(model.get(), m);
            for (int v = 0; v < msMesh_GetVertexCount(mesh); ++v) {
                msVertexEx* ex = msMesh_GetVertexExAt(mesh, v);
                for (int slot = 0; slot < 3; ++slot) {
                    if (msVertexEx_GetBoneWeights(ex, slot) != 0) {
                        msVertexEx_SetBoneWeights(ex, slot, h % 100 + 1);
                        ++h;
                    }
                }
            }
        }
        const std::string original = ModelJsonText(model.get());
        ModelPtr current(msHost_CopyModel(model.get()));
        for (int cycle = 0; cycle < 10; ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            std::vector<std::string> messages;
            ASSERT_EQ(Export(current.get(), Path("cycle.5gd"), &messages), 0);
            ModelPtr back(msHost_CreateModel());
            ASSERT_EQ(Import(back.get(), Path("cycle.5gd"), &messages), 0);
            const std::string text = ModelJsonText(back.get());
            ASSERT_EQ(text, original) << FirstDifference(original, text);
            current = std::move(back);
        }
    }
    EXPECT_GE(h, 100);
}

// The model as the JSON shows it, for field-wise comparison.
nlohmann::json Parsed(msModel* model) {
    return nlohmann::json::parse(ModelJsonText(model));
}

float F(const nlohmann::json& value) {
    return value.get<float>();
}

// How many triangle corners of MESH have a normal the triangle's face does not
// agree with: front faces are counter-clockwise in the host's axes, so the face
// normal (b - a) x (c - a) has a positive dot product with each corner's
// normal (corners without a normal are not counted). Double precision keeps
// the sign of small products.
int CornersFacingAway(msMesh* mesh) {
    int away = 0;
    for (int t = 0; t < msMesh_GetTriangleCount(mesh); ++t) {
        unsigned short corner[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), corner);
        double p[3][3];
        for (int c = 0; c < 3; ++c) {
            float position[3];
            msVertex_GetVertex(msMesh_GetVertexAt(mesh, corner[c]), position);
            for (int i = 0; i < 3; ++i)
                p[c][i] = position[i];
        }
        const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const double face[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                u[0] * v[1] - u[1] * v[0]};
        for (int c = 0; c < 3; ++c) {
            float normal[3];
            msTriangleEx_GetNormal(msMesh_GetTriangleExAt(mesh, t), c, normal);
            if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0)
                continue;
            if (face[0] * normal[0] + face[1] * normal[1] + face[2] * normal[2] <= 0)
                ++away;
        }
    }
    return away;
}

void ExpectFacingTheirNormals(msModel* model) {
    for (int m = 0; m < msModel_GetMeshCount(model); ++m) {
        msMesh* mesh = msModel_GetMeshAt(model, m);
        char name[32];
        msMesh_GetName(mesh, name, sizeof name);
        EXPECT_EQ(CornersFacingAway(mesh), 0) << "mesh " << m << " \"" << name << "\" of "
                                              << msMesh_GetTriangleCount(mesh) << " triangles";
    }
}

// Viewers show a model the right way out only when its triangles agree with
// its normals, as the game's files do: the shipped example as imported, and
// every model the generator makes (base and morph meshes), which feed the
// golden files and the round trips.
TEST_F(RoundTrip, TheExampleAndGeneratedModelsFaceTheirNormals) {
    {
        SCOPED_TRACE("the example");
        std::vector<std::string> messages;
        ModelPtr model(msHost_CreateModel());
        ASSERT_EQ(
            Import(model.get(), std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd", &messages),
            0);
        ASSERT_GT(msModel_GetMeshCount(model.get()), 4); // with the head's two morphs
        ExpectFacingTheirNormals(model.get());
    }
    for (const Variant& variant : kVariants) {
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(std::string(variant.name) + ", seed " + std::to_string(seed));
            ModelPtr model(msHost_CreateModel());
            GenerateModel(model.get(), seed, variant.options);
            ExpectFacingTheirNormals(model.get());
        }
    }
}

// The shipped example: imported, exported and imported again, it keeps every
// mesh, name, comment, position, normal and texture coordinate; its weights
// follow the container's conversion and its joints come back within float
// rounding of the rotation.
TEST_F(RoundTrip, ShippedExampleSurvivesAConversion) {
    const std::string example = std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd";
    std::vector<std::string> messages;
    ModelPtr first(msHost_CreateModel());
    ASSERT_EQ(Import(first.get(), example, &messages), 0);
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_GT(msModel_GetMeshCount(first.get()), 1);
    ASSERT_EQ(msModel_GetBoneCount(first.get()), 65);

    ASSERT_EQ(Export(first.get(), Path("example.5gd"), &messages), 0);
    ASSERT_TRUE(messages.empty()) << messages.front();
    ModelPtr second(msHost_CreateModel());
    ASSERT_EQ(Import(second.get(), Path("example.5gd"), &messages), 0);
    ASSERT_TRUE(messages.empty()) << messages.front();

    const nlohmann::json a = Parsed(first.get());
    const nlohmann::json b = Parsed(second.get());
    ASSERT_EQ(a["meshes"].size(), b["meshes"].size());
    for (size_t m = 0; m < a["meshes"].size(); ++m) {
        const auto& ma = a["meshes"][m];
        const auto& mb = b["meshes"][m];
        SCOPED_TRACE("mesh " + ma["name"].get<std::string>());
        EXPECT_EQ(ma["name"], mb["name"]);
        EXPECT_EQ(ma["comment"], mb["comment"]);
        EXPECT_EQ(ma["flags"], mb["flags"]);
        EXPECT_EQ(ma["triangles"], mb["triangles"]);
        ASSERT_EQ(ma["vertices"].size(), mb["vertices"].size());
        for (size_t v = 0; v < ma["vertices"].size(); ++v) {
            const auto& va = ma["vertices"][v];
            const auto& vb = mb["vertices"][v];
            EXPECT_EQ(va["position"], vb["position"]);
            // A slot with no weight names no bone in the file, so it comes back
            // without one.
            for (size_t s = 0; s < 3; ++s) {
                const int weight = va["boneWeights"][s].get<int>();
                const int bone = weight != 0 ? va["boneIndices"][s].get<int>() : -1;
                EXPECT_EQ(vb["boneIndices"][s].get<int>(), bone);
                EXPECT_EQ(vb["boneWeights"][s].get<int>(), ReimportedWeight(weight));
                if (s == 0 && ma["flags"].get<int>() != 0) {
                    EXPECT_EQ(vb["boneIndex"].get<int>(), bone);
                }
            }
        }
    }
    ASSERT_EQ(a["bones"].size(), b["bones"].size());
    for (size_t i = 0; i < a["bones"].size(); ++i) {
        const auto& ba = a["bones"][i];
        const auto& bb = b["bones"][i];
        SCOPED_TRACE("bone " + ba["name"].get<std::string>());
        EXPECT_EQ(ba["name"], bb["name"]);
        EXPECT_EQ(ba["flags"], bb["flags"]);
        EXPECT_EQ(ba["rotation"], bb["rotation"]);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(F(ba["position"][c]), F(bb["position"][c]), 1e-4);
        float qa[7], qb[7];
        ASSERT_EQ(std::sscanf(ba["comment"].get<std::string>().c_str(),
                              "ImpQuatDat: %f %f %f %f %f %f %f", &qa[0], &qa[1], &qa[2], &qa[3],
                              &qa[4], &qa[5], &qa[6]),
                  7);
        ASSERT_EQ(std::sscanf(bb["comment"].get<std::string>().c_str(),
                              "ImpQuatDat: %f %f %f %f %f %f %f", &qb[0], &qb[1], &qb[2], &qb[3],
                              &qb[4], &qb[5], &qb[6]),
                  7);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(qa[k], qb[k]); // the rotation's text is kept as written
        for (int k = 4; k < 7; ++k)
            EXPECT_NEAR(qa[k], qb[k], 2e-6f + 1e-5f * std::fabs(qa[k]));
    }
}

// The plug-ins run in the host's process, whose locale may write numbers with
// a decimal comma: the comments are written and read as in the C locale
// anyway, so a model imported and exported there gives the same file.
TEST_F(RoundTrip, ADecimalCommaLocaleChangesNoCommentAndNoByte) {
    ModelPtr model(msHost_CreateModel());
    GeneratorOptions options;
    options.standardSkeleton = true;
    GenerateModel(model.get(), 5, options);
    std::vector<std::string> messages;
    ASSERT_EQ(Export(model.get(), Path("c.5gd"), &messages), 0);
    ModelPtr inC(msHost_CreateModel());
    ASSERT_EQ(Import(inC.get(), Path("c.5gd"), &messages), 0);
    ASSERT_EQ(Export(inC.get(), Path("again.5gd"), &messages), 0);
    const std::vector<unsigned char> inCBytes = ReadBytes(Path("again.5gd"));

    const char* locale = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            locale = name;
            break;
        }
    }
    if (locale == nullptr) {
        std::setlocale(LC_ALL, "C");
        if (std::getenv("GMDC_REQUIRE_DECIMAL_COMMA_LOCALE") != nullptr)
            FAIL() << "no locale with a decimal comma on this machine";
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    ModelPtr inComma(msHost_CreateModel());
    const int imported = Import(inComma.get(), Path("c.5gd"), &messages);
    // The same file name: the resource name comes from it.
    const int exported = Export(inComma.get(), Path("again.5gd"), &messages);
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(imported, 0);
    ASSERT_EQ(exported, 0) << (messages.empty() ? "" : messages.back());
    EXPECT_EQ(ModelJsonText(inComma.get()), ModelJsonText(inC.get()));
    char comment[1024];
    msBone_GetComment(msModel_GetBoneAt(inComma.get(), 0), comment, sizeof comment);
    EXPECT_EQ(std::string(comment).find(','), std::string::npos) << comment;
    EXPECT_TRUE(ReadBytes(Path("again.5gd")) == inCBytes);
}

// A mesh without vertices or triangles between two others comes back, and so
// do the meshes after it.
// A group whose list reads its blocks through index maps (a lot imposter of
// the game) is written out in full by the exporter and comes back the same.
TEST_F(RoundTrip, AMappedGroupComesBackWrittenOutInFull) {
    gmdc_test::ContainerPlan plan;
    gmdc_test::GroupPlan g;
    g.name = "imposter";
    g.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    g.normals = {{0, 0, 1}, {0, 1, 0}};
    g.uvs = {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0.25f}};
    g.faces = {0, 1, 2, 3, 4, 5};
    g.indexMaps = {std::vector<uint32_t>{0, 1, 2, 0, 2, 3}, std::vector<uint32_t>{0, 0, 0, 1, 1, 1},
                   std::vector<uint32_t>{0, 1, 2, 3, 2, 1}};
    plan.groups = {g, gmdc_test::QuadGroup("plain", 2.0f)};
    ASSERT_TRUE(gmdc_test::WriteFileBytes(Path("mapped.5gd"), gmdc_test::BuildContainer(plan)));

    std::vector<std::string> messages;
    ModelPtr first(msHost_CreateModel());
    ASSERT_EQ(Import(first.get(), Path("mapped.5gd"), &messages), 0);
    ASSERT_EQ(msMesh_GetVertexCount(msModel_GetMeshAt(first.get(), 0)), 6);
    ASSERT_EQ(Export(first.get(), Path("converted.5gd"), &messages), 0);
    ASSERT_TRUE(messages.empty()) << messages.front();
    ModelPtr second(msHost_CreateModel());
    ASSERT_EQ(Import(second.get(), Path("converted.5gd"), &messages), 0);
    const std::string expected = ModelJsonText(first.get());
    const std::string actual = ModelJsonText(second.get());
    EXPECT_EQ(expected, actual) << FirstDifference(expected, actual);
}

TEST_F(RoundTrip, AnEmptyMeshComesBack) {
    ModelPtr model(msHost_CreateModel());
    GeneratorOptions options;
    options.morphs = false;
    GenerateModel(model.get(), 11, options);
    const int before = msModel_GetMeshCount(model.get());
    msMesh* empty = msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()));
    msMesh_SetName(empty, "empty");
    msMesh_SetComment(empty, "ModelName: empty\r\nOpacity: -1\r\nNumSkinWgts: 1\r\n");
    msMesh_SetFlags(empty, 32);
    GenerateModel(model.get(), 12, options); // its bones come after the first ones'
    std::vector<std::string> messages;
    ASSERT_EQ(Export(model.get(), Path("empty.5gd"), &messages), 0);
    ASSERT_TRUE(messages.empty()) << messages.front();
    ModelPtr back(msHost_CreateModel());
    ASSERT_EQ(Import(back.get(), Path("empty.5gd"), &messages), 0);
    for (const std::string& text : messages)
        EXPECT_EQ(text.rfind(kTruncatedNote, 0), 0u) << text;
    ASSERT_EQ(msModel_GetMeshCount(back.get()), msModel_GetMeshCount(model.get()));
    msMesh* reread = msModel_GetMeshAt(back.get(), before);
    char name[32];
    msMesh_GetName(reread, name, sizeof name);
    EXPECT_STREQ(name, "empty");
    EXPECT_EQ(msMesh_GetVertexCount(reread), 0);
    EXPECT_EQ(msMesh_GetTriangleCount(reread), 0);
}

// A model made in the host, with no comments and no bones, exports with the
// mesh names as group names and opacity -1; bones without "ImpQuatDat:" are
// refused.
TEST_F(RoundTrip, HostMadeModels) {
    ModelPtr model(msHost_CreateModel());
    GeneratorOptions options;
    options.bones = false;
    options.morphs = false;
    GenerateModel(model.get(), 3, options);
    for (int m = 0; m < msModel_GetMeshCount(model.get()); ++m) {
        msMesh_SetComment(msModel_GetMeshAt(model.get(), m), "");
        char name[32];
        std::snprintf(name, sizeof name, "part%d", m);
        msMesh_SetName(msModel_GetMeshAt(model.get(), m), name);
    }
    std::vector<std::string> messages;
    ASSERT_EQ(Export(model.get(), Path("plain.5gd"), &messages), 0);
    ASSERT_TRUE(messages.empty()) << messages.front();
    ModelPtr back(msHost_CreateModel());
    ASSERT_EQ(Import(back.get(), Path("plain.5gd"), &messages), 0);
    ASSERT_EQ(msModel_GetMeshCount(back.get()), msModel_GetMeshCount(model.get()));
    for (int m = 0; m < msModel_GetMeshCount(back.get()); ++m) {
        char comment[1024];
        msMesh_GetComment(msModel_GetMeshAt(back.get(), m), comment, sizeof comment);
        EXPECT_EQ(std::string(comment),
                  "ModelName: part" + std::to_string(m) + "\r\nOpacity: -1\r\n");
    }

    // Bones the host made carry no joint transform: refused, and no file is left.
    msBone* bone = msModel_GetBoneAt(model.get(), msModel_AddBone(model.get()));
    msBone_SetName(bone, "made here");
    messages.clear();
    EXPECT_EQ(Export(model.get(), Path("refused.5gd"), &messages), -1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "ERR: No quaternion values stored.");
    EXPECT_TRUE(ReadBytes(Path("refused.5gd")).empty());
}

} // namespace
