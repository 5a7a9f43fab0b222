/*
 * Holds the standard joint names as one constant table of string literals, in which a joint's
 * number is simply its position.
 */
#include "comment_keys.h"

namespace gmdc {

// Indices count from 0, five names to a row: "joint08" is row 1, column 3, so 1 * 5 + 3 = 8, and
// "joint58" is likewise at 58. Inserting or removing a name shifts every later one, and a list
// shorter than the bound would end in null pointers.
const char* const kJointNames[kStandardJointCount] = {
    "auskel",       "root_trans",    "root_rot",     "spine0",        "spine1",
    "spine2",       "neck",          "head",         "joint08",       "r_clavicle",
    "r_upperarm",   "r_bicep",       "r_forearm",    "r_wrist",       "r_hand",
    "r_thumb0",     "r_thumb1",      "r_thumb2",     "r_index0",      "r_index1",
    "r_mid0",       "r_mid1",        "r_pinky0",     "r_pinky1",      "l_clavicle",
    "l_upperarm",   "l_bicep",       "l_forearm",    "l_wrist",       "l_hand",
    "l_thumb0",     "l_thumb1",      "l_thumb2",     "l_index0",      "l_index1",
    "l_mid0",       "l_mid1",        "l_pinky0",     "l_pinky1",      "breathe_trans",
    "pelvis",       "r_thigh",       "r_calf",       "r_foot",        "r_toe",
    "l_thigh",      "l_calf",        "l_foot",       "l_toe",         "dress",
    "r_longsleeve", "r_shortsleeve", "l_longsleeve", "l_shortsleeve", "r_pantsleg",
    "r_shorts",     "l_pantsleg",    "l_shorts",     "joint58",       "backtarget_surface",
    "c_hair",       "f_hair",        "r_hair",       "l_hair",        "b_hair",
};

} // namespace gmdc
