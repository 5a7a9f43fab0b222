/*
 * Builds the scene-graph resources of a test object as bytes: geometry node, shape, scene,
 * material, image, image level and property set. SgWriter appends little-endian fields, the
 * resource functions use it to fill blocks, and BuildRcol puts the link table and block ids in
 * front of those blocks. Inside a resource, a reference of kind 0 holds a block index and one of
 * kind 1 holds a link index, so the order of blocks and links must match the numbers written.
 * ObjectPackage ties the pieces together for one object, using names and the keys hashed from
 * them.
 */
#include "scenegraph_builder.h"

#include "container_builder.h"
#include "name_hash.h"

#include <cstring>

namespace gmdc_fixtures {

namespace {

// Each id is written twice, in the resource's block id table and in the block's own head, and the
// two must agree. Heads of embedded base classes carry 0 instead, except cTransformNode inside a
// renderable node.
constexpr uint32_t kGeometryNodeId = 0x7BA3838Cu;
constexpr uint32_t kDataListId = 0x6A836D56u;
constexpr uint32_t kShapeId = 0xFC6EB1F7u;
constexpr uint32_t kResourceNodeId = 0xE519C933u;
constexpr uint32_t kTransformId = 0x65246462u;
constexpr uint32_t kShapeRefId = 0x65245517u;
constexpr uint32_t kLightRefId = 0x253D2018u;
constexpr uint32_t kViewerRefId = 0xDCA76DBBu;
constexpr uint32_t kMaterialId = 0x49596978u;
constexpr uint32_t kImageId = 0x1C4A276Cu;
constexpr uint32_t kLevelId = 0xED534136u;

// The type byte decides how the text is stored: 2 as an integer, 3 as a float, 7 as a nested list
// and the rest as a string. A number is parsed from the text, so std::stoi or std::stof throws
// when it is not one or is out of range; "-1" is stored as 0xFFFFFFFF.
void WriteItem(SgWriter& w, const ListItem& item) {
    w.U8(item.type).String(item.name);
    switch (item.type) {
    case 2:
        w.U32(static_cast<uint32_t>(std::stoi(item.text)));
        break;
    case 3:
        w.F32(std::stof(item.text));
        break;
    case 7:
        w.U32(static_cast<uint32_t>(item.items.size()));
        for (const ListItem& inner : item.items) {
            WriteItem(w, inner);
        }
        break;
    default:
        w.String(item.text);
        break;
    }
}

RcolBlock DataListBlock(const ListItem& item) {
    SgWriter w;
    w.Head("cDataListExtension", kDataListId, 1).Head("cExtension", 0, 3);
    WriteItem(w, item);
    return {kDataListId, w.bytes()};
}

// Children are block indexes within the same resource. The translation comes before the rotation,
// whose last component is w, as the identity {0, 0, 0, 1} shows.
void TransformBody(SgWriter& w, const std::string& name, const std::vector<uint32_t>& children,
                   const std::array<float, 3>& t, const std::array<float, 4>& q, uint32_t joint) {
    w.Head("cCompositionTreeNode", 0, 11).GraphNode(name);
    w.U32(static_cast<uint32_t>(children.size()));
    for (uint32_t c : children) {
        w.Ref(0, c);
    }
    for (float f : t) {
        w.F32(f);
    }
    for (float f : q) {
        w.F32(f);
    }
    w.U32(joint);
}

// The three heads run from the outer class to the inner one and must come before the shared
// transform body. The bytes after that body close the renderable part, so callers add their own
// fields only after this returns.
void RenderableHead(SgWriter& w, const std::string& name, const std::vector<uint32_t>& children,
                    const std::array<float, 3>& t, const std::array<float, 4>& q, uint32_t joint) {
    w.Head("cRenderableNode", 0, 5)
        .Head("cBoundedNode", 0, 5)
        .Head("cTransformNode", kTransformId, 7);
    TransformBody(w, name, children, t, q, joint);
    w.U8(1).U8(0).U32(1).String("Practical").U32(0).U8(1);
}

} // namespace

SgWriter& SgWriter::U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
}
SgWriter& SgWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    return *this;
}
// Copies the bit pattern and lets U32 set the byte order, so the result is the same on any host
// with IEEE floats: 1.0f gives 00 00 80 3F.
SgWriter& SgWriter::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U32(bits);
}
// The length goes first, seven bits to a byte with the low bits leading and 0x80 set while more
// follow. A length of 300 gives AC 02. The do loop runs once even for an empty string, which is
// stored as a single zero byte.
SgWriter& SgWriter::String(const std::string& s) {
    size_t n = s.size();
    do {
        const unsigned char low = static_cast<unsigned char>(n & 0x7F);
        n >>= 7;
        bytes_.push_back(n ? static_cast<unsigned char>(low | 0x80) : low);
    } while (n);
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
}
SgWriter& SgWriter::Raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
}
SgWriter& SgWriter::Head(const std::string& className, uint32_t typeId, uint32_t version) {
    return String(className).U32(typeId).U32(version);
}
// A leading 1 says that a reference follows, so this takes six bytes where NoRef takes one.
SgWriter& SgWriter::Ref(uint8_t kind, uint32_t index) {
    return U8(1).U8(kind).U32(index);
}
SgWriter& SgWriter::NoRef() {
    return U8(0);
}
SgWriter& SgWriter::SgResource(const std::string& name) {
    return Head("cSGResource", 0, 2).String(name);
}
// Extension references point at blocks 1, 2 and so on, so a caller passing a count must place that
// many extension blocks right after block 0.
SgWriter& SgWriter::GraphNode(const std::string& tag, uint32_t extensions) {
    Head("cObjectGraphNode", 0, 4).U32(extensions);
    for (uint32_t i = 0; i < extensions; ++i) {
        Ref(0, i + 1);
    }
    return String(tag);
}

