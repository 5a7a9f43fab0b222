// glTF files in and out: tinygltf does the JSON and the GLB framing; this file
// lays our scene out in it, takes it back, and guards tinygltf against input it
// does not check itself.
#include "comment_keys.h"
#include "durable_file.h"
#include "gltf_accessors.h"
#include "gltf_compression.h"
#include "gltf_io.h"
#include "gltf_looks.h"
#include "gltf_reader.h"
#include "gltf_scene.h"
#include "gltf_skeleton.h"
#include "latin1_text.h"
#include "record_bits.h"
#include "whole_file.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;

namespace {

using tinygltf::Value;

constexpr int kFormat = 2;
constexpr size_t kMaxFileBytes = size_t(1) << 30;
constexpr int kMaxJsonDepth = 64;
// Indices are unsigned short below this many glTF vertices (glTF keeps the
// largest unsigned short for restarting strips), else unsigned int.
constexpr size_t kShortIndexLimit = 65535;

// --- building our file ---

std::string Hex(uint32_t bits) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

Value Text(const std::string& bytes) {
    return Value(gmdc_host::Latin1ToUtf8(bytes));
}

class Builder {
  public:
    Builder() { gltf_.buffers.resize(1); }

    int Add(const void* data, size_t size, int componentType, int type, size_t count, int target,
            bool minMax = false) {
        std::vector<unsigned char>& buffer = gltf_.buffers[0].data;
        while (buffer.size() % 4 != 0)
            buffer.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = buffer.size();
        view.byteLength = size;
        view.target = target;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        buffer.insert(buffer.end(), bytes, bytes + size);
        gltf_.bufferViews.push_back(view);
        tinygltf::Accessor accessor;
        accessor.bufferView = static_cast<int>(gltf_.bufferViews.size() - 1);
        accessor.componentType = componentType;
        accessor.type = type;
        accessor.count = count;
        if (minMax) {
            const float* f = static_cast<const float*>(data);
            const int n = type == TINYGLTF_TYPE_VEC3 ? 3 : 1;
            accessor.minValues.assign(static_cast<size_t>(n), std::numeric_limits<double>::max());
            accessor.maxValues.assign(static_cast<size_t>(n), -std::numeric_limits<double>::max());
            for (size_t e = 0; e < count; ++e)
                for (int c = 0; c < n; ++c) {
                    const double v = f[e * static_cast<size_t>(n) + static_cast<size_t>(c)];
                    accessor.minValues[static_cast<size_t>(c)] =
                        std::min(accessor.minValues[static_cast<size_t>(c)], v);
                    accessor.maxValues[static_cast<size_t>(c)] =
                        std::max(accessor.maxValues[static_cast<size_t>(c)], v);
                }
        }
        gltf_.accessors.push_back(accessor);
        return static_cast<int>(gltf_.accessors.size() - 1);
    }

    int Floats(const std::vector<float>& values, int type, int target, bool minMax = false) {
        const size_t n = type == TINYGLTF_TYPE_VEC2   ? 2
                         : type == TINYGLTF_TYPE_VEC3 ? 3
                         : type == TINYGLTF_TYPE_VEC4 ? 4
                         : type == TINYGLTF_TYPE_MAT4 ? 16
                                                      : 1;
        return Add(values.data(), values.size() * sizeof(float), TINYGLTF_COMPONENT_TYPE_FLOAT,
                   type, values.size() / n, target, minMax);
    }

    int Uints(const std::vector<uint32_t>& values, int target) {
        return Add(values.data(), values.size() * 4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                   TINYGLTF_TYPE_SCALAR, values.size(), target);
    }

    tinygltf::Model& gltf() { return gltf_; }

  private:
    tinygltf::Model gltf_;
};

// A record is one JSON text in extras.gmdc: tools that take nested objects
// in extras badly (some abort on them) carry a string as it is. The text is
// formed here directly, members in the order they are put.
class Record {
  public:
    void Int(const char* key, int64_t value) {
        Key(key);
        text_ += std::to_string(value);
    }
    void Ints(const char* key, const std::vector<int32_t>& values) {
        Key(key);
        text_ += '[';
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                text_ += ',';
            text_ += std::to_string(values[i]);
        }
        text_ += ']';
    }
    // Host bytes, as the characters of the same codes.
    void Text(const char* key, const std::string& bytes) {
        Key(key);
        Quoted(gmdc_host::Latin1ToUtf8(bytes));
    }
    // A text of characters that need no escape (base64, hexadecimal digits).
    void Plain(const char* key, const std::string& text) {
        Key(key);
        text_ += '"';
        text_ += text;
        text_ += '"';
    }
    void Records(const char* key, const std::vector<Record>& records) {
        Key(key);
        text_ += '[';
        for (size_t i = 0; i < records.size(); ++i) {
            if (i > 0)
                text_ += ',';
            text_ += records[i].text();
        }
        text_ += ']';
    }
    std::string text() const { return text_.empty() ? "{}" : text_ + '}'; }

