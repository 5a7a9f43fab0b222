// The game's joint hierarchy the glTF side builds, checked row by row against
// the team's table of the game's skeleton (index, name, parent), of which the
// repository keeps a copy in tests/data.
#include "comment_keys.h"
#include "gltf_skeleton.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(GltfSkeleton, GameJointsAndParentsAreTheGamesTable) {
    std::ifstream table(GMDC_GAME_SKELETON_TSV);
    ASSERT_TRUE(table) << "no table of the game's skeleton at " << GMDC_GAME_SKELETON_TSV;
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int index = -1;
        std::string name, parent, rest;
        ASSERT_TRUE(fields >> index >> name >> parent) << line;
        EXPECT_FALSE(fields >> rest) << line;
        SCOPED_TRACE(name);
        ASSERT_EQ(index, rows);
        ASSERT_LT(index, gmdc::kStandardJointCount);
        EXPECT_EQ(name, gmdc::kJointNames[index]);
        EXPECT_EQ(gmdc_gltf::GameJointIndex(name), index);
        if (parent != "-") {
            EXPECT_GE(gmdc_gltf::GameJointIndex(parent), 0) << "parent " << parent;
        }
        EXPECT_EQ(gmdc_gltf::GameJointParent(index),
                  parent == "-" ? -1 : gmdc_gltf::GameJointIndex(parent))
            << "parent " << parent;
        ++rows;
    }
    EXPECT_EQ(rows, gmdc::kStandardJointCount);
}

TEST(GltfSkeleton, NamesAndIndicesOutsideTheGamesSkeletonHaveNoJoint) {
    for (const char* name : {"", "Auskel", "auskel ", "spine9", "Joint@05h"})
        EXPECT_EQ(gmdc_gltf::GameJointIndex(name), -1) << name;
    for (int joint : {-1, gmdc::kStandardJointCount, 1000})
        EXPECT_EQ(gmdc_gltf::GameJointParent(joint), -1) << joint;
}

} // namespace
