/*
 * Turns the JSON objects under the nodes' extras into records in two stages. ParseRecords runs
 * first: it keeps the parsed JSON in NodeRecords and builds mesh and bone records that hold
 * pointers into it, so that value must outlive them. UnpackMeshRecord comes later, with the
 * primitive's counts, and decodes the packed texts those pointers lead to. Failures travel as
 * Result or Status values: a bad small field is stored in its record, while a bad packed text
 * fails the whole unpacking. The matching passes get bits here, not a verdict on whether they fit
 * the geometry.
 */
#include "gltf_records.h"

#include "gltf_read_steps.h"
#include "latin1_text.h"
#include "mesh_names.h"
#include "record_bits.h"

#include <algorithm>
#include <cstring>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;
using tinygltf::Value;

namespace {

// The static null value gives a missing key, or a parent that is no object, something to refer to
// that outlives the call. Callers then test the type alone.
const Value& Member(const Value& object, const char* key) {
    static const Value none;
    return object.IsObject() && object.Has(key) ? object.Get(key) : none;
}

// Takes only a value held as an integer: one held as a real number is refused, not rounded.
Result<int> IntOf(const Value& value, const char* what) {
    if (!value.IsInt())
        return Failure(std::string(what) + " is not an integer");
    return value.Get<int>();
}

Result<std::string> TextOf(const Value& value, const char* what) {
    if (!value.IsString())
        return Failure(std::string(what) + " is not a text");
    std::optional<std::string> bytes = gmdc_host::Utf8ToLatin1(value.Get<std::string>());
    if (!bytes)
        return Failure(std::string(what) + " holds a character above U+00FF");
    return std::move(*bytes);
}

// Reads eight digits from at without checking the length, so the caller must have made sure of it.
// The first digit ends up highest: "0000001f" gives 31.
Result<uint32_t> HexWord(const std::string& s, size_t at, const char* what) {
    uint32_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
        const int d = HexDigit(s[at + i]);
        if (d < 0)
            return Failure(std::string(what) + " is not hexadecimal digits");
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return value;
}

Result<Bits> WordsOf(const Value& value, const char* what) {
    if (!value.IsString())
        return Failure(std::string(what) + " is not a text");
    return WordsOfBase64(value.Get<std::string>());
}

// count elements of words each, packed under key; none when the key is
// absent and optional.
Result<Bits> PackedOf(const Value& o, const char* key, size_t count, size_t words, bool optional) {
    // Optional covers absence only: a key present with another type, or a text that does not
    // unpack, fails even where the field may be left out.
    const Value& v = Member(o, key);
    if (v.Type() == tinygltf::NULL_TYPE && optional)
        return Bits();
    if (!v.IsString())
        return Failure(std::string(key) + " is not a packed text");
    Result<Bits> bits = UnpackBits(v.Get<std::string>(), count, words);
    if (!bits.ok())
        return Failure(std::string(key) + ": " + bits.message());
    return bits;
}

// A morph mesh's bits from their differences to its base's (exclusive or).
void Undo(const Bits& base, Bits* differences) {
    for (size_t i = 0; i < differences->size() && i < base.size(); ++i)
        (*differences)[i] ^= base[i];
}

// Integers kept as one list (key) or packed a group of words at a time.
Result<std::vector<int32_t>> IntList(const Value& o, const char* key, const char* packedKey,
                                     size_t count, size_t words) {
    // A plain array wins over the packed text. Its length is not held against count here, since
    // one entry set may stand for all elements; with neither key the list is empty.
    std::vector<int32_t> out;
    const Value& list = Member(o, key);
    if (list.IsArray()) {
        for (size_t i = 0; i < list.ArrayLen(); ++i) {
            Result<int> value = IntOf(list.Get(static_cast<int>(i)), key);
            if (!value.ok())
                return value.status();
            out.push_back(value.value());
        }
    } else if (Member(o, packedKey).Type() != tinygltf::NULL_TYPE) {
        Result<Bits> bits = PackedOf(o, packedKey, count, words, false);
        if (!bits.ok())
            return bits.status();
        out.resize(bits.value().size());
        // Copies the words bit for bit, so negative integers keep their value. The test keeps
        // memcpy from being given the null pointer an empty vector may return.
        if (!out.empty())
            std::memcpy(out.data(), bits.value().data(), out.size() * sizeof out[0]);
    }
    return out;
}

// A record's texts, flags and host index.
Result<MeshInfo> TextsOf(const Value& o) {
    MeshInfo info;
    // All four fields are required. Each step runs only while the status is ok, so the first field
    // that fails gives the reason.
    Status status = Take(IntOf(Member(o, "mesh"), "mesh"), &info.index);
    if (status.ok())
        status = Take(TextOf(Member(o, "name"), "name"), &info.name);
    if (status.ok())
        status = Take(TextOf(Member(o, "comment"), "comment"), &info.comment);
    if (status.ok())
        status = Take(IntOf(Member(o, "flags"), "flags"), &info.flags);
    if (!status.ok())
        return status;
    return info;
}

// The texts of a record with its skin and smoothing, for a mesh of so many
// host vertices and triangles.
Result<MeshInfo> InfoOf(const Value& o, const Result<MeshInfo>& texts, size_t vertices,
                        size_t triangles) {
    if (!texts.ok())
        return texts.status();
    MeshInfo info = texts.value();
    Status status = Take(IntList(o, "skin", "skinPacked", vertices, 7), &info.skin);
    if (status.ok())
        status = Take(IntList(o, "smoothing", "smoothingPacked", triangles, 1), &info.smoothing);
    if (!status.ok())
        return status;
    return info;
}

// The 16 hexadecimal digits of a record's digest under key.
Result<uint64_t> DigestOf(const Value& o, const char* key) {
    const Value& d = Member(o, key);
    // The length test must come before HexWord, which indexes the text at 0 to 7 and 8 to 15.
    if (!d.IsString() || d.Get<std::string>().size() != 16)
        return Failure("no digest");
    const std::string& s = d.Get<std::string>();
    Result<uint32_t> high = HexWord(s, 0, "digest");
    if (!high.ok())
        return high.status();
    Result<uint32_t> low = HexWord(s, 8, "digest");
    if (!low.ok())
        return low.status();
    // The high word is widened before the shift, which a 32-bit value could not take:
    // "0000000100000002" gives 4294967298.
    return (uint64_t(high.value()) << 32) | low.value();
}

std::optional<int> OptionalInt(const Value& o, const char* key) {
    const Value& v = Member(o, key);
    return v.IsInt() ? std::optional<int>(v.Get<int>()) : std::nullopt;
}

MeshRecord MeshRecordOf(const Value& o) {
    MeshRecord record;
    // Borrowed, not copied: o must be the element kept in NodeRecords::parsed, because unpacking
    // reads from it again later.
    record.object = &o;
    record.texts = TextsOf(o);
    record.vertices = IntOf(Member(o, "vertices"), "vertices");
    // A count of the wrong type is treated like an absent one here, whereas the host vertex count
    // above keeps its failure.
    record.gltfVertices = OptionalInt(o, "gltfVertices");
    record.triangles = OptionalInt(o, "triangles");
    record.digest = DigestOf(o, "digest");
    record.triangleDigest = DigestOf(o, "triangleDigest");
    record.digestByBytes = Member(o, "digestByBytes").IsBool();
    record.hasTargets = o.Has("targets");
    const Value& targets = Member(o, "targets");
    for (size_t k = 0; k < targets.ArrayLen(); ++k) {
        const Value& t = targets.Get(static_cast<int>(k));
        TargetRecord target;
        // An entry that is no object is still appended, with a null object, so that target k stays
        // the file's k-th entry.
        if (t.IsObject()) {
            target.object = &t;
            target.texts = TextsOf(t);
        }
        record.targets.push_back(std::move(target));
    }
    return record;
}

// The exact bone of a joint node's record.
Result<HostBone> BoneOf(const Value& o) {
    SceneBone bone;
    Status status = Take(TextOf(Member(o, "name"), "name"), &bone.name);
    if (status.ok())
        status = Take(TextOf(Member(o, "comment"), "comment"), &bone.comment);
    if (status.ok())
        status = Take(IntOf(Member(o, "flags"), "flags"), &bone.flags);
    Bits position, rotation;
    if (status.ok())
        status = Take(WordsOf(Member(o, "position"), "position"), &position);
    if (status.ok())
        status = Take(WordsOf(Member(o, "rotation"), "rotation"), &rotation);
    if (!status.ok())
        return status;
    // The words were decoded without an expected count, and the copies below write into arrays of
    // three.
    if (position.size() != 3 || rotation.size() != 3)
        return Failure("a position or rotation that is not three words");
    std::copy(position.begin(), position.end(), bone.position);
    std::copy(rotation.begin(), rotation.end(), bone.rotation);
    HostBone out;
    if (Status decoded = DecodeSceneBone(bone, &out); !decoded.ok())
        return decoded;
    return out;
}

} // namespace

