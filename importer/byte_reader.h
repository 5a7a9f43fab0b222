// The one reader every importer step reads the container through: the bytes
// of the whole file and a position. Every read is checked against what is
// left, so no read or allocation can be larger than the rest of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "outcome.h"

namespace gmdc::importer {

using gmdc::Stop;

class ByteReader {
  public:
    ByteReader() = default;
    ByteReader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    // Copies the next count bytes to destination. False, and the reader is left
    // at the end, when fewer than count bytes are left.
    bool ReadBytes(void* destination, uint64_t count);
    // Moves forward count bytes; past the end it stops at the end, so the next
    // read fails.
    void Skip(uint64_t count);

    uint64_t Remaining() const { return size_ - position_; }
    // The read position: how many bytes of the file lie before it.
    uint64_t Position() const { return position_; }

  private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
};

// The checked field reads. Each returns no stop, or "ERR: File read error." for
// a short read. The fields are little-endian.
Stop Read16(uint16_t* destination, ByteReader& reader);
Stop Read32(uint32_t* destination, ByteReader& reader);
// One list item, face index or bone index item: 16 bits when width is 2
// (version 4), else 32 bits; the value as stored, zero-extended.
Stop ReadItem(uint32_t* destination, ByteReader& reader, unsigned width);
// One counted string: a length byte of which the low 7 bits count, then that
// many bytes, stored terminated into a 128-byte buffer.
Stop ReadCountedString(char (&destination)[128], ByteReader& reader);
// The same kept as a terminated text shows it: up to its first zero byte.
Stop ReadCountedString(std::string& destination, ByteReader& reader);
// Moves forward; a count past the end leaves the reader at the end.
void SkipBytes(ByteReader& reader, uint64_t count);

// The two's-complement value of a 32-bit field, without relying on
// implementation-defined conversions.
inline int32_t AsSigned(uint32_t value) {
    return value <= 0x7FFFFFFFu ? static_cast<int32_t>(value) : -static_cast<int32_t>(~value) - 1;
}

} // namespace gmdc::importer
