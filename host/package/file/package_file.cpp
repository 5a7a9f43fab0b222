#include "package_file.h"

#include "qfs.h"
#include "whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gmdc_package {
namespace {

using gmdc_host::Failure;
using gmdc_host::Result;

constexpr size_t kHeaderSize = kPackageHeaderSize;
// A package states its sizes in 32 bits.
constexpr size_t kMaxPackageSize = 0xFFFFFFFFu;
// The most a compressed head takes: size, flags, two 4-byte sizes.
constexpr size_t kMaxQfsHead = 14;
// The index and the directory are read in pieces of about this many bytes,
// so reading them holds little more than the entries kept.
constexpr size_t kPieceSize = 64 * 1024;

uint32_t U32(const unsigned char* b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
    return U32(b.data(), at);
}

// The key an index entry or directory record begins with at *at (type, group,
// instance, and the resource word in the 24-byte form); *at moves past it.
ResourceKey KeyAt(const std::vector<unsigned char>& b, bool wide, size_t* at) {
    ResourceKey key;
    key.type = U32(b, *at);
    key.group = U32(b, *at + 4);
    key.instance = U32(b, *at + 8);
    *at += 12;
    if (wide) {
        key.resource = U32(b, *at);
        *at += 4;
    }
    return key;
}

// Whether [offset, offset + size) lies within a file of fileSize bytes.
bool Within(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// Key order for the directory's lookup (the resource word counts in a
// 24-byte index only).
bool KeyLess(const ResourceKey& a, const ResourceKey& b, bool wide) {
    if (a.type != b.type)
        return a.type < b.type;
    if (a.group != b.group)
        return a.group < b.group;
    if (a.instance != b.instance)
        return a.instance < b.instance;
    return wide && a.resource < b.resource;
}

bool SameKey(const ResourceKey& a, const ResourceKey& b, bool wide) {
    return a.type == b.type && a.group == b.group && a.instance == b.instance &&
           (!wide || a.resource == b.resource);
}

struct DirRecord {
    ResourceKey key;
    uint32_t size = 0;
};

} // namespace

std::string KeyText(const ResourceKey& key) {
    char text[48];
    if (key.resource != 0)
        std::snprintf(text, sizeof text, "%08X %08X:%08X:%08X", key.type, key.group, key.instance,
                      key.resource);
    else
        std::snprintf(text, sizeof text, "%08X %08X:%08X", key.type, key.group, key.instance);
    return text;
}

// Where the bytes come from. ReadAt fills SIZE bytes from OFFSET, which the
// caller has checked against the file's size; its failure does not name the
// file (the caller does).
class PackageSource {
  public:
    virtual ~PackageSource() = default;
    virtual gmdc_host::Status ReadAt(uint64_t offset, unsigned char* out, size_t size) const = 0;
    // The bytes it holds in memory.
    virtual size_t held() const = 0;
};

namespace {

class MemorySource final : public PackageSource {
  public:
    explicit MemorySource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    gmdc_host::Status ReadAt(uint64_t offset, unsigned char* out, size_t size) const override {
        if (!Within(offset, size, bytes_.size()))
            return Failure("the bytes end before byte " + std::to_string(offset + size));
        if (size != 0)
            std::memcpy(out, bytes_.data() + offset, size);
        return gmdc_host::Status();
    }
    size_t held() const override { return bytes_.capacity(); }
    uint64_t size() const { return bytes_.size(); }

