// extract: a mesh's container bytes as the package stores them, decompressed,
// with no plug-in run.
#include "cli_output.h"
#include "file_checks.h"
#include "mesh_lookup.h"
#include "package_cli.h"

#include "durable_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace gmdc_host {

// Picks one mesh from one package and writes its resource bytes to the output file. The checks run
// in order from arguments to output folder to package, and each failure returns through HostError
// at once. The write comes last, after the bytes have been read in full, so a damaged package or
// an unmatched mesh leaves an existing output file as it was.
int RunExtractCommand(const PackageOptions& options) {
    if (options.packages.size() != 1 || options.output.empty())
        return HostError("extract takes one package and an output file");
    const std::string& path = options.packages[0];
    const Status folder = CheckFolder(options.output);
    if (!folder.ok())
        return HostError("cannot open " + options.output + ": " + folder.message());
    // Device and inode identify a file however its path is spelled, so a link to the package is
    // caught too. An output that does not exist yet fails its stat and passes this check.
    struct stat in, out;
    if (stat(path.c_str(), &in) == 0 && stat(options.output.c_str(), &out) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return HostError(options.output + " is the package itself");
    Result<gmdc_package::PackageFile> package = gmdc_package::PackageFile::Open(path);
    if (!package.ok())
        return HostError(package.message());
    for (const std::string& warning : package.value().warnings())
        std::fprintf(stderr, "gmdc-host: warning: %s\n", warning.c_str());
    const std::vector<gmdc_package::MeshEntry> meshes = gmdc_package::ListMeshes(package.value());
    const Result<size_t> chosen = gmdc_package::ResolveMesh(meshes, options.mesh, path);
    if (!chosen.ok())
        return HostError(chosen.message());
    // ResolveMesh gives a position in meshes, so it must index this same vector.
    const gmdc_package::MeshEntry& mesh = meshes[chosen.value()];
    const Result<std::vector<unsigned char>> bytes = package.value().Resource(mesh.entry);
    if (!bytes.ok())
        return HostError(bytes.message());
    if (const gmdc::FileError error = gmdc::WriteWholeFile(
            options.output.c_str(), bytes.value().data(), bytes.value().size(), "gmdc-host"))
        return HostError("cannot write " + options.output + ": " + std::strerror(error.number()));
    std::printf(
        "extracted %s (%s): %zu bytes to %s\n", mesh.name.empty() ? "(unnamed)" : mesh.name.c_str(),
        gmdc_package::MeshKeyText(mesh.key).c_str(), bytes.value().size(), options.output.c_str());
    return 0;
}

} // namespace gmdc_host
