/*
 * Tells whether paths can be read or written, and what the start of a refused container holds. The
 * path checks pass on the system's own error text in a failed Status, and CheckWritable ends in
 * CheckFolder. DescribeContainerHead by path collects the first bytes and the length, then hands
 * them to the overload on bytes. That one tests from the shortest input to the longest, so the
 * order of its checks is what keeps its reads inside head.
 */
#include "file_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gmdc_host {
namespace {

// The container's head (the format's fixed 67- or 63-byte form, then one
// length byte and up to 127 bytes of resource name).
constexpr uint32_t kFileType = 0xAC4F8687u;
constexpr size_t kLongHead = 67;
constexpr size_t kShortHead = 63;
// Offsets in the two forms differ by the same 4 bytes: 12 and 8, 43 and 39, 67 and 63.
constexpr size_t kLongTypeOffset = 12;
constexpr size_t kShortTypeOffset = 8;
constexpr size_t kLongVersionOffset = 43;
constexpr size_t kShortVersionOffset = 39;
constexpr size_t kMaxNameLength = 127;
// 67 + 1 + 127 = 195, the longest head with the longest name, so one read covers both forms.
constexpr size_t kBytesLooked = kLongHead + 1 + kMaxNameLength;
constexpr size_t kPreviewBytes = 12;

// Little-endian on any machine: the bytes 87 86 4F AC give 0xAC4F8687. The caller must make sure
// that at + 4 is within bytes. The cast to unsigned char stops bytes from 0x80 up from spreading
// their sign over the higher bits.
uint32_t Word32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// The first bytes as text, anything unprintable as ".".
std::string Preview(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < kPreviewBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    return out;
}

std::string Bytes(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

Status CheckReadable(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return Failure(std::strerror(errno));
    // A folder opens for reading on some systems; reading it tells.
    errno = 0;
    // An empty file gives EOF too, but without the stream's error flag, so it passes as readable.
    const bool unreadable = std::fgetc(file) == EOF && std::ferror(file);
    // Taken before fclose, which may change errno; EIO stands in when the read failed without
    // setting it.
    const int error = errno != 0 ? errno : EIO;
    std::fclose(file);
    return unreadable ? Failure(std::strerror(error)) : Status();
}

Status CheckFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare file name lies in the current folder, so there is nothing to look up.
    if (slash == std::string::npos)
        return Status();
    // For "/model" the part before the slash is empty, so the root is named outright; "a/b/c"
    // gives "a/b".
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        return Failure(std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return Failure(std::strerror(ENOTDIR));
    return Status();
}

Status CheckWritable(const std::string& path) {
    if (path.empty())
        return Failure(std::strerror(ENOENT));
    struct stat info;
    // A stat that fails is no error here, since the file may not exist yet; CheckFolder then
    // judges the folder. Nothing is opened or created, so an existing file keeps its content.
    if (path.back() == '/' || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        return Failure(std::strerror(EISDIR));
    return CheckFolder(path);
}

std::string DescribeContainerHead(const std::string& head, uint64_t fileSize, bool readError) {
    if (fileSize == 0)
        return "is empty: no container head";
    // Whatever does not start with the bytes 1, 0 is measured as the short form.
    const bool longForm = head.size() >= 2 && head[0] == 1 && head[1] == 0;
    const size_t typeAt = longForm ? kLongTypeOffset : kShortTypeOffset;
    const size_t headSize = longForm ? kLongHead : kShortHead;
    const std::string noHead = "has no container head (" + Bytes(fileSize) + ", starting \"" +
                               Preview(head) + "\"; a container holds the file type 0x" +
                               "AC4F8687 at byte 12, or 8 in its short form)";
    if (head.size() < typeAt + 4) {
        // Too short to hold the file type: a head cut short only when what is
        // there is the start of the long form.
        static const unsigned char kLongStart[] = {1, 0, 0xFF, 0xFF};
        // Compares just the bytes present, at most four. A file of only 01 00 is reported as
        // ending at byte 2 of its 67-byte head, while 01 00 05 has no head.
        const bool startsLikeAHead =
            longForm &&
            std::memcmp(head.data(), kLongStart,
                        head.size() < sizeof kLongStart ? head.size() : sizeof kLongStart) == 0;
        if (!startsLikeAHead)
            return noHead;
        return "ends at byte " + std::to_string(fileSize) + " of its " + std::to_string(kLongHead) +
               "-byte container head";
    }
    if (Word32(head, typeAt) != kFileType)
        return noHead;
    if (head.size() < headSize)
        return "ends at byte " + std::to_string(fileSize) + " of its " + std::to_string(headSize) +
               "-byte container head";
    // The path overload reads up to 195 bytes, so a head of exactly 67 or 63 means the file stops
    // there. Returning here also keeps head[headSize] below within range.
    if (head.size() == headSize)
        return "ends at byte " + std::to_string(fileSize) +
               ", right after its container head: the resource name's length byte is missing";
    const uint32_t version = Word32(head, longForm ? kLongVersionOffset : kShortVersionOffset);
    if (version != 1 && version != 2 && version != 4)
        return "has a container head of version " + std::to_string(version) +
               ", which is not 1, 2 or 4";
    // The low seven bits give a length of 0 to 127, which is kMaxNameLength at most.
    const size_t nameLength = static_cast<unsigned char>(head[headSize]) & 0x7Fu;
    // With a 20-byte name in the long form this is 67 + 1 + 20 = 88, so a file of 80 bytes is cut
    // inside the name.
    const size_t named = headSize + 1 + nameLength;
    if (fileSize < named)
        return "ends at byte " + std::to_string(fileSize) + " of its " + std::to_string(named) +
               "-byte container head and resource name";
    // A whole head does not explain the refusal by itself; only a read error points at what
    // follows it.
    if (!readError)
        return "";
    return "holds a whole version " + std::to_string(version) + " container head (" + Bytes(named) +
           " with the resource name) and ends at byte " + std::to_string(fileSize) +
           ": the sections after the head are cut short or damaged";
}

std::string DescribeContainerHead(const std::string& path, bool readError) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "";
    std::string head(kBytesLooked, '\0');
    // Shrinks head to the bytes that arrived, since the other overload takes head.size() as the
    // number it may look at.
    head.resize(std::fread(&head[0], 1, head.size(), file));
    const bool failed = std::ferror(file) != 0;
    // The length from the stream itself, so a pipe or device gives what it gave.
    uint64_t size = head.size();
    // A short read has already met the end of the file, so its count is the length. Only a full
    // buffer leaves more to measure, and if the seek fails the size stays 195.
    if (!failed && head.size() == kBytesLooked && std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > 0)
            size = static_cast<uint64_t>(end);
    }
    std::fclose(file);
    return failed ? "" : DescribeContainerHead(head, size, readError);
}

} // namespace gmdc_host
