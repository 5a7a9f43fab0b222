// Packages written with one resource replaced: a copy of a package, or an
// override package holding only the new resource under the old key. Every
// other resource keeps its stored bytes (compressed stays compressed,
// duplicates stay duplicates), the header is copied with its unknown words,
// the index is rewritten, holes are dropped (the copy is compact) and the
// compressed-resource directory lists exactly what is stored compressed.
#pragma once

#include "package_file.h"
#include "status.h"

#include <string>
#include <vector>

namespace gmdc_package {

// A copy of package with entry's resource replaced by resource, stored plain,
// or as a QFS record when compress is set (refused over 16 MiB).
gmdc_host::Result<std::vector<unsigned char>>
ReplacedCopy(const PackageFile& package, size_t entry, const std::vector<unsigned char>& resource,
             bool compress);

// A package of resource alone, under entry's key, in package's header and
// index form: a default replacement.
gmdc_host::Result<std::vector<unsigned char>>
OverridePackage(const PackageFile& package, size_t entry,
                const std::vector<unsigned char>& resource, bool compress);

// Writes a package file through the durable writer: whole or not at all.
gmdc_host::Status WritePackageFile(const std::string& path,
                                   const std::vector<unsigned char>& bytes);

// Copies the package's file, byte for byte as it was read, to path through the
// durable writer, a piece at a time (a backup holds no more in memory than a
// piece). A package that changed or shrank since it was read writes nothing.
gmdc_host::Status CopyPackageFile(const PackageFile& package, const std::string& path);

} // namespace gmdc_package
