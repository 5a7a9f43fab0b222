/*
 * Reads glTF accessors into one flat array of doubles, checking indices, types and byte ranges
 * against the model before touching the bytes. A rule from FloatRule, QuantizedRule or
 * UnsignedIntRule says what an attribute admits, and ReadAccessor applies it first. It then fills
 * the values from a bufferView, or with zeros when there is none, lays sparse replacements over
 * them and finally refuses floats that are not finite. LayoutOf supplies the element size and
 * component offsets that the dense and sparse passes share. Nothing is kept between calls, and a
 * failure returns a message in place of the values.
 */
#include "gltf_accessors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;

// Returns 0 for a component type that is not listed, even one tinygltf has a size for, such as
// double. Callers must test for 0 before they divide by the size.
int ComponentBytes(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(componentType));
    default:
        return 0;
    }
}

// The signed types are left out, so an index read through Component cannot be negative.
bool IsIndexComponentType(int componentType) {
    return componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
           componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
           componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
}

int TypeComponents(int type) {
    // tinygltf's table has -1 for a type it does not know, which includes
    // every negative one.
    return type < 0 ? 0
                    : std::max(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type)), 0);
}

// Components are counted down each column in turn. For a 3x3 matrix of bytes, rows is 3 and
// columnBytes is 4, so component 5 lies in column 1, row 2, at byte 1 * 4 + 2 = 6. Needs rows
// above zero.
size_t ElementLayout::Offset(int c) const {
    const size_t column = static_cast<size_t>(c / rows), row = static_cast<size_t>(c % rows);
    return column * columnBytes + row * static_cast<size_t>(componentBytes);
}

ElementLayout LayoutOf(int type, int componentType) {
    ElementLayout layout;
    const int components = TypeComponents(type);
    const int bytes = ComponentBytes(componentType);
    // An unknown type leaves the layout at its defaults. ReadAccessor tests the component count
    // and size itself before it uses the layout.
    if (components == 0 || bytes == 0)
        return layout;
    layout.components = components;
    layout.componentBytes = bytes;
    const bool matrix =
        type == TINYGLTF_TYPE_MAT2 || type == TINYGLTF_TYPE_MAT3 || type == TINYGLTF_TYPE_MAT4;
    // Scalars and vectors are treated as a single column as tall as their component count, so
    // Offset and the size below need no case of their own for them.
    layout.rows = matrix ? (type == TINYGLTF_TYPE_MAT2   ? 2
                            : type == TINYGLTF_TYPE_MAT3 ? 3
                                                         : 4)
                         : components;
    const size_t column = static_cast<size_t>(layout.rows) * static_cast<size_t>(bytes);
    // glTF starts each matrix column on a multiple of four bytes. A 3x3 matrix of bytes has
    // columns of 3, rounded up to (3 + 3) / 4 * 4 = 4, which makes an element 12 bytes and not 9.
    // Columns of floats are multiples of four already.
    layout.columnBytes = matrix ? (column + 3) / 4 * 4 : column;
    layout.bytes = layout.columnBytes * static_cast<size_t>(components / layout.rows);
    return layout;
}

namespace {

bool Contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// One component at p, converted to double.
double Component(const unsigned char* p, int componentType, bool normalized) {
    // A double holds every value of these types exactly, 32-bit integers included. The wider types
    // are put together from single bytes, lowest first, so neither the alignment of p nor the byte
    // order of the machine matters.
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const double v = static_cast<int8_t>(p[0]);
        // The signed range has one more negative value than positive: -128 / 127 is about -1.008,
        // so it is clamped and both -128 and -127 give -1. The 16-bit case does the same for
        // -32768.
        return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return normalized ? p[0] / 255.0 : p[0];
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t v;
        const uint16_t u = static_cast<uint16_t>(p[0] | (p[1] << 8));
        // Copies the bits to get the sign back: bytes FF FF make 65535 unsigned and -1 here.
        std::memcpy(&v, &u, sizeof v);
        return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        const double v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        return normalized ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                           (static_cast<uint32_t>(p[2]) << 16) |
                           (static_cast<uint32_t>(p[3]) << 24);
        if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            return u;
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    }
    default:
        return 0.0;
    }
}

