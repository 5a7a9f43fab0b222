// Decoders of compressed glTF data (gltf_compression.h). Files without
// compressed data pass through unchanged.
//
// Decoded bytes go into one buffer appended to the model; every decoded view
// and accessor is pointed at it, so the file's own buffers (including meshopt
// fallback buffers, which hold nothing) are never resized or trusted.
#include "gltf_compression.h"

#include "gltf_accessors.h"
#include "gltf_reader.h"

#include <draco/compression/decode.h>
#include <draco/mesh/mesh.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace gmdc_gltf {
namespace {

using gmdc_host::Failure;
using gmdc_host::Status;
using tinygltf::Value;

const char kMeshopt[] = "EXT_meshopt_compression";
const char kDraco[] = "KHR_draco_mesh_compression";

// All decoded data of one file together: far beyond the reader's vertex and
// corner limits, small enough to allocate.
constexpr size_t kMaxDecodedBytes = size_t(256) << 20;

// note: the meshopt codecs cannot expand beyond these ratios (vertex codec: a
// header byte per 16 bytes of a byte channel with at most 4 headers a byte;
// triangle codec: at least one code byte a triangle; index sequence: at least
// one byte an index), so larger claims are refused before anything is made.
constexpr uint64_t kMeshoptMaxAttributeRatio = 64;
// At 3 indices a byte, 100 compressed bytes can claim at most 300 indices, that is 100 triangles.
constexpr uint64_t kMeshoptMaxTriangleIndicesPerByte = 3;
constexpr uint64_t kMeshoptMaxSequenceIndicesPerByte = 1;

// A non-negative integer member of a JSON object; numbers beyond int come as
// doubles from tinygltf. Absent: fallback when not required.
bool UnsignedMember(const Value& o, const char* key, bool required, uint64_t fallback,
                    uint64_t* out) {
    if (!o.Has(key)) {
        *out = fallback;
        // A missing required member still writes the fallback, but the false result makes the
        // caller refuse the object.
        return !required;
    }
    const Value& v = o.Get(key);
    if (v.IsInt()) {
        if (v.Get<int>() < 0)
            return false;
        *out = static_cast<uint64_t>(v.Get<int>());
        return true;
    }
    if (!v.IsReal())
        return false;
    const double d = v.Get<double>();
    // The limit is 2^53, up to which a double holds every integer exactly. The negated test also
    // refuses NaN; 4.0 is taken as 4 and 3.5 is refused.
    if (!(d >= 0 && d <= 9007199254740992.0) || std::floor(d) != d)
        return false;
    *out = static_cast<uint64_t>(d);
    return true;
}

// Unlike UnsignedMember, absence is never an error here: the caller gets its fallback, and only a
// member of another type fails.
bool StringMember(const Value& o, const char* key, const std::string& fallback, std::string* out) {
    if (!o.Has(key)) {
        *out = fallback;
        return true;
    }
    if (!o.Get(key).IsString())
        return false;
    *out = o.Get(key).Get<std::string>();
    return true;
}

// The bytes of [offset, offset + length) of a buffer, or null when they are not
// all there.
const unsigned char* BufferBytes(const tinygltf::Model& gltf, uint64_t buffer, uint64_t offset,
                                 uint64_t length) {
    if (buffer >= gltf.buffers.size())
        return nullptr;
    const std::vector<unsigned char>& data = gltf.buffers[static_cast<size_t>(buffer)].data;
    // Comparing the length with what remains after the offset avoids a sum that could wrap. With
    // 100 bytes, offset 90 and length 20, the offset passes but 20 is more than the 10 left.
    if (offset > data.size() || length > data.size() - offset)
        return nullptr;
    return data.data() + offset;
}

// The decoded bytes of the whole file, handed out in aligned blocks.
class DecodedBuffer {
  public:
    // The offset of a new zeroed block of bytes, or false past the limit.
    bool Reserve(uint64_t bytes, size_t* offset) {
        // Rounds up to a multiple of 16: after 20 bytes the next block starts at 32. The gap is
        // zeroed by the resize like the block itself.
        const size_t start = (data_.size() + 15) & ~size_t(15);
        // The size is tested alone first, so the subtraction after it cannot wrap below zero.
        if (bytes > kMaxDecodedBytes || start > kMaxDecodedBytes - bytes)
            return false;
        // Growing may move the storage, so a pointer from At holds only until the next Reserve.
        // Offsets stay valid, which is why they are what gets written into the views.
        data_.resize(start + static_cast<size_t>(bytes));
        *offset = start;
        return true;
    }
    unsigned char* At(size_t offset) { return data_.data() + offset; }
    bool Empty() const { return data_.empty(); }
    std::vector<unsigned char> Take() { return std::move(data_); }

