/*
 * Reads one typed, named item from the cursor and renders its value as text, calling itself for
 * the items of a list. Errors are left in the cursor, so the caller must check it before using the
 * returned item, which may be half filled.
 */
#include "data_list.h"

#include <cstdio>

namespace gmdc_package {

namespace {

// Deeper nesting than this is refused: real lists nest two levels.
constexpr int kMaxDepth = 16;
// The smallest item: a type byte and an empty name.
constexpr size_t kMinItemSize = 2;

// Joins the values with commas and no blanks: 1 and 0.5 give "1,0.5". "%g" keeps six significant
// digits, so the text may not give back the exact float.
std::string FloatsText(ByteCursor& in, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(in.F32("a list value")));
        out += (i ? "," : "");
        out += buf;
    }
    return out;
}

DataListItem ReadItem(ByteCursor& in, int depth) {
    DataListItem item;
    item.type = in.U8("a list item");
    item.name = in.String("a list item's name");
    switch (item.type) {
    case 1:
        item.text = in.U8("a list value") ? "true" : "false";
        break;
    case 2:
        item.text = std::to_string(in.I32("a list value"));
        break;
    case 3:
        item.text = FloatsText(in, 1);
        break;
    case 4:
        item.text = FloatsText(in, 2);
        break;
    case 5:
        item.text = FloatsText(in, 3);
        break;
    case 8:
        item.text = FloatsText(in, 4);
        break;
    case 6:
        item.text = in.String("a list value");
        break;
    case kDataListList: {
        // Checked before recursing, so damaged data cannot exhaust the stack. The outermost item
        // has depth 0, so lists at depths 0 to 15 are read and one at depth 16 fails.
        if (depth >= kMaxDepth) {
            in.Fail("lists nested deeper than " + std::to_string(kMaxDepth));
            break;
        }
        const uint32_t n = in.Count(kMinItemSize, "a list's items");
        item.items.reserve(n);
        for (uint32_t i = 0; i < n && in.ok(); ++i) {
            item.items.push_back(ReadItem(in, depth + 1));
        }
        break;
    }
    case 9: {
        const uint32_t n = in.U32("a list value");
        in.Skip(n, "a list value");
        item.text = std::to_string(n);
        break;
    }
    default:
        // After a failed read the type means nothing, so the earlier failure is left to stand.
        if (in.ok()) {
            in.Fail("unknown list item type " + std::to_string(item.type) + " before byte " +
                    std::to_string(in.position()));
        }
        break;
    }
    return item;
}

} // namespace

DataListItem ReadDataListExtension(ByteCursor& in) {
    ReadHeadOf(in, "cExtension");
    return ReadItem(in, 0);
}

} // namespace gmdc_package
