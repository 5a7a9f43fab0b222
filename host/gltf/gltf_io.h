// gmdc_gltf: the host model as a glTF 2.0 file and back (host/gltf/README.md
// has the mapping). Every input is untrusted: a file that cannot be read as a
// model gets a reason and leaves the model untouched.
#pragma once

#include "host_model.h"
#include "status.h"

#include <cstddef>
#include <string>
#include <vector>

namespace gmdc_gltf {

// True for a path ending in .gltf or .glb (any case); binary is set for .glb.
bool IsGltfPath(const std::string& path, bool* binary);

// The glTF of the model: JSON with its buffer as a data URI, or GLB.
gmdc_host::Result<std::vector<unsigned char>> WriteGltfBytes(msModel* model, bool binary);

// The same with a mesh's look from its package laid over it (gltf_looks.h).
struct SceneLooks;
gmdc_host::Result<std::vector<unsigned char>> WriteGltfBytes(msModel* model, bool binary,
                                                             const SceneLooks* looks);

// Writes the glTF to path: to a temporary file beside it first, which takes
// path's place only once it is complete, so a failed write leaves nothing.
gmdc_host::Status WriteGltfFile(msModel* model, const std::string& path);

struct ReadReport {
    // Every element carried its record and its geometry was as written: the
    // model is the one the file was made from.
    bool ours = false;
    std::vector<std::string> warnings; // one line each
    // Set when the file was refused for an extension it requires that is not
    // supported: its name.
    std::string unsupportedExtension;
};

// Reads glTF bytes (JSON or GLB, told apart by the GLB magic) into model,
// which should be empty. baseDir is the folder external files are found in;
// null refuses external files. A failure has the reason and leaves the model
// unchanged; report holds what was found either way.
gmdc_host::Status ReadGltfBytes(const unsigned char* data, size_t size, const std::string* baseDir,
                                msModel* model, ReadReport* report);

// The same from a file; external files are looked for beside it.
gmdc_host::Status ReadGltfFile(const std::string& path, msModel* model, ReadReport* report);

} // namespace gmdc_gltf
