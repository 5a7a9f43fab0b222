/*
 * Turns fields into little-endian bytes and passes them to a sink. Numbers and strings all end in
 * Output::Bytes, the one place where a sink is called and a failure is kept, so callers need no
 * check after each field.
 */
#include "byte_sink.h"

#include <cstring>
#include <new>

#include "container_format.h"

namespace gmdc::exporter {

bool FileSink::Write(const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file_) == size;
}

bool BufferSink::Write(const void* data, size_t size) {
    if (size == 0) {
        return true;
    }
    // Written as a subtraction because adding size to the current length could wrap round.
    if (size > bytes_.max_size() - bytes_.size()) {
        return false;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    try {
        bytes_.insert(bytes_.end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Output::Bytes(const void* data, size_t size) {
    // After one failure the sink is not called again, so no later field can land behind a gap.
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
    // 1200 divides evenly by both widths: 600 values of 2 bytes or 300 of 4. An array of 700 U16
    // values goes out as 600, then 100.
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
    // Cut before the length byte is made, so the text written is never longer than the limit.
    if (length > static_cast<size_t>(kMaxCountedString)) {
        length = kMaxCountedString;
    }
    const unsigned char lengthByte = static_cast<unsigned char>(length & kCountedStringMask);
    Bytes(&lengthByte, 1);
    Bytes(text, length);
}

} // namespace gmdc::exporter