// The old form drops both the leading marker and the resource word, so a link takes 12 bytes
// instead of 16. The type comes last in a link, unlike in a package index.
Bytes BuildRcol(const std::vector<ResourceKey>& links, const std::vector<RcolBlock>& blocks,
                bool oldForm) {
    SgWriter w;
    if (!oldForm) {
        w.U32(0xFFFF0001u);
    }
    w.U32(static_cast<uint32_t>(links.size()));
    for (const ResourceKey& k : links) {
        w.U32(k.group).U32(k.instance);
        if (!oldForm) {
            w.U32(k.resource);
        }
        w.U32(k.type);
    }
    w.U32(static_cast<uint32_t>(blocks.size()));
    for (const RcolBlock& b : blocks) {
        w.U32(b.id);
    }
    // Bodies follow in the order of the ids, with no length between them, so a reader finds the
    // next block only by parsing the one before to its exact end. One byte too many or too few in
    // a body shifts all that come after.
    for (const RcolBlock& b : blocks) {
        w.Raw(b.bytes);
    }
    return w.bytes();
}

ListItem StringItem(const std::string& name, const std::string& text) {
    ListItem item;
    item.type = 6;
    item.name = name;
    item.text = text;
    return item;
}

ListItem ListOf(const std::string& name, std::vector<ListItem> items) {
    ListItem item;
    item.type = 7;
    item.name = name;
    item.items = std::move(items);
    return item;
}

