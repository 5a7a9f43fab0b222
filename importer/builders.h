// The builders that turn the filled tables into host bones and meshes.
#pragma once

#include "host_model.h"

namespace gmdc::importer {

// One bone per joint, named from the standard skeleton's table (65 joints) or
// "Joint@%02Xh", placed at the joint's position with its transform in an
// "ImpQuatDat:" comment. Nothing in them can fail.
void BuildNamedBones(msModel* model);
void BuildNumberedBones(msModel* model);
// In place: v -= translation of joint; v = R(q)^T v for joint's quaternion.
void SubtractTranslation(float vector[3], int joint);
void InverseRotate(float vector[3], int joint);

// One base mesh per group and, with createMorphs, one morph mesh per morph.
// Returns no text, or the text that ends the import; meshes made stay.
const char* BuildMeshes(msModel* model, bool createMorphs);

} // namespace gmdc::importer
