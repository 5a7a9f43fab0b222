/*
 * Turns one glTF primitive into a host mesh with its morph meshes, and gathers the values a record
 * is compared with. ReadDrawn runs first and gives positions and a flat list of triangle corners;
 * ReadPrimitive takes these, settles the matrices, then fills vertices, normals, triangles and
 * comment in that order, since each step uses the one before. A single VertexTransform serves the
 * base and, through ReadMorphs, its targets, so both land in the same space. SkinMatrices holds on
 * to joint matrices between primitives of one skin. Failures travel up as Result, while losses
 * that can be lived with become warnings.
 */
#include "gltf_primitive_read.h"

#include "comment_keys.h"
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

// Returns a step's failure from the function that took it.
#define GMDC_READ(step)                                                                            \
    do {                                                                                           \
        if (Status status_ = (step); !status_.ok())                                                \
            return status_;                                                                        \
    } while (false)

std::string ModeName(int mode) {
    static const char* const kNames[] = {"POINTS",    "LINES",          "LINE_LOOP",   "LINE_STRIP",
                                         "TRIANGLES", "TRIANGLE_STRIP", "TRIANGLE_FAN"};
    // A number outside the table is still named, so mode 7 gives "mode 7".
    return mode >= 0 && mode <= 6 ? kNames[mode] : "mode " + std::to_string(mode);
}

// The inverse transpose of m's upper 3x3 up to a positive scale (the cofactor
// matrix with the determinant's sign), row-major; det gets the determinant.
void NormalMatrix(const Matrix& m, double out[9], double* det) {
    // The matrix is stored by columns, so a, b, c are its first row. The translation in m[12] to
    // m[14] is left out because it does not turn a normal.
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6],
                 k = m[10];
    *det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    // The cofactor matrix is the inverse transpose times the determinant, so a mirroring matrix
    // would point normals backwards. Scaling x by -1 gives det -1 and cofactors diag(1, -1, -1);
    // the sign makes them diag(-1, 1, 1). Nothing is divided by det, so a flattening matrix with
    // det 0 needs no special case.
    const double sign = *det < 0 ? -1.0 : 1.0;
    const double cof[9] = {e * k - f * h,    -(d * k - f * g), d * h - e * g,
                           -(b * k - c * h), a * k - c * g,    -(a * h - b * g),
                           b * f - c * e,    -(a * f - c * d), a * e - b * d};
    for (int i = 0; i < 9; ++i)
        out[i] = sign * cof[i];
}

// Column-major product with the translation added. The output is written while the input is still
// being read, so the two must not overlap.
void TransformPoint(const Matrix& m, const double* in, double* out) {
    for (size_t r = 0; r < 3; ++r)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
}

void TransformNormal(const double nm[9], const double* in, double* out) {
    double v[3];
    for (int r = 0; r < 3; ++r)
        v[r] = nm[r * 3] * in[0] + nm[r * 3 + 1] * in[1] + nm[r * 3 + 2] * in[2];
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A normal that collapses to zero length, or overflows, comes out as zero instead of NaN.
    for (int r = 0; r < 3; ++r)
        out[r] = length > 0 && std::isfinite(length) ? v[r] / length : 0.0;
}

// The corners of a primitive's triangles as listed (its indices, else its
// vertices in order), checked against the vertex count.
Result<std::vector<uint32_t>> Listed(const tinygltf::Model& g, const tinygltf::Primitive& p,
                                     size_t vertexCount, const std::string& what) {
    std::vector<uint32_t> list;
    // tinygltf marks a primitive without indices by a negative accessor number; its vertices are
    // then drawn in stored order.
    if (p.indices < 0) {
        list.resize(vertexCount);
        for (size_t i = 0; i < vertexCount; ++i)
            list[i] = static_cast<uint32_t>(i);
        return list;
    }
    AccessorRule rule;
    rule.types = {TINYGLTF_TYPE_SCALAR};
    rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT};
    // Normalized integers stand for fractions, which cannot number a vertex.
    rule.refuseNormalized = true;
    AccessorValues indices;
    // The count of 0 switches off the count check in ReadValues: a primitive may have more or
    // fewer indices than vertices.
    GMDC_READ(Take(ReadValues(g, p.indices, rule, 0, what + " indices"), &indices));
    list.reserve(indices.count);
    for (double v : indices.values) {
        // Compared as a double, before the cast to 32 bits. With 4 vertices, index 3 passes and
        // index 4 fails. Later code indexes vertex arrays with these corners without checking
        // again.
        if (v >= static_cast<double>(vertexCount))
            return Failure(what + " has an index " + std::to_string(static_cast<uint64_t>(v)) +
                           " beyond its " + std::to_string(vertexCount) + " vertices");
        list.push_back(static_cast<uint32_t>(v));
    }
    return list;
}

