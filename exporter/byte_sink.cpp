#include "byte_sink.h"

#include <cstdlib>
#include <cstring>

#include "container_format.h"

namespace gmdc::exporter {

bool FileSink::Write(const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file_) == size;
}

BufferSink::~BufferSink() {
    std::free(data_);
}

bool BufferSink::Write(const void* data, size_t size) {
    if (size == 0) {
        return true;
    }
    if (size > capacity_ - size_) {
        if (size > SIZE_MAX / 2 - size_) {
            return false;
        }
        size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
        while (capacity - size_ < size) {
            capacity *= 2;
        }
        unsigned char* grown = static_cast<unsigned char*>(std::realloc(data_, capacity));
        if (grown == nullptr) {
            return false;
        }
        data_ = grown;
        capacity_ = capacity;
    }
    std::memcpy(data_ + size_, data, size);
    size_ += size;
    return true;
}

void Output::Bytes(const void* data, size_t size) {
    if (!failed_ && size != 0 && !sink_.Write(data, size)) {
        failed_ = true;
    }
}

void Output::U32(uint32_t value) {
    unsigned char bytes[4];
    StoreU32(bytes, value);
    Bytes(bytes, sizeof bytes);
}

namespace {

// Writes count values little-endian through a small buffer, width bytes each,
// stored by store.
template <size_t width, typename T, typename Store>
void PutArray(Output& out, const T* values, size_t count, Store store) {
    unsigned char chunk[1200];
    constexpr size_t kPerChunk = sizeof chunk / width;
    size_t done = 0;
    while (done < count && !out.failed()) {
        const size_t n = count - done < kPerChunk ? count - done : kPerChunk;
        for (size_t i = 0; i < n; ++i) {
            store(chunk + width * i, values[done + i]);
        }
        out.Bytes(chunk, width * n);
        done += n;
    }
}

} // namespace

void Output::U16Array(const uint16_t* values, size_t count) {
    PutArray<2>(*this, values, count, StoreU16);
}

void Output::F32Array(const float* values, size_t count) {
    PutArray<4>(*this, values, count, StoreF32);
}

void Output::CountedString(const char* text) {
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(kMaxCountedString)) {
        length = kMaxCountedString;
    }
    const unsigned char lengthByte = static_cast<unsigned char>(length & kCountedStringMask);
    Bytes(&lengthByte, 1);
    Bytes(text, length);
}

} // namespace gmdc::exporter
