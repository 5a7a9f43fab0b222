// glTF files in and out: tinygltf does the JSON and the GLB framing; this file
// lays our scene out in it, takes it back, and guards tinygltf against input it
// does not check itself.
#include "durable_file.h"
#include "gltf_accessors.h"
#include "gltf_foreign.h"
#include "gltf_io.h"
#include "gltf_scene.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace gmdc_gltf {
namespace {

using tinygltf::Value;

constexpr int kFormat = 1;
constexpr size_t kMaxFileBytes = size_t(1) << 30;
constexpr int kMaxJsonDepth = 64;

// --- building our file ---

std::string Hex(uint32_t bits) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

Value Text(const std::string& bytes) {
    return Value(ToUtf8(bytes));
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

    int Ints(const std::vector<int32_t>& values) {
        std::vector<uint32_t> bits(values.size());
        std::memcpy(bits.data(), values.data(), values.size() * 4);
        return Uints(bits, 0);
    }

    tinygltf::Model& gltf() { return gltf_; }

  private:
    tinygltf::Model gltf_;
};

Value IntArray(const std::vector<int32_t>& values) {
    Value::Array array;
    for (int32_t v : values)
        array.emplace_back(static_cast<int>(v));
    return Value(std::move(array));
}

void PutInfo(Builder& b, const MeshInfo& info, Value::Object* o) {
    (*o)["mesh"] = Value(info.index);
    (*o)["name"] = Text(info.name);
    (*o)["comment"] = Text(info.comment);
    (*o)["flags"] = Value(info.flags);
    if (info.skin.size() == 7)
        (*o)["skin"] = IntArray(info.skin);
    else if (!info.skin.empty())
        (*o)["skinAccessor"] = Value(b.Ints(info.skin));
    if (info.smoothing.size() == 1)
        (*o)["smoothing"] = IntArray(info.smoothing);
    else if (!info.smoothing.empty())
        (*o)["smoothingAccessor"] = Value(b.Ints(info.smoothing));
}

void PutBits(Builder& b, const Bits& bits, const char* key, Value::Object* o) {
    if (!bits.empty())
        (*o)[key] = Value(b.Uints(bits, 0));
}

// The text a morph target is shown by: the rest of the "MorphNames: " line.
std::string TargetLabel(const MeshInfo& info) {
    static const char kPrefix[] = "MorphNames: ";
    const std::string& c = info.comment;
    if (c.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
        return info.name;
    const size_t end = c.find_first_of("\r\n", sizeof kPrefix - 1);
    return c.substr(sizeof kPrefix - 1,
                    end == std::string::npos ? std::string::npos : end - (sizeof kPrefix - 1));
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
        for (size_t i = 0; i < scene.bones.size(); ++i) {
            const SceneBone& bone = scene.bones[i];
            tinygltf::Node node;
            node.name = ToUtf8(bone.name);
            node.translation.assign(bone.translation, bone.translation + 3);
            node.rotation.assign(bone.quaternion, bone.quaternion + 4);
            Value::Object o;
            o["bone"] = Value(static_cast<int>(i));
            o["name"] = Text(bone.name);
            o["comment"] = Text(bone.comment);
            o["flags"] = Value(bone.flags);
            Value::Array position, rotation;
            for (int c = 0; c < 3; ++c) {
                position.emplace_back(Hex(bone.position[c]));
                rotation.emplace_back(Hex(bone.rotation[c]));
            }
            o["position"] = Value(std::move(position));
            o["rotation"] = Value(std::move(rotation));
            Value::Object extras;
            extras["gmdc"] = Value(std::move(o));
            node.extras = Value(std::move(extras));
            g.nodes[0].children.push_back(static_cast<int>(g.nodes.size()));
            g.nodes.push_back(std::move(node));
        }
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
        node.name = ToUtf8(mesh.info.name);
        Value::Object o;
        PutInfo(b, mesh.info, &o);
        o["vertices"] = Value(static_cast<int>(mesh.vertexCount));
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
                if (mesh.gltfVertexCount() < 65535) {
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
            Value::Array labels, targets;
            for (const SceneTarget& target : mesh.targets) {
                std::map<std::string, int> attributes;
                attributes["POSITION"] = b.Floats(target.positions, TINYGLTF_TYPE_VEC3,
                                                  TINYGLTF_TARGET_ARRAY_BUFFER, true);
                if (!target.normals.empty())
                    attributes["NORMAL"] =
                        b.Floats(target.normals, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
                p.targets.push_back(attributes);
                labels.push_back(Text(TargetLabel(target.info)));
                Value::Object t;
                PutInfo(b, target.info, &t);
                PutBits(b, target.exactPositions, "exactPositions", &t);
                PutBits(b, target.exactNormals, "exactNormals", &t);
                targets.emplace_back(std::move(t));
            }
            if (!mesh.targets.empty()) {
                Value::Object meshExtras;
                meshExtras["targetNames"] = Value(std::move(labels));
                gmesh.extras = Value(std::move(meshExtras));
                o["targets"] = Value(std::move(targets));
            }
            gmesh.primitives.push_back(std::move(p));
            g.meshes.push_back(std::move(gmesh));
            node.mesh = static_cast<int>(g.meshes.size() - 1);
            if (!mesh.splits.empty())
                o["splits"] = Value(b.Uints(mesh.splits, 0));
            PutBits(b, mesh.exactPositions, "exactPositions", &o);
            PutBits(b, mesh.exactNormals, "exactNormals", &o);
            PutBits(b, mesh.exactTexCoords, "exactTexCoords", &o);
        }
        Value::Object extras;
        extras["gmdc"] = Value(std::move(o));
        node.extras = Value(std::move(extras));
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

// --- reading our file back ---

// Any inconsistency makes the file foreign; the reason is kept for the warning.
struct NotOurs {
    std::string reason;
};

[[noreturn]] void Reject(const std::string& reason) {
    throw NotOurs{reason};
}

const Value& Member(const Value& object, const char* key) {
    static const Value none;
    return object.IsObject() && object.Has(key) ? object.Get(key) : none;
}

int IntOf(const Value& value, const char* what) {
    if (!value.IsInt())
        Reject(std::string(what) + " is not an integer");
    return value.Get<int>();
}

std::string TextOf(const Value& value, const char* what) {
    // tinygltf drops empty strings nowhere, but a missing key is an empty text
    // only if we never write it: we always do.
    if (!value.IsString())
        Reject(std::string(what) + " is not a text");
    std::string bytes;
    if (!FromUtf8(value.Get<std::string>(), &bytes))
        Reject(std::string(what) + " holds a character above U+00FF");
    return bytes;
}

uint32_t HexOf(const Value& value) {
    if (!value.IsString())
        Reject("a float is not a text of bits");
    const std::string& s = value.Get<std::string>();
    if (s.size() != 8 || s.find_first_not_of("0123456789abcdef") != std::string::npos)
        Reject("a float is not 8 hexadecimal digits");
    return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
}

std::vector<uint32_t> Uints(const tinygltf::Model& g, const Value& index, const char* what) {
    AccessorValues values;
    std::string error;
    if (!ReadAccessor(g, IntOf(index, what), UnsignedIntRule(), &values, &error))
        Reject(error);
    return std::vector<uint32_t>(values.values.begin(), values.values.end());
}

std::vector<float> Floats(const tinygltf::Model& g, int index, int type) {
    AccessorValues values;
    std::string error;
    if (!ReadAccessor(g, index, FloatRule(type), &values, &error))
        Reject(error);
    return std::vector<float>(values.values.begin(), values.values.end());
}

std::vector<int32_t> IntList(const tinygltf::Model& g, const Value& o, const char* key,
                             const char* accessorKey) {
    std::vector<int32_t> out;
    const Value& list = Member(o, key);
    const Value& accessor = Member(o, accessorKey);
    if (list.IsArray()) {
        for (size_t i = 0; i < list.ArrayLen(); ++i)
            out.push_back(IntOf(list.Get(static_cast<int>(i)), key));
    } else if (accessor.Type() != tinygltf::NULL_TYPE) {
        for (uint32_t bits : Uints(g, accessor, accessorKey)) {
            int32_t v;
            std::memcpy(&v, &bits, sizeof v);
            out.push_back(v);
        }
    }
    return out;
}

MeshInfo InfoOf(const tinygltf::Model& g, const Value& o) {
    MeshInfo info;
    info.index = IntOf(Member(o, "mesh"), "mesh");
    info.name = TextOf(Member(o, "name"), "name");
    info.comment = TextOf(Member(o, "comment"), "comment");
    info.flags = IntOf(Member(o, "flags"), "flags");
    info.skin = IntList(g, o, "skin", "skinAccessor");
    info.smoothing = IntList(g, o, "smoothing", "smoothingAccessor");
    return info;
}

Bits OptionalBits(const tinygltf::Model& g, const Value& o, const char* key) {
    const Value& index = Member(o, key);
    return index.Type() == tinygltf::NULL_TYPE ? Bits() : Uints(g, index, key);
}

int Attribute(const std::map<std::string, int>& attributes, const char* name) {
    const auto it = attributes.find(name);
    return it == attributes.end() ? -1 : it->second;
}

void ReadPrimitive(const tinygltf::Model& g, const tinygltf::Node& node, const Value& o,
                   SceneMesh* mesh) {
    if (node.mesh < 0 || static_cast<size_t>(node.mesh) >= g.meshes.size())
        Reject("a mesh node names no mesh");
    const tinygltf::Mesh& gmesh = g.meshes[static_cast<size_t>(node.mesh)];
    if (gmesh.primitives.size() != 1)
        Reject("a mesh without exactly one primitive");
    const tinygltf::Primitive& p = gmesh.primitives[0];
    for (const auto& attribute : p.attributes)
        if (attribute.first != "POSITION" && attribute.first != "NORMAL" &&
            attribute.first != "TEXCOORD_0" && attribute.first != "JOINTS_0" &&
            attribute.first != "WEIGHTS_0")
            Reject("an attribute " + attribute.first + " we do not write");
    const int position = Attribute(p.attributes, "POSITION");
    if (position < 0)
        Reject("a primitive without POSITION");
    mesh->positions = Floats(g, position, TINYGLTF_TYPE_VEC3);
    const int normal = Attribute(p.attributes, "NORMAL");
    if (normal >= 0)
        mesh->normals = Floats(g, normal, TINYGLTF_TYPE_VEC3);
    const int texCoord = Attribute(p.attributes, "TEXCOORD_0");
    if (texCoord >= 0)
        mesh->texCoords = Floats(g, texCoord, TINYGLTF_TYPE_VEC2);
    const int joints = Attribute(p.attributes, "JOINTS_0");
    const int weights = Attribute(p.attributes, "WEIGHTS_0");
    if ((joints >= 0) != (weights >= 0) || (joints >= 0) != (node.skin == 0))
        Reject("joints, weights and skin that do not go together");
    if (joints >= 0) {
        AccessorRule rule;
        rule.types = {TINYGLTF_TYPE_VEC4};
        rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
        rule.refuseNormalized = true;
        AccessorValues values;
        std::string error;
        if (!ReadAccessor(g, joints, rule, &values, &error))
            Reject(error);
        mesh->joints.assign(values.values.begin(), values.values.end());
        mesh->weights = Floats(g, weights, TINYGLTF_TYPE_VEC4);
    }
    const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
    if (mode == TINYGLTF_MODE_TRIANGLES && p.indices >= 0) {
        AccessorRule rule;
        rule.types = {TINYGLTF_TYPE_SCALAR};
        rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT};
        rule.refuseNormalized = true;
        AccessorValues values;
        std::string error;
        if (!ReadAccessor(g, p.indices, rule, &values, &error))
            Reject(error);
        mesh->indices.assign(values.values.begin(), values.values.end());
    } else if (mode != TINYGLTF_MODE_POINTS || p.indices >= 0) {
        Reject("a primitive mode we do not write");
    }
    const Value& targets = Member(o, "targets");
    if (p.targets.size() != targets.ArrayLen())
        Reject("morph targets that do not match their records");
    for (size_t k = 0; k < p.targets.size(); ++k) {
        const Value& t = targets.Get(static_cast<int>(k));
        SceneTarget target;
        target.info = InfoOf(g, t);
        for (const auto& attribute : p.targets[k])
            if (attribute.first != "POSITION" && attribute.first != "NORMAL")
                Reject("a target attribute " + attribute.first + " we do not write");
        const int tp = Attribute(p.targets[k], "POSITION");
        if (tp < 0)
            Reject("a target without POSITION");
        target.positions = Floats(g, tp, TINYGLTF_TYPE_VEC3);
        const int tn = Attribute(p.targets[k], "NORMAL");
        if (tn >= 0)
            target.normals = Floats(g, tn, TINYGLTF_TYPE_VEC3);
        target.exactPositions = OptionalBits(g, t, "exactPositions");
        target.exactNormals = OptionalBits(g, t, "exactNormals");
        mesh->targets.push_back(std::move(target));
    }
    const Value& splits = Member(o, "splits");
    if (splits.Type() != tinygltf::NULL_TYPE)
        mesh->splits = Uints(g, splits, "splits");
    mesh->exactPositions = OptionalBits(g, o, "exactPositions");
    mesh->exactNormals = OptionalBits(g, o, "exactNormals");
    mesh->exactTexCoords = OptionalBits(g, o, "exactTexCoords");
}

void Vector(const std::vector<double>& in, size_t size, float* out, const float* fallback) {
    if (in.empty()) {
        std::copy(fallback, fallback + size, out);
        return;
    }
    if (in.size() != size)
        Reject("a node transform of the wrong size");
    for (size_t i = 0; i < size; ++i) {
        if (!std::isfinite(in[i]) || std::fabs(in[i]) > std::numeric_limits<float>::max())
            Reject("a node transform beyond single precision");
        out[i] = static_cast<float>(in[i]);
    }
}

Scene ReadScene(const tinygltf::Model& g) {
    Scene scene;
    const Value& format = Member(g.asset.extras, "gmdc");
    if (IntOf(Member(format, "format"), "format") != kFormat)
        Reject("a format we do not write");
    scene.meshCount = IntOf(Member(format, "meshes"), "meshes");
    const int boneCount = IntOf(Member(format, "bones"), "bones");
    if (scene.meshCount < 0 || boneCount < 0 || static_cast<size_t>(boneCount) > g.nodes.size())
        Reject("counts that do not fit the file");
    scene.bones.resize(static_cast<size_t>(boneCount));
    std::vector<int> boneNodes(static_cast<size_t>(boneCount), -1);
    std::vector<std::pair<int, SceneMesh>> meshes;
    for (size_t n = 0; n < g.nodes.size(); ++n) {
        const tinygltf::Node& node = g.nodes[n];
        const Value& o = Member(node.extras, "gmdc");
        if (o.Type() == tinygltf::NULL_TYPE)
            continue;
        if (!node.matrix.empty() || !node.scale.empty())
            Reject("a node with a matrix or scale");
        if (o.Has("bone")) {
            const int i = IntOf(Member(o, "bone"), "bone");
            if (i < 0 || i >= boneCount || boneNodes[static_cast<size_t>(i)] != -1)
                Reject("bone indices that do not cover the bones once each");
            boneNodes[static_cast<size_t>(i)] = static_cast<int>(n);
            SceneBone& bone = scene.bones[static_cast<size_t>(i)];
            bone.name = TextOf(Member(o, "name"), "name");
            bone.comment = TextOf(Member(o, "comment"), "comment");
            bone.flags = IntOf(Member(o, "flags"), "flags");
            const Value& position = Member(o, "position");
            const Value& rotation = Member(o, "rotation");
            if (position.ArrayLen() != 3 || rotation.ArrayLen() != 3)
                Reject("a bone without its position and rotation");
            for (int c = 0; c < 3; ++c) {
                bone.position[c] = HexOf(position.Get(c));
                bone.rotation[c] = HexOf(rotation.Get(c));
            }
            static const float kZero[3] = {0, 0, 0};
            static const float kIdentity[4] = {0, 0, 0, 1};
            Vector(node.translation, 3, bone.translation, kZero);
            Vector(node.rotation, 4, bone.quaternion, kIdentity);
        } else {
            SceneMesh mesh;
            mesh.info = InfoOf(g, o);
            const int vertices = IntOf(Member(o, "vertices"), "vertices");
            if (vertices < 0)
                Reject("a negative vertex count");
            mesh.vertexCount = static_cast<uint32_t>(vertices);
            if (node.mesh >= 0)
                ReadPrimitive(g, node, o, &mesh);
            else if (node.skin >= 0 || o.Has("targets"))
                Reject("a mesh node without a mesh");
            meshes.emplace_back(mesh.info.index, std::move(mesh));
        }
    }
    for (int n : boneNodes)
        if (n < 0)
            Reject("bone indices that do not cover the bones once each");
    std::stable_sort(meshes.begin(), meshes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : meshes)
        scene.meshes.push_back(std::move(entry.second));
    if (scene.skinned()) {
        if (g.skins.size() != 1)
            Reject("not exactly one skin");
        const tinygltf::Skin& skin = g.skins[0];
        if (skin.joints != boneNodes)
            Reject("skin joints that are not the bones in order");
        const std::vector<float> matrices = Floats(g, skin.inverseBindMatrices, TINYGLTF_TYPE_MAT4);
        if (matrices.size() != 16 * static_cast<size_t>(boneCount))
            Reject("inverse bind matrices that do not match the bones");
        for (size_t i = 0; i < scene.bones.size(); ++i)
            std::copy(&matrices[16 * i], &matrices[16 * i] + 16, scene.bones[i].inverseBind);
        for (const SceneMesh& mesh : scene.meshes)
            for (uint16_t j : mesh.joints)
                if (j >= boneCount)
                    Reject("a joint index beyond the skin");
    }
    return scene;
}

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

bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                   void* user) {
    const FileAccess* access = static_cast<const FileAccess*>(user);
    if (access->baseDir == nullptr) {
        if (err)
            *err += "external file " + path + " not allowed here\n";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (err)
            *err += "cannot open " + path + ": " + std::strerror(errno) + "\n";
        return false;
    }
    out->clear();
    unsigned char chunk[65536];
    size_t n = 0;
    bool ok = true;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (out->size() + n > kMaxFileBytes) {
            ok = false;
            break;
        }
        out->insert(out->end(), chunk, chunk + n);
    }
    ok = ok && !std::ferror(file);
    std::fclose(file);
    if (!ok && err)
        *err += "cannot read " + path + "\n";
    return ok;
}

bool WriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                    void*) {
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

// The GLB framing, checked to the byte; json gets the JSON chunk.
bool CheckGlb(const unsigned char* data, size_t size, std::string* json, std::string* error) {
    if (size < 20) {
        *error = "a GLB file cut short in its header (" + std::to_string(size) + " bytes)";
        return false;
    }
    const uint32_t version = Le32(data + 4), length = Le32(data + 8);
    const uint32_t jsonLength = Le32(data + 12), jsonType = Le32(data + 16);
    if (version != 2) {
        *error = "GLB version " + std::to_string(version) + " (only 2 is glTF 2.0)";
        return false;
    }
    if (length > size) {
        *error = "a GLB file cut short: its header says " + std::to_string(length) +
                 " bytes, the file has " + std::to_string(size);
        return false;
    }
    if (jsonType != 0x4E4F534Au || jsonLength == 0 || uint64_t(jsonLength) + 20 > length) {
        *error = "a GLB file whose JSON chunk is missing or reaches beyond the file";
        return false;
    }
    const uint64_t binStart = uint64_t(jsonLength) + 20;
    if (binStart != length) {
        if (binStart + 8 > length) {
            *error = "a GLB file cut short in its binary chunk's header";
            return false;
        }
        const uint32_t binLength = Le32(data + binStart), binType = Le32(data + binStart + 4);
        if (binType != 0x004E4942u || binStart + 8 + binLength > length) {
            *error = "a GLB file whose binary chunk reaches beyond the file";
            return false;
        }
    }
    json->assign(reinterpret_cast<const char*>(data + 20), jsonLength);
    return true;
}

struct TooDeep {};

// The JSON parsed once more by nlohmann (which tinygltf uses itself) to refuse
// what tinygltf would mishandle: nesting deep enough to exhaust the stack of
// its recursive extras reader, and images whose bufferView lies outside its
// buffer (tinygltf takes their address unchecked).
bool CheckJson(const std::string& text, std::string* error) {
    using Json = nlohmann::json;
    Json doc;
    try {
        doc = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaxJsonDepth)
                throw TooDeep{};
            return true;
        });
    } catch (const TooDeep&) {
        *error = "JSON nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
        return false;
    } catch (const Json::exception& e) {
        *error = std::string("not valid JSON: ") + e.what();
        return false;
    }
    if (!doc.is_object()) {
        *error = "the JSON is not an object";
        return false;
    }
    const auto images = doc.find("images");
    if (images == doc.end() || !images->is_array())
        return true;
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
        if (!ok) {
            *error = "image " + std::to_string(i) + ": its bufferView lies outside its buffer";
            return false;
        }
    }
    return true;
}

