// A package file (.package) as read: its header, its index of resources and
// where their stored bytes lie, every count, offset and size bounded by the
// file. A package opened from a path holds only its index; a resource's bytes
// are read from the file when asked for, as stored or decompressed. A damaged
// resource fails alone, with a message naming it, and the rest stays readable.
#pragma once

#include "status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gmdc_package {

// Resource types met around a mesh.
constexpr uint32_t kTypeGmdc = 0xAC4F8687u; // geometry data container
constexpr uint32_t kTypeGmnd = 0x7BA3838Cu; // geometry node
constexpr uint32_t kTypeShpe = 0xFC6EB1F7u; // shape
constexpr uint32_t kTypeCres = 0xE519C933u; // resource node (scene, joints)
constexpr uint32_t kTypeTxmt = 0x49596978u; // material definition
constexpr uint32_t kTypeTxtr = 0x1C4A276Cu; // image data
constexpr uint32_t kTypeLifo = 0xED534136u; // level info (one large mip level)
constexpr uint32_t kTypeMmat = 0x4C697E5Au; // material override (recolour)
constexpr uint32_t kTypeDir = 0xE86B1EEFu;  // compressed-resource directory

constexpr uint32_t kGroupLocal = 0xFFFFFFFFu;  // the package's own group
constexpr uint32_t kGroupGlobal = 0x1C0532FAu; // the game's scenegraph group

struct ResourceKey {
    uint32_t type = 0, group = 0, instance = 0;
    uint32_t resource = 0; // 0 in a 20-byte index
    bool operator==(const ResourceKey& o) const {
        return type == o.type && group == o.group && instance == o.instance &&
               resource == o.resource;
    }
    bool operator!=(const ResourceKey& o) const { return !(*this == o); }
};

struct IndexEntry {
    ResourceKey key;
    uint32_t offset = 0, size = 0; // stored bytes, within the file
    // The directory lists the key and the stored bytes begin with a QFS head.
    bool compressed = false;
    uint32_t uncompressedSize = 0; // the directory's size when compressed, else size
};

// Where a package's bytes come from: the file, read again at each request, or
// bytes in memory. Shared by the copies of a PackageFile.
class PackageSource;

// The header's size; every package begins with one.
constexpr size_t kPackageHeaderSize = 96;

class PackageFile {
  public:
    // Reads a package from its bytes, which it keeps; path is only for
    // messages. A failure for a file that is no package (magic, version, an
    // index outside the file); entries whose bytes lie outside the file are
    // left out with a warning.
    static gmdc_host::Result<PackageFile> Read(std::vector<unsigned char> bytes, std::string path);
    // Reads only the header, the index and the compressed-resource directory
    // of the file at path (the heads of the compressed resources too), and
    // keeps the path: a resource's bytes are read from the file when asked
    // for. Nothing but the index stays in memory. A file that changes or
    // shrinks after this fails each resource then asked for, with a message.
    static gmdc_host::Result<PackageFile> Open(const std::string& path);

    const std::string& path() const { return path_; }
    bool wideIndex() const { return wideIndex_; } // 24-byte entries
    const std::vector<IndexEntry>& entries() const { return entries_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    // The header's bytes as stored, unknown words and all.
    const std::vector<unsigned char>& header() const { return header_; }
    // The file's size when it was read.
    uint64_t fileSize() const { return fileSize_; }
    // What this package holds in memory: its index, header and messages, and
    // for one read from bytes those bytes.
    size_t heldBytes() const;

    // Every entry holding key, in index order. In a 20-byte index the
    // resource word is not compared.
    std::vector<size_t> Find(const ResourceKey& key) const;

    // The entry's bytes as stored; a failure (no such entry, a file changed
    // or cut short since it was opened) names the resource by key.
    gmdc_host::Result<std::vector<unsigned char>> Stored(size_t entry) const;
    // The entry's bytes decompressed; a failure names the resource by key.
    gmdc_host::Result<std::vector<unsigned char>> Resource(size_t entry) const;
    // SIZE of the package's bytes from OFFSET, as the file held them when it
    // was read (a whole-file copy reads it in pieces); a failure when they lie
    // past its end or the file changed since.
    gmdc_host::Result<std::vector<unsigned char>> Bytes(uint64_t offset, size_t size) const;

  private:
    static gmdc_host::Result<PackageFile> Parse(const PackageSource& source, uint64_t fileSize,
                                                std::string path);

    std::string path_;
    std::shared_ptr<const PackageSource> source_;
    std::vector<unsigned char> header_;
    uint64_t fileSize_ = 0;
    bool wideIndex_ = false;
    std::vector<IndexEntry> entries_;
    std::vector<std::string> warnings_;
};

// "TYPE GROUP:INSTANCE[:RESOURCE]" in hex, for messages and listings.
std::string KeyText(const ResourceKey& key);

} // namespace gmdc_package
