/*
 * Gives a model's bones the numbers of the scene joints that share their names.
 * NumberJointsByScene takes a snapshot of the model, gets a permutation for its bone names from
 * OrderBonesByScene, applies it to the snapshot with ApplyBoneOrder and fills a second model from
 * that. An empty order is the signal for "leave as read" all along this path. GltfHasBoneRecords
 * stands apart: it searches raw file bytes for records that already number the bones.
 */
#include "joint_order.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <map>
#include <set>

namespace gmdc_host {
namespace {

// Needs four readable bytes at p. Each is widened to uint32_t before its shift, so a top byte of
// 0x80 or more does not run into the sign bit of an int.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t kGlbJsonChunk = 0x4E4F534Au; // "JSON"

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

} // namespace

BoneOrder OrderBonesByScene(const std::vector<std::string>& names,
                            const std::vector<gmdc_package::SceneJoint>& joints) {
    BoneOrder out;
    // The joints each name drives, names cut as the host cuts a bone's.
    std::map<std::string, std::set<int32_t>> drives;
    // Negative joint numbers are left out. Since each name holds a set, several nodes of one name
    // that drive the same joint count once and are not ambiguous.
    for (const gmdc_package::SceneJoint& joint : joints)
        if (joint.joint >= 0)
            drives[joint.name.substr(0, gmdc_gltf::kHostNameLimit)].insert(joint.joint);

    const size_t count = names.size();
    // Two views of one assignment: slot[i] is k exactly when claimedBy[k] is i, and -1 marks a
    // bone without a slot or a slot without a bone. Both must be set together.
    std::vector<int> slot(count, -1);
    std::vector<int> claimedBy(count, -1);
    for (size_t i = 0; i < count; ++i) {
        const auto found = drives.find(names[i]);
        if (found == drives.end())
            continue;
        const std::set<int32_t>& numbers = found->second;
        if (numbers.size() > 1) {
            // The set is sorted, so the message names the lowest and the highest joint; with three
            // or more, those between are not listed.
            out.warnings.push_back(
                "bone " + Quoted(names[i]) + " is the name of scene nodes that drive joints " +
                std::to_string(*numbers.begin()) + " and " + std::to_string(*numbers.rbegin()) +
                ": the bones keep the order they were read in");
            // Bones before this one may have been counted already; the count goes back to 0
            // because none of their matches is used.
            out.matched = 0;
            return out;
        }
        const int32_t joint = *numbers.begin();
        // With 3 bones the slots are 0 to 2, so joint 3 has none, and claimedBy[3] would lie
        // outside the vector.
        if (static_cast<size_t>(joint) >= count) {
            out.warnings.push_back("the scene node " + Quoted(names[i]) + " drives joint " +
                                   std::to_string(joint) + ", beyond the " + std::to_string(count) +
                                   " bones read: the bones keep the order they were read in");
            out.matched = 0;
            return out;
        }
        const size_t k = static_cast<size_t>(joint);
        // Two bones in one slot would make the order no permutation, and one would overwrite the
        // other when it is applied.
        if (claimedBy[k] >= 0) {
            out.warnings.push_back("bones " + std::to_string(claimedBy[k]) + " and " +
                                   std::to_string(i) + " are both named " + Quoted(names[i]) +
                                   ", the scene node of joint " + std::to_string(joint) +
                                   ": the bones keep the order they were read in");
            out.matched = 0;
            return out;
        }
        claimedBy[k] = static_cast<int>(i);
        slot[i] = joint;
        ++out.matched;
    }
    if (out.matched == 0)
        return out;
    // The other bones take the free slots in their order.
    size_t free = 0;
    // Bones a, hip, b, knee with hip on joint 0 and knee on joint 1: a takes slot 2 and b slot 3,
    // so the order is 2, 0, 3, 1.
    for (size_t i = 0; i < count; ++i) {
        if (slot[i] >= 0)
            continue;
        // Stops within range: there are as many slots as bones, so a bone still without a slot
        // means one is free.
        while (claimedBy[free] >= 0)
            ++free;
        claimedBy[free] = static_cast<int>(i);
        slot[i] = static_cast<int>(free);
    }
    bool identity = true;
    for (size_t i = 0; i < count && identity; ++i)
        identity = slot[i] == static_cast<int>(i);
    // When every bone already sits in its slot, order stays empty but matched keeps its count,
    // which tells this case from no match at all.
    if (!identity)
        out.order = std::move(slot);
    return out;
}

void ApplyBoneOrder(const std::vector<int>& order, gmdc_gltf::HostModel* model) {
    const size_t count = model->bones.size();
    if (order.size() != count)
        return;
    // The order maps old index to new, so the lookup that moves the bones also corrects the
    // references to them. Each index must pass through it once; a second pass would map it again.
    auto renumber = [&](int* bone) {
        if (*bone >= 0 && static_cast<size_t>(*bone) < count)
            *bone = order[static_cast<size_t>(*bone)];
    };
    // A second vector is needed because moving within the first would overwrite bones that have
    // not moved yet.
    std::vector<gmdc_gltf::HostBone> bones(count);
    for (size_t i = 0; i < count; ++i)
        bones[static_cast<size_t>(order[i])] = std::move(model->bones[i]);
    model->bones = std::move(bones);
    for (gmdc_gltf::HostMesh& mesh : model->meshes)
        for (gmdc_gltf::HostVertex& vertex : mesh.vertices) {
            renumber(&vertex.boneIndex);
            for (int& bone : vertex.bones)
                renumber(&bone);
        }
}

bool GltfHasBoneRecords(const unsigned char* data, size_t size) {
    const unsigned char* json = data;
    size_t length = size;
    // A GLB has a 12-byte header, then the first chunk's length at byte 12, its type at 16 and its
    // data from 20. Bytes without the "glTF" mark are parsed as plain JSON from the start.
    if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) {
        if (size < 20 || Le32(data + 16) != kGlbJsonChunk)
            return false;
        length = Le32(data + 12);
        // Compared by subtraction, which cannot wrap because size is at least 20 here; a chunk
        // that claims more than the bytes present is refused before the parser reads it.
        if (length > size - 20)
            return false;
        json = data + 20;
    }
    // The false turns parse exceptions off: malformed JSON gives a discarded value, which is no
    // object and so ends at the next check.
    const nlohmann::json parsed = nlohmann::json::parse(json, json + length, nullptr, false);
    if (!parsed.is_object())
        return false;
    const auto nodes = parsed.find("nodes");
    if (nodes == parsed.end() || !nodes->is_array())
        return false;
    // A bone record: extras.gmdc with an integer "bone" and no "mesh", as the
    // reader takes it.
    for (const nlohmann::json& node : *nodes) {
        if (!node.is_object())
            continue;
        const auto extras = node.find("extras");
        if (extras == node.end() || !extras->is_object())
            continue;
        const auto record = extras->find("gmdc");
        if (record == extras->end() || !record->is_object() || record->contains("mesh"))
            continue;
        const auto bone = record->find("bone");
        if (bone != record->end() && bone->is_number_integer())
            return true;
    }
    return false;
}

Result<JointsByName> NumberJointsByScene(msModel* model,
                                         const std::vector<gmdc_package::SceneJoint>& joints,
                                         msModel* fresh) {
    JointsByName out;
    gmdc_gltf::HostModel snapshot = gmdc_gltf::TakeSnapshot(model);
    std::vector<std::string> names;
    names.reserve(snapshot.bones.size());
    for (const gmdc_gltf::HostBone& bone : snapshot.bones)
        names.push_back(bone.name);
    BoneOrder order = OrderBonesByScene(names, joints);
    out.matched = order.matched;
    out.warnings = std::move(order.warnings);
    // matched and the warnings are already set, so the caller still learns why nothing moved, and
    // fresh has not been touched.
    if (order.order.empty())
        return out;
    ApplyBoneOrder(order.order, &snapshot);
    if (const Status filled = gmdc_gltf::FillModel(snapshot, fresh); !filled.ok())
        return Failure(filled.message());
    // Set only after the fill succeeded, so true means that fresh holds the renumbered model.
    out.reordered = true;
    return out;
}

} // namespace gmdc_host
