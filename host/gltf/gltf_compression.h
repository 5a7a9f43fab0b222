// Compressed glTF data made plain before the reader looks at it.
#pragma once

#include "status.h"

#include <tiny_gltf.h>

namespace gmdc_gltf {

// Decodes, in place, every primitive compressed with KHR_draco_mesh_compression
// and every buffer view compressed with EXT_meshopt_compression: afterwards the
// model's accessors and views describe plain data in its buffers, and neither
// extension is listed as used or required. Whatever a decoder would allocate
// is bounded by what the file holds. A failure names the data that cannot be
// decoded; the model is then not to be used.
gmdc_host::Status DecodeCompressedData(tinygltf::Model* gltf);

} // namespace gmdc_gltf
