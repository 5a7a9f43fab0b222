/*
 * Reads a geometry node in block order: the node's own fields, whose layout depends on the
 * version, then the data lists that follow it. SubsetMentions later searches those lists for
 * subset names, working on the finished node alone.
 */
#include "geometry_node.h"

namespace gmdc_package {

using gmdc_host::Failure;
using gmdc_host::Result;

namespace {
constexpr uint32_t kDataListId = 0x6A836D56u;
}

Result<GeometryNode> ReadGeometryNode(const std::vector<unsigned char>& bytes,
                                      const std::string& what) {
    BlockHead head;
    Result<Rcol> read = Rcol::ReadFirstBlock(bytes, what, "cGeometryNode", &head);
    if (!read.ok()) {
        return read.status();
    }
    Rcol& rcol = read.value();
    ByteCursor& in = rcol.cursor();
    GeometryNode node;
    ReadObjectGraphNode(in);
    node.name = ReadSgResource(in);
    const uint32_t v = head.version;
    // The skips add up, and the link is found only if they match the version: 13 bytes for
    // versions 8 and 9, 1 for version 10, 3 for version 11. Versions below 8 have no link here, so
    // geometry stays empty.
    if (v > 6) {
        in.Skip(1, "the geometry node");
    }
    if (v == 11) {
        in.Skip(2, "the geometry node");
    }
    if (v == 6) {
        in.Skip(3, "the geometry node");
    }
    if (v >= 8 && v < 10) {
        in.Skip(12, "the geometry node");
    }
    if (v >= 8) {
        const ObjectRef ref = ReadObjectRef(in);
        if (const ResourceKey* link = rcol.Link(ref)) {
            node.geometry = *link;
        }
    }
    // Block 0 is the node itself. Blocks are read back to back, so one of another type ends the
    // loop: its body would have to be parsed to find the next head.
    for (size_t b = 1; b < rcol.blockIds().size() && in.ok(); ++b) {
        const BlockHead block = rcol.ReadBlockHead(b);
        if (!in.ok()) {
            break;
        }
        if (block.typeId != kDataListId) {
            // note: nothing else is known to follow a geometry node; what is
            // read so far holds
            break;
        }
        node.lists.push_back(ReadDataListExtension(in));
    }
    if (!in.ok()) {
        return rcol.status();
    }
    return node;
}

std::vector<SubsetMention> SubsetMentions(const GeometryNode& node) {
    static const char* const kLists[] = {"tsDesignModeEnabled", "tsNoShadow",
                                         "tsDesignModeSlaveSubsets", "tsBelowWaterTranslucent"};
    std::vector<SubsetMention> out;
    for (const DataListItem& top : node.lists) {
        // the lists sit either as the extension's item or one level inside it
        std::vector<const DataListItem*> candidates = {&top};
        for (const DataListItem& inner : top.items) {
            candidates.push_back(&inner);
        }
        // Both levels are tried by name and type, so a wrapper's own name need not be known. A
        // tsNoShadow list with an item "body" gives the pair tsNoShadow, body; duplicates are
        // kept.
        for (const DataListItem* list : candidates) {
            bool known = false;
            for (const char* name : kLists) {
                known = known || list->name == name;
            }
            if (!known || list->type != kDataListList) {
                continue;
            }
            for (const DataListItem& item : list->items) {
                out.push_back({list->name, item.name});
            }
        }
    }
    return out;
}

} // namespace gmdc_package
