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

// The bytes of one component of a component type accessors may have (BYTE,
// UNSIGNED_BYTE, SHORT, UNSIGNED_SHORT, UNSIGNED_INT, FLOAT); 0 for any other,
// INT and DOUBLE among them, which glTF allows no accessor.
int ComponentBytes(int componentType);
// Whether a component type is one that indices, of primitives and of sparse
// accessors, may have: UNSIGNED_BYTE, UNSIGNED_SHORT or UNSIGNED_INT.
bool IsIndexComponentType(int componentType);
// The components of an element of an accessor type (SCALAR 1, VEC2 2, VEC3 3,
// VEC4 4, MAT2 4, MAT3 9, MAT4 16); 0 for a type that is none of these.
int TypeComponents(int type);

// Where the components of one element lie. A matrix is stored column by
// column, and a column of 1- or 2-byte components is padded to 4 bytes: a MAT2
// of bytes takes 8 bytes, a MAT3 of bytes 12, a MAT3 of shorts 24. Other types
// are packed.
struct ElementLayout {
    int components = 0; // 0: not a type and component type an accessor may have
    int componentBytes = 0;
    int rows = 0;           // components a column; all of them for a vector or scalar
    size_t columnBytes = 0; // with its padding
    size_t bytes = 0;       // the element

    // The byte offset of component c (column-major for matrices) in an element.
    size_t Offset(int c) const;
};
ElementLayout LayoutOf(int type, int componentType);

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
