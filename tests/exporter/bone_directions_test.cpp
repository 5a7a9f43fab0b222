// Bone directions of the standard skeleton: every joint against its reference,
// checked against the game's skeleton, the skeleton flag, the axis exchange and the zero cases.
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// The directions derived from the model's survey (the test fails when the
// survey stops).
ex::BoneDirections DirectionsOf(msModel* model) {
    ex::Outcome<ex::Survey> survey = ex::SurveyModel(model);
    if (survey.stopped()) {
        ADD_FAILURE() << survey.stop().Text();
        return {};
    }
    return ex::ComputeBoneDirections(survey.value());
}

Vec3 Direction(const ex::BoneDirections& directions, int bone) {
    const ex::Direction& d = directions.directions[static_cast<size_t>(bone)];
    return {d[0], d[1], d[2]};
}

// One row of the game's skeleton: the joint's name and its parent's, empty for
// a root.
struct SkeletonRow {
    std::string name;
    std::string parent;
};

// The game's skeleton as the team's table lists it, or nothing when the table
// is absent or not 65 rows of index, name and parent in order.
std::optional<std::vector<SkeletonRow>> ReadGameSkeleton() {
    std::ifstream table(GMDC_GAME_SKELETON_TSV);
    if (!table) {
        return std::nullopt;
    }
    std::vector<SkeletonRow> rows;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string index;
        SkeletonRow row;
        if (!std::getline(fields, index, '\t') || !std::getline(fields, row.name, '\t') ||
            !std::getline(fields, row.parent) || index != std::to_string(rows.size())) {
            return std::nullopt;
        }
        if (row.parent == "-") {
            row.parent.clear();
        }
        rows.push_back(row);
    }
    if (rows.size() != 65) {
        return std::nullopt;
    }
    return rows;
}

// The joint each joint's direction is taken against, by name: its parent in
// the game's skeleton, except where the exporter departs from it. The legs
// point down the leg (each joint against the one below it), and the two sides
// are not mirror images: these departures are the only names listed here, so a
// table entry that is neither its joint's parent nor its listed departure fails.
std::vector<int> ExpectedReferences(const std::vector<SkeletonRow>& skeleton) {
    const std::map<std::string, std::string> departures = {
        // Down the leg.
        {"r_thigh", "r_calf"},
        {"r_calf", "r_foot"},
        {"r_foot", "r_toe"},
        {"l_thigh", "l_calf"},
        {"l_calf", "l_foot"},
        {"l_foot", "l_toe"},
        // Clothing joints against a joint further out or further up.
        {"r_pantsleg", "r_foot"},
        {"r_shorts", "r_toe"},
        {"l_pantsleg", "l_foot"},
        {"l_shorts", "l_calf"},
        {"r_longsleeve", "r_bicep"},
        {"l_longsleeve", "l_bicep"},
        {"l_shortsleeve", "l_clavicle"},
        // One step nearer the root than the parent.
        {"root_rot", "auskel"},
        {"pelvis", "root_trans"},
        {"r_clavicle", "spine1"},
        {"l_mid0", "l_wrist"},
        {"l_pinky0", "l_wrist"},
    };
    std::map<std::string, int> index;
    for (size_t b = 0; b < skeleton.size(); ++b) {
        index[skeleton[b].name] = static_cast<int>(b);
    }
    std::vector<int> expected;
    for (const SkeletonRow& row : skeleton) {
        const auto departure = departures.find(row.name);
        const std::string& reference =
            departure != departures.end() ? departure->second : row.parent;
        // The roots of the skeleton have none.
        expected.push_back(reference.empty() ? 255 : index.at(reference));
    }
    return expected;
}

// Every joint of a 65-bone model at its own point of a curve on which no three
// points lie on one line, so a joint measured against any other joint than its
// reference gets another direction. Each direction must be the unit vector
// from the expected reference, with Y and Z exchanged.
TEST(BoneDirections, EveryJointAgainstItsReferenceInTheGameSkeleton) {
    const std::optional<std::vector<SkeletonRow>> skeleton = ReadGameSkeleton();
    ASSERT_TRUE(skeleton) << "no table of the game's skeleton at " << GMDC_GAME_SKELETON_TSV;
    const std::vector<int> expected = ExpectedReferences(*skeleton);
    std::vector<std::pair<int, Vec3>> positions;
    std::vector<std::array<double, 3>> points;
    for (int b = 0; b < 65; ++b) {
        const double t = b + 1;
        points.push_back({t, t * t / 8, t * t * t / 64});
        positions.push_back(
            {b, Vec3{static_cast<float>(points.back()[0]), static_cast<float>(points.back()[1]),
                     static_cast<float>(points.back()[2])}});
    }
    ModelPtr model = SkeletonModel(65, positions);
    const ex::BoneDirections directions = DirectionsOf(model.get());
    ASSERT_TRUE(directions.standardSkeleton);
    for (int b = 0; b < 65; ++b) {
        SCOPED_TRACE((*skeleton)[static_cast<size_t>(b)].name);
        EXPECT_EQ(static_cast<int>(ex::kDirectionReference[b]), expected[static_cast<size_t>(b)])
            << "joint " << b;
        const Vec3 got = Direction(directions, b);
        const int r = expected[static_cast<size_t>(b)];
        if (r == 255) {
            EXPECT_EQ(got, (Vec3{0, 0, 0}));
            continue;
        }
        const std::array<double, 3>& pb = points[static_cast<size_t>(b)];
        const std::array<double, 3>& pr = points[static_cast<size_t>(r)];
        const double dx = pb[0] - pr[0];
        const double dy = pb[1] - pr[1];
        const double dz = pb[2] - pr[2];
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_NEAR(got[0], dx / length, 1e-5);
        EXPECT_NEAR(got[1], dz / length, 1e-5);
        EXPECT_NEAR(got[2], dy / length, 1e-5);
    }
}

TEST(BoneDirections, OnlyA65BoneModelIsTheStandardSkeleton) {
    for (int bones : {0, 64, 66}) {
        SCOPED_TRACE(bones);
        ModelPtr model = SkeletonModel(bones, {});
        if (bones > 42) {
            msBone_SetPosition(msModel_GetBoneAt(model.get(), 41), Vec3{0, 10, 0}.data());
        }
        const ex::BoneDirections directions = DirectionsOf(model.get());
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
    const ex::BoneDirections directions = DirectionsOf(model.get());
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
