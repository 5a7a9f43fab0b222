#include "gltf_reader.h"

#include "comment_keys.h"
#include "comment_numbers.h"
#include "format_limits.h"
#include "gltf_accessors.h"
#include "gltf_scene.h"
#include "gltf_skeleton.h"
#include "joint_record.h"
#include "latin1_text.h"
#include "quaternion_matrix.h"
#include "mesh_names.h"
#include "record_bits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace gmdc_gltf {
namespace {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;
using tinygltf::Value;

// A vertex moves in a morph target when its position moves by more than this
// (host units, metres) ...
constexpr double kMorphPositionTolerance = 1e-5;
// ... or its normal turns by more than half a degree (the cosine of it).
// Tools recompute target normals and turn those of vertices that stay where
// they are by up to 7.5 degrees: such turns are kept where a vertex has room
// for them, and give way first where it has not.
constexpr double kMorphNormalCosine = 0.99996192306;
// A mesh whose values are within these of its record's is the recorded mesh
// (float noise of a tool that kept vertices and triangles): positions and
// texture coordinates by 1e-5 (absolute, or relative above 1), normal
// components by 2e-3, weights by 5e-3 (half a percent).
constexpr double kSamePosition = 1e-5;
constexpr double kSameTexCoord = 1e-5;
constexpr double kSameNormal = 2e-3;
constexpr double kSameWeight = 5e-3;
// The most morph targets a vertex moves in within a container.
constexpr size_t kMaxMorphsPerVertex = static_cast<size_t>(gmdc::kMaxDeltaSets);
// Joints named Joint@NNh claim bone NN below this.
constexpr int kMaxNumberedJoint = 256;

// --- records in extras ---

// A record that does not hold is a failure with its reason; the reader then
// treats the element as one without a record.

// The value of a read, or its failure, into out.
template <typename T> Status Take(Result<T> read, T* out) {
    if (!read.ok())
        return read.status();
    *out = std::move(read.value());
    return {};
}

// Returns a step's failure from the function that took it.
#define GMDC_READ(step)                                                                            \
    do {                                                                                           \
        if (Status status_ = (step); !status_.ok())                                                \
            return status_;                                                                        \
    } while (false)

const Value& Member(const Value& object, const char* key) {
    static const Value none;
    return object.IsObject() && object.Has(key) ? object.Get(key) : none;
}

const Value& Or(const Value* record) {
    static const Value none;
    return record != nullptr ? *record : none;
}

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
        if (!out.empty())
            std::memcpy(out.data(), bits.value().data(), out.size() * sizeof out[0]);
    }
    return out;
}

// A record's texts, flags and host index.
Result<MeshInfo> TextsOf(const Value& o) {
    MeshInfo info;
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

// The whole of a mesh record's info, for a mesh of so many host vertices and
// triangles.
Result<MeshInfo> InfoOf(const Value& o, size_t vertices, size_t triangles) {
    Result<MeshInfo> info = TextsOf(o);
    if (!info.ok())
        return info;
    Status status = Take(IntList(o, "skin", "skinPacked", vertices, 7), &info.value().skin);
    if (status.ok())
        status =
            Take(IntList(o, "smoothing", "smoothingPacked", triangles, 1), &info.value().smoothing);
    if (!status.ok())
        return status;
    return info;
}

// The 16 hexadecimal digits of a record's digest under key.
Result<uint64_t> DigestOf(const Value& o, const char* key) {
    const Value& d = Member(o, key);
    if (!d.IsString() || d.Get<std::string>().size() != 16)
        return Failure("no digest");
    const std::string& s = d.Get<std::string>();
    Result<uint32_t> high = HexWord(s, 0, "digest");
    if (!high.ok())
        return high.status();
    Result<uint32_t> low = HexWord(s, 8, "digest");
    if (!low.ok())
        return low.status();
    return (uint64_t(high.value()) << 32) | low.value();
}

int Attribute(const std::map<std::string, int>& attributes, const std::string& name) {
    const auto it = attributes.find(name);
    return it == attributes.end() ? -1 : it->second;
}

Result<std::vector<float>> ExactFloats(const tinygltf::Model& g, int index, int type) {
    Result<AccessorValues> values = ReadAccessor(g, index, FloatRule(type));
    if (!values.ok())
        return values.status();
    return std::vector<float>(values.value().values.begin(), values.value().values.end());
}

// The scene mesh a mesh node's record and its primitive describe, as the
// writer laid it out; a failure when they do not fit together.
Result<SceneMesh> ExactMesh(const tinygltf::Model& g, const tinygltf::Node& node, const Value& o) {
    SceneMesh mesh;
    int vertices = 0;
    if (Status status = Take(IntOf(Member(o, "vertices"), "vertices"), &vertices); !status.ok())
        return status;
    if (vertices < 0)
        return Failure("a negative vertex count");
    mesh.vertexCount = static_cast<uint32_t>(vertices);
    if (node.mesh < 0) {
        if (vertices != 0 || node.skin >= 0 || o.Has("targets"))
            return Failure("a mesh node without a mesh");
        if (Status status = Take(InfoOf(o, 0, 0), &mesh.info); !status.ok())
            return status;
        return mesh;
    }
    const tinygltf::Mesh& gmesh = g.meshes[static_cast<size_t>(node.mesh)];
    if (gmesh.primitives.size() != 1)
        return Failure("a mesh without exactly one primitive");
    const tinygltf::Primitive& p = gmesh.primitives[0];
    const int position = Attribute(p.attributes, "POSITION");
    if (position < 0)
        return Failure("a primitive without POSITION");
    Status status = Take(ExactFloats(g, position, TINYGLTF_TYPE_VEC3), &mesh.positions);
    const int normal = Attribute(p.attributes, "NORMAL");
    if (status.ok() && normal >= 0)
        status = Take(ExactFloats(g, normal, TINYGLTF_TYPE_VEC3), &mesh.normals);
    const int texCoord = Attribute(p.attributes, "TEXCOORD_0");
    if (status.ok() && texCoord >= 0)
        status = Take(ExactFloats(g, texCoord, TINYGLTF_TYPE_VEC2), &mesh.texCoords);
    if (!status.ok())
        return status;
    const int joints = Attribute(p.attributes, "JOINTS_0");
    const int weights = Attribute(p.attributes, "WEIGHTS_0");
    if ((joints >= 0) != (weights >= 0))
        return Failure("joints without weights");
    if (joints >= 0) {
        AccessorRule rule;
        rule.types = {TINYGLTF_TYPE_VEC4};
        rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
        rule.refuseNormalized = true;
        Result<AccessorValues> values = ReadAccessor(g, joints, rule);
        if (!values.ok())
            return values.status();
        mesh.joints.assign(values.value().values.begin(), values.value().values.end());
        if (status = Take(ExactFloats(g, weights, TINYGLTF_TYPE_VEC4), &mesh.weights); !status.ok())
            return status;
    }
    const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
    if (mode == TINYGLTF_MODE_TRIANGLES && p.indices >= 0) {
        AccessorRule rule;
        rule.types = {TINYGLTF_TYPE_SCALAR};
        rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT};
        rule.refuseNormalized = true;
        Result<AccessorValues> values = ReadAccessor(g, p.indices, rule);
        if (!values.ok())
            return values.status();
        mesh.indices.assign(values.value().values.begin(), values.value().values.end());
    } else if (mode != TINYGLTF_MODE_POINTS || p.indices >= 0) {
        return Failure("a primitive mode we do not write");
    }
    // Counts from the primitive bound what the record's texts unpack to.
    const size_t gv = mesh.gltfVertexCount();
    const size_t n = mesh.vertexCount, triangles = mesh.indices.size() / 3;
    if (n > gv)
        return Failure("more vertices than the primitive has");
    if (status = Take(InfoOf(o, n, triangles), &mesh.info); !status.ok())
        return status;
    const Value& targets = Member(o, "targets");
    if (p.targets.size() != targets.ArrayLen())
        return Failure("morph targets that do not match their records");
    for (size_t k = 0; k < p.targets.size(); ++k) {
        SceneTarget target;
        const int tp = Attribute(p.targets[k], "POSITION");
        if (tp < 0)
            return Failure("a target without POSITION");
        status = Take(ExactFloats(g, tp, TINYGLTF_TYPE_VEC3), &target.positions);
        const int tn = Attribute(p.targets[k], "NORMAL");
        if (status.ok() && tn >= 0)
            status = Take(ExactFloats(g, tn, TINYGLTF_TYPE_VEC3), &target.normals);
        if (!status.ok())
            return status;
        mesh.targets.push_back(std::move(target));
    }
    // The attributes as written, or the record is not taken whole (and its
    // bits are not unpacked here).
    Result<uint64_t> digest = DigestOf(o, "digest");
    if (!digest.ok())
        return digest.status();
    if (GeometryDigest(mesh, Member(o, "digestByBytes").IsBool()) != digest.value())
        return Failure("geometry changed since it was written");
    status = Take(PackedOf(o, "splits", gv - n, 1, gv == n), &mesh.splits);
    if (status.ok())
        status = Take(PackedOf(o, "positions", gv, 3, true), &mesh.exactPositions);
    if (status.ok())
        status = Take(PackedOf(o, "normals", gv, 3, true), &mesh.exactNormals);
    if (status.ok())
        status = Take(PackedOf(o, "texCoords", gv, 2, true), &mesh.exactTexCoords);
    for (size_t k = 0; k < mesh.targets.size() && status.ok(); ++k) {
        const Value& t = targets.Get(static_cast<int>(k));
        SceneTarget& target = mesh.targets[k];
        status = Take(InfoOf(t, n, triangles), &target.info);
        if (status.ok())
            status = Take(PackedOf(t, "positions", gv, 3, true), &target.exactPositions);
        if (status.ok())
            status = Take(PackedOf(t, "normals", gv, 3, true), &target.exactNormals);
        Undo(mesh.exactPositions, &target.exactPositions);
        Undo(mesh.exactNormals, &target.exactNormals);
    }
    if (!status.ok())
        return status;
    return mesh;
}

// The exact bone of a joint node's record.
bool ExactBone(const Value& o, HostBone* out) {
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
    if (!status.ok() || position.size() != 3 || rotation.size() != 3)
        return false;
    std::copy(position.begin(), position.end(), bone.position);
    std::copy(rotation.begin(), rotation.end(), bone.rotation);
    return status.ok() && DecodeSceneBone(bone, out).ok();
}

// --- plain helpers ---

