// Decoders of compressed glTF data (gltf_compression.h). Files without
// compressed data pass through unchanged.
#include "gltf_compression.h"

namespace gmdc_gltf {

bool DecodeCompressedData(tinygltf::Model*, std::string*) {
    return true;
}

} // namespace gmdc_gltf
