// Where an export's bytes go: a sink that takes them in order. The writers put
// every field through one Output, which remembers the first failed write, so
// the driver checks once, at the end, whether everything arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace gmdc::exporter {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Takes size bytes; false when they cannot all be taken.
    virtual bool Write(const void* data, size_t size) = 0;
};

// An open binary file.
class FileSink final : public ByteSink {
  public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    bool Write(const void* data, size_t size) override;

  private:
    std::FILE* file_;
};

// A block in memory that grows as the bytes come.
class BufferSink final : public ByteSink {
  public:
    bool Write(const void* data, size_t size) override;
    const unsigned char* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

  private:
    std::vector<unsigned char> bytes_;
};

// The writers' view of a sink: little-endian fields, arrays and counted
// strings, with a sticky error.
class Output {
  public:
    explicit Output(ByteSink& sink) : sink_(sink) {}
    void Bytes(const void* data, size_t size);
    void U32(uint32_t value);
    void U16Array(const uint16_t* values, size_t count);
    void F32Array(const float* values, size_t count);
    void CountedString(const char* text);
    // True once a write failed; nothing after it is written.
    bool failed() const { return failed_; }

  private:
    ByteSink& sink_;
    bool failed_ = false;
};

} // namespace gmdc::exporter
