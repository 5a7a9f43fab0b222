#include <cmath>

#include "export_steps.h"

namespace gmdc::exporter {

// The joint each standard joint's direction is taken against (255 for none).
// It is not always the parent: the legs point towards the joint further down,
// and the two sides are not mirror images of each other.
const uint8_t kDirectionReference[kStandardJointCount] = {
    255, 0,  0,  2,  3,  4,  5,  6,  255, 4,  // 0 to 9
    9,   10, 11, 12, 13, 14, 15, 16, 14,  18, // 10 to 19
    14,  20, 14, 22, 5,  24, 25, 26, 27,  28, // 20 to 29
    29,  30, 31, 29, 33, 28, 35, 28, 37,  3,  // 30 to 39
    1,   42, 43, 44, 43, 46, 47, 48, 47,  40, // 40 to 49
    11,  10, 26, 24, 43, 44, 47, 46, 255, 4,  // 50 to 59
    7,   7,  7,  7,  7,                       // 60 to 64
};

BoneDirections ComputeBoneDirections(const Survey& survey) {
    BoneDirections result;
    if (survey.boneCount != kStandardJointCount) {
        return result;
    }
    result.standardSkeleton = true;
    for (int b = 0; b < kStandardJointCount; ++b) {
        const int r = kDirectionReference[b] & 0xFF;
        if (r >= kStandardJointCount) {
            continue;
        }
        const std::array<float, 3>& pb = survey.bonePositions[static_cast<size_t>(b)];
        const std::array<float, 3>& pr = survey.bonePositions[static_cast<size_t>(r)];
        float dx = pb[0] - pr[0];
        float dy = pb[1] - pr[1];
        float dz = pb[2] - pr[2];
        const float length = sqrtf(dx * dx + dy * dy + dz * dz);
        if (length != 0.0f) {
            dx /= length;
            dy /= length;
            dz /= length;
        }
        // Y and Z exchanged, X kept as it is (not negated as positions are).
        result.directions[static_cast<size_t>(b)] = Direction{dx, dz, dy};
    }
    return result;
}

} // namespace gmdc::exporter
