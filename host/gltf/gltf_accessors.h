// Reading accessors of a loaded glTF with every range checked by us: the
// accessor, its view and buffer, the stride, the sparse indices and values.
// tinygltf checks little of this, so nothing here trusts it.
#pragma once

#include "status.h"

#include <tiny_gltf.h>

#include <cstddef>
#include <string>
#include <vector>

namespace gmdc_gltf {

// Accessors without a view (zeros, perhaps made sparse) hold at most this many
// elements: they cost nothing in the file, so the file's size cannot bound them.
constexpr size_t kMaxUnbackedElements = 196608;

struct AccessorRule {
    std::vector<int> types;          // TINYGLTF_TYPE_...
    std::vector<int> componentTypes; // TINYGLTF_COMPONENT_TYPE_...
    // Normalised integers are read as [0, 1] (or [-1, 1]); otherwise an
    // accessor marked normalized is refused.
    bool allowNormalized = false;
    // Integer accessors may not be normalised (indices, joints).
    bool refuseNormalized = false;
};

struct AccessorValues {
    size_t count = 0;           // elements
    int components = 0;         // values an element
    std::vector<double> values; // count * components, every float finite
};

// Reads accessor index by rule; a failure's reason names the accessor.
gmdc_host::Result<AccessorValues> ReadAccessor(const tinygltf::Model& model, int index,
                                               const AccessorRule& rule);

// Common rules.
AccessorRule FloatRule(int type);
AccessorRule UnsignedIntRule();
// Float, or (signed or unsigned) byte or short, normalised or not, as
// KHR_mesh_quantization allows for vertex attributes and morph targets.
AccessorRule QuantizedRule(int type); // SCALAR unsigned int (our exact bits)

} // namespace gmdc_gltf
