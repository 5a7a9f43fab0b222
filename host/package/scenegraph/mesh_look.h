// What the packages say about one mesh beyond its geometry: the material and
// base texture of each of its groups, the recolours of its groups, and the
// object's joint tree. Found through the mesh's geometry node, shape and
// scene resource, names resolved across the packages searched.
#pragma once

#include "package_file.h" // host/package/file

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gmdc_package {

// A material definition (TXMT): its stored name and its properties, all text.
struct Material {
    std::string name;        // the resource's name, e.g. "chair_wood_txmt"
    std::string description; // the material name without "_txmt"
    std::string type;        // "StandardMaterial", ...
    std::vector<std::pair<std::string, std::string>> properties; // in stored order
    std::vector<std::string> textures;                           // the texture list
    // The value of a property, or null.
    const std::string* Property(const std::string& key) const;
};

// One texture level as stored (TXTR level or its LIFO), with its image's format
// code (1 BGRA, 2 BGR, 3 alpha, 4 DXT1, 5 DXT3, 6 luminance, 7 32-bit, 8 DXT5, 9 BGR).
struct TextureLevel {
    std::string name; // the texture's name, e.g. "chair_wood_txtr"
    ResourceKey key;  // the TXTR's key: the same texture shared by groups has one key
    uint32_t format = 0;
    int32_t width = 0, height = 0;
    std::vector<unsigned char> data; // the level's bytes, not yet decoded
};

struct GroupLook {
    std::string group;                   // the container group's name
    std::optional<Material> material;    // from the shape's part for the group
    std::optional<TextureLevel> texture; // the base texture's largest level, when enabled and found
    std::vector<std::string> missing;    // what was looked for and not found, one text each
};

// A recolour (MMAT): the material it puts on one subset (group).
struct Recolour {
    std::string name;   // a label for the variant (the MMAT's name or its material's)
    std::string family; // the recolour it belongs to: its MMATs share it
    std::string subset; // the group it applies to
    std::optional<Material> material;
    std::optional<TextureLevel> texture;
};

// A node of the object's scene resource (CRES) that drives a joint of the mesh,
// or a node above one.
struct SceneJoint {
    std::string name;                 // "drawer_trans"
    int parent = -1;                  // index into MeshLook::joints, -1 for a root
    float translation[3] = {0, 0, 0}; // relative to the parent, as stored
    float rotation[4] = {0, 0, 0, 1}; // quaternion x, y, z, w, relative to the parent
    int32_t joint = -1;               // the GMDC joint it drives, -1 for none
};

struct MeshLook {
    std::vector<GroupLook> groups; // in the container's group order
    std::vector<Recolour> recolours;
    std::vector<SceneJoint> joints; // empty without a scene resource
    bool bodyMesh = false;          // clothing, skin, hair: look not covered
    std::vector<std::string> warnings;
};

} // namespace gmdc_package
