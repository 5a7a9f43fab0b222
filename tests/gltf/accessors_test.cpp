// The accessor layout every glTF reader of ours shares (gltf_accessors.h):
// which component types accessors may have, how many components each type
// has, and where they lie in an element, matrix columns of 1- and 2-byte
// components padded to 4 bytes; and the accessor reader taking elements so laid
// out, plain and sparse, with the padding skipped and never read as data.
#include "gltf_accessors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using gmdc_gltf::AccessorRule;
using gmdc_gltf::AccessorValues;
using gmdc_gltf::LayoutOf;
using gmdc_gltf::ReadAccessor;

// The signed int and double types are here for the refusal cases: tinygltf names them, but the
// layout gives them no size.
constexpr int kByte = TINYGLTF_COMPONENT_TYPE_BYTE;
constexpr int kUByte = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
constexpr int kShort = TINYGLTF_COMPONENT_TYPE_SHORT;
constexpr int kUShort = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
constexpr int kInt = TINYGLTF_COMPONENT_TYPE_INT;
constexpr int kUInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;
constexpr int kDouble = TINYGLTF_COMPONENT_TYPE_DOUBLE;

TEST(GltfAccessorLayout, ElementSizesAndOffsetsFollowGltfsLayout) {
    // The sizes and offsets are written out by hand, so that LayoutOf is not checked against
    // itself. A size of 0 with no offsets stands for a refused combination. Only matrix columns
    // are padded: a VEC3 of bytes stays at 3 bytes, while a MAT3 of unsigned shorts has 6-byte
    // columns padded to 8, which makes 24.
    const struct {
        int type, componentType;
        size_t bytes;
        std::vector<size_t> offsets; // of every component
    } cases[] = {
        {TINYGLTF_TYPE_SCALAR, kUByte, 1, {0}},
        {TINYGLTF_TYPE_VEC2, kUShort, 4, {0, 2}},
        {TINYGLTF_TYPE_VEC3, kByte, 3, {0, 1, 2}},
        {TINYGLTF_TYPE_VEC3, kShort, 6, {0, 2, 4}},
        {TINYGLTF_TYPE_VEC4, kFloat, 16, {0, 4, 8, 12}},
        {TINYGLTF_TYPE_SCALAR, kUInt, 4, {0}},
        {TINYGLTF_TYPE_MAT2, kUByte, 8, {0, 1, 4, 5}},
        {TINYGLTF_TYPE_MAT2, kShort, 8, {0, 2, 4, 6}},
        {TINYGLTF_TYPE_MAT2, kFloat, 16, {0, 4, 8, 12}},
        {TINYGLTF_TYPE_MAT3, kByte, 12, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
        {TINYGLTF_TYPE_MAT3, kUShort, 24, {0, 2, 4, 8, 10, 12, 16, 18, 20}},
        {TINYGLTF_TYPE_MAT3, kFloat, 36, {0, 4, 8, 12, 16, 20, 24, 28, 32}},
        {TINYGLTF_TYPE_MAT4, kUByte, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {TINYGLTF_TYPE_MAT4,
         kShort,
         32,
         {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
        // Component types no accessor may have, and types that are none.
        {TINYGLTF_TYPE_SCALAR, kInt, 0, {}},
        {TINYGLTF_TYPE_VEC3, kDouble, 0, {}},
        {TINYGLTF_TYPE_VEC3, -1, 0, {}},
        {0, kFloat, 0, {}},
        {-1, kFloat, 0, {}},
        {TINYGLTF_TYPE_MAT4 + 1, kFloat, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", component type " +
                     std::to_string(c.componentType));
        const gmdc_gltf::ElementLayout layout = LayoutOf(c.type, c.componentType);
        EXPECT_EQ(layout.bytes, c.bytes);
        // Stops before the loop asks for the offset of a component the layout does not have. A
        // refused combination must report 0 components, and the loop then does nothing.
        ASSERT_EQ(static_cast<size_t>(layout.components), c.offsets.size());
        for (size_t k = 0; k < c.offsets.size(); ++k)
            EXPECT_EQ(layout.Offset(static_cast<int>(k)), c.offsets[k]) << "component " << k;
    }
    EXPECT_EQ(gmdc_gltf::ComponentBytes(kInt), 0);
    EXPECT_EQ(gmdc_gltf::ComponentBytes(kDouble), 0);
    EXPECT_EQ(gmdc_gltf::ComponentBytes(kUInt), 4);
    // Index types are the unsigned ones only. Float is refused although it is as wide as unsigned
    // int, so size alone must not decide.
    for (int t : {kUByte, kUShort, kUInt})
        EXPECT_TRUE(gmdc_gltf::IsIndexComponentType(t)) << t;
    for (int t : {kByte, kShort, kInt, kFloat, kDouble, -1})
        EXPECT_FALSE(gmdc_gltf::IsIndexComponentType(t)) << t;
}

// One accessor of count elements on a view of a buffer filled with 0xee, each
// element's components written where the layout puts them (values as the
// component type stores them), so any read of padding shows as a wrong value.
tinygltf::Model ModelOf(int type, int componentType, const std::vector<double>& values,
                        size_t count) {
    // Placement follows LayoutOf, so this model shows that the reader agrees with the layout; the
    // hand-written table above is what pins the layout itself. A refused combination has 0 bytes
    // and would give an empty buffer.
    const gmdc_gltf::ElementLayout layout = LayoutOf(type, componentType);
    std::vector<unsigned char> bytes(count * layout.bytes, 0xee);
    for (size_t e = 0; e < count; ++e)
        for (int c = 0; c < layout.components; ++c) {
            // Values are flat, element after element, without padding, while the target address
            // includes it. For a MAT3 of unsigned shorts, component 4 of element 1 is value 13 and
            // goes to byte 24 + 10 = 34.
            const double v =
                values[e * static_cast<size_t>(layout.components) + static_cast<size_t>(c)];
            unsigned char* at = bytes.data() + e * layout.bytes + layout.Offset(c);
            if (componentType == kFloat) {
                const float f = static_cast<float>(v);
                std::memcpy(at, &f, 4);
            } else {
                // Going through int64_t keeps negative values: the low bytes of the two's
                // complement are stored, lowest first, as glTF data is little-endian. As a short,
                // -6000 is 0xe890 and becomes 0x90, 0xe8.
                const int64_t i = static_cast<int64_t>(v);
                for (int b = 0; b < layout.componentBytes; ++b)
                    at[b] = static_cast<unsigned char>(static_cast<uint64_t>(i) >> (8 * b));
            }
        }
    tinygltf::Model gltf;
    tinygltf::Buffer buffer;
    buffer.data = bytes;
    gltf.buffers = {buffer};
    // Offset and stride keep their defaults, so elements lie back to back, and the length includes
    // the padding of the last column.
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteLength = bytes.size();
    gltf.bufferViews = {view};
    tinygltf::Accessor a;
    a.bufferView = 0;
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    gltf.accessors = {a};
    return gltf;
}

// Allows exactly the given type and component type, so a refusal in these tests does not come from
// a rule that leaves them out.
AccessorRule RuleOf(int type, int componentType) {
    AccessorRule rule;
    rule.types = {type};
    rule.componentTypes = {componentType};
    return rule;
}

std::vector<double> Values(size_t n, double first, double step) {
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back(first + step * static_cast<double>(i));
    return v;
}

TEST(GltfAccessors, MatricesOfEveryComponentSizeAreReadPastTheirColumnPadding) {
    // Each list holds 3 times the component count (12, 27 or 48) and stays within its type's
    // range: the unsigned bytes end at 47 * 5 = 235, the unsigned shorts at 1000 + 26 * 999 =
    // 26974.
    const struct {
        const char* name;
        int type, componentType;
        std::vector<double> values; // 3 elements
    } cases[] = {
        {"MAT2 of unsigned bytes", TINYGLTF_TYPE_MAT2, kUByte, Values(12, 1, 1)},
        {"MAT3 of bytes", TINYGLTF_TYPE_MAT3, kByte, Values(27, -13, 1)},
        {"MAT3 of unsigned shorts", TINYGLTF_TYPE_MAT3, kUShort, Values(27, 1000, 999)},
        {"MAT2 of shorts", TINYGLTF_TYPE_MAT2, kShort, Values(12, -6000, 1001)},
        {"MAT4 of unsigned bytes", TINYGLTF_TYPE_MAT4, kUByte, Values(48, 0, 5)},
        {"MAT3 of floats", TINYGLTF_TYPE_MAT3, kFloat, Values(27, -1.5, 0.25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tinygltf::Model gltf = ModelOf(c.type, c.componentType, c.values, 3);
        const gmdc_host::Result<AccessorValues> read =
            ReadAccessor(gltf, 0, RuleOf(c.type, c.componentType));
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(read.value().count, 3u);
        EXPECT_EQ(read.value().values, c.values);

        // The padded size bounds the view: one byte short of it is refused.
        tinygltf::Model cut = gltf;
        // Only the view shrinks; the buffer keeps its full length. For the MAT3 of bytes the view
        // drops from 36 to 35 bytes, which cuts off nothing but the final padding byte, and that
        // must be refused too.
        cut.bufferViews[0].byteLength -= 1;
        const gmdc_host::Result<AccessorValues> refused =
            ReadAccessor(cut, 0, RuleOf(c.type, c.componentType));
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.message().find("reaches beyond"), std::string::npos) << refused.message();
    }
}

TEST(GltfAccessors, SparseMatrixValuesArePaddedElementsToo) {
    // Two MAT3 of bytes without a view, element 1 set by one sparse value.
    const std::vector<double> value = Values(9, 1, 1);
    tinygltf::Model gltf = ModelOf(TINYGLTF_TYPE_MAT3, kUByte, value, 1); // view 0: the value
    tinygltf::Buffer indices;
    indices.data = {1};
    gltf.buffers.push_back(indices);
    tinygltf::BufferView indexView;
    indexView.buffer = 1;
    indexView.byteLength = 1;
    gltf.bufferViews.push_back(indexView);
    // This reference stays valid because nothing is added to the accessors after it is taken; the
    // buffers and views were appended before.
    tinygltf::Accessor& a = gltf.accessors[0];
    // With no base view the elements start as zeros. The count covers both elements, the sparse
    // count only the one replaced, whose 12 padded bytes are in view 0.
    a.bufferView = -1;
    a.count = 2;
    a.sparse.isSparse = true;
    a.sparse.count = 1;
    a.sparse.indices.bufferView = 1;
    a.sparse.indices.byteOffset = 0; // tinygltf leaves the sparse members unset
    a.sparse.indices.componentType = kUByte;
    a.sparse.values.bufferView = 0;
    a.sparse.values.byteOffset = 0;
    const gmdc_host::Result<AccessorValues> read =
        ReadAccessor(gltf, 0, RuleOf(TINYGLTF_TYPE_MAT3, kUByte));
    ASSERT_TRUE(read.ok()) << read.message();
    // Element 0 stays zero and element 1 is 1 to 9. Padding read as data would show up as 238
    // (0xee) after the 3.
    std::vector<double> expected(9, 0.0);
    expected.insert(expected.end(), value.begin(), value.end());
    EXPECT_EQ(read.value().values, expected);

    // Sparse indices of a signed type are refused.
    gltf.accessors[0].sparse.indices.componentType = kByte;
    const gmdc_host::Result<AccessorValues> refused =
        ReadAccessor(gltf, 0, RuleOf(TINYGLTF_TYPE_MAT3, kUByte));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("sparse indices"), std::string::npos) << refused.message();
}

TEST(GltfAccessors, ComponentTypesNoAccessorMayHaveAreRefusedWhateverTheRule) {
    for (int componentType : {kInt, kDouble}) {
        SCOPED_TRACE(componentType);
        // Built as unsigned int because the layout has no size for the refused types, then
        // relabelled. The rule names the refused type, so the reader itself has to reject it.
        tinygltf::Model gltf = ModelOf(TINYGLTF_TYPE_SCALAR, kUInt, {7, 8}, 2);
        gltf.accessors[0].componentType = componentType;
        const gmdc_host::Result<AccessorValues> read =
            ReadAccessor(gltf, 0, RuleOf(TINYGLTF_TYPE_SCALAR, componentType));
        ASSERT_FALSE(read.ok());
        // The message is checked because two doubles would need 16 bytes and the view has 8: a
        // refusal for length must not pass as one for the type.
        EXPECT_NE(read.message().find("component type this attribute cannot have"),
                  std::string::npos)
            << read.message();
    }
}

} // namespace
