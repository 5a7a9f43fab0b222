// The decoders of compressed glTF data, fed files made here with Draco's and
// meshoptimizer's own encoders: every mode and filter comes back as the plain
// data, malformed or implausible data is refused with a reason before anything
// large is made, and no cut or changed byte crashes them.
#include "gltf_accessors.h"
#include "gltf_compression.h"

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>

namespace {

using gmdc_gltf::AccessorValues;
using gmdc_gltf::DecodeCompressedData;
using gmdc_gltf::ReadAccessor;
using tinygltf::Value;

Value Object(std::map<std::string, Value> members) {
    return Value(Value::Object(std::move(members)));
}

// A view of -1 is tinygltf's value for an accessor without a view, which is how the accessors of a
// Draco primitive start out here. The byte offset stays at its default.
tinygltf::Accessor MakeAccessor(int view, int componentType, int type, size_t count,
                                bool normalized = false) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    a.normalized = normalized;
    return a;
}

// Reads one accessor as a flat list, the components of each element side by side. A failed read is
// recorded with EXPECT and gives an empty list, so that the caller's comparison fails too instead
// of working on missing data.
std::vector<double> Read(const tinygltf::Model& gltf, int accessor, int type,
                         std::vector<int> componentTypes) {
    gmdc_gltf::AccessorRule rule;
    rule.types = {type};
    rule.componentTypes = std::move(componentTypes);
    // Some cases use normalized integers, which this rule has to let through. The accessor's own
    // flag still says whether it is one.
    rule.allowNormalized = true;
    const gmdc_host::Result<AccessorValues> read = ReadAccessor(gltf, accessor, rule);
    EXPECT_TRUE(read.ok()) << read.message();
    return read.ok() ? read.value().values : std::vector<double>();
}

// ---- meshopt ----------------------------------------------------------------

// One compressed view in buffer 0, an empty fallback buffer 1 as the view's
// home, and one accessor on the view.
struct MeshoptCase {
    // More than a label: the test compares the cases named "quaternion" and "exponential" in their
    // own way, so renaming one changes how it is checked.
    const char* name;
    const char* mode;
    // Null leaves the property out of the extension. The string "NONE" writes it out, so both ways
    // of asking for no filter are covered.
    const char* filter;
    // Bytes per decoded element. It may be larger than the components need, and then the rest is
    // padding.
    size_t stride;
    int componentType;
    int type;
    bool normalized;
    // Plain values (count × components) and their encoding into stride-sized elements.
    std::vector<float> plain;
    // Turns the plain floats into the filter's stored form before compression. Left empty, the
    // values are stored as they are.
    std::function<std::vector<unsigned char>(const std::vector<float>&, size_t count)> filterEncode;
    // An absolute error for most cases, but relative to the value for "exponential", and for
    // "quaternion" the allowed distance of the dot product from 1. Triangle lists are compared
    // exactly and don't use it.
    double tolerance;
};

// Takes up to four components, the size of the local array. The sines make values of mixed sign
// that are the same in every run, then each vector is divided by its length: the first one of
// three, 0.841, -0.757, 0.657, has length 1.309 and becomes 0.643, -0.578, 0.502.
std::vector<float> UnitVectors(size_t count, int components) {
    std::vector<float> v;
    for (size_t i = 0; i < count; ++i) {
        float c[4];
        double len = 0;
        for (int k = 0; k < components; ++k) {
            c[k] = std::sin(static_cast<float>(i * 7 + static_cast<size_t>(k) * 3 + 1));
            len += c[k] * c[k];
        }
        for (int k = 0; k < components; ++k)
            v.push_back(static_cast<float>(c[k] / std::sqrt(len)));
    }
    return v;
}

// Elements, not values: 300 floats of VEC3 are 100. Every type other than SCALAR and VEC3 counts
// as four components, so a case with VEC2 would need a branch here.
size_t Count(const MeshoptCase& c) {
    const int components = c.type == TINYGLTF_TYPE_SCALAR ? 1
                           : c.type == TINYGLTF_TYPE_VEC3 ? 3
                                                          : 4;
    return c.plain.size() / static_cast<size_t>(components);
}

// The bytes the decoder should end up with before any filter is undone: the filter encoder's
// output if the case has one, else the floats or integers laid out at the case's stride.
std::vector<unsigned char> RawElements(const MeshoptCase& c) {
    const size_t count = Count(c);
    if (c.filterEncode)
        return c.filterEncode(c.plain, count);
    // Filled with zeros, so that the padding of a wider stride has a fixed value: with stride 16,
    // bytes 12 to 15 of each position stay zero.
    std::vector<unsigned char> raw(count * c.stride, 0);
    if (c.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
        const size_t components = c.plain.size() / count;
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&raw[i * c.stride], &c.plain[i * components], components * 4);
    } else {
        for (size_t i = 0; i < count; ++i) {
            // Integer cases here are scalars, one per element. The copy takes the low bytes of a
            // 32-bit value, so the stride can be at most 4 and the value has to fit: with stride
            // 2, index 91 is stored as 5b 00 in hex.
            const uint32_t v = static_cast<uint32_t>(c.plain[i]);
            std::memcpy(&raw[i * c.stride], &v, c.stride); // little-endian host
        }
    }
    return raw;
}

// The mode picks the encoder. ATTRIBUTES packs the raw elements, while the index modes take the
// plain values as 32-bit indices whatever the stride, which only tells the decoder how wide to
// write them.
std::vector<unsigned char> Compress(const MeshoptCase& c) {
    const std::vector<unsigned char> raw = RawElements(c);
    const size_t count = Count(c);
    std::vector<unsigned char> out;
    if (std::string(c.mode) == "ATTRIBUTES") {
        // The encoder needs room for the worst case and returns the size it used, so the buffer is
        // first made as large as the bound and then trimmed. The index branches below do the same.
        out.resize(meshopt_encodeVertexBufferBound(count, c.stride));
        out.resize(meshopt_encodeVertexBuffer(out.data(), out.size(), raw.data(), count, c.stride));
    } else {
        std::vector<unsigned int> indices(count);
        for (size_t i = 0; i < count; ++i)
            indices[i] = static_cast<unsigned int>(c.plain[i]);
        if (std::string(c.mode) == "TRIANGLES") {
            // 1024 is the vertex count the bound is worked out for, so every index has to be
            // lower. The triangle cases reach 91 and the sequence stays under 600.
            out.resize(meshopt_encodeIndexBufferBound(count, 1024));
            out.resize(meshopt_encodeIndexBuffer(out.data(), out.size(), indices.data(), count));
        } else {
            out.resize(meshopt_encodeIndexSequenceBound(count, 1024));
            out.resize(meshopt_encodeIndexSequence(out.data(), out.size(), indices.data(), count));
        }
    }
    return out;
}

