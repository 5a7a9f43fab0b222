// The limits the container format and the host fix, defined once for both
// plug-ins: the importer refuses what goes beyond them where it reads the
// data, and the exporter never writes beyond them.
#pragma once

namespace gmdc {

// P1 sections (element data blocks): a count of 200 or more is refused.
constexpr int kMaxP1Sections = 199;
// P2 sections (element reference lists): more than 200 are refused.
constexpr int kMaxP2Sections = 200;
// P3 sections (groups, one base mesh each): more than 200 are refused.
constexpr int kMaxGroups = 200;
// Items of one element reference list: more than 32 are refused.
constexpr int kMaxListItems = 32;
// A group's bone map: a bone byte names one of 256 entries, and a group lists
// at most 255 of them (a count of 256 or more is refused).
constexpr int kBoneMapSize = 256;
constexpr int kMaxBoneMapItems = kBoneMapSize - 1;
// Joints of block A: more than 200 are refused.
constexpr int kMaxJoints = 200;
// A morph map word holds one key byte for each of at most four delta sets, and
// a key byte names one of 256 morph name pairs of block B.
constexpr int kMaxDeltaSets = 4;
constexpr int kMorphKeyCount = 256;

// Triangles name their vertices by 16-bit index: a mesh has at most this
// many vertices.
constexpr int kMaxMeshVertices = 65536;

// Host text limits: mesh and bone names keep 31 characters, comments 1023.
constexpr int kHostNameSize = 32;
constexpr int kHostCommentSize = 1024;

} // namespace gmdc
