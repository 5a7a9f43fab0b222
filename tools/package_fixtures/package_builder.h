// Package files for tests, written field by field from the package layout:
// the 96-byte header, resources plain or compressed through our QFS encoder,
// the compressed-resource directory, holes, duplicate keys, either index
// form, and any fault a test is about (a damaged compressed resource, an entry
// outside the file, a plain copy listed in the directory).
#pragma once

#include "package_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gmdc_fixtures {

using Bytes = std::vector<unsigned char>;
using gmdc_package::ResourceKey;

class PackageBuilder {
  public:
    // wideIndex: 24-byte entries (minor version 1, index minor 2); else
    // 20-byte entries (minor version 1, index minor 1).
    explicit PackageBuilder(bool wideIndex = true);

    // The header's minor version; 0 writes no index minor word.
    PackageBuilder& Minor(uint32_t minor);
    // Any header word (dates, the reserved words at 64..95).
    PackageBuilder& HeaderWord(size_t offset, uint32_t value);

    // A resource stored plain.
    PackageBuilder& Add(const ResourceKey& key, Bytes bytes);
    // A resource stored as a QFS record through our encoder, listed in the directory.
    PackageBuilder& AddCompressed(const ResourceKey& key, const Bytes& bytes);
    // A resource stored exactly as given; listed in the directory with dirSize when listed.
    PackageBuilder& AddStored(const ResourceKey& key, Bytes stored, bool listed = false,
                              uint32_t dirSize = 0);
    // A hole of size unused bytes after the resources added so far, in the hole index.
    PackageBuilder& Hole(size_t size);
    // The index right after the header (resources after it) instead of at the end.
    PackageBuilder& IndexFirst();
    // Index entries in the reverse of file order.
    PackageBuilder& ReverseIndex();
    // One more index entry whose bytes lie outside the file.
    PackageBuilder& EntryOutside(const ResourceKey& key);

    Bytes Build() const;

  private:
    struct Item {
        ResourceKey key;
        Bytes stored;
        bool listed = false;
        uint32_t dirSize = 0;
        size_t holeBefore = 0;
    };
    bool wide_;
    uint32_t minor_ = 1;
    std::vector<std::pair<size_t, uint32_t>> words_;
    std::vector<Item> items_;
    std::vector<ResourceKey> outside_;
    size_t pendingHole_ = 0;
    size_t trailingHole_ = 0;
    bool indexFirst_ = false;
    bool reverse_ = false;
};

// Keys derived from a name as the game derives them: instance CRC-24 | 0xFF000000,
// resource CRC-32/MPEG-2 of the lower-cased name after any "!" prefix.
uint32_t NameInstance(const std::string& name);
uint32_t NameResource(const std::string& name);
ResourceKey NameKey(uint32_t type, uint32_t group, const std::string& name);

// A mesh resource: a small container (two quad groups) with this resource name.
Bytes MeshResource(const std::string& resourceName,
                   const std::vector<std::string>& groups = {"body", "legs"});

bool WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

} // namespace gmdc_fixtures