tinygltf::Model MeshoptModel(const MeshoptCase& c, const std::vector<unsigned char>& compressed) {
    tinygltf::Model gltf;
    // The quantization name is listed beside the compression so that the test can see one name go
    // and the other stay.
    gltf.extensionsUsed = {"EXT_meshopt_compression", "KHR_mesh_quantization"};
    gltf.extensionsRequired = gltf.extensionsUsed;
    tinygltf::Buffer data, fallback;
    data.data = compressed;
    // The fallback buffer holds no bytes, only the flag. Reading the view before it is decoded
    // therefore finds no data.
    fallback.extensions["EXT_meshopt_compression"] = Object({{"fallback", Value(true)}});
    gltf.buffers = {data, fallback};
    tinygltf::BufferView view;
    // The view itself describes the decoded data: it lies in the fallback buffer and is count
    // times stride long, 100 × 12 = 1200 bytes for the first case. Where the compressed bytes are
    // and how many there are is told only by the extension.
    view.buffer = 1;
    view.byteLength = Count(c) * c.stride;
    // glTF allows a view's byteStride for vertex attributes only, so index views go without and
    // give their stride in the extension alone.
    if (std::string(c.mode) == "ATTRIBUTES")
        view.byteStride = c.stride;
    std::map<std::string, Value> ext = {{"buffer", Value(0)},
                                        {"byteLength", Value(static_cast<int>(compressed.size()))},
                                        {"byteStride", Value(static_cast<int>(c.stride))},
                                        {"count", Value(static_cast<int>(Count(c)))},
                                        {"mode", Value(std::string(c.mode))}};
    if (c.filter)
        ext["filter"] = Value(std::string(c.filter));
    view.extensions["EXT_meshopt_compression"] = Object(ext);
    gltf.bufferViews = {view};
    gltf.accessors = {MakeAccessor(0, c.componentType, c.type, Count(c), c.normalized)};
    return gltf;
}

// The order matters: the refusal test takes entry 0 as its vertex data and entry 6 as its triangle
// data. New cases belong at the end.
std::vector<MeshoptCase> MeshoptCases() {
    std::vector<float> positions, indices, sequence, scalars;
    // A hundred positions on steps of 1/8 from -6 to 6, which floats hold exactly, so the
    // unfiltered cases can ask for a tolerance of 0. Point 1, component 2 gives 23 / 8 - 6 =
    // -3.125.
    for (int i = 0; i < 100; ++i)
        for (int k = 0; k < 3; ++k)
            positions.push_back(static_cast<float>((i * 13 + k * 5) % 97) / 8.0f - 6.0f);
    // Odd triangles list their corners backwards to keep one winding along the strip: triangle 0
    // is 0, 1, 2 and triangle 1 is 3, 2, 1. That makes 270 indices, the highest being 91.
    for (int t = 0; t < 90; ++t) // a strip of triangles over 92 vertices
        for (int k : {0, 1, 2})
            indices.push_back(static_cast<float>(t + (t % 2 ? 2 - k : k)));
    // Steps of 37 that fall back at 600: entry 16 is 592 and entry 17 is 29. Seventy entries are
    // no multiple of 3, which this mode must accept.
    for (int i = 0; i < 70; ++i)
        sequence.push_back(static_cast<float>((i * 37) % 600));
    // Magnitudes from 1 to about 23900, every third one negative, so the exponents differ widely
    // from value to value.
    for (int i = 0; i < 60; ++i)
        scalars.push_back(static_cast<float>(std::pow(1.7, i % 20) * (i % 3 ? 1 : -1)));
    // Makes an encoder for a given bit count and stride, as the 8-bit and 16-bit cases differ only
    // in these two numbers.
    auto oct = [](int bits, size_t stride) {
        return [bits, stride](const std::vector<float>& v, size_t count) {
            // The library's encoder reads four floats per vector, so each plain vector of three
            // gets a fourth, 1. The accessor is a VEC3 and passes over that component when the
            // result is read.
            std::vector<float> four;
            for (size_t i = 0; i < count; ++i)
                four.insert(four.end(), {v[i * 3], v[i * 3 + 1], v[i * 3 + 2], 1.0f});
            std::vector<unsigned char> out(count * stride);
            meshopt_encodeFilterOct(out.data(), count, stride, bits, four.data());
            return out;
        };
    };
    // Stores four 16-bit numbers per quaternion, hence 8 bytes an element, with 12 bits of
    // precision. The case's tolerance of 2e-3 leaves room for that loss.
    auto quat = [](const std::vector<float>& v, size_t count) {
        std::vector<unsigned char> out(count * 8);
        meshopt_encodeFilterQuat(out.data(), count, 8, 12, v.data());
        return out;
    };
    // One float per 4-byte element, kept to 20 bits. The relative error is around one millionth,
    // below the 1e-5 the case allows.
    auto exp = [](const std::vector<float>& v, size_t count) {
        std::vector<unsigned char> out(count * 4);
        meshopt_encodeFilterExp(out.data(), count, 4, 20, v.data());
        return out;
    };
    const int f = TINYGLTF_COMPONENT_TYPE_FLOAT;
    // A tolerance of 0 marks data that must come back exactly. The filtered rows allow an error
    // that suits their bits: one step of a normalized byte is 1/127, about 0.008, and of a 16-bit
    // value about 0.00003.
    return {
        {"attributes", "ATTRIBUTES", nullptr, 12, f, TINYGLTF_TYPE_VEC3, false, positions, {}, 0},
        {"attributes in a wider stride",
         "ATTRIBUTES",
         "NONE",
         16,
         f,
         TINYGLTF_TYPE_VEC3,
         false,
         positions,
         {},
         0},
        {"octahedral, 8 bits", "ATTRIBUTES", "OCTAHEDRAL", 4, TINYGLTF_COMPONENT_TYPE_BYTE,
         TINYGLTF_TYPE_VEC3, true, UnitVectors(50, 3), oct(8, 4), 0.03},
        {"octahedral, 16 bits", "ATTRIBUTES", "OCTAHEDRAL", 8, TINYGLTF_COMPONENT_TYPE_SHORT,
         TINYGLTF_TYPE_VEC3, true, UnitVectors(50, 3), oct(16, 8), 2e-4},
        {"quaternion", "ATTRIBUTES", "QUATERNION", 8, TINYGLTF_COMPONENT_TYPE_SHORT,
         TINYGLTF_TYPE_VEC4, true, UnitVectors(40, 4), quat, 2e-3},
        {"exponential", "ATTRIBUTES", "EXPONENTIAL", 4, f, TINYGLTF_TYPE_SCALAR, false, scalars,
         exp, 1e-5},
        {"triangles, 16-bit",
         "TRIANGLES",
         nullptr,
         2,
         TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
         TINYGLTF_TYPE_SCALAR,
         false,
         indices,
         {},
         0},
        {"triangles, 32-bit",
         "TRIANGLES",
         nullptr,
         4,
         TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
         TINYGLTF_TYPE_SCALAR,
         false,
         indices,
         {},
         0},
        {"index sequence",
         "INDICES",
         nullptr,
         4,
         TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
         TINYGLTF_TYPE_SCALAR,
         false,
         sequence,
         {},
         0},
    };
}

