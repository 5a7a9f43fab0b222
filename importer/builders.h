// The builders that turn the checked tables into host bones and meshes. They
// run only once every reader and CheckGroups have passed, so nothing but a
// failing host call ("ERR: Memory Allocation Error") can stop them.
#pragma once

#include "host_model.h"
#include "import_context.h"

namespace gmdc::importer {

// One bone per joint, named from the standard skeleton's table (65 joints) or
// "Joint@%02Xh", placed at the joint's position with its transform in an
// "ImpQuatDat:" comment. Returns no text, or the text of a failing host call.
const char* BuildNamedBones(ImportContext& context, msModel* model);
const char* BuildNumberedBones(ImportContext& context, msModel* model);
// In place: v -= translation of joint; v = R(q)^T v for joint's quaternion.
void SubtractTranslation(const ImportContext& context, float vector[3], int joint);
void InverseRotate(const ImportContext& context, float vector[3], int joint);

// One base mesh per group and the morph meshes CheckGroups counted for it.
// Returns no text, or the text of a failing host call.
const char* BuildMeshes(ImportContext& context, msModel* model);

} // namespace gmdc::importer
