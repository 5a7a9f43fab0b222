// The package reader over any bytes: the header and index read or refused,
// every entry's bytes read or refused alone (compressed ones decoded), the
// meshes listed; a package that reads must be written as a copy with its first
// entry replaced and read back with every other entry's stored bytes and key
// as they were, and the directory listing exactly what is stored compressed
// (or be refused for a plain duplicate the directory would misread).
#include "mesh_lookup.h"
#include "package_file.h"
#include "package_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz finding: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gmdc_package;
    auto read = PackageFile::Read(std::vector<unsigned char>(data, data + size), "input");
    if (!read.ok())
        return 0;
    const PackageFile& package = read.value();
    for (size_t i = 0; i < package.entries().size(); ++i) {
        const IndexEntry& e = package.entries()[i];
        if (uint64_t{e.offset} + e.size > size)
            Finding("an entry outside the file was kept", KeyText(e.key));
        const auto resource = package.Resource(i);
        if (resource.ok() && e.compressed && resource.value().size() != e.uncompressedSize)
            Finding("a decoded resource differs from its stated size", KeyText(e.key));
    }
    (void)ListMeshes(package);

    size_t first = package.entries().size();
    for (size_t i = 0; i < package.entries().size() && first == package.entries().size(); ++i)
        if (package.entries()[i].key.type != kTypeDir)
            first = i;
    if (first == package.entries().size())
        return 0;
    const std::vector<unsigned char> replacement = {'n', 'e', 'w', 'n', 'e', 'w', 'n', 'e', 'w'};
    for (bool compress : {false, true}) {
        const auto copy = ReplacedCopy(package, first, replacement, compress);
        // The one refusal a copy may meet: a plain duplicate that begins like a
        // compressed record beside a compressed copy of its key.
        if (!copy.ok() && copy.message().find("would read as compressed") != std::string::npos)
            continue;
        if (!copy.ok())
            Finding("a copy could not be written", copy.message());
        const auto again = PackageFile::Read(copy.value(), "copy");
        if (!again.ok())
            Finding("a copy does not read back", again.message());
        const PackageFile& after = again.value();
        size_t k = 0, compressed = 0, listed = 0;
        for (size_t i = 0; i < package.entries().size(); ++i) {
            const IndexEntry& b = package.entries()[i];
            if (b.key.type == kTypeDir)
                continue;
            while (k < after.entries().size() && after.entries()[k].key.type == kTypeDir)
                ++k;
            if (k >= after.entries().size())
                Finding("a copy lost an entry", KeyText(b.key));
            const IndexEntry& a = after.entries()[k];
            if (a.key != b.key)
                Finding("a copy changed a key", KeyText(b.key) + " became " + KeyText(a.key));
            if (i == first) {
                const auto r = after.Resource(k);
                if (!r.ok() || r.value() != replacement || a.compressed != compress)
                    Finding("the replaced entry does not read back", KeyText(a.key));
            } else if (const auto was = package.Stored(i), now = after.Stored(k);
                       !was.ok() || !now.ok() || was.value() != now.value()) {
                Finding("a copy changed an entry's stored bytes", KeyText(b.key));
            }
            compressed += a.compressed ? 1u : 0u;
            ++k;
        }
        for (const IndexEntry& a : after.entries())
            if (a.key.type == kTypeDir)
                listed += a.size / (after.wideIndex() ? 20u : 16u);
        if (listed != compressed)
            Finding("a copy's directory does not list exactly what is compressed",
                    std::to_string(listed) + " listed, " + std::to_string(compressed) +
                        " compressed");
    }
    return 0;
}
