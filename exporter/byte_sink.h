// Where an export's bytes go: a sink that takes them in order. The writers put
// every field through one Output, which remembers the first failed write, so
// the driver checks once, at the end, whether everything arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
    BufferSink() = default;
    ~BufferSink() override;
    BufferSink(const BufferSink&) = delete;
    BufferSink& operator=(const BufferSink&) = delete;
    bool Write(const void* data, size_t size) override;
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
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
