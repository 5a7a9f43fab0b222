/*
 * Looks up joints by name in two naming schemes, the game's own names and hexadecimal numbers, and
 * gives a game joint's parent from a fixed table. Whatever is not found gives -1.
 */
#include "gltf_skeleton.h"

#include "comment_keys.h"

namespace gmdc_gltf {

namespace {

// Parent of each game joint, by index (the game's own skeleton).
constexpr int kParents[gmdc::kStandardJointCount] = {
    -1, 0,  1,  2,  3,  4,  5,  6,  -1, 5,  9,  10, 11, 12, 13, 14, 15, 16, 14, 18, 14, 20,
    14, 22, 5,  24, 25, 26, 27, 28, 29, 30, 31, 29, 33, 29, 35, 29, 37, 3,  2,  40, 41, 42,
    43, 40, 45, 46, 47, 40, 12, 10, 27, 25, 42, 41, 46, 45, -1, 4,  7,  7,  7,  7,  7,
};

} // namespace

int GameJointIndex(const std::string& name) {
    for (int i = 0; i < gmdc::kStandardJointCount; ++i)
        if (name == gmdc::kJointNames[i])
            return i;
    return -1;
}

// An index out of range gives -1 too, so the result alone does not tell a root from a bad index.
int GameJointParent(int joint) {
    return joint >= 0 && joint < gmdc::kStandardJointCount ? kParents[joint] : -1;
}

// "Joint@1Fh" gives 1 * 16 + 15 = 31; "Joint@01Fh" is refused for its needless zero, so each
// number has one spelling.
int NumberedJointIndex(const std::string& name) {
    static const char kPrefix[] = "Joint@";
    const size_t prefix = sizeof kPrefix - 1;
    if (name.size() < prefix + 3 || name.compare(0, prefix, kPrefix) != 0 || name.back() != 'h')
        return -1;
    const size_t digits = name.size() - prefix - 1;
    // Four digits keep the value at 65535 or less.
    if (digits > 4)
        return -1;
    int value = 0;
    for (size_t i = prefix; i < name.size() - 1; ++i) {
        const char c = name[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    // The importer writes at least two digits, no more than the number needs.
    if (digits > 2 && name[prefix] == '0')
        return -1;
    return value;
}

} // namespace gmdc_gltf
