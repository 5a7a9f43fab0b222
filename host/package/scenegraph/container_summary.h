// What a listing and the checks need from a mesh's container, read without
// running the importer: the resource name, each group's name, vertex and
// triangle counts, and the joints of block A (as stored, in the file's axes).
// Every section is walked with its sizes checked against the bytes.
#pragma once

#include "status.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gmdc_package {

struct ContainerGroup {
    std::string name;
    uint32_t vertices = 0;       // the vertex count of its element list
    uint32_t triangles = 0;      // face indices / 3
    std::vector<uint32_t> bones; // the joints its bone index items name
};

struct ContainerSummary {
    std::string name; // the stored resource name, prefix included
    uint32_t version = 0;
    std::vector<ContainerGroup> groups;
    std::vector<std::array<float, 7>> joints; // quaternion x, y, z, w, translation x, y, z
    uint64_t vertices() const;
    uint64_t triangles() const;
};

gmdc_host::Result<ContainerSummary> ReadContainerSummary(const std::vector<unsigned char>& bytes,
                                                         const std::string& what);

} // namespace gmdc_package
