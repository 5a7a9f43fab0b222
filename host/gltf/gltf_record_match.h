// The reader's pass that matches records to the meshes read: a mesh node
// whose attributes still give its record's digest is the recorded mesh
// whole; one whose values moved by a tool's float noise, or were edited in
// places, comes back vertex by vertex within the tolerances; one whose
// vertices a tool renumbered is matched corner by corner, edited or not. Each match is a
// value, or the reason the record does not hold for the mesh.
#pragma once

#include "gltf_primitive_read.h"
#include "gltf_records.h"
#include "gltf_scene.h"
#include "host_snapshot.h"
#include "status.h"

#include <tiny_gltf.h>

#include <optional>
#include <vector>

namespace gmdc_gltf {

// A mesh of a group, with the host index its record gives (-1 without).
struct GroupMesh {
    HostMesh mesh;
    int index = -1;
};

// A base mesh and its morph meshes, in that order.
struct MeshGroup {
    std::vector<GroupMesh> meshes;
    // Its morph meshes mix recorded values with values read: the one kind
    // of group whose vertices can move in more morphs than the container
    // holds without the file saying so.
    bool mixed = false;
};

// How a group's morph meshes take their records: match[k] the target record
// of morph k (-1 for none), texts[r] what target record r gives a morph whose
// values were read (none where it gives nothing), exact[k] when morph k is
// its record's mesh already.
struct TargetNaming {
    std::vector<int> match;
    std::vector<std::optional<MeshInfo>> texts;
    std::vector<bool> exact;
};

// A group restored from its record.
struct RecordMatch {
    MeshGroup group;
    TargetNaming naming;
    bool edited = false; // some value came from the file, not the record
};

// The mesh node's record whole, when the node's primitive is as the writer
// laid it out (its attributes give the record's digest): its exact host mesh
// and morph meshes. The record's bits are unpacked only once the digest holds.
gmdc_host::Result<MeshGroup> MatchWritten(const tinygltf::Model& gltf, const tinygltf::Node& node,
                                          const MeshRecord& record);

// The recorded mesh where the primitive read has the record's vertex count
// and triangles and values within the tolerances of the record's: what is as
// recorded comes back from the record, what was edited as read. A target
// whose positions are within tolerance of its record's is the record's morph
// mesh; another is a copy of the exact base with the vertices that move in
// it as read (named by NameTargets).
gmdc_host::Result<RecordMatch> MatchWithin(const MeshRecord& record, const PrimitiveRead& read,
                                           int boneCount);

// The recorded mesh as a tool rewrote it (dropped unused vertices, split,
// merged and renumbered the others, dropped triangles of no area), where the
// triangles read are the recorded ones in order: the record's exact meshes
// when every corner is within the tolerances of the vertex it stands for;
// else, as MatchWithin does, what is as recorded from the record and what was
// edited as read, in the recorded vertices and triangles.
gmdc_host::Result<RecordMatch> MatchRenumbered(const MeshRecord& record, const PrimitiveRead& read,
                                               int boneCount);

// The record of each target read (-1 for none): by the name it is shown by
// (targetNames) when the file names its targets, else by order.
std::vector<int> MatchTargets(const MeshRecord& record, const std::vector<std::string>& labels);

} // namespace gmdc_gltf
