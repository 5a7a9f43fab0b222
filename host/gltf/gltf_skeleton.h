// The game's skeleton as glTF joints: which bone index a joint name stands
// for and the parent of each game joint.
#pragma once

#include <string>

namespace gmdc_gltf {

// The game joint a name is (0 to 64), else -1.
int GameJointIndex(const std::string& name);
// The parent game joint of joint (-1 for a root of the game's skeleton).
int GameJointParent(int joint);
// NN of a name "Joint@NNh" as the importer names numbered bones (upper-case
// hexadecimal, at least two digits, at most four), else -1.
int NumberedJointIndex(const std::string& name);

} // namespace gmdc_gltf