  private:
    void Key(const char* key) {
        text_ += text_.empty() ? '{' : ',';
        text_ += '"';
        text_ += key;
        text_ += "\":";
    }
    void Quoted(const std::string& utf8) {
        static const char kHex[] = "0123456789abcdef";
        text_ += '"';
        for (char c : utf8) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += c;
            } else if (u < 0x20) {
                text_ += "\\u00";
                text_ += kHex[u >> 4];
                text_ += kHex[u & 15];
            } else {
                text_ += c;
            }
        }
        text_ += '"';
    }

    std::string text_;
};

Value RecordExtras(const Record& record) {
    Value::Object extras;
    extras["gmdc"] = Value(record.text());
    return Value(std::move(extras));
}

const uint32_t* Words(const std::vector<int32_t>& values) {
    static_assert(sizeof(int32_t) == sizeof(uint32_t), "integers are kept as their bits");
    return reinterpret_cast<const uint32_t*>(values.data());
}

void PutInfo(const MeshInfo& info, Record* o) {
    o->Int("mesh", info.index);
    o->Text("name", info.name);
    o->Text("comment", info.comment);
    o->Int("flags", info.flags);
    if (info.skin.size() == 7)
        o->Ints("skin", info.skin);
    else if (!info.skin.empty())
        o->Plain("skinPacked", PackBits(Words(info.skin), info.skin.size() / 7, 7));
    if (info.smoothing.size() == 1)
        o->Ints("smoothing", info.smoothing);
    else if (!info.smoothing.empty())
        o->Plain("smoothingPacked", PackBits(Words(info.smoothing), info.smoothing.size(), 1));
}

// The bits of values where they differ from base's (exclusive or).
Bits Differences(const Bits& values, const Bits& base) {
    Bits out(values);
    for (size_t i = 0; i < out.size() && i < base.size(); ++i)
        out[i] ^= base[i];
    return out;
}

void PutBits(const Bits& bits, size_t words, const char* key, Record* o) {
    if (!bits.empty())
        o->Plain(key, PackBits(bits.data(), bits.size() / words, words));
}

// The parent bone of each bone in the game's skeleton (-1: the skeleton
// root): a bone named as a game joint hangs under the first bone named as that
// joint's parent; every other bone, and a second bone of the same name, hangs
// under the skeleton root.
std::vector<int> BoneParents(const std::vector<SceneBone>& bones) {
    std::map<std::string, int> first;
    for (size_t i = 0; i < bones.size(); ++i)
        first.emplace(bones[i].name, static_cast<int>(i));
    std::vector<int> parents(bones.size(), -1);
    for (size_t i = 0; i < bones.size(); ++i) {
        const int joint = GameJointIndex(bones[i].name);
        if (joint < 0 || first[bones[i].name] != static_cast<int>(i) || GameJointParent(joint) < 0)
            continue;
        const auto parent = first.find(gmdc::kJointNames[GameJointParent(joint)]);
        if (parent != first.end())
            parents[i] = parent->second;
    }
    return parents;
}

// The node transform of a bone under its parent bone (or the root): the
// bone's frame in model space (translation, quaternion) made local to the
// parent's, in double precision.
void LocalTransform(const std::vector<SceneBone>& bones, int parent, const SceneBone& bone,
                    tinygltf::Node* node) {
    if (parent < 0) {
        node->translation.assign(bone.translation, bone.translation + 3);
        node->rotation.assign(bone.quaternion, bone.quaternion + 4);
        return;
    }
    const SceneBone& p = bones[static_cast<size_t>(parent)];
    Quaternion qp{p.quaternion[0], p.quaternion[1], p.quaternion[2], p.quaternion[3]};
    Quaternion qi{bone.quaternion[0], bone.quaternion[1], bone.quaternion[2], bone.quaternion[3]};
    const Quaternion inverse = Conjugate(Normalised(qp));
    const Quaternion local = Normalised(Product(inverse, Normalised(qi)));
    double d[3];
    for (int c = 0; c < 3; ++c)
        d[c] = double(bone.translation[c]) - double(p.translation[c]);
    double t[3];
    Rotate(inverse, d, t);
    for (int c = 0; c < 3; ++c)
        node->translation.push_back(static_cast<float>(t[c]));
    for (int c = 0; c < 4; ++c)
        node->rotation.push_back(static_cast<float>(local.v[c]));
}

