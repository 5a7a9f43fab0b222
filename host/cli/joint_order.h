// Joints by name: a glTF whose joint nodes carry no bone records (a tool
// dropped them, or renamed and reordered the joints) but are named after the
// nodes of the object's scene resource gets its bone numbers back from that
// resource: bone k becomes the bone named after the scene node that drives
// joint k, and every vertex's bones follow.
#pragma once

#include "host_model.h"
#include "host_snapshot.h" // host/gltf
#include "mesh_look.h"     // host/package/scenegraph
#include "status.h"

#include <string>
#include <vector>

namespace gmdc_host {

// Where each bone goes: order[i] is the new index of bone i (a permutation of
// 0 to names.size() - 1); empty when the order stays as read.
struct BoneOrder {
    std::vector<int> order;
    std::vector<std::string> warnings; // why the order was left as read, where it helps
    size_t matched = 0;                // bones named after a scene node that drives a joint
};

// The order the scene joints give the bones named `names`: each bone named
// after a scene node that drives joint k (names compared as the host keeps
// them, cut at its name limit) goes to slot k; the other bones keep the free
// slots in their order. Left as read (order empty) when no bone matches, when
// the order is already that, and, with a warning, when a name matches nodes
// that drive different joints, two bones claim one joint, or a joint number
// is beyond the bones.
BoneOrder OrderBonesByScene(const std::vector<std::string>& names,
                            const std::vector<gmdc_package::SceneJoint>& joints);

// The bones moved to order[i] and every vertex's bone index and slot bones
// renumbered with them; indices that name no bone (-1, a morph mesh's 255
// beyond the bones) stay. order must be a permutation of the bones.
void ApplyBoneOrder(const std::vector<int>& order, gmdc_gltf::HostModel* model);

// Whether some joint node of a glTF file (JSON or GLB bytes) carries a bone
// record: then the records number the bones. Bytes that are no glTF hold none.
bool GltfHasBoneRecords(const unsigned char* data, size_t size);

// The model's bones renumbered by the scene joints (as above): when they move,
// fresh (an empty model) is filled with the renumbered model and reordered is
// set; otherwise fresh stays empty and model is as it was.
struct JointsByName {
    bool reordered = false;
    size_t matched = 0;
    std::vector<std::string> warnings;
};
Result<JointsByName> NumberJointsByScene(msModel* model,
                                         const std::vector<gmdc_package::SceneJoint>& joints,
                                         msModel* fresh);

} // namespace gmdc_host