// The bytes [offset, offset + length) of a view's buffer, all checked.
Status ViewRange(const tinygltf::Model& model, int viewIndex, const std::string& what,
                 const unsigned char** data, size_t* length, size_t* stride) {
    // The outputs are written only on success. The data pointer leads into the model's own buffer,
    // so it holds only as long as that buffer is not changed.
    if (viewIndex < 0 || static_cast<size_t>(viewIndex) >= model.bufferViews.size()) {
        return Failure(what + " names bufferView " + std::to_string(viewIndex) +
                       ", which does not exist");
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        return Failure("bufferView " + std::to_string(viewIndex) + " names buffer " +
                       std::to_string(view.buffer) + ", which does not exist");
    }
    const std::vector<unsigned char>& buffer = model.buffers[static_cast<size_t>(view.buffer)].data;
    // The offset is tested first so that the subtraction cannot wrap, and the length is compared
    // with what remains so that no sum can overflow. In a buffer of 100 bytes, offset 90 with
    // length 20 is refused because 20 > 10.
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) {
        return Failure(
            "bufferView " + std::to_string(viewIndex) + " (bytes " +
            std::to_string(view.byteOffset) + " to " +
            std::to_string(static_cast<unsigned long long>(view.byteOffset) + view.byteLength) +
            ") reaches beyond its buffer of " + std::to_string(buffer.size()) + " bytes");
    }
    *data = buffer.data() + view.byteOffset;
    *length = view.byteLength;
    *stride = view.byteStride;
    return {};
}

} // namespace

// Says nothing about normalized, since ReadAccessor refuses that flag on floats whatever the rule
// holds.
AccessorRule FloatRule(int type) {
    AccessorRule rule;
    rule.types = {type};
    rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_FLOAT};
    return rule;
}

// Normalized integers are permitted, not required: without the flag a byte of 200 reads as 200.0,
// with it as 200 / 255. Unsigned int is not accepted.
AccessorRule QuantizedRule(int type) {
    AccessorRule rule;
    rule.types = {type};
    rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
    rule.allowNormalized = true;
    return rule;
}

// refuseNormalized outweighs allowNormalized in ReadAccessor.
AccessorRule UnsignedIntRule() {
    AccessorRule rule;
    rule.types = {TINYGLTF_TYPE_SCALAR};
    rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT};
    rule.refuseNormalized = true;
    return rule;
}

