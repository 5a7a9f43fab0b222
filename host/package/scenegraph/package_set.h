// The packages a command reads, in the order their contents win: the packages
// given, then each search path in turn (a package file, or a folder searched
// recursively for "*.package" in any letter case, each folder's files in name
// order). Every entry is indexed once by its key; where several packages hold
// a key, the first in that order wins. A package found twice is read once.
// Only the indexes stay in memory: a resource is read from its file when asked
// for, so searching a game's folders holds no more than their indexes.
//
// Names resolve as the game's scenegraph does: the group of the name's prefix,
// then the referring resource's group, then the global group; the local group
// 0xFFFFFFFF only within the referrer's package. There is no "same instance in
// any group" fallback. Entries of a 20-byte index match without the resource word.
#pragma once

#include "package_file.h" // host/package/file
#include "status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace gmdc_package {

struct Location {
    size_t package = 0;
    size_t entry = 0;
    bool operator==(const Location& o) const { return package == o.package && entry == o.entry; }
    bool operator!=(const Location& o) const { return !(*this == o); }
};

// What a name lookup found, and where it looked (for messages).
struct Lookup {
    std::optional<Location> found;
    std::string name;   // the name looked for, with its suffix
    std::string looked; // "TXMT wood_txmt in groups 0x1C050000, 0x1C0532FA of 3 packages"
};

class PackageSet {
  public:
    // A package the command names: a failure when it cannot be read.
    gmdc_host::Status AddPackage(const std::string& path);
    // A package or a folder the command names: a folder adds every package
    // in it as a search path does (the files that cannot be read are
    // warnings); a failure when the path is neither.
    gmdc_host::Status AddNamed(const std::string& path);
    // A package already read (tests, benchmarks).
    void AddPackage(PackageFile package);
    // A search path: a package file or a folder; what cannot be read is a warning.
    void AddSearchPath(const std::string& path);

    size_t size() const { return packages_.size(); }
    const PackageFile& package(size_t i) const { return packages_[i]; }
    const IndexEntry& entry(const Location& at) const {
        return packages_[at.package].entries()[at.entry];
    }
    // Problems met while adding packages (unreadable files, entries left out).
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Every entry holding KEY, in the order they win.
    std::vector<Location> FindAll(const ResourceKey& key) const;
    std::optional<Location> Find(const ResourceKey& key) const;
    // Only within one package.
    std::optional<Location> FindIn(const ResourceKey& key, size_t package) const;
    // Every entry of one type, in set order.
    const std::vector<Location>& OfType(uint32_t type) const;

    // A file link of the resource at REFERRER: the local group means its package.
    std::optional<Location> FollowLink(const ResourceKey& link, const Location& referrer) const;
    // The resource NAME refers to (SUFFIX added when missing) of TYPE, for the
    // resource at REFERRER.
    Lookup Resolve(const std::string& name, uint32_t type, const char* suffix,
                   const Location& referrer) const;

    // The entry's bytes decompressed, read from its package's file now (a
    // package opened from a path holds only its index); a failure names the
    // resource and its package.
    gmdc_host::Result<std::vector<unsigned char>> Resource(const Location& at) const;

    // What the set holds in memory: the packages (their indexes, for those
    // opened from a path) and its own index of their keys.
    size_t heldBytes() const;
    // The stored bytes Resource has read so far, and how many resources.
    uint64_t bytesRead() const { return bytesRead_; }
    size_t resourcesRead() const { return resourcesRead_; }
    // "TYPE GROUP:INSTANCE:RESOURCE in PATH", for messages.
    std::string Describe(const Location& at) const;

  private:
    void Index(size_t package);
    bool Seen(const std::string& path);
    void AddFolder(const std::string& path, int depth);

    struct Slot {
        uint32_t type, group, instance;
        bool operator==(const Slot& o) const {
            return type == o.type && group == o.group && instance == o.instance;
        }
    };
    struct SlotHash {
        size_t operator()(const Slot& s) const {
            return std::hash<uint64_t>()((uint64_t{s.type} << 32) ^ (uint64_t{s.group} << 16) ^
                                         s.instance);
        }
    };

    std::vector<PackageFile> packages_;
    std::vector<std::string> seen_; // canonical paths of the packages read
    std::vector<std::string> warnings_;
    std::unordered_map<Slot, std::vector<Location>, SlotHash> index_;
    std::unordered_map<uint32_t, std::vector<Location>> byType_;
    mutable uint64_t bytesRead_ = 0;
    mutable size_t resourcesRead_ = 0;
};

// A type's four-letter tag ("TXMT"), or its hex value.
std::string TypeTag(uint32_t type);
std::string Hex32(uint32_t value); // "0x1C0532FA"

} // namespace gmdc_package
