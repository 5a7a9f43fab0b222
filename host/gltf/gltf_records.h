// The records our writer leaves in extras.gmdc of mesh and joint nodes, each
// node's parsed once into a value: the small fields at once (texts, counts,
// digests), the packed bits only when a matching pass asks for them with the
// counts the file bounds them by. A field that does not hold keeps its
// reason; the element is then read as one without a record.
#pragma once

#include "gltf_scene.h"
#include "host_snapshot.h"
#include "status.h"

#include <tiny_gltf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gmdc_gltf {

// A morph target's record inside its base's.
struct TargetRecord {
    const tinygltf::Value* object = nullptr; // null for an entry that is no object
    gmdc_host::Result<MeshInfo> texts = gmdc_host::Failure("no record");
};

// A mesh node's record.
struct MeshRecord {
    const tinygltf::Value* object = nullptr;
    // Host index, name, comment and flags (no skin, no smoothing).
    gmdc_host::Result<MeshInfo> texts = gmdc_host::Failure("no record");
    gmdc_host::Result<int> vertices = gmdc_host::Failure("no record"); // host vertices
    // The primitive as written: glTF vertices and triangles (none in
    // records of the earlier format).
    std::optional<int> gltfVertices, triangles;
    gmdc_host::Result<uint64_t> digest = gmdc_host::Failure("no record");
    gmdc_host::Result<uint64_t> triangleDigest = gmdc_host::Failure("no record");
    bool digestByBytes = false; // the earlier format's digests
    bool hasTargets = false;
    std::vector<TargetRecord> targets;
};

// A joint node's record: its bone index (when it gives one) and the exact
// bone, or why the bone cannot be taken from it.
struct BoneRecord {
    std::optional<int> index;
    gmdc_host::Result<HostBone> bone = gmdc_host::Failure("no record");
};

// Every node's record, by node.
struct NodeRecords {
    NodeRecords() = default;
    NodeRecords(const NodeRecords&) = delete; // the records point into parsed
    NodeRecords& operator=(const NodeRecords&) = delete;

    std::vector<tinygltf::Value> parsed; // null-typed without one
    std::vector<std::optional<MeshRecord>> meshes;
    std::vector<std::optional<BoneRecord>> bones;

    const MeshRecord* Mesh(int node) const;
    const BoneRecord* Bone(int node) const;
};

// Parses the record of every node once. Parsed JSON stays in the value: the
// records point into it, so it is not copied.
void ParseRecords(const tinygltf::Model& gltf, NodeRecords* out);

// The number fresh morph references start from: above every reference the
// mesh records' comments hold.
int32_t FirstFreeReference(const NodeRecords& records, const std::vector<int>& meshNodes);

// Host bytes of at most limit characters from a glTF name (a character above
// U+00FF becomes '?').
std::string HostName(const std::string& utf8, size_t limit);

// The name, comment, flags and host index a record gives an element whose
// geometry is read as it is now, or why it cannot give them (a text the host
// cannot hold).
gmdc_host::Result<MeshInfo> OverlayTexts(const gmdc_host::Result<MeshInfo>& texts);

// The record's bits for a primitive of gltfVertices glTF vertices and
// triangles triangles (the counts bound every unpacked text): the scene mesh
// the writer laid out, less its attributes, with every target record in
// record order. Bits texts a record lacks stay empty; withCorners also takes
// the recorded corners into indices.
gmdc_host::Result<SceneMesh> UnpackMeshRecord(const MeshRecord& record, size_t gltfVertices,
                                              size_t triangles, bool withCorners);

// The info of a mesh record of a node without a mesh (no vertices, no
// triangles).
gmdc_host::Result<MeshInfo> EmptyMeshInfo(const MeshRecord& record);

// A packed text of count elements of words each is no shorter than this
// share of their bytes (the codec keeps at least two bits for sixteen bytes):
// a record claiming more is refused before anything is unpacked.
bool PackedCountFits(const MeshRecord& record, const char* key, size_t count, size_t words);

} // namespace gmdc_gltf
