#include "whole_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace gmdc {
namespace {

// The bytes left in FILE when it is a regular file (64-bit, so files beyond
// 2 GiB do not wrap), or -1 when that cannot be told.
int64_t RegularBytesLeft(std::FILE* file) {
#if defined(_WIN32)
    struct _stati64 info;
    if (_fstati64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
    const int64_t position = _ftelli64(file);
#else
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    const int64_t position = static_cast<int64_t>(ftello(file));
#endif
    const int64_t size = static_cast<int64_t>(info.st_size);
    if (position < 0 || size < position)
        return -1;
    return size - position;
}

} // namespace

WholeFile ReadWholeFile(std::FILE* file, size_t limit) {
    if (file == nullptr)
        return FileError(FileError::kRead, EBADF);
    std::vector<unsigned char> bytes;
    // One byte beyond the limit is read to tell a file of exactly the limit
    // from a larger one; the vector can never hold more than its maximum.
    if (limit >= bytes.max_size())
        limit = bytes.max_size() - 1;
    constexpr size_t kChunk = 64 * 1024;
    try {
        const int64_t left = RegularBytesLeft(file);
        if (left >= 0 && static_cast<uint64_t>(left) > limit)
            return FileError(FileError::kTooLarge);
        // A measured file is read with one byte to spare, which shows that it
        // ends where it was measured; one that grew meanwhile goes on in chunks.
        size_t want = left >= 0 ? static_cast<size_t>(left) + 1 : kChunk;
        size_t size = 0;
        for (;;) {
            if (want > limit - size + 1)
                want = limit - size + 1;
            bytes.resize(size + want);
            errno = 0;
            const size_t got = std::fread(bytes.data() + size, 1, want, file);
            size += got;
            if (size > limit)
                return FileError(FileError::kTooLarge);
            if (got < want) {
                if (std::ferror(file) != 0)
                    return FileError(FileError::kRead, errno);
                bytes.resize(size);
                break;
            }
            want = kChunk;
        }
    } catch (const std::bad_alloc&) {
        return FileError(FileError::kOutOfMemory);
    } catch (const std::length_error&) {
        return FileError(FileError::kOutOfMemory);
    }
    return bytes;
}

WholeFile ReadWholeFile(const char* path, size_t limit) {
    if (path == nullptr)
        return FileError(FileError::kOpen, ENOENT);
    errno = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return FileError(FileError::kOpen, errno);
    WholeFile result = ReadWholeFile(file, limit);
    std::fclose(file);
    return result;
}

} // namespace gmdc
