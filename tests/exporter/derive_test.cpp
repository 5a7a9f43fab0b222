// The survey and derive steps on their own, with no sink: the values they
// return, the texts that stop them, and writers that only serialise what the
// derive step made.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "export_driver.h"
#include "export_steps.h"
#include "export_test_support.h"
#include "model_generator.h"

using namespace export_test;
namespace ex = gmdc::exporter;

namespace {

std::string TextOf(const ex::Stop& stop) {
    return std::string(stop.Text());
}

// The container surveyed and derived for model, or the text of the step that
// stopped.
struct Derived {
    std::optional<ex::Container> container;
    std::optional<ex::Survey> survey;
    std::optional<std::string> text;
};

// The model is gone once the survey has run: the derive step works from the
// survey's values alone.
Derived SurveyAndDerive(ModelPtr model, const char* path = "C:\\models\\hair.simpe") {
    Derived derived;
    ex::Outcome<ex::Survey> survey = ex::SurveyModel(model.get());
    model.reset();
    if (survey.stopped()) {
        derived.text = TextOf(survey.stop());
        return derived;
    }
    derived.survey = survey.value();
    ex::Outcome<ex::Container> container = ex::DeriveContainer(std::move(survey.value()), path);
    if (container.stopped()) {
        derived.text = TextOf(container.stop());
        return derived;
    }
    derived.container = std::move(container.value());
    return derived;
}

Bytes WriteAll(const ex::Container& container) {
    ex::BufferSink sink;
    ex::Output out(sink);
    ex::WriteContainer(container, out);
    EXPECT_FALSE(out.failed());
    return Bytes(sink.data(), sink.data() + sink.size());
}

void AppendU32(Bytes& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The P1 part as the format lays it out, serialised here from the derived
// sections: the count, then per section its six head words (DataLength the
// size of its data), its data and its extension count.
Bytes P1PartOf(const ex::Container& container) {
    Bytes bytes;
    AppendU32(bytes, static_cast<uint32_t>(container.sections.size()));
    for (const ex::Section& section : container.sections) {
        for (uint32_t word :
             {section.itemCount, section.chunkId, section.setIndex, section.elementFormat,
              section.usageCode, static_cast<uint32_t>(section.data.size())}) {
            AppendU32(bytes, word);
        }
        bytes.insert(bytes.end(), section.data.begin(), section.data.end());
        AppendU32(bytes, section.extensionCount);
    }
    return bytes;
}

// The writers serialise the derived container and nothing else: with the
// model gone since the survey they write its P1 part byte for byte as laid out
// above, right after the resource name, and a byte changed in a section's data
// or a group's name changes that one byte of the file and no other.
TEST(DeriveContainer, WritersOnlySerialiseWhatItMade) {
    for (bool skeleton : {false, true}) {
        SCOPED_TRACE(skeleton ? "65 bones" : "no bones");
        testing_support::GeneratorOptions options;
        options.standardSkeleton = skeleton;
        options.bones = skeleton;
        ModelPtr model = testing_support::NewModel();
        testing_support::GenerateModel(model.get(), 18, options);
        Derived derived = SurveyAndDerive(std::move(model), "C:\\models\\hair.simpe");
        ASSERT_EQ(derived.text, std::nullopt);
        ex::Container& container = *derived.container;
        const Bytes written = WriteAll(container);

        const Bytes p1 = P1PartOf(container);
        const std::string& name = container.resourceName;
        ASSERT_FALSE(name.empty());
        const auto nameAt = std::search(written.begin(), written.end(), name.begin(), name.end());
        ASSERT_NE(nameAt, written.end());
        const size_t p1Start = static_cast<size_t>(nameAt - written.begin()) + name.size();
        ASSERT_LE(p1Start + p1.size(), written.size());
        EXPECT_TRUE(std::equal(p1.begin(), p1.end(), written.begin() + static_cast<long>(p1Start)));

        // One byte of the last section with data, and the first letter of the
        // first group's name.
        auto withData = std::find_if(container.sections.rbegin(), container.sections.rend(),
                                     [](const ex::Section& x) { return !x.data.empty(); });
        ASSERT_NE(withData, container.sections.rend());
        withData->data.back() ^= 0x5A;
        ASSERT_FALSE(container.groups.empty());
        ASSERT_FALSE(container.groups[0].name.empty());
        container.groups[0].name[0] = container.groups[0].name[0] == 'Q' ? 'R' : 'Q';
        const Bytes changed = WriteAll(container);
        ASSERT_EQ(changed.size(), written.size());
        std::vector<size_t> differing;
        for (size_t i = 0; i < written.size(); ++i) {
            if (written[i] != changed[i]) {
                differing.push_back(i);
            }
        }
        ASSERT_EQ(differing.size(), 2u);
        // The data byte lies in the P1 part, just before its section's
        // extension count; the name's after the P1 part.
        const Bytes changedP1 = P1PartOf(container);
        EXPECT_TRUE(std::equal(changedP1.begin(), changedP1.end(),
                               changed.begin() + static_cast<long>(p1Start)));
        EXPECT_LT(differing[0], p1Start + p1.size());
        EXPECT_GE(differing[1], p1Start + p1.size());

        // Every element list is the one its layout made, within what the
        // importer reads.
        for (const ex::MeshLayout& layout : container.layouts) {
            EXPECT_LE(layout.list.size(), 32u);
            EXPECT_EQ(layout.list[0], layout.vertices);
        }
    }
}

// Block A is derived from the survey's records: each joint in file axes, its
// translation -R(q) p from the bone's position p, the parsed records kept as
// they were read.
TEST(DeriveJointTransforms, FileAxesAndTranslationsFromTheBones) {
    ModelPlan plan;
    plan.meshes.push_back(SimpleMesh("m", "", {{0, 0, 0}}, {}));
    plan.bones = IdentityBones(2);
    plan.bones[0].position = {1, -3, -2};
    const float s = std::sqrt(0.5f);
    plan.bones[1].comment = ImpQuatDat({0, 0, s, s, 9, 9, 9}); // a quarter turn about z
    plan.bones[1].position = {1, 0, 0};
    const Derived derived = SurveyAndDerive(BuildModel(plan));
    ASSERT_EQ(derived.text, std::nullopt);
    ASSERT_EQ(derived.container->blockA.size(), 2u);

    // Bone 0: identity, t = -p = (-1, 3, 2) in host axes, (1, 2, 3) in the file's.
    const gmdc::JointRecord& a = derived.container->blockA[0];
    EXPECT_EQ((std::array<float, 7>{a.x, a.y, a.z, a.w, a.tx, a.ty, a.tz}),
              (std::array<float, 7>{-0.0f, 0, 0, 1, 1, 2, 3}));
    // Bone 1: R(q) turns (1, 0, 0) to (0, 1, 0), so t = (0, -1, 0) in host
    // axes and (0, 0, -1) in the file's; the quaternion (0, 0, s, s) is
    // (0, s, 0, s) there. The stored translation 9 9 9 is not used.
    const gmdc::JointRecord& b = derived.container->blockA[1];
    EXPECT_FLOAT_EQ(b.x, 0);
    EXPECT_FLOAT_EQ(b.y, s);
    EXPECT_FLOAT_EQ(b.z, 0);
    EXPECT_FLOAT_EQ(b.w, s);
    EXPECT_NEAR(b.tx, 0, 1e-6);
    EXPECT_NEAR(b.ty, 0, 1e-6);
    EXPECT_NEAR(b.tz, -1, 1e-6);
    EXPECT_EQ(derived.survey->joints[1].tx, 9.0f);
}

// A base mesh of one triangle over three vertices and its morph mesh
// "~01MORPHMOD.0", which has the base's vertices and triangles.
std::vector<Mesh> BaseAndMorph(const std::string& name) {
    Mesh base =
        SimpleMesh(name, "MorphRefNum: 1\r\n", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    Mesh morph = base;
    morph.name = "~01MORPHMOD.0";
    morph.comment = "MorphNames: x y\r\n";
    morph.vertices[1].position = {2, 0, 0};
    return {base, morph};
}

// Every text that ends an export comes from the survey or a derive step, with
// nothing written yet. The survey reads the bone records, then every base
// mesh's corners; the derive step checks the morph meshes, then the sections.
// A model with two faults gets the text of the one checked first, whichever
// step checks it.
TEST(DeriveContainer, StoppingTextsInTheOrderOfTheChecks) {
    const std::string badIndex = "ERR: Vertex index out of range in mesh \"a\".";
    const std::string faceCount = "MORPHMOD \"~01MORPHMOD.0\" has face count mismatch.";
    struct Case {
        const char* what;
        ModelPlan plan;
        std::string text;
        bool surveyStops;
    };
    std::vector<Case> cases;
    {
        ModelPlan plan;
        plan.meshes = BaseAndMorph("a");
        plan.meshes[1].triangles.push_back(plan.meshes[1].triangles[0]);
        cases.push_back({"a morph mesh of other triangles", plan, faceCount, false});
        plan.meshes[0].triangles[0].corners[2] = 3;
        cases.push_back({"a corner before the morph meshes", plan, badIndex, true});
        plan.bones = IdentityBones(2);
        plan.bones[1].comment = "no record";
        cases.push_back(
            {"a bone record before a corner", plan, "ERR: No quaternion values stored.", true});
    }
    {
        ModelPlan plan;
        plan.meshes = BaseAndMorph("a");
        plan.meshes[0].triangles[0].corners[0] = 7;
        plan.meshes[1].comment.clear();
        cases.push_back(
            {"the morph names before a corner", plan, "Missing MorphNames: pairs detected.", true});
    }
    {
        ModelPlan plan;
        plan.meshes = {SimpleMesh("a", "", {{0, 0, 0}}, {{0, 0, 1}}),
                       SimpleMesh("b", "", {{0, 0, 0}}, {{2, 0, 0}})};
        cases.push_back({"the first mesh with a bad corner", plan, badIndex, true});
    }
    {
        // With bones and one delta set: 15 leading sections, 5 a plain base
        // mesh and 8 the morph base, so 36 plain ones before it make 203.
        ModelPlan plan;
        for (int i = 0; i < 36; ++i) {
            plan.meshes.push_back(SimpleMesh("p", "", {{0, 0, 0}}, {{0, 0, 0}}));
        }
        for (const Mesh& mesh : BaseAndMorph("m")) {
            plan.meshes.push_back(mesh);
        }
        plan.meshes.back().triangles.push_back(plan.meshes.back().triangles[0]);
        plan.bones = IdentityBones(1);
        cases.push_back({"the morph meshes before the sections", plan, faceCount, false});
        plan.meshes.back().triangles.pop_back();
        cases.push_back({"more than 199 sections", plan,
                         "ERR: Too many P1 sections for the container (more than 199).", false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelPtr model = BuildModel(c.plan);
        const ExportResult exported = ExportToMemory(model.get());
        EXPECT_EQ(exported.text, c.text);
        EXPECT_TRUE(exported.bytes.empty());
        const Derived derived = SurveyAndDerive(std::move(model));
        EXPECT_EQ(derived.text, c.text);
        EXPECT_EQ(!derived.survey, c.surveyStops);
        EXPECT_FALSE(derived.container);
    }
}

} // namespace
