/*
 * Collects packages from files and folders and finds resources in them by key, type or name.
 * Packages enter through AddPackage(PackageFile), which stores one and indexes it at once, so
 * locations are listed in the order packages were added and the earliest match wins. A Location is
 * a pair of indexes into packages_ and that package's entries, so it holds as long as packages are
 * only appended. FindAll does the matching for Find and FindIn, on which FollowLink and Resolve
 * build; those two keep lookups in the local group inside the referrer's package.
 */
#include "package_set.h"

#include "name_hash.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace gmdc_package {

namespace fs = std::filesystem;
using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;

namespace {

// Folders nested deeper than this are not searched (a loop of links, or a
// tree no user means).
constexpr int kMaxFolderDepth = 32;

bool IsPackageName(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".package";
}

} // namespace

std::string Hex32(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    return buf;
}

std::string TypeTag(uint32_t type) {
    switch (type) {
    case kTypeGmdc:
        return "GMDC";
    case kTypeGmnd:
        return "GMND";
    case kTypeShpe:
        return "SHPE";
    case kTypeCres:
        return "CRES";
    case kTypeTxmt:
        return "TXMT";
    case kTypeTxtr:
        return "TXTR";
    case kTypeLifo:
        return "LIFO";
    case kTypeMmat:
        return "MMAT";
    case kTypeDir:
        return "DIR";
    default:
        return Hex32(type);
    }
}

// Asking also records the path, so a second call with the same file returns true. Paths are
// compared in canonical form, which makes different spellings of one file equal; if that form
// cannot be had, the text as given is used.
bool PackageSet::Seen(const std::string& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
    const std::string key = ec ? path : canonical.string();
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) {
        return true;
    }
    seen_.push_back(key);
    return false;
}

Status PackageSet::AddPackage(const std::string& path) {
    if (Seen(path)) {
        // A path met before counts as success and is not opened again, even if its first opening
        // failed.
        return Status();
    }
    Result<PackageFile> read = PackageFile::Open(path);
    if (!read.ok()) {
        return read.status();
    }
    AddPackage(std::move(read.value()));
    return Status();
}

// A file named directly reports its failure to the caller. For a folder the result is success, and
// problems inside it go to the warnings.
Status PackageSet::AddNamed(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(fs::path(path), ec)) {
        AddFolder(path, 0);
        return Status();
    }
    return AddPackage(path);
}

// This overload does not consult Seen, so a caller passing an opened package has to avoid
// duplicates itself.
void PackageSet::AddPackage(PackageFile package) {
    for (const std::string& w : package.warnings()) {
        warnings_.push_back(package.path() + ": " + w);
    }
    packages_.push_back(std::move(package));
    // Index reads the package back from packages_, so it must run after the push.
    Index(packages_.size() - 1);
}

// Unlike AddNamed, this returns nothing: a missing path or an unreadable package becomes a warning
// and the search goes on.
void PackageSet::AddSearchPath(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(path), ec);
    if (ec || !fs::exists(status)) {
        warnings_.push_back("search path " + path + " does not exist");
        return;
    }
    if (fs::is_directory(status)) {
        AddFolder(path, 0);
        return;
    }
    const Status added = AddPackage(path);
    if (!added.ok()) {
        warnings_.push_back(added.message());
    }
}

void PackageSet::AddFolder(const std::string& path, int depth) {
    // The starting folder has depth 0, so depths 0 to 32 are searched and a folder at depth 33 is
    // refused with a warning.
    if (depth > kMaxFolderDepth) {
        warnings_.push_back(path + ": folders nested too deep, not searched");
        return;
    }
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(fs::path(path), ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    // An error part way through the listing drops the whole folder, including the entries already
    // collected.
    if (ec) {
        warnings_.push_back("cannot search " + path + ": " + ec.message());
        return;
    }
    // Directory iteration has no fixed order, and the earlier package wins a lookup. Sorting by
    // file name makes the same folder give the same results each time.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().string() < b.path().filename().string();
              });
    for (const fs::directory_entry& e : entries) {
        std::error_code kind;
        if (e.is_symlink(kind) && e.is_directory(kind)) {
            continue; // note: linked folders are not followed, so no loop
        }
        if (e.is_directory(kind)) {
            AddFolder(e.path().string(), depth + 1);
        } else if (e.is_regular_file(kind) && IsPackageName(e.path())) {
            const Status added = AddPackage(e.path().string());
            if (!added.ok()) {
                warnings_.push_back(added.message());
            }
        }
    }
}

void PackageSet::Index(size_t package) {
    const std::vector<IndexEntry>& entries = packages_[package].entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const ResourceKey& k = entries[i].key;
        // The slot leaves out the resource word, so entries that differ only in it share one list,
        // which FindAll tells apart.
        index_[Slot{k.type, k.group, k.instance}].push_back(Location{package, i});
        byType_[k.type].push_back(Location{package, i});
    }
}