// Each case is compressed, wrapped in a model and decoded in place. The model must then look as if
// it had not been compressed, and its accessor must give the plain values.
TEST(GltfCompression, MeshoptModesAndFiltersComeBackAsThePlainData) {
    for (const MeshoptCase& c : MeshoptCases()) {
        SCOPED_TRACE(c.name);
        tinygltf::Model gltf = MeshoptModel(c, Compress(c));
        const gmdc_host::Status decoded = DecodeCompressedData(&gltf);
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        // The name of the compression has to leave both lists, or a later reader would refuse the
        // file for an extension that is no longer in it. The other name must stay.
        EXPECT_EQ(gltf.extensionsUsed, std::vector<std::string>{"KHR_mesh_quantization"});
        EXPECT_EQ(gltf.extensionsRequired, std::vector<std::string>{"KHR_mesh_quantization"});
        EXPECT_TRUE(gltf.bufferViews[0].extensions.empty());
        EXPECT_TRUE(gltf.buffers[1].extensions.empty());
        EXPECT_TRUE(gltf.buffers[1].data.empty()) << "the fallback buffer is left alone";
        const std::vector<double> values = Read(gltf, 0, c.type, {c.componentType});
        // The loops below index both lists by the same position, so a difference in size has to
        // end the test here.
        ASSERT_EQ(values.size(), c.plain.size());
        if (std::string(c.name) == "quaternion") {
            // q and -q are one rotation.
            for (size_t i = 0; i < values.size(); i += 4) {
                // Two unit quaternions for the same rotation have a dot product of 1 or -1. Taking
                // the absolute value accepts either sign, while any other rotation gives less than
                // 1.
                double dot = 0;
                for (size_t k = 0; k < 4; ++k)
                    dot += values[i + k] * c.plain[i + k];
                EXPECT_NEAR(std::fabs(dot), 1.0, c.tolerance) << "quaternion " << i / 4;
            }
            continue;
        }
        if (std::string(c.mode) == "TRIANGLES") {
            // The codec may start a triangle at another corner; the winding holds.
            auto canonical = [](std::vector<double> list) {
                for (size_t t = 0; t < list.size(); t += 3)
                    std::rotate(list.begin() + static_cast<long>(t),
                                std::min_element(list.begin() + static_cast<long>(t),
                                                 list.begin() + static_cast<long>(t) + 3),
                                list.begin() + static_cast<long>(t) + 3);
                return list;
            };
            EXPECT_EQ(canonical(values),
                      canonical(std::vector<double>(c.plain.begin(), c.plain.end())));
            continue;
        }
        for (size_t i = 0; i < values.size(); ++i) {
            // Makes the tolerance relative for the exponential case: a value of 10000 may be off
            // by 0.1 and a value of 1 by 0.00001. One absolute limit would be too strict for the
            // large values or too loose for the small ones.
            const double scale = std::string(c.name) == "exponential" ? std::fabs(c.plain[i]) : 1;
            EXPECT_NEAR(values[i], c.plain[i], c.tolerance * scale) << "value " << i;
        }
    }
}

// ---- Draco ------------------------------------------------------------------

// A grid of quads with every vertex distinct, on 1/8 steps, so that 14-bit
// positions and 12-bit coordinates round back to the very values.
struct PlainMesh {
    // Entry i of each vertex list belongs to vertex i, so these five lists have the same length.
    // Only the indices, three to a triangle, have a length of their own.
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<uint8_t, 4>> joints;
    std::vector<std::array<float, 4>> weights;
    std::vector<uint32_t> indices;
};

// Makes (n + 1)² vertices, row by row, and 2n² triangles. Grid(6) has 49 vertices, 72 triangles
// and 216 indices; Grid(4) has 25, 32 and 96.
PlainMesh Grid(int n) {
    PlainMesh m;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            // Position x, y alone tells vertices apart, so no two can be taken for one another in
            // the comparison. The third coordinate makes the surface uneven.
            m.positions.push_back({static_cast<float>(x) / 8.0f, static_cast<float>(y) / 8.0f,
                                   static_cast<float>((x * y) % 5) / 8.0f});
            m.normals.push_back({0, 0, 1});
            m.uvs.push_back({static_cast<float>(x) / 8.0f, static_cast<float>(y) / 8.0f});
            m.joints.push_back({static_cast<uint8_t>(x % 65), static_cast<uint8_t>(y % 65), 64, 0});
            // Halves and quarters are exact in floats and add up to 1.
            m.weights.push_back({0.5f, 0.25f, 0.25f, 0});
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The corners of one quad: a, its neighbour b, and c and d one row further. For the
            // first quad of Grid(6) they are 0, 1, 7 and 8, giving triangles 0, 1, 8 and 0, 8, 7.
            // Both wind the same way round.
            const uint32_t a = static_cast<uint32_t>(y * (n + 1) + x), b = a + 1,
                           c = a + static_cast<uint32_t>(n) + 1, d = c + 1;
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        }
    return m;
}