bool Load(const unsigned char* data, size_t size, const std::string* baseDir, tinygltf::Model* gltf,
          std::string* error) {
    if (size > kMaxFileBytes || size > std::numeric_limits<unsigned int>::max()) {
        *error = "larger than 1 GiB";
        return false;
    }
    const bool binary = IsGlb(data, size);
    std::string json;
    if (binary) {
        if (!CheckGlb(data, size, &json, error))
            return false;
    } else {
        json.assign(reinterpret_cast<const char*>(data), size);
    }
    if (!CheckJson(json, error))
        return false;
    FileAccess access{baseDir};
    tinygltf::TinyGLTF loader;
    tinygltf::FsCallbacks fs{&FileExists, &ExpandPath, &ReadWholeFile, &WriteWholeFile, &access};
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(&SkipImage, nullptr);
    std::string err, warn;
    const std::string dir = baseDir ? *baseDir : std::string();
    bool ok = false;
    try {
        ok = binary ? loader.LoadBinaryFromMemory(gltf, &err, &warn, data,
                                                  static_cast<unsigned int>(size), dir)
                    : loader.LoadASCIIFromString(gltf, &err, &warn, json.data(),
                                                 static_cast<unsigned int>(json.size()), dir);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        err = e.what();
        ok = false;
    }
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r'))
            err.pop_back();
        for (char& c : err)
            if (c == '\n' || c == '\r')
                c = ' ';
        *error = err.empty() ? std::string("not a glTF 2.0 file") : err;
        return false;
    }
    if (gltf->asset.version != "2.0") {
        *error = "glTF version \"" + gltf->asset.version + "\" (only 2.0 is read)";
        return false;
    }
    return true;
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

