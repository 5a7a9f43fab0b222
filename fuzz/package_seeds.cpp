// Writes the seed corpus of the package and QFS fuzz targets into a folder:
//   package/  fixture packages of both index forms, plain and compressed,
//             with holes, duplicate keys, an index before the resources, a
//             damaged compressed resource and an entry outside the file;
//   qfs/      QFS records of meshes and texts, and a few hand-made streams.
// Usage: gmdc-package-seeds FOLDER
#include "package_builder.h"
#include "qfs.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using gmdc_fixtures::Bytes;
using gmdc_fixtures::PackageBuilder;
using namespace gmdc_package;

// Copies the characters alone, so the bytes end without the terminating null of a C string.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

// Exits with 2 on wrong usage, 1 when a folder or a file could not be written, and 0 when the
// whole corpus is there.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gmdc-package-seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // With an error code passed in, the calls report failure through it instead of throwing, and a
    // folder that already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(folder / "package", error);
    std::filesystem::create_directories(folder / "qfs", error);
    if (error) {
        std::fprintf(stderr, "gmdc-package-seeds: cannot make %s\n", argv[1]);
        return 1;
    }
    const Bytes mesh = gmdc_fixtures::MeshResource("chair_tslocator_gmdc");
    const Bytes material = Text("stdMatDiffCoef 1,1,1 stdMatDiffCoef 1,1,1 stdMatBaseTextureName");
    const ResourceKey meshKey{kTypeGmdc, kGroupGlobal, 0xFF000001u, 1};
    const ResourceKey materialKey{kTypeTxmt, 0x1C050000u, 0xFF000002u, 2};
    Bytes damaged = QfsEncode(material.data(), material.size()).value();
    // The record's head still states the full uncompressed size while its data now ends four bytes
    // early, so a decoder runs out of input partway.
    damaged.resize(damaged.size() - 4);

    // The first of each pair becomes the file name before ".package". The builder's flag picks the
    // index form: true for 24-byte entries, false for 20-byte ones. In "damaged" the cut record is
    // the material's, stored under the mesh key, so the stated size is the material's too.
    const std::vector<std::pair<std::string, Bytes>> packages = {
        {"plain-24", PackageBuilder(true).Add(meshKey, mesh).Add(materialKey, material).Build()},
        {"compressed-24", PackageBuilder(true)
                              .AddCompressed(meshKey, mesh)
                              .AddCompressed(materialKey, material)
                              .Build()},
        {"compressed-20",
         PackageBuilder(false).AddCompressed(meshKey, mesh).Add(materialKey, material).Build()},
        {"version-1.0", PackageBuilder(false).Minor(0).Add(materialKey, material).Build()},
        {"holes-duplicates", PackageBuilder(true)
                                 .Hole(8)
                                 .AddCompressed(materialKey, material)
                                 .Add(materialKey, Text("plain copy"))
                                 .Hole(16)
                                 .AddCompressed(meshKey, mesh)
                                 .Build()},
        {"index-first-reversed",
         PackageBuilder(true).IndexFirst().ReverseIndex().Add(meshKey, mesh).Build()},
        {"damaged", PackageBuilder(true)
                        .AddStored(meshKey, damaged, true, static_cast<uint32_t>(material.size()))
                        .EntryOutside(materialKey)
                        .Build()},
        {"empty", PackageBuilder(true).Build()},
    };
    int failed = 0;
    // Failed writes are counted rather than ending the run, so one bad file does not keep the
    // others from being written.
    for (const auto& [name, bytes] : packages)
        failed +=
            gmdc_fixtures::WriteBytes((folder / "package" / (name + ".package")).string(), bytes)
                ? 0
                : 1;
    // Zeros give one long run to compress, while the two bytes of "short" hold nothing to repeat.
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"mesh", mesh}, {"material", material}, {"zeros", Bytes(3000, 0)}, {"short", Text("ab")}};
    for (const auto& [name, bytes] : inputs)
        failed += gmdc_fixtures::WriteBytes((folder / "qfs" / (name + ".qfs")).string(),
                                            QfsEncode(bytes.data(), bytes.size()).value())
                      ? 0
                      : 1;
    // The count itself is not returned, since a platform that keeps only eight bits of an exit
    // status would turn 256 failures into 0.
    return failed == 0 ? 0 : 1;
}