  private:
    std::vector<unsigned char> data_;
};

Status TooMuch() {
    return Failure("the compressed data decode to more than " +
                   std::to_string(kMaxDecodedBytes >> 20) + " MiB");
}

// ---- EXT_meshopt_compression ----------------------------------------------

struct MeshoptView {
    // Offset, length and stride are in bytes, count in elements (single indices for the index
    // modes). The values may be relied on only after ReadMeshoptView has succeeded.
    uint64_t buffer = 0, offset = 0, length = 0, stride = 0, count = 0;
    std::string mode, filter;
};

// What is wrong with a view's meshopt extension, without the view's name.
Status ReadMeshoptView(const tinygltf::Model& gltf, const tinygltf::BufferView& view,
                       const Value& ext, MeshoptView* m) {
    // Only byteOffset and filter may be absent, with 0 and NONE in their place; any other missing
    // member, or one of the wrong type, ends the chain.
    if (!ext.IsObject() || !UnsignedMember(ext, "buffer", true, 0, &m->buffer) ||
        !UnsignedMember(ext, "byteOffset", false, 0, &m->offset) ||
        !UnsignedMember(ext, "byteLength", true, 0, &m->length) ||
        !UnsignedMember(ext, "byteStride", true, 0, &m->stride) ||
        !UnsignedMember(ext, "count", true, 0, &m->count) ||
        !StringMember(ext, "mode", "", &m->mode) ||
        !StringMember(ext, "filter", "NONE", &m->filter)) {
        return Failure("buffer, byteLength, byteStride, count and mode are missing or not numbers");
    }
    // The stride and count rules of each mode are preconditions of the meshopt decoders, which
    // assert them instead of returning an error, so they have to hold before any decoder is
    // called.
    if (m->mode == "ATTRIBUTES") {
        if (m->stride == 0 || m->stride > 256 || m->stride % 4 != 0) {
            return Failure("ATTRIBUTES with a byteStride that is not 4 to 256 in steps of 4");
        }
    } else if (m->mode == "TRIANGLES" || m->mode == "INDICES") {
        if (m->stride != 2 && m->stride != 4) {
            return Failure(m->mode + " with a byteStride that is not 2 or 4");
        }
        if (m->mode == "TRIANGLES" && m->count % 3 != 0) {
            return Failure("TRIANGLES with a count that is not a multiple of 3");
        }
        if (m->filter != "NONE") {
            return Failure("the filter " + m->filter + " on " + m->mode);
        }
    } else {
        return Failure("the mode \"" + m->mode +
                       "\", which is not ATTRIBUTES, TRIANGLES or INDICES");
    }
    // The index modes have already been held to NONE, so a filter other than that belongs to
    // ATTRIBUTES. The strides are again what the filter functions assert.
    if (m->filter == "OCTAHEDRAL") {
        if (m->stride != 4 && m->stride != 8) {
            return Failure("OCTAHEDRAL with a byteStride that is not 4 or 8");
        }
    } else if (m->filter == "QUATERNION") {
        if (m->stride != 8) {
            return Failure("QUATERNION with a byteStride that is not 8");
        }
    } else if (m->filter != "NONE" && m->filter != "EXPONENTIAL") {
        return Failure("the filter \"" + m->filter + "\", which is not known");
    }
    if (m->count == 0) {
        return Failure("a count of 0");
    }
    // Both at most 256 and within a 64-bit count: no overflow below.
    if (m->count > (uint64_t(1) << 40) || m->count * m->stride != view.byteLength) {
        return Failure("count × byteStride is not the bufferView's byteLength " +
                       std::to_string(view.byteLength));
    }
    // Equals the view's byteLength by now, so the decoded block can replace the view's bytes
    // without changing its length.
    const uint64_t decoded = m->count * m->stride;
    // For 100 compressed bytes this admits 6400 decoded bytes of attributes, 300 triangle indices
    // or 100 sequence indices. The length is still only a claim here; the range check below ties
    // it to bytes that exist.
    const bool plausible =
        m->mode == "ATTRIBUTES"  ? decoded <= kMeshoptMaxAttributeRatio * m->length
        : m->mode == "TRIANGLES" ? m->count <= kMeshoptMaxTriangleIndicesPerByte * m->length
                                 : m->count <= kMeshoptMaxSequenceIndicesPerByte * m->length;
    if (!plausible) {
        return Failure(std::to_string(m->length) + " compressed bytes cannot hold " +
                       std::to_string(m->count) + " elements");
    }
    // This also guarantees DecodeMeshopt a source pointer when it asks for the same range again.
    if (!BufferBytes(gltf, m->buffer, m->offset, m->length)) {
        return Failure("its compressed bytes lie outside buffer " + std::to_string(m->buffer));
    }
    return Status();
}

// Decodes each meshopt view into its own block of out and points the view at it. The accessors
// need no change, because they refer to the view and its length and stride stay as they were.
Status DecodeMeshopt(tinygltf::Model* gltf, int decodedBuffer, DecodedBuffer* out) {
    for (size_t v = 0; v < gltf->bufferViews.size(); ++v) {
        tinygltf::BufferView& view = gltf->bufferViews[v];
        const auto ext = view.extensions.find(kMeshopt);
        if (ext == view.extensions.end())
            continue;
        const std::string name = "bufferView " + std::to_string(v) + " (" + kMeshopt + ")";
        MeshoptView m;
        if (Status read = ReadMeshoptView(*gltf, view, ext->second, &m); !read.ok())
            return Failure(name + ": " + read.message());
        size_t offset = 0;
        if (!out->Reserve(m.count * m.stride, &offset))
            return TooMuch();
        // The source lies in the file's own buffers, which do not grow here, while the destination
        // must be fetched after Reserve because that may have moved the block storage.
        const unsigned char* src = BufferBytes(*gltf, m.buffer, m.offset, m.length);
        unsigned char* dst = out->At(offset);
        const size_t count = static_cast<size_t>(m.count), stride = static_cast<size_t>(m.stride);
        const size_t length = static_cast<size_t>(m.length);
        int rc = 0;
        // Each decoder returns 0 on success and a negative code otherwise, with -1 for a header it
        // does not know. It checks the stream itself, so damaged data end in the failure below.
        if (m.mode == "ATTRIBUTES")
            rc = meshopt_decodeVertexBuffer(dst, count, stride, src, length);
        else if (m.mode == "TRIANGLES")
            rc = meshopt_decodeIndexBuffer(dst, count, stride, src, length);
        else
            rc = meshopt_decodeIndexSequence(dst, count, stride, src, length);
        if (rc != 0)
            return Failure(name + ": the " + m.mode + " data cannot be decoded (" +
                           (rc == -1 ? "an unknown version" : "malformed or truncated") + ")");
        // Filters rewrite the decoded elements in place, at the same stride, so they need no
        // second block.
        if (m.filter == "OCTAHEDRAL")
            meshopt_decodeFilterOct(dst, count, stride);
        else if (m.filter == "QUATERNION")
            meshopt_decodeFilterQuat(dst, count, stride);
        else if (m.filter == "EXPONENTIAL")
            meshopt_decodeFilterExp(dst, count, stride);
        // This buffer does not exist in the model yet; DecodeCompressedData appends it at this
        // index once everything is decoded. Until then the view cannot be read through the model.
        view.buffer = decodedBuffer;
        view.byteOffset = offset;
        view.extensions.erase(ext);
    }
    // The mark on fallback buffers goes too, since no view depends on it after decoding.
    for (tinygltf::Buffer& buffer : gltf->buffers)
        buffer.extensions.erase(kMeshopt);
    return Status();
}

// ---- KHR_draco_mesh_compression --------------------------------------------

// What a Draco stream's head claims, read before the decoder is given it, so
// that its counts can be held against the accessors' before it allocates.
struct DracoHead {
    // The two encoding methods count vertices differently, so this flag decides whether the vertex
    // count is an exact figure or only a lower bound for the points.
    bool edgebreaker = false;
    uint32_t faces = 0;
    uint32_t vertices = 0; // points (sequential) or encoded vertices (edgebreaker)
};

// A cursor over bytes it does not own; they must outlive it. The position never passes the size,
// so the subtraction in Bytes cannot wrap, and a read that does not fit moves nothing.
class ByteReader {
  public:
    ByteReader(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    bool Bytes(void* out, size_t n) {
        if (n > size_ - pos_)
            return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool Byte(uint8_t* out) { return Bytes(out, 1); }
    // Unsigned LEB128 of at most five bytes that fits 32 bits.
    bool Varint(uint32_t* out) {
        // Seven bits come from each byte, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. Five
        // bytes can carry 35 bits, so the sum is kept in 64 bits and checked against 32 at the
        // end.
        uint64_t value = 0;
        for (int i = 0; i < 5; ++i) {
            uint8_t b;
            if (!Byte(&b))
                return false;
            value |= uint64_t(b & 0x7f) << (7 * i);
            if (!(b & 0x80)) {
                if (value > std::numeric_limits<uint32_t>::max())
                    return false;
                *out = static_cast<uint32_t>(value);
                return true;
            }
        }
        // Reached when the fifth byte still announces another one.
        return false;
    }

  private:
    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Walks the stream in its own order: magic, version, type, method, flags, then the connectivity
// counts. Each step depends on the one before, because the place and order of the counts follow
// from version, flags and method.
Status ReadDracoHead(const unsigned char* data, size_t size, DracoHead* head) {
    ByteReader r(data, size);
    char magic[5];
    uint8_t major = 0, minor = 0, type = 0, method = 0;
    uint8_t flags[2];
    if (!r.Bytes(magic, 5) || std::memcmp(magic, "DRACO", 5) != 0) {
        return Failure("the data are not a Draco stream");
    }
    if (!r.Byte(&major) || !r.Byte(&minor) || !r.Byte(&type) || !r.Byte(&method) ||
        !r.Bytes(flags, 2)) {
        return Failure("the Draco stream ends in its header");
    }
    // Every encoder since 2017 writes mesh streams of version 2.2; older ones
    // lay out their counts differently.
    if (major != 2 || minor != 2) {
        return Failure("Draco stream version " + std::to_string(major) + "." +
                       std::to_string(minor) + " (only 2.2 is read)");
    }
    if (type != 1) {
        return Failure("the Draco stream is not a triangle mesh");
    }
    // The flags are a little-endian 16-bit field whose top bit marks metadata. Metadata would
    // stand between the header and the counts, so reading on would take its bytes for counts.
    if (flags[1] & 0x80) {
        return Failure("the Draco stream carries metadata, which is not read");
    }
    bool ok = false;
    // Sequential streams give faces, then points; edgebreaker streams give a traversal byte, then
    // vertices, then faces. The && chains keep the reads in that order and stop at the first that
    // runs out.
    if (method == 0) {
        ok = r.Varint(&head->faces) && r.Varint(&head->vertices);
    } else if (method == 1) {
        uint8_t traversal;
        head->edgebreaker = true;
        ok = r.Byte(&traversal) && r.Varint(&head->vertices) && r.Varint(&head->faces);
    } else {
        return Failure("the Draco stream has an unknown encoding method " + std::to_string(method));
    }
    if (!ok) {
        return Failure("the Draco stream ends in its connectivity header");
    }
    return Status();
}

// glTF data are little-endian whatever the host is, so the bytes are shifted out: 0x1234 in 2
// bytes is stored as 34 12.
void StoreLittleEndian(uint64_t value, int bytes, unsigned char* dst) {
    for (int i = 0; i < bytes; ++i)
        dst[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Each point's value as its accessor lays an element out (matrix columns
// padded; the padding is left as the zeros it was reserved as).
template <typename T>
bool StoreAttribute(const draco::PointAttribute& attribute, size_t points,
                    const ElementLayout& layout, unsigned char* dst) {
    // Sixteen values hold the largest element, a MAT4.
    T value[16];
    for (size_t p = 0; p < points; ++p) {
        // Points may share one stored value, so each point is looked up through the attribute's
        // map and gets its own copy in the output. The index is checked before it is used.
        const draco::AttributeValueIndex index =
            attribute.mapped_index(draco::PointIndex(static_cast<uint32_t>(p)));
        if (index.value() >= attribute.size() ||
            !attribute.ConvertValue<T>(index, static_cast<int8_t>(layout.components), value))
            return false;
        for (int c = 0; c < layout.components; ++c) {
            unsigned char* at = dst + p * layout.bytes + layout.Offset(c);
            // A float's bit pattern is stored, not its number: a plain conversion to an integer
            // would turn 1.5 into 1.
            if constexpr (std::is_same<T, float>::value) {
                uint32_t bits;
                std::memcpy(&bits, &value[static_cast<size_t>(c)], sizeof bits);
                StoreLittleEndian(bits, 4, at);
            } else {
                // Negative values are sign-extended by the conversion and then cut to sizeof(T)
                // bytes, which keeps their two's complement form: an int8_t of -1 becomes 0xff.
                StoreLittleEndian(static_cast<uint64_t>(value[static_cast<size_t>(c)]), sizeof(T),
                                  at);
            }
        }
    }
    return true;
}

// Chooses T from the accessor's component type. T sets both what Draco converts to and how many
// bytes are stored, so it has to agree with the layout that was computed from the same type.
bool StoreAttributeAs(int componentType, const draco::PointAttribute& attribute, size_t points,
                      const ElementLayout& layout, unsigned char* dst) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        return StoreAttribute<int8_t>(attribute, points, layout, dst);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return StoreAttribute<uint8_t>(attribute, points, layout, dst);
    case TINYGLTF_COMPONENT_TYPE_SHORT:
        return StoreAttribute<int16_t>(attribute, points, layout, dst);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return StoreAttribute<uint16_t>(attribute, points, layout, dst);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        return StoreAttribute<uint32_t>(attribute, points, layout, dst);
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return StoreAttribute<float>(attribute, points, layout, dst);
    default:
        return false;
    }
}

// Points accessor at decoded bytes of its own view; an accessor that another
// compressed primitive filled already is copied first, so each keeps its data.
int PlaceAccessor(tinygltf::Model* gltf, int accessor, std::vector<bool>* filled, int buffer,
                  size_t offset, size_t bytes) {
    // The flags may be fewer than the accessors, as accessors are added while decoding; one beyond
    // the end counts as not filled.
    if (static_cast<size_t>(accessor) < filled->size() &&
        (*filled)[static_cast<size_t>(accessor)]) {
        // With 10 accessors, a second use of accessor 4 becomes accessor 10, with the same type
        // and count. The caller must store the returned index, not the one it passed.
        gltf->accessors.push_back(gltf->accessors[static_cast<size_t>(accessor)]);
        accessor = static_cast<int>(gltf->accessors.size() - 1);
    }
    filled->resize(std::max(filled->size(), gltf->accessors.size()), false);
    (*filled)[static_cast<size_t>(accessor)] = true;
    tinygltf::BufferView view;
    view.buffer = buffer;
    view.byteOffset = offset;
    view.byteLength = bytes;
    gltf->bufferViews.push_back(view);
    // Taken only after the possible push_back above, which could have moved the accessors.
    tinygltf::Accessor& a = gltf->accessors[static_cast<size_t>(accessor)];
    a.bufferView = static_cast<int>(gltf->bufferViews.size() - 1);
    // The new view starts exactly at the block, so an offset kept from the old view would shift
    // the reading. The view's stride is left unset, which means tightly packed elements.
    a.byteOffset = 0;
    return accessor;
}

// Running sums over all compressed primitives of the file, so that many meshes, each within its
// own limit, still cannot exceed the reader's limits together.
struct DracoTotals {
    uint64_t vertices = 0;
    uint64_t corners = 0;
};

// Checks one primitive's extension, accessors and stream header against each other, and only then
// runs the Draco decoder. The decoded mesh is compared once more, its attributes and indices are
// written to out, and the primitive is rewritten to look like an uncompressed one.
Status DecodeDracoPrimitive(tinygltf::Model* gltf, size_t meshIndex, size_t primIndex,
                            int decodedBuffer, DecodedBuffer* out, std::vector<bool>* filled,
                            DracoTotals* totals) {
    const std::string name = "mesh " + std::to_string(meshIndex) + " primitive " +
                             std::to_string(primIndex) + " (" + kDraco + ")";
    auto fail = [&](const std::string& why) { return Failure(name + ": " + why); };
    // Copies: the model's vectors grow below.
    const tinygltf::Primitive prim = gltf->meshes[meshIndex].primitives[primIndex];
    // Refers into the local copy, so it stays valid when the model's own primitive is changed and
    // loses this extension.
    const Value& ext = prim.extensions.at(kDraco);
    uint64_t viewIndex = 0;
    if (!ext.IsObject() || !UnsignedMember(ext, "bufferView", true, 0, &viewIndex) ||
        !ext.Has("attributes") || !ext.Get("attributes").IsObject())
        return fail("bufferView or attributes are missing");
    // tinygltf leaves -1 for an absent mode, which glTF defines as triangles; the mode is written
    // out at the end.
    if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1)
        return fail("mode " + std::to_string(prim.mode) + " is not TRIANGLES");
    if (viewIndex >= gltf->bufferViews.size())
        return fail("bufferView " + std::to_string(viewIndex) + " does not exist");
    // A reference into a vector that PlaceAccessor grows, so it must not be used after the first
    // attribute is placed. The data pointer is not affected, because it points into the buffers.
    const tinygltf::BufferView& view = gltf->bufferViews[static_cast<size_t>(viewIndex)];
    // A view already rewritten by DecodeMeshopt names the buffer that is not appended yet, so a
    // Draco stream inside such a view is refused here.
    const unsigned char* data = view.buffer < 0
                                    ? nullptr
                                    : BufferBytes(*gltf, static_cast<uint64_t>(view.buffer),
                                                  view.byteOffset, view.byteLength);
    if (!data)
        return fail("bufferView " + std::to_string(viewIndex) + " lies outside its buffer");

    // The attributes the stream holds, each with its accessor, all of one count.
    struct Target {
        std::string attribute;
        uint32_t id = 0;
        int accessor = -1;
        ElementLayout layout;
    };
    std::vector<Target> targets;
    const Value& attributes = ext.Get("attributes");
    size_t vertices = 0;
    for (const std::string& key : attributes.Keys()) {
        Target t;
        t.attribute = key;
        uint64_t id = 0;
        if (!UnsignedMember(attributes, key.c_str(), true, 0, &id) || id > UINT32_MAX)
            return fail("attribute " + key + " has no Draco id");
        t.id = static_cast<uint32_t>(id);
        const auto it = prim.attributes.find(key);
        if (it == prim.attributes.end())
            return fail("attribute " + key + " is compressed but not in the primitive");
        if (it->second < 0 || static_cast<size_t>(it->second) >= gltf->accessors.size())
            return fail("attribute " + key + " names an accessor that does not exist");
        t.accessor = it->second;
        const tinygltf::Accessor& a = gltf->accessors[static_cast<size_t>(t.accessor)];
        // A layout of 0 components marks a type or component type that is not allowed, and
        // StoreAttribute relies on that having been ruled out.
        t.layout = LayoutOf(a.type, a.componentType);
        if (t.layout.components == 0)
            return fail("accessor " + std::to_string(t.accessor) + " has a type it cannot have");
        if (a.sparse.isSparse)
            return fail("accessor " + std::to_string(t.accessor) + " is sparse");
        // The first attribute sets the vertex count and the others must match it, as one number
        // sizes every block below.
        if (targets.empty())
            vertices = a.count;
        else if (a.count != vertices)
            return fail("its attributes' accessors differ in count");
        targets.push_back(t);
    }
    if (targets.empty())
        return fail("no attribute is compressed");
    // This bounds every later size: even MAT4 floats, at 64 bytes each, come to no more than
    // 196608 × 64 = 12582912 bytes an attribute.
    if (vertices == 0 || vertices > kMaxUnbackedElements)
        return fail("its accessors claim " + std::to_string(vertices) + " vertices (1 to " +
                    std::to_string(kMaxUnbackedElements) + " are read)");

    DracoHead head;
    if (Status read = ReadDracoHead(data, view.byteLength, &head); !read.ok())
        return fail(read.message());
    // Widened before multiplying, since three times a 32-bit face count may not fit 32 bits.
    const uint64_t corners = uint64_t(head.faces) * 3;
    // Used when the primitive names no indices accessor: 32-bit indices can address any vertex
    // count allowed above.
    int indexBytes = 4, indexType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    if (prim.indices >= 0) {
        if (static_cast<size_t>(prim.indices) >= gltf->accessors.size())
            return fail("its indices accessor does not exist");
        const tinygltf::Accessor& a = gltf->accessors[static_cast<size_t>(prim.indices)];
        indexType = a.componentType;
        indexBytes = ComponentBytes(indexType);
        if (a.type != TINYGLTF_TYPE_SCALAR || !IsIndexComponentType(indexType) || a.sparse.isSparse)
            return fail("its indices accessor is not of unsigned integers");
        if (a.count != corners)
            return fail("the stream holds " + std::to_string(head.faces) +
                        " triangles where the indices accessor has " + std::to_string(a.count) +
                        " indices");
    }
    // An edgebreaker stream counts vertices before they are split where attributes differ across
    // an edge, so it may name fewer than the accessors have, never more. The exact count can be
    // compared only after decoding.
    if (head.edgebreaker ? head.vertices > vertices : head.vertices != vertices)
        return fail("the stream holds " + std::to_string(head.vertices) +
                    " vertices where the accessors have " + std::to_string(vertices));
    // Added up before the decoder runs, so a file over the limit is refused before Draco allocates
    // its mesh.
    totals->vertices += vertices;
    totals->corners += corners;
    if (totals->vertices > kMaxTotalVertices || totals->corners > kMaxTotalCorners)
        return fail("the compressed meshes hold more than " + std::to_string(kMaxTotalVertices) +
                    " vertices or " + std::to_string(kMaxTotalCorners) + " corners");

    // Init keeps the pointer and copies nothing, so the model's buffers must not change while the
    // decoder reads.
    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(data), view.byteLength);
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    if (!decoded.ok() || !decoded.value())
        return fail("the stream cannot be decoded (" + decoded.status().error_msg_string() + ")");
    const draco::Mesh& mesh = *decoded.value();
    // The header's counts were only claims; from here on the loops rely on what the decoder really
    // produced.
    if (mesh.num_points() != vertices || uint64_t(mesh.num_faces()) * 3 != corners)
        return fail("the decoded mesh has " + std::to_string(mesh.num_points()) + " vertices and " +
                    std::to_string(mesh.num_faces()) + " triangles, not what the accessors say");

    for (const Target& t : targets) {
        // The extension names attributes by their unique id, which need not be their position in
        // the stream.
        const draco::PointAttribute* attribute = mesh.GetAttributeByUniqueId(t.id);
        if (!attribute)
            return fail("attribute " + t.attribute + ": the stream has no attribute " +
                        std::to_string(t.id));
        if (attribute->num_components() != t.layout.components)
            return fail("attribute " + t.attribute + ": the stream has " +
                        std::to_string(attribute->num_components()) +
                        " components where its accessor has " +
                        std::to_string(t.layout.components));
        // Without an identity mapping each point is looked up in this table, and one shorter than
        // the vertex count would be read past its end.
        if (!attribute->is_mapping_identity() && attribute->indices_map_size() < vertices)
            return fail("attribute " + t.attribute + ": the stream maps too few vertices");
        const size_t bytes = vertices * t.layout.bytes;
        size_t offset = 0;
        if (!out->Reserve(bytes, &offset))
            return TooMuch();
        // Looked up again by index, as placing an earlier attribute may have moved the accessors.
        const int componentType = gltf->accessors[static_cast<size_t>(t.accessor)].componentType;
        if (!StoreAttributeAs(componentType, *attribute, vertices, t.layout, out->At(offset)))
            return fail("attribute " + t.attribute + " holds values its accessor cannot take");
        // The index can differ from the target's, for instance when two attributes of this
        // primitive name the same accessor: the second gets a copy. So the model's primitive is
        // updated with what was returned.
        const int placed = PlaceAccessor(gltf, t.accessor, filled, decodedBuffer, offset, bytes);
        gltf->meshes[meshIndex].primitives[primIndex].attributes[t.attribute] = placed;
    }

    // Indices: into the primitive's accessor, or one made for them.
    const size_t indexBytesTotal = static_cast<size_t>(corners) * static_cast<size_t>(indexBytes);
    size_t offset = 0;
    if (!out->Reserve(indexBytesTotal, &offset))
        return TooMuch();
    // The largest value the index type can store: 255, 65535 or the full 32 bits.
    const uint64_t maxIndex = indexBytes == 1 ? 0xff : indexBytes == 2 ? 0xffff : 0xffffffffu;
    unsigned char* dst = out->At(offset);
    for (uint32_t f = 0; f < mesh.num_faces(); ++f) {
        const draco::Mesh::Face& face = mesh.face(draco::FaceIndex(f));
        for (size_t k = 0; k < 3; ++k) {
            // Both limits matter: an index past the vertices would point at no data, and one past
            // the type would lose its high bytes, so that 65536 in 2 bytes would become 0.
            const uint32_t index = face[k].value();
            if (index >= vertices || index > maxIndex)
                return fail("the stream holds an index beyond its vertices or its accessor");
            // Corner 2 of triangle 5 with 2-byte indices goes to byte (5 × 3 + 2) × 2 = 34.
            StoreLittleEndian(index, indexBytes,
                              dst + (size_t(f) * 3 + k) * static_cast<size_t>(indexBytes));
        }
    }
    int indices = prim.indices;
    // The new accessor needs no view of its own here, because PlaceAccessor gives it one.
    if (indices < 0) {
        tinygltf::Accessor a;
        a.componentType = indexType;
        a.type = TINYGLTF_TYPE_SCALAR;
        a.count = static_cast<size_t>(corners);
        gltf->accessors.push_back(a);
        indices = static_cast<int>(gltf->accessors.size() - 1);
    }
    tinygltf::Primitive& target = gltf->meshes[meshIndex].primitives[primIndex];
    // An indices accessor shared with an earlier compressed primitive is copied in the same way as
    // an attribute's.
    target.indices = PlaceAccessor(gltf, indices, filled, decodedBuffer, offset, indexBytesTotal);
    target.mode = TINYGLTF_MODE_TRIANGLES;
    target.extensions.erase(kDraco);
    return Status();
}

// Decodes the primitives in mesh order. The filled flags and totals live across all of them, which
// is how a shared accessor is noticed and how the limits apply to the whole file.
Status DecodeDraco(tinygltf::Model* gltf, int decodedBuffer, DecodedBuffer* out) {
    std::vector<bool> filled(gltf->accessors.size(), false);
    DracoTotals totals;
    for (size_t m = 0; m < gltf->meshes.size(); ++m)
        for (size_t p = 0; p < gltf->meshes[m].primitives.size(); ++p) {
            // Looked up by index each time, since the call below rewrites the primitive.
            if (!gltf->meshes[m].primitives[p].extensions.count(kDraco))
                continue;
            if (Status decoded =
                    DecodeDracoPrimitive(gltf, m, p, decodedBuffer, out, &filled, &totals);
                !decoded.ok())
                return decoded;
        }
    return Status();
}

// remove_if moves the names to keep to the front and erase cuts off the rest, so the other
// extensions keep their order.
void Unlist(std::vector<std::string>* names) {
    names->erase(std::remove_if(names->begin(), names->end(),
                                [](const std::string& n) { return n == kMeshopt || n == kDraco; }),
                 names->end());
}

} // namespace

// Decodes meshopt views first, then Draco primitives, and appends the shared result as one buffer.
// On failure it returns at once without appending, so views already rewritten may name a buffer
// that is not there; the model is fit for use only after success.
Status DecodeCompressedData(tinygltf::Model* gltf) {
    bool any = false;
    for (const tinygltf::BufferView& view : gltf->bufferViews)
        any = any || view.extensions.count(kMeshopt);
    for (const tinygltf::Mesh& mesh : gltf->meshes)
        for (const tinygltf::Primitive& prim : mesh.primitives)
            any = any || prim.extensions.count(kDraco);
    if (any) {
        // The index the decoded buffer will have. It is written into views before the buffer
        // exists, so nothing else may be added to the buffers until the push_back below.
        const int decodedBuffer = static_cast<int>(gltf->buffers.size());
        DecodedBuffer out;
        if (Status decoded = DecodeMeshopt(gltf, decodedBuffer, &out); !decoded.ok())
            return decoded;
        if (Status decoded = DecodeDraco(gltf, decodedBuffer, &out); !decoded.ok())
            return decoded;
        tinygltf::Buffer buffer;
        buffer.name = "decoded";
        buffer.data = out.Take();
        gltf->buffers.push_back(std::move(buffer));
    }
    // Done even when nothing was compressed, so a file that merely lists these extensions no
    // longer appears to need them.
    Unlist(&gltf->extensionsUsed);
    Unlist(&gltf->extensionsRequired);
    return Status();
}

} // namespace gmdc_gltf
