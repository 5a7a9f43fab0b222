// A plain copy of a host model, taken and given back through the model
// library's own operations, so the glTF side works on values rather than
// handles. Texts hold the host's single-byte characters.
#pragma once

#include "format_limits.h"
#include "host_model.h"
#include "status.h"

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
constexpr size_t kHostNameLimit = gmdc::kHostNameSize - 1;
constexpr size_t kHostCommentLimit = gmdc::kHostCommentSize - 1;

// Everything the model holds.
HostModel TakeSnapshot(msModel* model);

// Appends the snapshot's meshes and bones to model (an empty one, as a fresh
// import would). Names and comments are cut as the host's setters cut them.
// Fails with "out of memory" when the library runs out of it.
gmdc_host::Status FillModel(const HostModel& snapshot, msModel* model);

} // namespace gmdc_gltf