// Strips and fans unrolled into triangles.
std::vector<uint32_t> Unrolled(const std::vector<uint32_t>& list, int mode) {
    std::vector<uint32_t> corners;
    // Written as i + 2 < size so that a list of fewer than three corners gives no triangle and the
    // unsigned size never wraps below zero. A list of n corners gives n - 2 triangles.
    for (size_t i = 0; i + 2 < list.size(); ++i) {
        if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
            corners.push_back(list[i]);
            // Every second triangle of a strip runs the other way, so odd ones swap their last two
            // corners. The strip 0 1 2 3 gives 0 1 2, then 1 3 2.
            corners.push_back(list[i + 1 + i % 2]);
            corners.push_back(list[i + 2 - i % 2]);
        } else {
            // All triangles of a fan share the first corner, listed last here: 0 1 2 3 gives 1 2
            // 0, then 2 3 0. The winding is the same as with the shared corner first.
            corners.push_back(list[i + 1]);
            corners.push_back(list[i + 2]);
            corners.push_back(list[0]);
        }
    }
    return corners;
}

// Each vertex's influences (bone and weight) and the weighted average of its
// joint matrices (the identity without weights).
struct SkinRead {
    std::vector<std::vector<Influence>> influences;
    std::vector<Matrix> matrices;
};

// Reads the JOINTS_n and WEIGHTS_n sets in step, adding weight times joint matrix into a sum for
// each vertex, then divides by the total weight. The caller must have a skin: source.skin holds
// one matrix a joint, as SkinMatrices::Of builds it.
Result<SkinRead> ReadSkin(const PrimitiveSource& source, size_t g, const std::string& what) {
    const tinygltf::Model& model = *source.gltf;
    const tinygltf::Primitive& p = *source.primitive;
    const tinygltf::Skin& skin = model.skins[static_cast<size_t>(source.node->skin)];
    const std::vector<Matrix>& matrices = *source.skin;
    SkinRead out;
    out.influences.resize(g);
    std::vector<Matrix> sum(g, Matrix{});
    std::vector<double> total(g, 0.0);
    for (int set = 0;; ++set) {
        const int jointsIndex = Attribute(p.attributes, "JOINTS_" + std::to_string(set));
        const int weightsIndex = Attribute(p.attributes, "WEIGHTS_" + std::to_string(set));
        // Sets are read from 0 up to the first one that lacks either half; a set after such a gap
        // is not read.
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
            ReadValues(model, jointsIndex, jointRule, g, what + " JOINTS_" + std::to_string(set)),
            &joints));
        GMDC_READ(Take(ReadValues(model, weightsIndex, weightRule, g,
                                  what + " WEIGHTS_" + std::to_string(set)),
                       &weights));
        for (size_t v = 0; v < g; ++v)
            for (size_t c = 0; c < 4; ++c) {
                const double weight = weights.values[4 * v + c];
                // Unused slots are skipped before their joint number is looked at, so a filler
                // joint with weight 0 cannot fail the read. Written this way round, the test drops
                // NaN too.
                if (!(weight > 0.0))
                    continue;
                const double joint = joints.values[4 * v + c];
                // Must stay ahead of the uses of j below, which index both the skin's joints and
                // the matrices.
                if (joint >= static_cast<double>(skin.joints.size()))
                    return Failure(what + " names joint " +
                                   std::to_string(static_cast<int>(joint)) + " of a skin of " +
                                   std::to_string(skin.joints.size()));
                const size_t j = static_cast<size_t>(joint);
                // Looked up by node number, so boneOfNode must hold every joint node that carries
                // a weight.
                out.influences[v].push_back({source.boneOfNode->at(skin.joints[j]), weight});
                for (size_t e = 0; e < 16; ++e)
                    sum[v][e] += weight * matrices[j][e];
                total[v] += weight;
            }
    }
    out.matrices.resize(g);
    for (size_t v = 0; v < g; ++v) {
        // A vertex without weights has no joint to follow and keeps its stored position; dividing
        // by its total would give NaN.
        if (!(total[v] > 0.0)) {
            out.matrices[v] = Identity();
            continue;
        }
        // Dividing by the total makes up for weights that do not add up to one: 0.5 and 0.3 count
        // as 0.625 and 0.375.
        for (size_t e = 0; e < 16; ++e)
            out.matrices[v][e] = sum[v][e] / total[v];
    }
    return out;
}

