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
#include "in_parallel.h"
#include "latin1_text.h"
#include "quaternion_matrix.h"
#include "record_bits.h"
#include "whole_file.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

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
    // Eight digits and the terminating zero. The width is fixed, so 1 becomes 00000001 and a run
    // of values can be cut apart again without separators.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

// JSON text has to be UTF-8, while the container's strings are handled here as Latin-1 bytes. A
// byte 0xE9, for example, becomes the two bytes 0xC3 0xA9, so any byte string gives valid JSON.
Value Text(const std::string& bytes) {
    return Value(gmdc_host::Latin1ToUtf8(bytes));
}

class Builder {
  public:
    // Buffer 0 has to exist before the first Add, which refers to it without a check. Layout
    // removes it again if nothing was added.
    Builder() { gltf_.buffers.resize(1); }

    // Makes room for size bytes of buffer at once (views are added one by one).
    void Reserve(size_t size) { gltf_.buffers[0].data.reserve(size); }

    // Size is in bytes and count in elements; the caller keeps the two consistent with
    // componentType and type. With minMax the data must be floats, since the bounds are read
    // through a float pointer, and the type a VEC3 or a scalar.
    int Add(const void* data, size_t size, int componentType, int type, size_t count, int target,
            bool minMax = false) {
        std::vector<unsigned char>& buffer = gltf_.buffers[0].data;
        // glTF wants accessor data aligned to its component size, and four bytes suit every
        // component type used here. Three 16-bit indices after 24 bytes end at 30, so two zero
        // bytes follow and the next view starts at 32.
        while (buffer.size() % 4 != 0)
            buffer.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        // Taken after the padding and before the insertion, so it is the position of the first
        // byte of this block.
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
            // glTF requires bounds on POSITION accessors. The starting values are the extremes of
            // double, so the first element replaces both, and widening a float to double is exact,
            // so the bounds equal stored values to the bit.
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

    // The element count follows from the type: 12 floats as VEC3 give 4 elements. A type not named
    // here counts as one float per element, so a new type needs its own case.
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

    // The reference stays good only as long as the builder lives. Add may reallocate the accessor,
    // view and buffer vectors, so references into those must not be kept across a call.
    tinygltf::Model& gltf() { return gltf_; }

  private:
    tinygltf::Model gltf_;
};

// The packed texts of a file's records (record_bits.h). They are most of a
// record's bytes and the slowest part of forming it, and independent of each
// other: the layout only notes what to pack, and they are packed together on
// several threads once it is done.
class PackJobs {
  public:
    // values (count elements of words words) must stay as they are until Run.
    size_t Add(const uint32_t* values, size_t count, size_t words) {
        jobs_.push_back(Job{Bits(), values, count, words, std::string()});
        return jobs_.size() - 1;
    }
    size_t Add(Bits owned, size_t words) {
        const size_t count = owned.size() / words;
        jobs_.push_back(Job{std::move(owned), nullptr, count, words, std::string()});
        Job& job = jobs_.back();
        job.values = job.owned.data();
        return jobs_.size() - 1;
    }

    // Packs every text, on up to eight threads, the largest first.
    void Run() {
        std::vector<size_t> order(jobs_.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
            return jobs_[a].count * jobs_[a].words > jobs_[b].count * jobs_[b].words;
        });
        size_t words = 0;
        for (const Job& job : jobs_)
            words += job.count * job.words;
        InParallel(order.size(), ThreadsFor(words), [this, &order](size_t at) {
            Job& job = jobs_[order[at]];
            job.text = PackBits(job.values, job.count, job.words);
        });
    }

    const std::string& Text(size_t job) const { return jobs_[job].text; }

  private:
    struct Job {
        Bits owned;
        const uint32_t* values;
        size_t count, words;
        std::string text;
    };
    std::deque<Job> jobs_;
};

