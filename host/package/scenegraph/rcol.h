// The wrapper around every scenegraph resource: its file links, its block
// list and the heads and small records the blocks are made of, read through a
// bounded cursor. Every read is checked against the bytes left; a read past the
// end fails the cursor, which stays failed, and the reader that owns it turns
// that into one message naming the resource.
#pragma once

#include "package_file.h" // host/package/file
#include "status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gmdc_package {

// A bounded reader over bytes it does not own. A read that does not fit sets
// the failure (with what was being read) and gives zero or empty values.
class ByteCursor {
  public:
    ByteCursor(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ == size_; }

    uint8_t U8(const char* what);
    uint16_t U16(const char* what);
    uint32_t U32(const char* what);
    int32_t I32(const char* what);
    float F32(const char* what);
    // A string whose length is a 7-bit varint (low bits first).
    std::string String(const char* what);
    // A string whose length is a u32 (property sets).
    std::string U32String(const char* what);
    void Skip(size_t n, const char* what);
    // A pointer to the next n bytes (consumed), or null after a failure.
    const unsigned char* Take(size_t n, const char* what);
    // A u32 count of items each at least minItemSize bytes long; fails when
    // the items could not fit in what is left, so a count never sizes an
    // allocation beyond the input.
    uint32_t Count(size_t minItemSize, const char* what);
    // Fails the cursor with a message (the first failure is kept).
    void Fail(const std::string& message);

  private:
    bool Need(size_t n, const char* what);

    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
    std::string failure_;
};

// The class name, type id and version that open every block and every part
// embedded in one.
struct BlockHead {
    std::string className;
    uint32_t typeId = 0;
    uint32_t version = 0;
};

// A reference to a block of this resource (kind 0) or to one of its file
// links (kind 1); absent references have present false.
struct ObjectRef {
    bool present = false;
    uint8_t kind = 0;
    uint32_t index = 0;
};
constexpr uint8_t kRefBlock = 0;
constexpr uint8_t kRefLink = 1;

// cObjectGraphNode: its extension references and its tag (often the node's name).
struct ObjectGraphNode {
    std::vector<ObjectRef> extensions;
    std::string tag;
};

BlockHead ReadHead(ByteCursor& in);
// Reads a head and fails the cursor unless its class name is the one given.
BlockHead ReadHeadOf(ByteCursor& in, const char* className);
ObjectRef ReadObjectRef(ByteCursor& in);
ObjectGraphNode ReadObjectGraphNode(ByteCursor& in);
// cSGResource: head and the resource name.
std::string ReadSgResource(ByteCursor& in);
// cCompositionTreeNode: head, a graph node and the child references.
struct CompositionTreeNode {
    ObjectGraphNode graph;
    std::vector<ObjectRef> children;
};
CompositionTreeNode ReadCompositionTreeNode(ByteCursor& in);

// The wrapper as read: links, block ids, and a cursor at the first block.
class Rcol {
  public:
    // Reads the wrapper of a resource; what names it in messages.
    static gmdc_host::Result<Rcol> Read(const unsigned char* data, size_t size, std::string what);
    // Reads the wrapper and the head of its first block into head: a failure
    // when a whole head names another class than className. The cursor stands
    // after the head.
    static gmdc_host::Result<Rcol> ReadFirstBlock(const std::vector<unsigned char>& bytes,
                                                  const std::string& what, const char* className,
                                                  BlockHead* head);

    bool oldForm() const { return oldForm_; } // 12-byte links, no form marker
    const std::vector<ResourceKey>& links() const { return links_; }
    const std::vector<uint32_t>& blockIds() const { return blockIds_; }
    const std::string& what() const { return what_; }
    ByteCursor& cursor() { return cursor_; }

    // Reads the head of block i (blocks are read in order) and checks its type
    // id against the block list.
    BlockHead ReadBlockHead(size_t i);
    // The link a reference names, or null when it names none.
    const ResourceKey* Link(const ObjectRef& ref) const;
    // The cursor's state as a Status naming the resource.
    gmdc_host::Status status() const;

  private:
    Rcol(const unsigned char* data, size_t size) : cursor_(data, size) {}

    ByteCursor cursor_;
    std::string what_;
    bool oldForm_ = false;
    std::vector<ResourceKey> links_;
    std::vector<uint32_t> blockIds_;
};

} // namespace gmdc_package
