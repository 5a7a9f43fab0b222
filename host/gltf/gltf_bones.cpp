/*
 * Turns the joint nodes of a checked scene into a gapless list of bones ordered by bone index.
 * ReadBones collects the joints once each, lets them claim indices in passes of falling priority,
 * then fills each claimed slot from the node's record or from its world frame. Slots nobody
 * claimed get placeholders, so an index into the list stays valid whatever numbers the file used.
 * Bones without a usable record pass through BoneFromFrame, which derives the position from the
 * comment text and so keeps the two in agreement.
 */
#include "gltf_bones.h"

#include "comment_keys.h"
#include "comment_numbers.h"
#include "joint_record.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace gmdc_gltf {

namespace {

// Joints named Joint@NNh claim bone NN below this.
constexpr int kMaxNumberedJoint = 256;

struct Joint {
    int node;
    int bone = -1;
};

// Joints of the skins the scene's meshes use, in skin order, merged by node;
// then joint nodes with a record that no skin names.
std::vector<Joint> Joints(const tinygltf::Model& g, const CheckedScene& scene,
                          const NodeRecords& records) {
    std::vector<Joint> joints;
    std::set<int> listed;
    // The set only filters: a joint shared by two skins keeps the place of its first mention, and
    // that order later decides the numbers of unclaimed joints.
    auto add = [&](int node) {
        if (listed.insert(node).second)
            joints.push_back(Joint{node});
    };
    for (int s : scene.skins)
        for (int node : g.skins[static_cast<size_t>(s)].joints)
            add(node);
    for (int n : scene.nodes) {
        const BoneRecord* record = records.Bone(n);
        if (record != nullptr && record->index)
            add(n);
    }
    return joints;
}

// Bone indices: a record's, a game joint's, Joint@NNh's; the rest follow the
// highest of those in joint order. Returns the bone count.
int NumberJoints(const tinygltf::Model& g, const NodeRecords& records, std::vector<Joint>* joints) {
    std::set<int> taken;
    // The first claim wins. A joint already numbered, a negative index or a taken one changes
    // nothing, so the loser stays at -1 for a later pass.
    auto claim = [&](Joint& j, int index) {
        if (j.bone >= 0 || index < 0 || !taken.insert(index).second)
            return;
        j.bone = index;
    };
    for (Joint& j : *joints) {
        const BoneRecord* record = records.Bone(j.node);
        // The highest claimed index sets the size of the bone list, so a record's index is bounded
        // by the node count.
        if (record != nullptr && record->index && *record->index < static_cast<int>(g.nodes.size()))
            claim(j, *record->index);
    }
    for (Joint& j : *joints)
        claim(j, GameJointIndex(g.nodes[static_cast<size_t>(j.node)].name));
    for (Joint& j : *joints) {
        const int numbered = NumberedJointIndex(g.nodes[static_cast<size_t>(j.node)].name);
        claim(j, numbered < kMaxNumberedJoint ? numbered : -1);
    }
    // If 0, 2 and 5 are claimed and two joints remain, these get 6 and 7 and the result is 8;
    // slots 1, 3 and 4 become gaps.
    int next = taken.empty() ? 0 : *taken.rbegin() + 1;
    for (Joint& j : *joints)
        if (j.bone < 0)
            j.bone = next++;
    return next;
}

// A gap's bone: named as the importer names its index, at the origin with
// the identity joint.
HostBone Placeholder(size_t index) {
    HostBone bone;
    if (index < static_cast<size_t>(gmdc::kStandardJointCount)) {
        bone.name = gmdc::kJointNames[index];
    } else {
        char name[32];
        std::snprintf(name, sizeof name, gmdc::kNumberedBoneFormat, static_cast<unsigned>(index));
        bone.name = name;
    }
    const double origin[3] = {0, 0, 0};
    BoneFromFrame(Quaternion(), origin, &bone);
    return bone;
}

} // namespace

void BoneFromFrame(const Quaternion& frame, const double origin[3], HostBone* bone) {
    // The conjugate inverts a rotation only for a unit quaternion, hence the normalising first.
    const Quaternion q = Conjugate(Normalised(frame));
    double t[3];
    Rotate(q, origin, t);
    gmdc::JointRecord j{};
    j.x = static_cast<float>(q.v[0]);
    j.y = static_cast<float>(q.v[1]);
    j.z = static_cast<float>(q.v[2]);
    j.w = static_cast<float>(q.v[3]);
    j.tx = static_cast<float>(-t[0]);
    j.ty = static_cast<float>(-t[1]);
    j.tz = static_cast<float>(-t[2]);
    // One component that is not finite clears all three, so no half-valid translation reaches the
    // comment.
    if (!std::isfinite(j.tx) || !std::isfinite(j.ty) || !std::isfinite(j.tz))
        j.tx = j.ty = j.tz = 0.0f;
    char comment[256];
    gmdc::FormatImpQuatDat(j, comment, sizeof comment);
    bone->comment = comment;
    char key[128];
    float v[7] = {0, 0, 0, 1, 0, 0, 0};
    gmdc::ScanTokenAndFloats(comment, key, sizeof key, v, 7);
    const gmdc::JointRecord scanned{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    // Undoes the mapping: with t = -R·origin, negating t and applying the transposed R gives the
    // origin again, less what the text rounded away.
    float p[3] = {-scanned.tx, -scanned.ty, -scanned.tz};
    gmdc::RotateByTransposed(scanned, p);
    std::copy(p, p + 3, bone->position);
}

BonesRead ReadBones(const tinygltf::Model& g, const CheckedScene& scene,
                    const NodeRecords& records) {
    BonesRead out;
    std::vector<Joint> joints = Joints(g, scene, records);
    const int count = NumberJoints(g, records, &joints);
    out.bones.assign(static_cast<size_t>(count), HostBone());
    std::vector<char> filled(static_cast<size_t>(count), 0);
    for (const Joint& j : joints) {
        HostBone& bone = out.bones[static_cast<size_t>(j.bone)];
        filled[static_cast<size_t>(j.bone)] = 1;
        out.boneOfNode[j.node] = j.bone;
        const BoneRecord* record = records.Bone(j.node);
        // A record may give an index without a readable bone; such a joint keeps its number but is
        // built from its node below.
        if (record != nullptr && record->bone.ok()) {
            bone = record->bone.value();
            out.anyRecord = true;
            continue;
        }
        ++out.fresh;
        const tinygltf::Node& node = g.nodes[static_cast<size_t>(j.node)];
        bone.name = node.name.empty() ? "joint" + std::to_string(j.bone)
                                      : HostName(node.name, kHostNameLimit);
        // The matrix is stored column by column, so elements 12 to 14 are its translation.
        const Matrix& w = scene.world[static_cast<size_t>(j.node)];
        const double origin[3] = {w[12], w[13], w[14]};
        BoneFromFrame(RotationOf(w), origin, &bone);
    }
    for (size_t i = 0; i < filled.size(); ++i) {
        if (filled[i])
            continue;
        out.bones[i] = Placeholder(i);
        ++out.gaps;
    }
    return out;
}

} // namespace gmdc_gltf