  private:
    std::vector<unsigned char> bytes_;
};

// What tells one state of a file from another: the same file (device and
// inode), of the same size, not written to since (modification time).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
};

FileIdentity IdentityOf(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    return id;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// Reads SIZE bytes at OFFSET of an open file, all of them or a failure.
gmdc_host::Status ReadFully(int fd, uint64_t offset, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Failure(std::string("reading it failed: ") + std::strerror(errno));
        if (got == 0)
            return Failure("the file ends before byte " + std::to_string(offset + size) +
                           ": it was cut short since it was opened");
        done += static_cast<size_t>(got);
    }
    return gmdc_host::Status();
}

// A descriptor closed when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

int OpenForReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Descriptors kept open between reads, the most recently read first: a few
// packages read in turn keep theirs, and a search of thousands holds no more
// than kOpenFiles. One lock for every file read keeps the list whole.
constexpr size_t kOpenFiles = 16;
// (Both outlive every package: a package in a static is closed at exit.)
class FileSource;
std::mutex& openLock = *new std::mutex;
std::list<const FileSource*>& openFiles = *new std::list<const FileSource*>;

// A file read again when asked: each read checks the file is the one indexed,
// of the same size and unwritten since (a file opened anew by its path must be
// the same file as well).
class FileSource final : public PackageSource {
  public:
    FileSource(std::string path, const FileIdentity& id) : path_(std::move(path)), id_(id) {}
    ~FileSource() override {
        const std::lock_guard<std::mutex> lock(openLock);
        Close();
    }
    gmdc_host::Status ReadAt(uint64_t offset, unsigned char* out, size_t size) const override {
        const std::lock_guard<std::mutex> lock(openLock);
        struct stat st;
        if (fd_ < 0) {
            fd_ = OpenForReading(path_);
            if (fd_ < 0)
                return Failure(std::string("cannot open the file again: ") + std::strerror(errno));
            openFiles.push_front(this);
            while (openFiles.size() > kOpenFiles)
                openFiles.back()->Close();
        } else if (openFiles.front() != this) {
            openFiles.remove(this);
            openFiles.push_front(this);
        }
        if (::fstat(fd_, &st) != 0) {
            const int error = errno;
            Close();
            return Failure(std::string("cannot read it: ") + std::strerror(error));
        }
        if (!SameFile(IdentityOf(st), id_)) {
            Close();
            return Failure(st.st_size < id_.size
                               ? "the file was cut short since it was opened (" +
                                     std::to_string(st.st_size) + " bytes, " +
                                     std::to_string(id_.size) + " when its index was read)"
                               : std::string("the file changed since its index was read"));
        }
        return ReadFully(fd_, offset, out, size);
    }
    size_t held() const override { return path_.capacity(); }

  private:
    // Under openLock.
    void Close() const {
        if (fd_ < 0)
            return;
        ::close(fd_);
        fd_ = -1;
        openFiles.remove(this);
    }

    std::string path_;
    FileIdentity id_;
    mutable int fd_ = -1;
};

// The open file while its index is read: one descriptor for every read.
class OpeningSource final : public PackageSource {
  public:
    explicit OpeningSource(int fd) : fd_(fd) {}
    gmdc_host::Status ReadAt(uint64_t offset, unsigned char* out, size_t size) const override {
        return ReadFully(fd_, offset, out, size);
    }
    size_t held() const override { return 0; }

  private:
    int fd_;
};

struct ListedKey {
    ResourceKey key;
    size_t entry;
};

} // namespace

Result<PackageFile> PackageFile::Read(std::vector<unsigned char> bytes, std::string path) {
    const std::string where = path.empty() ? std::string("package") : path;
    if (bytes.size() > kMaxPackageSize)
        return Failure(where + ": larger than a package can be (4 GiB)");
    auto source = std::make_shared<MemorySource>(std::move(bytes));
    const uint64_t size = source->size();
    Result<PackageFile> read = Parse(*source, size, std::move(path));
    if (read.ok())
        read.value().source_ = std::move(source);
    return read;
}

