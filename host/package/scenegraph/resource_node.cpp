/*
 * Reads a resource node into a flat list of scene nodes in block order, so a child index stored in
 * a node is a position in that list. The first block gives the top node; each later block is
 * dispatched on its type id to a reader that fills its node. Blocks are read back to back with no
 * stored length, so a reader must consume its block exactly, even the fields it throws away. A
 * block of unknown type ends the list early but still counts as success, while a failed cursor
 * fails the whole read.
 */
#include "resource_node.h"

#include "data_list.h"
#include "rcol.h"

namespace gmdc_package {

using gmdc_host::Failure;
using gmdc_host::Result;

namespace {

constexpr uint32_t kTransformId = 0x65246462u;
constexpr uint32_t kShapeRefId = 0x65245517u;
constexpr uint32_t kLightRefId = 0x253D2018u;
constexpr uint32_t kDataListId = 0x6A836D56u;

// Keeps only references to blocks; links and absent ones are dropped. An index may lie past the
// end of the node list when reading stopped early.
void BlockChildren(const std::vector<ObjectRef>& refs, SceneNode& node) {
    for (const ObjectRef& ref : refs) {
        if (ref.present && ref.kind == kRefBlock) {
            node.children.push_back(ref.index);
        }
    }
}

// The body of a transform node after its head.
void ReadTransformBody(ByteCursor& in, SceneNode& node) {
    const CompositionTreeNode tree = ReadCompositionTreeNode(in);
    node.name = tree.graph.tag;
    BlockChildren(tree.children, node);
    for (float& t : node.translation) {
        t = in.F32("a translation");
    }
    for (float& q : node.rotation) {
        q = in.F32("a rotation");
    }
    node.joint = in.U32("a joint number");
    node.hasTransform = true;
}

// The head shared by shape and light nodes: renderable and bounded heads, the
// embedded transform node and the render group fields.
void ReadRenderable(ByteCursor& in, SceneNode& node) {
    ReadHeadOf(in, "cRenderableNode");
    ReadHeadOf(in, "cBoundedNode");
    // ReadTransformBody expects this head to be consumed already, as ReadBlockHead does for a
    // plain transform block.
    ReadHeadOf(in, "cTransformNode");
    ReadTransformBody(in, node);
    in.Skip(2, "a renderable node");
    const uint32_t groups = in.Count(1, "the render groups");
    for (uint32_t i = 0; i < groups && in.ok(); ++i) {
        in.String("a render group");
    }
    in.U32("a render group id");
    in.U8("a renderable node");
}

void ReadShapeRef(Rcol& rcol, uint32_t version, SceneNode& node) {
    ByteCursor& in = rcol.cursor();
    ReadRenderable(in, node);
    const uint32_t shapes = in.Count(1, "the shape references");
    for (uint32_t i = 0; i < shapes && in.ok(); ++i) {
        if (const ResourceKey* link = rcol.Link(ReadObjectRef(in))) {
            node.shapes.push_back(*link);
        }
    }
    in.U32("the display list flags");
    const uint32_t weights = in.Count(4, "the morph weights");
    // The names form a separate run after the weights: 3 weights skip 12 bytes, then version 21
    // and up reads 3 strings.
    in.Skip(size_t{weights} * 4, "the morph weights");
    if (version >= 21) {
        for (uint32_t i = 0; i < weights && in.ok(); ++i) {
            in.String("a morph weight's name");
        }
    }
    const uint32_t floats = in.U32("the material floats");
    in.Skip(floats, "the material floats");
    if (version > 19) {
        in.U32("the colour");
    }
}

void ReadLightRef(ByteCursor& in, uint32_t version, SceneNode& node) {
    ReadRenderable(in, node);
    if (version >= 10) {
        ReadObjectRef(in);
        const uint8_t count = in.U8("a light node");
        const uint8_t missing = in.U8("a light node");
        // The second reference is read only for this pair of values; consuming it otherwise would
        // shift the start of the next block.
        if (count == 1 && missing == 0) {
            ReadObjectRef(in);
        }
    }
}

} // namespace

Result<ResourceNode> ReadResourceNode(const std::vector<unsigned char>& bytes,
                                      const std::string& what) {
    BlockHead head;
    Result<Rcol> read = Rcol::ReadFirstBlock(bytes, what, "cResourceNode", &head);
    if (!read.ok()) {
        return read.status();
    }
    Rcol& rcol = read.value();
    ByteCursor& in = rcol.cursor();
    ResourceNode cres;
    SceneNode top;
    top.className = head.className;
    // A zero byte selects the short layout: cres.name is not set and the top node gets no
    // children.
    if (in.U8("the resource node") != 0) {
        cres.name = ReadSgResource(in);
        const CompositionTreeNode tree = ReadCompositionTreeNode(in);
        top.name = tree.graph.tag;
        BlockChildren(tree.children, top);
    } else {
        top.name = ReadObjectGraphNode(in).tag;
    }
    ReadObjectRef(in);
    in.U32("the skin type");
    cres.nodes.push_back(std::move(top));
    for (size_t b = 1; b < rcol.blockIds().size() && in.ok(); ++b) {
        const BlockHead block = rcol.ReadBlockHead(b);
        SceneNode node;
        node.className = block.className;
        switch (block.typeId) {
        case kTransformId:
            ReadTransformBody(in, node);
            break;
        case kShapeRefId:
            ReadShapeRef(rcol, block.version, node);
            break;
        case kLightRefId:
            ReadLightRef(in, block.version, node);
            break;
        case kDataListId:
            // The contents are not kept, but the node is still added so that later blocks keep
            // their positions.
            ReadDataListExtension(in);
            break;
        default:
            // With no length to skip by, the next block cannot be found; the nodes so far are kept
            // and stoppedAt names the class.
            cres.complete = false;
            cres.stoppedAt = block.className;
            break;
        }
        if (!cres.complete || !in.ok()) {
            break;
        }
        cres.nodes.push_back(std::move(node));
    }
    if (!in.ok()) {
        return rcol.status();
    }
    return cres;
}

} // namespace gmdc_package
