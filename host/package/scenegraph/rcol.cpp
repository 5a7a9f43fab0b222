/*
 * Turns the raw bytes of a scenegraph resource into its links, block ids and block heads, reading
 * little-endian fields front to back. Reads share one bounds check, and the first failure sticks:
 * it moves the cursor to the end and later reads give zero or empty values, so a parser can run
 * several reads and test ok() once. Reading the wrapper leaves the cursor at the first block;
 * callers then take heads and bodies in stored order from that cursor. It borrows the bytes, which
 * must outlive it.
 */
#include "rcol.h"

#include <cstring>

namespace gmdc_package {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;

namespace {

constexpr uint32_t kFormMarker = 0xFFFF0001u;
// A varint longer than this cannot state a length the cursor could hold.
constexpr int kMaxVarintBytes = 5;

} // namespace

bool ByteCursor::Need(size_t n, const char* what) {
    if (!ok()) {
        return false;
    }
    // pos_ never passes size_, so the subtraction cannot wrap, whereas pos_ + n could for a huge
    // n. With 3 bytes left, a request for 4 fails and one for 3 passes.
    if (n > size_ - pos_) {
        Fail(std::string("ends inside ") + what + " at byte " + std::to_string(pos_));
        return false;
    }
    return true;
}

void ByteCursor::Fail(const std::string& message) {
    if (failure_.empty()) {
        failure_ = message;
    }
    pos_ = size_;
}

uint8_t ByteCursor::U8(const char* what) {
    if (!Need(1, what)) {
        return 0;
    }
    return data_[pos_++];
}

uint16_t ByteCursor::U16(const char* what) {
    if (!Need(2, what)) {
        return 0;
    }
    const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

uint32_t ByteCursor::U32(const char* what) {
    if (!Need(4, what)) {
        return 0;
    }
    const unsigned char* p = data_ + pos_;
    pos_ += 4;
    // The casts come before the shifts because a byte promotes to int, where 0x80 << 24 would not
    // fit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t ByteCursor::I32(const char* what) {
    const uint32_t bits = U32(what);
    int32_t v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float ByteCursor::F32(const char* what) {
    const uint32_t bits = U32(what);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::string ByteCursor::String(const char* what) {
    size_t length = 0;
    for (int i = 0;; ++i) {
        // The fifth byte may be the last; if it still has its high bit set, the loop fails here
        // before reading a sixth.
        if (i == kMaxVarintBytes) {
            Fail(std::string("an overlong length of ") + what + " at byte " + std::to_string(pos_));
            return {};
        }
        const uint8_t b = U8(what);
        if (!ok()) {
            return {};
        }
        // Each byte gives seven bits, lowest first: 0x85 0x01 is 5 + (1 << 7) = 133. A clear high
        // bit ends the length.
        length |= static_cast<size_t>(b & 0x7Fu) << (7 * i);
        if ((b & 0x80u) == 0) {
            break;
        }
    }
    const unsigned char* p = Take(length, what);
    return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

std::string ByteCursor::U32String(const char* what) {
    const uint32_t length = U32(what);
    const unsigned char* p = Take(length, what);
    return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

void ByteCursor::Skip(size_t n, const char* what) {
    if (Need(n, what)) {
        pos_ += n;
    }
}

const unsigned char* ByteCursor::Take(size_t n, const char* what) {
    if (!Need(n, what)) {
        return nullptr;
    }
    const unsigned char* p = data_ + pos_;
    pos_ += n;
    return p;
}

uint32_t ByteCursor::Count(size_t minItemSize, const char* what) {
    const size_t at = pos_;
    const uint32_t n = U32(what);
    if (!ok()) {
        return 0;
    }
    // Dividing avoids the overflow that n * minItemSize could hit. With 10 bytes left and items of
    // at least 4, a count of 2 passes and 3 fails. A minimum of 0 turns the check off.
    if (minItemSize != 0 && n > remaining() / minItemSize) {
        Fail(std::string("count ") + std::to_string(n) + " of " + what + " at byte " +
             std::to_string(at) + " does not fit in the resource");
        return 0;
    }
    return n;
}

BlockHead ReadHead(ByteCursor& in) {
    BlockHead head;
    head.className = in.String("a class name");
    head.typeId = in.U32("a type id");
    head.version = in.U32("a version");
    return head;
}

BlockHead ReadHeadOf(ByteCursor& in, const char* className) {
    // Saved first, because the message points at the start of the head and the cursor is past it
    // by the time the name is compared.
    const size_t at = in.position();
    BlockHead head = ReadHead(in);
    if (in.ok() && head.className != className) {
        in.Fail(std::string("expected ") + className + " at byte " + std::to_string(at) +
                ", found \"" + head.className + "\"");
    }
    return head;
}

ObjectRef ReadObjectRef(ByteCursor& in) {
    ObjectRef ref;
    ref.present = in.U8("an object reference") != 0;
    // An absent reference is one byte long, a present one six. One cut short keeps zeros in the
    // missing fields, so test the cursor before relying on kind or index.
    if (ref.present) {
        ref.kind = in.U8("an object reference");
        ref.index = in.U32("an object reference");
    }
    return ref;
}

namespace {

// The smallest object reference: one byte that says it is absent.
constexpr size_t kMinRefSize = 1;

std::vector<ObjectRef> ReadRefs(ByteCursor& in, const char* what) {
    std::vector<ObjectRef> refs;
    const uint32_t n = in.Count(kMinRefSize, what);
    refs.reserve(n);
    for (uint32_t i = 0; i < n && in.ok(); ++i) {
        refs.push_back(ReadObjectRef(in));
    }
    return refs;
}

} // namespace

ObjectGraphNode ReadObjectGraphNode(ByteCursor& in) {
    ObjectGraphNode node;
    const BlockHead head = ReadHeadOf(in, "cObjectGraphNode");
    node.extensions = ReadRefs(in, "the graph node's extensions");
    if (head.version >= 4) {
        node.tag = in.String("the graph node's tag");
    }
    return node;
}

std::string ReadSgResource(ByteCursor& in) {
    ReadHeadOf(in, "cSGResource");
    return in.String("the resource name");
}

CompositionTreeNode ReadCompositionTreeNode(ByteCursor& in) {
    CompositionTreeNode node;
    ReadHeadOf(in, "cCompositionTreeNode");
    node.graph = ReadObjectGraphNode(in);
    node.children = ReadRefs(in, "the child references");
    return node;
}

Result<Rcol> Rcol::Read(const unsigned char* data, size_t size, std::string what) {
    Rcol rcol(data, size);
    rcol.what_ = std::move(what);
    ByteCursor& in = rcol.cursor_;
    uint32_t linkCount = in.U32("the form marker");
    if (linkCount == kFormMarker) {
        linkCount = in.U32("the link count");
    } else {
        rcol.oldForm_ = true;
    }
    const size_t linkSize = rcol.oldForm_ ? 12 : 16;
    // Count() does not fit here, since the first word may already be the link count. The check
    // bounds the reserve below: 40 bytes left allow 3 old links of 12 bytes, or 2 of 16.
    if (in.ok() && linkCount > in.remaining() / linkSize) {
        in.Fail("link count " + std::to_string(linkCount) + " does not fit in the resource");
    }
    if (in.ok()) {
        rcol.links_.reserve(linkCount);
    }
    for (uint32_t i = 0; i < linkCount && in.ok(); ++i) {
        ResourceKey key;
        key.group = in.U32("a file link");
        key.instance = in.U32("a file link");
        if (!rcol.oldForm_) {
            key.resource = in.U32("a file link");
        }
        // The type comes last in both forms; old links leave key.resource at its default.
        key.type = in.U32("a file link");
        rcol.links_.push_back(key);
    }
    const uint32_t blocks = in.Count(4, "the block list");
    rcol.blockIds_.reserve(blocks);
    for (uint32_t i = 0; i < blocks && in.ok(); ++i) {
        rcol.blockIds_.push_back(in.U32("the block list"));
    }
    if (!in.ok()) {
        return Failure(rcol.what_ + ": " + in.failure());
    }
    if (rcol.blockIds_.empty()) {
        return Failure(rcol.what_ + ": no blocks");
    }
    return rcol;
}

gmdc_host::Result<Rcol> Rcol::ReadFirstBlock(const std::vector<unsigned char>& bytes,
                                             const std::string& what, const char* className,
                                             BlockHead* head) {
    gmdc_host::Result<Rcol> read = Read(bytes.data(), bytes.size(), what);
    if (!read.ok())
        return read;
    Rcol& rcol = read.value();
    *head = rcol.ReadBlockHead(0);
    // A head cut short is returned as a success with a failed cursor, so the caller must still
    // check status() after reading.
    if (rcol.cursor().ok() && head->className != className)
        return gmdc_host::Failure(what + ": the first block is " + head->className + ", not " +
                                  className);
    return read;
}

BlockHead Rcol::ReadBlockHead(size_t i) {
    const size_t at = cursor_.position();
    BlockHead head = ReadHead(cursor_);
    // The range test comes first so that blockIds_ is not indexed past its end. The cursor must
    // stand at the start of block i, which holds only if the previous block's body was consumed
    // exactly.
    if (cursor_.ok() && (i >= blockIds_.size() || head.typeId != blockIds_[i])) {
        cursor_.Fail("block " + std::to_string(i) + " (" + head.className + ") at byte " +
                     std::to_string(at) + " has type id " + std::to_string(head.typeId) +
                     ", not the one the block list gives");
    }
    return head;
}

const ResourceKey* Rcol::Link(const ObjectRef& ref) const {
    // An index past the link table counts as no link rather than as a failure, so the cursor stays
    // good.
    if (!ref.present || ref.kind != kRefLink || ref.index >= links_.size()) {
        return nullptr;
    }
    return &links_[ref.index];
}

Status Rcol::status() const {
    if (cursor_.ok()) {
        return Status();
    }
    return Failure(what_ + ": " + cursor_.failure());
}

} // namespace gmdc_package
