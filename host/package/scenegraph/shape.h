// SHPE: the shape that names the mesh's geometry node and gives each of the
// mesh's groups its material.
#pragma once

#include "package_file.h"
#include "status.h"

#include <optional>
#include <string>
#include <vector>

namespace gmdc_package {

struct ShapeItem {
    uint32_t lod = 0;
    std::string gmndName;            // when the item names its geometry node
    std::optional<ResourceKey> link; // when it refers to it by file link
};

struct ShapePart {
    std::string group;    // the container group's name
    std::string material; // the material's name, without "_txmt"
};

struct Shape {
    std::string name;
    std::vector<ShapeItem> items;
    std::vector<ShapePart> parts;
};

gmdc_host::Result<Shape> ReadShape(const std::vector<unsigned char>& bytes,
                                   const std::string& what);

} // namespace gmdc_package