tinygltf::Model Layout(const Scene& scene) {
    Builder b;
    tinygltf::Model& g = b.gltf();
    g.asset.version = "2.0";
    g.asset.generator = std::string("gmdc-host ") + GMDC_GLTF_VERSION;
    Value::Object format;
    format["format"] = Value(kFormat);
    format["meshes"] = Value(scene.meshCount);
    format["bones"] = Value(static_cast<int>(scene.bones.size()));
    Value::Object assetExtras;
    assetExtras["gmdc"] = Value(std::move(format));
    g.asset.extras = Value(std::move(assetExtras));

    tinygltf::Scene gscene;
    gscene.name = "gmdc"; // a scene without nodes would otherwise be written as null
    const bool skinned = scene.skinned();
    if (!scene.bones.empty()) {
        tinygltf::Node root;
        root.name = "skeleton";
        g.nodes.push_back(root);
        gscene.nodes.push_back(0);
        const std::vector<int> parents = BoneParents(scene.bones);
        for (size_t i = 0; i < scene.bones.size(); ++i) {
            const SceneBone& bone = scene.bones[i];
            tinygltf::Node node;
            node.name = gmdc_host::Latin1ToUtf8(bone.name);
            LocalTransform(scene.bones, parents[i], bone, &node);
            Record o;
            o.Int("bone", static_cast<int64_t>(i));
            o.Text("name", bone.name);
            o.Text("comment", bone.comment);
            o.Int("flags", bone.flags);
            o.Plain("position", Base64Words(bone.position, 3));
            o.Plain("rotation", Base64Words(bone.rotation, 3));
            node.extras = RecordExtras(o);
            g.nodes.push_back(std::move(node));
        }
        // Joint node of bone i is node i + 1, a child of its parent's node.
        for (size_t i = 0; i < scene.bones.size(); ++i)
            g.nodes[static_cast<size_t>(parents[i] + 1)].children.push_back(
                static_cast<int>(i + 1));
        if (skinned) {
            tinygltf::Skin skin;
            skin.skeleton = 0;
            std::vector<float> matrices;
            for (size_t i = 0; i < scene.bones.size(); ++i) {
                skin.joints.push_back(static_cast<int>(i + 1));
                matrices.insert(matrices.end(), scene.bones[i].inverseBind,
                                scene.bones[i].inverseBind + 16);
            }
            skin.inverseBindMatrices = b.Floats(matrices, TINYGLTF_TYPE_MAT4, 0);
            g.skins.push_back(skin);
        }
    }

    const bool wideJoints = scene.bones.size() > 256;
    for (const SceneMesh& mesh : scene.meshes) {
        tinygltf::Node node;
        node.name = gmdc_host::Latin1ToUtf8(NodeName(mesh.info));
        Record o;
        PutInfo(mesh.info, &o);
        o.Int("vertices", mesh.vertexCount);
        if (mesh.hasPrimitive()) {
            tinygltf::Primitive p;
            p.attributes["POSITION"] =
                b.Floats(mesh.positions, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
            if (!mesh.normals.empty())
                p.attributes["NORMAL"] =
                    b.Floats(mesh.normals, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
            if (!mesh.texCoords.empty())
                p.attributes["TEXCOORD_0"] =
                    b.Floats(mesh.texCoords, TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER);
            if (!mesh.joints.empty()) {
                const size_t count = mesh.joints.size() / 4;
                if (wideJoints) {
                    p.attributes["JOINTS_0"] =
                        b.Add(mesh.joints.data(), mesh.joints.size() * 2,
                              TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, count,
                              TINYGLTF_TARGET_ARRAY_BUFFER);
                } else {
                    std::vector<uint8_t> bytes(mesh.joints.begin(), mesh.joints.end());
                    p.attributes["JOINTS_0"] =
                        b.Add(bytes.data(), bytes.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                              TINYGLTF_TYPE_VEC4, count, TINYGLTF_TARGET_ARRAY_BUFFER);
                }
                p.attributes["WEIGHTS_0"] =
                    b.Floats(mesh.weights, TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER);
                node.skin = 0;
            }
            if (mesh.indices.empty()) {
                p.mode = TINYGLTF_MODE_POINTS;
            } else {
                p.mode = TINYGLTF_MODE_TRIANGLES;
                if (mesh.gltfVertexCount() < kShortIndexLimit) {
                    std::vector<uint16_t> shorts(mesh.indices.begin(), mesh.indices.end());
                    p.indices = b.Add(shorts.data(), shorts.size() * 2,
                                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                      shorts.size(), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
                } else {
                    p.indices = b.Uints(mesh.indices, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
                }
            }
            tinygltf::Mesh gmesh;
            gmesh.name = node.name;
            Value::Array labels;
            std::vector<Record> targets;
            for (const SceneTarget& target : mesh.targets) {
                std::map<std::string, int> attributes;
                attributes["POSITION"] = b.Floats(target.positions, TINYGLTF_TYPE_VEC3,
                                                  TINYGLTF_TARGET_ARRAY_BUFFER, true);
                if (!target.normals.empty())
                    attributes["NORMAL"] =
                        b.Floats(target.normals, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
                p.targets.push_back(attributes);
                labels.push_back(Text(TargetLabel(target.info)));
                Record t;
                PutInfo(target.info, &t);
                // A morph mesh's bits as they differ from its base's: none
                // where a vertex does not move in it.
                PutBits(Differences(target.exactPositions, mesh.exactPositions), 3, "positions",
                        &t);
                PutBits(Differences(target.exactNormals, mesh.exactNormals), 3, "normals", &t);
                targets.push_back(std::move(t));
            }
            if (!mesh.targets.empty()) {
                Value::Object meshExtras;
                meshExtras["targetNames"] = Value(std::move(labels));
                gmesh.extras = Value(std::move(meshExtras));
                o.Records("targets", targets);
            }
            gmesh.primitives.push_back(std::move(p));
            g.meshes.push_back(std::move(gmesh));
            node.mesh = static_cast<int>(g.meshes.size() - 1);
            if (!mesh.splits.empty())
                PutBits(mesh.splits, 1, "splits", &o);
            const uint64_t digest = GeometryDigest(mesh);
            o.Plain("digest",
                    Hex(static_cast<uint32_t>(digest >> 32)) + Hex(static_cast<uint32_t>(digest)));
            const uint64_t triangles = TriangleDigest(mesh.indices);
            o.Plain("triangleDigest", Hex(static_cast<uint32_t>(triangles >> 32)) +
                                          Hex(static_cast<uint32_t>(triangles)));
            PutBits(mesh.exactPositions, 3, "positions", &o);
            PutBits(mesh.exactNormals, 3, "normals", &o);
            PutBits(mesh.exactTexCoords, 2, "texCoords", &o);
            // The triangles as written, a triangle an element: a tool that
            // drops, splits or merges vertices renumbers the indices, and the
            // reader matches the triangles it reads against these.
            if (!mesh.indices.empty()) {
                o.Int("gltfVertices", static_cast<int64_t>(mesh.gltfVertexCount()));
                o.Int("triangles", static_cast<int64_t>(mesh.indices.size() / 3));
                PutBits(mesh.indices, 3, "corners", &o);
            }
        }
        node.extras = RecordExtras(o);
        gscene.nodes.push_back(static_cast<int>(g.nodes.size()));
        g.nodes.push_back(std::move(node));
    }
    if (g.buffers[0].data.empty()) {
        g.buffers.clear();
    } else {
        while (g.buffers[0].data.size() % 4 != 0)
            g.buffers[0].data.push_back(0);
    }
    g.scenes.push_back(gscene);
    g.defaultScene = 0;
    return std::move(g);
}

// A stream's bytes straight into a vector: the file is formed once.
class AppendBuffer : public std::streambuf {
  public:
    explicit AppendBuffer(std::vector<unsigned char>* out) : out_(*out) {}

  protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            out_.push_back(static_cast<unsigned char>(traits_type::to_char_type(c)));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        out_.insert(out_.end(), reinterpret_cast<const unsigned char*>(s),
                    reinterpret_cast<const unsigned char*>(s) + n);
        return n;
    }

  private:
    std::vector<unsigned char>& out_;
};

// --- tinygltf's file access and images ---

struct FileAccess {
    const std::string* baseDir = nullptr;
};

bool FileExists(const std::string& path, void* user) {
    const FileAccess* access = static_cast<const FileAccess*>(user);
    struct stat info;
    return access->baseDir != nullptr && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExpandPath(const std::string& path, void*) {
    return path;
}

bool ReadExternalFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                      void* user) {
    const FileAccess* access = static_cast<const FileAccess*>(user);
    if (access->baseDir == nullptr) {
        if (err)
            *err += "external file " + path + " not allowed here\n";
        return false;
    }
    gmdc::WholeFile read = gmdc::ReadWholeFile(path.c_str(), kMaxFileBytes);
    const gmdc::FileError problem = read.ok() ? gmdc::FileError() : read.stop();
    if (problem.step() == gmdc::FileError::kOutOfMemory)
        throw std::bad_alloc();
    if (problem.step() == gmdc::FileError::kOpen) {
        if (err)
            *err += "cannot open " + path + ": " + std::strerror(problem.number()) + "\n";
        return false;
    }
    if (problem) {
        if (err)
            *err += "cannot read " + path + "\n";
        return false;
    }
    *out = std::move(read.value());
    return true;
}

bool RefuseWriting(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err)
        *err += "writing through the loader is not allowed\n";
    return false;
}

bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
               const unsigned char*, int, void*) {
    return true;
}

// --- checks tinygltf does not make ---

uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool IsGlb(const unsigned char* data, size_t size) {
    return size >= 4 && std::memcmp(data, "glTF", 4) == 0;
}

// The GLB framing, checked to the byte; the JSON chunk's text.
Result<std::string> CheckGlb(const unsigned char* data, size_t size) {
    if (size < 20)
        return Failure("a GLB file cut short in its header (" + std::to_string(size) + " bytes)");
    const uint32_t version = Le32(data + 4), length = Le32(data + 8);
    const uint32_t jsonLength = Le32(data + 12), jsonType = Le32(data + 16);
    if (version != 2)
        return Failure("GLB version " + std::to_string(version) + " (only 2 is glTF 2.0)");
    if (length > size)
        return Failure("a GLB file cut short: its header says " + std::to_string(length) +
                       " bytes, the file has " + std::to_string(size));
    if (jsonType != 0x4E4F534Au || jsonLength == 0 || uint64_t(jsonLength) + 20 > length)
        return Failure("a GLB file whose JSON chunk is missing or reaches beyond the file");
    const uint64_t binStart = uint64_t(jsonLength) + 20;
    if (binStart != length) {
        if (binStart + 8 > length)
            return Failure("a GLB file cut short in its binary chunk's header");
        const uint32_t binLength = Le32(data + binStart), binType = Le32(data + binStart + 4);
        if (binType != 0x004E4942u || binStart + 8 + binLength > length)
            return Failure("a GLB file whose binary chunk reaches beyond the file");
    }
    return std::string(reinterpret_cast<const char*>(data + 20), jsonLength);
}

// The JSON parser's events, handed on to build the document while no value
// lies deeper than kMaxJsonDepth containers; a deeper one, or a syntax error,
// stops the parse with its reason.
using Json = nlohmann::json;

class DepthBoundedJson {
  public:
    // With doc null the events are only checked (no document is built).
    explicit DepthBoundedJson(Json* doc) {
        if (doc != nullptr)
            dom_.emplace(*doc, false);
    }

    bool tooDeep() const { return tooDeep_; }
    // The parser's message for a syntax error; empty otherwise.
    const std::string& syntaxError() const { return syntaxError_; }

    bool null() { return Fits() && (!dom_ || dom_->null()); }
    bool boolean(bool value) { return Fits() && (!dom_ || dom_->boolean(value)); }
    bool number_integer(Json::number_integer_t value) {
        return Fits() && (!dom_ || dom_->number_integer(value));
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return Fits() && (!dom_ || dom_->number_unsigned(value));
    }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return Fits() && (!dom_ || dom_->number_float(value, text));
    }
    bool string(Json::string_t& value) { return Fits() && (!dom_ || dom_->string(value)); }
    bool binary(Json::binary_t& value) { return Fits() && (!dom_ || dom_->binary(value)); }
    bool start_object(std::size_t elements) {
        if (!Fits())
            return false;
        ++depth_;
        return !dom_ || dom_->start_object(elements);
    }
    bool key(Json::string_t& value) { return Fits() && (!dom_ || dom_->key(value)); }
    bool end_object() {
        --depth_;
        return !dom_ || dom_->end_object();
    }
    bool start_array(std::size_t elements) {
        if (!Fits())
            return false;
        ++depth_;
        return !dom_ || dom_->start_array(elements);
    }
    bool end_array() {
        --depth_;
        return !dom_ || dom_->end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        syntaxError_ = error.what();
        return dom_ && dom_->parse_error(position, token, error);
    }

  private:
    // Whether an event at the current depth (the containers open around it)
    // is within the limit.
    bool Fits() {
        if (depth_ > kMaxJsonDepth)
            tooDeep_ = true;
        return !tooDeep_;
    }

    std::optional<nlohmann::detail::json_sax_dom_parser<Json>> dom_;
    int depth_ = 0;
    bool tooDeep_ = false;
    std::string syntaxError_;
};

// The JSON text of a compressed file made readable before decoding (see
// CheckJson), or empty when it can stay as it is.
std::string ReadableBeforeDecoding(nlohmann::json* doc) {
    bool changed = false;
    const auto accessors = doc->find("accessors");
    const auto meshes = doc->find("meshes");
    if (meshes != doc->end() && meshes->is_array())
        for (Json& mesh : *meshes) {
            if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array())
                continue;
            for (Json& p : mesh["primitives"]) {
                if (!p.is_object() || !p.contains("extensions") || !p["extensions"].is_object() ||
                    !p["extensions"].contains("KHR_draco_mesh_compression") ||
                    !p.contains("indices") || !p["indices"].is_number_unsigned())
                    continue;
                const uint64_t index = p["indices"].get<uint64_t>();
                if (accessors == doc->end() || !accessors->is_array() ||
                    index >= accessors->size() || !(*accessors)[index].is_object() ||
                    (*accessors)[index].contains("bufferView"))
                    continue;
                p.erase("indices");
                changed = true;
            }
        }
    const auto buffers = doc->find("buffers");
    if (buffers != doc->end() && buffers->is_array())
        for (Json& buffer : *buffers) {
            if (!buffer.is_object() || buffer.contains("uri") || !buffer.contains("extensions") ||
                !buffer["extensions"].is_object() ||
                !buffer["extensions"].contains("EXT_meshopt_compression"))
                continue;
            buffer["uri"] = "data:application/octet-stream;base64,AAAA";
            buffer["byteLength"] = 3;
            changed = true;
        }
    return changed ? doc->dump() : std::string();
}

