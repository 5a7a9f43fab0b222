/*
 * Turns a loaded glTF into a host model by running the passes in a fixed order: records parsed,
 * scene checked, bones read, then mesh nodes one after another, and at the end the groups placed.
 * One MeshesRead goes through the mesh nodes and carries the counters, the tally and the skin
 * matrices, so what a node gets depends on the nodes before it. Each node tries the closest use of
 * its record first and falls back step by step to plain reading. A record that does not hold is no
 * error; a primitive that cannot be read ends the conversion.
 */
#include "gltf_reader.h"

#include "gltf_bones.h"
#include "gltf_model_build.h"
#include "gltf_primitive_read.h"
#include "gltf_read_steps.h"
#include "gltf_record_match.h"
#include "gltf_records.h"
#include "gltf_scene_check.h"

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;

namespace {

// What the mesh nodes read so far leave for the next.
struct MeshesRead {
    std::vector<MeshGroup> groups; // in scene order
    std::vector<std::string> warnings;
    ReadTally tally;
    SkinMatrices skins;
    int ordinal = 0; // primitives read: the next one's smoothing group less one
    // Starts at FirstFreeReference and moves on with each primitive that has targets; NameTargets
    // takes it and gives back the value to go on from.
    int32_t nextReference = 0;
    // Morph copies count too: 1000 vertices with 3 targets add 4000.
    size_t totalVertices = 0, totalCorners = 0;
};

// The primitives of a mesh node that draw triangles, as read.
struct NodeRead {
    // A skipped primitive leaves no entry, so an index here is not always the index in the mesh's
    // primitives.
    std::vector<PrimitiveRead> reads;
    // Held apart from MeshesRead's warnings because ReadMeshNode drops them when the record
    // replaces what was read.
    std::vector<std::string> warnings;
};

// A primitive's meshes as read, without records.
MeshGroup GroupOf(PrimitiveRead* read) {
    MeshGroup group;
    // The base goes first, since OverlayRecord takes meshes[0] for it; -1 stands until a record
    // gives an index.
    group.meshes.push_back(GroupMesh{std::move(read->base), -1});
    for (HostMesh& morph : read->morphs)
        group.meshes.push_back(GroupMesh{std::move(morph), -1});
    return group;
}

// Every primitive of a mesh node read (gltf_primitive_read), in order; those
// that draw no triangles are noted in the tally and skipped.
Result<NodeRead> ReadPrimitives(const tinygltf::Model& g, const CheckedScene& scene,
                                const BonesRead& bones, int nodeIndex, MeshesRead* state) {
    const tinygltf::Node& node = g.nodes[static_cast<size_t>(nodeIndex)];
    const tinygltf::Mesh& mesh = g.meshes[static_cast<size_t>(node.mesh)];
    std::string name = !node.name.empty() ? node.name : mesh.name;
    // With two primitives read so far, an unnamed mesh becomes "mesh2"; if it has two primitives
    // itself, they are "mesh2_0" and "mesh2_1".
    if (name.empty())
        name = "mesh" + std::to_string(state->ordinal);
    NodeRead out;
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
        const tinygltf::Primitive& primitive = mesh.primitives[p];
        PrimitiveSource source;
        source.gltf = &g;
        source.node = &node;
        source.mesh = &mesh;
        source.primitive = &primitive;
        source.name = mesh.primitives.size() > 1 ? name + "_" + std::to_string(p) : name;
        source.world = &scene.world[static_cast<size_t>(nodeIndex)];
        source.boneOfNode = &bones.boneOfNode;
        const std::string what = "mesh \"" + source.name + "\"";
        Result<PrimitiveDrawn> drawn = ReadDrawn(g, primitive, what);
        if (!drawn.ok())
            return drawn.status();
        if (!drawn.value().triangles) {
            std::string& skipped = state->tally.skipped;
            skipped += (skipped.empty() ? "" : ", ") + drawn.value().mode + " in " + what;
            continue;
        }
        // Counted before ReadPrimitive, so that a file over the limit fails before its vertices
        // are transformed and its morph copies made.
        const size_t copies = 1 + primitive.targets.size();
        state->totalVertices += drawn.value().positions.count * copies;
        state->totalCorners += drawn.value().corners.size() * copies;
        if (state->totalVertices > kMaxTotalVertices || state->totalCorners > kMaxTotalCorners)
            return Failure("the file's meshes have more than " + std::to_string(kMaxTotalVertices) +
                           " vertices or " + std::to_string(kMaxTotalCorners) +
                           " triangle corners in all");
        // A primitive without JOINTS_0 keeps source.skin null even under a skinned node, and so
        // goes through the node's world matrix.
        if (node.skin >= 0 && Attribute(primitive.attributes, "JOINTS_0") >= 0) {
            Result<const std::vector<Matrix>*> skin = state->skins.Of(g, scene.world, node.skin);
            if (!skin.ok())
                return skin.status();
            source.skin = skin.value();
        }
        // Both counters are handed over before they move on. Primitives skipped above never get
        // here and use up no smoothing group.
        source.ordinal = state->ordinal;
        source.reference = state->nextReference;
        Result<PrimitiveRead> read = ReadPrimitive(source, drawn.value());
        if (!read.ok())
            return read.status();
        if (!primitive.targets.empty())
            ++state->nextReference;
        ++state->ordinal;
        PrimitiveRead& r = read.value();
        ReadTally& tally = state->tally;
        tally.moreThanThree = tally.moreThanThree || r.moreThanThree;
        if (tally.extraTexCoords.empty())
            tally.extraTexCoords = r.extraTexCoords;
        // Copied out before r is moved into reads.
        out.warnings.insert(out.warnings.end(), r.warnings.begin(), r.warnings.end());
        out.reads.push_back(std::move(r));
    }
    return out;
}