// Per-vertex normals from the triangles, area-weighted.
std::vector<float> ComputedNormals(const HostMesh& mesh, const std::vector<uint32_t>& corners,
                                   const VertexTransform& transform) {
    const size_t g = mesh.vertices.size();
    std::vector<double> sum(3 * g, 0.0);
    for (size_t t = 0; t < corners.size() / 3; ++t) {
        // The corners are swapped just as SetTriangles swaps them, so the normal agrees with the
        // winding the mesh ends up with. The positions are already in host space here.
        const bool flip = transform.Flipped(corners, t);
        const float* a = mesh.vertices[corners[3 * t]].position;
        const float* b = mesh.vertices[corners[3 * t + (flip ? 2 : 1)]].position;
        const float* c = mesh.vertices[corners[3 * t + (flip ? 1 : 2)]].position;
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        // The cross product is left at its own length, twice the triangle's area, which is what
        // weights large triangles more in the sum.
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                             u[0] * w[1] - u[1] * w[0]};
        for (size_t k = 0; k < 3; ++k)
            for (size_t i = 0; i < 3; ++i)
                sum[3 * corners[3 * t + k] + i] += n[i];
    }
    std::vector<float> normals(3 * g, 0.0f);
    for (size_t v = 0; v < g; ++v) {
        const double* s = &sum[3 * v];
        const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        // A vertex that no triangle uses, or whose triangles have no area or cancel out, gets a
        // zero normal.
        for (size_t i = 0; i < 3; ++i)
            normals[3 * v + i] =
                static_cast<float>(length > 0 && std::isfinite(length) ? s[i] / length : 0.0);
    }
    return normals;
}

// The base mesh's vertices: positions through the transform, weights as
// integer percents. Returns the most bones of one vertex.
Result<int> BaseVertices(const AccessorValues& positions, const VertexTransform& transform,
                         std::vector<std::vector<Influence>>* influences, const std::string& what,
                         HostMesh* out, bool* moreThanThree) {
    const size_t g = positions.count;
    out->vertices.resize(g);
    int weightsPerVertex = 0;
    for (size_t v = 0; v < g; ++v) {
        HostVertex& vertex = out->vertices[v];
        if (!transform.Point(v, &positions.values[3 * v], vertex.position))
            return Failure(what + ": its transform takes a value beyond single precision");
        // The shared moreThanThree flag is only ever raised, so it tells whether any vertex of the
        // mesh lost influences.
        const int used = Percentages((*influences)[v], vertex.bones, vertex.weights, moreThanThree);
        // Percentages puts the strongest bone first, so that one becomes the vertex's own bone; -1
        // marks a vertex without weights.
        vertex.boneIndex = used > 0 ? vertex.bones[0] : -1;
        weightsPerVertex = std::max(weightsPerVertex, used);
    }
    return weightsPerVertex;
}