Bytes GeometryNodeResource(const std::string& name, const ResourceKey& gmdc,
                           const std::vector<ListItem>& lists, uint32_t version) {
    SgWriter w;
    w.Head("cGeometryNode", kGeometryNodeId, version);
    w.GraphNode(name, static_cast<uint32_t>(lists.size()));
    w.SgResource(name);
    // The padding depends on the version: 7 and 10 get one zero byte, 8 and 9 get 1 + 12 = 13, and
    // 11 gets 1 + 2 = 3. The reference to the mesh, link 0, exists from version 8 on.
    if (version > 6) {
        w.U8(0);
    }
    if (version == 11) {
        w.U8(0).U8(0);
    }
    if (version >= 8 && version < 10) {
        for (int i = 0; i < 12; ++i) {
            w.U8(0);
        }
    }
    if (version >= 8) {
        w.Ref(1, 0);
    }
    // The node must be block 0 and the lists must follow in order, because GraphNode has already
    // written references to 1 up to lists.size().
    std::vector<RcolBlock> blocks = {{kGeometryNodeId, w.bytes()}};
    for (const ListItem& list : lists) {
        blocks.push_back(DataListBlock(list));
    }
    return BuildRcol({gmdc}, blocks);
}

Bytes ShapeResource(const ShapeSpec& recipe) {
    SgWriter w;
    w.Head("cShape", kShapeId, recipe.version).SgResource(recipe.name);
    w.Head("cReferentNode", 0, 1).GraphNode(recipe.name);
    if (recipe.version > 6) {
        w.U32(0);
    }
    // One count covers both kinds of entry, with the named ones first. Linked entries use their
    // position in gmndLinks, which is passed unchanged to BuildRcol as the link table.
    w.U32(static_cast<uint32_t>(recipe.gmndNames.size() + recipe.gmndLinks.size()));
    for (const std::string& name : recipe.gmndNames) {
        w.U32(0).U8(1).String(name);
    }
    for (uint32_t i = 0; i < recipe.gmndLinks.size(); ++i) {
        w.U32(0);
        if (recipe.version >= 8) {
            w.U8(0);
        }
        w.Ref(1, i);
    }
    w.U32(static_cast<uint32_t>(recipe.parts.size()));
    for (const PartSpec& part : recipe.parts) {
        w.String(part.group).String(part.material).U8(0).U32(0).U32(0);
    }
    return BuildRcol(recipe.gmndLinks, {{kShapeId, w.bytes()}});
}

Bytes SceneResource(const SceneSpec& recipe) {
    std::vector<ResourceKey> links;
    std::vector<std::vector<uint32_t>> children(recipe.nodes.size());
    std::vector<uint32_t> top;
    // Block 0 is the resource node, so node i becomes block i + 1. With node 0 at the top and
    // nodes 1 and 2 below it, top holds 1 and children[0] holds 2 and 3. A parent is a node index,
    // not a block index, and must be less than the node count.
    for (size_t i = 0; i < recipe.nodes.size(); ++i) {
        const int parent = recipe.nodes[i].parent;
        (parent < 0 ? top : children[static_cast<size_t>(parent)])
            .push_back(static_cast<uint32_t>(i + 1));
    }
    std::vector<RcolBlock> blocks;
    {
        SgWriter w;
        w.Head("cResourceNode", kResourceNodeId, 7).U8(1).SgResource(recipe.name);
        w.Head("cCompositionTreeNode", 0, 11).GraphNode(recipe.name);
        w.U32(static_cast<uint32_t>(top.size()));
        for (uint32_t c : top) {
            w.Ref(0, c);
        }
        w.NoRef().U32(12);
        blocks.push_back({kResourceNodeId, w.bytes()});
    }
    for (size_t i = 0; i < recipe.nodes.size(); ++i) {
        const SceneNodeSpec& n = recipe.nodes[i];
        SgWriter w;
        // A node without shapes is a plain transform. It still takes exactly one block, which
        // keeps the i + 1 numbering true.
        if (n.shapes.empty()) {
            w.Head("cTransformNode", kTransformId, 7);
            TransformBody(w, n.name, children[i], n.translation, n.rotation, n.joint);
            blocks.push_back({kTransformId, w.bytes()});
            continue;
        }
        w.Head("cShapeRefNode", kShapeRefId, recipe.shapeRefVersion);
        RenderableHead(w, n.name, children[i], n.translation, n.rotation, n.joint);
        w.U32(static_cast<uint32_t>(n.shapes.size()));
        for (const ResourceKey& shape : n.shapes) {
            // The index is read before the push, so it names the link about to be added. A shape
            // used by two nodes gets two links.
            w.Ref(1, static_cast<uint32_t>(links.size()));
            links.push_back(shape);
        }
        w.U32(0).U32(1).F32(0.5f);
        if (recipe.shapeRefVersion >= 21) {
            w.String("weight");
        }
        w.U32(0);
        if (recipe.shapeRefVersion > 19) {
            w.U32(0xFFFFFFFFu);
        }
        blocks.push_back({kShapeRefId, w.bytes()});
    }
    // The optional blocks come after all the nodes so that they do not shift the block numbers
    // already used for children. No node refers to them.
    if (recipe.lightNode) {
        SgWriter w;
        w.Head("cLightRefNode", kLightRefId, 10);
        RenderableHead(w, "light", {}, {0, 0, 0}, {0, 0, 0, 1}, 0x7FFFFFFFu);
        w.NoRef().U8(1).U8(0).NoRef();
        blocks.push_back({kLightRefId, w.bytes()});
    }
    if (recipe.dataList) {
        blocks.push_back(DataListBlock(ListOf("tsExtra", {StringItem("a", "b")})));
    }
    // This block has only a head and one word. Since bodies carry no length, being last means that
    // a reader unable to parse it has already passed the others.
    if (recipe.viewerNode) {
        SgWriter w;
        w.Head("cViewerRefNode", kViewerRefId, 14).U32(0xDEADBEEFu);
        blocks.push_back({kViewerRefId, w.bytes()});
    }
    return BuildRcol(links, blocks);
}