bool AllFinite(const std::vector<double>& values) {
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

Status LocalMatrix(const tinygltf::Node& node, Matrix* out) {
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16 || !AllFinite(node.matrix)) {
            return Failure("node \"" + node.name + "\" has a matrix that is not 16 finite numbers");
        }
        std::copy(node.matrix.begin(), node.matrix.end(), out->begin());
        return {};
    }
    if ((!node.translation.empty() && node.translation.size() != 3) ||
        (!node.rotation.empty() && node.rotation.size() != 4) ||
        (!node.scale.empty() && node.scale.size() != 3) || !AllFinite(node.translation) ||
        !AllFinite(node.rotation) || !AllFinite(node.scale)) {
        return Failure("node \"" + node.name + "\" has a transform that is not finite numbers");
    }
    double t[3] = {0, 0, 0}, s[3] = {1, 1, 1};
    Quaternion q;
    std::copy(node.translation.begin(), node.translation.end(), t);
    std::copy(node.rotation.begin(), node.rotation.end(), q.v);
    std::copy(node.scale.begin(), node.scale.end(), s);
    q = Normalised(q);
    Matrix m{};
    for (size_t col = 0; col < 3; ++col) {
        double axis[3] = {0, 0, 0}, r[3];
        axis[col] = 1.0;
        Rotate(q, axis, r);
        for (size_t row = 0; row < 3; ++row)
            m[col * 4 + row] = r[row] * s[col];
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1.0;
    *out = m;
    return {};
}

std::string ModeName(int mode) {
    static const char* const kNames[] = {"POINTS",    "LINES",          "LINE_LOOP",   "LINE_STRIP",
                                         "TRIANGLES", "TRIANGLE_STRIP", "TRIANGLE_FAN"};
    return mode >= 0 && mode <= 6 ? kNames[mode] : "mode " + std::to_string(mode);
}

// Host bytes of at most limit characters from a glTF name.
std::string HostName(const std::string& utf8, size_t limit) {
    std::string name = gmdc_host::Utf8ToLatin1Lenient(utf8);
    if (name.size() > limit)
        name.resize(limit);
    return name;
}

std::string Blanked(std::string s) {
    for (char& c : s)
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')
            c = '_';
    return s;
}

struct Influence {
    int bone;
    double weight;
};

// The three heaviest influences as integer percents summing to 100. Returns
// how many slots were filled (0: bound to no bone); more is set when the
// vertex had more than three.
int Percentages(std::vector<Influence>& list, int bones[3], int weights[3], bool* more) {
    std::vector<Influence> merged;
    for (const Influence& in : list) {
        if (!(in.weight > 0.0))
            continue;
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const Influence& m) { return m.bone == in.bone; });
        if (it == merged.end())
            merged.push_back(in);
        else
            it->weight += in.weight;
    }
    std::stable_sort(merged.begin(), merged.end(), [](const Influence& a, const Influence& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.bone < b.bone;
    });
    if (merged.size() > 3) {
        *more = true;
        merged.resize(3);
    }
    double total = 0.0;
    for (const Influence& in : merged)
        total += in.weight;
    if (merged.empty() || !(total > 0.0))
        return 0;
    int percent[3] = {0, 0, 0};
    double rest[3] = {0, 0, 0};
    int sum = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
        const double exact = merged[i].weight / total * 100.0;
        percent[i] = static_cast<int>(std::floor(exact));
        rest[i] = exact - percent[i];
        sum += percent[i];
    }
    while (sum < 100) {
        size_t best = 0;
        for (size_t i = 1; i < merged.size(); ++i)
            if (rest[i] > rest[best])
                best = i;
        ++percent[best];
        rest[best] = -1.0;
        ++sum;
    }
    int used = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
        if (percent[i] <= 0)
            continue;
        bones[used] = merged[i].bone;
        weights[used] = percent[i];
        ++used;
    }
    return used;
}

// A bone whose joint frame in model space is the given one: its
// "ImpQuatDat:" comment maps a model point into the frame (the conjugate of
// the frame's rotation, and -R(q) times its origin), its position as the
// importer makes it from the comment's values.
void BoneFromFrame(const Quaternion& frame, const double origin[3], HostBone* bone) {
    const Quaternion q = Conjugate(Normalised(frame));
    double t[3];
    Rotate(q, origin, t);
    gmdc::JointRecord j{};
    j.x = static_cast<float>(q.v[0]);
    j.y = static_cast<float>(q.v[1]);
    j.z = static_cast<float>(q.v[2]);
    j.w = static_cast<float>(q.v[3]);
    j.tx = static_cast<float>(-t[0]);
    j.ty = static_cast<float>(-t[1]);
    j.tz = static_cast<float>(-t[2]);
    if (!std::isfinite(j.tx) || !std::isfinite(j.ty) || !std::isfinite(j.tz))
        j.tx = j.ty = j.tz = 0.0f;
    char comment[256];
    gmdc::FormatImpQuatDat(j, comment, sizeof comment);
    bone->comment = comment;
    char key[128];
    float v[7] = {0, 0, 0, 1, 0, 0, 0};
    gmdc::ScanTokenAndFloats(comment, key, sizeof key, v, 7);
    const gmdc::JointRecord scanned{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    float p[3] = {-scanned.tx, -scanned.ty, -scanned.tz};
    gmdc::RotateByTransposed(scanned, p);
    std::copy(p, p + 3, bone->position);
}

// The inverse transpose of m's upper 3x3 up to a positive scale (the cofactor
// matrix with the determinant's sign), row-major; det gets the determinant.
void NormalMatrix(const Matrix& m, double out[9], double* det) {
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6],
                 k = m[10];
    *det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    const double sign = *det < 0 ? -1.0 : 1.0;
    const double cof[9] = {e * k - f * h,    -(d * k - f * g), d * h - e * g,
                           -(b * k - c * h), a * k - c * g,    -(a * h - b * g),
                           b * f - c * e,    -(a * f - c * d), a * e - b * d};
    for (int i = 0; i < 9; ++i)
        out[i] = sign * cof[i];
}

void TransformPoint(const Matrix& m, const double* in, double* out) {
    for (size_t r = 0; r < 3; ++r)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
}

void TransformNormal(const double nm[9], const double* in, double* out) {
    double v[3];
    for (int r = 0; r < 3; ++r)
        v[r] = nm[r * 3] * in[0] + nm[r * 3 + 1] * in[1] + nm[r * 3 + 2] * in[2];
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int r = 0; r < 3; ++r)
        out[r] = length > 0 && std::isfinite(length) ? v[r] / length : 0.0;
}

// --- the reader ---

struct Made {
    HostMesh mesh;
    int index = -1;  // the host index its record gives, -1 without
    size_t base = 0; // made_ index of its base mesh (its own for a base)
    // A base whose morph meshes mix recorded values with values read: the
    // one kind of group whose vertices can move in more morphs than the
    // container holds without the file saying so.
    bool mixed = false;
};

// A primitive as read, glTF vertex by glTF vertex, in host space: what a
// record's values are compared with.
struct ReadPrimitive {
    size_t vertices = 0;
    std::vector<float> positions, normals, texCoords; // 3, 3, 2 a vertex
    bool hasNormals = false, hasTexCoords = false, mirrored = false;
    std::vector<uint32_t> corners; // as the file gives them
    std::vector<std::vector<Influence>> influences;
    std::vector<float> morphPositions, morphNormals; // 3 a vertex a target
    std::vector<char> moves;                         // a vertex a target
    std::vector<std::string> labels;                 // a target; empty without
};

class Reader {
  public:
    Reader(const tinygltf::Model& gltf, ReaderResult* result)
        : g_(gltf), warnings_(result->warnings) {}

    Status Read(HostModel* model, bool* ours) {
        GMDC_READ(Tree());
        ScanReferences();
        GMDC_READ(Bones(model));
        for (int n : meshNodes_)
            GMDC_READ(MeshNode(n));
        if (made_.empty() && !skipped_.empty())
            return Failure("nothing to convert: the file's only primitives are " + skipped_ +
                           ", and only triangles can become container groups");
        CapMorphs();
        Place(model);
        Warnings();
        *ours = freshMeshes_ == 0 && freshBones_ == 0 && editedMeshes_ == 0;
        return {};
    }

  private:
    // The record of a node, parsed the first time it is asked for; null
    // without one.
    const Value* RecordAt(int node) {
        if (records_.empty())
            records_.resize(g_.nodes.size());
        std::optional<Value>& slot = records_[static_cast<size_t>(node)];
        if (!slot)
            slot = RecordOf(g_.nodes[static_cast<size_t>(node)].extras);
        return slot->IsObject() ? &*slot : nullptr;
    }

    // Parents, the scene's roots, world matrices of every node, and the
    // scene's nodes depth first.
    Status Tree() {
        const size_t count = g_.nodes.size();
        std::vector<int> parents(count, -1);
        for (size_t n = 0; n < count; ++n)
            for (int child : g_.nodes[n].children) {
                if (child < 0 || static_cast<size_t>(child) >= count)
                    return Failure("node " + std::to_string(n) + " has a child " +
                                   std::to_string(child) + " that does not exist");
                if (parents[static_cast<size_t>(child)] >= 0 || static_cast<size_t>(child) == n)
                    return Failure("the node hierarchy is not a tree: node " +
                                   std::to_string(child) + " has more than one parent");
                parents[static_cast<size_t>(child)] = static_cast<int>(n);
            }
        world_.assign(count, Identity());
        std::vector<char> reached(count, 0);
        std::vector<std::pair<int, Matrix>> stack;
        for (size_t n = count; n-- > 0;)
            if (parents[n] < 0)
                stack.emplace_back(static_cast<int>(n), Identity());
        while (!stack.empty()) {
            const auto [index, parent] = stack.back();
            stack.pop_back();
            const tinygltf::Node& node = g_.nodes[static_cast<size_t>(index)];
            Matrix local;
            GMDC_READ(LocalMatrix(node, &local));
            reached[static_cast<size_t>(index)] = 1;
            world_[static_cast<size_t>(index)] = Multiply(parent, local);
            for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
                stack.emplace_back(*child, world_[static_cast<size_t>(index)]);
        }
        for (size_t n = 0; n < count; ++n)
            if (!reached[n])
                return Failure("the node hierarchy is not a tree: node " + std::to_string(n) +
                               " is in a cycle");

        std::vector<int> roots;
        if (g_.scenes.empty()) {
            for (size_t n = 0; n < count; ++n)
                if (parents[n] < 0)
                    roots.push_back(static_cast<int>(n));
        } else {
            int chosen = g_.defaultScene;
            if (chosen < 0 || static_cast<size_t>(chosen) >= g_.scenes.size())
                chosen = 0;
            if (g_.scenes.size() > 1)
                warnings_.push_back("the file has " + std::to_string(g_.scenes.size()) +
                                    " scenes; scene " + std::to_string(chosen) + " is converted");
            for (int n : g_.scenes[static_cast<size_t>(chosen)].nodes) {
                if (n < 0 || static_cast<size_t>(n) >= count)
                    return Failure("the scene names node " + std::to_string(n) +
                                   ", which does not exist");
                if (parents[static_cast<size_t>(n)] >= 0)
                    return Failure("the scene names node " + std::to_string(n) +
                                   ", which is not a root");
                roots.push_back(n);
            }
        }
        std::vector<char> listed(count, 0);
        std::vector<int> order;
        for (auto it = roots.rbegin(); it != roots.rend(); ++it)
            order.push_back(*it);
        while (!order.empty()) {
            const int index = order.back();
            order.pop_back();
            if (listed[static_cast<size_t>(index)])
                return Failure("the scene names node " + std::to_string(index) + " twice");
            listed[static_cast<size_t>(index)] = 1;
            sceneNodes_.push_back(index);
            const tinygltf::Node& node = g_.nodes[static_cast<size_t>(index)];
            const Value* record = RecordAt(index);
            if (node.mesh >= 0 || (record != nullptr && record->Has("mesh")))
                meshNodes_.push_back(index);
            for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
                order.push_back(*child);
        }
        for (int n : meshNodes_) {
            const tinygltf::Node& node = g_.nodes[static_cast<size_t>(n)];
            if (node.mesh >= 0 && static_cast<size_t>(node.mesh) >= g_.meshes.size())
                return Failure("node " + std::to_string(n) + " names mesh " +
                               std::to_string(node.mesh) + ", which does not exist");
        }
        return {};
    }