// The JSON parsed once more by nlohmann (which tinygltf uses itself) to refuse
// what tinygltf would mishandle: nesting deep enough to exhaust the stack of
// its recursive extras reader, and images whose bufferView lies outside its
// buffer (tinygltf takes their address unchecked). Compressed files that
// tinygltf would refuse before their data is decoded get a JSON text it
// accepts (empty when the text can stay as it is): a Draco primitive whose
// indices have no view loses its indices (the decoder makes them), and a
// meshopt fallback buffer without data gets a small one (the decoder never
// reads it).
// Only images and compressed data need the document; other files (ours
// among them) are checked without building one.
bool NeedsDocument(const std::string& text) {
    return text.find("\"images\"") != std::string::npos ||
           text.find("KHR_draco_mesh_compression") != std::string::npos ||
           text.find("EXT_meshopt_compression") != std::string::npos;
}

Result<std::string> CheckJson(const std::string& text) {
    const bool needsDocument = NeedsDocument(text);
    Json doc;
    DepthBoundedJson events(needsDocument ? &doc : nullptr);
    if (!Json::sax_parse(text, &events)) {
        if (events.tooDeep())
            return Failure("JSON nested more than " + std::to_string(kMaxJsonDepth) +
                           " levels deep");
        return Failure("not valid JSON: " + events.syntaxError());
    }
    if (!needsDocument) {
        const size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string::npos || text[start] != '{')
            return Failure("the JSON is not an object");
        return std::string();
    }
    if (!doc.is_object())
        return Failure("the JSON is not an object");
    std::string rewritten = ReadableBeforeDecoding(&doc);
    const auto images = doc.find("images");
    if (images == doc.end() || !images->is_array())
        return rewritten;
    const auto views = doc.find("bufferViews");
    const auto buffers = doc.find("buffers");
    auto unsignedOf = [](const Json& o, const char* key, uint64_t fallback, uint64_t* out) {
        const auto it = o.find(key);
        if (it == o.end()) {
            *out = fallback;
            return true;
        }
        if (!it->is_number_unsigned())
            return false;
        *out = it->get<uint64_t>();
        return true;
    };
    for (size_t i = 0; i < images->size(); ++i) {
        const Json& image = (*images)[i];
        if (!image.is_object() || !image.contains("bufferView"))
            continue;
        const Json& index = image["bufferView"];
        if (!index.is_number_integer() || index.get<int64_t>() < 0)
            continue; // tinygltf refuses these itself
        uint64_t viewIndex = index.get<uint64_t>();
        uint64_t bufferIndex = 0, offset = 0, length = 0, bufferLength = 0;
        const bool ok = views != doc.end() && views->is_array() && viewIndex < views->size() &&
                        (*views)[viewIndex].is_object() &&
                        unsignedOf((*views)[viewIndex], "buffer", UINT64_MAX, &bufferIndex) &&
                        unsignedOf((*views)[viewIndex], "byteOffset", 0, &offset) &&
                        unsignedOf((*views)[viewIndex], "byteLength", 0, &length) && length > 0 &&
                        buffers != doc.end() && buffers->is_array() &&
                        bufferIndex < buffers->size() && (*buffers)[bufferIndex].is_object() &&
                        unsignedOf((*buffers)[bufferIndex], "byteLength", 0, &bufferLength) &&
                        offset <= bufferLength && length <= bufferLength - offset;
        if (!ok)
            return Failure("image " + std::to_string(i) +
                           ": its bufferView lies outside its buffer");
    }
    return rewritten;
}

