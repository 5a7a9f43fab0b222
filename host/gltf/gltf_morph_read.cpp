// A primitive's morph targets as morph meshes of its base: each a copy of the
// base with position + delta and normal + delta where the vertex moves in
// the target, named "~NNMORPHMOD.k" and "MorphNames: FIRST SECOND" from the
// mesh's targetNames.
#include "gltf_primitive_read.h"

#include "format_limits.h"
#include "gltf_read_steps.h"
#include "gltf_records.h"
#include "mesh_names.h"

#include <algorithm>
#include <cmath>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;

namespace {

// A vertex moves in a morph target when its position moves by more than this
// (host units, metres) ...
constexpr double kMorphPositionTolerance = 1e-5;
// ... or its normal turns by more than half a degree (the cosine of it).
// Tools recompute target normals and turn those of vertices that stay where
// they are by up to 7.5 degrees: such turns are kept where a vertex has room
// for them, and give way first where it has not.
constexpr double kMorphNormalCosine = 0.99996192306;
// Every target's positions and normals in host space, and how far each
// vertex moves (distance) and turns (1 - cosine, 0 below half a degree) in it.
struct TargetValues {
    std::vector<float> positions, normals; // 3 a vertex a target
    std::vector<double> moved, turned;     // a vertex a target
};

Result<TargetValues> ReadTargets(const MorphSource& source) {
    const PrimitiveSource& primitive = *source.primitive;
    const tinygltf::Primitive& p = *primitive.primitive;
    const size_t g = source.positions->count;
    const size_t targetCount = p.targets.size();
    TargetValues out;
    out.positions.resize(3 * g * targetCount);
    out.normals.resize(3 * g * targetCount);
    out.moved.assign(g * targetCount, 0.0);
    out.turned.assign(g * targetCount, 0.0);
    for (size_t k = 0; k < targetCount; ++k) {
        const auto& target = p.targets[k];
        AccessorValues deltas, normalDeltas;
        const int dp = Attribute(target, "POSITION");
        // glTF gives a target NORMAL only to a base with NORMAL.
        const int dn = source.normals != nullptr ? Attribute(target, "NORMAL") : -1;
        const std::string tw = source.what + " morph target " + std::to_string(k);
        if (dp >= 0) {
            Result<AccessorValues> read = ReadValues(
                *primitive.gltf, dp, QuantizedRule(TINYGLTF_TYPE_VEC3), g, tw + " POSITION");
            if (!read.ok())
                return read.status();
            deltas = std::move(read.value());
        }
        if (dn >= 0) {
            Result<AccessorValues> read = ReadValues(
                *primitive.gltf, dn, QuantizedRule(TINYGLTF_TYPE_VEC3), g, tw + " NORMAL");
            if (!read.ok())
                return read.status();
            normalDeltas = std::move(read.value());
        }
        for (size_t v = 0; v < g; ++v) {
            float* mp = &out.positions[3 * (k * g + v)];
            float* mn = &out.normals[3 * (k * g + v)];
            const float* bp = source.base->vertices[v].position;
            const float* bn = &(*source.baseNormals)[3 * v];
            std::copy(bp, bp + 3, mp);
            std::copy(bn, bn + 3, mn);
            if (dp >= 0) {
                double local[3];
                for (size_t c = 0; c < 3; ++c)
                    local[c] = source.positions->values[3 * v + c] + deltas.values[3 * v + c];
                if (!source.transform->Point(v, local, mp))
                    return Failure(source.what +
                                   ": its transform takes a value beyond single precision");
            }
            if (dn >= 0) {
                double n[3];
                for (size_t c = 0; c < 3; ++c)
                    n[c] = source.normals->values[3 * v + c] + normalDeltas.values[3 * v + c];
                source.transform->Normal(v, n, mn);
            }
            double d = 0.0, dot = 0.0, nb = 0.0, nm = 0.0;
            for (size_t c = 0; c < 3; ++c) {
                d += (double(mp[c]) - bp[c]) * (double(mp[c]) - bp[c]);
                dot += double(mn[c]) * bn[c];
                nb += double(bn[c]) * bn[c];
                nm += double(mn[c]) * mn[c];
            }
            out.moved[k * g + v] = std::sqrt(d);
            const double lengths = std::sqrt(nb * nm);
            const double cosine = lengths > 0 ? dot / lengths : (nb == nm ? 1.0 : -1.0);
            out.turned[k * g + v] = cosine < kMorphNormalCosine ? 1.0 - cosine : 0.0;
        }
    }
    return out;
}

// Which targets each vertex moves in: at most four, the largest (by
// distance, then by turn). crowded counts the vertices whose position moves
// in more than four.
std::vector<char> Moves(const TargetValues& values, size_t g, size_t targetCount, size_t* crowded) {
    const size_t most = static_cast<size_t>(gmdc::kMaxDeltaSets);
    std::vector<char> moves(g * targetCount, 0);
    *crowded = 0;
    for (size_t v = 0; v < g && targetCount > 0; ++v) {
        std::vector<size_t> list;
        for (size_t k = 0; k < targetCount; ++k)
            if (values.moved[k * g + v] > kMorphPositionTolerance || values.turned[k * g + v] > 0.0)
                list.push_back(k);
        if (list.size() > most) {
            size_t moving = 0;
            for (size_t k : list)
                moving += values.moved[k * g + v] > kMorphPositionTolerance;
            *crowded += moving > most;
            std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t b) {
                const double ma = values.moved[a * g + v], mb = values.moved[b * g + v];
                return ma != mb ? ma > mb : values.turned[a * g + v] > values.turned[b * g + v];
            });
            list.resize(most);
        }
        for (size_t k : list)
            moves[k * g + v] = 1;
    }
    return moves;
}