Result<AccessorValues> ReadAccessor(const tinygltf::Model& model, int index,
                                    const AccessorRule& rule) {
    AccessorValues values;
    AccessorValues* out = &values;
    const std::string name = "accessor " + std::to_string(index);
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) {
        return Failure(name + " does not exist");
    }
    const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
    // Worked out before the type is known to be good; the two tests below return before any of it
    // is used.
    const ElementLayout layout = LayoutOf(accessor.type, accessor.componentType);
    const int components = TypeComponents(accessor.type);
    const int size = ComponentBytes(accessor.componentType);
    if (components == 0 || !Contains(rule.types, accessor.type)) {
        return Failure(name + " has a type this attribute cannot have");
    }
    if (size == 0 || !Contains(rule.componentTypes, accessor.componentType)) {
        return Failure(name + " has a component type this attribute cannot have");
    }
    const bool isFloat = accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    if (accessor.normalized && (isFloat || rule.refuseNormalized || !rule.allowNormalized)) {
        return Failure(name + " is normalized where it cannot be");
    }
    // Also keeps count - 1 in the range check below from wrapping around to a huge number.
    if (accessor.count == 0) {
        return Failure(name + " has no elements");
    }
    const size_t elementSize = layout.bytes;
    out->count = accessor.count;
    out->components = components;
    out->values.clear();

    if (accessor.bufferView < 0) {
        // Without a bufferView no stored bytes bound the count, so this limit keeps a short file
        // from asking for an enormous array. The zeros are the base that sparse values may then
        // replace.
        if (accessor.count > kMaxUnbackedElements) {
            return Failure(name + " has no bufferView and more than " +
                           std::to_string(kMaxUnbackedElements) + " elements");
        }
        out->values.assign(accessor.count * static_cast<size_t>(components), 0.0);
    } else {
        const unsigned char* data = nullptr;
        size_t length = 0, stride = 0;
        if (Status status = ViewRange(model, accessor.bufferView, name, &data, &length, &stride);
            !status.ok())
            return status;
        // A stride of 0 means the elements are tightly packed. From here on the stride is above
        // zero, which the division below relies on.
        if (stride == 0)
            stride = elementSize;
        // For three floats, 12 bytes, a stride of 16 passes; 8 would make elements overlap, and 14
        // is not a multiple of the 4-byte component.
        if (stride < elementSize || stride % static_cast<size_t>(size) != 0) {
            return Failure(name + ": its bufferView's byteStride " + std::to_string(stride) +
                           " does not fit its elements of " + std::to_string(elementSize) +
                           " bytes");
        }
        // offset + stride * (count - 1) + elementSize <= length, without overflow.
        if (accessor.byteOffset > length || (length - accessor.byteOffset) < elementSize ||
            (accessor.count - 1) > (length - accessor.byteOffset - elementSize) / stride) {
            return Failure(name + " (" + std::to_string(accessor.count) +
                           " elements) reaches beyond its bufferView of " + std::to_string(length) +
                           " bytes");
        }
        // The check above ties count to the bytes present, so the array stays in proportion to the
        // data. With a view of 100 bytes, offset 4, elements of 12 and stride 16, (100 - 4 - 12) /
        // 16 = 5 is the highest index, so up to six elements pass.
        out->values.resize(accessor.count * static_cast<size_t>(components));
        for (size_t e = 0; e < accessor.count; ++e) {
            const unsigned char* element = data + accessor.byteOffset + e * stride;
            for (int c = 0; c < components; ++c)
                out->values[e * static_cast<size_t>(components) + static_cast<size_t>(c)] =
                    Component(element + layout.Offset(c), accessor.componentType,
                              accessor.normalized);
        }
    }

    // Works the same over stored values and over the zeros of an accessor without a bufferView.
    if (accessor.sparse.isSparse) {
        const int sparseCount = accessor.sparse.count;
        // The sign is tested before the cast, which would turn a negative count into a huge one.
        if (sparseCount < 1 || static_cast<size_t>(sparseCount) > accessor.count) {
            return Failure(name + ": sparse count " + std::to_string(sparseCount) +
                           " is not 1 to " + std::to_string(accessor.count));
        }
        const int indexType = accessor.sparse.indices.componentType;
        const int indexSize = IsIndexComponentType(indexType) ? ComponentBytes(indexType) : 0;
        if (indexSize == 0) {
            return Failure(name + ": sparse indices of a component type indices cannot have");
        }
        const size_t n = static_cast<size_t>(sparseCount);
        const unsigned char* indexData = nullptr;
        const unsigned char* valueData = nullptr;
        // Sparse indices and values are read tightly packed, so the stride of their views is taken
        // and ignored.
        size_t indexLength = 0, valueLength = 0, unusedStride = 0;
        Status status =
            ViewRange(model, accessor.sparse.indices.bufferView, name + " (sparse indices)",
                      &indexData, &indexLength, &unusedStride);
        if (status.ok())
            status = ViewRange(model, accessor.sparse.values.bufferView, name + " (sparse values)",
                               &valueData, &valueLength, &unusedStride);
        if (!status.ok())
            return status;
        const int indexOffset = accessor.sparse.indices.byteOffset;
        const int valueOffset = accessor.sparse.values.byteOffset;
        // Dividing the bytes left by the item size avoids a product that could overflow, and
        // rounds down: 7 bytes left hold three 2-byte indices, not four. The signs are tested
        // before the casts.
        if (indexOffset < 0 || static_cast<size_t>(indexOffset) > indexLength ||
            (indexLength - static_cast<size_t>(indexOffset)) / static_cast<size_t>(indexSize) < n ||
            valueOffset < 0 || static_cast<size_t>(valueOffset) > valueLength ||
            (valueLength - static_cast<size_t>(valueOffset)) / elementSize < n) {
            return Failure(name + ": its sparse indices or values reach beyond their bufferViews");
        }
        indexData += indexOffset;
        valueData += valueOffset;
        for (size_t k = 0; k < n; ++k) {
            const double target =
                Component(indexData + k * static_cast<size_t>(indexSize), indexType, false);
            // The index types are unsigned, so only the upper bound needs a test. It must come
            // before the write below, which uses the index unchecked.
            if (target >= static_cast<double>(accessor.count)) {
                return Failure(name + ": sparse index " +
                               std::to_string(static_cast<uint64_t>(target)) +
                               " is not below its count " + std::to_string(accessor.count));
            }
            const size_t e = static_cast<size_t>(target);
            // Replaces the whole element, using the accessor's own component type and normalized
            // flag. The order of the indices is not checked; if one occurs twice, the later entry
            // wins.
            for (int c = 0; c < components; ++c)
                out->values[e * static_cast<size_t>(components) + static_cast<size_t>(c)] =
                    Component(valueData + k * elementSize + layout.Offset(c),
                              accessor.componentType, accessor.normalized);
        }
    }

    // Runs after the sparse pass, so a NaN in the base data does no harm if a sparse value has
    // replaced it. Integer components always convert to finite numbers and skip the scan.
    if (isFloat)
        for (double v : out->values)
            if (!std::isfinite(v)) {
                return Failure(name + " holds a value that is not a finite number");
            }
    return values;
}

} // namespace gmdc_gltf