Result<tinygltf::Model> Load(const unsigned char* data, size_t size, const std::string* baseDir) {
    if (size > kMaxFileBytes || size > std::numeric_limits<unsigned int>::max())
        return Failure("larger than 1 GiB");
    const bool binary = IsGlb(data, size);
    std::string json;
    if (binary) {
        Result<std::string> chunk = CheckGlb(data, size);
        if (!chunk.ok())
            return chunk.status();
        json = std::move(chunk.value());
    } else {
        json.assign(reinterpret_cast<const char*>(data), size);
    }
    // A text no deeper than the limit, without images or compressed data,
    // goes to tinygltf as it is (parsed once); only when tinygltf refuses it
    // is it checked, for our own message.
    const bool checkFirst = NeedsDocument(json) || !JsonDepthWithin(json, kMaxJsonDepth);
    Result<std::string> rewritten = checkFirst ? CheckJson(json) : std::string();
    if (!rewritten.ok())
        return rewritten.status();
    std::vector<unsigned char> glb;
    if (!rewritten.value().empty()) {
        json = std::move(rewritten.value());
        if (binary) {
            // The header, the new JSON chunk padded with blanks, then the
            // file's own chunks after its JSON chunk, unchanged.
            const size_t rest = 20 + size_t(Le32(data + 12)), end = Le32(data + 8);
            std::string chunk = json;
            while (chunk.size() % 4 != 0)
                chunk.push_back(' ');
            const uint64_t total = 20 + uint64_t(chunk.size()) + (end - rest);
            if (total > kMaxFileBytes)
                return Failure("larger than 1 GiB");
            auto word = [&glb](uint32_t w) {
                for (int i = 0; i < 4; ++i)
                    glb.push_back(static_cast<unsigned char>(w >> (8 * i)));
            };
            glb.assign(data, data + 8);
            word(static_cast<uint32_t>(total));
            word(static_cast<uint32_t>(chunk.size()));
            glb.insert(glb.end(), data + 16, data + 20);
            glb.insert(glb.end(), chunk.begin(), chunk.end());
            glb.insert(glb.end(), data + rest, data + end);
            data = glb.data();
            size = glb.size();
        }
    }
    FileAccess access{baseDir};
    tinygltf::TinyGLTF loader;
    tinygltf::FsCallbacks fs{&FileExists, &ExpandPath, &ReadExternalFile, &RefuseWriting, &access};
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(&SkipImage, nullptr);
    std::string err, warn;
    const std::string dir = baseDir ? *baseDir : std::string();
    tinygltf::Model gltf;
    bool ok = false;
    try {
        ok = binary ? loader.LoadBinaryFromMemory(&gltf, &err, &warn, data,
                                                  static_cast<unsigned int>(size), dir)
                    : loader.LoadASCIIFromString(&gltf, &err, &warn, json.data(),
                                                 static_cast<unsigned int>(json.size()), dir);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        err = e.what();
        ok = false;
    }
    if (!ok && !checkFirst) {
        if (Result<std::string> checked = CheckJson(json); !checked.ok())
            return checked.status();
    }
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r'))
            err.pop_back();
        for (char& c : err)
            if (c == '\n' || c == '\r')
                c = ' ';
        return Failure(err.empty() ? std::string("not a glTF 2.0 file") : err);
    }
    if (gltf.asset.version != "2.0")
        return Failure("glTF version \"" + gltf.asset.version + "\" (only 2.0 is read)");
    return gltf;
}