// A mesh group read as it is now with its record's name, comment, flags and
// host index (and its morph meshes' where their records match by name or
// order), or why the record's texts do not hold (the group is then as read).
Status OverlayRecord(const MeshRecord& record, const std::vector<std::string>& labels,
                     MeshesRead* state, MeshGroup* group) {
    // Checked before the group is touched: on failure the caller still holds the group as read and
    // counts it as fresh.
    const Result<MeshInfo> texts = OverlayTexts(record.texts);
    if (!texts.ok())
        return texts.status();
    GroupMesh& base = group->meshes[0];
    base.index = texts.value().index;
    base.mesh.name = texts.value().name;
    base.mesh.comment = texts.value().comment;
    base.mesh.flags = texts.value().flags;
    TargetNaming naming;
    // Two index spaces meet here: match and exact go by target read, texts by recorded target. If
    // target 0 read matches record 2, match[0] is 2 and its texts go to texts[2].
    naming.match = MatchTargets(record, labels);
    naming.texts.assign(record.targets.size(), std::nullopt);
    naming.exact.assign(naming.match.size(), false);
    // By reference, because a target whose recorded texts do not hold is set back to -1 and is
    // then treated as one without a record.
    for (int& at : naming.match) {
        if (at < 0)
            continue;
        Result<MeshInfo> target = OverlayTexts(record.targets[static_cast<size_t>(at)].texts);
        if (target.ok())
            naming.texts[static_cast<size_t>(at)] = std::move(target.value());
        else
            at = -1;
    }
    state->nextReference = NameTargets(naming, state->nextReference, group);
    return {};
}