    // Morph references the records hold; fresh ones are numbered above them.
    void ScanReferences() {
        for (int n : meshNodes_) {
            const Value* record = RecordAt(n);
            const Value& comment = Member(Or(record), "comment");
            if (!comment.IsString())
                continue;
            const std::string& text = comment.Get<std::string>();
            const size_t at = text.find(gmdc::kMorphRefNumKey);
            int32_t value = 0;
            if (at != std::string::npos &&
                gmdc::ScanTokenAndDecimal(text.c_str() + at, &value) == gmdc::NumberScan::kFound &&
                value >= nextReference_ && value < 1000000)
                nextReference_ = value + 1;
        }
    }

    // --- bones ---

    struct Joint {
        int node;
        int bone = -1;
    };

    Status Bones(HostModel* model) {
        // Joints of the skins the scene's meshes use, in skin order, merged
        // by node; then joint nodes with a record that no skin names.
        std::vector<int> skins;
        for (int n : meshNodes_) {
            const int skin = g_.nodes[static_cast<size_t>(n)].skin;
            if (skin < 0)
                continue;
            if (static_cast<size_t>(skin) >= g_.skins.size())
                return Failure("node " + std::to_string(n) + " names skin " + std::to_string(skin) +
                               ", which does not exist");
            if (std::find(skins.begin(), skins.end(), skin) == skins.end())
                skins.push_back(skin);
        }
        std::vector<Joint> joints;
        std::map<int, size_t> jointOfNode;
        auto add = [&](int node) {
            if (jointOfNode.emplace(node, joints.size()).second)
                joints.push_back(Joint{node});
        };
        for (int s : skins)
            for (int node : g_.skins[static_cast<size_t>(s)].joints) {
                if (node < 0 || static_cast<size_t>(node) >= g_.nodes.size())
                    return Failure("skin " + std::to_string(s) + " names node " +
                                   std::to_string(node) + ", which does not exist");
                add(node);
            }
        for (int n : sceneNodes_) {
            const Value* record = RecordAt(n);
            if (record != nullptr && Member(*record, "bone").IsInt())
                add(n);
        }

        // Bone indices: a record's, a game joint's, Joint@NNh's; the rest
        // follow the highest of those in joint order.
        std::set<int> taken;
        auto claim = [&](Joint& j, int index) {
            if (j.bone >= 0 || index < 0 || !taken.insert(index).second)
                return;
            j.bone = index;
        };
        for (Joint& j : joints) {
            const Value* record = RecordAt(j.node);
            const Value& index = Member(Or(record), "bone");
            if (index.IsInt() && index.Get<int>() < static_cast<int>(g_.nodes.size()))
                claim(j, index.Get<int>());
        }
        for (Joint& j : joints)
            claim(j, GameJointIndex(g_.nodes[static_cast<size_t>(j.node)].name));
        for (Joint& j : joints) {
            const int numbered = NumberedJointIndex(g_.nodes[static_cast<size_t>(j.node)].name);
            claim(j, numbered < kMaxNumberedJoint ? numbered : -1);
        }
        int next = taken.empty() ? 0 : *taken.rbegin() + 1;
        for (Joint& j : joints)
            if (j.bone < 0)
                j.bone = next++;
        model->bones.assign(static_cast<size_t>(next), HostBone());
        boneCount_ = next;
        std::vector<char> filled(static_cast<size_t>(next), 0);
        for (const Joint& j : joints) {
            HostBone& bone = model->bones[static_cast<size_t>(j.bone)];
            filled[static_cast<size_t>(j.bone)] = 1;
            boneOfNode_[j.node] = j.bone;
            const tinygltf::Node& node = g_.nodes[static_cast<size_t>(j.node)];
            const Value* record = RecordAt(j.node);
            if (record != nullptr && ExactBone(*record, &bone)) {
                anyRecord_ = true;
                continue;
            }
            ++freshBones_;
            bone = HostBone();
            bone.name = node.name.empty() ? "joint" + std::to_string(j.bone)
                                          : HostName(node.name, kHostNameLimit);
            const Matrix& w = world_[static_cast<size_t>(j.node)];
            const double origin[3] = {w[12], w[13], w[14]};
            BoneFromFrame(RotationOf(w), origin, &bone);
        }
        // A gap is a bone named as the importer names its index, at the
        // origin with the identity joint, bound to no vertex.
        for (size_t i = 0; i < filled.size(); ++i) {
            if (filled[i])
                continue;
            HostBone& bone = model->bones[i];
            if (i < static_cast<size_t>(gmdc::kStandardJointCount)) {
                bone.name = gmdc::kJointNames[i];
            } else {
                static const char kHex[] = "0123456789ABCDEF";
                std::string digits;
                for (size_t v = i; v > 0 || digits.size() < 2; v /= 16)
                    digits.insert(digits.begin(), kHex[v % 16]);
                bone.name = "Joint@" + digits + "h";
            }
            const double origin[3] = {0, 0, 0};
            BoneFromFrame(Quaternion(), origin, &bone);
            ++gapBones_;
        }
        return {};
    }

    // --- meshes ---

