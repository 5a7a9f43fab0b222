#include "export_steps.h"

namespace gmdc::exporter {

void DeriveJointTransforms(ExportContext& context, msModel* model) {
    for (int32_t i = 0; i < context.state.boneCount; ++i) {
        // The translation that puts the joint where the bone is now: t = -R(q) p,
        // and R(q) p is the inverse rotation by the conjugate quaternion. The
        // conjugate is rotated by from the record itself, negated back after:
        // with NaN or overflowing inputs, which NaN comes out depends on the
        // order of the operations, and this is the order files were written in.
        const JointRecord& parsed = context.joints[i];
        float p[3] = {0, 0, 0};
        msBone_GetPosition(msModel_GetBoneAt(model, i), p);
        JointRecord& joint = context.blockA[i];
        joint = JointRecord{-parsed.x, -parsed.y, -parsed.z, parsed.w, 0, 0, 0};
        RotateByTransposed(joint, p);
        joint =
            JointToFile(JointRecord{-joint.x, -joint.y, -joint.z, joint.w, -p[0], -p[1], -p[2]});
    }
}

void InverseRotate(const ExportContext& context, float vector[3], int joint) {
    RotateByTransposed(context.blockA[joint], vector);
}

void AddTranslation(const ExportContext& context, float vector[3], int joint) {
    const JointRecord& j = context.blockA[joint];
    vector[0] += j.tx;
    vector[1] += j.ty;
    vector[2] += j.tz;
}

} // namespace gmdc::exporter
