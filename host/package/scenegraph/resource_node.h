// CRES: the object's scene resource. Its transform nodes (blocks, or embedded
// in the shape nodes that place a SHPE) form the object's joint tree: each
// node's name, children, transform relative to its parent and the container
// joint it drives. Light nodes and data lists are read past; a viewer node
// (thumbnail scenes) ends the reading, keeping the nodes read before it.
#pragma once

#include "package_file.h"
#include "status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gmdc_package {

constexpr uint32_t kNoJoint = 0x7FFFFFFFu;

struct SceneNode {
    std::string className;          // cTransformNode, cShapeRefNode, cResourceNode, ...
    std::string name;               // the graph node's tag
    std::vector<uint32_t> children; // block indices
    bool hasTransform = false;
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1}; // x, y, z, w
    uint32_t joint = kNoJoint;
    std::vector<ResourceKey> shapes; // a shape node's SHPE links
};

struct ResourceNode {
    std::string name;             // the CRES name, "..._cres"
    std::vector<SceneNode> nodes; // one per block read, block order; block 0 the resource node
    bool complete = true;         // false when an undecoded block stopped the reading
    std::string stoppedAt;        // that block's class name
};

gmdc_host::Result<ResourceNode> ReadResourceNode(const std::vector<unsigned char>& bytes,
                                                 const std::string& what);

} // namespace gmdc_package
