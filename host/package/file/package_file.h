// A package file (.package) as read: its header, its index of resources and
// their stored bytes, every count, offset and size bounded by the file. A
// resource's bytes are given back as stored or decompressed; a damaged
// resource fails alone, with a message naming it, and the rest stays readable.
#pragma once

#include "status.h"

#include <cstddef>
#include <cstdint>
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

class PackageFile {
  public:
    // Reads a package from its bytes; path is only for messages. A failure
    // for a file that is no package (magic, version, an index outside the
    // file); entries whose bytes lie outside the file are left out with a
    // warning.
    static gmdc_host::Result<PackageFile> Read(std::vector<unsigned char> bytes, std::string path);
    static gmdc_host::Result<PackageFile> Open(const std::string& path);

    const std::string& path() const { return path_; }
    bool wideIndex() const { return wideIndex_; } // 24-byte entries
    const std::vector<IndexEntry>& entries() const { return entries_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

    // Every entry holding key, in index order. In a 20-byte index the
    // resource word is not compared.
    std::vector<size_t> Find(const ResourceKey& key) const;

    // The entry's bytes as stored.
    std::vector<unsigned char> Stored(size_t entry) const;
    // The entry's bytes decompressed; a failure names the resource by key.
    gmdc_host::Result<std::vector<unsigned char>> Resource(size_t entry) const;

  private:
    std::string path_;
    std::vector<unsigned char> bytes_;
    bool wideIndex_ = false;
    std::vector<IndexEntry> entries_;
    std::vector<std::string> warnings_;
};

// "TYPE GROUP:INSTANCE[:RESOURCE]" in hex, for messages and listings.
std::string KeyText(const ResourceKey& key);

} // namespace gmdc_package