Bytes MaterialResource(const std::string& name, const std::string& type,
                       const std::vector<std::pair<std::string, std::string>>& properties,
                       const std::vector<std::string>& textures, uint32_t version) {
    SgWriter w;
    std::string description = name;
    // Cuts from the last "_txmt" to the end, so "chair_body_txmt" is described as "chair_body"; a
    // name without it is used whole.
    const size_t suffix = description.rfind("_txmt");
    if (suffix != std::string::npos) {
        description.erase(suffix);
    }
    w.Head("cMaterialDefinition", kMaterialId, version).SgResource(name);
    w.String(description).String(type).U32(static_cast<uint32_t>(properties.size()));
    for (const auto& p : properties) {
        w.String(p.first).String(p.second);
    }
    // Up to version 8 there is no texture list, and the textures argument has no effect.
    if (version > 8) {
        w.U32(static_cast<uint32_t>(textures.size()));
        for (const std::string& t : textures) {
            w.String(t);
        }
    }
    return BuildRcol({}, {{kMaterialId, w.bytes()}});
}

Bytes ImageResource(const ImageSpec& recipe) {
    SgWriter w;
    w.Head("cImageData", kImageId, recipe.version).SgResource(recipe.name);
    w.U32(static_cast<uint32_t>(recipe.width)).U32(static_cast<uint32_t>(recipe.height));
    w.U32(recipe.format).U32(static_cast<uint32_t>(recipe.mips.size())).F32(1.0f);
    w.U32(1).U32(0);
    if (recipe.version > 6) {
        w.String("");
    }
    if (recipe.version >= 9) {
        w.U32(static_cast<uint32_t>(recipe.mips.size()));
    }
    // From version 9 a flag byte opens each level: 1 for the name of a separate level resource, 0
    // for data stored here. A named level's own data is then left out. Before version 9 there is
    // no flag, the name is ignored and the data is always written.
    for (const MipSpec& mip : recipe.mips) {
        if (recipe.version >= 9 && !mip.lifoName.empty()) {
            w.U8(1).String(mip.lifoName);
            continue;
        }
        if (recipe.version >= 9) {
            w.U8(0);
        }
        w.U32(static_cast<uint32_t>(mip.data.size())).Raw(mip.data);
    }
    if (recipe.version > 6) {
        w.U32(0xFF808080u);
    }
    if (recipe.version > 7) {
        w.F32(10.0f);
    }
    return BuildRcol({}, {{kImageId, w.bytes()}});
}