// Extensions a file may require: the quantized attributes we read, and those
// that only concern materials and textures, which the container has no use
// for.
bool SupportedExtension(const std::string& name) {
    return name == "KHR_mesh_quantization" || name.compare(0, 14, "KHR_materials_") == 0 ||
           name == "KHR_texture_transform" || name == "KHR_texture_basisu" ||
           name == "EXT_texture_webp";
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool IsGltfPath(const std::string& path, bool* binary) {
    const std::string lower = Lower(path);
    const bool glb = EndsWith(lower, ".glb");
    if (binary)
        *binary = glb;
    return glb || EndsWith(lower, ".gltf");
}

Result<std::vector<unsigned char>> WriteGltfBytes(msModel* model, bool binary) {
    return WriteGltfBytes(model, binary, nullptr);
}

Result<std::vector<unsigned char>> WriteGltfBytes(msModel* model, bool binary,
                                                  const SceneLooks* looks) {
    try {
        const Result<Scene> scene = EncodeScene(TakeSnapshot(model));
        if (!scene.ok())
            return scene.status();
        tinygltf::Model gltf = Layout(scene.value());
        if (looks != nullptr)
            if (Status applied = ApplyLooks(*looks, binary, &gltf); !applied.ok())
                return applied;
        tinygltf::TinyGLTF writer;
        std::vector<unsigned char> bytes;
        AppendBuffer buffer(&bytes);
        std::ostream out(&buffer);
        if (!writer.WriteGltfSceneToStream(&gltf, out, !binary, binary) || !out)
            return Failure("the glTF could not be formed");
        return bytes;
    } catch (const std::bad_alloc&) {
        return Failure("out of memory");
    }
}

Status WriteGltfFile(msModel* model, const std::string& path) {
    bool binary = false;
    IsGltfPath(path, &binary);
    const Result<std::vector<unsigned char>> bytes = WriteGltfBytes(model, binary);
    if (!bytes.ok())
        return bytes.status();
    if (const gmdc::FileError error = gmdc::WriteWholeFile(path.c_str(), bytes.value().data(),
                                                           bytes.value().size(), "gmdc-host"))
        return Failure((error.step() == gmdc::FileError::kOpen ? "cannot create a file beside "
                                                               : "cannot write ") +
                       path + ": " + std::strerror(error.number()));
    return Status();
}

Status ReadGltfBytes(const unsigned char* data, size_t size, const std::string* baseDir,
                     msModel* model, ReadReport* report) {
    *report = ReadReport();
    try {
        Result<tinygltf::Model> loaded = Load(data, size, baseDir);
        if (!loaded.ok())
            return loaded.status();
        tinygltf::Model& gltf = loaded.value();
        if (Status decoded = DecodeCompressedData(&gltf); !decoded.ok())
            return decoded;
        for (const std::string& extension : gltf.extensionsRequired)
            if (!SupportedExtension(extension)) {
                report->unsupportedExtension = extension;
                return Failure("needs the glTF extension " + extension +
                               ", which is not supported");
            }
        HostModel host;
        ReaderResult result;
        if (Status read = HostModelOfGltf(gltf, &host, &result); !read.ok())
            return read;
        report->warnings = std::move(result.warnings);
        const bool ours = result.ours;
        if (Status filled = FillModel(host, model); !filled.ok())
            return filled;
        report->ours = ours;
        return Status();
    } catch (const std::bad_alloc&) {
        return Failure("out of memory");
    }
}

Status ReadGltfFile(const std::string& path, msModel* model, ReadReport* report) {
    *report = ReadReport();
    const gmdc::WholeFile read = gmdc::ReadWholeFile(path.c_str(), kMaxFileBytes);
    if (!read.ok()) {
        switch (read.stop().step()) {
        case gmdc::FileError::kOpen:
            return Failure(std::strerror(read.stop().number()));
        case gmdc::FileError::kTooLarge:
            return Failure("larger than 1 GiB");
        case gmdc::FileError::kOutOfMemory:
            return Failure("out of memory");
        default:
            return Failure("cannot be read");
        }
    }
    const size_t slash = path.rfind('/');
    try {
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        return ReadGltfBytes(read.value().data(), read.value().size(), &dir, model, report);
    } catch (const std::bad_alloc&) {
        return Failure("out of memory");
    }
}

} // namespace gmdc_gltf
