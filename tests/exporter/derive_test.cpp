// The survey and derive steps on their own, with no sink: what they leave in
// the context, the texts that stop them, and writers that only serialise what
// the derive step made.
#include <cmath>

#include <gtest/gtest.h>

#include "export_context.h"
#include "export_driver.h"
#include "export_steps.h"
#include "export_test_support.h"
#include "model_generator.h"

using namespace export_test;
namespace ex = gmdc::exporter;

namespace {

// A context surveyed and derived for model; the text of the step that stopped,
// or nullopt.
std::optional<std::string> SurveyAndDerive(ex::ExportContext& context, msModel* model) {
    ex::ResetExportTables(context);
    const char* text = ex::ModelSurvey(context, model);
    if (text == nullptr) {
        text = ex::DeriveContainer(context, model);
    }
    return text ? std::optional<std::string>(text) : std::nullopt;
}

Bytes WriteAll(const ex::ExportContext& context) {
    ex::BufferSink sink;
    ex::Output out(sink);
    ex::WriteHead(context, out);
    ex::WriteElementBlocks(context, out);
    ex::WriteElementLists(context, out);
    ex::WriteGroupSections(context, out);
    ex::WriteJointBlock(context, out);
    ex::WriteJointMeshes(context, out);
    EXPECT_FALSE(out.failed());
    return Bytes(sink.data(), sink.data() + sink.size());
}

// The writers take the derived context as it is and change nothing in it:
// writing twice gives the same bytes, which are the export's.
TEST(DeriveContainer, WritersOnlySerialiseWhatItMade) {
    for (bool skeleton : {false, true}) {
        SCOPED_TRACE(skeleton ? "65 bones" : "no bones");
        testing_support::GeneratorOptions options;
        options.standardSkeleton = skeleton;
        options.bones = skeleton;
        ModelPtr model = testing_support::NewModel();
        testing_support::GenerateModel(model.get(), 18, options);
        const ExportResult exported = ExportToMemory(model.get(), "C:\\models\\hair.simpe");
        ASSERT_EQ(exported.text, std::nullopt);

        const ex::ExportContextPtr context = ex::NewExportContext();
        ASSERT_TRUE(context);
        ASSERT_EQ(SurveyAndDerive(*context, model.get()), std::nullopt);
        ex::FormResourceName("C:\\models\\hair.simpe", context->state.resourceName,
                             sizeof context->state.resourceName);
        const Bytes first = WriteAll(*context);
        const Bytes second = WriteAll(*context);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first, exported.bytes);
        ex::ReleaseExportBlocks(*context);
        EXPECT_TRUE(NoBlocksHeld(*context));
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
    ModelPtr model = BuildModel(plan);
    const ex::ExportContextPtr context = ex::NewExportContext();
    ASSERT_EQ(SurveyAndDerive(*context, model.get()), std::nullopt);

    // Bone 0: identity, t = -p = (-1, 3, 2) in host axes, (1, 2, 3) in the file's.
    const gmdc::JointRecord& a = context->blockA[0];
    EXPECT_EQ((std::array<float, 7>{a.x, a.y, a.z, a.w, a.tx, a.ty, a.tz}),
              (std::array<float, 7>{-0.0f, 0, 0, 1, 1, 2, 3}));
    // Bone 1: R(q) turns (1, 0, 0) to (0, 1, 0), so t = (0, -1, 0) in host
    // axes and (0, 0, -1) in the file's; the quaternion (0, 0, s, s) is
    // (0, s, 0, s) there. The stored translation 9 9 9 is not used.
    const gmdc::JointRecord& b = context->blockA[1];
    EXPECT_FLOAT_EQ(b.x, 0);
    EXPECT_FLOAT_EQ(b.y, s);
    EXPECT_FLOAT_EQ(b.z, 0);
    EXPECT_FLOAT_EQ(b.w, s);
    EXPECT_NEAR(b.tx, 0, 1e-6);
    EXPECT_NEAR(b.ty, 0, 1e-6);
    EXPECT_NEAR(b.tz, -1, 1e-6);
    EXPECT_EQ(context->joints[1].tx, 9.0f);
    ex::ReleaseExportBlocks(*context);
}

// Every text that ends an export comes from the survey or a derive step, with
// nothing written yet; the survey reads the bone records itself.
TEST(DeriveContainer, StoppingTextsComeBeforeAnyWrite) {
    ModelPlan badBone;
    badBone.meshes.push_back(SimpleMesh("m", "", {{0, 0, 0}}, {}));
    badBone.bones = IdentityBones(2);
    badBone.bones[1].comment = "no record";
    ModelPtr bone = BuildModel(badBone);
    const ex::ExportContextPtr context = ex::NewExportContext();
    ex::ResetExportTables(*context);
    EXPECT_STREQ(ex::ModelSurvey(*context, bone.get()), "ERR: No quaternion values stored.");

    ModelPtr badIndex =
        BuildModel({{SimpleMesh("broken", "", {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 2}})}, {}});
    ex::ResetExportTables(*context);
    ASSERT_EQ(ex::ModelSurvey(*context, badIndex.get()), nullptr);
    EXPECT_STREQ(ex::DeriveContainer(*context, badIndex.get()),
                 "ERR: Vertex index out of range in mesh \"broken\".");
    ex::ReleaseExportBlocks(*context);
    EXPECT_TRUE(NoBlocksHeld(*context));
}

} // namespace
