// The keyed comment lines and name patterns by which the importer hands the
// container's data to the exporter through the host model. Keys are
// case-sensitive and include their colon; every written line ends in "\r\n".
#pragma once

#include "format_limits.h"

namespace gmdc {

// Tokens scanned from comments go into 128-byte fields.
constexpr int kTokenBufferSize = 128;

// Base mesh comment lines, in the order they are written.
constexpr const char kModelNameKey[] = "ModelName:";
constexpr const char kOpacityKey[] = "Opacity:";
constexpr const char kHasTangentArrayKey[] = "HasTangentArray:";
constexpr const char kNumSkinWgtsKey[] = "NumSkinWgts:";
constexpr const char kMorphRefNumKey[] = "MorphRefNum:";
constexpr const char kModelNameOpacityFormat[] = "ModelName: %s\r\nOpacity: %ld\r\n";
constexpr const char kHasTangentArrayLine[] = "HasTangentArray:\r\n";
constexpr const char kNumSkinWgtsFormat[] = "NumSkinWgts: %d\r\n";
constexpr const char kMorphRefNumFormat[] = "MorphRefNum: %d\r\n";

// Morph meshes: the leading tilde marks a mesh as a morph mesh.
constexpr char kMorphMeshMark = '~';
constexpr const char kMorphMeshNameFormat[] = "~%02dMORPHMOD.%d";
constexpr const char kMorphNamesKey[] = "MorphNames:";
constexpr const char kMorphNamesFormat[] = "MorphNames: %s %s\r\n";

// Bones.
constexpr const char kImpQuatDatKey[] = "ImpQuatDat:";
constexpr const char kImpQuatDatFormat[] = "ImpQuatDat: %f %f %f %f %f %f %f\r\n";
constexpr const char kNumberedBoneFormat[] = "Joint@%02Xh";

// The game's standard skeleton: a joint count of exactly 65, named by index.
constexpr int kStandardJointCount = 65;
extern const char* const kJointNames[kStandardJointCount];

// Mesh flags the importer sets on every base mesh.
constexpr int kBaseMeshFlags = 32;

} // namespace gmdc
