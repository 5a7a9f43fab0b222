// What the stages of an export hand on: the survey of the model (everything
// of the host model that the later steps use, read once), and the container
// the derive step makes from it, which the writers serialise as it is. Each
// value owns its data; no stage changes another's value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "element_block_head.h"
#include "export_tables.h"
#include "joint_record.h"

namespace gmdc::exporter {

// A morph mesh the survey found for a base mesh: its host index and morph
// index k ("~NNMORPHMOD.k"), its counts as the host gives them, and per base
// vertex what the morph mesh holds for it.
struct MorphVertex {
    float position[3] = {0, 0, 0}; // host axes
    // The normal at the base vertex's last corner (its triangle and corner
    // number in the morph mesh).
    float normal[3] = {0, 0, 0};
};
struct MorphLink {
    int32_t mesh = 0;
    int32_t k = 0;
    int32_t vertexCount = 0;   // as the host gives it (negative from a broken host)
    int32_t triangleCount = 0; // as the host gives it
    // One a base vertex; read for every vertex a corner of the base names,
    // where the morph mesh has that vertex and that triangle (zero elsewhere).
    std::vector<MorphVertex> vertices;
};

struct MorphNamePair {
    std::string first;
    std::string second;
};

// A vertex of a base mesh as the survey read it: its position and, with
// bones only, its bone index.
struct SurveyedVertex {
    float position[3] = {0, 0, 0}; // host axes
    int32_t bone = 0;
};
// What only the element blocks (and the morph matching) take of a vertex. The
// host keeps normals and texture coordinates per triangle corner, the file one
// per vertex: a vertex takes those of the last corner that names it (zero for
// a vertex no corner names).
struct VertexItems {
    float normal[3] = {0, 0, 0}; // host axes
    float uv[2] = {0, 0};
};
// A vertex's three bone slots, as the extended vertex holds them: a bone
// index and a weight in percent (0 for an empty slot).
struct BoneSlots {
    int32_t bones[3] = {0, 0, 0};
    int32_t weights[3] = {0, 0, 0};
};

// A base mesh as the survey read it.
struct SurveyedMesh {
    int32_t host = 0;     // its index among the host's meshes
    std::string hostName; // the host's name of the mesh
    // The group name: the "ModelName:" token, else the host name.
    std::string name;
    int32_t opacity = -1; // "Opacity:", -1 without one
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    // The triangle count as the host gives it (negative from a broken host,
    // which triangleCount takes as none): a morph mesh's must equal it.
    int32_t hostTriangleCount = 0;
    // Its "MorphRefNum:" number (0 without one): its morph meshes are
    // "~NNMORPHMOD.k" with NN this number.
    int32_t morphReference = 0;
    bool hasTangents = false;
    int32_t skinWeightCount = 0; // "NumSkinWgts:" as scanned, 0 without one
    // The morph meshes found, in the order of k.
    std::vector<MorphLink> morphs;
    // Every triangle's corners (each names a vertex of the mesh) and, per
    // vertex, the last corner (3t + c) that names it, -1 for none.
    std::vector<uint16_t> corners;
    std::vector<int32_t> lastCorner;
    // vertexCount of each; the slots with bones only (none without).
    std::vector<SurveyedVertex> vertices;
    std::vector<VertexItems> items;
    std::vector<BoneSlots> slots;
};

struct Survey {
    int32_t boneCount = 0;
    int32_t meshCount = 0;
    std::vector<SurveyedMesh> bases; // in model order
    // Per host mesh: the pair of block B a morph mesh's "MorphNames:" line
    // gives, 0 for the others.
    std::vector<int32_t> pairOfMesh;
    // The pairs of block B, pair 0 (empty) included; none without morph meshes.
    std::vector<MorphNamePair> morphNames;
    // The bones' "ImpQuatDat:" records and their current positions, in host
    // axes.
    std::vector<JointRecord> joints;
    std::vector<std::array<float, 3>> bonePositions;
    uint32_t maxVertexCount = 0;
    int64_t vertexTotal = 0;
    // The morph slot sections the model needs (every base mesh from the first
    // morph base on takes one more than it has morphs).
    int32_t morphSlotCount = 0;
};

// One P1 section: its head and its data block, little-endian and in file axes
// (the block's size is the data length the head gives).
struct Section : ElementBlockHead {
    std::vector<unsigned char> data;
    uint32_t extensionCount = 0;
};

// Where one base mesh's items lie among the P1 sections (-1 for a section it
// does not have), and its element list.
struct MeshLayout {
    int32_t vertices = -1;
    int32_t normals = -1;
    int32_t uvs = -1;
    int32_t boneIndices = -1;
    int32_t skinWeights = -1;
    int32_t deltaSets = 0; // 0 without morphs
    // Delta set s: position deltas at morphVertices + s, normal deltas at
    // morphNormals + s.
    int32_t morphVertices = -1;
    int32_t morphNormals = -1;
    int32_t morphMap = -1;
    int32_t tangents = -1;
    uint32_t vertexCount = 0;
    // The sections the mesh's element list names, in order.
    std::vector<uint16_t> list;
};

// What a base mesh's group section holds beside its bone list.
struct Group {
    std::string name;
    std::vector<uint16_t> indices; // the corners in triangle order
    int32_t opacity = -1;
};

// Block C of a model without bones: the positions of the vertex sections
// listed (in file axes), then the marker vertex, and the triangles, each
// mesh's indices raised by the positions before it.
struct CombinedMesh {
    std::vector<int32_t> positionSections;
    uint32_t positionCount = 0; // the marker vertex included
    std::vector<uint16_t> indices;
};

// One trailing joint mesh section: the positions positions[positionStart]
// onward (positionCount of them, the marker not included) and the triangles
// triangles[triangleStart] onward.
struct JointMeshSpan {
    uint32_t positionStart = 0;
    uint32_t positionCount = 0;
    uint32_t triangleStart = 0;
    uint32_t triangleCount = 0;
};

struct JointMeshes {
    std::vector<JointMeshSpan> spans; // one a bone
    std::vector<float> positions;     // three floats a position
    std::vector<uint16_t> triangles;  // three indices a triangle
};

// Everything the file holds, as the writers serialise it.
struct Container {
    std::string resourceName;
    std::vector<Section> sections;
    std::vector<MeshLayout> layouts; // one a base mesh, in model order
    std::vector<Group> groups;       // one a base mesh, in model order
    // Every group's bone list: bone number k is joint k.
    std::vector<uint16_t> boneMap;
    std::vector<JointRecord> blockA; // file axes
    std::vector<MorphNamePair> blockB;
    std::optional<CombinedMesh> blockC; // none for a model with bones
    JointMeshes jointMeshes;
};

} // namespace gmdc::exporter
