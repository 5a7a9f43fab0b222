// Bone directions of the standard skeleton: the reference table, the skeleton
// flag, the axis exchange and the zero cases.
#include <cmath>

#include <gtest/gtest.h>

#include "export_driver.h"
#include "export_steps.h"
#include "export_test_support.h"

using namespace export_test;
namespace ex = gmdc::exporter;

namespace {

ModelPtr SkeletonModel(int bones, const std::vector<std::pair<int, Vec3>>& positions) {
    ModelPlan plan;
    plan.bones = IdentityBones(bones);
    for (const auto& [bone, position] : positions) {
        plan.bones[static_cast<size_t>(bone)].position = position;
    }
    return BuildModel(plan);
}

Vec3 Direction(const ex::BoneDirections& directions, int bone) {
    const ex::Direction& d = directions.directions[static_cast<size_t>(bone)];
    return {d[0], d[1], d[2]};
}

TEST(BoneDirections, ReferenceTableAsListed) {
    // Joint, reference; 255 for none. The legs point down the leg, and the
    // sides differ where the table says so.
    const int expected[65] = {255, 0,  0,  2,  3,  4,  5,  6,   255, 4,  9,  10, 11, 12, 13, 14, 15,
                              16,  14, 18, 14, 20, 14, 22, 5,   24,  25, 26, 27, 28, 29, 30, 31, 29,
                              33,  28, 35, 28, 37, 3,  1,  42,  43,  44, 43, 46, 47, 48, 47, 40, 11,
                              10,  26, 24, 43, 44, 47, 46, 255, 4,   7,  7,  7,  7,  7};
    for (int b = 0; b < 65; ++b) {
        EXPECT_EQ(ex::kDirectionReference[b], expected[b]) << "joint " << b;
    }
}

TEST(BoneDirections, OnlyA65BoneModelIsTheStandardSkeleton) {
    for (int bones : {0, 64, 66}) {
        SCOPED_TRACE(bones);
        ModelPtr model = SkeletonModel(bones, {});
        if (bones > 42) {
            msBone_SetPosition(msModel_GetBoneAt(model.get(), 41), Vec3{0, 10, 0}.data());
        }
        const ex::BoneDirections directions = ex::ComputeBoneDirections(model.get());
        EXPECT_FALSE(directions.standardSkeleton);
        for (int b = 0; b < 65; ++b) {
            EXPECT_EQ(Direction(directions, b), (Vec3{0, 0, 0}));
        }
    }
}

TEST(BoneDirections, EntriesOfTheStandardSkeleton) {
    // r_thigh (41) above r_calf (42); neck (6) and head (7) apart on X, so X
    // keeps its sign; joint 53 (against 24) at the same place as its reference;
    // 0, 8 and 58 have no reference.
    ModelPtr model = SkeletonModel(65, {{41, {0, 10, 0}},
                                        {42, {0, 6, 0}},
                                        {6, {3, 0, 0}},
                                        {7, {5, 0, 0}},
                                        {24, {1, 1, 1}},
                                        {53, {1, 1, 1}},
                                        {0, {4, 4, 4}},
                                        {8, {9, 9, 9}},
                                        {58, {2, 3, 4}},
                                        {3, {0, 0, 0}},
                                        {4, {0, 0, 2}}});
    const ex::BoneDirections directions = ex::ComputeBoneDirections(model.get());
    EXPECT_TRUE(directions.standardSkeleton);
    EXPECT_EQ(Direction(directions, 41), (Vec3{0, 0, 1}));
    EXPECT_EQ(Direction(directions, 7), (Vec3{1, 0, 0}));
    EXPECT_EQ(Direction(directions, 53), (Vec3{0, 0, 0}));
    EXPECT_EQ(Direction(directions, 0), (Vec3{0, 0, 0}));
    EXPECT_EQ(Direction(directions, 8), (Vec3{0, 0, 0}));
    EXPECT_EQ(Direction(directions, 58), (Vec3{0, 0, 0}));
    // spine1 (4) against spine0 (3): host Z becomes the entry's Y.
    EXPECT_EQ(Direction(directions, 4), (Vec3{0, 1, 0}));
    // root_trans (1) at the origin against auskel (0) at (4, 4, 4): the unit
    // vector -(1, 1, 1)/sqrt(3) with Y and Z exchanged, in single precision.
    const float d = -4.0f / sqrtf(48.0f);
    EXPECT_EQ(Direction(directions, 1), (Vec3{d, d, d}));
}

} // namespace