template <typename T, size_t N>
int AddDracoAttribute(draco::Mesh* mesh, draco::GeometryAttribute::Type type,
                      draco::DataType dataType, const std::vector<std::array<T, N>>& values) {
    // Returns the attribute's id in the mesh, the number by which the glTF extension later refers
    // to it.
    draco::GeometryAttribute ga;
    ga.Init(type, nullptr, N, dataType, false, sizeof(T) * N, 0);
    // The second argument asks for the identity mapping, where value i belongs to point i. The
    // list must therefore have one value for each point of the mesh.
    const int id = mesh->AddAttribute(ga, true, static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        mesh->attribute(id)->SetAttributeValue(draco::AttributeValueIndex(static_cast<uint32_t>(i)),
                                               values[i].data());
    return id;
}

struct DracoStream {
    // The compressed stream together with the id each glTF attribute name has in it. The stream
    // doesn't carry the glTF names, so the two must be kept together.
    std::vector<unsigned char> bytes;
    std::map<std::string, int> ids;
};

// Adds the five attributes in a fixed order, so two meshes encoded here get the same ids. The test
// with shared accessors counts on that.
DracoStream EncodeDraco(const PlainMesh& m, int method) {
    draco::Mesh mesh;
    mesh.set_num_points(static_cast<uint32_t>(m.positions.size()));
    DracoStream s;
    s.ids["POSITION"] = AddDracoAttribute(&mesh, draco::GeometryAttribute::POSITION,
                                          draco::DT_FLOAT32, m.positions);
    s.ids["NORMAL"] =
        AddDracoAttribute(&mesh, draco::GeometryAttribute::NORMAL, draco::DT_FLOAT32, m.normals);
    s.ids["TEXCOORD_0"] =
        AddDracoAttribute(&mesh, draco::GeometryAttribute::TEX_COORD, draco::DT_FLOAT32, m.uvs);
    // Joints and weights both go in as GENERIC, so their type can't tell them apart and only the
    // id does. Neither is quantized, so both come back exactly.
    s.ids["JOINTS_0"] =
        AddDracoAttribute(&mesh, draco::GeometryAttribute::GENERIC, draco::DT_UINT8, m.joints);
    s.ids["WEIGHTS_0"] =
        AddDracoAttribute(&mesh, draco::GeometryAttribute::GENERIC, draco::DT_FLOAT32, m.weights);
    for (size_t i = 0; i < m.indices.size(); i += 3)
        mesh.AddFace({draco::PointIndex(m.indices[i]), draco::PointIndex(m.indices[i + 1]),
                      draco::PointIndex(m.indices[i + 2])});
    draco::Encoder encoder;
    encoder.SetEncodingMethod(method);
    // Grid(6) spans 0.75, and 14 bits cut that into steps of about 0.00005, far finer than the 1/8
    // between the grid's values.
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::TEX_COORD, 12);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
    draco::EncoderBuffer buffer;
    const draco::Status status = encoder.EncodeMeshToBuffer(mesh, &buffer);
    EXPECT_TRUE(status.ok()) << status.error_msg_string();
    // Copied out, since the encoder's buffer ends with this function.
    s.bytes.assign(buffer.data(), buffer.data() + buffer.size());
    return s;
}

