#include <cstdio>

#include "builders.h"
#include "comment_keys.h"
#include "comment_numbers.h"

namespace gmdc::importer {

Stop BuildBones(const Skeleton& skeleton, msModel* model) {
    const bool named = skeleton.joints.size() == static_cast<size_t>(kStandardJointCount);
    for (size_t i = 0; i < skeleton.joints.size(); ++i) {
        const JointRecord& joint = skeleton.joints[i];
        const int index = msModel_AddBone(model);
        msBone* bone = msModel_GetBoneAt(model, index);
        if (index < 0 || bone == nullptr) {
            return HostFailure();
        }
        // Every field of the new bone is set, in the host's call order.
        msBone_SetFlags(bone, 0);
        char name[kHostNameSize];
        if (named) {
            std::snprintf(name, sizeof name, "%s", kJointNames[i]);
        } else {
            std::snprintf(name, sizeof name, kNumberedBoneFormat, static_cast<unsigned>(i));
        }
        msBone_SetName(bone, name);

        // The joint's origin in model space: R(q)^T (0 - t), subtracted rather
        // than negated, so a zero translation gives +0.
        float position[3] = {0.0f - joint.tx, 0.0f - joint.ty, 0.0f - joint.tz};
        RotateByTransposed(joint, position);
        msBone_SetPosition(bone, position);
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        msBone_SetRotation(bone, zero);

        char comment[kHostCommentSize];
        FormatImpQuatDat(joint, comment, sizeof comment);
        msBone_SetComment(bone, comment);
    }
    return nullptr;
}

} // namespace gmdc::importer