Result<PackageFile> PackageFile::Open(const std::string& path) {
    Descriptor fd(OpenForReading(path));
    if (fd.get() < 0)
        return Failure("cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return Failure("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return Failure("cannot read " + path + ": it is a folder");
    if (!S_ISREG(st.st_mode)) {
        // A pipe or a device cannot be read again: its bytes are kept.
        std::FILE* stream = ::fdopen(fd.get(), "rb");
        if (stream == nullptr)
            return Failure("cannot read " + path + ": " + std::strerror(errno));
        fd.release();
        gmdc::WholeFile whole = gmdc::ReadWholeFile(stream, kMaxPackageSize);
        std::fclose(stream);
        if (!whole.ok()) {
            switch (whole.stop().step()) {
            case gmdc::FileError::kTooLarge:
                return Failure(path + ": larger than a package can be (4 GiB)");
            case gmdc::FileError::kOutOfMemory:
                return Failure(path + ": out of memory reading it");
            default:
                return Failure("cannot read " + path);
            }
        }
        return Read(std::move(whole.value()), path);
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxPackageSize)
        return Failure(path + ": larger than a package can be (4 GiB)");
    const OpeningSource opening(fd.get());
    Result<PackageFile> read = Parse(opening, static_cast<uint64_t>(st.st_size), path);
    if (read.ok())
        read.value().source_ = std::make_shared<FileSource>(path, IdentityOf(st));
    return read;
}

Result<PackageFile> PackageFile::Parse(const PackageSource& source, uint64_t fileSize,
                                       std::string path) {
    const std::string where = path.empty() ? std::string("package") : path;
    const auto readFailed = [&where](const gmdc_host::Status& status) {
        return Failure("cannot read " + where + ": " + status.message());
    };
    if (fileSize < kHeaderSize)
        return Failure(where + ": not a package: " + std::to_string(fileSize) +
                       " bytes, fewer than a package header");
    std::vector<unsigned char> header(kHeaderSize);
    if (const gmdc_host::Status got = source.ReadAt(0, header.data(), kHeaderSize); !got.ok())
        return readFailed(got);
    if (header[0] != 'D' || header[1] != 'B' || header[2] != 'P' || header[3] != 'F')
        return Failure(where + ": not a package: no DBPF magic");
    const uint32_t major = U32(header, 4), minor = U32(header, 8);
    if (major != 1)
        return Failure(where + ": a version " + std::to_string(major) + "." +
                       std::to_string(minor) + " package, of another game");

    PackageFile file;
    file.path_ = std::move(path);
    file.fileSize_ = fileSize;
    const uint32_t count = U32(header, 36), indexOffset = U32(header, 40),
                   indexSize = U32(header, 44);
    const uint32_t indexMinor = minor >= 1 ? U32(header, 60) : 0;
    file.header_ = std::move(header);
    bool wide = indexMinor == 2;
    // The index size settles the entry size when it fits only the other one.
    const uint64_t chosen = uint64_t{count} * (wide ? 24 : 20);
    const uint64_t other = uint64_t{count} * (wide ? 20 : 24);
    if (indexSize != chosen && indexSize == other && count != 0) {
        wide = !wide;
        file.warnings_.push_back(where + ": the index size fits " +
                                 std::string(wide ? "24" : "20") +
                                 "-byte entries, not the header's form: read as such");
    } else if (indexSize != chosen) {
        file.warnings_.push_back(where + ": the index size " + std::to_string(indexSize) +
                                 " does not match " + std::to_string(count) + " entries");
    }
    file.wideIndex_ = wide;
    const size_t entrySize = wide ? 24 : 20;
    if (!Within(indexOffset, uint64_t{count} * entrySize, fileSize))
        return Failure(where + ": the index of " + std::to_string(count) + " entries at offset " +
                       std::to_string(indexOffset) + " lies outside the file of " +
                       std::to_string(fileSize) + " bytes");

    // Index pass, in pieces: every entry's key and range, checked against the file.
    file.entries_.reserve(count);
    std::vector<unsigned char> piece;
    const size_t entriesPerPiece = kPieceSize / entrySize;
    for (uint32_t first = 0; first < count;) {
        const size_t n = std::min<size_t>(entriesPerPiece, count - first);
        piece.resize(n * entrySize);
        if (const gmdc_host::Status got = source.ReadAt(indexOffset + uint64_t{first} * entrySize,
                                                        piece.data(), piece.size());
            !got.ok())
            return readFailed(got);
        for (size_t i = 0; i < n; ++i) {
            const size_t at = i * entrySize;
            IndexEntry entry;
            size_t next = at;
            entry.key = KeyAt(piece, wide, &next);
            entry.offset = U32(piece, next);
            entry.size = U32(piece, next + 4);
            entry.uncompressedSize = entry.size;
            if (!Within(entry.offset, entry.size, fileSize)) {
                file.warnings_.push_back(where + ": resource " + KeyText(entry.key) + " (offset " +
                                         std::to_string(entry.offset) + ", " +
                                         std::to_string(entry.size) +
                                         " bytes) lies outside the file: left out");
                continue;
            }
            file.entries_.push_back(entry);
        }
        first += static_cast<uint32_t>(n);
    }

    // The directory of compressed resources: its records, in the index's form,
    // each matched against the entries of its key. Read twice, in pieces (it
    // may be as large as the file): first which entries it lists, then, once
    // their heads are read, whether it lists the size a head states.
    std::vector<ListedKey> keys;
    bool anyDir = false;
    for (size_t i = 0; i < file.entries_.size(); ++i) {
        if (file.entries_[i].key.type == kTypeDir)
            anyDir = true;
        else
            keys.push_back({file.entries_[i].key, i});
    }
    if (!anyDir)
        return file;
    const auto less = [wide](const ListedKey& a, const ListedKey& b) {
        return KeyLess(a.key, b.key, wide);
    };
    std::sort(keys.begin(), keys.end(), less);
    const size_t recordSize = wide ? 20 : 16;
    // Calls visit(record) for every record of every directory entry.
    const auto eachRecord = [&](const auto& visit) -> gmdc_host::Status {
        const size_t recordsPerPiece = kPieceSize / recordSize;
        for (size_t d = 0; d < file.entries_.size(); ++d) {
            const IndexEntry dirEntry = file.entries_[d];
            if (dirEntry.key.type != kTypeDir)
                continue;
            const size_t records = dirEntry.size / recordSize;
            for (size_t first = 0; first < records;) {
                const size_t n = std::min(recordsPerPiece, records - first);
                piece.resize(n * recordSize);
                if (const gmdc_host::Status got = source.ReadAt(
                        dirEntry.offset + uint64_t{first} * recordSize, piece.data(), piece.size());
                    !got.ok())
                    return got;
                for (size_t r = 0; r < n; ++r) {
                    const size_t at = r * recordSize;
                    DirRecord record;
                    size_t next = at;
                    record.key = KeyAt(piece, wide, &next);
                    record.size = U32(piece, next);
                    ListedKey probe{record.key, 0};
                    const auto range = std::equal_range(keys.begin(), keys.end(), probe, less);
                    for (auto k = range.first; k != range.second; ++k)
                        visit(k->entry, record.size);
                }
                first += n;
            }
        }
        return gmdc_host::Status();
    };
    for (const IndexEntry& entry : file.entries_)
        if (entry.key.type == kTypeDir && entry.size % recordSize != 0)
            file.warnings_.push_back(where + ": the compressed-resource directory's " +
                                     std::to_string(entry.size) + " bytes are not whole records");

    // Compressed: listed AND stored with a QFS head (a plain duplicate shares
    // the listed key of a compressed copy).
    std::vector<unsigned char> listed(file.entries_.size(), 0);
    if (const gmdc_host::Status got =
            eachRecord([&](size_t entry, uint32_t) { listed[entry] = 1; });
        !got.ok())
        return readFailed(got);
    bool anyCompressed = false;
    // The heads in file order, through a window of the file: resources lying
    // close together share one read.
    std::vector<size_t> order;
    for (size_t i = 0; i < file.entries_.size(); ++i)
        if (listed[i])
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&file](size_t a, size_t b) {
        return file.entries_[a].offset < file.entries_[b].offset;
    });
    std::vector<unsigned char> window;
    uint64_t windowAt = 0;
    for (size_t i : order) {
        IndexEntry& entry = file.entries_[i];
        const size_t n = std::min<size_t>(entry.size, kMaxQfsHead);
        if (entry.offset < windowAt || entry.offset + uint64_t{n} > windowAt + window.size()) {
            windowAt = entry.offset;
            window.resize(static_cast<size_t>(std::min<uint64_t>(kPieceSize, fileSize - windowAt)));
            if (const gmdc_host::Status got = source.ReadAt(windowAt, window.data(), window.size());
                !got.ok())
                return readFailed(got);
        }
        QfsHead qfs;
        if (!ReadQfsHead(window.data() + (entry.offset - windowAt), n, &qfs))
            continue;
        entry.compressed = true;
        entry.uncompressedSize = qfs.uncompressedSize;
        anyCompressed = true;
    }
    if (!anyCompressed)
        return file;
    std::vector<unsigned char> sizeListed(file.entries_.size(), 0);
    if (const gmdc_host::Status got = eachRecord([&](size_t entry, uint32_t size) {
            const IndexEntry& e = file.entries_[entry];
            if (e.compressed && e.uncompressedSize == size)
                sizeListed[entry] = 1;
        });
        !got.ok())
        return readFailed(got);
    for (size_t i = 0; i < file.entries_.size(); ++i) {
        const IndexEntry& entry = file.entries_[i];
        if (entry.compressed && !sizeListed[i])
            file.warnings_.push_back(where + ": resource " + KeyText(entry.key) +
                                     ": the directory's size differs from the " +
                                     std::to_string(entry.uncompressedSize) +
                                     " bytes its compressed head states");
    }
    return file;
}