// "MorphNames: FIRST SECOND" from a target's label split at its first blank
// (a label without a blank is both; none gives "morphK").
std::string MorphNamesComment(std::string label, size_t k) {
    if (label.empty())
        label = "morph" + std::to_string(k);
    const size_t blank = label.find(' ');
    std::string firstName = label.substr(0, blank);
    std::string secondName = blank == std::string::npos ? label : label.substr(blank + 1);
    for (std::string* s : {&firstName, &secondName}) {
        *s = Blanked(*s);
        if (s->empty())
            *s = "morph" + std::to_string(k);
        if (s->size() > kMaxTokenLength)
            s->resize(kMaxTokenLength);
    }
    return gmdc::MorphNamesLine(firstName, secondName);
}

} // namespace

Result<MorphsRead> ReadMorphs(const MorphSource& source) {
    const PrimitiveSource& primitive = *source.primitive;
    const size_t g = source.positions->count;
    const size_t targetCount = primitive.primitive->targets.size();
    Result<TargetValues> read = ReadTargets(source);
    if (!read.ok())
        return read.status();
    TargetValues& values = read.value();
    MorphsRead out;
    size_t crowded = 0;
    out.moves = Moves(values, g, targetCount, &crowded);
    if (crowded > 0)
        out.warning = source.what + ": " + std::to_string(crowded) +
                      " vertices move in more than four morph targets; each keeps the four it "
                      "moves in the most";
    static const tinygltf::Value kNone;
    const tinygltf::Value& extras = primitive.mesh->extras;
    const tinygltf::Value& labels =
        extras.IsObject() && extras.Has("targetNames") ? extras.Get("targetNames") : kNone;
    out.labels.resize(targetCount);
    const HostMesh& base = *source.base;
    for (size_t k = 0; k < targetCount; ++k) {
        HostMesh morph;
        morph.name = gmdc::MorphMeshName(primitive.reference, static_cast<long>(k));
        if (k < labels.ArrayLen() && labels.Get(static_cast<int>(k)).IsString())
            out.labels[k] = HostName(labels.Get(static_cast<int>(k)).Get<std::string>(), 255);
        morph.comment = MorphNamesComment(out.labels[k], k);
        morph.vertices.resize(g);
        for (size_t v = 0; v < g; ++v) {
            HostVertex& vertex = morph.vertices[v];
            vertex.boneIndex = 255;
            const float* from = out.moves[k * g + v] ? &values.positions[3 * (k * g + v)]
                                                     : base.vertices[v].position;
            std::copy(from, from + 3, vertex.position);
        }
        morph.triangles = base.triangles;
        for (HostTriangle& tri : morph.triangles) {
            tri.smoothingGroup = 0;
            for (int c = 0; c < 3; ++c) {
                const size_t v = tri.vertices[c];
                if (out.moves[k * g + v])
                    std::copy(&values.normals[3 * (k * g + v)],
                              &values.normals[3 * (k * g + v)] + 3, tri.normals[c]);
            }
        }
        out.morphs.push_back(std::move(morph));
    }
    out.positions = std::move(values.positions);
    out.normals = std::move(values.normals);
    return out;
}

} // namespace gmdc_gltf
