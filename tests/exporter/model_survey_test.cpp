// The model survey: base and morph meshes, the comment keys, the limits and
// the order in which their texts are reported.
#include <string>

#include <gtest/gtest.h>

#include "export_driver.h"
#include "export_steps.h"
#include "export_test_support.h"

using namespace export_test;
namespace ex = gmdc::exporter;

namespace {

// The last survey that ran to its end: the tests read it afterwards.
ex::Survey& LastSurvey() {
    static ex::Survey survey;
    return survey;
}

// The base mesh of the last survey at host index host (the test fails
// without one).
const ex::SurveyedMesh& Base(int32_t host) {
    for (const ex::SurveyedMesh& base : LastSurvey().bases) {
        if (base.host == host) {
            return base;
        }
    }
    ADD_FAILURE() << "no base mesh " << host;
    static const ex::SurveyedMesh none;
    return none;
}

// Runs the survey alone.
std::optional<std::string> Survey(msModel* model) {
    ex::Outcome<ex::Survey> survey = ex::SurveyModel(model);
    if (survey.stopped()) {
        const ex::Stop& stop = survey.stop();
        return std::string(stop.Text());
    }
    LastSurvey() = std::move(survey.value());
    return std::nullopt;
}

Mesh Named(const std::string& name, const std::string& comment = "", int vertices = 0) {
    Mesh mesh;
    mesh.name = name;
    mesh.comment = comment;
    mesh.vertices.resize(static_cast<size_t>(vertices));
    return mesh;
}

// A morph mesh: its "MorphNames:" line first, then any other comment.
Mesh Morph(const std::string& name, const std::string& comment = "") {
    return Named(name, "MorphNames: a b\r\n" + comment);
}

std::vector<Mesh> Copies(int n, const Mesh& mesh) {
    return std::vector<Mesh>(static_cast<size_t>(n), mesh);
}

struct TextCase {
    const char* what;
    ModelPlan plan;
    std::optional<std::string> text;
};

const std::string kMismatch = "Normal/Morph model count mismatch detected\r\nCheck for proper "
                              "MorphRefNum: values in model comments.";

std::vector<TextCase> TextCases() {
    std::vector<TextCase> cases;
    cases.push_back({"200 meshes pass", {Copies(200, Named("m")), {}}, std::nullopt});
    {
        // The mesh count is checked before any comment is read.
        std::vector<Mesh> meshes = Copies(201, Named("m"));
        meshes[0].comment = "NumSkinWgts: 9\r\n";
        cases.push_back({"201 meshes", {meshes, {}}, "Too many models to handle."});
    }
    cases.push_back({"200 bones pass", {{Named("m")}, IdentityBones(200)}, std::nullopt});
    cases.push_back({"201 bones",
                     {{Named("m")}, IdentityBones(201)},
                     "ERR: Too many bones for the container (more than 200)."});
    cases.push_back({"mesh count before bone count",
                     {Copies(201, Named("m")), IdentityBones(201)},
                     "Too many models to handle."});
    cases.push_back({"only morph meshes", {{Morph("~00MORPHMOD.0"), Morph("~x")}, {}}, kMismatch});
    cases.push_back({"two bases find one morph twice",
                     {{Named("a", "MorphRefNum: 3\r\n"), Named("b", "MorphRefNum: 3\r\n"),
                       Morph("~03MORPHMOD.0")},
                      {}},
                     kMismatch});
    cases.push_back(
        {"a fourth and fifth morph are found",
         {{Named("a", "MorphRefNum: 7\r\n"), Morph("~07MORPHMOD.0"), Morph("~07MORPHMOD.1"),
           Morph("~07MORPHMOD.2"), Morph("~07MORPHMOD.3"), Morph("~07MORPHMOD.4")},
          {}},
         std::nullopt});
    cases.push_back(
        {"a morph index no count of meshes reaches is never looked for",
         {{Named("a", "MorphRefNum: 7\r\n"), Morph("~07MORPHMOD.0"), Morph("~07MORPHMOD.3")}, {}},
         kMismatch});
    cases.push_back({"a morph mesh without names",
                     {{Named("a", "MorphRefNum: 7\r\n"), Morph("~07MORPHMOD.0"),
                       Named("~07MORPHMOD.1", "MorphName: x y\r\n")},
                      {}},
                     "Missing MorphNames: pairs detected."});
    cases.push_back({"three morphs of one base",
                     {{Named("a", "MorphRefNum: 7\r\n"), Morph("~07MORPHMOD.0"),
                       Morph("~07MORPHMOD.1"), Morph("~07MORPHMOD.2")},
                      {}},
                     std::nullopt});
    cases.push_back({"reference numbers above 99 use three digits",
                     {{Named("a", "MorphRefNum: 100\r\n"), Morph("~100MORPHMOD.0")}, {}},
                     std::nullopt});
    cases.push_back({"MorphRefNum without a value",
                     {{Named("a", "MorphRefNum:\r\n")}, {}},
                     "Missing MorphRefNum: value in comments."});
    cases.push_back({"bad MorphRefNum reported before bad NumSkinWgts",
                     {{Named("a", "NumSkinWgts: x\r\nMorphRefNum: y\r\n")}, {}},
                     "Missing MorphRefNum: value in comments."});
    cases.push_back({"the first failing mesh decides",
                     {{Named("a", "NumSkinWgts: 4\r\n"), Named("b", "MorphRefNum: z\r\n")}, {}},
                     "Maximum 3 skin weights allowed."});
    cases.push_back({"NumSkinWgts 4",
                     {{Named("a", "NumSkinWgts: 4\r\n")}, {}},
                     "Maximum 3 skin weights allowed."});
    cases.push_back({"NumSkinWgts without a number",
                     {{Named("a", "NumSkinWgts:\r\n")}, {}},
                     "Missing NumSkinWgts: value in comments."});
    cases.push_back(
        {"NumSkinWgts -2 passes", {{Named("a", "NumSkinWgts: -2\r\n")}, {}}, std::nullopt});
    cases.push_back(
        {"morph meshes are not searched for keys",
         {{Named("a", "MorphRefNum: 1\r\n"), Morph("~01MORPHMOD.0", "NumSkinWgts: 9")}, {}},
         std::nullopt});
    // Numbers are read alike on every platform: one beyond 32 bits is refused.
    const std::string wide = "ERR: A number in the comment of mesh \"a\" does not fit 32 bits.";
    cases.push_back(
        {"MorphRefNum beyond 32 bits", {{Named("a", "MorphRefNum: 4294967296\r\n")}, {}}, wide});
    cases.push_back(
        {"NumSkinWgts beyond 32 bits", {{Named("a", "NumSkinWgts: -99999999999\r\n")}, {}}, wide});
    cases.push_back(
        {"Opacity beyond 32 bits", {{Named("a", "Opacity: 123456789012\r\n")}, {}}, wide});
    cases.push_back(
        {"hexadecimal Opacity beyond 32 bits", {{Named("a", "Opacity: fffffffff\r\n")}, {}}, wide});
    cases.push_back({"60000 vertices pass",
                     {{Named("a", "", 30000), Named("b", "", 30000)}, {}},
                     std::nullopt});
    cases.push_back({"60001 vertices",
                     {{Named("a", "", 30000), Named("b", "", 30001)}, {}},
                     "Too many vertices in base models."});
    {
        // The most morph slots an element list can hold beside a morph base's
        // own items: 26. Five bases with 3 morphs take 20, a sixth with 5
        // morphs 6 more; with 6 morphs the sixth takes one too many.
        std::vector<Mesh> meshes;
        for (int b = 0; b < 6; ++b) {
            meshes.push_back(Named("base", "MorphRefNum: " + std::to_string(b) + "\r\n"));
            for (int k = 0; k < (b < 5 ? 3 : 5); ++k) {
                meshes.push_back(Morph("~0" + std::to_string(b) + "MORPHMOD." + std::to_string(k)));
            }
        }
        cases.push_back({"26 morph slots pass", {meshes, {}}, std::nullopt});
        meshes.push_back(Morph("~05MORPHMOD.5"));
        cases.push_back({"27 morph slots", {meshes, {}}, "Too many morphs slots used."});
    }
    return cases;
}

TEST(ModelSurvey, TextsAndLimits) {
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.what);
        ModelPtr model = BuildModel(c.plan);
        EXPECT_EQ(Survey(model.get()), c.text);
    }
}