// Normals (in host space) and texture coordinates a vertex, zero where the
// primitive has none (each noted in warnings).
struct CornerValues {
    std::vector<float> normals, texCoords; // 3, 2 a vertex
    // Kept untransformed because a morph target's normal deltas are added to the stored normal
    // first, and the transform is applied to the sum.
    AccessorValues normalValues;           // NORMAL as stored
    bool hasNormals = false, hasTexCoords = false;
};

Result<CornerValues> ReadCornerValues(const PrimitiveSource& source, size_t g,
                                      const VertexTransform& transform, const std::string& what,
                                      std::vector<std::string>* warnings) {
    const tinygltf::Model& model = *source.gltf;
    const tinygltf::Primitive& p = *source.primitive;
    CornerValues out;
    out.normals.assign(3 * g, 0.0f);
    out.texCoords.assign(2 * g, 0.0f);
    const int normalIndex = Attribute(p.attributes, "NORMAL");
    out.hasNormals = normalIndex >= 0;
    if (out.hasNormals) {
        GMDC_READ(Take(
            ReadValues(model, normalIndex, QuantizedRule(TINYGLTF_TYPE_VEC3), g, what + " NORMAL"),
            &out.normalValues));
        for (size_t v = 0; v < g; ++v)
            transform.Normal(v, &out.normalValues.values[3 * v], &out.normals[3 * v]);
    }
    const int texIndex = Attribute(p.attributes, "TEXCOORD_0");
    out.hasTexCoords = texIndex >= 0;
    if (out.hasTexCoords) {
        AccessorValues values;
        GMDC_READ(Take(
            ReadValues(model, texIndex, QuantizedRule(TINYGLTF_TYPE_VEC2), g, what + " TEXCOORD_0"),
            &values));
        for (size_t i = 0; i < 2 * g; ++i)
            out.texCoords[i] = static_cast<float>(values.values[i]);
    } else {
        warnings->push_back(what + " has no texture coordinates: they are made zero");
    }
    // Only noted here. The normals stay zero until ReadPrimitive calls ComputedNormals, which
    // needs the finished positions and the corners.
    if (!out.hasNormals)
        warnings->push_back(what + " has no normals: they are computed from its triangles");
    return out;
}

// The triangles with the vertex's normal and texture coordinate at each
// corner, turned around under a mirroring transform.
void SetTriangles(const std::vector<uint32_t>& corners, const CornerValues& values,
                  const VertexTransform& transform, int smoothingGroup, HostMesh* out) {
    const size_t triangleCount = corners.size() / 3;
    out->triangles.resize(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t) {
        HostTriangle& tri = out->triangles[t];
        tri.smoothingGroup = smoothingGroup;
        const bool flip = transform.Flipped(corners, t);
        for (int c = 0; c < 3; ++c) {
            // Under a flip, corners 0 1 2 are taken from 0 2 1. Normals and texture coordinates
            // follow the vertex, so they stay with the right corner.
            const int from = flip && c > 0 ? 3 - c : c;
            const uint32_t v = corners[3 * t + static_cast<size_t>(from)];
            // Narrowing to 16 bits relies on the vertex limit that ReadDrawn enforces.
            tri.vertices[c] = static_cast<uint16_t>(v);
            std::copy(&values.normals[3 * v], &values.normals[3 * v] + 3, tri.normals[c]);
            std::copy(&values.texCoords[2 * v], &values.texCoords[2 * v] + 2, tri.texCoords[c]);
        }
    }
}

// The comment the exporter reads.
std::string BaseComment(const PrimitiveSource& source, int weightsPerVertex) {
    std::string comment =
        gmdc::ModelNameOpacityLines(Blanked(HostName(source.name, kMaxTokenLength)), -1);
    // Only the presence of TANGENT is recorded; its values are not read here.
    if (Attribute(source.primitive->attributes, "TANGENT") >= 0)
        comment += gmdc::kHasTangentArrayLine;
    if (weightsPerVertex > 0)
        comment += gmdc::NumSkinWgtsLine(weightsPerVertex);
    // The same reference number goes into the morph meshes' names in ReadMorphs, which is what
    // ties them to this base.
    if (!source.primitive->targets.empty())
        comment += gmdc::MorphRefNumLine(source.reference);
    return comment;
}

} // namespace

