// The glTF file this library writes, as plain values: what the writer lays
// out with tinygltf and what the reader of our own files takes back from it.
// EncodeScene makes it from a host model; the reader gives back, mesh by mesh,
// what a scene mesh describes when its geometry is still what was written
// (GeometryDigest).
#pragma once

#include "host_snapshot.h"
#include "status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gmdc_gltf {

using Bits = std::vector<uint32_t>;

// The most bones a scene takes: JOINTS_0 names a joint by unsigned short.
constexpr size_t kMaxSceneBones = 65535;

// What a host mesh keeps beside its geometry.
struct MeshInfo {
    int index = -1; // position among the host's meshes
    std::string name, comment;
    int flags = 0;
    // Seven integers (bone index, three slot bones, three slot weights) for
    // every vertex, or seven for all when they are the same, or none without
    // vertices.
    std::vector<int32_t> skin;
    // One smoothing group a triangle, or one for all, or none without
    // triangles.
    std::vector<int32_t> smoothing;
};

// A morph mesh as a morph target of its base mesh's primitive.
struct SceneTarget {
    MeshInfo info;
    std::vector<float> positions; // delta a glTF vertex, 3 each
    std::vector<float> normals;   // delta a glTF vertex; empty when the base has no NORMAL
    Bits exactPositions, exactNormals;
};

// A host mesh that is no morph target: one node, and a primitive when it has
// vertices.
struct SceneMesh {
    MeshInfo info;
    uint32_t vertexCount = 0; // host vertices: glTF vertices 0 to vertexCount - 1
    Bits splits;              // host vertex of every further glTF vertex
    std::vector<float> positions, normals, texCoords; // normals, texCoords may be empty
    std::vector<uint16_t> joints;                     // 4 a vertex; empty when not skinned
    std::vector<float> weights;
    std::vector<uint32_t> indices; // 3 a triangle; none makes a POINTS primitive
    Bits exactPositions, exactNormals, exactTexCoords;
    std::vector<SceneTarget> targets;

    bool hasPrimitive() const { return !positions.empty(); }
    size_t gltfVertexCount() const { return positions.size() / 3; }
};

struct SceneBone {
    std::string name, comment;
    int flags = 0;
    uint32_t position[3] = {0, 0, 0}; // bits
    uint32_t rotation[3] = {0, 0, 0};
    float translation[3] = {0, 0, 0}; // the joint's frame in model space
    float quaternion[4] = {0, 0, 0, 1};
    // The bone it hangs under in the game's skeleton (-1: the skeleton root),
    // and its frame local to that bone's: the joint node's transform.
    int parent = -1;
    float localTranslation[3] = {0, 0, 0};
    float localRotation[4] = {0, 0, 0, 1};
    float inverseBind[16] = {}; // column-major; used when the scene has a skin
};

struct Scene {
    int meshCount = 0;
    std::vector<SceneBone> bones;
    std::vector<SceneMesh> meshes; // in host order of their meshes
    bool skinned() const;
};

// The glTF form of a host model; a failure with its reason for a model glTF
// cannot carry (a triangle naming a vertex the mesh does not have).
gmdc_host::Result<Scene> EncodeScene(const HostModel& model);

// A digest of what a scene mesh's glTF attributes hold (positions, normals,
// texture coordinates, joints, weights, indices, targets), floats by their
// bits: the record of a mesh node keeps it, so the reader can tell whether a
// tool left the geometry as it was written. The earlier record format took
// the words a byte at a time (byBytes).
uint64_t GeometryDigest(const SceneMesh& mesh, bool byBytes = false);

// A digest of a primitive's corners alone: the record keeps it, so the reader
// can tell a mesh whose values moved by a tool's float noise from one whose
// triangles were changed.
uint64_t TriangleDigest(const std::vector<uint32_t>& indices, bool byBytes = false);

// The name a mesh node is given: the group's full name from the comment's
// "ModelName:" line when the host's name is its beginning (the host cuts
// names at 31 bytes), else the host's name.
std::string NodeName(const MeshInfo& info);

// The host meshes one scene mesh describes: its base mesh, then its targets in
// order; a failure with its reason when it does not hold together (counts,
// indices, sizes, texts the host cannot hold).
gmdc_host::Result<std::vector<HostMesh>> DecodeSceneMesh(const SceneMesh& mesh);

// The host bone of a bone record; a failure for a name or comment the host
// cannot hold.
gmdc_host::Status DecodeSceneBone(const SceneBone& bone, HostBone* out);

// NORMAL's value for a corner normal (unit length, or (0, 1, 0) for one that
// is not usable), and whether the normal is usable at all.
bool DisplayNormal(const float n[3], float out[3]);

// The text a morph target is shown by (mesh.extras.targetNames): the rest of
// the "MorphNames: " line of its comment, else its name.
std::string TargetLabel(const MeshInfo& info);

// Helpers shared with the reader of foreign files.
uint32_t FloatBits(float value);
float BitsFloat(uint32_t bits);

} // namespace gmdc_gltf
