#include "package_file.h"

#include "qfs.h"
#include "whole_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace gmdc_package {
namespace {

using gmdc_host::Failure;
using gmdc_host::Result;

constexpr size_t kHeaderSize = 96;
// A package states its sizes in 32 bits.
constexpr size_t kMaxPackageSize = 0xFFFFFFFFu;

uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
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

Result<PackageFile> PackageFile::Read(std::vector<unsigned char> bytes, std::string path) {
    const std::string where = path.empty() ? std::string("package") : path;
    if (bytes.size() < kHeaderSize)
        return Failure(where + ": not a package: " + std::to_string(bytes.size()) +
                       " bytes, fewer than a package header");
    if (bytes[0] != 'D' || bytes[1] != 'B' || bytes[2] != 'P' || bytes[3] != 'F')
        return Failure(where + ": not a package: no DBPF magic");
    const uint32_t major = U32(bytes, 4), minor = U32(bytes, 8);
    if (major != 1)
        return Failure(where + ": a version " + std::to_string(major) + "." +
                       std::to_string(minor) + " package, of another game");
    if (bytes.size() > kMaxPackageSize)
        return Failure(where + ": larger than a package can be (4 GiB)");

    PackageFile file;
    file.path_ = std::move(path);
    const uint64_t fileSize = bytes.size();
    const uint32_t count = U32(bytes, 36), indexOffset = U32(bytes, 40), indexSize = U32(bytes, 44);
    const uint32_t indexMinor = minor >= 1 ? U32(bytes, 60) : 0;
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

    // Index pass: every entry's key and range, checked against the file.
    file.entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = indexOffset + size_t{i} * entrySize;
        IndexEntry entry;
        entry.key.type = U32(bytes, at);
        entry.key.group = U32(bytes, at + 4);
        entry.key.instance = U32(bytes, at + 8);
        size_t next = at + 12;
        if (wide) {
            entry.key.resource = U32(bytes, next);
            next += 4;
        }
        entry.offset = U32(bytes, next);
        entry.size = U32(bytes, next + 4);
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

    // The directory of compressed resources: its records, in the index's form.
    std::vector<DirRecord> dir;
    const size_t recordSize = wide ? 20 : 16;
    for (const IndexEntry& entry : file.entries_) {
        if (entry.key.type != kTypeDir)
            continue;
        const size_t records = entry.size / recordSize;
        if (entry.size % recordSize != 0)
            file.warnings_.push_back(where + ": the compressed-resource directory's " +
                                     std::to_string(entry.size) + " bytes are not whole records");
        dir.reserve(dir.size() + records);
        for (size_t r = 0; r < records; ++r) {
            const size_t at = entry.offset + r * recordSize;
            DirRecord record;
            record.key.type = U32(bytes, at);
            record.key.group = U32(bytes, at + 4);
            record.key.instance = U32(bytes, at + 8);
            size_t next = at + 12;
            if (wide) {
                record.key.resource = U32(bytes, next);
                next += 4;
            }
            record.size = U32(bytes, next);
            dir.push_back(record);
        }
    }
    // Compressed: listed AND stored with a QFS head (a plain duplicate shares
    // the listed key of a compressed copy).
    if (!dir.empty()) {
        const auto less = [wide](const DirRecord& a, const DirRecord& b) {
            return KeyLess(a.key, b.key, wide);
        };
        std::sort(dir.begin(), dir.end(), less);
        for (IndexEntry& entry : file.entries_) {
            if (entry.key.type == kTypeDir)
                continue;
            bool listed = false, sizeListed = false;
            QfsHead head;
            const bool hasHead = ReadQfsHead(bytes.data() + entry.offset, entry.size, &head);
            DirRecord probe;
            probe.key = entry.key;
            const auto range = std::equal_range(dir.begin(), dir.end(), probe, less);
            for (auto record = range.first; record != range.second; ++record) {
                listed = true;
                if (hasHead && record->size == head.uncompressedSize)
                    sizeListed = true;
            }
            if (!listed || !hasHead)
                continue;
            entry.compressed = true;
            entry.uncompressedSize = head.uncompressedSize;
            if (!sizeListed)
                file.warnings_.push_back(where + ": resource " + KeyText(entry.key) +
                                         ": the directory's size differs from the " +
                                         std::to_string(head.uncompressedSize) +
                                         " bytes its compressed head states");
        }
    }
    file.bytes_ = std::move(bytes);
    return file;
}

Result<PackageFile> PackageFile::Open(const std::string& path) {
    gmdc::WholeFile whole = gmdc::ReadWholeFile(path.c_str(), kMaxPackageSize);
    switch (whole.problem) {
    case gmdc::WholeFileProblem::kNone:
        break;
    case gmdc::WholeFileProblem::kCannotOpen:
        return Failure("cannot open " + path + ": " + std::strerror(whole.error));
    case gmdc::WholeFileProblem::kCannotRead:
        return Failure("cannot read " + path);
    case gmdc::WholeFileProblem::kTooLarge:
        return Failure(path + ": larger than a package can be (4 GiB)");
    case gmdc::WholeFileProblem::kOutOfMemory:
        return Failure(path + ": out of memory reading it");
    }
    return Read(std::move(whole.bytes), path);
}

std::vector<size_t> PackageFile::Find(const ResourceKey& key) const {
    std::vector<size_t> found;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (SameKey(entries_[i].key, key, wideIndex_))
            found.push_back(i);
    return found;
}

std::vector<unsigned char> PackageFile::Stored(size_t entry) const {
    if (entry >= entries_.size())
        return {};
    const IndexEntry& e = entries_[entry];
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(e.offset);
    return std::vector<unsigned char>(begin, begin + static_cast<std::ptrdiff_t>(e.size));
}

Result<std::vector<unsigned char>> PackageFile::Resource(size_t entry) const {
    if (entry >= entries_.size())
        return Failure(path_ + ": no entry " + std::to_string(entry));
    const IndexEntry& e = entries_[entry];
    if (!e.compressed)
        return Stored(entry);
    Result<std::vector<unsigned char>> decoded = QfsDecode(bytes_.data() + e.offset, e.size);
    if (!decoded.ok())
        return Failure(path_ + ": resource " + KeyText(e.key) +
                       " is damaged: " + decoded.message());
    return decoded;
}

} // namespace gmdc_package