std::vector<Location> PackageSet::FindAll(const ResourceKey& key) const {
    std::vector<Location> out;
    const auto it = index_.find(Slot{key.type, key.group, key.instance});
    if (it == index_.end()) {
        return out;
    }
    for (const Location& at : it->second) {
        // The resource word is compared only for packages whose wideIndex() is true; in the others
        // type, group and instance are enough for a match.
        if (!packages_[at.package].wideIndex() || entry(at).key.resource == key.resource) {
            out.push_back(at);
        }
    }
    return out;
}

std::optional<Location> PackageSet::Find(const ResourceKey& key) const {
    const std::vector<Location> all = FindAll(key);
    if (all.empty()) {
        return std::nullopt;
    }
    return all.front();
}

std::optional<Location> PackageSet::FindIn(const ResourceKey& key, size_t package) const {
    for (const Location& at : FindAll(key)) {
        if (at.package == package) {
            return at;
        }
    }
    return std::nullopt;
}

const std::vector<Location>& PackageSet::OfType(uint32_t type) const {
    // An empty static list lets an unknown type return a reference too. Adding packages may grow
    // the returned list, so it must not be iterated while doing so.
    static const std::vector<Location> kNone;
    const auto it = byType_.find(type);
    return it == byType_.end() ? kNone : it->second;
}

std::optional<Location> PackageSet::FollowLink(const ResourceKey& link,
                                               const Location& referrer) const {
    // A link into the local group means the referrer's own package; there is no fallback to other
    // packages when it is not found there.
    if (link.group == kGroupLocal) {
        return FindIn(link, referrer.package);
    }
    return Find(link);
}

// Tries the group in the name's prefix, then the referrer's group, then the global group, and
// stops at the first hit. The looked text is built on success as well and lists only the groups
// tried up to then.
Lookup PackageSet::Resolve(const std::string& name, uint32_t type, const char* suffix,
                           const Location& referrer) const {
    Lookup lookup;
    lookup.name = WithSuffix(name, suffix);
    const NameHash hash = HashName(lookup.name);
    std::vector<uint32_t> groups;
    if (const std::optional<uint32_t> prefix = PrefixGroup(name)) {
        groups.push_back(*prefix);
    }
    groups.push_back(entry(referrer).key.group);
    groups.push_back(kGroupGlobal);
    std::string groupText;
    std::vector<uint32_t> tried;
    bool localOnly = false;
    for (uint32_t group : groups) {
        // The groups may coincide, as when the referrer is itself in the global group; each is
        // then searched and named once.
        if (std::find(tried.begin(), tried.end(), group) != tried.end()) {
            continue;
        }
        tried.push_back(group);
        groupText += (groupText.empty() ? "" : ", ") + Hex32(group);
        const ResourceKey key{type, group, hash.instance, hash.resource};
        const std::optional<Location> at =
            group == kGroupLocal ? FindIn(key, referrer.package) : Find(key);
        localOnly = localOnly || group == kGroupLocal;
        if (at && !lookup.found) {
            lookup.found = at;
        }
        if (lookup.found) {
            break;
        }
    }
    lookup.looked = TypeTag(type) + " " + lookup.name + " in group" +
                    (tried.size() > 1 ? "s " : " ") + groupText + " of " +
                    std::to_string(packages_.size()) + " package" +
                    (packages_.size() == 1 ? "" : "s");
    if (localOnly) {
        lookup.looked +=
            " (" + Hex32(kGroupLocal) + " only in " + packages_[referrer.package].path() + ")";
    }
    return lookup;
}

// Gives an estimate: lists and strings count by capacity, and each map entry adds two pointers for
// the container's own bookkeeping.
size_t PackageSet::heldBytes() const {
    size_t held = packages_.capacity() * sizeof(PackageFile);
    for (const PackageFile& p : packages_) {
        held += p.heldBytes();
    }
    for (const std::string& s : seen_) {
        held += sizeof(std::string) + s.capacity();
    }
    for (const std::string& s : warnings_) {
        held += sizeof(std::string) + s.capacity();
    }
    // each key's slot and list in the index, and its place in the list of its type
    for (const auto& slot : index_) {
        held += sizeof(slot) + 2 * sizeof(void*) + slot.second.capacity() * sizeof(Location);
    }
    for (const auto& type : byType_) {
        held += sizeof(type) + 2 * sizeof(void*) + type.second.capacity() * sizeof(Location);
    }
    return held;
}

Result<std::vector<unsigned char>> PackageSet::Resource(const Location& at) const {
    // Both counters go up before the read, so failed reads count too, and the bytes are the
    // entry's listed size rather than the length returned.
    ++resourcesRead_;
    bytesRead_ += entry(at).size;
    Result<std::vector<unsigned char>> bytes = packages_[at.package].Resource(at.entry);
    if (!bytes.ok()) {
        return Failure(packages_[at.package].path() + ": " + bytes.message());
    }
    return bytes;
}

std::string PackageSet::Describe(const Location& at) const {
    const ResourceKey& k = entry(at).key;
    char buf[64];
    // Prints group, instance and resource in that order; 26 characters and the terminator fit the
    // buffer easily.
    std::snprintf(buf, sizeof buf, "%08X:%08X:%08X", k.group, k.instance, k.resource);
    return TypeTag(k.type) + " " + buf + " in " + packages_[at.package].path();
}

} // namespace gmdc_package
