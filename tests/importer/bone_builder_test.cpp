// Bones from block A: names, positions, rotations and "ImpQuatDat:" comments.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "comment_keys.h"
#include "import_test_support.h"

namespace gmdc_test {
namespace {

// A joint given in host axes, as the file stores it.
JointItem FileJoint(float x, float y, float z, float w, float tx, float ty, float tz) {
    // Negates x, swaps y and z and keeps w, for the quaternion and the translation alike. A
    // translation of (1, 2, 3) is stored as (-1, 3, 2). Applying the same mapping twice gives the
    // input back.
    return {-x, z, y, w, -tx, tz, ty};
}

std::vector<uint8_t> JointsOnly(const std::vector<JointItem>& joints) {
    ContainerPlan plan;
    plan.joints = joints;
    return BuildContainer(plan);
}

// Starts at zero, and the getter writes nothing for a bone that does not exist, so check the bone
// count before relying on a zero result.
Vec3 Position(msModel* model, int bone) {
    Vec3 p{};
    msBone_GetPosition(msModel_GetBoneAt(model, bone), p.data());
    return p;
}

using BoneBuilder = ModelTest;

// Exactly 65 joints select the fixed name table. The literal pairs pin some of its entries,
// because the loop over gmdc::kJointNames alone would still pass if the table itself were changed.
TEST_F(BoneBuilder, StandardSkeletonIsNamedFromTheTable) {
    std::vector<JointItem> joints(65, FileJoint(0, 0, 0, 1, 0, 0, 0));
    ASSERT_EQ(ImportBytes(JointsOnly(joints), model_), std::nullopt);
    ASSERT_EQ(msModel_GetBoneCount(model_), 65);
    const char* some[][2] = {{"0", "auskel"},      {"8", "joint08"},
                             {"24", "l_clavicle"}, {"39", "breathe_trans"},
                             {"49", "dress"},      {"59", "backtarget_surface"},
                             {"64", "b_hair"}};
    for (const auto& entry : some) {
        EXPECT_EQ(BoneName(model_, std::atoi(entry[0])), entry[1]);
    }
    for (int i = 0; i < 65; ++i) {
        EXPECT_EQ(BoneName(model_, i), gmdc::kJointNames[i]);
    }
    EXPECT_EQ(msModel_GetMeshCount(model_), 0);
}

TEST_F(BoneBuilder, OtherCountsGetNumberedNames) {
    // 64 and 66 sit on either side of the count that selects the name table.
    for (int count : {1, 64, 66, 200}) {
        // Each round needs a fresh model, as an import appends its bones to those already there.
        msModel* model = msHost_CreateModel();
        std::vector<JointItem> joints(static_cast<size_t>(count), FileJoint(0, 0, 0, 1, 0, 0, 0));
        ASSERT_EQ(ImportBytes(JointsOnly(joints), model), std::nullopt);
        ASSERT_EQ(msModel_GetBoneCount(model), count);
        EXPECT_EQ(BoneName(model, 0), "Joint@00h");
        if (count > 10) {
            EXPECT_EQ(BoneName(model, 10), "Joint@0Ah");
        }
        char last[16];
        // Two uppercase hex digits, padded with a zero: the last of 200 joints is 199, giving
        // "Joint@C7h".
        std::snprintf(last, sizeof last, "Joint@%02Xh", count - 1);
        EXPECT_EQ(BoneName(model, count - 1), last);
        msHost_FreeModel(model);
    }
}

TEST_F(BoneBuilder, NoJointsNoBones) {
    ASSERT_EQ(ImportBytes(JointsOnly({}), model_), std::nullopt);
    EXPECT_EQ(msModel_GetBoneCount(model_), 0);
}

// The first joint has no rotation, so its position is just the negated translation. The second
// turns 90 degrees about z and takes (1, 0, 0) to (0, 1, 0); its rounded quaternion calls for a
// tolerance.
TEST_F(BoneBuilder, PositionIsTheJointsOriginInModelSpace) {
    const float h = 0.7071068f;
    ASSERT_EQ(
        ImportBytes(JointsOnly({FileJoint(0, 0, 0, 1, 1, 2, 3), FileJoint(0, 0, h, h, 1, 0, 0)}),
                    model_),
        std::nullopt);
    const Vec3 a = Position(model_, 0);
    EXPECT_EQ(Bits(a[0]), Bits(-1.0f));
    EXPECT_EQ(Bits(a[1]), Bits(-2.0f));
    EXPECT_EQ(Bits(a[2]), Bits(-3.0f));
    const Vec3 b = Position(model_, 1);
    EXPECT_NEAR(b[0], 0.0f, 1e-6);
    EXPECT_NEAR(b[1], 1.0f, 1e-6);
    EXPECT_NEAR(b[2], 0.0f, 1e-6);
}

// p = -R(q)^T t in single precision, the quaternion used as stored.
TEST_F(BoneBuilder, PositionIsBitExactForAnyQuaternion) {
    // The squares add up to about 0.9738, so an importer that normalised the quaternion first
    // would give different bits.
    const float x = 0.31f, y = -0.52f, z = 0.12f, w = 0.77f; // not normalised
    const float tx = 1.25f, ty = -3.5f, tz = 0.375f;
    ASSERT_EQ(ImportBytes(JointsOnly({FileJoint(x, y, z, w, tx, ty, tz)}), model_), std::nullopt);
    // Float addition is not associative, so the order and grouping of the terms matter here.
    // Rearranging them, or computing in double, can change the last bit and fail the comparison.
    const float px = -((1.0f - 2.0f * y * y - 2.0f * z * z) * tx + 2.0f * (x * y + w * z) * ty +
                       2.0f * (x * z - w * y) * tz);
    const float py = -(2.0f * (x * y - w * z) * tx + (1.0f - 2.0f * x * x - 2.0f * z * z) * ty +
                       2.0f * (y * z + w * x) * tz);
    const float pz = -(2.0f * (x * z + w * y) * tx + 2.0f * (y * z - w * x) * ty +
                       (1.0f - 2.0f * x * x - 2.0f * y * y) * tz);
    const Vec3 p = Position(model_, 0);
    EXPECT_EQ(Bits(p[0]), Bits(px));
    EXPECT_EQ(Bits(p[1]), Bits(py));
    EXPECT_EQ(Bits(p[2]), Bits(pz));
}

TEST_F(BoneBuilder, CommentRotationAndFlags) {
    ASSERT_EQ(ImportBytes(JointsOnly({FileJoint(0.5f, 0.5f, 0.5f, 0.5f, 1.25f, -2, 3),
                                      FileJoint(0, 0, 0.7071068f, 0.7071068f, 0, 0, 0)}),
                          model_),
              std::nullopt);
    // The numbers appear in host axes, as passed to FileJoint, not in stored order. A zero x is
    // stored as -0.0f, yet the text must show "0.000000" without a minus sign.
    EXPECT_EQ(BoneComment(model_, 0), "ImpQuatDat: 0.500000 0.500000 0.500000 0.500000 1.250000 "
                                      "-2.000000 3.000000\r\n");
    EXPECT_EQ(BoneComment(model_, 1), "ImpQuatDat: 0.000000 0.000000 0.707107 0.707107 0.000000 "
                                      "0.000000 0.000000\r\n");
    for (int i = 0; i < 2; ++i) {
        msBone* bone = msModel_GetBoneAt(model_, i);
        // Filled with ones so that the zeros must have been written. Even the turned second joint
        // gets a zero rotation; its quaternion appears only in the comment.
        float rotation[3] = {1, 1, 1};
        msBone_GetRotation(bone, rotation);
        EXPECT_EQ(rotation[0], 0.0f);
        EXPECT_EQ(rotation[1], 0.0f);
        EXPECT_EQ(rotation[2], 0.0f);
        EXPECT_EQ(msBone_GetFlags(bone), 0);
    }
}

// A model that has bones already gets the new ones after them.
TEST_F(BoneBuilder, BonesAreAppended) {
    msBone_SetName(msModel_GetBoneAt(model_, msModel_AddBone(model_)), "old");
    ASSERT_EQ(ImportBytes(JointsOnly({FileJoint(0, 0, 0, 1, 0, 0, 0)}), model_), std::nullopt);
    ASSERT_EQ(msModel_GetBoneCount(model_), 2);
    EXPECT_EQ(BoneName(model_, 0), "old");
    // The number is the joint's index in the file, not the bone's index in the model, so bone 1 is
    // named 00h. Such names can therefore repeat after a second import.
    EXPECT_EQ(BoneName(model_, 1), "Joint@00h");
}

} // namespace
} // namespace gmdc_test
