// The reader's bones: the joints of every skin the scene's meshes use, then
// joint nodes with a record that no skin names, each given a bone index (its
// record's, a game joint's, a numbered joint's, else the next free one above
// them) and its bone (its record's exact bone, else one made from the joint
// node's world frame); gaps get placeholder bones.
#pragma once

#include "gltf_records.h"
#include "gltf_scene_check.h"
#include "gltf_skeleton.h"
#include "host_snapshot.h"
#include "quaternion_matrix.h"

#include <tiny_gltf.h>

#include <map>
#include <vector>

namespace gmdc_gltf {

struct BonesRead {
    std::vector<HostBone> bones;   // by bone index
    std::map<int, int> boneOfNode; // joint node to bone index
    size_t fresh = 0;              // bones made without a record
    size_t gaps = 0;               // placeholder bones
    bool anyRecord = false;        // some bone came from its record
};

BonesRead ReadBones(const tinygltf::Model& gltf, const CheckedScene& scene,
                    const NodeRecords& records);

// A bone whose joint frame in model space is the given one: its
// "ImpQuatDat:" comment maps a model point into the frame (the conjugate of
// the frame's rotation, and -R(q) times its origin), its position as the
// importer makes it from the comment's values.
void BoneFromFrame(const Quaternion& frame, const double origin[3], HostBone* bone);

} // namespace gmdc_gltf
