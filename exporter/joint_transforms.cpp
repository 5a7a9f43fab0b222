#include "export_steps.h"

namespace gmdc::exporter {

std::vector<JointRecord> DeriveJointTransforms(const Survey& survey, msModel* model) {
    std::vector<JointRecord> blockA;
    blockA.reserve(survey.joints.size());
    for (int32_t i = 0; i < survey.boneCount; ++i) {
        // The translation that puts the joint where the bone is now: t = -R(q) p,
        // and R(q) p is the inverse rotation by the conjugate quaternion. The
        // conjugate is rotated by from the record itself, negated back after:
        // with NaN or overflowing inputs, which NaN comes out depends on the
        // order of the operations, and this is the order files were written in.
        // The record is worked on where block A keeps it, not in a local copy:
        // the compiler orders the operands differently for the two, and with a
        // NaN position the sign of the NaN written would change.
        const JointRecord& parsed = survey.joints[static_cast<size_t>(i)];
        float p[3] = {0, 0, 0};
        msBone_GetPosition(msModel_GetBoneAt(model, i), p);
        blockA.push_back(JointRecord{-parsed.x, -parsed.y, -parsed.z, parsed.w, 0, 0, 0});
        JointRecord& joint = blockA.back();
        RotateByTransposed(joint, p);
        joint =
            JointToFile(JointRecord{-joint.x, -joint.y, -joint.z, joint.w, -p[0], -p[1], -p[2]});
    }
    return blockA;
}

void AddTranslation(const JointRecord& joint, float vector[3]) {
    vector[0] += joint.tx;
    vector[1] += joint.ty;
    vector[2] += joint.tz;
}

} // namespace gmdc::exporter
