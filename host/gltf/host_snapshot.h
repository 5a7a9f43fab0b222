// A plain copy of a host model, taken and given back through the model
// library's own operations, so the glTF side works on values rather than
// handles. Texts hold the host's single-byte characters.
#pragma once

#include "host_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gmdc_gltf {

struct HostVertex {
    float position[3] = {0, 0, 0};
    int boneIndex = -1;
    int bones[3] = {-1, -1, -1};
    int weights[3] = {0, 0, 0};
};

struct HostTriangle {
    uint16_t vertices[3] = {0, 0, 0};
    float normals[3][3] = {};
    float texCoords[3][2] = {};
    int smoothingGroup = 0;
};

struct HostMesh {
    std::string name;
    std::string comment;
    int flags = 0;
    std::vector<HostVertex> vertices;
    std::vector<HostTriangle> triangles;
};

struct HostBone {
    std::string name;
    std::string comment;
    int flags = 0;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
};

struct HostModel {
    std::vector<HostMesh> meshes;
    std::vector<HostBone> bones;
};

// The longest name and comment the host keeps (in bytes, without terminator).
constexpr size_t kHostNameLimit = 31;
constexpr size_t kHostCommentLimit = 1023;

// Everything the model holds.
HostModel TakeSnapshot(msModel* model);

// Appends the snapshot's meshes and bones to model (an empty one, as a fresh
// import would). Names and comments are cut as the host's setters cut them.
// Returns false when the library runs out of memory.
bool FillModel(const HostModel& snapshot, msModel* model);

// Text conversions: host bytes as the characters U+0000 to U+00FF in UTF-8,
// and back. FromUtf8 is false for a character above U+00FF (or text that is
// not UTF-8); ForeignText keeps what it can and makes every other character
// '?'.
std::string ToUtf8(const std::string& bytes);
bool FromUtf8(const std::string& text, std::string* bytes);
std::string ForeignText(const std::string& text);

} // namespace gmdc_gltf
