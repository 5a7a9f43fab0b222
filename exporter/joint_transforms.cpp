#include <cstring>

#include "export_steps.h"

namespace gmdc::exporter {

std::vector<JointRecord> DeriveJointTransforms(const Survey& survey) {
    std::vector<JointRecord> blockA;
    blockA.reserve(survey.joints.size());
    for (int32_t i = 0; i < survey.boneCount; ++i) {
        // The translation that puts the joint where the bone is now: t = -R(q) p,
        // and R(q) p is the inverse rotation by the conjugate quaternion. The
        // conjugate is rotated by from the record itself, negated back after.
        // A NaN that comes out of it is written as the one quiet NaN, whatever
        // order the compiler gave the operations.
        const JointRecord& parsed = survey.joints[static_cast<size_t>(i)];
        float p[3];
        std::memcpy(p, survey.bonePositions[static_cast<size_t>(i)].data(), sizeof p);
        blockA.push_back(JointRecord{-parsed.x, -parsed.y, -parsed.z, parsed.w, 0, 0, 0});
        JointRecord& joint = blockA.back();
        RotateByTransposed(joint, p);
        joint =
            JointToFile(JointRecord{-joint.x, -joint.y, -joint.z, joint.w, -p[0], -p[1], -p[2]});
        joint.tx = CanonicalNaN(joint.tx);
        joint.ty = CanonicalNaN(joint.ty);
        joint.tz = CanonicalNaN(joint.tz);
    }
    return blockA;
}

void AddTranslation(const JointRecord& joint, float vector[3]) {
    vector[0] += joint.tx;
    vector[1] += joint.ty;
    vector[2] += joint.tz;
}

} // namespace gmdc::exporter