bool WriteGltfBytes(msModel* model, bool binary, std::vector<unsigned char>* bytes,
                    std::string* error) {
    try {
        Scene scene;
        if (!EncodeScene(TakeSnapshot(model), &scene, error))
            return false;
        const tinygltf::Model gltf = Layout(scene);
        tinygltf::TinyGLTF writer;
        std::ostringstream out;
        if (!writer.WriteGltfSceneToStream(&gltf, out, !binary, binary)) {
            *error = "the glTF could not be formed";
            return false;
        }
        const std::string text = out.str();
        bytes->assign(text.begin(), text.end());
        return true;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return false;
    }
}

bool WriteGltfFile(msModel* model, const std::string& path, std::string* error) {
    bool binary = false;
    IsGltfPath(path, &binary);
    std::vector<unsigned char> bytes;
    if (!WriteGltfBytes(model, binary, &bytes, error))
        return false;
    gmdc::DurableFile file(path.c_str(), "gmdc-host");
    if (file.Stream() == nullptr) {
        *error = "cannot create a file beside " + path + ": " + std::strerror(file.Error());
        return false;
    }
    if (!file.Write(bytes.data(), bytes.size()) || !file.Finish()) {
        *error = "cannot write " + path + ": " + std::strerror(file.Error());
        return false;
    }
    return true;
}