// Width, height and pitch are written as given and not compared with the data's size, so the
// caller keeps them in step.
Bytes LevelResource(const std::string& name, int32_t width, int32_t height, uint32_t pitch,
                    const Bytes& data) {
    SgWriter w;
    w.Head("cLevelInfo", kLevelId, 9).SgResource(name);
    w.U32(static_cast<uint32_t>(width)).U32(static_cast<uint32_t>(height)).U32(pitch);
    w.U32(static_cast<uint32_t>(data.size())).Raw(data);
    return BuildRcol({}, {{kLevelId, w.bytes()}});
}

// Keys and values go in unescaped, so the caller must pass text that is already valid inside XML.
Bytes MmatXml(const std::vector<std::pair<std::string, std::string>>& properties) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cGZPropertySetString>\n";
    for (const auto& p : properties) {
        text += "  <AnyString key=\"" + p.first + "\" type=\"0x0b8bea18\">" + p.second +
                "</AnyString>\n";
    }
    text += "</cGZPropertySetString>\n";
    return Bytes(text.begin(), text.end());
}

// Lengths here are full 32-bit words, not the packed form of SgWriter::String, so the text goes
// through Raw. Each property carries the same type number as in MmatXml.
Bytes MmatBinary(const std::vector<std::pair<std::string, std::string>>& properties) {
    SgWriter w;
    w.U32(0xCBE750E0u).U8(2).U8(0).U32(static_cast<uint32_t>(properties.size()));
    for (const auto& p : properties) {
        w.U32(0x0B8BEA18u).U32(static_cast<uint32_t>(p.first.size()));
        w.Raw(Bytes(p.first.begin(), p.first.end()));
        w.U32(static_cast<uint32_t>(p.second.size()));
        w.Raw(Bytes(p.second.begin(), p.second.end()));
    }
    return w.bytes();
}

// Sixteen texels of four bytes make the 64 bytes of a 4 by 4 image. The first byte holds the group
// and the third the texel's position, so a test can tell both which image it got and whether the
// texels are in order.
Bytes GroupTexels(size_t groupIndex) {
    Bytes texels;
    for (int i = 0; i < 16; ++i) {
        texels.insert(texels.end(), {static_cast<unsigned char>(groupIndex), 0x20,
                                     static_cast<unsigned char>(i), 0xFF});
    }
    return texels;
}

