/*
 * Reads a shape resource front to back through one cursor: the graph headers, then the items that
 * refer to geometry nodes, then the parts that pair a group with a material. Single reads are not
 * checked. The loops end once the cursor fails, and one check at the end chooses between the shape
 * and the failure.
 */
#include "shape.h"

#include "rcol.h"

namespace gmdc_package {

using gmdc_host::Failure;
using gmdc_host::Result;

Result<Shape> ReadShape(const std::vector<unsigned char>& bytes, const std::string& what) {
    BlockHead head;
    Result<Rcol> read = Rcol::ReadFirstBlock(bytes, what, "cShape", &head);
    if (!read.ok()) {
        return read.status();
    }
    Rcol& rcol = read.value();
    ByteCursor& in = rcol.cursor();
    Shape shape;
    shape.name = ReadSgResource(in);
    ReadHeadOf(in, "cReferentNode");
    ReadObjectGraphNode(in);
    if (head.version > 6) {
        const uint32_t lods = in.Count(4, "the shape's levels of detail");
        in.Skip(size_t{lods} * 4, "the shape's levels of detail");
    }
    // an item is at least its level and one more byte
    const uint32_t items = in.Count(5, "the shape's items");
    shape.items.reserve(items);
    for (uint32_t i = 0; i < items && in.ok(); ++i) {
        ShapeItem item;
        item.lod = in.U32("a shape item");
        // The flag byte is read only from version 8 on; a version 7 item goes straight from its
        // level to an object reference, so U8 must not run for it.
        const bool byName = head.version >= 8 && in.U8("a shape item") != 0;
        if (byName) {
            item.gmndName = in.String("a shape item's name");
        } else if (const ResourceKey* link = rcol.Link(ReadObjectRef(in))) {
            item.link = *link;
        }
        shape.items.push_back(std::move(item));
    }
    // a part is at least two empty strings, a byte and two words
    const uint32_t parts = in.Count(11, "the shape's parts");
    shape.parts.reserve(parts);
    for (uint32_t i = 0; i < parts && in.ok(); ++i) {
        ShapePart part;
        part.group = in.String("a part's group");
        part.material = in.String("a part's material");
        in.Skip(1, "a part");
        const uint32_t extra = in.Count(1, "a part's render groups");
        for (uint32_t k = 0; k < extra && in.ok(); ++k) {
            in.String("a part's render group");
        }
        in.U32("a part's render group id");
        shape.parts.push_back(std::move(part));
    }
    // A failed read may have left a half-filled last item or part; it is dropped here with the
    // whole shape.
    if (!in.ok()) {
        return rcol.status();
    }
    return shape;
}

} // namespace gmdc_package