// The node must be a valid index, as -1 is not caught. The pointer is null for a node without a
// mesh record, and lasts until the records are parsed again.
const MeshRecord* NodeRecords::Mesh(int node) const {
    const std::optional<MeshRecord>& record = meshes[static_cast<size_t>(node)];
    return record ? &*record : nullptr;
}

const BoneRecord* NodeRecords::Bone(int node) const {
    const std::optional<BoneRecord>& record = bones[static_cast<size_t>(node)];
    return record ? &*record : nullptr;
}

void ParseRecords(const tinygltf::Model& gltf, NodeRecords* out) {
    const size_t count = gltf.nodes.size();
    // Sized in full before the loop: growing the vector later would move its elements and leave
    // the records' pointers dangling.
    out->parsed.assign(count, Value());
    out->meshes.assign(count, std::nullopt);
    out->bones.assign(count, std::nullopt);
    for (size_t n = 0; n < count; ++n) {
        out->parsed[n] = RecordOf(gltf.nodes[n].extras);
        const Value& o = out->parsed[n];
        if (!o.IsObject())
            continue;
        if (o.Has("mesh"))
            out->meshes[n] = MeshRecordOf(o);
        // Made for any node with a record object, a mesh node's included. Where the bone fields
        // are missing, the reason sits in bone.bone and the index is empty.
        BoneRecord bone;
        bone.index = OptionalInt(o, "bone");
        bone.bone = BoneOf(o);
        out->bones[n] = std::move(bone);
    }
}

