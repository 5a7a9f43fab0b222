// Every glTF, ours or another tool's, turned into a host model as the
// container needs it (host/gltf/README.md, "Reading a glTF"). gltf_reader.cpp
// drives the passes, each taking values and giving one: the records parsed
// (gltf_records), the file's structure checked (gltf_scene_check), the bones
// (gltf_bones), each primitive read (gltf_primitive_read, gltf_morph_read),
// records matched to what was read (gltf_record_match), the host model built
// (gltf_model_build).
#pragma once

#include "host_snapshot.h"
#include "status.h"

#include <tiny_gltf.h>

#include <string>
#include <vector>

namespace gmdc_gltf {

// Work the reader takes on at most, whatever the file asks for (every vertex
// of every mesh instance and morph mesh counts): far beyond any container.
constexpr size_t kMaxTotalVertices = size_t(1) << 21;
constexpr size_t kMaxTotalCorners = size_t(1) << 23;

struct ReaderResult {
    std::vector<std::string> warnings;
    // Every mesh and bone came with its record and its geometry was as written
    // (ReadReport::ours).
    bool ours = false;
};

// The host model of a loaded glTF, or the reason it cannot be one.
gmdc_host::Status HostModelOfGltf(const tinygltf::Model& gltf, HostModel* model,
                                  ReaderResult* result);

} // namespace gmdc_gltf
