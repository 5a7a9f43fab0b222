// Helpers of the exporter tests: host models built through the model library's
// setters, exports into memory, a reader that splits an exported container into
// its parts (written from the byte layout, not from the exporter's code), and
// the straightforward scan-everything forms of the exporter's hot paths, kept
// as oracles for the fast forms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "element_block_head.h"
#include "host_model.h"
#include "model_ptr.h"

namespace export_test {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Bytes = std::vector<uint8_t>;

struct Vertex {
    Vec3 position{0, 0, 0};
    int boneIndex = -1;
    std::array<int, 3> boneIndices{-1, -1, -1};
    std::array<int, 3> boneWeights{0, 0, 0};
};

struct Triangle {
    std::array<uint16_t, 3> corners{0, 0, 0};
    std::array<Vec3, 3> normals{};
    std::array<Vec2, 3> uvs{};
};

struct Mesh {
    std::string name;
    std::string comment;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
};

struct Bone {
    std::string name;
    std::string comment;
    Vec3 position{0, 0, 0};
};

struct ModelPlan {
    std::vector<Mesh> meshes;
    std::vector<Bone> bones;
};

using testing_support::ModelPtr;

ModelPtr BuildModel(const ModelPlan& plan);

// A mesh of the given vertices (positions only) and triangles, with the
// triangles' corner normals and texture coordinates set from the vertex index
// so that each is recognisable.
Mesh SimpleMesh(const std::string& name, const std::string& comment,
                const std::vector<Vec3>& positions,
                const std::vector<std::array<uint16_t, 3>>& triangles);

// The "ImpQuatDat:" comment of a joint record in host axes.
std::string ImpQuatDat(const std::array<float, 7>& record);
// n bones with the identity quaternion and zero translation comments.
std::vector<Bone> IdentityBones(int n);

struct ExportResult {
    std::optional<std::string> text; // nullopt: no text (success)
    Bytes bytes;
};

// Exports into memory with the chosen path, through a context of its own
// (checked, when the export fails, to have written no byte).
ExportResult ExportToMemory(msModel* model, const char* path = "C:\\models\\hair.simpe");

// A container as written by the exporter, split into its parts.
struct P1Section : gmdc::ElementBlockHead {
    uint32_t dataLength = 0;
    Bytes data;
    uint32_t extensionCount = 0;
};
struct P2Section {
    std::vector<uint16_t> items;
    uint32_t vertexCount = 0, secondLength = 0;
    std::array<uint32_t, 3> extension{};
};
struct P3Section {
    uint32_t kindWord = 0, linkIndex = 0;
    std::string name;
    std::vector<uint16_t> faces;
    int32_t opacity = 0;
    std::vector<uint16_t> boneItems;
};
struct MeshSection {
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    std::vector<Vec3> positions; // the marker vertex included
    std::vector<uint16_t> indices;
};
struct Container {
    Bytes head; // 67 bytes
    std::string resourceName;
    std::vector<P1Section> p1;
    std::vector<P2Section> p2;
    std::vector<P3Section> p3;
    std::vector<std::array<float, 7>> joints; // file order and axes
    std::vector<std::pair<std::string, std::string>> morphNames;
    MeshSection blockC;
    std::vector<MeshSection> jointMeshes;
    size_t p1Offset = 0, p2Offset = 0, p3Offset = 0, p4Offset = 0, trailingOffset = 0;
};

// Reads a whole exported container; fails the calling test (and returns
// nullopt) when the bytes end early or something follows the last section.
std::optional<Container> ReadContainer(const Bytes& bytes);

// The n-th P1 section of the given kind that group's element list names, or
// null (the test then fails).
const P1Section* GroupBlock(const Container& container, size_t group, uint32_t chunkId, int n = 0);

// Chunk IDs, written out from the format.
namespace chunk {
constexpr uint32_t kMorphSlot = 0x7C4DEE82u;
constexpr uint32_t kMorphNormal = 0xCB6F3A6Au;
constexpr uint32_t kNormal = 0x3B83078Bu;
constexpr uint32_t kVertex = 0x5B830781u;
constexpr uint32_t kUv = 0xBB8307ABu;
constexpr uint32_t kDB830795 = 0xDB830795u;
constexpr uint32_t kSkinWeight = 0x3BD70105u;
constexpr uint32_t kBoneIndex = 0xFBD70111u;
constexpr uint32_t kTangent = 0x89D92BA0u;
constexpr uint32_t kMorphVertex = 0x5CF2CFE1u;
constexpr uint32_t kMorphMap = 0xDCF2CFDCu;
} // namespace chunk

// Little-endian reads of a P1 data block's items.
float F32At(const Bytes& data, size_t offset);
Vec3 Vec3Item(const Bytes& data, size_t item);
uint32_t U32At(const Bytes& data, size_t offset);

// The single-precision float that has these bits, and the reverse.
float FloatFromBits(uint32_t bits);
uint32_t BitsOf(float value);

// Oracles: the tangents and joint mesh sections as a scan of every triangle
// for every vertex, and of every listed position for every corner, computes
// them. boneDirections holds 65 entries or none (no standard skeleton). joints
// are the records as written in block A.
std::vector<Vec3> OracleTangents(msModel* model, int mesh, const std::vector<Vec3>& positions,
                                 const std::vector<Vec3>& boneDirections);
std::vector<MeshSection> OracleJointMeshes(msModel* model,
                                           const std::vector<std::array<float, 7>>& joints);

// A random model of base meshes with bones, shared positions, tangents and
// morphs, from a seed.
ModelPlan RandomModel(uint32_t seed);

} // namespace export_test
