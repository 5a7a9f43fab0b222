// One joint of the container's skeleton, as both plug-ins keep it: the
// quaternion x, y, z, w and the translation tx, ty, tz, in host axes. The joint
// maps a model-space point v into its own frame: local = R(q) v + t.
#pragma once

namespace gmdc {

struct JointRecord {
    float x, y, z, w;
    float tx, ty, tz;
};

// Replaces v by R(q) transposed times v, with R the rotation matrix of the
// joint's quaternion as it is held (not normalised). Single precision, in one
// fixed order, so both plug-ins get the same bits.
inline void RotateByTransposed(const JointRecord& j, float v[3]) {
    const float x = j.x, y = j.y, z = j.z, w = j.w;
    const float r11 = 1.0f - 2.0f * y * y - 2.0f * z * z;
    const float r12 = 2.0f * x * y - 2.0f * w * z;
    const float r13 = 2.0f * x * z + 2.0f * w * y;
    const float r21 = 2.0f * x * y + 2.0f * w * z;
    const float r22 = 1.0f - 2.0f * x * x - 2.0f * z * z;
    const float r23 = 2.0f * y * z - 2.0f * w * x;
    const float r31 = 2.0f * x * z - 2.0f * w * y;
    const float r32 = 2.0f * y * z + 2.0f * w * x;
    const float r33 = 1.0f - 2.0f * x * x - 2.0f * y * y;
    const float v0 = v[0], v1 = v[1], v2 = v[2];
    v[0] = r11 * v0 + r21 * v1 + r31 * v2;
    v[1] = r12 * v0 + r22 * v1 + r32 * v2;
    v[2] = r13 * v0 + r23 * v1 + r33 * v2;
}

} // namespace gmdc