size_t PackageFile::heldBytes() const {
    size_t held = path_.capacity() + header_.capacity() + entries_.capacity() * sizeof(IndexEntry) +
                  warnings_.capacity() * sizeof(std::string);
    for (const std::string& w : warnings_)
        held += w.capacity();
    if (source_)
        held += source_->held();
    return held;
}

std::vector<size_t> PackageFile::Find(const ResourceKey& key) const {
    std::vector<size_t> found;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (SameKey(entries_[i].key, key, wideIndex_))
            found.push_back(i);
    return found;
}

Result<std::vector<unsigned char>> PackageFile::Bytes(uint64_t offset, size_t size) const {
    if (!source_ || !Within(offset, size, fileSize_))
        return Failure(path_ + ": " + std::to_string(size) + " bytes at offset " +
                       std::to_string(offset) + " lie outside the package of " +
                       std::to_string(fileSize_) + " bytes");
    std::vector<unsigned char> bytes(size);
    if (const gmdc_host::Status got = source_->ReadAt(offset, bytes.data(), size); !got.ok())
        return Failure("cannot read " + path_ + ": " + got.message());
    return bytes;
}

Result<std::vector<unsigned char>> PackageFile::Stored(size_t entry) const {
    if (entry >= entries_.size() || !source_)
        return Failure(path_ + ": no entry " + std::to_string(entry));
    const IndexEntry& e = entries_[entry];
    std::vector<unsigned char> bytes(e.size);
    if (const gmdc_host::Status got = source_->ReadAt(e.offset, bytes.data(), e.size); !got.ok())
        return Failure(path_ + ": resource " + KeyText(e.key) +
                       " cannot be read: " + got.message());
    return bytes;
}

Result<std::vector<unsigned char>> PackageFile::Resource(size_t entry) const {
    Result<std::vector<unsigned char>> stored = Stored(entry);
    if (!stored.ok() || !entries_[entry].compressed)
        return stored;
    const IndexEntry& e = entries_[entry];
    Result<std::vector<unsigned char>> decoded =
        QfsDecode(stored.value().data(), stored.value().size());
    if (!decoded.ok())
        return Failure(path_ + ": resource " + KeyText(e.key) +
                       " is damaged: " + decoded.message());
    return decoded;
}

} // namespace gmdc_package
