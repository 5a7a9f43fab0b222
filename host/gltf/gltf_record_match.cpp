#include "gltf_record_match.h"

#include "format_limits.h"
#include "gltf_accessors.h"
#include "gltf_read_steps.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;

namespace {

// A mesh whose values are within these of its record's is the recorded mesh
// (float noise of a tool that kept vertices and triangles): positions and
// texture coordinates by 1e-5 (absolute, or relative above 1), normal
// components by 2e-3, weights by 5e-3 (half a percent).
constexpr double kSamePosition = 1e-5;
constexpr double kSameTexCoord = 1e-5;
constexpr double kSameNormal = 2e-3;
constexpr double kSameWeight = 5e-3;

bool Near(double read, double want, double tolerance) {
    return std::fabs(read - want) <= tolerance * std::max(1.0, std::fabs(want));
}

bool Finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// --- the primitive as written ---

Result<std::vector<float>> ExactFloats(const tinygltf::Model& g, int index, int type) {
    Result<AccessorValues> values = ReadAccessor(g, index, FloatRule(type));
    if (!values.ok())
        return values.status();
    return std::vector<float>(values.value().values.begin(), values.value().values.end());
}

// The attributes of a mesh node's primitive as the writer laid them out, or
// why they are not (a mode, type or layout the writer never gives).
Result<SceneMesh> ReadWritten(const tinygltf::Model& g, const tinygltf::Node& node) {
    SceneMesh mesh;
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
    return mesh;
}

// A group of the host meshes a scene mesh describes, each with its index.
Result<MeshGroup> Decoded(const SceneMesh& scene) {
    Result<std::vector<HostMesh>> meshes = DecodeSceneMesh(scene);
    if (!meshes.ok())
        return meshes.status();
    MeshGroup group;
    for (size_t k = 0; k < meshes.value().size(); ++k) {
        GroupMesh m;
        m.mesh = std::move(meshes.value()[k]);
        m.index = k == 0 ? scene.info.index : scene.targets[k - 1].info.index;
        group.meshes.push_back(std::move(m));
    }
    return group;
}

// --- values within the tolerances ---

// Which glTF vertices of a primitive read are as the record has them (within
// the tolerances, against the values the writer gave the attributes), and
// whether the record has normals and texture coordinates; no list when the
// primitive has lost an attribute the record needs.
enum : unsigned char { kPosition = 1, kNormal = 2, kTexCoord = 4, kBinding = 8, kAll = 15 };
struct SameVertices {
    std::vector<unsigned char> same; // a glTF vertex: what of it is as recorded
    bool hasNormals = false, hasTexCoords = false;
};

// A vertex bound to the recorded bones with the recorded weights (in any
// order), within the tolerance.
bool SameBinding(const SceneMesh& scene, uint32_t v, const std::vector<Influence>& read,
                 int boneCount) {
    const int32_t* s =
        scene.info.skin.size() == 7 ? scene.info.skin.data() : &scene.info.skin[7 * v];
    // Weights summed by bone: the record's three slots, then what was read.
    struct Weight {
        int bone;
        double want, got;
    };
    constexpr size_t kMost = 16;
    Weight weights[kMost];
    size_t count = 0;
    double wantTotal = 0.0, gotTotal = 0.0;
    auto at = [&](int bone) -> Weight* {
        for (size_t k = 0; k < count; ++k)
            if (weights[k].bone == bone)
                return &weights[k];
        if (count == kMost)
            return nullptr;
        weights[count] = {bone, 0.0, 0.0};
        return &weights[count++];
    };
    for (int k = 0; k < 3; ++k)
        if (s[4 + k] > 0 && s[1 + k] >= 0 && s[1 + k] < boneCount) {
            at(s[1 + k])->want += s[4 + k];
            wantTotal += s[4 + k];
        }
    const size_t wanted = count;
    for (const Influence& in : read)
        if (in.weight > 0.0) {
            Weight* w = at(in.bone);
            if (w == nullptr) // more bones than any tool writes for one vertex
                return false;
            w->got += in.weight;
            gotTotal += in.weight;
        }
    if (wanted == 0) // the writer binds such a vertex to joint 0 with weight 1
        return count == 0 || (count == 1 && weights[0].bone == 0);
    for (size_t k = 0; k < count; ++k) {
        const double want = k < wanted ? weights[k].want / wantTotal : 0.0;
        const double got = gotTotal > 0.0 ? weights[k].got / gotTotal : 0.0;
        if (std::fabs(got - want) > kSameWeight)
            return false;
    }
    return true;
}

SameVertices MatchBase(const SceneMesh& scene, const std::vector<uint32_t>& host,
                       const PrimitiveValues& r, int boneCount) {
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
        const bool finite = Finite3(p);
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
        if (!SameBinding(scene, host[i], r.influences[i], boneCount))
            same[i] &= static_cast<unsigned char>(~kBinding);
    out.same = std::move(same);
    return out;
}

// The record's values of an edited mesh where a vertex is not as recorded
// become the values read, each on its own: its position and binding (for
// its host vertex), its normal and texture coordinate (where the record has
// them).
void TakeEdits(const SameVertices& match, const std::vector<uint32_t>& host,
               const PrimitiveValues& r, SceneMesh* scene) {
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

// Vertex i of target k read against a target record: its position as the
// writer gave it (the base's attribute plus the delta), within the tolerance.
bool SameTargetVertex(const SceneMesh& scene, const SceneTarget& target, const PrimitiveValues& r,
                      size_t k, size_t i) {
    float b[3], m[3];
    for (size_t c = 0; c < 3; ++c) {
        b[c] = BitsFloat(scene.exactPositions[3 * i + c]);
        m[c] = BitsFloat(target.exactPositions[3 * i + c]);
    }
    const bool finite = Finite3(b);
    for (size_t c = 0; c < 3; ++c) {
        const float base = finite ? b[c] : 0.0f;
        float delta = m[c] - b[c];
        if (!std::isfinite(delta))
            delta = 0.0f;
        if (!Near(r.morphPositions[3 * (k * r.vertices + i) + c], base + delta, kSamePosition))
            return false;
    }
    return true;
}

// Target k read against a target record: every vertex as the writer gave
// it, or the first vertex that is not.
Status SameTarget(const SceneMesh& scene, const SceneTarget& target, const PrimitiveValues& r,
                  size_t k) {
    for (size_t i = 0; i < r.vertices; ++i)
        if (!SameTargetVertex(scene, target, r, k, i))
            return Failure("vertex " + std::to_string(i) + " moved in target " + std::to_string(k));
    return {};
}

// The host vertex of every glTF vertex (its own, or the split's), or why the
// splits do not hold.
Result<std::vector<uint32_t>> HostVertices(const SceneMesh& scene, size_t g) {
    const size_t n = scene.vertexCount;
    std::vector<uint32_t> host(g);
    for (size_t i = 0; i < g; ++i) {
        host[i] = i < n ? static_cast<uint32_t>(i) : scene.splits[i - n];
        if (host[i] >= n)
            return Failure("a split names a vertex the mesh does not have");
    }
    return host;
}

// A morph read whose values are not all its record's: the exact base with
// this target's moving vertices as read, its comment and flags as read. Where
// the target has a record (target), a vertex's target position and each
// corner's target normal that are still as recorded (over a base value as
// recorded) come back with the record's bits.
struct MorphSource {
    const SceneMesh* scene = nullptr;
    const SceneTarget* target = nullptr; // none for a target the record lacks
    const SameVertices* same = nullptr;  // the base's vertices
};

HostMesh MorphAsRead(const HostMesh& base, const HostMesh& read, const PrimitiveValues& r,
                     const std::vector<uint32_t>& host, size_t k, const MorphSource& source) {
    const size_t g = r.vertices;
    const float* positions = &r.morphPositions[3 * g * k];
    const float* normals = &r.morphNormals[3 * g * k];
    // Which glTF vertices are as the record has them, and which host vertices
    // are at every glTF vertex of theirs.
    std::vector<char> exactNormal(g, 0), hostExact(base.vertices.size(), 1);
    for (size_t i = 0; i < g; ++i) {
        const SceneTarget* target = source.target;
        const unsigned char as = source.same->same[i];
        const bool position = target != nullptr && (as & kPosition) &&
                              SameTargetVertex(*source.scene, *target, r, k, i);
        hostExact[host[i]] = static_cast<char>(hostExact[host[i]] && position);
        bool normal = target != nullptr && (as & kNormal);
        if (normal && source.same->hasNormals) {
            // As written, the base's normal as shown plus the target's delta;
            // compared by direction, as a skin's transform gives it.
            float nb[3], display[3], want[3], got[3];
            for (size_t c = 0; c < 3; ++c)
                nb[c] = BitsFloat(source.scene->exactNormals[3 * i + c]);
            DisplayNormal(nb, display);
            for (size_t c = 0; c < 3; ++c) {
                float delta = BitsFloat(target->exactNormals[3 * i + c]) - nb[c];
                if (!std::isfinite(delta))
                    delta = 0.0f;
                want[c] = display[c] + delta;
            }
            normal = DisplayNormal(want, want) && DisplayNormal(&normals[3 * i], got);
            for (size_t c = 0; c < 3 && normal; ++c)
                normal = std::fabs(got[c] - want[c]) <= kSameNormal;
        } else {
            normal = normal && position;
        }
        exactNormal[i] = normal ? 1 : 0;
    }
    HostMesh morph;
    morph.comment = read.comment;
    morph.flags = read.flags;
    morph.vertices.resize(base.vertices.size());
    for (size_t v = 0; v < base.vertices.size(); ++v) {
        morph.vertices[v].boneIndex = 255;
        std::copy(base.vertices[v].position, base.vertices[v].position + 3,
                  morph.vertices[v].position);
    }
    for (size_t i = 0; i < g; ++i)
        if (r.moves[k * g + i])
            std::copy(positions + 3 * i, positions + 3 * i + 3, morph.vertices[host[i]].position);
    for (size_t v = 0; v < base.vertices.size(); ++v)
        if (hostExact[v])
            for (size_t c = 0; c < 3; ++c)
                morph.vertices[v].position[c] = BitsFloat(source.target->exactPositions[3 * v + c]);
    morph.triangles = base.triangles;
    for (size_t t = 0; t < morph.triangles.size(); ++t) {
        morph.triangles[t].smoothingGroup = 0;
        for (int c = 0; c < 3; ++c) {
            const uint32_t i = r.corners[3 * t + static_cast<size_t>(c)];
            float* n = morph.triangles[t].normals[c];
            if (exactNormal[i])
                for (size_t d = 0; d < 3; ++d)
                    n[d] = BitsFloat(source.target->exactNormals[3 * i + d]);
            else if (r.moves[k * g + i])
                std::copy(normals + 3 * i, normals + 3 * i + 3, n);
        }
    }
    return morph;
}

// A triangle a tool takes for one of no area: its corners on one line (or on
// one point) to float precision.
bool NoArea(const float* a, const float* b, const float* c) {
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

// The values the writer gave a recorded mesh's attributes, a recorded glTF
// vertex at a time.
struct WrittenValues {
    std::vector<float> positions, normals, texCoords;
    bool hasNormals = false, hasTexCoords = false;
};

WrittenValues WrittenOf(const SceneMesh& scene, size_t g) {
    WrittenValues out;
    out.positions.resize(3 * g);
    out.normals.resize(3 * g);
    out.texCoords.resize(2 * g);
    std::vector<char> used(g, 0);
    for (uint32_t i : scene.indices)
        used[i] = 1;
    for (size_t i = 0; i < g; ++i) {
        float p[3], nm[3];
        for (size_t c = 0; c < 3; ++c) {
            p[c] = BitsFloat(scene.exactPositions[3 * i + c]);
            nm[c] = BitsFloat(scene.exactNormals[3 * i + c]);
        }
        const bool finite = Finite3(p);
        for (size_t c = 0; c < 3; ++c)
            out.positions[3 * i + c] = finite ? p[c] : 0.0f;
        out.hasNormals = (DisplayNormal(nm, &out.normals[3 * i]) && used[i]) || out.hasNormals;
        for (size_t c = 0; c < 2; ++c) {
            const float t = BitsFloat(scene.exactTexCoords[2 * i + c]);
            out.texCoords[2 * i + c] = std::isfinite(t) ? t : 0.0f;
            out.hasTexCoords =
                out.hasTexCoords || (used[i] && scene.exactTexCoords[2 * i + c] != 0);
        }
    }
    return out;
}

// How the triangles read stand for the recorded ones: corner k read stands
// for recorded corner at[k] (an index into the recorded triangles' corners),
// and is as recorded (within the tolerances of the recorded vertex it stands
// for: position, normal, texture coordinate, binding, each recorded target's
// position) or edited.
struct CornerMatch {
    std::vector<uint32_t> at; // a read corner
    std::vector<char> same;   // a read corner
    size_t inOrder = 0;       // read triangles matched in order, as recorded, from the first
};

// Whether a vertex read is as the recorded vertex i, each pair compared once
// (the first recorded vertex of each read vertex kept beside it, the others,
// where a tool merged vertices, in a map). targets[k]: the record of read
// target k, or none for a target the record lacks.
class CornerCompare {
  public:
    CornerCompare(const SceneMesh& scene, const std::vector<const SceneTarget*>& targets,
                  const WrittenValues& written, const std::vector<uint32_t>& host,
                  const PrimitiveValues& r, int boneCount)
        : scene_(scene), targets_(targets), written_(written), host_(host), r_(r),
          boneCount_(boneCount), firstOf_(r.vertices, -1), firstSame_(r.vertices, 0) {}

    bool operator()(uint32_t at, uint32_t i) {
        if (firstOf_[at] == i)
            return firstSame_[at] != 0;
        const auto key = std::make_pair(at, i);
        const auto it = firstOf_[at] < 0 ? others_.end() : others_.find(key);
        if (it != others_.end())
            return it->second;
        const bool ok = Compare(at, i);
        if (firstOf_[at] < 0) {
            firstOf_[at] = i;
            firstSame_[at] = ok ? 1 : 0;
        } else {
            others_.emplace(key, ok);
        }
        return ok;
    }

  private:
    bool Compare(uint32_t at, uint32_t i) const {
        const PrimitiveValues& r = r_;
        const WrittenValues& w = written_;
        bool ok = true;
        for (size_t c = 0; c < 3 && ok; ++c)
            ok = Near(r.positions[3 * at + c], w.positions[3 * i + c], kSamePosition) &&
                 (!w.hasNormals ||
                  std::fabs(r.normals[3 * at + c] - w.normals[3 * i + c]) <= kSameNormal);
        for (size_t c = 0; c < 2 && ok && w.hasTexCoords; ++c)
            ok = Near(r.texCoords[2 * at + c], w.texCoords[2 * i + c], kSameTexCoord);
        ok = ok && SameBinding(scene_, host_[i], r.influences[at], boneCount_);
        for (size_t k = 0; k < targets_.size() && ok; ++k)
            for (size_t c = 0; c < 3 && ok && targets_[k] != nullptr; ++c) {
                const float b = BitsFloat(scene_.exactPositions[3 * i + c]);
                float delta = BitsFloat(targets_[k]->exactPositions[3 * i + c]) - b;
                if (!std::isfinite(delta))
                    delta = 0.0f;
                ok = Near(r.morphPositions[3 * (k * r.vertices + at) + c],
                          w.positions[3 * i + c] + delta, kSamePosition);
            }
        return ok;
    }

    const SceneMesh& scene_;
    const std::vector<const SceneTarget*>& targets_;
    const WrittenValues& written_;
    const std::vector<uint32_t>& host_;
    const PrimitiveValues& r_;
    const int boneCount_;
    std::vector<int64_t> firstOf_;
    std::vector<char> firstSame_;
    std::map<std::pair<uint32_t, uint32_t>, bool> others_;
};

// The triangles read walked against the recorded ones in order. A recorded
// triangle of no area is one a tool dropped where the file has fewer left
// than the record. With edits, a read triangle that is not as recorded is the
// recorded one edited; without, the walk stops there.
Status WalkInOrder(const SceneMesh& scene, const WrittenValues& written, const PrimitiveValues& r,
                   bool edits, CornerCompare& same, CornerMatch* out) {
    const size_t triangles = scene.indices.size() / 3;
    const size_t readTriangles = r.corners.size() / 3;
    const float* p = written.positions.data();
    size_t t = 0;
    for (size_t j = 0; j < triangles; ++j) {
        const uint32_t* want = &scene.indices[3 * j];
        bool all = t < readTriangles;
        for (size_t c = 0; c < 3 && all; ++c)
            all = same(r.corners[3 * t + c], want[c]);
        if (!all && NoArea(&p[3 * want[0]], &p[3 * want[1]], &p[3 * want[2]]) &&
            readTriangles - t < triangles - j)
            continue;
        if (t == readTriangles || (!all && !edits))
            return Failure("recorded triangle " + std::to_string(j) + " is not in the file");
        for (size_t c = 0; c < 3; ++c) {
            const bool kept = all || same(r.corners[3 * t + c], want[c]);
            out->at[3 * t + c] = static_cast<uint32_t>(3 * j + c);
            out->same[3 * t + c] = kept ? 1 : 0;
        }
        if (all && out->inOrder == t)
            ++out->inOrder;
        ++t;
    }
    if (t != readTriangles)
        return Failure("triangles the record does not have");
    return {};
}

// The triangles read as the recorded ones in any order, each with its
// corners turned any way (as a tool that sorts triangles for drawing writes
// them), none edited: each read triangle is found among the recorded ones
// about its centre. Recorded triangles the file lacks are of no area.
Status MatchAnyOrder(const SceneMesh& scene, const WrittenValues& written, const PrimitiveValues& r,
                     CornerCompare& same, CornerMatch* out) {
    const size_t triangles = scene.indices.size() / 3;
    const size_t readTriangles = r.corners.size() / 3;
    const float* p = written.positions.data();
    // Cells ten times the largest position tolerance: a triangle's centre
    // read is in the cell of its recorded centre or a neighbour.
    double scale = 1.0;
    for (float v : written.positions)
        scale = std::max(scale, static_cast<double>(std::fabs(v)));
    const double cell = 10.0 * kSamePosition * scale;
    auto centre = [&](const float* positions, const uint32_t* corners, int64_t key[3]) {
        for (size_t c = 0; c < 3; ++c) {
            const double sum = double(positions[3 * corners[0] + c]) +
                               positions[3 * corners[1] + c] + positions[3 * corners[2] + c];
            const double at = std::floor(sum / 3.0 / cell);
            if (!(std::fabs(at) < 1e9))
                return false;
            key[c] = static_cast<int64_t>(at);
        }
        return true;
    };
    auto hash = [](int64_t x, int64_t y, int64_t z) {
        return static_cast<uint64_t>(x) * 73856093u ^ static_cast<uint64_t>(y) * 19349663u ^
               static_cast<uint64_t>(z) * 83492791u;
    };
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
    cells.reserve(triangles);
    for (size_t j = 0; j < triangles; ++j) {
        int64_t key[3];
        if (centre(p, &scene.indices[3 * j], key))
            cells[hash(key[0], key[1], key[2])].push_back(static_cast<uint32_t>(j));
    }
    // A place may hold a few triangles (both faces of a thin part), not
    // hundreds: past that the file is not taken for the record.
    constexpr size_t kMostTried = 64;
    std::vector<char> used(triangles, 0);
    for (size_t t = 0; t < readTriangles; ++t) {
        const uint32_t* read = &r.corners[3 * t];
        int64_t key[3];
        if (!centre(r.positions.data(), read, key))
            return Failure("a triangle read far from every recorded one");
        size_t tried = 0;
        bool found = false;
        // Its own cell first, where nearly every triangle is found.
        for (int64_t o = 0; o < 27 && !found; ++o) {
            const int64_t d = o == 0 ? 13 : o == 13 ? 0 : o;
            const auto it =
                cells.find(hash(key[0] + d / 9 - 1, key[1] + d / 3 % 3 - 1, key[2] + d % 3 - 1));
            if (it == cells.end())
                continue;
            std::vector<uint32_t>& here = it->second;
            for (size_t n = 0; n < here.size() && !found; ++n) {
                const uint32_t j = here[n];
                if (++tried > kMostTried)
                    return Failure("more triangles in one place than a mesh has");
                for (size_t turn = 0; turn < 3 && !found; ++turn) {
                    found = true;
                    for (size_t c = 0; c < 3 && found; ++c)
                        found = same(read[c], scene.indices[3 * j + (c + turn) % 3]);
                    if (!found)
                        continue;
                    // Found once: out of the cell, so that no later triangle
                    // looks at it again.
                    here[n] = here.back();
                    here.pop_back();
                    used[j] = 1;
                    for (size_t c = 0; c < 3; ++c) {
                        out->at[3 * t + c] = static_cast<uint32_t>(3 * j + (c + turn) % 3);
                        out->same[3 * t + c] = 1;
                    }
                }
            }
        }
        if (!found)
            return Failure("read triangle " + std::to_string(t) + " is not a recorded one");
    }
    for (size_t j = 0; j < triangles; ++j) {
        const uint32_t* want = &scene.indices[3 * j];
        if (!used[j] && !NoArea(&p[3 * want[0]], &p[3 * want[1]], &p[3 * want[2]]))
            return Failure("recorded triangle " + std::to_string(j) + " is not in the file");
    }
    return {};
}

// Whether a match stays on the record's vertices: the corners of any one
// vertex read stand for recorded vertices of one position (a tool splits and
// merges vertices, it does not move them), and some corner is as recorded.
Status OnRecordedVertices(const SceneMesh& scene, const WrittenValues& written,
                          const PrimitiveValues& r, const CornerMatch& match) {
    const float* p = written.positions.data();
    std::vector<int64_t> first(r.vertices, -1);
    for (size_t k = 0; k < r.corners.size(); ++k) {
        const uint32_t at = r.corners[k];
        const uint32_t i = scene.indices[match.at[k]];
        if (first[at] < 0) {
            first[at] = i;
            continue;
        }
        const size_t f = static_cast<size_t>(first[at]);
        for (size_t c = 0; c < 3; ++c)
            if (!Near(p[3 * i + c], p[3 * f + c], kSamePosition))
                return Failure("a vertex read stands for recorded vertices apart");
    }
    if (std::find(match.same.begin(), match.same.end(), 1) == match.same.end())
        return Failure("no vertex is as recorded");
    return {};
}

// The triangles read matched to the recorded ones, on the record's
// vertices: in order and as recorded; else in any order and as recorded;
// else in order, where a triangle not as recorded is the recorded one
// edited.
Result<CornerMatch> MatchCorners(const SceneMesh& scene,
                                 const std::vector<const SceneTarget*>& targets,
                                 const WrittenValues& written, const std::vector<uint32_t>& host,
                                 const PrimitiveValues& r, int boneCount) {
    CornerCompare same(scene, targets, written, host, r, boneCount);
    auto fresh = [&] {
        CornerMatch match;
        match.at.resize(r.corners.size());
        match.same.resize(r.corners.size());
        return match;
    };
    CornerMatch match = fresh();
    if (WalkInOrder(scene, written, r, false, same, &match).ok() &&
        OnRecordedVertices(scene, written, r, match).ok())
        return match;
    // A tool that sorts triangles keeps hardly any of the first ones in
    // place; one that edited some keeps those before the first edit.
    const size_t readTriangles = r.corners.size() / 3;
    const bool sorted = match.inOrder < std::min<size_t>(16, (readTriangles + 1) / 2);
    match = fresh();
    if (sorted && MatchAnyOrder(scene, written, r, same, &match).ok() &&
        OnRecordedVertices(scene, written, r, match).ok())
        return match;
    match = fresh();
    Status walked = WalkInOrder(scene, written, r, true, same, &match);
    if (walked.ok())
        walked = OnRecordedVertices(scene, written, r, match);
    if (!walked.ok())
        return walked;
    return match;
}

// A renumbered mesh laid out again as recorded, so that it is matched as one
// the tool kept the vertices of: recorded glTF vertex i holds the values of a
// vertex read that stands for it as recorded, or else of one that edited it
// (the recorded values where no triangle read stands for it), and the
// recorded triangles index them. An edited corner of a vertex whose other
// corners are as recorded, or that another vertex read edited too, becomes a
// further split of its host vertex, with the record's bits to be matched
// against.
struct Relaid {
    PrimitiveValues values;
    std::vector<char> asRecorded; // a recorded glTF vertex: no corner edited it
};

Relaid Relay(const CornerMatch& match, const WrittenValues& written,
             const std::vector<const SceneTarget*>& targets, const PrimitiveValues& r,
             SceneMesh* scene, std::vector<SceneTarget>* recorded) {
    const size_t g = written.positions.size() / 3;
    std::vector<uint32_t> corners = scene->indices;
    std::vector<int64_t> kept(g, -1), edit(g, -1);
    for (size_t k = 0; k < r.corners.size(); ++k) {
        const uint32_t i = corners[match.at[k]];
        if (match.same[k] && kept[i] < 0)
            kept[i] = r.corners[k];
    }
    std::vector<int64_t> from(g, -1);
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> further;
    for (size_t k = 0; k < r.corners.size(); ++k) {
        uint32_t& i = corners[match.at[k]];
        const uint32_t at = r.corners[k];
        if (match.same[k] || (kept[i] < 0 && (edit[i] < 0 || edit[i] == at))) {
            if (!match.same[k])
                edit[i] = at;
            continue;
        }
        const auto key = std::make_pair(i, at);
        auto it = further.find(key);
        if (it == further.end()) {
            it = further.emplace(key, static_cast<uint32_t>(from.size())).first;
            from.push_back(at);
            const size_t n = scene->vertexCount;
            const uint32_t split = i < n ? i : scene->splits[i - n];
            scene->splits.push_back(split);
            auto repeat = [](Bits* bits, size_t vertex, size_t count) {
                for (size_t c = 0; c < count; ++c) {
                    const uint32_t word = (*bits)[count * vertex + c];
                    bits->push_back(word);
                }
            };
            repeat(&scene->exactPositions, i, 3);
            repeat(&scene->exactNormals, i, 3);
            repeat(&scene->exactTexCoords, i, 2);
            for (SceneTarget& target : *recorded) {
                repeat(&target.exactPositions, i, 3);
                repeat(&target.exactNormals, i, 3);
            }
        }
        i = it->second;
    }
    for (size_t i = 0; i < g; ++i)
        from[i] = kept[i] >= 0 ? kept[i] : edit[i];

    Relaid out;
    out.asRecorded.resize(g);
    for (size_t i = 0; i < g; ++i)
        out.asRecorded[i] = edit[i] < 0 ? 1 : 0;
    PrimitiveValues& v = out.values;
    const size_t count = from.size(), morphs = r.labels.size();
    v.vertices = count;
    v.hasNormals = r.hasNormals;
    v.hasTexCoords = r.hasTexCoords;
    v.corners = std::move(corners);
    v.labels = r.labels;
    v.positions.resize(3 * count);
    v.normals.resize(3 * count);
    v.texCoords.resize(2 * count);
    v.influences.resize(count);
    v.morphPositions.resize(3 * count * morphs);
    v.morphNormals.resize(3 * count * morphs);
    v.moves.resize(count * morphs);
    for (size_t i = 0; i < count; ++i) {
        const int64_t at = from[i];
        if (at < 0) { // no triangle read uses it: as recorded
            std::copy_n(&written.positions[3 * i], 3, &v.positions[3 * i]);
            std::copy_n(&written.normals[3 * i], 3, &v.normals[3 * i]);
            std::copy_n(&written.texCoords[2 * i], 2, &v.texCoords[2 * i]);
            for (size_t k = 0; k < morphs; ++k)
                for (size_t c = 0; c < 3; ++c) {
                    float delta = 0.0f;
                    if (targets[k] != nullptr) {
                        delta = BitsFloat(targets[k]->exactPositions[3 * i + c]) -
                                BitsFloat(scene->exactPositions[3 * i + c]);
                        if (!std::isfinite(delta))
                            delta = 0.0f;
                    }
                    v.morphPositions[3 * (k * count + i) + c] =
                        written.positions[3 * i + c] + delta;
                }
            continue;
        }
        const size_t a = static_cast<size_t>(at);
        std::copy_n(&r.positions[3 * a], 3, &v.positions[3 * i]);
        std::copy_n(&r.normals[3 * a], 3, &v.normals[3 * i]);
        std::copy_n(&r.texCoords[2 * a], 2, &v.texCoords[2 * i]);
        v.influences[i] = r.influences[a];
        for (size_t k = 0; k < morphs; ++k) {
            std::copy_n(&r.morphPositions[3 * (k * r.vertices + a)], 3,
                        &v.morphPositions[3 * (k * count + i)]);
            std::copy_n(&r.morphNormals[3 * (k * r.vertices + a)], 3,
                        &v.morphNormals[3 * (k * count + i)]);
            v.moves[k * count + i] = r.moves[k * r.vertices + a];
        }
    }
    return out;
}

// The group of a recorded base (its bits as they come back) and the targets
// read: a target whose positions are within tolerance of its record's is the
// record's morph mesh, another the exact base with its moving vertices as
// read and its untouched ones as recorded (same: the base's vertices).
Result<RecordMatch> WithTargets(const MeshRecord& record, SceneMesh scene,
                                const std::vector<SceneTarget>& recorded,
                                const std::vector<uint32_t>& host, const PrimitiveValues& r,
                                const std::vector<HostMesh>& morphs, const SameVertices& same,
                                bool editedBase) {
    const size_t g = r.vertices;
    RecordMatch out;
    TargetNaming& naming = out.naming;
    naming.match = MatchTargets(record, r.labels);
    naming.exact.assign(naming.match.size(), false);
    for (size_t k = 0; k < naming.match.size(); ++k)
        if (naming.match[k] >= 0)
            naming.exact[k] =
                SameTarget(scene, recorded[static_cast<size_t>(naming.match[k])], r, k).ok();
    scene.positions.resize(3 * g);
    for (size_t i = 0; i < 3 * g; ++i)
        scene.positions[i] = BitsFloat(scene.exactPositions[i]);
    scene.indices = r.corners;
    for (size_t k = 0; k < naming.match.size(); ++k)
        if (naming.exact[k])
            scene.targets.push_back(recorded[static_cast<size_t>(naming.match[k])]);
    Result<std::vector<HostMesh>> decoded = DecodeSceneMesh(scene);
    if (!decoded.ok())
        return decoded.status();
    std::vector<HostMesh>& meshes = decoded.value();

    naming.texts.assign(record.targets.size(), std::nullopt);
    for (size_t k = 0; k < naming.match.size(); ++k) {
        if (naming.match[k] < 0 || naming.exact[k])
            continue;
        const size_t at = static_cast<size_t>(naming.match[k]);
        Result<MeshInfo> texts = OverlayTexts(record.targets[at].texts);
        if (!texts.ok())
            return texts.status();
        naming.texts[at] = std::move(texts.value());
    }
    const HostMesh& base = meshes[0];
    size_t next = 1;
    out.edited = editedBase || naming.match.size() != record.targets.size();
    out.group.meshes.resize(1 + naming.match.size());
    for (size_t k = 0; k < naming.match.size(); ++k) {
        GroupMesh& m = out.group.meshes[1 + k];
        if (naming.exact[k]) {
            m.mesh = std::move(meshes[next++]);
            m.index = recorded[static_cast<size_t>(naming.match[k])].info.index;
            continue;
        }
        out.edited = true;
        MorphSource source;
        source.scene = &scene;
        source.target =
            naming.match[k] < 0 ? nullptr : &recorded[static_cast<size_t>(naming.match[k])];
        source.same = &same;
        m.mesh = MorphAsRead(base, morphs[k], r, host, k, source);
    }
    out.group.meshes[0].mesh = base;
    out.group.meshes[0].index = scene.info.index;
    out.group.mixed = out.edited;
    return out;
}

// Vertex by vertex: what is as recorded comes back from the record, what was
// edited as it is now; asRecorded names glTF vertices known to be as recorded
// already. A mesh of which nothing holds is read as it is.
Result<RecordMatch> Restore(const MeshRecord& record, SceneMesh scene,
                            const std::vector<SceneTarget>& recorded, const PrimitiveValues& r,
                            const std::vector<HostMesh>& morphs,
                            const std::vector<char>& asRecorded, int boneCount) {
    const size_t g = r.vertices;
    std::vector<uint32_t> host;
    if (Status status = Take(HostVertices(scene, g), &host); !status.ok())
        return status;
    SameVertices same = MatchBase(scene, host, r, boneCount);
    for (size_t i = 0; i < asRecorded.size() && i < same.same.size(); ++i)
        if (asRecorded[i])
            same.same[i] = kAll;
    const size_t kept = static_cast<size_t>(
        std::count(same.same.begin(), same.same.end(), static_cast<unsigned char>(kAll)));
    if (kept == 0)
        return Failure("no vertex is as recorded");
    const bool editedBase = kept != g;
    if (editedBase)
        TakeEdits(same, host, r, &scene);
    return WithTargets(record, std::move(scene), recorded, host, r, morphs, same, editedBase);
}

} // namespace

Result<MeshGroup> MatchWritten(const tinygltf::Model& g, const tinygltf::Node& node,
                               const MeshRecord& record) {
    if (!record.vertices.ok())
        return record.vertices.status();
    if (record.vertices.value() < 0)
        return Failure("a negative vertex count");
    if (node.mesh < 0) {
        if (record.vertices.value() != 0 || node.skin >= 0 || record.hasTargets)
            return Failure("a mesh node without a mesh");
        SceneMesh mesh;
        if (Status status = Take(EmptyMeshInfo(record), &mesh.info); !status.ok())
            return status;
        return Decoded(mesh);
    }
    Result<SceneMesh> written = ReadWritten(g, node);
    if (!written.ok())
        return written.status();
    SceneMesh& mesh = written.value();
    if (static_cast<size_t>(record.vertices.value()) > mesh.gltfVertexCount())
        return Failure("more vertices than the primitive has");
    if (mesh.targets.size() != record.targets.size())
        return Failure("morph targets that do not match their records");
    // The attributes as written, or the record is not taken whole (and its
    // bits are not unpacked).
    if (!record.digest.ok())
        return record.digest.status();
    if (GeometryDigest(mesh, record.digestByBytes) != record.digest.value())
        return Failure("geometry changed since it was written");
    Result<SceneMesh> bits =
        UnpackMeshRecord(record, mesh.gltfVertexCount(), mesh.indices.size() / 3, false);
    if (!bits.ok())
        return bits.status();
    SceneMesh& recorded = bits.value();
    mesh.vertexCount = recorded.vertexCount;
    mesh.info = std::move(recorded.info);
    mesh.splits = std::move(recorded.splits);
    mesh.exactPositions = std::move(recorded.exactPositions);
    mesh.exactNormals = std::move(recorded.exactNormals);
    mesh.exactTexCoords = std::move(recorded.exactTexCoords);
    for (size_t k = 0; k < mesh.targets.size(); ++k) {
        mesh.targets[k].info = std::move(recorded.targets[k].info);
        mesh.targets[k].exactPositions = std::move(recorded.targets[k].exactPositions);
        mesh.targets[k].exactNormals = std::move(recorded.targets[k].exactNormals);
    }
    return Decoded(mesh);
}

std::vector<int> MatchTargets(const MeshRecord& record, const std::vector<std::string>& labels) {
    const size_t count = labels.size();
    const std::vector<TargetRecord>& records = record.targets;
    std::vector<int> match(count, -1);
    bool named = false;
    for (const std::string& label : labels)
        named = named || !label.empty();
    std::vector<char> used(records.size(), 0);
    for (size_t k = 0; k < count; ++k) {
        if (!named) {
            if (k < records.size() && records[k].object != nullptr)
                match[k] = static_cast<int>(k);
            continue;
        }
        for (size_t r = 0; r < records.size() && !labels[k].empty(); ++r) {
            if (used[r] || records[r].object == nullptr)
                continue;
            const Result<MeshInfo>& info = records[r].texts;
            if (!info.ok() || HostName(TargetLabel(info.value()), 255) != labels[k])
                continue;
            used[r] = 1;
            match[k] = static_cast<int>(r);
            break;
        }
    }
    return match;
}

namespace {

// A record's bits for g glTF vertices, with the exact bits of every value a
// match compares and the digest of its triangles; the reason where it has not.
Result<SceneMesh> UnpackWithValues(const MeshRecord& record, size_t g, size_t triangles,
                                   bool withCorners) {
    Result<SceneMesh> bits = UnpackMeshRecord(record, g, triangles, withCorners);
    if (!bits.ok())
        return bits.status();
    const SceneMesh& scene = bits.value();
    if (scene.exactPositions.size() != 3 * g || scene.exactNormals.size() != 3 * g ||
        scene.exactTexCoords.size() != 2 * g)
        return Failure("a record without the bits of its values");
    if (!record.triangleDigest.ok())
        return record.triangleDigest.status();
    return bits;
}

} // namespace

Result<RecordMatch> MatchWithin(const MeshRecord& record, const PrimitiveRead& read,
                                int boneCount) {
    const PrimitiveValues& r = read.values;
    const size_t g = r.vertices;
    if (r.mirrored)
        return Failure("a mirroring transform");
    if (!record.vertices.ok())
        return record.vertices.status();
    if (record.vertices.value() <= 0 || static_cast<size_t>(record.vertices.value()) > g)
        return Failure("a vertex count the primitive does not have");
    // The triangles first: the record's bits are unpacked only for the
    // triangles it was written with.
    if (!record.triangleDigest.ok())
        return record.triangleDigest.status();
    if (TriangleDigest(r.corners, record.digestByBytes) != record.triangleDigest.value())
        return Failure("triangles changed since they were written");
    Result<SceneMesh> bits = UnpackWithValues(record, g, r.corners.size() / 3, false);
    if (!bits.ok())
        return bits.status();
    SceneMesh& scene = bits.value();
    std::vector<SceneTarget> recorded = std::move(scene.targets);
    scene.targets.clear();
    for (SceneTarget& target : recorded) {
        if (target.exactPositions.size() != 3 * g || target.exactNormals.size() != 3 * g)
            return Failure("a target record without the bits of its values");
        target.positions.assign(3 * g, 0.0f);
    }
    const size_t skin = scene.info.skin.size();
    if (skin != 7 && skin != 7 * scene.vertexCount)
        return Failure("a skin that is not seven integers a vertex");
    return Restore(record, std::move(scene), recorded, r, read.morphs, {}, boneCount);
}

Result<RecordMatch> MatchRenumbered(const MeshRecord& record, const PrimitiveRead& read,
                                    int boneCount) {
    const PrimitiveValues& r = read.values;
    if (r.mirrored)
        return Failure("a mirroring transform");
    if (!record.vertices.ok())
        return record.vertices.status();
    if (!record.gltfVertices || !record.triangles)
        return Failure("a record without the counts of its primitive");
    const int vertices = record.vertices.value();
    if (vertices <= 0 || vertices > gmdc::kMaxMeshVertices || *record.gltfVertices < vertices ||
        *record.triangles < 0)
        return Failure("counts a group cannot have");
    const size_t n = static_cast<size_t>(vertices);
    const size_t g = static_cast<size_t>(*record.gltfVertices);
    const size_t triangles = static_cast<size_t>(*record.triangles);
    const size_t readTriangles = r.corners.size() / 3;
    if (triangles < readTriangles || g > n + 3 * triangles ||
        !PackedCountFits(record, "corners", triangles, 3) ||
        !PackedCountFits(record, "positions", g, 3))
        return Failure("counts the record's texts cannot hold");
    Result<SceneMesh> bits = UnpackWithValues(record, g, triangles, true);
    if (!bits.ok())
        return bits.status();
    SceneMesh& scene = bits.value();
    if (TriangleDigest(scene.indices) != record.triangleDigest.value())
        return Failure("recorded corners that are not the triangles written");
    const size_t skin = scene.info.skin.size();
    if (skin != 7 && skin != 7 * n)
        return Failure("a skin that is not seven integers a vertex");
    std::vector<uint32_t> host;
    if (Status status = Take(HostVertices(scene, g), &host); !status.ok())
        return status;
    for (uint32_t i : scene.indices)
        if (i >= g)
            return Failure("a recorded corner beyond the vertices written");
    std::vector<SceneTarget> recorded = std::move(scene.targets);
    scene.targets.clear();
    for (const SceneTarget& target : recorded)
        if (target.exactPositions.size() != 3 * g || target.exactNormals.size() != 3 * g)
            return Failure("a target record without the bits of its values");
    const std::vector<int> match = MatchTargets(record, r.labels);
    std::vector<const SceneTarget*> targets(match.size(), nullptr);
    for (size_t k = 0; k < match.size(); ++k)
        if (match[k] >= 0)
            targets[k] = &recorded[static_cast<size_t>(match[k])];

    const WrittenValues written = WrittenOf(scene, g);
    if ((written.hasNormals && !r.hasNormals) || (written.hasTexCoords && !r.hasTexCoords))
        return Failure("an attribute the record has is gone");
    Result<CornerMatch> corners = MatchCorners(scene, targets, written, host, r, boneCount);
    if (!corners.ok())
        return corners.status();
    Relaid relaid = Relay(corners.value(), written, targets, r, &scene, &recorded);
    for (SceneTarget& target : recorded)
        target.positions.assign(3 * relaid.values.vertices, 0.0f);
    return Restore(record, std::move(scene), recorded, relaid.values, read.morphs,
                   relaid.asRecorded, boneCount);
}

} // namespace gmdc_gltf
