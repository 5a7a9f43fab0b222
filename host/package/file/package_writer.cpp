/*
 * Builds a new package in memory around one replaced resource, and puts packages on disk. Both
 * building entry points go through Write, which checks the request, encodes the new resource,
 * lists what the output will hold and refuses a mix of copies that would read back wrongly.
 * Assemble then lays out header, resources, directory and index in one buffer, fetching each kept
 * resource from the source package as stored. No output file is touched until the caller hands the
 * finished bytes to WritePackageFile. CopyPackageFile goes round all this and streams the source
 * file in pieces.
 */
#include "package_writer.h"

#include "durable_file.h"
#include "qfs.h"

#include <algorithm>
#include <cstring>

namespace gmdc_package {
namespace {

using gmdc_host::Failure;
using gmdc_host::Result;

constexpr size_t kHeaderSize = kPackageHeaderSize;
// A whole-file copy reads and writes pieces of this many bytes.
constexpr uint64_t kCopyPiece = 1u << 20;

// A resource to write: the package's entry, or the new resource's stored
// bytes when entry is kNew.
constexpr size_t kNew = static_cast<size_t>(-1);
// size counts stored bytes; uncompressedSize goes to the directory when compressed is set. An
// output marked kNew takes its bytes from the one stored buffer given to Assemble, so a list has
// room for a single new resource.
struct Output {
    ResourceKey key;
    size_t entry;
    size_t size;
    bool compressed;
    uint32_t uncompressedSize;
};

// Little-endian, over bytes that already exist: the caller must make sure the buffer reaches at +
// 4.
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

void Append32(std::vector<unsigned char>& b, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The directory and the index share this key form, 12 bytes narrow or 16 wide. A size after it
// makes a directory row of 16 or 20 bytes; an offset and a size make an index row of 20 or 24.
void AppendKey(std::vector<unsigned char>& b, const ResourceKey& key, bool wide) {
    Append32(b, key.type);
    Append32(b, key.group);
    Append32(b, key.instance);
    if (wide)
        Append32(b, key.resource);
}

// A narrow index does not store the resource word, so entries that differ only there are one key.
bool SameKey(const ResourceKey& a, const ResourceKey& b, bool wide) {
    return a.type == b.type && a.group == b.group && a.instance == b.instance &&
           (!wide || a.resource == b.resource);
}

uint32_t Get32(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Header (copied), resources in the order given, the directory, the index.
Result<std::vector<unsigned char>> Assemble(const PackageFile& package,
                                            const std::vector<Output>& outputs,
                                            const std::vector<unsigned char>& stored) {
    const bool wide = package.wideIndex();
    std::vector<unsigned char> dir;
    // Summed in 64 bits, so that the limit test below sees the true size and not a wrapped one.
    uint64_t total = kHeaderSize;
    for (const Output& o : outputs) {
        total += o.size;
        if (o.compressed) {
            AppendKey(dir, o.key, wide);
            Append32(dir, o.uncompressedSize);
        }
    }
    // The directory is itself a resource with an index row, present only when something is stored
    // compressed.
    const size_t entryCount = outputs.size() + (dir.empty() ? 0 : 1);
    const size_t entrySize = wide ? 24 : 20;
    total += dir.size() + uint64_t{entryCount} * entrySize;
    // Index offsets and sizes are 32-bit words. Testing the total before any resource is copied
    // keeps the casts below from losing bits.
    if (total > 0xFFFFFFFFu)
        return Failure("the package would be larger than a package can be (4 GiB)");

    if (package.header().size() != kHeaderSize)
        return Failure(package.path() + ": no package header to copy");
    std::vector<unsigned char> out(package.header());
    out.reserve(static_cast<size_t>(total));
    // The index form follows the entries as read.
    const uint32_t minor = Get32(out, 8);
    // Two words together mark a wide index: a minor version of at least 1 and a form of 2. They
    // are changed only when they disagree with the entries: a wide index under minor 0 gets minor
    // 1 and form 2, a narrow one gets form 1 and keeps its minor version.
    const bool headerWide = minor >= 1 && Get32(out, 60) == 2;
    if (wide != headerWide) {
        if (wide && minor < 1)
            Put32(out, 8, 1);
        Put32(out, 60, wide ? 2 : 1);
    }
    std::vector<unsigned char> index;
    index.reserve(entryCount * entrySize);
    // The row is made before the bytes go in, because out.size() is the resource's offset only
    // until then. The first resource lands at 96, right after the header; if it has 10 bytes, the
    // next lands at 106.
    auto place = [&](const ResourceKey& key, const unsigned char* data, size_t size) {
        AppendKey(index, key, wide);
        Append32(index, static_cast<uint32_t>(out.size()));
        Append32(index, static_cast<uint32_t>(size));
        out.insert(out.end(), data, data + size);
    };
    for (const Output& o : outputs) {
        if (o.entry == kNew) {
            place(o.key, stored.data(), stored.size());
            continue;
        }
        // One resource at a time from the package, as stored.
        const Result<std::vector<unsigned char>> bytes = package.Stored(o.entry);
        if (!bytes.ok())
            return Failure(bytes.message() + ": nothing was written");
        place(o.key, bytes.value().data(), bytes.value().size());
    }
    if (!dir.empty())
        place(ResourceKey{kTypeDir, kTypeDir, 0x286B1F03u, 0}, dir.data(), dir.size());
    Put32(out, 36, static_cast<uint32_t>(entryCount));
    // Must follow the last place call and come before the index is appended: only here is
    // out.size() the index's offset.
    Put32(out, 40, static_cast<uint32_t>(out.size()));
    Put32(out, 44, static_cast<uint32_t>(index.size()));
    // Compact: no holes.
    Put32(out, 48, 0);
    Put32(out, 52, 0);
    Put32(out, 56, 0);
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

// The new resource as stored: plain, or a QFS record.
Result<std::vector<unsigned char>> StoredForm(const std::vector<unsigned char>& resource,
                                              bool compress) {
    if (!compress)
        return resource;
    return QfsEncode(resource.data(), resource.size());
}

// With others set the result holds every entry but the old directory; without it, only the new
// resource.
Result<std::vector<unsigned char>> Write(const PackageFile& package, size_t entry,
                                         const std::vector<unsigned char>& resource, bool compress,
                                         bool others) {
    if (entry >= package.entries().size())
        return Failure(package.path() + ": no entry " + std::to_string(entry));
    // Assemble makes the directory from the outputs, so one given by the caller would end up
    // beside it.
    if (package.entries()[entry].key.type == kTypeDir)
        return Failure(package.path() + ": the compressed-resource directory is written by the "
                                        "writer itself, not replaced");
    if (resource.size() > 0xFFFFFFFFu)
        return Failure("the new resource is too large for a package");
    Result<std::vector<unsigned char>> stored = StoredForm(resource, compress);
    if (!stored.ok())
        return stored;
    const IndexEntry& replaced = package.entries()[entry];
    std::vector<Output> outputs;
    // Going in index order puts the new resource where the old one stood and keeps duplicates in
    // their order. The old directory is dropped, since Assemble makes a new one.
    for (size_t i = 0; i < package.entries().size(); ++i) {
        const IndexEntry& e = package.entries()[i];
        if (i == entry) {
            // The stored size and the size before compression differ when compress is set; the
            // directory needs the latter.
            outputs.push_back({replaced.key, kNew, stored.value().size(), compress,
                               static_cast<uint32_t>(resource.size())});
        } else if (others && e.key.type != kTypeDir) {
            outputs.push_back({e.key, i, e.size, e.compressed, e.uncompressedSize});
        }
    }
    // The directory lists keys, not copies: a plain copy that begins like a
    // compressed record would read as compressed beside a compressed copy of
    // its key. Only the replaced key can come to be listed anew.
    bool keyCompressed = false, plainWithHead = false;
    // Say a key has two copies, one compressed, and the other is replaced by plain bytes that
    // happen to begin with a QFS head. The directory would list the key for the compressed copy,
    // and the plain one would then pass both tests for a compressed entry. Such a pair is refused
    // before anything is assembled.
    for (const Output& o : outputs) {
        if (!SameKey(o.key, replaced.key, package.wideIndex()))
            continue;
        QfsHead head;
        if (o.compressed) {
            keyCompressed = true;
        } else if (o.entry == kNew) {
            plainWithHead =
                plainWithHead || ReadQfsHead(stored.value().data(), stored.value().size(), &head);
        } else {
            // Only other plain copies of the replaced key are read here, to look at their first
            // bytes.
            const Result<std::vector<unsigned char>> bytes = package.Stored(o.entry);
            if (!bytes.ok())
                return Failure(bytes.message() + ": nothing was written");
            plainWithHead =
                plainWithHead || ReadQfsHead(bytes.value().data(), bytes.value().size(), &head);
        }
    }
    if (keyCompressed && plainWithHead)
        return Failure("resource " + KeyText(replaced.key) +
                       ": a copy stored plain under this key begins like a compressed record "
                       "and would read as compressed beside a compressed copy: store the new "
                       "resource " +
                       (compress ? "plain" : "compressed"));
    return Assemble(package, outputs, stored.value());
}

} // namespace

Result<std::vector<unsigned char>> ReplacedCopy(const PackageFile& package, size_t entry,
                                                const std::vector<unsigned char>& resource,
                                                bool compress) {
    return Write(package, entry, resource, compress, true);
}

Result<std::vector<unsigned char>> OverridePackage(const PackageFile& package, size_t entry,
                                                   const std::vector<unsigned char>& resource,
                                                   bool compress) {
    return Write(package, entry, resource, compress, false);
}

gmdc_host::Status WritePackageFile(const std::string& path,
                                   const std::vector<unsigned char>& bytes) {
    if (const gmdc::FileError error =
            gmdc::WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), "package"))
        return Failure("cannot write " + path + ": " + std::strerror(error.number()));
    return gmdc_host::Status();
}

gmdc_host::Status CopyPackageFile(const PackageFile& package, const std::string& path) {
    gmdc::DurableFile file(path.c_str(), "package");
    if (const gmdc::FileError& opened = file.Error())
        return Failure("cannot write " + path + ": " + std::strerror(opened.number()));
    // A file of 2,500,000 bytes goes in two pieces of 1,048,576 and a last one of 402,848. An
    // empty file skips the loop and goes straight to Finish.
    for (uint64_t at = 0; at < package.fileSize();) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(kCopyPiece, package.fileSize() - at));
        const Result<std::vector<unsigned char>> piece = package.Bytes(at, n);
        if (!piece.ok())
            return Failure(piece.message() + ": " + path + " was not written");
        if (const gmdc::FileError written = file.Write(piece.value().data(), n))
            return Failure("cannot write " + path + ": " + std::strerror(written.number()));
        at += n;
    }
    // Finish comes last, after every piece was read and written; a failure above returns without
    // calling it.
    if (const gmdc::FileError finished = file.Finish())
        return Failure("cannot write " + path + ": " + std::strerror(finished.number()));
    return gmdc_host::Status();
}

} // namespace gmdc_package
