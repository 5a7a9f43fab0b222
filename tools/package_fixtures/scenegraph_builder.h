// Scenegraph resources for tests, written field by field from the byte layout
// (none of the readers' code is used): the wrapper, geometry nodes, shapes,
// scene resources, materials, images, levels and recolour property sets.
// Each builder gives the resource's bytes, ready to be stored in a package.
#pragma once

#include "package_file.h" // host/package/file

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gmdc_fixtures {

using gmdc_package::ResourceKey;
using Bytes = std::vector<unsigned char>;

// Appends in the scenegraph's forms: little-endian words, varint strings,
// heads and object references.
class SgWriter {
  public:
    SgWriter& U8(uint8_t v);
    SgWriter& U32(uint32_t v);
    SgWriter& F32(float v);
    SgWriter& String(const std::string& s); // 7-bit varint length
    SgWriter& Raw(const Bytes& b);
    SgWriter& Head(const std::string& className, uint32_t typeId, uint32_t version);
    SgWriter& Ref(uint8_t kind, uint32_t index); // a present reference
    SgWriter& NoRef();
    SgWriter& SgResource(const std::string& name);
    SgWriter& GraphNode(const std::string& tag, uint32_t extensions = 0);
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

struct RcolBlock {
    uint32_t id = 0;
    Bytes bytes; // head and body
};

// The wrapper: links (16 bytes each, or 12 in the old form without marker),
// the block list and the blocks.
Bytes BuildRcol(const std::vector<ResourceKey>& links, const std::vector<RcolBlock>& blocks,
                bool oldForm = false);

// A data list item: type 6 (string) holds text; type 7 a list of items; 2 an
// i32 and 3 an f32 written from text.
struct ListItem {
    uint8_t type = 6;
    std::string name;
    std::string text;
    std::vector<ListItem> items;
};
ListItem StringItem(const std::string& name, const std::string& text);
ListItem ListOf(const std::string& name, std::vector<ListItem> items);

// GMND linking the container at gmdc (its group may be 0xFFFFFFFF), with one
// cDataListExtension block per list.
Bytes GeometryNodeResource(const std::string& name, const ResourceKey& gmdc,
                           const std::vector<ListItem>& lists = {}, uint32_t version = 12);

struct PartSpec {
    std::string group, material;
};
struct ShapeSpec {
    std::string name;
    std::vector<std::string> gmndNames; // items by name (version 8)
    std::vector<ResourceKey> gmndLinks; // items by file link
    std::vector<PartSpec> parts;
    uint32_t version = 8;
};
Bytes ShapeResource(const ShapeSpec& recipe);

struct SceneNodeSpec {
    std::string name;
    int parent = -1; // index into the nodes, -1 under the resource node
    std::array<float, 3> translation{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};
    uint32_t joint = 0x7FFFFFFFu;
    std::vector<ResourceKey> shapes; // not empty: a shape node placing these SHPEs
};
struct SceneSpec {
    std::string name;
    std::vector<SceneNodeSpec> nodes; // block i + 1 is node i
    bool lightNode = false;           // a light node after the nodes
    bool dataList = false;            // a data list block after them
    bool viewerNode = false;          // an undecoded viewer node last
    uint32_t shapeRefVersion = 21;
};
Bytes SceneResource(const SceneSpec& recipe);

Bytes MaterialResource(const std::string& name, const std::string& type,
                       const std::vector<std::pair<std::string, std::string>>& properties,
                       const std::vector<std::string>& textures = {}, uint32_t version = 11);

// A mip: inline bytes, or the name of the LIFO that holds it.
struct MipSpec {
    Bytes data;
    std::string lifoName;
};
struct ImageSpec {
    std::string name;
    int32_t width = 0, height = 0;
    uint32_t format = 4;
    std::vector<MipSpec> mips; // smallest first
    uint32_t version = 9;
};
Bytes ImageResource(const ImageSpec& recipe);
Bytes LevelResource(const std::string& name, int32_t width, int32_t height, uint32_t pitch,
                    const Bytes& data);

// Recolour property sets; every value a string.
Bytes MmatXml(const std::vector<std::pair<std::string, std::string>>& properties);
Bytes MmatBinary(const std::vector<std::pair<std::string, std::string>>& properties);

// A whole object's resources, as an object package holds them: its mesh
// (one quad group per name, `joints` identity joints), the geometry node
// linking it, the shape naming that node with a part per group (material
// NAME_GROUP), the scene resource placing the shape with one transform node
// per joint (JOINT_trans under root_trans, joint k at x = k), and per group a
// material naming texture NAME_GROUP: a 4x4 32-bit image (format 1) whose
// texels all hold the group's index and 0xFF alpha; the first group's texture
// inline, the others' largest level in a LIFO. Every resource in `group`.
struct ObjectSpec {
    std::string name = "chair";
    uint32_t group = 0x1C050000u;
    std::vector<std::string> groups = {"seat", "legs"};
    uint32_t joints = 2;
    bool scene = true, materials = true, textures = true;
};
struct ObjectResources {
    std::vector<std::pair<ResourceKey, Bytes>> resources; // in the order above
    ResourceKey gmdc, gmnd, shpe, cres;
};
ObjectResources ObjectPackage(const ObjectSpec& recipe);
// The 4x4 format-1 texels a group's texture holds.
Bytes GroupTexels(size_t groupIndex);

// The key a name hashes to (type, group given), through the library's hashing
// (whose own tests pin it to the published check values).
ResourceKey KeyOf(uint32_t type, uint32_t group, const std::string& name);

} // namespace gmdc_fixtures
