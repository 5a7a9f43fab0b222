// Compressed glTF data made plain before the reader looks at it.
#pragma once

#include <tiny_gltf.h>

#include <string>

namespace gmdc_gltf {

// Decodes, in place, every primitive compressed with KHR_draco_mesh_compression
// and every buffer view compressed with EXT_meshopt_compression: afterwards the
// model's accessors and views describe plain data in its buffers, and neither
// extension is listed as used or required. Whatever a decoder would allocate
// is bounded by what the file holds. False with a reason for data that cannot
// be decoded; the model is then not to be used.
bool DecodeCompressedData(tinygltf::Model* gltf, std::string* error);

} // namespace gmdc_gltf