    Status MeshNode(int nodeIndex) {
        const tinygltf::Node& node = g_.nodes[static_cast<size_t>(nodeIndex)];
        const Value* record = RecordAt(nodeIndex);
        if (record != nullptr && record->Has("mesh") &&
            world_[static_cast<size_t>(nodeIndex)] == Identity()) {
            const Result<SceneMesh> exact = ExactMesh(g_, node, *record);
            Result<std::vector<HostMesh>> meshes =
                exact.ok() ? DecodeSceneMesh(exact.value())
                           : Result<std::vector<HostMesh>>(exact.status());
            if (meshes.ok()) {
                const SceneMesh& scene = exact.value();
                anyRecord_ = true;
                const size_t at = made_.size();
                for (size_t k = 0; k < meshes.value().size(); ++k) {
                    Made m;
                    m.mesh = std::move(meshes.value()[k]);
                    m.index = k == 0 ? scene.info.index : scene.targets[k - 1].info.index;
                    m.base = at;
                    made_.push_back(std::move(m));
                }
                return {};
            }
        }
        if (node.mesh < 0) {
            // A record of a mesh without vertices, or one that does not hold.
            if (record == nullptr)
                return {};
            Made m;
            if (!Overlay(*record, &m))
                return {};
            anyRecord_ = true;
            ++editedMeshes_;
            m.base = made_.size();
            made_.push_back(std::move(m));
            return {};
        }
        const tinygltf::Mesh& mesh = g_.meshes[static_cast<size_t>(node.mesh)];
        std::string name = !node.name.empty() ? node.name : mesh.name;
        if (name.empty())
            name = "mesh" + std::to_string(ordinal_);
        const size_t first = made_.size();
        const size_t basesBefore = basesMade_;
        const size_t warningsBefore = warnings_.size();
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            const std::string primitiveName =
                mesh.primitives.size() > 1 ? name + "_" + std::to_string(p) : name;
            GMDC_READ(AddPrimitive(nodeIndex, mesh, mesh.primitives[p], primitiveName));
        }
        if (record != nullptr && record->Has("mesh") && made_.size() > first) {
            if (mesh.primitives.size() == 1 && basesMade_ == basesBefore + 1 &&
                (Restore(*record, first) || Rematch(*record, first))) {
                anyRecord_ = true;
                // What reading the attributes found is moot for a mesh that
                // came back from its record whole.
                if (!made_[first].mixed)
                    warnings_.resize(warningsBefore);
                return {};
            }
            // Edited geometry keeps its record's texts and flags.
            Made base;
            if (Overlay(*record, &base)) {
                anyRecord_ = true;
                ++editedMeshes_;
                Made& out = made_[first];
                out.index = base.index;
                out.mesh.name = base.mesh.name;
                out.mesh.comment = base.mesh.comment;
                out.mesh.flags = base.mesh.flags;
                std::vector<const Value*> records = TargetRecords(*record);
                std::vector<int> match = MatchTargets(records);
                std::vector<Made> overlays(records.size());
                for (size_t k = 0; k < match.size(); ++k)
                    if (match[k] >= 0 && !Overlay(*records[static_cast<size_t>(match[k])],
                                                  &overlays[static_cast<size_t>(match[k])]))
                        match[k] = -1;
                std::vector<bool> exact(match.size(), false);
                NameTargets(first, match, overlays, exact);
                return {};
            }
        }
        freshMeshes_ += basesMade_ - basesBefore;
        return {};
    }

    // The record's name, comment, flags and host index.
    static bool Overlay(const Value& record, Made* out) {
        const Result<MeshInfo> read = TextsOf(record);
        if (!read.ok())
            return false;
        const MeshInfo& info = read.value();
        if (info.name.size() > kHostNameLimit || info.comment.size() > kHostCommentLimit)
            return false;
        out->index = info.index;
        out->mesh.name = info.name;
        out->mesh.comment = info.comment;
        out->mesh.flags = info.flags;
        return true;
    }

    // The recorded mesh where the primitive just read (read_) has the
    // record's vertex count and triangles and every value within the
    // tolerances of the record's: made_[first] and its morph meshes become the
    // record's exact meshes. A target whose positions are within tolerance
    // of its record's is the record's morph mesh; another target is a copy
    // of the exact base with the vertices that move in it as read. False
    // (made_ unchanged) when the record does not hold or the mesh differs.
    bool Restore(const Value& record, size_t first) {
        const ReadPrimitive& r = read_;
        const size_t g = r.vertices;
        if (r.mirrored || made_.size() != first + 1 + r.labels.size())
            return false;
        SceneMesh scene;
        std::vector<const Value*> records = TargetRecords(record);
        std::vector<SceneTarget> recorded(records.size());
        const Result<int> vertices = IntOf(Member(record, "vertices"), "vertices");
        if (!vertices.ok() || vertices.value() <= 0 || static_cast<size_t>(vertices.value()) > g)
            return false;
        scene.vertexCount = static_cast<uint32_t>(vertices.value());
        const size_t n = scene.vertexCount, triangles = r.corners.size() / 3;
        if (!Take(InfoOf(record, n, triangles), &scene.info).ok() ||
            !Take(PackedOf(record, "splits", g - n, 1, g == n), &scene.splits).ok() ||
            !Take(PackedOf(record, "positions", g, 3, false), &scene.exactPositions).ok() ||
            !Take(PackedOf(record, "normals", g, 3, false), &scene.exactNormals).ok() ||
            !Take(PackedOf(record, "texCoords", g, 2, false), &scene.exactTexCoords).ok())
            return false;
        const Result<uint64_t> digest = DigestOf(record, "triangleDigest");
        if (!digest.ok() ||
            TriangleDigest(r.corners, Member(record, "digestByBytes").IsBool()) != digest.value())
            return false;
        for (size_t k = 0; k < records.size(); ++k) {
            if (records[k] == nullptr ||
                !Take(InfoOf(*records[k], n, triangles), &recorded[k].info).ok() ||
                !Take(PackedOf(*records[k], "positions", g, 3, false), &recorded[k].exactPositions)
                     .ok() ||
                !Take(PackedOf(*records[k], "normals", g, 3, false), &recorded[k].exactNormals)
                     .ok())
                return false;
            Undo(scene.exactPositions, &recorded[k].exactPositions);
            Undo(scene.exactNormals, &recorded[k].exactNormals);
            recorded[k].positions.assign(3 * g, 0.0f);
        }
        std::vector<uint32_t> host(g);
        for (size_t i = 0; i < g; ++i) {
            host[i] = i < scene.vertexCount ? static_cast<uint32_t>(i)
                                            : scene.splits[i - scene.vertexCount];
            if (host[i] >= scene.vertexCount)
                return false;
        }
        const size_t skin = scene.info.skin.size();
        if (skin != 7 && skin != 7 * scene.vertexCount)
            return false;
        // Vertex by vertex: what is as recorded comes back from the record,
        // what was edited as it is now. A mesh of which nothing holds is read
        // as it is.
        const SameVertices same = MatchBase(scene, host);
        const size_t kept = static_cast<size_t>(
            std::count(same.same.begin(), same.same.end(), static_cast<unsigned char>(kAll)));
        if (kept == 0)
            return false;
        const bool editedBase = kept != g;
        if (editedBase)
            TakeEdits(same, host, &scene);

        // The base, then the targets that are as recorded.
        const std::vector<int> match = MatchTargets(records);
        std::vector<bool> exact(match.size(), false);
        for (size_t k = 0; k < match.size(); ++k)
            if (match[k] >= 0)
                exact[k] = SameTarget(scene, recorded[static_cast<size_t>(match[k])], k);
        scene.positions.resize(3 * g);
        for (size_t i = 0; i < 3 * g; ++i)
            scene.positions[i] = BitsFloat(scene.exactPositions[i]);
        scene.indices = r.corners;
        for (size_t k = 0; k < match.size(); ++k)
            if (exact[k])
                scene.targets.push_back(recorded[static_cast<size_t>(match[k])]);
        Result<std::vector<HostMesh>> decoded = DecodeSceneMesh(scene);
        if (!decoded.ok())
            return false;
        std::vector<HostMesh>& meshes = decoded.value();

        std::vector<Made> overlays(records.size());
        for (size_t k = 0; k < match.size(); ++k)
            if (match[k] >= 0 && !exact[k] &&
                !Overlay(*records[static_cast<size_t>(match[k])],
                         &overlays[static_cast<size_t>(match[k])]))
                return false;
        const HostMesh& base = meshes[0];
        size_t next = 1;
        bool edited = editedBase || match.size() != records.size();
        for (size_t k = 0; k < match.size(); ++k) {
            Made& out = made_[first + 1 + k];
            if (exact[k]) {
                out.mesh = std::move(meshes[next++]);
                out.index = recorded[static_cast<size_t>(match[k])].info.index;
                continue;
            }
            // The exact base with this target's moving vertices as read.
            edited = true;
            HostMesh morph;
            morph.comment = out.mesh.comment;
            morph.flags = out.mesh.flags;
            morph.vertices.resize(base.vertices.size());
            for (size_t v = 0; v < base.vertices.size(); ++v) {
                morph.vertices[v].boneIndex = 255;
                std::copy(base.vertices[v].position, base.vertices[v].position + 3,
                          morph.vertices[v].position);
            }
            const float* positions = &r.morphPositions[3 * g * k];
            const float* normals = &r.morphNormals[3 * g * k];
            for (size_t i = 0; i < g; ++i)
                if (r.moves[k * g + i])
                    std::copy(positions + 3 * i, positions + 3 * i + 3,
                              morph.vertices[host[i]].position);
            morph.triangles = base.triangles;
            for (size_t t = 0; t < morph.triangles.size(); ++t) {
                morph.triangles[t].smoothingGroup = 0;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t i = r.corners[3 * t + static_cast<size_t>(c)];
                    if (r.moves[k * g + i])
                        std::copy(normals + 3 * i, normals + 3 * i + 3,
                                  morph.triangles[t].normals[c]);
                }
            }
            out.mesh = std::move(morph);
        }
        made_[first].mesh = base;
        made_[first].index = scene.info.index;
        made_[first].mixed = edited;
        NameTargets(first, match, overlays, exact);
        if (edited)
            ++editedMeshes_;
        return true;
    }

    // A packed text of count elements of words each is no shorter than this
    // share of their bytes (the codec keeps at least two bits for sixteen
    // bytes); a record claiming more is refused before anything is unpacked.
    static bool PackedCountFits(const Value& text, size_t count, size_t words) {
        return text.IsString() && count * words * 4 <= 256 * text.Get<std::string>().size() + 4096;
    }

    // The recorded mesh as a tool rewrote it: the tool dropped the vertices
    // no triangle uses, split or merged others and renumbered them all, and
    // dropped triangles of no area. When the triangles read are the recorded
    // ones in order, less such dropped ones, and every corner is within the
    // tolerances of the recorded vertex it stands for (position, normal,
    // texture coordinate, binding, each target's position), made_[first] and
    // its morph meshes become the record's exact meshes: unused vertices,
    // splits, vertex order, zero-area triangles and weights as recorded.
    // False (made_ unchanged) otherwise.
    bool Rematch(const Value& record, size_t first) {
        const ReadPrimitive& r = read_;
        if (r.mirrored || made_.size() != first + 1 + r.labels.size())
            return false;
        const Value& written = Member(record, "gltfVertices");
        const Value& triangleCount = Member(record, "triangles");
        const Result<int> vertices = IntOf(Member(record, "vertices"), "vertices");
        if (!vertices.ok() || !written.IsInt() || !triangleCount.IsInt())
            return false;
        if (vertices.value() <= 0 || vertices.value() > gmdc::kMaxMeshVertices ||
            written.Get<int>() < vertices.value() || triangleCount.Get<int>() < 0)
            return false;
        const size_t n = static_cast<size_t>(vertices.value());
        const size_t g = static_cast<size_t>(written.Get<int>());
        const size_t triangles = static_cast<size_t>(triangleCount.Get<int>());
        const size_t readTriangles = r.corners.size() / 3;
        if (triangles < readTriangles || g > n + 3 * triangles ||
            !PackedCountFits(Member(record, "corners"), triangles, 3) ||
            !PackedCountFits(Member(record, "positions"), g, 3))
            return false;
        SceneMesh scene;
        scene.vertexCount = static_cast<uint32_t>(n);
        std::vector<const Value*> records = TargetRecords(record);
        if (records.size() != r.labels.size())
            return false;
        if (!Take(InfoOf(record, n, triangles), &scene.info).ok() ||
            !Take(PackedOf(record, "corners", triangles, 3, false), &scene.indices).ok() ||
            !Take(PackedOf(record, "splits", g - n, 1, g == n), &scene.splits).ok() ||
            !Take(PackedOf(record, "positions", g, 3, false), &scene.exactPositions).ok() ||
            !Take(PackedOf(record, "normals", g, 3, false), &scene.exactNormals).ok() ||
            !Take(PackedOf(record, "texCoords", g, 2, false), &scene.exactTexCoords).ok())
            return false;
        const Result<uint64_t> digest = DigestOf(record, "triangleDigest");
        if (!digest.ok() || TriangleDigest(scene.indices) != digest.value())
            return false;
        const size_t skin = scene.info.skin.size();
        if (skin != 7 && skin != 7 * n)
            return false;
        std::vector<uint32_t> host(g);
        for (size_t i = 0; i < g; ++i) {
            host[i] = i < n ? static_cast<uint32_t>(i) : scene.splits[i - n];
            if (host[i] >= n)
                return false;
        }
        for (uint32_t i : scene.indices)
            if (i >= g)
                return false;
        const std::vector<int> match = MatchTargets(records);
        std::vector<SceneTarget> recorded(records.size());
        for (size_t k = 0; k < records.size(); ++k) {
            if (match[k] < 0 ||
                !Take(InfoOf(*records[static_cast<size_t>(match[k])], n, triangles),
                      &recorded[k].info)
                     .ok() ||
                !Take(PackedOf(*records[static_cast<size_t>(match[k])], "positions", g, 3, false),
                      &recorded[k].exactPositions)
                     .ok() ||
                !Take(PackedOf(*records[static_cast<size_t>(match[k])], "normals", g, 3, false),
                      &recorded[k].exactNormals)
                     .ok())
                return false;
            Undo(scene.exactPositions, &recorded[k].exactPositions);
            Undo(scene.exactNormals, &recorded[k].exactNormals);
            recorded[k].positions.assign(3 * g, 0.0f);
        }

        // The values the writer gave the attributes, a recorded glTF vertex
        // at a time, and what the record has.
        std::vector<float> position(3 * g), normal(3 * g), texCoord(2 * g);
        std::vector<char> used(g, 0);
        for (uint32_t i : scene.indices)
            used[i] = 1;
        bool hasNormals = false, hasTexCoords = false;
        for (size_t i = 0; i < g; ++i) {
            float p[3], nm[3];
            for (size_t c = 0; c < 3; ++c) {
                p[c] = BitsFloat(scene.exactPositions[3 * i + c]);
                nm[c] = BitsFloat(scene.exactNormals[3 * i + c]);
            }
            const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
            for (size_t c = 0; c < 3; ++c)
                position[3 * i + c] = finite ? p[c] : 0.0f;
            hasNormals = (DisplayNormal(nm, &normal[3 * i]) && used[i]) || hasNormals;
            for (size_t c = 0; c < 2; ++c) {
                const float t = BitsFloat(scene.exactTexCoords[2 * i + c]);
                texCoord[2 * i + c] = std::isfinite(t) ? t : 0.0f;
                hasTexCoords = hasTexCoords || (used[i] && scene.exactTexCoords[2 * i + c] != 0);
            }
        }
        if ((hasNormals && !r.hasNormals) || (hasTexCoords && !r.hasTexCoords))
            return false;
        // A read vertex as the recorded vertex i: each is compared once.
        std::map<std::pair<uint32_t, uint32_t>, bool> compared;
        auto same = [&](uint32_t read, uint32_t i) {
            const auto key = std::make_pair(read, i);
            const auto it = compared.find(key);
            if (it != compared.end())
                return it->second;
            bool ok = true;
            for (size_t c = 0; c < 3 && ok; ++c)
                ok = Near(r.positions[3 * read + c], position[3 * i + c], kSamePosition) &&
                     (!hasNormals ||
                      std::fabs(r.normals[3 * read + c] - normal[3 * i + c]) <= kSameNormal);
            for (size_t c = 0; c < 2 && ok && hasTexCoords; ++c)
                ok = Near(r.texCoords[2 * read + c], texCoord[2 * i + c], kSameTexCoord);
            ok = ok && SameBinding(scene, host[i], r.influences[read]);
            for (size_t k = 0; k < recorded.size() && ok; ++k)
                for (size_t c = 0; c < 3 && ok; ++c) {
                    const float b = BitsFloat(scene.exactPositions[3 * i + c]);
                    float delta = BitsFloat(recorded[k].exactPositions[3 * i + c]) - b;
                    if (!std::isfinite(delta))
                        delta = 0.0f;
                    ok = Near(r.morphPositions[3 * (k * r.vertices + read) + c],
                              position[3 * i + c] + delta, kSamePosition);
                }
            compared.emplace(key, ok);
            return ok;
        };
        // Corner by corner in triangle order; a recorded triangle of no area
        // that the file does not have was dropped.
        size_t t = 0;
        for (size_t j = 0; j < triangles; ++j) {
            const uint32_t* want = &scene.indices[3 * j];
            if (t < readTriangles && same(r.corners[3 * t], want[0]) &&
                same(r.corners[3 * t + 1], want[1]) && same(r.corners[3 * t + 2], want[2])) {
                ++t;
                continue;
            }
            if (!NoArea(&position[3 * want[0]], &position[3 * want[1]], &position[3 * want[2]]))
                return false;
        }
        if (t != readTriangles)
            return false;

        scene.positions.resize(3 * g);
        for (size_t i = 0; i < 3 * g; ++i)
            scene.positions[i] = BitsFloat(scene.exactPositions[i]);
        scene.targets = std::move(recorded);
        Result<std::vector<HostMesh>> decoded = DecodeSceneMesh(scene);
        if (!decoded.ok() || decoded.value().size() != 1 + r.labels.size())
            return false;
        for (size_t k = 0; k < decoded.value().size(); ++k) {
            Made& out = made_[first + k];
            out.mesh = std::move(decoded.value()[k]);
            out.index = k == 0 ? scene.info.index : scene.targets[k - 1].info.index;
        }
        made_[first].mixed = false;
        return true;
    }

    // A triangle a tool takes for one of no area: its corners on one line
    // (or on one point) to float precision.
    static bool NoArea(const float* a, const float* b, const float* c) {
        double u[3], v[3];
        for (size_t k = 0; k < 3; ++k) {
            u[k] = static_cast<double>(b[k]) - a[k];
            v[k] = static_cast<double>(c[k]) - a[k];
        }
        const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2],
                     z = u[0] * v[1] - u[1] * v[0];
        const double cross = std::sqrt(x * x + y * y + z * z);
        const double scale = std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                                       (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        return cross <= 1e-6 * scale;
    }

    static bool Near(double read, double want, double tolerance) {
        return std::fabs(read - want) <= tolerance * std::max(1.0, std::fabs(want));
    }

    // Which glTF vertices of read_ are as the record has them (within the
    // tolerances, against the values the writer gave the attributes), and
    // whether the record has normals and texture coordinates; no list when
    // the primitive has lost an attribute the record needs.
    enum : unsigned char { kPosition = 1, kNormal = 2, kTexCoord = 4, kBinding = 8, kAll = 15 };
    struct SameVertices {
        std::vector<unsigned char> same; // a glTF vertex: what of it is as recorded
        bool hasNormals = false, hasTexCoords = false;
    };

    SameVertices MatchBase(const SceneMesh& scene, const std::vector<uint32_t>& host) const {
        const ReadPrimitive& r = read_;
        const size_t g = r.vertices;
        SameVertices out;
        std::vector<char> used(g, 0);
        for (uint32_t i : r.corners)
            used[i] = 1;
        std::vector<unsigned char> same(g, kAll);
        std::vector<float> display(3 * g);
        for (size_t i = 0; i < g; ++i) {
            float n[3], p[3];
            for (size_t c = 0; c < 3; ++c) {
                n[c] = BitsFloat(scene.exactNormals[3 * i + c]);
                p[c] = BitsFloat(scene.exactPositions[3 * i + c]);
            }
            out.hasNormals = (DisplayNormal(n, &display[3 * i]) && used[i]) || out.hasNormals;
            const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
            for (size_t c = 0; c < 3; ++c)
                if (!Near(r.positions[3 * i + c], finite ? p[c] : 0.0f, kSamePosition))
                    same[i] &= static_cast<unsigned char>(~kPosition);
            for (size_t c = 0; c < 2; ++c)
                out.hasTexCoords =
                    out.hasTexCoords || (used[i] && scene.exactTexCoords[2 * i + c] != 0);
        }
        if ((out.hasNormals && !r.hasNormals) || (out.hasTexCoords && !r.hasTexCoords))
            return out;
        for (size_t i = 0; i < g; ++i) {
            if (!used[i])
                continue;
            for (size_t c = 0; c < 3 && out.hasNormals; ++c)
                if (std::fabs(r.normals[3 * i + c] - display[3 * i + c]) > kSameNormal)
                    same[i] &= static_cast<unsigned char>(~kNormal);
            for (size_t c = 0; c < 2; ++c) {
                const float t = BitsFloat(scene.exactTexCoords[2 * i + c]);
                if (!Near(r.texCoords[2 * i + c], std::isfinite(t) ? t : 0.0f, kSameTexCoord))
                    same[i] &= static_cast<unsigned char>(~kTexCoord);
            }
        }
        for (size_t i = 0; i < g; ++i)
            if (!SameBinding(scene, host[i], r.influences[i]))
                same[i] &= static_cast<unsigned char>(~kBinding);
        out.same = std::move(same);
        return out;
    }

    // A vertex bound to the recorded bones with the recorded weights (in any
    // order), within the tolerance.
    bool SameBinding(const SceneMesh& scene, uint32_t v, const std::vector<Influence>& read) const {
        const int32_t* s =
            scene.info.skin.size() == 7 ? scene.info.skin.data() : &scene.info.skin[7 * v];
        std::map<int, double> want, got;
        double wantTotal = 0.0, gotTotal = 0.0;
        for (int k = 0; k < 3; ++k)
            if (s[4 + k] > 0 && s[1 + k] >= 0 && s[1 + k] < boneCount_) {
                want[s[1 + k]] += s[4 + k];
                wantTotal += s[4 + k];
            }
        for (const Influence& in : read)
            if (in.weight > 0.0) {
                got[in.bone] += in.weight;
                gotTotal += in.weight;
            }
        if (want.empty()) // the writer binds such a vertex to joint 0 with weight 1
            return got.empty() || (got.size() == 1 && got.begin()->first == 0);
        for (auto& [bone, weight] : want)
            weight /= wantTotal;
        for (auto& [bone, weight] : got)
            weight /= gotTotal;
        for (const auto& [bone, weight] : want) {
            const auto it = got.find(bone);
            if (std::fabs((it == got.end() ? 0.0 : it->second) - weight) > kSameWeight)
                return false;
        }
        for (const auto& [bone, weight] : got)
            if (want.count(bone) == 0 && weight > kSameWeight)
                return false;
        return true;
    }

    // The record's values of an edited mesh where a vertex is not as recorded
    // become the values read, each on its own: its position and binding (for
    // its host vertex), its normal and texture coordinate (where the record
    // has them).
    void TakeEdits(const SameVertices& match, const std::vector<uint32_t>& host,
                   SceneMesh* scene) const {
        const ReadPrimitive& r = read_;
        const size_t g = r.vertices, n = scene->vertexCount;
        std::vector<int32_t>& skin = scene->info.skin;
        if (skin.size() == 7 && n > 1) {
            const std::vector<int32_t> one = skin;
            for (size_t v = 1; v < n; ++v)
                skin.insert(skin.end(), one.begin(), one.end());
        }
        std::vector<unsigned char> hostTaken(n, 0);
        for (size_t i = 0; i < g; ++i) {
            const unsigned char same = match.same[i];
            for (size_t c = 0; c < 3 && match.hasNormals && !(same & kNormal); ++c)
                scene->exactNormals[3 * i + c] = FloatBits(r.normals[3 * i + c]);
            for (size_t c = 0; c < 2 && match.hasTexCoords && !(same & kTexCoord); ++c)
                scene->exactTexCoords[2 * i + c] = FloatBits(r.texCoords[2 * i + c]);
            const uint32_t v = host[i];
            if (!(same & kPosition)) {
                for (size_t c = 0; c < 3; ++c)
                    scene->exactPositions[3 * i + c] = FloatBits(r.positions[3 * i + c]);
                if (!(hostTaken[v] & kPosition))
                    for (size_t c = 0; c < 3; ++c)
                        scene->exactPositions[3 * v + c] = FloatBits(r.positions[3 * i + c]);
                hostTaken[v] |= kPosition;
            }
            if (!(same & kBinding) && !(hostTaken[v] & kBinding)) {
                hostTaken[v] |= kBinding;
                HostVertex vertex;
                std::vector<Influence> influences = r.influences[i];
                bool more = false;
                const int used = Percentages(influences, vertex.bones, vertex.weights, &more);
                vertex.boneIndex = used > 0 ? vertex.bones[0] : -1;
                int32_t* slots = &skin[7 * v];
                slots[0] = vertex.boneIndex;
                for (size_t k = 0; k < 3; ++k) {
                    slots[1 + k] = vertex.bones[k];
                    slots[4 + k] = vertex.weights[k];
                }
            }
        }
    }

    // Target k of read_ against a target record: its positions as the writer
    // gave them (the base's attribute plus the delta).
    bool SameTarget(const SceneMesh& scene, const SceneTarget& target, size_t k) const {
        const ReadPrimitive& r = read_;
        const size_t g = r.vertices;
        for (size_t i = 0; i < g; ++i) {
            float b[3], m[3];
            for (size_t c = 0; c < 3; ++c) {
                b[c] = BitsFloat(scene.exactPositions[3 * i + c]);
                m[c] = BitsFloat(target.exactPositions[3 * i + c]);
            }
            const bool finite = std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]);
            for (size_t c = 0; c < 3; ++c) {
                const float base = finite ? b[c] : 0.0f;
                float delta = m[c] - b[c];
                if (!std::isfinite(delta))
                    delta = 0.0f;
                if (!Near(r.morphPositions[3 * (k * g + i) + c], base + delta, kSamePosition))
                    return false;
            }
        }
        return true;
    }

    // The records of a mesh node's targets (null for one that is no object).
    static std::vector<const Value*> TargetRecords(const Value& record) {
        std::vector<const Value*> out;
        const Value& targets = Member(record, "targets");
        for (size_t k = 0; k < targets.ArrayLen(); ++k) {
            const Value& t = targets.Get(static_cast<int>(k));
            out.push_back(t.IsObject() ? &t : nullptr);
        }
        return out;
    }

    // The record of each target of the primitive just read (read_), -1 for
    // none: by the name it is shown by (targetNames) when the file names its
    // targets, else by order.
    std::vector<int> MatchTargets(const std::vector<const Value*>& records) const {
        const size_t count = read_.labels.size();
        std::vector<int> match(count, -1);
        bool named = false;
        for (const std::string& label : read_.labels)
            named = named || !label.empty();
        std::vector<char> used(records.size(), 0);
        for (size_t k = 0; k < count; ++k) {
            if (!named) {
                if (k < records.size() && records[k] != nullptr)
                    match[k] = static_cast<int>(k);
                continue;
            }
            for (size_t r = 0; r < records.size() && !read_.labels[k].empty(); ++r) {
                if (used[r] || records[r] == nullptr)
                    continue;
                const Result<MeshInfo> info = TextsOf(*records[r]);
                if (!info.ok() || HostName(TargetLabel(info.value()), 255) != read_.labels[k])
                    continue;
                used[r] = 1;
                match[k] = static_cast<int>(r);
                break;
            }
        }
        return match;
    }

    // The morph meshes after made_[base]: a target with a record keeps its
    // texts, flags and place (overlays[match[k]]), unless exact[k], when it is
    // the record's mesh already; a new target is named for the base's morph
    // reference (added to its comment when it has none) with a number no
    // other morph of the base has.
    void NameTargets(size_t base, const std::vector<int>& match, const std::vector<Made>& overlays,
                     const std::vector<bool>& exact) {
        std::set<std::string> names;
        bool fresh = false;
        for (size_t k = 0; k < match.size(); ++k) {
            Made& out = made_[base + 1 + k];
            if (match[k] < 0) {
                fresh = true;
                out.index = -1;
                continue;
            }
            if (!exact[k]) {
                const Made& o = overlays[static_cast<size_t>(match[k])];
                out.index = o.index;
                out.mesh.name = o.mesh.name;
                out.mesh.comment = o.mesh.comment;
                out.mesh.flags = o.mesh.flags;
            }
            names.insert(out.mesh.name);
        }
        if (!fresh)
            return;
        HostMesh& host = made_[base].mesh;
        const size_t at = host.comment.find(gmdc::kMorphRefNumKey);
        int32_t reference = 0;
        if (at == std::string::npos ||
            gmdc::ScanTokenAndDecimal(host.comment.c_str() + at, &reference) !=
                gmdc::NumberScan::kFound) {
            reference = nextReference_++;
            if (!host.comment.empty() && host.comment.back() != '\n')
                host.comment += "\r\n";
            host.comment +=
                std::string(gmdc::kMorphRefNumKey) + " " + std::to_string(reference) + "\r\n";
        }
        size_t number = 0;
        for (size_t k = 0; k < match.size(); ++k) {
            if (match[k] >= 0)
                continue;
            while (names.count(MorphMeshName(reference, number)) != 0)
                ++number;
            made_[base + 1 + k].mesh.name = MorphMeshName(reference, number++);
        }
    }

    static std::string MorphMeshName(int32_t reference, size_t k) {
        return gmdc::MorphMeshName(reference, static_cast<long>(k));
    }

    // An accessor's values; with a count other than 0, exactly that many.
    Result<AccessorValues> ReadValues(int accessor, const AccessorRule& rule, size_t count,
                                      const std::string& what) const {
        Result<AccessorValues> read = ReadAccessor(g_, accessor, rule);
        if (!read.ok())
            return Failure(what + ": " + read.message());
        if (count != 0 && read.value().count != count)
            return Failure(what + ": " + std::to_string(read.value().count) + " elements where " +
                           std::to_string(count) + " vertices are");
        return read;
    }

    // World matrix times inverse bind matrix of every joint of a skin.
    Result<const std::vector<Matrix>*> SkinMatrices(int skinIndex) {
        auto it = skinMatrices_.find(skinIndex);
        if (it == skinMatrices_.end()) {
            const tinygltf::Skin& skin = g_.skins[static_cast<size_t>(skinIndex)];
            std::vector<Matrix> list(skin.joints.size(), Identity());
            AccessorValues values;
            if (skin.inverseBindMatrices >= 0) {
                GMDC_READ(
                    Take(ReadValues(skin.inverseBindMatrices, FloatRule(TINYGLTF_TYPE_MAT4), 0,
                                    "skin " + std::to_string(skinIndex) + " inverse bind matrices"),
                         &values));
                if (values.count < skin.joints.size())
                    return Failure("skin " + std::to_string(skinIndex) +
                                   " has fewer inverse bind matrices than joints");
            }
            for (size_t j = 0; j < skin.joints.size(); ++j) {
                Matrix ibm = Identity();
                if (skin.inverseBindMatrices >= 0)
                    std::copy(&values.values[16 * j], &values.values[16 * j] + 16, ibm.begin());
                list[j] = Multiply(world_[static_cast<size_t>(skin.joints[j])], ibm);
            }
            it = skinMatrices_.emplace(skinIndex, std::move(list)).first;
        }
        return &it->second;
    }

    // The corners of a primitive's triangles. A primitive that draws no
    // triangles gives no list (not an empty one) and is noted.
    Result<std::optional<std::vector<uint32_t>>>
    Corners(const tinygltf::Primitive& p, size_t vertexCount, const std::string& what) {
        const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
        if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
            mode != TINYGLTF_MODE_TRIANGLE_FAN) {
            if (!skipped_.empty())
                skipped_ += ", ";
            skipped_ += ModeName(mode) + " in " + what;
            return std::optional<std::vector<uint32_t>>();
        }
        std::vector<uint32_t> list;
        if (p.indices >= 0) {
            AccessorRule rule;
            rule.types = {TINYGLTF_TYPE_SCALAR};
            rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT};
            rule.refuseNormalized = true;
            AccessorValues indices;
            GMDC_READ(Take(ReadValues(p.indices, rule, 0, what + " indices"), &indices));
            list.reserve(indices.count);
            for (double v : indices.values) {
                if (v >= static_cast<double>(vertexCount))
                    return Failure(what + " has an index " +
                                   std::to_string(static_cast<uint64_t>(v)) + " beyond its " +
                                   std::to_string(vertexCount) + " vertices");
                list.push_back(static_cast<uint32_t>(v));
            }
        } else {
            list.resize(vertexCount);
            for (size_t i = 0; i < vertexCount; ++i)
                list[i] = static_cast<uint32_t>(i);
        }
        if (mode == TINYGLTF_MODE_TRIANGLES) {
            if (list.size() % 3 != 0)
                return Failure(what + " has " + std::to_string(list.size()) +
                               " indices, not three a triangle");
            return std::optional<std::vector<uint32_t>>(std::move(list));
        }
        std::vector<uint32_t> corners;
        for (size_t i = 0; i + 2 < list.size(); ++i) {
            if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
                corners.push_back(list[i]);
                corners.push_back(list[i + 1 + i % 2]);
                corners.push_back(list[i + 2 - i % 2]);
            } else {
                corners.push_back(list[i + 1]);
                corners.push_back(list[i + 2]);
                corners.push_back(list[0]);
            }
        }
        return std::optional<std::vector<uint32_t>>(std::move(corners));
    }

    Status AddPrimitive(int nodeIndex, const tinygltf::Mesh& mesh, const tinygltf::Primitive& p,
                        const std::string& name) {
        const tinygltf::Node& node = g_.nodes[static_cast<size_t>(nodeIndex)];
        const std::string what = "mesh \"" + name + "\"";
        const auto attribute = [&](const std::string& key) { return Attribute(p.attributes, key); };
        const int positionIndex = attribute("POSITION");
        if (positionIndex < 0)
            return Failure(what + " has no POSITION");
        AccessorValues positions;
        GMDC_READ(Take(
            ReadValues(positionIndex, QuantizedRule(TINYGLTF_TYPE_VEC3), 0, what + " POSITION"),
            &positions));
        const size_t g = positions.count;
        std::optional<std::vector<uint32_t>> drawn;
        GMDC_READ(Take(Corners(p, g, what), &drawn));
        if (!drawn)
            return {};
        std::vector<uint32_t> corners = std::move(*drawn);
        if (g > static_cast<size_t>(gmdc::kMaxMeshVertices))
            return Failure(what + " has " + std::to_string(g) +
                           " vertices; a group's triangles reach " +
                           std::to_string(gmdc::kMaxMeshVertices) + " at most");
        totalVertices_ += g * (1 + p.targets.size());
        totalCorners_ += corners.size() * (1 + p.targets.size());
        if (totalVertices_ > kMaxTotalVertices || totalCorners_ > kMaxTotalCorners)
            return Failure("the file's meshes have more than " + std::to_string(kMaxTotalVertices) +
                           " vertices or " + std::to_string(kMaxTotalCorners) +
                           " triangle corners in all");
        for (const auto& a : p.attributes)
            if (a.first.compare(0, 9, "TEXCOORD_") == 0 && a.first != "TEXCOORD_0" &&
                extraTexCoords_.empty())
                extraTexCoords_ = a.first + " in " + what;

        // Skin: each vertex through its weighted joint matrices.
        const bool skinned = node.skin >= 0 && attribute("JOINTS_0") >= 0;
        std::vector<std::vector<Influence>> influences(g);
        std::vector<Matrix> vertexMatrix;
        const Matrix& world = world_[static_cast<size_t>(nodeIndex)];
        if (skinned) {
            const tinygltf::Skin& skin = g_.skins[static_cast<size_t>(node.skin)];
            const std::vector<Matrix>* matrices = nullptr;
            GMDC_READ(Take(SkinMatrices(node.skin), &matrices));
            std::vector<Matrix> sum(g, Matrix{});
            std::vector<double> total(g, 0.0);
            for (int set = 0;; ++set) {
                const int jointsIndex = attribute("JOINTS_" + std::to_string(set));
                const int weightsIndex = attribute("WEIGHTS_" + std::to_string(set));
                if (jointsIndex < 0 || weightsIndex < 0)
                    break;
                AccessorRule jointRule;
                jointRule.types = {TINYGLTF_TYPE_VEC4};
                jointRule.componentTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
                jointRule.refuseNormalized = true;
                AccessorRule weightRule;
                weightRule.types = {TINYGLTF_TYPE_VEC4};
                weightRule.componentTypes = {TINYGLTF_COMPONENT_TYPE_FLOAT,
                                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
                weightRule.allowNormalized = true;
                AccessorValues joints, weights;
                GMDC_READ(Take(
                    ReadValues(jointsIndex, jointRule, g, what + " JOINTS_" + std::to_string(set)),
                    &joints));
                GMDC_READ(Take(ReadValues(weightsIndex, weightRule, g,
                                          what + " WEIGHTS_" + std::to_string(set)),
                               &weights));
                for (size_t v = 0; v < g; ++v)
                    for (size_t c = 0; c < 4; ++c) {
                        const double weight = weights.values[4 * v + c];
                        if (!(weight > 0.0))
                            continue;
                        const double joint = joints.values[4 * v + c];
                        if (joint >= static_cast<double>(skin.joints.size()))
                            return Failure(what + " names joint " +
                                           std::to_string(static_cast<int>(joint)) +
                                           " of a skin of " + std::to_string(skin.joints.size()));
                        const size_t j = static_cast<size_t>(joint);
                        influences[v].push_back({boneOfNode_.at(skin.joints[j]), weight});
                        for (size_t e = 0; e < 16; ++e)
                            sum[v][e] += weight * (*matrices)[j][e];
                        total[v] += weight;
                    }
            }
            vertexMatrix.resize(g);
            for (size_t v = 0; v < g; ++v) {
                if (!(total[v] > 0.0)) {
                    vertexMatrix[v] = Identity();
                    continue;
                }
                for (size_t e = 0; e < 16; ++e)
                    vertexMatrix[v][e] = sum[v][e] / total[v];
            }
        }
        auto matrixOf = [&](size_t v) -> const Matrix& {
            return skinned ? vertexMatrix[v] : world;
        };
        std::vector<double> normalMatrices(9 * (skinned ? g : 1));
        std::vector<char> mirrored(skinned ? g : 1, 0);
        for (size_t i = 0; i < mirrored.size(); ++i) {
            double det = 0.0;
            NormalMatrix(matrixOf(i), &normalMatrices[9 * i], &det);
            mirrored[i] = det < 0;
        }
        auto normalMatrixOf = [&](size_t v) { return &normalMatrices[skinned ? 9 * v : 0]; };
        const bool identity = !skinned && world == Identity();
        auto point = [&](size_t v, const double* in, float* out) {
            double r[3] = {in[0], in[1], in[2]};
            if (!identity)
                TransformPoint(matrixOf(v), in, r);
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<float>(r[c]);
            return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
        };
        auto normal = [&](size_t v, const double* in, float* out) {
            double r[3] = {in[0], in[1], in[2]};
            if (!identity)
                TransformNormal(normalMatrixOf(v), in, r);
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<float>(r[c]);
        };
        const std::string beyond = what + ": its transform takes a value beyond single precision";

        HostMesh out;
        out.name = HostName(name, kHostNameLimit);
        out.flags = gmdc::kBaseMeshFlags;
        out.vertices.resize(g);
        int weightsPerVertex = 0;
        for (size_t v = 0; v < g; ++v) {
            HostVertex& vertex = out.vertices[v];
            if (!point(v, &positions.values[3 * v], vertex.position))
                return Failure(beyond);
            const int used =
                Percentages(influences[v], vertex.bones, vertex.weights, &moreThanThree_);
            vertex.boneIndex = used > 0 ? vertex.bones[0] : -1;
            weightsPerVertex = std::max(weightsPerVertex, used);
        }

        // Normals and texture coordinates, per vertex, then to the corners.
        std::vector<float> normals(3 * g, 0.0f), texCoords(2 * g, 0.0f);
        const int normalIndex = attribute("NORMAL");
        AccessorValues normalValues;
        if (normalIndex >= 0) {
            AccessorRule rule = QuantizedRule(TINYGLTF_TYPE_VEC3);
            GMDC_READ(Take(ReadValues(normalIndex, rule, g, what + " NORMAL"), &normalValues));
            for (size_t v = 0; v < g; ++v)
                normal(v, &normalValues.values[3 * v], &normals[3 * v]);
        }
        const int texIndex = attribute("TEXCOORD_0");
        if (texIndex >= 0) {
            AccessorValues values;
            GMDC_READ(Take(
                ReadValues(texIndex, QuantizedRule(TINYGLTF_TYPE_VEC2), g, what + " TEXCOORD_0"),
                &values));
            for (size_t i = 0; i < 2 * g; ++i)
                texCoords[i] = static_cast<float>(values.values[i]);
        } else {
            warnings_.push_back(what + " has no texture coordinates: they are made zero");
        }
        const size_t triangleCount = corners.size() / 3;
        auto flipped = [&](size_t t) { return mirrored[skinned ? corners[3 * t] : 0] != 0; };
        if (normalIndex < 0) {
            warnings_.push_back(what + " has no normals: they are computed from its triangles");
            std::vector<double> sum(3 * g, 0.0);
            for (size_t t = 0; t < triangleCount; ++t) {
                const bool flip = flipped(t);
                const float* a = out.vertices[corners[3 * t]].position;
                const float* b = out.vertices[corners[3 * t + (flip ? 2 : 1)]].position;
                const float* c = out.vertices[corners[3 * t + (flip ? 1 : 2)]].position;
                const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
                const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
                const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                     u[0] * w[1] - u[1] * w[0]};
                for (size_t k = 0; k < 3; ++k)
                    for (size_t i = 0; i < 3; ++i)
                        sum[3 * corners[3 * t + k] + i] += n[i];
            }
            for (size_t v = 0; v < g; ++v) {
                const double* s = &sum[3 * v];
                const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
                for (size_t i = 0; i < 3; ++i)
                    normals[3 * v + i] = static_cast<float>(
                        length > 0 && std::isfinite(length) ? s[i] / length : 0.0);
            }
        }
        out.triangles.resize(triangleCount);
        const int smoothing = ordinal_ + 1;
        for (size_t t = 0; t < triangleCount; ++t) {
            HostTriangle& tri = out.triangles[t];
            tri.smoothingGroup = smoothing;
            const bool flip = flipped(t);
            for (int c = 0; c < 3; ++c) {
                const int from = flip && c > 0 ? 3 - c : c;
                const uint32_t v = corners[3 * t + static_cast<size_t>(from)];
                tri.vertices[c] = static_cast<uint16_t>(v);
                std::copy(&normals[3 * v], &normals[3 * v] + 3, tri.normals[c]);
                std::copy(&texCoords[2 * v], &texCoords[2 * v] + 2, tri.texCoords[c]);
            }
        }

        // The comment the exporter reads.
        out.comment = std::string(gmdc::kModelNameKey) + " " + Blanked(HostName(name, 127)) +
                      "\r\n" + gmdc::kOpacityKey + " -1\r\n";
        if (attribute("TANGENT") >= 0)
            out.comment += gmdc::kHasTangentArrayLine;
        if (weightsPerVertex > 0)
            out.comment += std::string(gmdc::kNumSkinWgtsKey) + " " +
                           std::to_string(weightsPerVertex) + "\r\n";
        int32_t reference = 0;
        if (!p.targets.empty()) {
            reference = nextReference_++;
            out.comment +=
                std::string(gmdc::kMorphRefNumKey) + " " + std::to_string(reference) + "\r\n";
        }
        ++ordinal_;

        // Morph targets: copies of the base; a vertex that does not move in
        // a target keeps the base's position and normal to the bit.
        std::vector<HostMesh> morphs;
        const Value& labels = Member(mesh.extras, "targetNames");
        const size_t targetCount = p.targets.size();
        std::vector<float> morphPositions(3 * g * targetCount), morphNormals(3 * g * targetCount);
        std::vector<double> moved(g * targetCount, 0.0), turned(g * targetCount, 0.0);
        for (size_t k = 0; k < targetCount; ++k) {
            const auto& target = p.targets[k];
            AccessorValues deltas, normalDeltas;
            const int dp = Attribute(target, "POSITION");
            // glTF gives a target NORMAL only to a base with NORMAL.
            const int dn = normalIndex >= 0 ? Attribute(target, "NORMAL") : -1;
            const std::string tw = what + " morph target " + std::to_string(k);
            if (dp >= 0)
                GMDC_READ(
                    Take(ReadValues(dp, QuantizedRule(TINYGLTF_TYPE_VEC3), g, tw + " POSITION"),
                         &deltas));
            if (dn >= 0)
                GMDC_READ(Take(ReadValues(dn, QuantizedRule(TINYGLTF_TYPE_VEC3), g, tw + " NORMAL"),
                               &normalDeltas));
            for (size_t v = 0; v < g; ++v) {
                float* mp = &morphPositions[3 * (k * g + v)];
                float* mn = &morphNormals[3 * (k * g + v)];
                const float* bp = out.vertices[v].position;
                const float* bn = &normals[3 * v];
                std::copy(bp, bp + 3, mp);
                std::copy(bn, bn + 3, mn);
                if (dp >= 0) {
                    double local[3];
                    for (size_t c = 0; c < 3; ++c)
                        local[c] = positions.values[3 * v + c] + deltas.values[3 * v + c];
                    if (!point(v, local, mp))
                        return Failure(beyond);
                }
                if (dn >= 0) {
                    double n[3];
                    for (size_t c = 0; c < 3; ++c)
                        n[c] = normalValues.values[3 * v + c] + normalDeltas.values[3 * v + c];
                    normal(v, n, mn);
                }
                double d = 0.0, dot = 0.0, nb = 0.0, nm = 0.0;
                for (size_t c = 0; c < 3; ++c) {
                    d += (double(mp[c]) - bp[c]) * (double(mp[c]) - bp[c]);
                    dot += double(mn[c]) * bn[c];
                    nb += double(bn[c]) * bn[c];
                    nm += double(mn[c]) * mn[c];
                }
                moved[k * g + v] = std::sqrt(d);
                const double lengths = std::sqrt(nb * nm);
                const double cosine = lengths > 0 ? dot / lengths : (nb == nm ? 1.0 : -1.0);
                turned[k * g + v] = cosine < kMorphNormalCosine ? 1.0 - cosine : 0.0;
            }
        }
        // Which targets each vertex moves in: at most four, the largest.
        std::vector<char> moves(g * targetCount, 0);
        size_t crowded = 0;
        for (size_t v = 0; v < g && targetCount > 0; ++v) {
            std::vector<size_t> list;
            for (size_t k = 0; k < targetCount; ++k)
                if (moved[k * g + v] > kMorphPositionTolerance || turned[k * g + v] > 0.0)
                    list.push_back(k);
            if (list.size() > kMaxMorphsPerVertex) {
                size_t moving = 0;
                for (size_t k : list)
                    moving += moved[k * g + v] > kMorphPositionTolerance;
                crowded += moving > kMaxMorphsPerVertex;
                std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t b) {
                    const double ma = moved[a * g + v], mb = moved[b * g + v];
                    return ma != mb ? ma > mb : turned[a * g + v] > turned[b * g + v];
                });
                list.resize(kMaxMorphsPerVertex);
            }
            for (size_t k : list)
                moves[k * g + v] = 1;
        }
        if (crowded > 0)
            warnings_.push_back(what + ": " + std::to_string(crowded) +
                                " vertices move in more than four morph targets; each keeps the "
                                "four it moves in the most");
        std::vector<std::string> rawLabels(targetCount);
        for (size_t k = 0; k < targetCount; ++k) {
            HostMesh morph;
            morph.name = MorphMeshName(reference, k);
            std::string label;
            if (k < labels.ArrayLen() && labels.Get(static_cast<int>(k)).IsString())
                label = HostName(labels.Get(static_cast<int>(k)).Get<std::string>(), 255);
            rawLabels[k] = label;
            if (label.empty())
                label = "morph" + std::to_string(k);
            const size_t blank = label.find(' ');
            std::string firstName = label.substr(0, blank);
            std::string secondName = blank == std::string::npos ? label : label.substr(blank + 1);
            for (std::string* s : {&firstName, &secondName}) {
                *s = Blanked(*s);
                if (s->empty())
                    *s = "morph" + std::to_string(k);
                if (s->size() > 127)
                    s->resize(127);
            }
            morph.comment = gmdc::MorphNamesLine(firstName, secondName);
            morph.vertices.resize(g);
            for (size_t v = 0; v < g; ++v) {
                HostVertex& vertex = morph.vertices[v];
                vertex.boneIndex = 255;
                const float* from =
                    moves[k * g + v] ? &morphPositions[3 * (k * g + v)] : out.vertices[v].position;
                std::copy(from, from + 3, vertex.position);
            }
            morph.triangles = out.triangles;
            for (HostTriangle& tri : morph.triangles) {
                tri.smoothingGroup = 0;
                for (int c = 0; c < 3; ++c) {
                    const size_t v = tri.vertices[c];
                    if (moves[k * g + v])
                        std::copy(&morphNormals[3 * (k * g + v)],
                                  &morphNormals[3 * (k * g + v)] + 3, tri.normals[c]);
                }
            }
            morphs.push_back(std::move(morph));
        }
        // What a record is compared with.
        read_ = ReadPrimitive();
        read_.vertices = g;
        read_.positions.resize(3 * g);
        for (size_t v = 0; v < g; ++v)
            std::copy(out.vertices[v].position, out.vertices[v].position + 3,
                      &read_.positions[3 * v]);
        read_.hasNormals = normalIndex >= 0;
        read_.hasTexCoords = texIndex >= 0;
        read_.normals = std::move(normals);
        read_.texCoords = std::move(texCoords);
        for (char m : mirrored)
            read_.mirrored = read_.mirrored || m != 0;
        read_.corners = std::move(corners);
        read_.influences = std::move(influences);
        read_.morphPositions = std::move(morphPositions);
        read_.morphNormals = std::move(morphNormals);
        read_.moves = std::move(moves);
        read_.labels = std::move(rawLabels);

        const size_t at = made_.size();
        Made base;
        base.mesh = std::move(out);
        base.base = at;
        made_.push_back(std::move(base));
        ++basesMade_;
        for (HostMesh& morph : morphs) {
            Made m;
            m.mesh = std::move(morph);
            m.base = at;
            made_.push_back(std::move(m));
        }
        return {};
    }

    // No vertex moves in more than four morph meshes of its base where
    // records and values read were mixed to make them (a file's own meshes,
    // whole from their records or wholly read, are left to the exporter): where one does, it keeps
    // the four it moves in the most (by distance, then by its normals' turn) and holds the base's
    // position and normals to the bit in the others. A vertex moves in a morph mesh where its
    // position or a normal at one of its corners differs from the base's.
    void CapMorphs() {
        for (size_t b = 0; b < made_.size(); ++b) {
            if (made_[b].base != b || !made_[b].mixed)
                continue;
            std::vector<HostMesh*> morphs;
            for (size_t m = b + 1; m < made_.size() && made_[m].base == b; ++m)
                morphs.push_back(&made_[m].mesh);
            if (morphs.size() > kMaxMorphsPerVertex)
                CapMorphsOf(made_[b].mesh, morphs);
        }
    }

    static void CapMorphsOf(const HostMesh& base, const std::vector<HostMesh*>& morphs) {
        const size_t n = base.vertices.size();
        std::vector<double> moved(n * morphs.size(), -1.0), turned(n * morphs.size(), 0.0);
        for (size_t k = 0; k < morphs.size(); ++k) {
            const HostMesh& m = *morphs[k];
            if (m.vertices.size() != n || m.triangles.size() != base.triangles.size())
                return;
            for (size_t v = 0; v < n; ++v) {
                const float* p = base.vertices[v].position;
                const float* q = m.vertices[v].position;
                if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) {
                    double d = 0.0;
                    for (size_t c = 0; c < 3; ++c)
                        d += (double(q[c]) - p[c]) * (double(q[c]) - p[c]);
                    moved[v * morphs.size() + k] = std::isfinite(d) ? std::sqrt(d) : 0.0;
                }
            }
            for (size_t t = 0; t < base.triangles.size(); ++t)
                for (int c = 0; c < 3; ++c) {
                    const float* a = base.triangles[t].normals[c];
                    const float* e = m.triangles[t].normals[c];
                    if (a[0] == e[0] && a[1] == e[1] && a[2] == e[2])
                        continue;
                    const size_t v = base.triangles[t].vertices[c];
                    if (v >= n)
                        continue;
                    const double dot =
                        double(a[0]) * e[0] + double(a[1]) * e[1] + double(a[2]) * e[2];
                    const double turn = std::isfinite(dot) ? 1.0 - dot : 2.0;
                    double& slot = moved[v * morphs.size() + k];
                    slot = std::max(slot, 0.0);
                    turned[v * morphs.size() + k] = std::max(turned[v * morphs.size() + k], turn);
                }
        }
        std::vector<char> keep(n * morphs.size(), 1);
        bool trimmed = false;
        for (size_t v = 0; v < n; ++v) {
            std::vector<size_t> list;
            for (size_t k = 0; k < morphs.size(); ++k)
                if (moved[v * morphs.size() + k] >= 0.0)
                    list.push_back(k);
            if (list.size() <= kMaxMorphsPerVertex)
                continue;
            std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t c) {
                const double ma = moved[v * morphs.size() + a], mc = moved[v * morphs.size() + c];
                return ma != mc ? ma > mc
                                : turned[v * morphs.size() + a] > turned[v * morphs.size() + c];
            });
            for (size_t i = kMaxMorphsPerVertex; i < list.size(); ++i) {
                keep[v * morphs.size() + list[i]] = 0;
                std::copy(base.vertices[v].position, base.vertices[v].position + 3,
                          morphs[list[i]]->vertices[v].position);
            }
            trimmed = true;
        }
        if (!trimmed)
            return;
        for (size_t t = 0; t < base.triangles.size(); ++t)
            for (int c = 0; c < 3; ++c) {
                const size_t v = base.triangles[t].vertices[c];
                for (size_t k = 0; k < morphs.size() && v < n; ++k)
                    if (!keep[v * morphs.size() + k])
                        std::copy(base.triangles[t].normals[c], base.triangles[t].normals[c] + 3,
                                  morphs[k]->triangles[t].normals[c]);
            }
    }

    // Meshes with a record in the order of their records' indices (a second
    // mesh claiming an index has none); a morph mesh without one right after
    // the last mesh of its base's group; the other meshes after all of them,
    // in scene order.
    void Place(HostModel* model) {
        const size_t count = made_.size();
        std::map<int, size_t> byIndex;
        for (size_t i = 0; i < count; ++i)
            if (made_[i].index >= 0 && !byIndex.emplace(made_[i].index, i).second)
                made_[i].index = -1;
        std::vector<size_t> order;
        for (const auto& entry : byIndex)
            order.push_back(entry.second);
        std::vector<size_t> rest;
        for (size_t i = 0; i < count; ++i) {
            if (made_[i].index >= 0)
                continue;
            const size_t base = made_[i].base;
            if (base != i && made_[base].index >= 0) {
                size_t at = order.size();
                for (size_t p = order.size(); p-- > 0;)
                    if (made_[order[p]].base == base) {
                        at = p + 1;
                        break;
                    }
                order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), i);
            } else {
                rest.push_back(i);
            }
        }
        order.insert(order.end(), rest.begin(), rest.end());
        model->meshes.resize(count);
        for (size_t i = 0; i < count; ++i)
            model->meshes[i] = std::move(made_[order[i]].mesh);
    }

    void Warnings() {
        if (!skipped_.empty())
            warnings_.push_back("primitives that are not triangles are skipped: " + skipped_);
        if (!extraTexCoords_.empty())
            warnings_.push_back("only the first texture coordinate set is kept (" +
                                extraTexCoords_ + " and any others are dropped)");
        if (moreThanThree_)
            warnings_.push_back("some vertices have more than three joints: the three heaviest "
                                "are kept and renormalised");
        if (editedMeshes_ > 0)
            warnings_.push_back(std::to_string(editedMeshes_) +
                                " meshes were changed since gmdc-host wrote them: their geometry "
                                "is read as it is now, their names, comments and flags from "
                                "their records");
        if (freshMeshes_ > 0 || freshBones_ > 0 || gapBones_ > 0) {
            std::string text = !anyRecord_ ? "no gmdc-host records in the file: "
                                           : "some elements had no gmdc-host record: ";
            text += std::to_string(freshMeshes_) +
                    " meshes get fresh names, comments and opacity "
                    "-1, " +
                    std::to_string(freshBones_) +
                    " bones fresh names and comments from their joints";
            if (gapBones_ > 0)
                text += ", and " + std::to_string(gapBones_) +
                        " bone indices no joint claims are filled with placeholder bones";
            warnings_.push_back(text);
        }
    }

    const tinygltf::Model& g_;
    std::vector<std::string>& warnings_;
    std::vector<Matrix> world_;
    std::vector<int> sceneNodes_, meshNodes_;
    std::map<int, int> boneOfNode_;
    std::map<int, std::vector<Matrix>> skinMatrices_;
    std::vector<Made> made_;
    std::vector<std::optional<Value>> records_; // by node
    std::string skipped_, extraTexCoords_;
    int ordinal_ = 0;
    int32_t nextReference_ = 0;
    size_t totalVertices_ = 0, totalCorners_ = 0;
    size_t basesMade_ = 0, freshMeshes_ = 0, freshBones_ = 0, gapBones_ = 0, editedMeshes_ = 0;
    ReadPrimitive read_;
    int boneCount_ = 0;
    bool moreThanThree_ = false;
    bool anyRecord_ = false;
};

} // namespace

#undef GMDC_READ

Status HostModelOfGltf(const tinygltf::Model& gltf, HostModel* model, ReaderResult* result) {
    *result = ReaderResult();
    Reader reader(gltf, result);
    return reader.Read(model, &result->ours);
}

} // namespace gmdc_gltf
