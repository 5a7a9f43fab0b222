// The committed example file: the generator still writes it byte for byte,
// and it imports without a message into the meshes and bones it describes.
#include <string>

#include <gtest/gtest.h>

#include "comment_keys.h"
#include "import_test_support.h"
#include "sample_container.h"

namespace gmdc_test {
namespace {

const std::string kSamplePath = std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd";

// An empty read stops the test before the comparison, so a missing or empty file is reported by
// its path and not as an outdated one.
TEST(Example, GeneratorWritesTheCommittedFile) {
    const std::vector<uint8_t> committed = ReadFileBytes(kSamplePath);
    ASSERT_FALSE(committed.empty()) << kSamplePath;
    // Comparing inside EXPECT_TRUE covers length and every byte, and keeps a failure down to the
    // hint below instead of a listing of two byte vectors.
    EXPECT_TRUE(gmdc_example::MakeSampleContainer() == committed)
        << "examples/sample.5gd is out of date: run make-example examples/sample.5gd";
}

using ExampleImport = ModelTest;

TEST_F(ExampleImport, ImportsWithoutAMessage) {
    const std::vector<uint8_t> bytes = ReadFileBytes(kSamplePath);
    ASSERT_EQ(ImportBytes(bytes, model_), std::nullopt);
    // The blend answer was taken, as the command asks it.
    EXPECT_EQ(BlendAnswersTaken(), 1);

    ASSERT_EQ(msModel_GetBoneCount(model_), 65);
    for (int i = 0; i < 65; ++i) {
        EXPECT_EQ(BoneName(model_, i), gmdc::kJointNames[i]);
        EXPECT_EQ(BoneComment(model_, i).rfind("ImpQuatDat: ", 0), 0u);
    }
    // The head joint sits where the skeleton puts it.
    float head[3];
    msBone_GetPosition(msModel_GetBoneAt(model_, 7), head);
    EXPECT_NEAR(head[0], 0.0f, 1e-6);
    EXPECT_NEAR(head[1], 1.65f, 1e-6);
    EXPECT_NEAR(head[2], 0.0f, 1e-6);
    float hand[3];
    msBone_GetPosition(msModel_GetBoneAt(model_, 29), hand);
    EXPECT_NEAR(hand[0], 0.7f, 1e-5);
    EXPECT_NEAR(hand[1], 1.48f, 1e-5);

    const char* names[] = {"body",          "head",  "~01MORPHMOD.0",
                           "~01MORPHMOD.1", "l_arm", "hair_ponytail"};
    ASSERT_EQ(msModel_GetMeshCount(model_), 6);
    for (int m = 0; m < 6; ++m) {
        EXPECT_EQ(MeshName(model_, m), names[m]);
    }
    EXPECT_EQ(MeshComment(model_, 0), "ModelName: body\r\nOpacity: -1\r\nNumSkinWgts: 2\r\n");
    EXPECT_EQ(MeshComment(model_, 1), "ModelName: head\r\nOpacity: 255\r\nHasTangentArray:\r\n"
                                      "NumSkinWgts: 1\r\nMorphRefNum: 1\r\n");
    EXPECT_EQ(MeshComment(model_, 2), "MorphNames: smile head_smile\r\n");
    EXPECT_EQ(MeshComment(model_, 3), "MorphNames: blink head_blink\r\n");
    EXPECT_EQ(MeshComment(model_, 4), "ModelName: l_arm\r\nOpacity: 0\r\nNumSkinWgts: 3\r\n");
    int vertices = 0;
    for (int m = 0; m < 6; ++m) {
        msMesh* mesh = msModel_GetMeshAt(model_, m);
        vertices += msMesh_GetVertexCount(mesh);
        EXPECT_GT(msMesh_GetTriangleCount(mesh), 0) << m;
    }
    EXPECT_LE(vertices, 400);
    // Three weights a vertex in the arm, summing to 100 percent or a little less.
    msVertexEx* ex = msMesh_GetVertexExAt(msModel_GetMeshAt(model_, 4), 16);
    EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 0), 25);
    EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 1), 27);
    EXPECT_EQ(msVertexEx_GetBoneIndices(ex, 2), 28);
    const int sum = msVertexEx_GetBoneWeights(ex, 0) + msVertexEx_GetBoneWeights(ex, 1) +
                    msVertexEx_GetBoneWeights(ex, 2);
    EXPECT_GE(sum, 98);
    EXPECT_LE(sum, 100);
}

} // namespace
} // namespace gmdc_test