// One mesh node: its record whole, else its primitives read and matched to
// the record, else read as they are.
Status ReadMeshNode(const tinygltf::Model& g, const CheckedScene& scene, const NodeRecords& records,
                    const BonesRead& bones, int nodeIndex, MeshesRead* state) {
    const tinygltf::Node& node = g.nodes[static_cast<size_t>(nodeIndex)];
    const MeshRecord* record = records.Mesh(nodeIndex);
    ReadTally& tally = state->tally;
    // MatchWritten compares the attributes as stored and applies no node transform, so it can
    // stand for the mesh only where the world matrix is exactly the identity. Its failure just
    // leads on to the next attempt.
    if (record != nullptr && scene.world[static_cast<size_t>(nodeIndex)] == Identity()) {
        Result<MeshGroup> exact = MatchWritten(g, node, *record);
        if (exact.ok()) {
            tally.anyRecord = true;
            state->groups.push_back(std::move(exact.value()));
            return {};
        }
    }
    // Has to come before ReadPrimitives, which indexes the meshes with node.mesh. Without a record
    // that holds, the node adds nothing and is still a success.
    if (node.mesh < 0) {
        // A record of a mesh without vertices that does not hold whole.
        MeshGroup group;
        group.meshes.resize(1);
        if (record == nullptr || !OverlayRecord(*record, {}, state, &group).ok())
            return {};
        tally.anyRecord = true;
        ++tally.editedMeshes;
        state->groups.push_back(std::move(group));
        return {};
    }
    Result<NodeRead> read = ReadPrimitives(g, scene, bones, nodeIndex, state);
    if (!read.ok())
        return read.status();
    NodeRead& primitives = read.value();
    std::vector<PrimitiveRead>& reads = primitives.reads;
    auto keepWarnings = [&] {
        state->warnings.insert(state->warnings.end(), primitives.warnings.begin(),
                               primitives.warnings.end());
    };
    if (record != nullptr && !reads.empty()) {
        const int boneCount = static_cast<int>(bones.bones.size());
        // Both counts matter: a mesh of one triangle primitive and one skipped primitive gives a
        // single read, yet it is not the one-primitive mesh a record describes. MatchWithin needs
        // the recorded triangles unchanged; MatchRenumbered also takes reordered ones or split and
        // merged vertices.
        if (g.meshes[static_cast<size_t>(node.mesh)].primitives.size() == 1 && reads.size() == 1) {
            Result<RecordMatch> matched = MatchWithin(*record, reads[0], boneCount);
            if (!matched.ok())
                matched = MatchRenumbered(*record, reads[0], boneCount);
            if (matched.ok()) {
                RecordMatch& match = matched.value();
                state->nextReference =
                    NameTargets(match.naming, state->nextReference, &match.group);
                tally.anyRecord = true;
                // Only an edited match counts, so a mesh that differs by float noise alone leaves
                // the result's ours true.
                tally.restoredMeshes += match.edited ? 1 : 0;
                // What reading the attributes found is moot for a mesh that
                // came back from its record whole.
                if (match.group.mixed)
                    keepWarnings();
                state->groups.push_back(std::move(match.group));
                return {};
            }
        }
    }
    // Edited geometry keeps its record's texts and flags; the rest is fresh.
    std::vector<MeshGroup> groups;
    // GroupOf moves the meshes out of each read but leaves its values, whose labels are still
    // needed below.
    for (PrimitiveRead& r : reads)
        groups.push_back(GroupOf(&r));
    // Only the first group can take the record's texts. Three groups without a usable record count
    // as three fresh meshes; with one, the node counts as one edited mesh.
    if (record != nullptr && !groups.empty() &&
        OverlayRecord(*record, reads[0].values.labels, state, &groups[0]).ok()) {
        tally.anyRecord = true;
        ++tally.editedMeshes;
    } else {
        tally.freshMeshes += groups.size();
    }
    keepWarnings();
    for (MeshGroup& group : groups)
        state->groups.push_back(std::move(group));
    return {};
}

} // namespace

// The model is written only after every pass has succeeded, so a failure leaves it as it was, with
// the result reset to no warnings and ours false.
Status HostModelOfGltf(const tinygltf::Model& gltf, HostModel* model, ReaderResult* result) {
    *result = ReaderResult();
    NodeRecords records;
    ParseRecords(gltf, &records);
    Result<CheckedScene> checked = CheckScene(gltf, records);
    if (!checked.ok())
        return checked.status();
    const CheckedScene& scene = checked.value();
    MeshesRead state;
    state.warnings = scene.warnings;
    // Worked out over all mesh nodes before the first is read, since fresh morphs take their
    // references from here on.
    state.nextReference = FirstFreeReference(records, scene.meshNodes);
    BonesRead bones = ReadBones(gltf, scene, records);
    for (int n : scene.meshNodes)
        if (Status read = ReadMeshNode(gltf, scene, records, bones, n, &state); !read.ok())
            return read;
    ReadTally& tally = state.tally;
    // A file without any mesh group passes if nothing was skipped, for instance one with bones
    // alone. Skipped primitives beside real groups do not fail it either.
    if (state.groups.empty() && !tally.skipped.empty())
        return Failure("nothing to convert: the file's only primitives are " + tally.skipped +
                       ", and only triangles can become container groups");
    // The bone counts must be in the tally before TallyWarnings and ours read it.
    tally.freshBones = bones.fresh;
    tally.gapBones = bones.gaps;
    tally.anyRecord = tally.anyRecord || bones.anyRecord;
    model->bones = std::move(bones.bones);
    model->meshes = PlaceMeshes(std::move(state.groups));
    const std::vector<std::string> fileWarnings = TallyWarnings(tally);
    result->warnings = std::move(state.warnings);
    result->warnings.insert(result->warnings.end(), fileWarnings.begin(), fileWarnings.end());
    // Gap bones do not count against ours; they are only in the tally.
    result->ours = tally.freshMeshes == 0 && tally.freshBones == 0 && tally.editedMeshes == 0 &&
                   tally.restoredMeshes == 0;
    return {};
}

} // namespace gmdc_gltf
