// The game's joint hierarchy the glTF side builds, checked against the
// team's table of the game's skeleton (index, name, parent) where the
// checkout has it beside itself.
#include "comment_keys.h"
#include "gltf_skeleton.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(GltfSkeleton, GameJointsAndParentsAreTheGamesTable) {
    std::ifstream table(GMDC_GAME_SKELETON_TSV);
    if (!table)
        GTEST_SKIP() << "no table of the game's skeleton at " << GMDC_GAME_SKELETON_TSV;
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int index = -1;
        std::string name, parent;
        ASSERT_TRUE(fields >> index >> name >> parent) << line;
        SCOPED_TRACE(name);
        EXPECT_EQ(index, rows);
        ASSERT_LT(index, gmdc::kStandardJointCount);
        EXPECT_EQ(name, gmdc::kJointNames[index]);
        EXPECT_EQ(gmdc_gltf::GameJointIndex(name), index);
        EXPECT_EQ(gmdc_gltf::GameJointParent(index),
                  parent == "-" ? -1 : gmdc_gltf::GameJointIndex(parent))
            << "parent " << parent;
        ++rows;
    }
    EXPECT_EQ(rows, gmdc::kStandardJointCount);
}

} // namespace