TEST(ModelSurvey, RecordsCountsOfBaseMeshesOnly) {
    Mesh base = SimpleMesh("body", "HasTangentArray:\r\nNumSkinWgts: 2\r\nMorphRefNum: 5\r\n",
                           {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
    Mesh morph = SimpleMesh("~05MORPHMOD.0", "MorphNames: a b\r\n", {{0, 0, 0}}, {});
    Mesh plain = SimpleMesh("hair", "", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    ModelPtr model = BuildModel({{base, morph, plain}, IdentityBones(3)});
    ASSERT_EQ(Survey(model.get()), std::nullopt);

    EXPECT_EQ(LastSurvey().boneCount, 3);
    EXPECT_EQ(LastSurvey().meshCount, 3);
    // Nothing is recorded for a morph mesh.
    ASSERT_EQ(LastSurvey().bases.size(), 2u);
    EXPECT_EQ(LastSurvey().bases[0].host, 0);
    EXPECT_EQ(LastSurvey().bases[1].host, 2);
    EXPECT_EQ(Base(0).vertexCount, 4);
    EXPECT_EQ(Base(0).triangleCount, 2);
    ASSERT_EQ(Base(0).morphs.size(), 1u);
    EXPECT_EQ(Base(0).morphs[0].mesh, 1);
    EXPECT_EQ(Base(0).morphs[0].k, 0);
    EXPECT_TRUE(Base(0).hasTangents);
    EXPECT_FALSE(Base(2).hasTangents);
    EXPECT_EQ(Base(0).skinWeightCount, 2);
    EXPECT_EQ(Base(2).skinWeightCount, 0);
    EXPECT_EQ(LastSurvey().maxVertexCount, 4u);
    EXPECT_EQ(LastSurvey().vertexTotal, 7);
    // body: 1 morph + 1; hair (after the first morph base): + 1.
    EXPECT_EQ(LastSurvey().morphSlotCount, 3);
}

TEST(ModelSurvey, MorphSlotsCountEveryBaseFromTheFirstMorphBaseOn) {
    // Bases with 2, 0 and 1 morphs give 3, 4 and then 6 slots; a base before
    // the first morph base takes none, and a morph base whose morph meshes are
    // all missing still takes its slot.
    ModelPtr model =
        BuildModel({{Named("plain"), Named("a", "MorphRefNum: 1\r\n"), Morph("~01MORPHMOD.0"),
                     Morph("~01MORPHMOD.1"), Named("b", "MorphRefNum: 2\r\n"),
                     Named("c", "MorphRefNum: 3\r\n"), Morph("~03MORPHMOD.0")},
                    {}});
    ASSERT_EQ(Survey(model.get()), std::nullopt);
    EXPECT_EQ(Base(1).morphs.size(), 2u);
    EXPECT_EQ(Base(4).morphs.size(), 0u);
    EXPECT_EQ(Base(5).morphs.size(), 1u);
    EXPECT_EQ(LastSurvey().morphSlotCount, 6);
}

TEST(ModelSurvey, SkinWeightValueIsKeptAsScanned) {
    ModelPtr model = BuildModel({{Named("a", "NumSkinWgts: -2\r\n")}, {}});
    ASSERT_EQ(Survey(model.get()), std::nullopt);
    EXPECT_EQ(Base(0).skinWeightCount, -2);
}

TEST(ModelSurvey, GroupNameAndOpacityFromTheComment) {
    const std::string longToken(200, 'n');
    struct Case {
        const char* comment;
        std::string name;
        int32_t opacity;
    } cases[] = {
        {"ModelName: body_full_name\r\nOpacity: 12\r\n", "body_full_name", 12},
        {"", "mesh", -1},
        {"ModelName:\r\n", "mesh", -1}, // a single token keeps the mesh's name
        {"ModelName:abc def\r\n", "def", -1},
        {"ModelName: two words\r\n", "two", -1},
        {"ModelName: \r\nOpacity: 3\r\n", "Opacity:", 3},
        {"Opacity: -1\r\n", "mesh", -1},
        {"Opacity: ffffffff\r\n", "mesh", -1},
        {"Opacity: abc\r\n", "mesh", 0xABC},
        {"Opacity: 0x10\r\n", "mesh", 0},
        {"Opacity: zz\r\n", "mesh", -1},
        {"Opacity:\r\n", "mesh", -1},
        {"x Opacity: 7 Opacity: 9", "mesh", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        ModelPtr model = BuildModel({{Named("mesh", c.comment)}, {}});
        ASSERT_EQ(Survey(model.get()), std::nullopt);
        EXPECT_EQ(Base(0).name, c.name);
        EXPECT_EQ(Base(0).opacity, c.opacity);
    }
}

TEST(ModelSurvey, LongTokensAreCutAt127Characters) {
    const std::string longToken(300, 'q');
    // The key with text attached is a long first token, the name a long second.
    const std::string comment =
        "ModelName:" + longToken + " " + longToken + "\r\nOpacity:" + longToken + " 5\r\n";
    ModelPtr model = BuildModel({{Named("mesh", comment)}, {}});
    // The host keeps 1023 characters of the comment; the scans stay within
    // their fields whatever the tokens.
    ASSERT_EQ(Survey(model.get()), std::nullopt);
    EXPECT_EQ(Base(0).name.size(), 127u);
    EXPECT_EQ(Base(0).name, longToken.substr(0, 127));
    // The cut leaves the rest of the key's token to the next conversion, which
    // is then no number.
    EXPECT_EQ(Base(0).opacity, -1);
    ModelPtr reference =
        BuildModel({{Named("mesh", comment + "MorphRefNum:" + longToken + "\r\n")}, {}});
    EXPECT_EQ(Survey(reference.get()), "Missing MorphRefNum: value in comments.");
}

} // namespace