bool ReadGltfBytes(const unsigned char* data, size_t size, const std::string* baseDir,
                   msModel* model, ReadReport* report, std::string* error) {
    *report = ReadReport();
    try {
        tinygltf::Model gltf;
        if (!Load(data, size, baseDir, &gltf, error))
            return false;
        HostModel host;
        bool ours = false;
        if (Member(gltf.asset.extras, "gmdc").IsObject()) {
            std::string reason;
            try {
                Scene scene = ReadScene(gltf);
                Scene again;
                if (!DecodeScene(scene, &host, &reason) || !EncodeScene(host, &again, &reason) ||
                    !SameScene(scene, again)) {
                    if (reason.empty())
                        reason = "its data no longer agrees with itself";
                } else {
                    ours = true;
                }
            } catch (const NotOurs& e) {
                reason = e.reason;
            }
            if (!ours)
                report->warnings.push_back("written by gmdc-host but changed since (" + reason +
                                           "): read as a glTF of another tool");
        }
        if (!ours) {
            host = HostModel();
            if (!ReadForeign(gltf, &host, &report->warnings, error))
                return false;
        }
        if (!FillModel(host, model)) {
            *error = "out of memory";
            return false;
        }
        report->ours = ours;
        return true;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return false;
    }
}

bool ReadGltfFile(const std::string& path, msModel* model, ReadReport* report, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n = 0;
    bool tooLarge = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + n > kMaxFileBytes) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge || failed) {
        *error = tooLarge ? "larger than 1 GiB" : "cannot be read";
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return ReadGltfBytes(bytes.data(), bytes.size(), &dir, model, report, error);
}

} // namespace gmdc_gltf
