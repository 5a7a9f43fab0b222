#include <cstdio>

#include "builders.h"
#include "comment_keys.h"
#include "comment_numbers.h"
#include "group_elements.h"
#include "import_context.h"

namespace gmdc::importer {
namespace {

const char* BuildBones(ImportContext& context, msModel* model, bool named) {
    for (int32_t i = 0; i < context.joints.jointCount; ++i) {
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

        float position[3] = {0.0f, 0.0f, 0.0f};
        SubtractTranslation(context, position, i);
        InverseRotate(context, position, i);
        msBone_SetPosition(bone, position);
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        msBone_SetRotation(bone, zero);

        char comment[kHostCommentSize];
        FormatImpQuatDat(context.joints.joints[i], comment, sizeof comment);
        msBone_SetComment(bone, comment);
    }
    return nullptr;
}

} // namespace

void SubtractTranslation(const ImportContext& context, float vector[3], int joint) {
    const JointRecord& j = context.joints.joints[joint];
    vector[0] -= j.tx;
    vector[1] -= j.ty;
    vector[2] -= j.tz;
}

void InverseRotate(const ImportContext& context, float vector[3], int joint) {
    RotateByTransposed(context.joints.joints[joint], vector);
}

const char* BuildNamedBones(ImportContext& context, msModel* model) {
    return BuildBones(context, model, true);
}

const char* BuildNumberedBones(ImportContext& context, msModel* model) {
    return BuildBones(context, model, false);
}

} // namespace gmdc::importer