int32_t FirstFreeReference(const NodeRecords& records, const std::vector<int>& meshNodes) {
    int32_t next = 0;
    for (int n : meshNodes) {
        // Read from the parsed JSON, not from the mesh record, so a comment still counts when
        // another field of that record failed.
        const Value& comment = Member(records.parsed[static_cast<size_t>(n)], "comment");
        if (!comment.IsString())
            continue;
        int32_t value = 0;
        // Comments with references 4, 1 and 7 give 8, and none gives 0. Values of 1000000 and up
        // are passed over, so the result is at most 1000000 and the addition cannot overflow.
        if (gmdc::MorphReferenceOf(comment.Get<std::string>(), &value) && value >= next &&
            value < 1000000)
            next = value + 1;
    }
    return next;
}

std::string HostName(const std::string& utf8, size_t limit) {
    std::string name = gmdc_host::Utf8ToLatin1Lenient(utf8);
    // Cut after the conversion, so the limit counts host characters: an accented letter of two
    // UTF-8 bytes takes one place and is never split.
    if (name.size() > limit)
        name.resize(limit);
    return name;
}

Result<MeshInfo> OverlayTexts(const Result<MeshInfo>& texts) {
    if (!texts.ok())
        return texts.status();
    const MeshInfo& info = texts.value();
    // A text of exactly the limit passes. A longer one is refused, not shortened as HostName does,
    // because a recorded text is given back exact or not at all.
    if (info.name.size() > kHostNameLimit)
        return Failure("a name longer than the host keeps");
    if (info.comment.size() > kHostCommentLimit)
        return Failure("a comment longer than the host keeps");
    return info;
}