// A file as the glTF encoders write one: the primitive's accessors have no
// views; the indices accessor is left out when withIndices is false (as a
// reader that had to drop it before parsing hands it over).
tinygltf::Model DracoModel(const PlainMesh& m, const DracoStream& s, bool withIndices) {
    // Accessors 0 to 4 are position, normal, texture coordinate, joints and weights, and 5 is the
    // indices. The tests below change and check them by these numbers, so the order must stay.
    tinygltf::Model gltf;
    gltf.extensionsUsed = {"KHR_draco_mesh_compression"};
    gltf.extensionsRequired = gltf.extensionsUsed;
    tinygltf::Buffer buffer;
    buffer.data = s.bytes;
    gltf.buffers = {buffer};
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteLength = s.bytes.size();
    gltf.bufferViews = {view};
    const size_t n = m.positions.size();
    const int f = TINYGLTF_COMPONENT_TYPE_FLOAT;
    // The accessors tell type and count but have no view. The decoder has to supply the data, and
    // can check the stream against these counts.
    gltf.accessors = {
        MakeAccessor(-1, f, TINYGLTF_TYPE_VEC3, n), MakeAccessor(-1, f, TINYGLTF_TYPE_VEC3, n),
        MakeAccessor(-1, f, TINYGLTF_TYPE_VEC2, n),
        MakeAccessor(-1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, n),
        MakeAccessor(-1, f, TINYGLTF_TYPE_VEC4, n)};
    tinygltf::Primitive prim;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    prim.attributes = {
        {"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}, {"JOINTS_0", 3}, {"WEIGHTS_0", 4}};
    // Without this block the primitive's indices stay at tinygltf's default of -1, although the
    // stream still holds the triangles.
    if (withIndices) {
        gltf.accessors.push_back(MakeAccessor(-1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                              TINYGLTF_TYPE_SCALAR, m.indices.size()));
        prim.indices = 5;
    }
    std::map<std::string, Value> ids;
    for (const auto& [name, id] : s.ids)
        ids[name] = Value(id);
    // The view with the stream and the id of each attribute by name: all that links the primitive
    // to its compressed data.
    prim.extensions["KHR_draco_mesh_compression"] =
        Object({{"bufferView", Value(0)}, {"attributes", Object(ids)}});
    tinygltf::Mesh mesh;
    mesh.primitives = {prim};
    gltf.meshes = {mesh};
    return gltf;
}

// Every triangle as its three corners' values, starting at the least corner,
// so that a decoder free to renumber vertices and rotate corners compares equal.
using Corner = std::vector<long>;
// Takes flat lists, one per attribute, where attribute a has components[a] values for each vertex.
// Corners hold values instead of vertex numbers, so two meshes with their vertices in a different
// order still compare equal.
std::vector<std::array<Corner, 3>> Triangles(const std::vector<std::vector<double>>& attributes,
                                             const std::vector<int>& components,
                                             const std::vector<double>& indices) {
    std::vector<std::array<Corner, 3>> triangles;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        std::array<Corner, 3> tri;
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(indices[t + static_cast<size_t>(k)]);
            // Appends the vertex's values from all attributes, rounded to steps of 1/64. A
            // quantized 0.12504 and the plain 0.125 both give 8, so small losses disappear while a
            // whole grid step, 8 units, still shows.
            for (size_t a = 0; a < attributes.size(); ++a)
                for (int c = 0; c < components[a]; ++c)
                    tri[static_cast<size_t>(k)].push_back(
                        std::lround(attributes[a][v * static_cast<size_t>(components[a]) +
                                                  static_cast<size_t>(c)] *
                                    64));
        }
        // Rotating rather than sorting keeps the winding, so a flipped triangle compares as
        // different. The least corner is unique because the vertices differ in position.
        std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
        triangles.push_back(tri);
    }
    // Sorting the triangles makes the order in which the decoder returns them irrelevant. A lost
    // or doubled triangle still shows in the list.
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

std::vector<std::array<Corner, 3>> PlainTriangles(const PlainMesh& m) {
    // The order of the attributes and the component counts 3, 3, 2, 4, 4 must match
    // DecodedTriangles, as the corners are compared value by value.
    std::vector<std::vector<double>> attributes(5);
    for (size_t i = 0; i < m.positions.size(); ++i) {
        attributes[0].insert(attributes[0].end(), m.positions[i].begin(), m.positions[i].end());
        attributes[1].insert(attributes[1].end(), m.normals[i].begin(), m.normals[i].end());
        attributes[2].insert(attributes[2].end(), m.uvs[i].begin(), m.uvs[i].end());
        attributes[3].insert(attributes[3].end(), m.joints[i].begin(), m.joints[i].end());
        attributes[4].insert(attributes[4].end(), m.weights[i].begin(), m.weights[i].end());
    }
    return Triangles(attributes, {3, 3, 2, 4, 4},
                     std::vector<double>(m.indices.begin(), m.indices.end()));
}

std::vector<std::array<Corner, 3>> DecodedTriangles(const tinygltf::Model& gltf) {
    // Looks only at the first primitive of the first mesh. A test that wants another one has to
    // bring it to this place.
    const tinygltf::Primitive& p = gltf.meshes[0].primitives[0];
    const int f = TINYGLTF_COMPONENT_TYPE_FLOAT;
    std::vector<std::vector<double>> attributes = {
        Read(gltf, p.attributes.at("POSITION"), TINYGLTF_TYPE_VEC3, {f}),
        Read(gltf, p.attributes.at("NORMAL"), TINYGLTF_TYPE_VEC3, {f}),
        Read(gltf, p.attributes.at("TEXCOORD_0"), TINYGLTF_TYPE_VEC2, {f}),
        Read(gltf, p.attributes.at("JOINTS_0"), TINYGLTF_TYPE_VEC4,
             {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE}),
        Read(gltf, p.attributes.at("WEIGHTS_0"), TINYGLTF_TYPE_VEC4, {f})};
    // Both widths are allowed, because the decoder picks the type itself when the file has no
    // indices accessor.
    const std::vector<double> indices =
        Read(gltf, p.indices, TINYGLTF_TYPE_SCALAR,
             {TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT});
    return Triangles(attributes, {3, 3, 2, 4, 4}, indices);
}

// Both Draco methods are tried, and edgebreaker once more without an indices accessor. That method
// may renumber the vertices, so the result is compared as triangles, not as raw lists.
TEST(GltfCompression, DracoPrimitivesComeBackAsTheirTrianglesAndVertices) {
    const PlainMesh grid = Grid(6);
    const struct {
        const char* name;
        int method;
        bool withIndices;
    } cases[] = {
        {"sequential", draco::MESH_SEQUENTIAL_ENCODING, true},
        {"edgebreaker", draco::MESH_EDGEBREAKER_ENCODING, true},
        {"edgebreaker, indices accessor left out", draco::MESH_EDGEBREAKER_ENCODING, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tinygltf::Model gltf = DracoModel(grid, EncodeDraco(grid, c.method), c.withIndices);
        const gmdc_host::Status decoded = DecodeCompressedData(&gltf);
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_TRUE(gltf.extensionsUsed.empty());
        EXPECT_TRUE(gltf.extensionsRequired.empty());
        const tinygltf::Primitive& p = gltf.meshes[0].primitives[0];
        EXPECT_TRUE(p.extensions.empty());
        // Must hold before the index is used below. In the third case the primitive starts with
        // -1, so the decoder has to add an accessor of its own.
        ASSERT_GE(p.indices, 0);
        if (c.withIndices) {
            EXPECT_EQ(p.indices, 5) << "the file's own indices accessor is filled";
        }
        // The position accessor is filled in place, not replaced by a new one. The indices must
        // number 216, three for each of the 72 triangles.
        EXPECT_EQ(p.attributes.at("POSITION"), 0);
        EXPECT_EQ(gltf.accessors[static_cast<size_t>(p.indices)].count, grid.indices.size());
        EXPECT_EQ(DecodedTriangles(gltf), PlainTriangles(grid));
    }
}

// Two primitives name the same accessors but have streams of their own. Filling the accessors in
// place for both would leave the first with the second one's data.
TEST(GltfCompression, AnAccessorSharedByTwoDracoPrimitivesKeepsEachOnesData) {
    const PlainMesh a = Grid(3);
    // The second mesh is the first raised by 1, so each vertex differs in position and mixed-up
    // data can't pass.
    PlainMesh b = a;
    for (auto& p : b.positions)
        p[2] += 1.0f;
    tinygltf::Model gltf = DracoModel(a, EncodeDraco(a, draco::MESH_SEQUENTIAL_ENCODING), true);
    const DracoStream sb = EncodeDraco(b, draco::MESH_SEQUENTIAL_ENCODING);
    tinygltf::Buffer second;
    second.data = sb.bytes;
    gltf.buffers.push_back(second);
    tinygltf::BufferView view;
    view.buffer = 1;
    view.byteLength = sb.bytes.size();
    gltf.bufferViews.push_back(view);
    tinygltf::Primitive prim = gltf.meshes[0].primitives[0]; // the same accessors
    // Only the view changes. The attribute ids can be taken over because both streams were encoded
    // with the attributes in the same order.
    prim.extensions["KHR_draco_mesh_compression"] =
        Object({{"bufferView", Value(1)},
                {"attributes", prim.extensions["KHR_draco_mesh_compression"].Get("attributes")}});
    tinygltf::Mesh mesh;
    mesh.primitives = {prim};
    gltf.meshes.push_back(mesh);
    const gmdc_host::Status decoded = DecodeCompressedData(&gltf);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(DecodedTriangles(gltf), PlainTriangles(a));
    // DecodedTriangles reads mesh 0, so the first mesh is removed from a copy to bring the second
    // one there. Accessors, views and buffers stay, and with them all the numbers the primitive
    // uses.
    tinygltf::Model onlySecond = gltf;
    onlySecond.meshes.erase(onlySecond.meshes.begin());
    EXPECT_EQ(DecodedTriangles(onlySecond), PlainTriangles(b));
}

// A MAT3 attribute of bytes comes back laid out as its accessor says: each
// column of three bytes padded to four, 12 bytes an element.
TEST(GltfCompression, DracoMatrixAttributesOfBytesComeBackWithPaddedColumns) {
    const PlainMesh grid = Grid(3);
    // Byte k of vertex v is 9v + k. With the 16 vertices of Grid(3) the highest is 143, so no byte
    // overflows and all 144 differ: a shifted or swapped column would show.
    std::vector<std::array<uint8_t, 9>> matrices;
    for (size_t v = 0; v < grid.positions.size(); ++v) {
        std::array<uint8_t, 9> m;
        for (size_t k = 0; k < 9; ++k)
            m[k] = static_cast<uint8_t>(v * 9 + k);
        matrices.push_back(m);
    }
    for (int method : {draco::MESH_SEQUENTIAL_ENCODING, draco::MESH_EDGEBREAKER_ENCODING}) {
        SCOPED_TRACE(method);
        draco::Mesh mesh;
        mesh.set_num_points(static_cast<uint32_t>(grid.positions.size()));
        const int position = AddDracoAttribute(&mesh, draco::GeometryAttribute::POSITION,
                                               draco::DT_FLOAT32, grid.positions);
        const int matrix =
            AddDracoAttribute(&mesh, draco::GeometryAttribute::GENERIC, draco::DT_UINT8, matrices);
        for (size_t i = 0; i < grid.indices.size(); i += 3)
            mesh.AddFace({draco::PointIndex(grid.indices[i]),
                          draco::PointIndex(grid.indices[i + 1]),
                          draco::PointIndex(grid.indices[i + 2])});
        draco::Encoder encoder;
        encoder.SetEncodingMethod(method);
        // Only the positions are quantized. The matrix bytes have to come back exactly.
        encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
        draco::EncoderBuffer encoded;
        ASSERT_TRUE(encoder.EncodeMeshToBuffer(mesh, &encoded).ok());

        tinygltf::Model gltf;
        tinygltf::Buffer buffer;
        buffer.data.assign(encoded.data(), encoded.data() + encoded.size());
        gltf.buffers = {buffer};
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteLength = encoded.size();
        gltf.bufferViews = {view};
        const size_t n = grid.positions.size();
        // Accessor 0 is the position, 1 the matrix and 2 the indices. As in DracoModel they have
        // no views yet.
        gltf.accessors = {
            MakeAccessor(-1, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n),
            MakeAccessor(-1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_MAT3, n),
            MakeAccessor(-1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                         grid.indices.size())};
        tinygltf::Primitive prim;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        prim.attributes = {{"POSITION", 0}, {"_MATRIX", 1}};
        prim.indices = 2;
        prim.extensions["KHR_draco_mesh_compression"] = Object(
            {{"bufferView", Value(0)},
             {"attributes", Object({{"POSITION", Value(position)}, {"_MATRIX", Value(matrix)}})}});
        tinygltf::Mesh gmesh;
        gmesh.primitives = {prim};
        gltf.meshes = {gmesh};

        const gmdc_host::Status decoded = DecodeCompressedData(&gltf);
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        const tinygltf::Primitive& p = gltf.meshes[0].primitives[0];
        const tinygltf::Accessor& a =
            gltf.accessors[static_cast<size_t>(p.attributes.at("_MATRIX"))];
        // Sixteen matrices take 192 bytes with padded columns, where tightly packed ones would
        // take 144. The view's length shows which layout the decoder wrote.
        EXPECT_EQ(gltf.bufferViews[static_cast<size_t>(a.bufferView)].byteLength, n * 12);
        const std::vector<double> read = Read(gltf, p.attributes.at("_MATRIX"), TINYGLTF_TYPE_MAT3,
                                              {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE});
        // The plain matrices are listed without padding, nine values each. The reader must skip
        // the padding bytes for the two sides to match.
        std::vector<double> plainMatrices;
        for (const auto& m : matrices)
            plainMatrices.insert(plainMatrices.end(), m.begin(), m.end());
        std::vector<double> plainPositions;
        for (const auto& q : grid.positions)
            plainPositions.insert(plainPositions.end(), q.begin(), q.end());
        const int f = TINYGLTF_COMPONENT_TYPE_FLOAT;
        EXPECT_EQ(
            Triangles({Read(gltf, p.attributes.at("POSITION"), TINYGLTF_TYPE_VEC3, {f}), read},
                      {3, 9},
                      Read(gltf, p.indices, TINYGLTF_TYPE_SCALAR,
                           {TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT})),
            Triangles({plainPositions, plainMatrices}, {3, 9},
                      std::vector<double>(grid.indices.begin(), grid.indices.end())));
    }
}

// ---- refusals ---------------------------------------------------------------

Value& MeshoptExt(tinygltf::Model& g) {
    // Returns a reference for changes in place. On a map, operator[] adds a missing entry, so this
    // is meant for models whose view has the extension already.
    return g.bufferViews[0].extensions["EXT_meshopt_compression"];
}
// Copies the members, sets one and puts the whole object back. A member that isn't there yet is
// added, as the filter is in a case that has none.
void SetMember(Value& o, const std::string& key, Value v) {
    Value::Object members = o.Get<Value::Object>();
    members[key] = std::move(v);
    o = Value(std::move(members));
}
Value& DracoExt(tinygltf::Model& g) {
    return g.meshes[0].primitives[0].extensions["KHR_draco_mesh_compression"];
}
// The view starts at byte 0 of buffer 0, so the offset counts from the start of the Draco header:
// the file mark comes first, the version at 5 and 6, the kind of geometry at 7, the flags at 9 and
// 10.
void PatchDraco(tinygltf::Model& g, size_t at, unsigned char byte) {
    g.buffers[0].data[at] = byte;
}

TEST(GltfCompression, MalformedOrImplausibleDataIsRefusedWithAReason) {
    const MeshoptCase vertices = MeshoptCases()[0];
    const MeshoptCase triangles = MeshoptCases()[6];
    const PlainMesh grid = Grid(4);
    // Each stream is encoded once. The rows change only the copy that DracoModel puts into their
    // model.
    const DracoStream edgebreaker = EncodeDraco(grid, draco::MESH_EDGEBREAKER_ENCODING);
    const DracoStream sequential = EncodeDraco(grid, draco::MESH_SEQUENTIAL_ENCODING);
    enum Fixture { kVertices, kTriangles, kEdgebreaker, kSequential };
    // Each row starts from a good model and spoils one thing. Where several checks could catch the
    // change, the row adjusts the related numbers, so that the intended check gives the reason. A
    // null reason marks a change that must still decode.
    const struct {
        const char* name;
        Fixture fixture;
        std::function<void(tinygltf::Model&)> change;
        const char* reason;
    } cases[] = {
        {"unknown mode", kVertices,
         [](auto& g) { SetMember(MeshoptExt(g), "mode", Value(std::string("STRIPS"))); },
         "the mode \"STRIPS\""},
        {"unknown filter", kVertices,
         [](auto& g) { SetMember(MeshoptExt(g), "filter", Value(std::string("FANCY"))); },
         "the filter \"FANCY\""},
        {"stride not a multiple of 4", kVertices,
         [](auto& g) { SetMember(MeshoptExt(g), "byteStride", Value(6)); }, "byteStride"},
        {"stride over 256", kVertices,
         [](auto& g) { SetMember(MeshoptExt(g), "byteStride", Value(260)); }, "byteStride"},
        {"quaternion filter on 4 bytes", kVertices,
         [](auto& g) {
             // Four bytes is an allowed stride in general, but a quaternion needs eight, so it is
             // the pair that gets refused.
             SetMember(MeshoptExt(g), "filter", Value(std::string("QUATERNION")));
             SetMember(MeshoptExt(g), "byteStride", Value(4));
         },
         "QUATERNION"},
        {"filter on indices", kTriangles,
         [](auto& g) { SetMember(MeshoptExt(g), "filter", Value(std::string("EXPONENTIAL"))); },
         "the filter EXPONENTIAL on TRIANGLES"},
        {"triangle count not a multiple of 3", kTriangles,
         [](auto& g) {
             // 269 indices of 2 bytes are 538 bytes. The view's length is set to match, so the
             // count isn't refused for disagreeing with the view.
             SetMember(MeshoptExt(g), "count", Value(269));
             g.bufferViews[0].byteLength = 538;
         },
         "multiple of 3"},
        {"count disagreeing with the view", kVertices,
         [](auto& g) { g.bufferViews[0].byteLength += 12; }, "count × byteStride"},
        {"count far beyond what the bytes can hold", kVertices,
         [](auto& g) {
             // Count and view agree on 12 GiB, so only the few compressed bytes give the claim
             // away. The refusal has to come before room for the result is made. Widening 12 to
             // size_t first keeps the shift from overflowing an int.
             SetMember(MeshoptExt(g), "count", Value(1 << 30));
             g.bufferViews[0].byteLength = size_t(12) << 30;
         },
         "cannot hold"},
        {"compressed bytes outside their buffer", kVertices,
         [](auto& g) { SetMember(MeshoptExt(g), "byteOffset", Value(8)); }, "outside buffer 0"},
        {"compressed bytes in a buffer that does not exist", kVertices,
         [](auto& g) { SetMember(MeshoptExt(g), "buffer", Value(7)); }, "outside buffer 7"},
        {"byteLength that is not a number", kVertices,
         [](auto& g) { SetMember(MeshoptExt(g), "byteLength", Value(std::string("12"))); },
         "missing or not numbers"},
        {"negative count", kVertices, [](auto& g) { SetMember(MeshoptExt(g), "count", Value(-1)); },
         "missing or not numbers"},
        {"vertex data of another version", kVertices, [](auto& g) { g.buffers[0].data[0] = 0xa7; },
         "an unknown version"},
        {"cut vertex data", kVertices,
         [](auto& g) {
             // The stated length shrinks with the buffer, so the bytes lie inside it and the
             // decoder itself has to notice that the stream ends early.
             g.buffers[0].data.resize(g.buffers[0].data.size() / 2);
             SetMember(MeshoptExt(g), "byteLength",
                       Value(static_cast<int>(g.buffers[0].data.size())));
         },
         "malformed or truncated"},
        {"not a Draco stream", kEdgebreaker, [](auto& g) { PatchDraco(g, 0, 'X'); },
         "not a Draco stream"},
        {"Draco version 1.3", kEdgebreaker,
         [](auto& g) {
             // Bytes 5 and 6 are the major and minor version.
             PatchDraco(g, 5, 1);
             PatchDraco(g, 6, 3);
         },
         "version 1.3"},
        {"Draco point cloud", kEdgebreaker, [](auto& g) { PatchDraco(g, 7, 0); },
         "not a triangle mesh"},
        {"Draco metadata", kEdgebreaker, [](auto& g) { PatchDraco(g, 10, 0x80); }, "metadata"},
        {"Draco stream cut in its header", kEdgebreaker,
         [](auto& g) {
             // The header is 11 bytes long, so 9 cut it within its flags. The view shrinks along
             // with the buffer to stay inside it.
             g.buffers[0].data.resize(9);
             g.bufferViews[0].byteLength = 9;
         },
         "ends in its header"},
        {"more triangles than the indices accessor has", kSequential,
         [](auto& g) { g.accessors[5].count -= 3; }, "triangles where the indices accessor"},
        {"more vertices than the accessors have", kSequential,
         [](auto& g) {
             // The stream holds 25 vertices and the accessors now say 24. All five change
             // together, since counts that differ among themselves are refused for another reason.
             for (int a = 0; a < 5; ++a)
                 g.accessors[static_cast<size_t>(a)].count -= 1;
         },
         "vertices where the accessors have"},
        {"edgebreaker vertices beyond the accessors", kEdgebreaker,
         [](auto& g) {
             // Again all five together. Edgebreaker may make its own number of vertices, so this
             // method gets a row beside the sequential one.
             for (int a = 0; a < 5; ++a)
                 g.accessors[static_cast<size_t>(a)].count = 3;
         },
         "vertices where the accessors have"},
        {"accessor counts that differ", kEdgebreaker, [](auto& g) { g.accessors[2].count += 1; },
         "differ in count"},
        {"accessors claiming too many vertices", kEdgebreaker,
         [](auto& g) {
             // A million vertices for a stream made from 25. The claim is refused against a range
             // that starts at 1.
             for (int a = 0; a < 5; ++a)
                 g.accessors[static_cast<size_t>(a)].count = 1000000;
         },
         "vertices (1 to"},
        {"attribute the primitive lacks", kEdgebreaker,
         [](auto& g) { g.meshes[0].primitives[0].attributes.erase("NORMAL"); },
         "NORMAL is compressed but not in the primitive"},
        {"attribute id the stream lacks", kEdgebreaker,
         [](auto& g) {
             // The ids sit in an object inside the extension, so that object is copied, changed
             // and put back. The stream has ids 0 to 4, and 40 names none of them.
             Value& ext = DracoExt(g);
             Value attributes = ext.Get("attributes");
             SetMember(attributes, "NORMAL", Value(40));
             SetMember(ext, "attributes", attributes);
         },
         "the stream has no attribute 40"},
        {"components that differ", kEdgebreaker,
         [](auto& g) { g.accessors[2].type = TINYGLTF_TYPE_VEC3; }, "components where"},
        {"float indices", kEdgebreaker,
         [](auto& g) { g.accessors[5].componentType = TINYGLTF_COMPONENT_TYPE_FLOAT; },
         "not of unsigned integers"},
        {"signed byte indices", kEdgebreaker,
         [](auto& g) { g.accessors[5].componentType = TINYGLTF_COMPONENT_TYPE_BYTE; },
         "not of unsigned integers"},
        {"signed short indices", kEdgebreaker,
         [](auto& g) { g.accessors[5].componentType = TINYGLTF_COMPONENT_TYPE_SHORT; },
         "not of unsigned integers"},
        {"byte indices for 25 vertices", kEdgebreaker,
         [](auto& g) { g.accessors[5].componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE; },
         nullptr}, // fits: decodes
        {"points", kEdgebreaker, [](auto& g) { g.meshes[0].primitives[0].mode = 0; },
         "is not TRIANGLES"},
        {"view that does not exist", kEdgebreaker,
         [](auto& g) { SetMember(DracoExt(g), "bufferView", Value(3)); }, "does not exist"},
        {"view outside its buffer", kEdgebreaker, [](auto& g) { g.bufferViews[0].byteOffset = 4; },
         "lies outside its buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for every row, so that no change carries over to the next.
        tinygltf::Model gltf;
        switch (c.fixture) {
        case kVertices:
            gltf = MeshoptModel(vertices, Compress(vertices));
            break;
        case kTriangles:
            gltf = MeshoptModel(triangles, Compress(triangles));
            break;
        case kEdgebreaker:
            gltf = DracoModel(grid, edgebreaker, true);
            break;
        case kSequential:
            gltf = DracoModel(grid, sequential, true);
            break;
        }
        c.change(gltf);
        const gmdc_host::Status decoded = DecodeCompressedData(&gltf);
        // Byte indices are enough for 25 vertices, whose highest number is 24. That row checks
        // that narrow unsigned indices are not refused along with the signed and float ones.
        if (!c.reason) {
            EXPECT_TRUE(decoded.ok()) << decoded.message();
            continue;
        }
        EXPECT_FALSE(decoded.ok());
        // Looks for the row's own reason, so a refusal by some other check fails the test too.
        EXPECT_NE(decoded.message().find(c.reason), std::string::npos) << decoded.message();
    }
}

// ---- robustness ---------------------------------------------------------------

// Every cut and many single-byte changes of each compressed stream, each in a
// buffer of its own exact size: the decoder refuses with a reason or hands
// back views the accessor reader can read without leaving them.
TEST(GltfCompression, CutOrChangedStreamsNeverCrashTheDecoders) {
    struct Fixture {
        std::string name;
        tinygltf::Model model;
    };
    std::vector<Fixture> fixtures;
    // Nine meshopt cases and two Draco methods give eleven models. Each stays unchanged as the
    // source of the copies spoiled below.
    for (const MeshoptCase& c : MeshoptCases())
        fixtures.push_back({c.name, MeshoptModel(c, Compress(c))});
    const PlainMesh grid = Grid(4);
    for (int method : {draco::MESH_SEQUENTIAL_ENCODING, draco::MESH_EDGEBREAKER_ENCODING})
        fixtures.push_back(
            {"draco " + std::to_string(method), DracoModel(grid, EncodeDraco(grid, method), true)});
    // Takes the model by value, as decoding changes it. Decoded values are not compared, because a
    // changed byte may still form a valid stream with other contents. What counts is that the run
    // survives and that a refusal has a message.
    auto run = [](tinygltf::Model gltf) {
        if (const gmdc_host::Status decoded = DecodeCompressedData(&gltf); !decoded.ok()) {
            EXPECT_FALSE(decoded.message().empty());
            return;
        }
        // The rule lets in each type and component type the fixtures use, so an accessor isn't
        // turned away for its type before its data is read.
        gmdc_gltf::AccessorRule any;
        any.types = {TINYGLTF_TYPE_SCALAR, TINYGLTF_TYPE_VEC2, TINYGLTF_TYPE_VEC3,
                     TINYGLTF_TYPE_VEC4};
        any.componentTypes = {
            TINYGLTF_COMPONENT_TYPE_BYTE,         TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
            TINYGLTF_COMPONENT_TYPE_SHORT,        TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
            TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_COMPONENT_TYPE_FLOAT};
        any.allowNormalized = true;
        for (size_t a = 0; a < gltf.accessors.size(); ++a) {
            const gmdc_host::Result<AccessorValues> read =
                ReadAccessor(gltf, static_cast<int>(a), any);
            if (!read.ok()) {
                EXPECT_FALSE(read.message().empty());
            }
        }
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::vector<unsigned char>& bytes = f.model.buffers[0].data;
        // Starts at 0, an empty stream, and ends one byte short of the whole.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            tinygltf::Model g = f.model;
            g.buffers[0].data.assign(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            // The stream's length is stated in the extension for meshopt and in the view for
            // Draco. It is lowered with the cut, because otherwise the bounds check would refuse
            // at once and the decoder would not see the shortened data.
            if (g.bufferViews[0].extensions.count("EXT_meshopt_compression"))
                SetMember(MeshoptExt(g), "byteLength", Value(static_cast<int>(cut)));
            else
                g.bufferViews[0].byteLength = cut;
            run(std::move(g));
        }
        // Three changes for each byte: the lowest bit, the highest bit and all eight. As each is
        // an exclusive or with a value other than zero, the byte is sure to change.
        for (size_t at = 0; at < bytes.size(); ++at)
            for (const unsigned char flip :
                 std::initializer_list<unsigned char>{0x01, 0x80, 0xff}) {
                tinygltf::Model g = f.model;
                g.buffers[0].data[at] ^= flip;
                run(std::move(g));
            }
    }
}

// Decoding must be harmless for a plain file: it succeeds, adds no buffer and leaves the name of
// an unrelated extension in the list.
TEST(GltfCompression, AFileWithoutCompressedDataIsLeftAsItIs) {
    tinygltf::Model gltf;
    gltf.extensionsUsed = {"KHR_mesh_quantization"};
    tinygltf::Buffer buffer;
    buffer.data = {1, 2, 3, 4};
    gltf.buffers = {buffer};
    tinygltf::BufferView view;
    view.byteLength = 4;
    gltf.bufferViews = {view};
    const gmdc_host::Status decoded = DecodeCompressedData(&gltf);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(gltf.buffers.size(), 1u);
    EXPECT_EQ(gltf.extensionsUsed, std::vector<std::string>{"KHR_mesh_quantization"});
}

} // namespace