// A record is one JSON text in extras.gmdc: tools that take nested objects
// in extras badly (some abort on them) carry a string as it is. The text is
// formed here directly, members in the order they are put; packed members
// are holes that their PackJobs texts fill when the file is formed.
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
    // The packed text of a job, a text of characters that need no escape.
    void Packed(const char* key, size_t job) {
        Key(key);
        text_ += '"';
        holes_.push_back(Hole{text_.size(), job});
        text_ += '"';
    }
    void Records(const char* key, const std::vector<Record>& records) {
        Key(key);
        text_ += '[';
        for (size_t i = 0; i < records.size(); ++i) {
            if (i > 0)
                text_ += ',';
            for (const Hole& hole : records[i].holes_)
                holes_.push_back(Hole{text_.size() + hole.at, hole.job});
            records[i].Close(&text_);
        }
        text_ += ']';
    }

    // The record's text as the contents of a JSON string (its quotes and
    // backslashes escaped), its holes filled, appended to out.
    void AppendQuoted(const PackJobs& jobs, std::string* out) const {
        std::string closed;
        Close(&closed);
        size_t from = 0;
        for (const Hole& hole : holes_) {
            Escaped(closed, from, hole.at, out);
            *out += jobs.Text(hole.job);
            from = hole.at;
        }
        Escaped(closed, from, closed.size(), out);
    }
    // An upper bound of what AppendQuoted appends.
    size_t QuotedBound(const PackJobs& jobs) const {
        size_t size = 2 * (text_.size() + 2);
        for (const Hole& hole : holes_)
            size += jobs.Text(hole.job).size();
        return size;
    }

  private:
    struct Hole {
        size_t at; // where in text_ the packed text goes
        size_t job;
    };

    void Close(std::string* out) const { *out += text_.empty() ? std::string("{}") : text_ + '}'; }
    static void Escaped(const std::string& text, size_t from, size_t to, std::string* out) {
        for (size_t i = from; i < to; ++i) {
            if (text[i] == '"' || text[i] == '\\')
                *out += '\\';
            *out += text[i];
        }
    }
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
    std::vector<Hole> holes_;
};

// The records of a file being laid out, and their packed texts.
struct RecordSet {
    PackJobs jobs;
    std::vector<Record> records;
};

// What a node's extras hold until the file is formed: a short record that
// names the node's mesh or bone (so that the looks find their nodes) and the
// number of its full record, which replaces it in the file's text.
Value RecordExtras(const char* role, int64_t index, Record record, RecordSet* set) {
    Value::Object extras;
    extras["gmdc"] = Value(std::string("{\"") + role + "\":" + std::to_string(index) +
                           ",\"#\":" + std::to_string(set->records.size()) + "}");
    set->records.push_back(std::move(record));
    return Value(std::move(extras));
}

const uint32_t* Words(const std::vector<int32_t>& values) {
    static_assert(sizeof(int32_t) == sizeof(uint32_t), "integers are kept as their bits");
    return reinterpret_cast<const uint32_t*>(values.data());
}

void PutInfo(const MeshInfo& info, PackJobs* jobs, Record* o) {
    o->Int("mesh", info.index);
    o->Text("name", info.name);
    o->Text("comment", info.comment);
    o->Int("flags", info.flags);
    if (info.skin.size() == 7)
        o->Ints("skin", info.skin);
    else if (!info.skin.empty())
        o->Packed("skinPacked", jobs->Add(Words(info.skin), info.skin.size() / 7, 7));
    if (info.smoothing.size() == 1)
        o->Ints("smoothing", info.smoothing);
    else if (!info.smoothing.empty())
        o->Packed("smoothingPacked", jobs->Add(Words(info.smoothing), info.smoothing.size(), 1));
}

// The bits of values where they differ from base's (exclusive or).
Bits Differences(const Bits& values, const Bits& base) {
    Bits out(values);
    for (size_t i = 0; i < out.size() && i < base.size(); ++i)
        out[i] ^= base[i];
    return out;
}

void PutBits(const Bits& bits, size_t words, const char* key, PackJobs* jobs, Record* o) {
    if (!bits.empty())
        o->Packed(key, jobs->Add(bits.data(), bits.size() / words, words));
}

void PutOwnedBits(Bits bits, size_t words, const char* key, PackJobs* jobs, Record* o) {
    if (!bits.empty())
        o->Packed(key, jobs->Add(std::move(bits), words));
}