// Turns weights into at most three whole percents that add up to 100, strongest first, and returns
// how many were written. Entries of bones and weights past that number are left as they were.
// Weights 0.5, 0.3, 0.15 and 0.05 lose the last one; the others become 52.6, 31.6 and 15.8, are
// cut to 52, 31 and 15, and the two missing points go to the largest rests, giving 53, 31 and 16.
int Percentages(std::vector<Influence>& list, int bones[3], int weights[3], bool* more) {
    std::vector<Influence> merged;
    for (const Influence& in : list) {
        if (!(in.weight > 0.0))
            continue;
        // One bone can appear in several slots or sets. Its weights are joined before the cut to
        // three, or it could take two places or be dropped for seeming weak.
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const Influence& m) { return m.bone == in.bone; });
        if (it == merged.end())
            merged.push_back(in);
        else
            it->weight += in.weight;
    }
    std::stable_sort(merged.begin(), merged.end(), [](const Influence& a, const Influence& b) {
        // Equal weights are ordered by bone number, so the result does not depend on the order of
        // the slots.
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
        // A rest is spent once: -1 puts it behind the others, so a second missing point goes to
        // another bone. On equal rests the stronger bone wins.
        rest[best] = -1.0;
        ++sum;
    }
    int used = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
        // A bone can round away: weights 0.998 and 0.002 give 99 and 0, the missing point goes to
        // the first, and only that bone is written, with 100.
        if (percent[i] <= 0)
            continue;
        bones[used] = merged[i].bone;
        weights[used] = percent[i];
        ++used;
    }
    return used;
}

// Wraps ReadAccessor so that a failure names the mesh and attribute. A count of 0 accepts any
// number of elements; otherwise it must match exactly, which lets callers index the values by
// vertex.
Result<AccessorValues> ReadValues(const tinygltf::Model& gltf, int accessor,
                                  const AccessorRule& rule, size_t count, const std::string& what) {
    Result<AccessorValues> read = ReadAccessor(gltf, accessor, rule);
    if (!read.ok())
        return Failure(what + ": " + read.message());
    if (count != 0 && read.value().count != count)
        return Failure(what + ": " + std::to_string(read.value().count) + " elements where " +
                       std::to_string(count) + " vertices are");
    return read;
}

// Has three outcomes: a failure, a primitive that draws points or lines (its mode named, triangles
// not set, no corners), or a triangle list ready for ReadPrimitive.
Result<PrimitiveDrawn> ReadDrawn(const tinygltf::Model& g, const tinygltf::Primitive& p,
                                 const std::string& what) {
    PrimitiveDrawn out;
    const int positionIndex = Attribute(p.attributes, "POSITION");
    if (positionIndex < 0)
        return Failure(what + " has no POSITION");
    GMDC_READ(
        Take(ReadValues(g, positionIndex, QuantizedRule(TINYGLTF_TYPE_VEC3), 0, what + " POSITION"),
             &out.positions));
    const size_t count = out.positions.count;
    // A primitive that states no mode draws triangles, by glTF's default.
    const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
        mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        out.mode = ModeName(mode);
        return out;
    }
    std::vector<uint32_t> list;
    GMDC_READ(Take(Listed(g, p, count, what), &list));
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        if (list.size() % 3 != 0)
            return Failure(what + " has " + std::to_string(list.size()) +
                           " indices, not three a triangle");
        out.corners = std::move(list);
    } else {
        out.corners = Unrolled(list, mode);
    }
    out.triangles = true;
    // Checked only once the primitive is known to draw triangles, so a large cloud of points is
    // passed over by its mode and does not fail.
    if (count > static_cast<size_t>(gmdc::kMaxMeshVertices))
        return Failure(what + " has " + std::to_string(count) +
                       " vertices; a group's triangles reach " +
                       std::to_string(gmdc::kMaxMeshVertices) + " at most");
    return out;
}

