/*
 * Walks a mesh container once, front to back, keeping names, counts, bone items and joints while
 * stepping over the bulk data. No offsets are used, so each section must be consumed exactly for
 * the next one to be read at the right byte. Element lists come before the groups, which refer to
 * them by index. The loops stop when the cursor fails, and a partly filled summary is then dropped
 * for the cursor's status.
 */
#include "container_summary.h"

#include "rcol.h"

namespace gmdc_package {

using gmdc_host::Failure;
using gmdc_host::Result;

// Summed in 64 bits, since 32-bit counts could wrap. Two groups linking the same 100-vertex list
// add 200, as the sum goes by group and not by list.
uint64_t ContainerSummary::vertices() const {
    uint64_t n = 0;
    for (const ContainerGroup& g : groups) {
        n += g.vertices;
    }
    return n;
}

uint64_t ContainerSummary::triangles() const {
    uint64_t n = 0;
    for (const ContainerGroup& g : groups) {
        n += g.triangles;
    }
    return n;
}

namespace {

constexpr uint32_t kP1HeadSize = 28; // six head words and the extension count
// The length word, the vertex count word and the 16 skipped bytes of a list without items: 4 + 4 +
// 16. A minimum must not exceed what an item really takes, or valid counts would be refused.
constexpr uint32_t kP2MinSize = 24;
constexpr uint32_t kP3MinSize = 13;
constexpr uint32_t kJointSize = 28;

// A signed section count: zero or below means none.
uint32_t SignedCount(ByteCursor& in, size_t minItemSize, const char* what) {
    const int32_t n = in.I32(what);
    if (!in.ok() || n <= 0) {
        return 0;
    }
    // Dividing avoids the overflow that n * minItemSize could hit. With 100 bytes left and 24-byte
    // items, 100 / 24 is 4, so a count of 5 fails here before a caller reserves memory for it.
    if (static_cast<uint32_t>(n) > in.remaining() / minItemSize) {
        in.Fail(std::string("count ") + std::to_string(n) + " of " + what +
                " does not fit in the resource");
        return 0;
    }
    return static_cast<uint32_t>(n);
}

void SkipItems(ByteCursor& in, uint32_t count, uint32_t width, const char* what) {
    if (in.ok() && count > in.remaining() / width) {
        in.Fail(std::string("more ") + what + " than the resource holds");
        return;
    }
    in.Skip(size_t{count} * width, what);
}

} // namespace

Result<ContainerSummary> ReadContainerSummary(const std::vector<unsigned char>& bytes,
                                              const std::string& what) {
    BlockHead head;
    Result<Rcol> read = Rcol::ReadFirstBlock(bytes, what, "cGeometryDataContainer", &head);
    if (!read.ok()) {
        return read.status();
    }
    Rcol& rcol = read.value();
    ByteCursor& in = rcol.cursor();
    ContainerSummary summary;
    summary.version = head.version;
    // The version is judged only if the cursor is still good; otherwise the read failure is
    // reported at the end.
    if (in.ok() && head.version != 1 && head.version != 2 && head.version != 4) {
        return Failure(what + ": container version " + std::to_string(head.version) +
                       " is not 1, 2 or 4");
    }
    // Bytes per item for extension items, list items, face indices and bone items alike: 2 in
    // version 4, 4 in versions 1 and 2.
    const uint32_t width = head.version == 4 ? 2 : 4;
    summary.name = ReadSgResource(in);

    const uint32_t p1 = SignedCount(in, kP1HeadSize, "element blocks");
    for (uint32_t i = 0; i < p1 && in.ok(); ++i) {
        in.Skip(20, "an element block");
        const uint32_t length = in.U32("an element block");
        in.Skip(length, "an element block's data");
        SkipItems(in, in.U32("an element block"), width, "extension items");
    }

    const uint32_t p2 = SignedCount(in, kP2MinSize, "element lists");
    // Vertex counts by list position, because a group's link is an index into this vector.
    std::vector<uint32_t> listVertices;
    listVertices.reserve(p2);
    for (uint32_t i = 0; i < p2 && in.ok(); ++i) {
        const int32_t length = in.I32("an element list");
        // A negative length counts as an empty list and is not an error.
        SkipItems(in, length > 0 ? static_cast<uint32_t>(length) : 0, width, "list items");
        listVertices.push_back(in.U32("an element list's vertex count"));
        in.Skip(16, "an element list");
    }

    const uint32_t p3 = in.Count(kP3MinSize, "groups");
    summary.groups.reserve(p3);
    for (uint32_t i = 0; i < p3 && in.ok(); ++i) {
        ContainerGroup group;
        in.U32("a group");
        const uint32_t link = in.U32("a group's link");
        // The top bit is dropped, so a length byte of 0x85 means 5 and a name has at most 127
        // bytes.
        const uint8_t length = in.U8("a group's name") & 0x7F;
        const unsigned char* name = in.Take(length, "a group's name");
        if (name) {
            group.name.assign(reinterpret_cast<const char*>(name), length);
        }
        const uint32_t faces = in.U32("a group's face count");
        SkipItems(in, faces, width, "face indices");
        group.triangles = faces / 3;
        in.U32("a group's opacity");
        if (head.version != 1) {
            const uint32_t bones = in.Count(width, "bone index items");
            group.bones.reserve(bones);
            for (uint32_t b = 0; b < bones && in.ok(); ++b) {
                group.bones.push_back(width == 2 ? in.U16("a bone index item")
                                                 : in.U32("a bone index item"));
            }
        }
        // This must come before the lookup below: with two lists, links 0 and 1 pass and 2 fails
        // the read, which keeps listVertices from being indexed past its end.
        if (in.ok() && link >= listVertices.size()) {
            in.Fail("group \"" + group.name + "\" links element list " + std::to_string(link) +
                    " of " + std::to_string(listVertices.size()));
        }
        if (in.ok()) {
            group.vertices = listVertices[link];
        }
        summary.groups.push_back(std::move(group));
    }

    const uint32_t joints = in.Count(kJointSize, "joints");
    summary.joints.reserve(joints);
    for (uint32_t i = 0; i < joints && in.ok(); ++i) {
        std::array<float, 7> joint{};
        for (float& f : joint) {
            f = in.F32("a joint");
        }
        summary.joints.push_back(joint);
    }
    if (!in.ok()) {
        return rcol.status();
    }
    return summary;
}

} // namespace gmdc_package