tinygltf::Model Layout(const Scene& scene, RecordSet* set) {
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
        for (size_t i = 0; i < scene.bones.size(); ++i) {
            const SceneBone& bone = scene.bones[i];
            tinygltf::Node node;
            node.name = gmdc_host::Latin1ToUtf8(bone.name);
            node.translation.assign(bone.localTranslation, bone.localTranslation + 3);
            node.rotation.assign(bone.localRotation, bone.localRotation + 4);
            Record o;
            o.Int("bone", static_cast<int64_t>(i));
            o.Text("name", bone.name);
            o.Text("comment", bone.comment);
            o.Int("flags", bone.flags);
            o.Plain("position", Base64Words(bone.position, 3));
            o.Plain("rotation", Base64Words(bone.rotation, 3));
            node.extras = RecordExtras("bone", static_cast<int64_t>(i), std::move(o), set);
            g.nodes.push_back(std::move(node));
        }
        // Joint node of bone i is node i + 1, a child of its parent's node.
        for (size_t i = 0; i < scene.bones.size(); ++i)
            g.nodes[static_cast<size_t>(scene.bones[i].parent + 1)].children.push_back(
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
    // The buffer's size, less alignment: every attribute and index array.
    size_t bufferBytes = 64 * scene.bones.size() + 16;
    for (const SceneMesh& mesh : scene.meshes) {
        bufferBytes += 4 * (mesh.positions.size() + mesh.normals.size() + mesh.texCoords.size() +
                            mesh.weights.size() + mesh.indices.size()) +
                       2 * mesh.joints.size() + 16;
        for (const SceneTarget& target : mesh.targets)
            bufferBytes += 4 * (target.positions.size() + target.normals.size()) + 8;
    }
    b.Reserve(bufferBytes);
    for (const SceneMesh& mesh : scene.meshes) {
        tinygltf::Node node;
        node.name = gmdc_host::Latin1ToUtf8(NodeName(mesh.info));
        Record o;
        PutInfo(mesh.info, &set->jobs, &o);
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
                PutInfo(target.info, &set->jobs, &t);
                // A morph mesh's bits as they differ from its base's: none
                // where a vertex does not move in it.
                PutOwnedBits(Differences(target.exactPositions, mesh.exactPositions), 3,
                             "positions", &set->jobs, &t);
                PutOwnedBits(Differences(target.exactNormals, mesh.exactNormals), 3, "normals",
                             &set->jobs, &t);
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
                PutBits(mesh.splits, 1, "splits", &set->jobs, &o);
            const uint64_t digest = GeometryDigest(mesh);
            o.Plain("digest",
                    Hex(static_cast<uint32_t>(digest >> 32)) + Hex(static_cast<uint32_t>(digest)));
            const uint64_t triangles = TriangleDigest(mesh.indices);
            o.Plain("triangleDigest", Hex(static_cast<uint32_t>(triangles >> 32)) +
                                          Hex(static_cast<uint32_t>(triangles)));
            PutBits(mesh.exactPositions, 3, "positions", &set->jobs, &o);
            PutBits(mesh.exactNormals, 3, "normals", &set->jobs, &o);
            PutBits(mesh.exactTexCoords, 2, "texCoords", &set->jobs, &o);
            // The triangles as written, a triangle an element: a tool that
            // drops, splits or merges vertices renumbers the indices, and the
            // reader matches the triangles it reads against these.
            if (!mesh.indices.empty()) {
                o.Int("gltfVertices", static_cast<int64_t>(mesh.gltfVertexCount()));
                o.Int("triangles", static_cast<int64_t>(mesh.indices.size() / 3));
                PutBits(mesh.indices, 3, "corners", &set->jobs, &o);
            }
        }
        node.extras = RecordExtras("mesh", mesh.info.index, std::move(o), set);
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

// The file's JSON text with each record placeholder (RecordExtras) replaced
// by its record. A placeholder is found as the string value of a member
// "gmdc": as the serialiser writes it, those quotes are the text's own (a
// quote inside a string is always escaped), so nothing in a name or comment
// can be taken for one. Null when the placeholders are not each record once.
std::optional<std::string> WithRecords(std::string_view json, const RecordSet& set) {
    size_t bound = json.size();
    for (const Record& record : set.records)
        bound += record.QuotedBound(set.jobs);
    std::string out;
    out.reserve(bound);
    std::vector<bool> placed(set.records.size(), false);
    size_t placedCount = 0;
    static constexpr std::string_view kMember = "\"gmdc\":";
    static constexpr std::string_view kTail = ",\\\"#\\\":";
    size_t from = 0;
    for (size_t at; (at = json.find(kMember, from)) != std::string_view::npos;) {
        size_t value = at + kMember.size();
        while (value < json.size() && json[value] == ' ')
            ++value;
        // The string's end: the first quote that no backslash escapes.
        size_t end = value + 1;
        if (value >= json.size() || json[value] != '"') {
            out.append(json.substr(from, value - from));
            from = value;
            continue;
        }
        while (end < json.size() && json[end] != '"')
            end += json[end] == '\\' ? size_t(2) : size_t(1);
        if (end >= json.size())
            return std::nullopt;
        const std::string_view text = json.substr(value + 1, end - value - 1);
        const size_t tail = text.rfind(kTail);
        size_t number = 0;
        if (tail == std::string_view::npos || text.empty() || text.back() != '}')
            return std::nullopt;
        const std::string_view digits =
            text.substr(tail + kTail.size(), text.size() - 1 - tail - kTail.size());
        const auto [last, problem] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (problem != std::errc() || last != digits.data() + digits.size() ||
            number >= set.records.size() || placed[number])
            return std::nullopt;
        placed[number] = true;
        ++placedCount;
        out.append(json.substr(from, value + 1 - from));
        set.records[number].AppendQuoted(set.jobs, &out);
        from = end;
    }
    if (placedCount != set.records.size())
        return std::nullopt;
    out.append(json.substr(from));
    return out;
}

// The bytes tinygltf formed with the records in place: the text of a .gltf,
// or a GLB's JSON chunk (padded with spaces to four bytes, as GLB asks) with
// its header and binary chunk as they were.
std::optional<std::vector<unsigned char>> WithRecords(const std::vector<unsigned char>& formed,
                                                      bool binary, const RecordSet& set) {
    const char* bytes = reinterpret_cast<const char*>(formed.data());
    if (!binary) {
        std::optional<std::string> json = WithRecords(std::string_view(bytes, formed.size()), set);
        if (!json)
            return std::nullopt;
        return std::vector<unsigned char>(json->begin(), json->end());
    }
    const auto word = [&](size_t at) {
        return uint32_t(formed[at]) | (uint32_t(formed[at + 1]) << 8) |
               (uint32_t(formed[at + 2]) << 16) | (uint32_t(formed[at + 3]) << 24);
    };
    if (formed.size() < 20 || word(12) > formed.size() - 20)
        return std::nullopt;
    const size_t jsonSize = word(12);
    size_t textSize = jsonSize; // less tinygltf's padding
    while (textSize > 0 && bytes[20 + textSize - 1] == ' ')
        --textSize;
    std::optional<std::string> json = WithRecords(std::string_view(bytes + 20, textSize), set);
    if (!json)
        return std::nullopt;
    while (json->size() % 4 != 0)
        *json += ' ';
    const size_t rest = formed.size() - 20 - jsonSize;
    if (json->size() > std::numeric_limits<uint32_t>::max() - 20 - rest)
        return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(20 + json->size() + rest);
    out.insert(out.end(), formed.begin(), formed.begin() + 8);
    const auto put = [&out](size_t value) {
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<unsigned char>(value >> (8 * b)));
    };
    put(20 + json->size() + rest);
    put(json->size());
    out.insert(out.end(), formed.begin() + 16, formed.begin() + 20);
    out.insert(out.end(), json->begin(), json->end());
    out.insert(out.end(), formed.begin() + static_cast<std::ptrdiff_t>(20 + jsonSize),
               formed.end());
    return out;
}

// --- tinygltf's file access and images ---

struct FileAccess {
    // Passed to the callbacks as their user pointer. A null baseDir means that the caller allows
    // no external files, and both FileExists and ReadExternalFile then refuse.
    const std::string* baseDir = nullptr;
};

// Only regular files count, after following links, so a directory or a device is reported as
// missing.
bool FileExists(const std::string& path, void* user) {
    const FileAccess* access = static_cast<const FileAccess*>(user);
    struct stat info;
    return access->baseDir != nullptr && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The path comes back unchanged, so a tilde or a variable in a file's URI stays literal text and
// is not expanded.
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

// Loading has no reason to write, but the callback set includes a writer; this one fails with a
// message.
bool RefuseWriting(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err)
        *err += "writing through the loader is not allowed\n";
    return false;
}

// Reports success without decoding, so an image in a format that cannot be decoded does not stop
// the load; pixels are not needed here.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
               const unsigned char*, int, void*) {
    return true;
}