// Builds a skin's joint matrices at the first call and returns the kept list afterwards. The world
// matrices count only at that first call, so each call must pass the same ones. The pointer refers
// to the list held in bySkin_ and must not outlive this object.
Result<const std::vector<Matrix>*>
SkinMatrices::Of(const tinygltf::Model& g, const std::vector<Matrix>& world, int skinIndex) {
    auto it = bySkin_.find(skinIndex);
    if (it != bySkin_.end())
        return &it->second;
    const tinygltf::Skin& skin = g.skins[static_cast<size_t>(skinIndex)];
    std::vector<Matrix> list(skin.joints.size(), Identity());
    AccessorValues values;
    if (skin.inverseBindMatrices >= 0) {
        GMDC_READ(Take(ReadValues(g, skin.inverseBindMatrices, FloatRule(TINYGLTF_TYPE_MAT4), 0,
                                  "skin " + std::to_string(skinIndex) + " inverse bind matrices"),
                       &values));
        // Extra matrices are allowed and ignored; too few would make the copy below read past the
        // end.
        if (values.count < skin.joints.size())
            return Failure("skin " + std::to_string(skinIndex) +
                           " has fewer inverse bind matrices than joints");
    }
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        Matrix ibm = Identity();
        if (skin.inverseBindMatrices >= 0)
            std::copy(&values.values[16 * j], &values.values[16 * j] + 16, ibm.begin());
        // As glTF defines it, the inverse bind matrix takes the vertex into the joint's space, and
        // the joint's world matrix places it from there. A skin without such matrices uses the
        // identity.
        list[j] = Multiply(world[static_cast<size_t>(skin.joints[j])], ibm);
    }
    return &bySkin_.emplace(skinIndex, std::move(list)).first->second;
}

// Expects one matrix a vertex when skinned, else a single matrix for all. Normal matrices and
// mirror flags are worked out once here, since the base and every morph target use them again.
VertexTransform::VertexTransform(std::vector<Matrix> matrices, bool skinned)
    : matrices_(std::move(matrices)), skinned_(skinned) {
    normalMatrices_.resize(9 * matrices_.size());
    mirrored_.resize(matrices_.size());
    for (size_t i = 0; i < matrices_.size(); ++i) {
        double det = 0.0;
        NormalMatrix(matrices_[i], &normalMatrices_[9 * i], &det);
        mirrored_[i] = det < 0;
    }
    // Testing skinned_ first keeps matrices_[0] from being read when a skinned primitive has no
    // vertices. An unskinned identity lets Point and Normal pass values through without
    // arithmetic, so they do not drift.
    identity_ = !skinned_ && matrices_[0] == Identity();
}

