/*
 * Reads a file forward through a 64 KiB buffer while counting down the bytes left, and that count
 * bounds reads and skips. Begin measures the count and must run first; ReadBytes drains the buffer
 * and calls Refill when it is empty, and the field readers turn its false into error text. The
 * FILE position stands at the end of the buffered bytes, ahead of the logical read position by
 * whatever is still unread. After a failure the count is cut to what did arrive, or to zero, so
 * reading cannot resume at an unknown offset.
 */
#include "file_reader.h"

#include <cstring>

#include "import_tables.h"

namespace gmdc::importer {
namespace {

// 64-bit positions, so files beyond 2 GiB do not wrap.
int64_t TellFile(std::FILE* file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

bool SeekFile(std::FILE* file, int64_t offset, int origin) {
#if defined(_WIN32)
    return _fseeki64(file, offset, origin) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), origin) == 0;
#endif
}

} // namespace

void FileReader::Begin(std::FILE* file) {
    file_ = file;
    remaining_ = 0;
    bufferPos_ = 0;
    bufferEnd_ = 0;
    if (file == nullptr) {
        return;
    }
    const int64_t start = TellFile(file);
    if (start < 0 || !SeekFile(file, 0, SEEK_END)) {
        return;
    }
    // A failed tell gives -1, which is below start, so the comparison further down leaves the
    // count at 0.
    const int64_t end = TellFile(file);
    if (!SeekFile(file, start, SEEK_SET)) {
        return;
    }
    if (end > start) {
        remaining_ = static_cast<uint64_t>(end - start);
    }
}

void FileReader::End() {
    file_ = nullptr;
    remaining_ = 0;
    bufferPos_ = 0;
    bufferEnd_ = 0;
}

bool FileReader::Refill() {
    // Buffered bytes are part of remaining_, so the file holds remaining_ more
    // bytes once the buffer is used up.
    const size_t want = remaining_ < kBufferSize ? static_cast<size_t>(remaining_) : kBufferSize;
    bufferPos_ = 0;
    bufferEnd_ = std::fread(buffer_, 1, want, file_);
    if (bufferEnd_ != want) {
        // The file shrank or failed under us: nothing more is trusted.
        remaining_ = bufferEnd_;
    }
    // A short fill still succeeds if anything came: with 1000 wanted and 300 read, ReadBytes hands
    // out the 300 and fails on the next, empty refill.
    return bufferEnd_ != 0;
}

bool FileReader::ReadBytes(void* destination, uint64_t count) {
    if (count > remaining_) {
        // Nothing is copied on this path, while a failure inside the loop can leave destination
        // partly filled.
        Skip(remaining_);
        return false;
    }
    unsigned char* out = static_cast<unsigned char*>(destination);
    while (count != 0) {
        if (bufferPos_ == bufferEnd_) {
            // Large blocks go straight to their destination.
            if (count >= kBufferSize) {
                // The buffer is empty here, so the file stands exactly at the read position. With
                // 10 bytes buffered, a 70000-byte read copies those 10 and then reads 69990
                // directly.
                const size_t got = std::fread(out, 1, static_cast<size_t>(count), file_);
                remaining_ -= got;
                if (got != count) {
                    remaining_ = 0;
                    return false;
                }
                return true;
            }
            if (!Refill()) {
                remaining_ = 0;
                return false;
            }
        }
        const size_t inBuffer = bufferEnd_ - bufferPos_;
        const size_t take = count < inBuffer ? static_cast<size_t>(count) : inBuffer;
        std::memcpy(out, buffer_ + bufferPos_, take);
        bufferPos_ += take;
        remaining_ -= take;
        out += take;
        count -= take;
    }
    return true;
}

void FileReader::Skip(uint64_t count) {
    if (count > remaining_) {
        count = remaining_;
    }
    const size_t inBuffer = bufferEnd_ - bufferPos_;
    // With no file the count is clamped to 0 and returns here, so the seek never sees a null
    // file_.
    if (count <= inBuffer) {
        bufferPos_ += static_cast<size_t>(count);
        remaining_ -= count;
        return;
    }
    // The file is already past the buffered bytes: skipping 250 with 100 buffered seeks only 150.
    const uint64_t beyond = count - inBuffer;
    bufferPos_ = 0;
    bufferEnd_ = 0;
    remaining_ -= count;
    // beyond never exceeds the file's size, which fits a signed 64-bit offset.
    if (!SeekFile(file_, static_cast<int64_t>(beyond), SEEK_CUR)) {
        remaining_ = 0;
    }
}

const char* Read16(uint16_t* destination, FileReader& file) {
    unsigned char bytes[2];
    if (!file.ReadBytes(bytes, sizeof bytes)) {
        return ImportErrorText(kErrFileRead);
    }
    *destination = LoadU16(bytes);
    return nullptr;
}

const char* Read32(uint32_t* destination, FileReader& file) {
    unsigned char bytes[4];
    if (!file.ReadBytes(bytes, sizeof bytes)) {
        return ImportErrorText(kErrFileRead);
    }
    *destination = LoadU32(bytes);
    return nullptr;
}

const char* ReadItem(uint32_t* destination, FileReader& file, unsigned width) {
    if (width == 2) {
        // Starts at 0 because it is copied out even when the read fails; the 32-bit path leaves
        // destination untouched then.
        uint16_t item = 0;
        const char* error = Read16(&item, file);
        *destination = item;
        return error;
    }
    return Read32(destination, file);
}

const char* ReadCountedString(char (&destination)[128], FileReader& file) {
    destination[0] = '\0';
    unsigned char length = 0;
    if (!file.ReadBytes(&length, 1)) {
        return ImportErrorText(kErrFileRead);
    }
    const unsigned count = length & kCountedStringMask;
    if (!file.ReadBytes(destination, count)) {
        // A failed read may have copied some bytes already, so the string is emptied again.
        destination[0] = '\0';
        return ImportErrorText(kErrFileRead);
    }
    // The count must not exceed 127, or the terminator would fall outside the array.
    destination[count] = '\0';
    return nullptr;
}

void SkipBytes(FileReader& file, uint64_t count) {
    file.Skip(count);
}

} // namespace gmdc::importer
