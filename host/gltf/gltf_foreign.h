// A glTF that this library did not write, turned into a host model as the
// container needs it (host/gltf/README.md, "A glTF from another tool").
#pragma once

#include "host_snapshot.h"

#include <tiny_gltf.h>

#include <string>
#include <vector>

namespace gmdc_gltf {

// Work the reader takes on at most, whatever the file asks for (every vertex
// of every mesh instance and morph mesh counts): far beyond any container.
constexpr size_t kMaxTotalVertices = size_t(1) << 21;
constexpr size_t kMaxTotalCorners = size_t(1) << 23;

bool ReadForeign(const tinygltf::Model& gltf, HostModel* model, std::vector<std::string>* warnings,
                 std::string* error);

} // namespace gmdc_gltf