bool VertexTransform::Point(size_t v, const double* in, float* out) const {
    double r[3] = {in[0], in[1], in[2]};
    if (!identity_)
        TransformPoint(MatrixOf(v), in, r);
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<float>(r[c]);
    // Tested after narrowing, because a finite double such as 1e39 becomes infinity as a float.
    // The output is already written when this returns false.
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

void VertexTransform::Normal(size_t v, const double* in, float* out) const {
    double r[3] = {in[0], in[1], in[2]};
    // Under the identity the normal keeps its stored length; otherwise TransformNormal scales it
    // to one.
    if (!identity_)
        TransformNormal(&normalMatrices_[skinned_ ? 9 * v : 0], in, r);
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<float>(r[c]);
}

bool VertexTransform::Flipped(const std::vector<uint32_t>& corners, size_t t) const {
    // A skinned triangle may have corners with different matrices; the first corner decides for
    // the whole triangle.
    return mirrored_[skinned_ ? corners[3 * t] : 0] != 0;
}

bool VertexTransform::AnyMirrored() const {
    for (char m : mirrored_)
        if (m != 0)
            return true;
    return false;
}

Result<PrimitiveRead> ReadPrimitive(const PrimitiveSource& source, const PrimitiveDrawn& drawn) {
    const tinygltf::Primitive& p = *source.primitive;
    const std::string what = "mesh \"" + source.name + "\"";
    const std::vector<uint32_t>& corners = drawn.corners;
    const size_t g = drawn.positions.count;
    PrimitiveRead read;
    // Notes just the first texture coordinate set beyond TEXCOORD_0, the only one read.
    for (const auto& a : p.attributes)
        if (a.first.compare(0, 9, "TEXCOORD_") == 0 && a.first != "TEXCOORD_0" &&
            read.extraTexCoords.empty())
            read.extraTexCoords = a.first + " in " + what;

    // Skin: each vertex through its weighted joint matrices.
    const bool skinned = source.skin != nullptr;
    SkinRead skin;
    if (skinned)
        GMDC_READ(Take(ReadSkin(source, g, what), &skin));
    else
        skin.influences.resize(g);
    // A skinned mesh is placed by its joints alone, so the node's own world matrix is used only
    // without a skin. The matrices are moved out of skin, but its influences are still needed
    // below.
    const VertexTransform transform(
        skinned ? std::move(skin.matrices) : std::vector<Matrix>{*source.world}, skinned);

    HostMesh& out = read.base;
    out.name = HostName(source.name, kHostNameLimit);
    out.flags = gmdc::kBaseMeshFlags;
    int weightsPerVertex = 0;
    GMDC_READ(Take(
        BaseVertices(drawn.positions, transform, &skin.influences, what, &out, &read.moreThanThree),
        &weightsPerVertex));
    CornerValues values;
    GMDC_READ(Take(ReadCornerValues(source, g, transform, what, &read.warnings), &values));
    // Has to come after BaseVertices, whose positions it uses, and before SetTriangles, which
    // copies the normals into the corners.
    if (!values.hasNormals)
        values.normals = ComputedNormals(out, corners, transform);
    // Adding one gives ordinal 0 the smoothing group 1, apart from the 0 that ReadMorphs sets on
    // morph meshes.
    SetTriangles(corners, values, transform, source.ordinal + 1, &out);
    out.comment = BaseComment(source, weightsPerVertex);

    // Holds pointers to the locals above, so ReadMorphs must run before values.normals is moved
    // away below.
    MorphSource morphSource;
    morphSource.primitive = &source;
    morphSource.transform = &transform;
    morphSource.positions = &drawn.positions;
    // Null for computed normals: the targets' normal deltas are then ignored, and the morphs start
    // from the computed ones in baseNormals.
    morphSource.normals = values.hasNormals ? &values.normalValues : nullptr;
    morphSource.base = &out;
    morphSource.baseNormals = &values.normals;
    morphSource.what = what;
    MorphsRead morphs;
    GMDC_READ(Take(ReadMorphs(morphSource), &morphs));
    if (!morphs.warning.empty())
        read.warnings.push_back(morphs.warning);
    read.morphs = std::move(morphs.morphs);

    // What a record is compared with.
    PrimitiveValues& compared = read.values;
    compared.vertices = g;
    compared.positions.resize(3 * g);
    // Copied, not moved, since the base mesh keeps its own vertices in the result.
    for (size_t v = 0; v < g; ++v)
        std::copy(out.vertices[v].position, out.vertices[v].position + 3,
                  &compared.positions[3 * v]);
    compared.hasNormals = values.hasNormals;
    compared.hasTexCoords = values.hasTexCoords;
    compared.normals = std::move(values.normals);
    compared.texCoords = std::move(values.texCoords);
    compared.mirrored = transform.AnyMirrored();
    compared.corners = corners;
    // These are the full influences as read, before Percentages merged, cut and rounded them for
    // the mesh.
    compared.influences = std::move(skin.influences);
    compared.morphPositions = std::move(morphs.positions);
    compared.morphNormals = std::move(morphs.normals);
    compared.moves = std::move(morphs.moves);
    compared.labels = std::move(morphs.labels);
    return read;
}

#undef GMDC_READ

} // namespace gmdc_gltf