// --- checks tinygltf does not make ---

uint32_t Le32(const unsigned char* p) {
    // Assembled byte by byte, so neither the host's byte order nor the alignment of the pointer
    // matters. The caller makes sure that four bytes can be read.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool IsGlb(const unsigned char* data, size_t size) {
    return size >= 4 && std::memcmp(data, "glTF", 4) == 0;
}

// The GLB framing, checked to the byte; the JSON chunk's text.
Result<std::string> CheckGlb(const unsigned char* data, size_t size) {
    // Twelve bytes of file header and eight of the JSON chunk's header; the fixed fields read
    // below all lie within them.
    if (size < 20)
        return Failure("a GLB file cut short in its header (" + std::to_string(size) + " bytes)");
    const uint32_t version = Le32(data + 4), length = Le32(data + 8);
    const uint32_t jsonLength = Le32(data + 12), jsonType = Le32(data + 16);
    if (version != 2)
        return Failure("GLB version " + std::to_string(version) + " (only 2 is glTF 2.0)");
    // A file longer than its header says is accepted, and the checks below measure against the
    // header's length, not the file's size.
    if (length > size)
        return Failure("a GLB file cut short: its header says " + std::to_string(length) +
                       " bytes, the file has " + std::to_string(size));
    // The sum is formed in 64 bits: a chunk length near the 32-bit limit would otherwise wrap
    // round to a small number and pass.
    if (jsonType != 0x4E4F534Au || jsonLength == 0 || uint64_t(jsonLength) + 20 > length)
        return Failure("a GLB file whose JSON chunk is missing or reaches beyond the file");
    const uint64_t binStart = uint64_t(jsonLength) + 20;
    // A JSON chunk that ends exactly at the declared length means there is no binary chunk, which
    // is allowed. Otherwise a full chunk header must fit before its length is read.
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
        // Once set, this stays set, so every later checked event fails as well. It also lets
        // CheckJson tell excessive depth from a syntax error, as both end the parse with false.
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

// Reading records: their strings are most of our files' JSON, and tinygltf's
// parser takes a string a character at a time. Before it parses the text,
// the string value of every member "gmdc" is taken out (as in WithRecords,
// such a key can only be a member's, whatever the names hold) and replaced
// by "#N"; after it, the records are put back into the nodes' extras, the
// only place a record is read from. A string with anything but printable
// ASCII, well-formed UTF-8 and the escapes \" \\ \/ is left where it is, for
// tinygltf to take or refuse as before.

// The contents of the JSON string whose opening quote is at json[at], and the
// index just after its closing quote; null when it is not one of the strings
// taken out.
std::optional<std::string> PlainString(const std::string& json, size_t at, size_t* after) {
    std::string text;
    size_t i = at + 1;
    const size_t n = json.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(json[i]);
        if (c == '"') {
            *after = i + 1;
            return text;
        }
        if (c == '\\') {
            if (i + 1 >= n)
                return std::nullopt;
            const char e = json[i + 1];
            if (e != '"' && e != '\\' && e != '/')
                return std::nullopt;
            text += e;
            i += 2;
            continue;
        }
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
        if (c < 0x80) {
            // A run of plain characters at once.
            size_t end = i + 1;
            while (end < n && json[end] != '"' && json[end] != '\\' &&
                   static_cast<unsigned char>(json[end]) >= 0x20 &&
                   static_cast<unsigned char>(json[end]) < 0x7F)
                ++end;
            text.append(json, i, end - i);
            i = end;
            continue;
        }
        // One UTF-8 sequence, well formed (no overlong forms, no surrogates,
        // nothing above U+10FFFF).
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else {
            return std::nullopt;
        }
        if (i + length > n)
            return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char b = static_cast<unsigned char>(json[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
                return std::nullopt;
        }
        text.append(json, i, length);
        i += length;
    }
    return std::nullopt;
}

// Takes the "gmdc" strings out of json (above); returns them in order.
std::vector<std::string> TakeRecordStrings(std::string* json) {
    static constexpr std::string_view kMember = "\"gmdc\":";
    std::vector<std::string> taken;
    const std::string& in = *json;
    std::string out;
    size_t from = 0;
    for (size_t at; (at = in.find(kMember.data(), from, kMember.size())) != std::string::npos;) {
        size_t value = at + kMember.size();
        while (value < in.size() &&
               (in[value] == ' ' || in[value] == '\t' || in[value] == '\n' || in[value] == '\r'))
            ++value;
        size_t after = value;
        std::optional<std::string> text;
        if (value < in.size() && in[value] == '"')
            text = PlainString(in, value, &after);
        if (!text) {
            if (from == 0 && taken.empty())
                out.reserve(in.size());
            out.append(in, from, value - from);
            from = value;
            continue;
        }
        if (taken.empty())
            out.reserve(in.size() / 8);
        out.append(in, from, value - from);
        out += "\"#" + std::to_string(taken.size()) + '"';
        taken.push_back(std::move(*text));
        from = after;
    }
    if (!taken.empty()) {
        out.append(in, from, std::string::npos);
        *json = std::move(out);
    }
    return taken;
}

// Puts each record taken out back into the node extras that hold its "#N".
void PutRecordStrings(std::vector<std::string>* taken, tinygltf::Model* gltf) {
    for (tinygltf::Node& node : gltf->nodes) {
        if (!node.extras.IsObject() || !node.extras.Has("gmdc"))
            continue;
        const Value& held = node.extras.Get("gmdc");
        if (!held.IsString())
            continue;
        const std::string& mark = held.Get<std::string>();
        size_t index = 0;
        if (mark.size() < 2 || mark[0] != '#')
            continue;
        const auto [last, problem] =
            std::from_chars(mark.data() + 1, mark.data() + mark.size(), index);
        if (problem != std::errc() || last != mark.data() + mark.size() || index >= taken->size())
            continue;
        Value::Object extras = node.extras.Get<Value::Object>();
        extras["gmdc"] = Value(std::move((*taken)[index]));
        node.extras = Value(std::move(extras));
    }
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
    std::vector<std::string> records = TakeRecordStrings(&json);
    // A text no deeper than the limit, without images or compressed data,
    // goes to tinygltf as it is (parsed once); only when tinygltf refuses it
    // is it checked, for our own message.
    const bool checkFirst = NeedsDocument(json) || !JsonDepthWithin(json, kMaxJsonDepth);
    Result<std::string> rewritten = checkFirst ? CheckJson(json) : std::string();
    if (!rewritten.ok())
        return rewritten.status();
    const bool changed = !rewritten.value().empty();
    if (changed)
        json = std::move(rewritten.value());
    std::vector<unsigned char> glb;
    if (binary && (changed || !records.empty())) {
        // The header, the new JSON chunk padded with blanks, then the file's
        // own chunks after its JSON chunk, unchanged.
        const size_t rest = 20 + size_t(Le32(data + 12)), end = Le32(data + 8);
        const size_t padded = (json.size() + 3) / 4 * 4;
        const uint64_t total = 20 + uint64_t(padded) + (end - rest);
        if (total > kMaxFileBytes)
            return Failure("larger than 1 GiB");
        auto word = [&glb](uint32_t w) {
            for (int i = 0; i < 4; ++i)
                glb.push_back(static_cast<unsigned char>(w >> (8 * i)));
        };
        glb.reserve(static_cast<size_t>(total));
        glb.assign(data, data + 8);
        word(static_cast<uint32_t>(total));
        word(static_cast<uint32_t>(padded));
        glb.insert(glb.end(), data + 16, data + 20);
        glb.insert(glb.end(), json.begin(), json.end());
        glb.insert(glb.end(), padded - json.size(), ' ');
        glb.insert(glb.end(), data + rest, data + end);
        data = glb.data();
        size = glb.size();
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
    PutRecordStrings(&records, &gltf);
    return gltf;
}

// Extensions a file may require: the quantized attributes we read, and those
// that only concern materials and textures, which the container has no use
// for.
bool SupportedExtension(const std::string& name) {
    // The number 14 is the length of the prefix KHR_materials_, so any material extension matches.
    // The two compression extensions are absent because decoding takes them off the required list
    // before this test is made.
    return name == "KHR_mesh_quantization" || name.compare(0, 14, "KHR_materials_") == 0 ||
           name == "KHR_texture_transform" || name == "KHR_texture_basisu" ||
           name == "EXT_texture_webp";
}

// Touches ASCII letters only, so the result does not depend on the locale and the bytes of a UTF-8
// name stay intact.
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

// The flag is optional and is also set when the answer is false. WriteGltfFile relies on this and
// uses only the flag.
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
        RecordSet records;
        tinygltf::Model gltf = Layout(scene.value(), &records);
        if (looks != nullptr)
            if (Status applied = ApplyLooks(*looks, binary, &gltf); !applied.ok())
                return applied;
        records.jobs.Run();
        tinygltf::TinyGLTF writer;
        std::vector<unsigned char> bytes;
        AppendBuffer buffer(&bytes);
        std::ostream out(&buffer);
        if (!writer.WriteGltfSceneToStream(&gltf, out, !binary, binary) || !out)
            return Failure("the glTF could not be formed");
        std::optional<std::vector<unsigned char>> formed = WithRecords(bytes, binary, records);
        if (!formed)
            return Failure("the glTF could not be formed");
        return std::move(*formed);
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
