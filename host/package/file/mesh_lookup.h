// The meshes (GMDC resources) of a package and the MESH argument that names
// one: its name with or without "_gmdc", or its key as GROUP:INSTANCE in hex.
#pragma once

#include "package_file.h"
#include "status.h"

#include <cstddef>
#include <string>
#include <vector>

namespace gmdc_package {

struct MeshEntry {
    size_t entry = 0; // index into the package's entries
    ResourceKey key;
    std::string storedName; // the container's resource name as stored, prefix included
    std::string name;       // the part after the last '!'
    std::string problem;    // why the name could not be read ("" when it could)
};

// The resource name a container's bytes hold (the cSGResource name after
// the resource wrapper and the first block's head); a failure says what is
// wrong with the bytes.
gmdc_host::Result<std::string> ContainerResourceName(const std::vector<unsigned char>& bytes);

// Every GMDC entry of the package, in index order; a damaged one is listed
// with its problem.
std::vector<MeshEntry> ListMeshes(const PackageFile& package);

// "GROUP:INSTANCE" of a key, as the listing prints it and MESH takes it.
std::string MeshKeyText(const ResourceKey& key);

// The mesh that MESH names: an empty MESH when the package holds one mesh;
// else GROUP:INSTANCE in hex, or the name (letter case aside) with or without
// "_gmdc", after the prefix or with it. An unknown name, a name two meshes
// share and an empty MESH for several meshes are failures whose message lists
// the meshes. The index returned is into meshes.
gmdc_host::Result<size_t> ResolveMesh(const std::vector<MeshEntry>& meshes, const std::string& mesh,
                                      const std::string& packagePath);

} // namespace gmdc_package
