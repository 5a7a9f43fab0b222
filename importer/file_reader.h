// The one reader every importer step reads the container through. It takes the
// number of bytes left in the file once, when the import begins, and checks
// every read against what is left, so no read or allocation can be larger than
// the rest of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace gmdc::importer {

class FileReader {
  public:
    // Starts reading at the file's current position. When the size of the rest
    // of the file cannot be found (not a seekable file), nothing can be read.
    void Begin(std::FILE* file);
    // Forgets the file; later reads fail.
    void End();

    // Copies the next count bytes to destination. False, and the reader is left
    // at the end, when fewer than count bytes are left or the file fails.
    bool ReadBytes(void* destination, uint64_t count);
    // Moves forward count bytes; past the end it stops at the end, so the next
    // read fails.
    void Skip(uint64_t count);

    uint64_t Remaining() const { return remaining_; }

  private:
    bool Refill();

    static constexpr size_t kBufferSize = 64 * 1024;
    std::FILE* file_ = nullptr;
    uint64_t remaining_ = 0; // bytes after the read position, buffered ones included
    size_t bufferPos_ = 0;
    size_t bufferEnd_ = 0;
    unsigned char buffer_[kBufferSize];
};

// The checked field reads. Each returns no text, or "ERR: File read error." for
// a short read. The fields are little-endian.
const char* Read16(uint16_t* destination, FileReader& file);
const char* Read32(uint32_t* destination, FileReader& file);
// One list item, face index or bone index item: 16 bits when width is 2
// (version 4), else 32 bits; the value as stored, zero-extended.
const char* ReadItem(uint32_t* destination, FileReader& file, unsigned width);
// One counted string: a length byte of which the low 7 bits count, then that
// many bytes, stored terminated into a 128-byte buffer.
const char* ReadCountedString(char (&destination)[128], FileReader& file);
// Moves forward; a count past the end leaves the reader at the end.
void SkipBytes(FileReader& file, uint64_t count);

// The two's-complement value of a 32-bit field, without relying on
// implementation-defined conversions.
inline int32_t AsSigned(uint32_t value) {
    return value <= 0x7FFFFFFFu ? static_cast<int32_t>(value) : -static_cast<int32_t>(~value) - 1;
}

} // namespace gmdc::importer