Result<MeshInfo> EmptyMeshInfo(const MeshRecord& record) {
    return InfoOf(*record.object, record.texts, 0, 0);
}

Result<SceneMesh> UnpackMeshRecord(const MeshRecord& record, size_t gltfVertices, size_t triangles,
                                   bool withCorners) {
    const Value& o = *record.object;
    const size_t g = gltfVertices;
    if (!record.vertices.ok())
        return record.vertices.status();
    // Tested before the cast below, which would turn a negative count into a huge one.
    if (record.vertices.value() < 0)
        return Failure("a negative vertex count");
    SceneMesh mesh;
    mesh.vertexCount = static_cast<uint32_t>(record.vertices.value());
    const size_t n = mesh.vertexCount;
    // Keeps g - n from wrapping round in the splits' count. With 10 glTF vertices and 8 host
    // vertices, the record must hold 2 split words; with equal counts the splits may be absent.
    if (n > g)
        return Failure("more vertices than the primitive has");
    Status status = Take(InfoOf(o, record.texts, n, triangles), &mesh.info);
    if (status.ok() && withCorners)
        status = Take(PackedOf(o, "corners", triangles, 3, false), &mesh.indices);
    if (status.ok())
        status = Take(PackedOf(o, "splits", g - n, 1, g == n), &mesh.splits);
    // Exact bits are counted by glTF vertices (g), while skin goes by host vertices (n), so a
    // split vertex has bits of its own.
    if (status.ok())
        status = Take(PackedOf(o, "positions", g, 3, true), &mesh.exactPositions);
    if (status.ok())
        status = Take(PackedOf(o, "normals", g, 3, true), &mesh.exactNormals);
    if (status.ok())
        status = Take(PackedOf(o, "texCoords", g, 2, true), &mesh.exactTexCoords);
    for (size_t k = 0; k < record.targets.size() && status.ok(); ++k) {
        const TargetRecord& t = record.targets[k];
        SceneTarget target;
        // Must leave the loop before the object is dereferenced below. One such entry fails the
        // whole record, not just its target.
        if (t.object == nullptr) {
            status = Failure("target " + std::to_string(k) + " is no object");
            break;
        }
        status = Take(InfoOf(*t.object, t.texts, n, triangles), &target.info);
        if (status.ok())
            status = Take(PackedOf(*t.object, "positions", g, 3, true), &target.exactPositions);
        if (status.ok())
            status = Take(PackedOf(*t.object, "normals", g, 3, true), &target.exactNormals);
        // Needs the base's bits, which is why they are unpacked before the targets.
        Undo(mesh.exactPositions, &target.exactPositions);
        Undo(mesh.exactNormals, &target.exactNormals);
        mesh.targets.push_back(std::move(target));
    }
    if (!status.ok())
        return status;
    return mesh;
}

bool PackedCountFits(const MeshRecord& record, const char* key, size_t count, size_t words) {
    const Value& text = Member(*record.object, key);
    // The 4096 spare bytes let short texts through. A text of 100 characters may claim 29696
    // bytes, so 2474 elements of three words pass and 2475 do not. A missing text never fits.
    return text.IsString() && count * words * 4 <= 256 * text.Get<std::string>().size() + 4096;
}

} // namespace gmdc_gltf