ObjectResources ObjectPackage(const ObjectSpec& recipe) {
    using gmdc_package::kTypeCres;
    using gmdc_package::kTypeGmdc;
    using gmdc_package::kTypeGmnd;
    using gmdc_package::kTypeLifo;
    using gmdc_package::kTypeShpe;
    using gmdc_package::kTypeTxmt;
    using gmdc_package::kTypeTxtr;
    ObjectResources out;
    const std::string& n = recipe.name;
    gmdc_test::ContainerPlan plan;
    plan.resourceName = n + "_tslocator_gmdc";
    for (size_t i = 0; i < recipe.groups.size(); ++i) {
        plan.groups.push_back(gmdc_test::QuadGroup(recipe.groups[i], 2.0f * static_cast<float>(i)));
    }
    // The mesh holds the inverse of each joint's place in the scene: joint 2 has -2 here and its
    // node below stands at +2, so the two cancel and the pose leaves the mesh unmoved.
    for (uint32_t k = 0; k < recipe.joints; ++k) {
        plan.joints.push_back({0, 0, 0, 1, -static_cast<float>(k), 0, 0});
    }
    out.gmdc = KeyOf(kTypeGmdc, recipe.group, plan.resourceName);
    out.resources.emplace_back(out.gmdc, gmdc_test::BuildContainer(plan));
    out.gmnd = KeyOf(kTypeGmnd, recipe.group, n + "_tslocator_gmnd");
    out.resources.emplace_back(out.gmnd, GeometryNodeResource(n + "_tslocator_gmnd", out.gmdc));
    ShapeSpec shape;
    shape.name = n + "_shpe";
    // The shape finds its geometry node by name, while that node finds the mesh by key, so one
    // object uses both ways of referring.
    shape.gmndNames = {n + "_tslocator_gmnd"};
    for (const std::string& g : recipe.groups) {
        shape.parts.push_back({g, n + "_" + g});
    }
    out.shpe = KeyOf(kTypeShpe, recipe.group, shape.name);
    out.resources.emplace_back(out.shpe, ShapeResource(shape));
    if (recipe.scene) {
        SceneSpec scene;
        scene.name = n + "_cres";
        // This must stay node 0, as the shape and joint nodes name 0 as their parent. 0x7FFFFFFF
        // stands in the joint field of nodes that are not joints.
        scene.nodes.push_back({"root_trans", -1, {0, 0, 0}, {0, 0, 0, 1}, 0x7FFFFFFFu, {}});
        scene.nodes.push_back({n + "_shape", 0, {0, 0, 0}, {0, 0, 0, 1}, 0x7FFFFFFFu, {out.shpe}});
        for (uint32_t k = 0; k < recipe.joints; ++k) {
            scene.nodes.push_back({"joint" + std::to_string(k) + "_trans",
                                   0,
                                   {static_cast<float>(k), 0, 0},
                                   {0, 0, 0, 1},
                                   k,
                                   {}});
        }
        out.cres = KeyOf(kTypeCres, recipe.group, scene.name);
        out.resources.emplace_back(out.cres, SceneResource(scene));
    }
    // For object "chair" and group "body" the shape part says "chair_body", and the resources add
    // "_txmt" and "_txtr" to that same stem. Without materials the loop does not run, so there are
    // no textures either.
    for (size_t i = 0; i < recipe.groups.size() && recipe.materials; ++i) {
        const std::string material = n + "_" + recipe.groups[i];
        out.resources.emplace_back(KeyOf(kTypeTxmt, recipe.group, material + "_txmt"),
                                   MaterialResource(material + "_txmt", "StandardMaterial",
                                                    {{"stdMatBaseTextureName", material},
                                                     {"stdMatDiffCoef", "1,1,1"},
                                                     {"stdMatAlphaBlendMode", "none"}},
                                                    {material}));
        if (!recipe.textures) {
            continue;
        }
        ImageSpec image;
        image.name = material + "_txtr";
        image.width = image.height = 4;
        image.format = 1;
        // Levels go from small to large: 4 bytes for 1 by 1, 16 for 2 by 2, then 64 for 4 by 4.
        // The first group keeps the largest inside the image and the others put it in a resource
        // of its own, so an object with two groups covers both cases.
        image.mips = {{Bytes(4, 0x11), ""}, {Bytes(16, 0x22), ""}};
        if (i == 0) {
            image.mips.push_back({GroupTexels(i), ""});
        } else {
            image.mips.push_back({{}, material + "0_lifo"});
            out.resources.emplace_back(
                KeyOf(kTypeLifo, recipe.group, material + "0_lifo"),
                LevelResource(material + "0_lifo", 4, 4, 16, GroupTexels(i)));
        }
        out.resources.emplace_back(KeyOf(kTypeTxtr, recipe.group, image.name),
                                   ImageResource(image));
    }
    return out;
}

ResourceKey KeyOf(uint32_t type, uint32_t group, const std::string& name) {
    const gmdc_package::NameHash h = gmdc_package::HashName(name);
    ResourceKey key;
    key.type = type;
    key.group = group;
    key.instance = h.instance;
    key.resource = h.resource;
    return key;
}

} // namespace gmdc_fixtures
