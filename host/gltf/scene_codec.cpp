// Host model to glTF scene and back. The bits of every host value are kept
// beside the attributes (exactPositions, exactNormals, exactTexCoords of the
// base and of each target), so the reader gives back the host's values to the
// bit whether the attributes are as written or moved by a tool's float noise.
#include "gltf_scene.h"

#include "comment_keys.h"
#include "comment_numbers.h"
#include "format_limits.h"
#include "gltf_skeleton.h"
#include "in_parallel.h"
#include "mesh_names.h"
#include "quaternion_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;

// Copies the bit pattern instead of converting the value, so NaN payloads and the sign of zero
// survive: 1.0f gives 0x3F800000, and -0.0f gives 0x80000000 where 0.0f gives 0. The exact arrays
// and the corner keys both depend on this.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of FloatBits: a round trip through the two gives back the same 32 bits.
float BitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Joints are stored for a mesh only when at least one of its vertices is bound to a bone, so a
// model that has bones but no usable weights counts as unskinned.
bool Scene::skinned() const {
    for (const SceneMesh& mesh : meshes)
        if (!mesh.joints.empty())
            return true;
    return false;
}

namespace {

// A normal whose length is this close to 1 is written to NORMAL as it is (the
// validator allows 0.00674).
constexpr double kUnitTolerance = 0.005;

// One infinite or NaN component rules out all three, so callers replace the vector as a whole
// instead of mixing good and replaced components.
bool Finite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// --- morph meshes and their bases ---

// A morph mesh can be a target of base when it is a copy of it in all but
// positions and normals.
bool CopyOfBase(const HostMesh& base, const HostMesh& morph) {
    // An empty base takes no targets, which agrees with DecodeMesh refusing targets on a mesh
    // without vertices.
    if (base.vertices.empty() || morph.vertices.size() != base.vertices.size() ||
        morph.triangles.size() != base.triangles.size())
        return false;
    // Triangles and corners must match in order, because DecodeMesh rebuilds a morph by copying
    // the base's triangles and replacing only normals and smoothing groups. Texture coordinates
    // are compared as bytes, so 0.0 and -0.0 differ while a NaN equals its own copy. Skin and
    // smoothing may differ, since each target carries its own in its MeshInfo.
    for (size_t t = 0; t < base.triangles.size(); ++t) {
        const HostTriangle& a = base.triangles[t];
        const HostTriangle& b = morph.triangles[t];
        if (std::memcmp(a.vertices, b.vertices, sizeof a.vertices) != 0 ||
            std::memcmp(a.texCoords, b.texCoords, sizeof a.texCoords) != 0)
            return false;
    }
    return true;
}

// --- per-mesh values ---

void Skin(const HostMesh& mesh, std::vector<int32_t>* out) {
    // The result has one of three sizes, the same ones CheckInfo accepts: nothing for no vertices,
    // seven values when all vertices agree, otherwise seven for each vertex. Ten vertices with one
    // shared binding give 7 integers, and with differing bindings 70.
    out->clear();
    if (mesh.vertices.empty())
        return;
    // This order is what ApplySkin reads back: the bone index at 0, the bones at 1 to 3, the
    // weights at 4 to 6. Change both together.
    auto seven = [](const HostVertex& v) {
        return std::vector<int32_t>{v.boneIndex,  v.bones[0],   v.bones[1],  v.bones[2],
                                    v.weights[0], v.weights[1], v.weights[2]};
    };
    const std::vector<int32_t> first = seven(mesh.vertices[0]);
    bool same = true;
    for (const HostVertex& v : mesh.vertices)
        same = same && seven(v) == first;
    if (same) {
        *out = first;
        return;
    }
    out->reserve(7 * mesh.vertices.size());
    for (const HostVertex& v : mesh.vertices) {
        const std::vector<int32_t> s = seven(v);
        out->insert(out->end(), s.begin(), s.end());
    }
}

// Uses the same shortening as Skin: no value without triangles, a single value when all triangles
// share a group, otherwise one for each triangle in order.
void Smoothing(const HostMesh& mesh, std::vector<int32_t>* out) {
    out->clear();
    if (mesh.triangles.empty())
        return;
    bool same = true;
    for (const HostTriangle& t : mesh.triangles)
        same = same && t.smoothingGroup == mesh.triangles[0].smoothingGroup;
    if (same) {
        out->push_back(mesh.triangles[0].smoothingGroup);
        return;
    }
    for (const HostTriangle& t : mesh.triangles)
        out->push_back(t.smoothingGroup);
}

// The index is the mesh's place in the host model. It has to be kept because a morph mesh turned
// into a target no longer has a place of its own in the scene's mesh list.
MeshInfo Info(const HostMesh& mesh, int index) {
    MeshInfo info;
    info.index = index;
    info.name = mesh.name;
    info.comment = mesh.comment;
    info.flags = mesh.flags;
    Skin(mesh, &info.skin);
    Smoothing(mesh, &info.smoothing);
    return info;
}

// The binding JOINTS_0/WEIGHTS_0 show for a vertex: false when it is bound to
// no bone.
bool Binding(const HostVertex& v, int boneCount, uint16_t joints[4], float weights[4]) {
    // Slots naming the same bone are merged, and slots with a weight of zero or less or a bone out
    // of range are dropped. With enough bones, bones {4, 4, 2} and weights {30, 50, 20} give
    // joints {4, 2, 0, 0} and weights {0.8, 0.2, 0, 0}.
    int bone[3];
    int64_t part[3];
    int used = 0;
    // Sums are 64-bit because three large 32-bit weights can add up to more than an int32_t holds.
    int64_t total = 0;
    for (int s = 0; s < 3; ++s) {
        if (v.weights[s] <= 0 || v.bones[s] < 0 || v.bones[s] >= boneCount)
            continue;
        // Looks for the bone among those already taken; k ends equal to used when it is new.
        int k = 0;
        while (k < used && bone[k] != v.bones[s])
            ++k;
        if (k == used) {
            bone[used] = v.bones[s];
            part[used++] = 0;
        }
        part[k] += v.weights[s];
        total += v.weights[s];
    }
    // The host has three slots and glTF four, so the fourth, like each unused one, stays at joint
    // 0 with weight 0.
    for (int k = 0; k < 4; ++k) {
        joints[k] = 0;
        weights[k] = 0.0f;
    }
    if (used == 0) {
        // glTF wants the weights of a vertex to add up to 1, so an unbound vertex is given wholly
        // to joint 0. The false result lets Joints tell this filler from a real binding.
        weights[0] = 1.0f;
        return false;
    }
    for (int k = 0; k < used; ++k) {
        joints[k] = static_cast<uint16_t>(bone[k]);
        // Dividing by the sum of the accepted weights makes the shares add up to 1 apart from
        // rounding, whatever scale the host's weights use.
        weights[k] = static_cast<float>(static_cast<double>(part[k]) / static_cast<double>(total));
    }
    return true;
}

} // namespace

// Gives a normal fit to be shown: (0, 0, 1.004) is near enough to unit length to stay as it is,
// while (0, 3, 4) becomes (0, 0.6, 0.8). A zero or non-finite normal becomes (0, 1, 0) and the
// result is false.
bool DisplayNormal(const float n[3], float out[3]) {
    if (Finite3(n)) {
        // Squaring in double keeps very large or very small float components from overflowing or
        // vanishing before the root is taken.
        const double length =
            std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
        if (length > 0.0) {
            const bool unit = std::fabs(length - 1.0) <= kUnitTolerance;
            for (int c = 0; c < 3; ++c)
                out[c] = unit ? n[c] : static_cast<float>(n[c] / length);
            return true;
        }
    }
    out[0] = 0.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
    return false;
}

// Names given by the mesh's comment take precedence; the mesh name is used when MorphNamesOf finds
// none.
std::string TargetLabel(const MeshInfo& info) {
    std::string names;
    return gmdc::MorphNamesOf(info.comment, &names) ? names : info.name;
}

namespace {

// The glTF vertices of one base mesh and its targets.
class MeshEncoder {
  public:
    // A corner key is two words of texture coordinate, three of base normal and three for each
    // target's normal, so two targets make 11 words.
    MeshEncoder(const HostModel& model, const HostMesh& base,
                const std::vector<const HostMesh*>& targets)
        : model_(model), base_(base), targets_(targets), keySize_(5 + 3 * targets.size()) {}

    // The caller must have filled out->targets with one entry for each morph, in the same order as
    // targets_, because the tasks below write into those entries and do not add any.
    Status Encode(SceneMesh* out) {
        const size_t n = base_.vertices.size();
        // Keeps the vertex count well inside the 32-bit type that vertexCount, the indices and the
        // splits use.
        if (n > std::numeric_limits<uint32_t>::max() / 8)
            return Failure("mesh \"" + base_.name + "\" has too many vertices for glTF");
        out->vertexCount = static_cast<uint32_t>(n);
        if (n == 0) {
            if (!base_.triangles.empty())
                return Failure("mesh \"" + base_.name + "\" has triangles but no vertices");
            return Status();
        }
        // This has to come first: every attribute method reads host_ and keys_, whose final size
        // is known only once all corners are assigned.
        if (Status assigned = AssignVertices(); !assigned.ok())
            return assigned;
        // The first n glTF vertices are the host vertices in their own order, so only the host
        // vertex of each further one needs recording in splits.
        const size_t g = host_.size();
        for (size_t i = n; i < g; ++i)
            out->splits.push_back(host_[i]);
        out->indices = corners_;
        // The normals first (whether the mesh has any decides the targets'
        // normal deltas), then every other attribute at once.
        Normals(out);
        // The tasks may run together because each writes its own members of out and the methods
        // are const, only reading the encoder. Tasks 0 to 2 are fixed, and task 3 + k handles
        // target k.
        InParallel(3 + targets_.size(), ThreadsFor(g * (1 + targets_.size())),
                   [this, out](size_t task) {
                       if (task == 0)
                           Positions(out);
                       else if (task == 1)
                           TexCoords(out);
                       else if (task == 2)
                           Joints(out);
                       else
                           Target(task - 3, &out->targets[task - 3]);
                   });
        return Status();
    }

  private:
    // The corner data of corner c of triangle t, into key (keySize_ words).
    void KeyOf(size_t t, size_t c, uint32_t* key) const {
        // Words 0 and 1 hold the texture coordinate, 2 to 4 the base normal, and 5 + 3k onward the
        // normal of target k. Target normals belong to the key because corners that agree in the
        // base may still differ in a morph. Bits are stored instead of floats so that equal NaNs
        // match and zeros of different sign do not.
        const HostTriangle& tri = base_.triangles[t];
        key[0] = FloatBits(tri.texCoords[c][0]);
        key[1] = FloatBits(tri.texCoords[c][1]);
        for (size_t i = 0; i < 3; ++i)
            key[2 + i] = FloatBits(tri.normals[c][i]);
        for (size_t k = 0; k < targets_.size(); ++k)
            for (size_t i = 0; i < 3; ++i)
                key[5 + 3 * k + i] = FloatBits(targets_[k]->triangles[t].normals[c][i]);
    }
    const uint32_t* Key(size_t i) const { return &keys_[i * keySize_]; }
    bool SameKey(size_t i, const uint32_t* key) const {
        return std::memcmp(Key(i), key, keySize_ * sizeof(uint32_t)) == 0;
    }

    // Gives each distinct set of corner data at a host vertex its own glTF vertex. The first
    // corner met takes the vertex's own number. With four vertices, if vertex 2 is met with data
    // A, B, A, B, its corners get 2, 4, 2, 4 and host_ ends as {0, 1, 2, 3, 2}.
    Status AssignVertices() {
        const size_t n = base_.vertices.size();
        host_.resize(n);
        // A vertex that no corner names keeps this zero key and a used_ of 0, but it still gets a
        // glTF vertex, so no host vertex is lost.
        keys_.assign(n * keySize_, 0);
        used_.assign(n, 0);
        std::vector<std::vector<uint32_t>> others(n); // further glTF vertices of each
        for (size_t v = 0; v < n; ++v)
            host_[v] = static_cast<uint32_t>(v);
        corners_.reserve(3 * base_.triangles.size());
        std::vector<uint32_t> key(keySize_);
        for (size_t t = 0; t < base_.triangles.size(); ++t) {
            for (size_t c = 0; c < 3; ++c) {
                const uint16_t v = base_.triangles[t].vertices[c];
                // Checked before v indexes used_, keys_ or others. A morph needs no such check,
                // since CopyOfBase has compared its vertex numbers with the base's.
                if (v >= n)
                    return Failure("mesh \"" + base_.name + "\": triangle " + std::to_string(t) +
                                   " names vertex " + std::to_string(v) + " of " +
                                   std::to_string(n));
                KeyOf(t, c, key.data());
                uint32_t index = v;
                if (!used_[v]) {
                    std::copy(key.begin(), key.end(), keys_.begin() + std::ptrdiff_t(v * keySize_));
                    used_[v] = 1;
                } else if (!SameKey(v, key.data())) {
                    bool found = false;
                    // Only the splits of this same host vertex are searched, so vertices with
                    // equal corner data but different host numbers are never merged.
                    for (uint32_t other : others[v]) {
                        if (SameKey(other, key.data())) {
                            index = other;
                            found = true;
                            break;
                        }
                    }
                    if (!found) {
                        // The new number is the size of host_ before the push. host_, keys_ and
                        // used_ must grow together, or Key and used_ would no longer line up with
                        // the glTF vertex numbers.
                        index = static_cast<uint32_t>(host_.size());
                        host_.push_back(v);
                        keys_.insert(keys_.end(), key.begin(), key.end());
                        used_.push_back(1);
                        others[v].push_back(index);
                    }
                }
                corners_.push_back(index);
            }
        }
        return Status();
    }

    // The offset 2 here and the 5 + 3k in TargetNormal repeat the layout of KeyOf and must change
    // with it.
    float BaseNormal(size_t i, size_t c) const { return BitsFloat(Key(i)[2 + c]); }
    float TargetNormal(size_t k, size_t i, size_t c) const {
        return BitsFloat(Key(i)[5 + 3 * k + c]);
    }

    // A position with a non-finite component is shown at the origin, while its true bits go to
    // exactPositions. Split vertices repeat the position of their host vertex.
    void Positions(SceneMesh* out) const {
        const size_t g = host_.size();
        out->positions.resize(3 * g);
        Bits exact(3 * g);
        for (size_t i = 0; i < g; ++i) {
            const float* p = base_.vertices[host_[i]].position;
            const bool finite = Finite3(p);
            for (size_t c = 0; c < 3; ++c) {
                out->positions[3 * i + c] = finite ? p[c] : 0.0f;
                exact[3 * i + c] = FloatBits(p[c]);
            }
        }
        out->exactPositions = std::move(exact);
    }

    // Also sets hasNormals_, which Target reads, so it has to finish before the parallel tasks
    // start.
    void Normals(SceneMesh* out) {
        const size_t g = host_.size();
        std::vector<float> display(3 * g);
        Bits exact(3 * g);
        hasNormals_ = false;
        for (size_t i = 0; i < g; ++i) {
            float n[3] = {BaseNormal(i, 0), BaseNormal(i, 1), BaseNormal(i, 2)};
            const bool usable = DisplayNormal(n, &display[3 * i]);
            // One usable normal on a used vertex is enough to write the attribute; the other
            // vertices then show DisplayNormal's fallback.
            hasNormals_ = hasNormals_ || (used_[i] && usable);
            for (size_t c = 0; c < 3; ++c)
                exact[3 * i + c] = FloatBits(n[c]);
        }
        // Without any usable normal the shown array is left out, yet the exact bits are still
        // kept, so zero or NaN normals come back unchanged.
        if (hasNormals_)
            out->normals = std::move(display);
        out->exactNormals = std::move(exact);
    }

    // Presence is judged by bits, so a mesh whose coordinates are all +0.0 gets no shown array,
    // while a single -0.0 is enough to write it. Non-finite values are shown as 0.
    void TexCoords(SceneMesh* out) const {
        const size_t g = host_.size();
        std::vector<float> display(2 * g);
        Bits exact(2 * g);
        bool present = false;
        for (size_t i = 0; i < g; ++i) {
            for (size_t c = 0; c < 2; ++c) {
                const uint32_t bits = Key(i)[c];
                const float value = BitsFloat(bits);
                display[2 * i + c] = std::isfinite(value) ? value : 0.0f;
                exact[2 * i + c] = bits;
                present = present || (used_[i] && bits != 0);
            }
        }
        if (present)
            out->texCoords = std::move(display);
        out->exactTexCoords = std::move(exact);
    }

    // Leaves joints and weights both empty when there are no bones or no vertex is bound;
    // DecodeMesh expects the two arrays to have equal sizes.
    void Joints(SceneMesh* out) const {
        const int boneCount = static_cast<int>(model_.bones.size());
        if (boneCount == 0)
            return;
        const size_t g = host_.size();
        std::vector<uint16_t> joints(4 * g);
        std::vector<float> weights(4 * g);
        bool bound = false;
        // Binding stands on the left of the || so that it runs for each vertex. With bound first,
        // the call would be skipped after the first bound vertex and the later ones would keep
        // zero weights.
        for (size_t i = 0; i < g; ++i)
            bound = Binding(base_.vertices[host_[i]], boneCount, &joints[4 * i], &weights[4 * i]) ||
                    bound;
        if (!bound)
            return;
        out->joints = std::move(joints);
        out->weights = std::move(weights);
    }

    // Shown values are offsets from the base, as glTF morph targets need, while the exact arrays
    // hold the morph's own values. A base of 1.5 and a morph of 2.0 give a delta of 0.5 and the
    // bits of 2.0.
    void Target(size_t k, SceneTarget* out) const {
        const HostMesh& morph = *targets_[k];
        const size_t g = host_.size();
        out->positions.resize(3 * g);
        Bits exact(3 * g);
        for (size_t i = 0; i < g; ++i) {
            const float* b = base_.vertices[host_[i]].position;
            const float* m = morph.vertices[host_[i]].position;
            for (size_t c = 0; c < 3; ++c) {
                float delta = m[c] - b[c];
                // Besides infinite or NaN input, two large finite values of opposite sign can
                // overflow here. Only the affected component falls back to no movement.
                if (!std::isfinite(delta))
                    delta = 0.0f;
                out->positions[3 * i + c] = delta;
                exact[3 * i + c] = FloatBits(m[c]);
            }
        }
        out->exactPositions = std::move(exact);

        std::vector<float> deltas(3 * g, 0.0f);
        Bits exactNormals(3 * g);
        for (size_t i = 0; i < g; ++i) {
            for (size_t c = 0; c < 3; ++c) {
                // Offsets are taken between the stored normals, not the unit-length ones Normals
                // shows.
                const float nb = BaseNormal(i, c);
                const float nm = TargetNormal(k, i, c);
                float delta = 0.0f;
                if (hasNormals_) {
                    delta = nm - nb;
                    if (!std::isfinite(delta))
                        delta = 0.0f;
                }
                deltas[3 * i + c] = delta;
                exactNormals[3 * i + c] = FloatBits(nm);
            }
        }
        // Target normals are present exactly when the base's are, a pairing DecodeMesh checks.
        if (hasNormals_)
            out->normals = std::move(deltas);
        out->exactNormals = std::move(exactNormals);
    }

    // The model, the base and the list of targets are held by reference and must outlive the
    // encoder.
    const HostModel& model_;
    const HostMesh& base_;
    const std::vector<const HostMesh*>& targets_;
    size_t keySize_;
    std::vector<uint32_t> host_;    // host vertex of each glTF vertex
    std::vector<uint32_t> keys_;    // corner data of each glTF vertex, keySize_ words
    std::vector<char> used_;        // a corner uses the glTF vertex
    std::vector<uint32_t> corners_; // glTF vertex of each corner
    bool hasNormals_ = false;
};

// --- bones ---

SceneBone EncodeBone(const HostBone& bone) {
    // Holds two forms of the bone: the bits of the host's position and rotation, which DecodeBone
    // reads, and the translation, quaternion and inverse bind matrix meant for the glTF joint.
    SceneBone out;
    out.name = bone.name;
    out.comment = bone.comment;
    out.flags = bone.flags;
    for (int c = 0; c < 3; ++c) {
        out.position[c] = FloatBits(bone.position[c]);
        out.rotation[c] = FloatBits(bone.rotation[c]);
    }
    const bool finite = Finite3(bone.position);
    for (int c = 0; c < 3; ++c)
        out.translation[c] = finite ? bone.position[c] : 0.0f;

    // The joint's rotation from its comment, as the exporter scans it.
    char key[128];
    // The scan asks for seven numbers after the key, and only a full match (8 with the key) is
    // accepted. The first four are the quaternion; the other three are not used here.
    float v[7];
    // Identity, with w last, stands when the comment has no such line or its quaternion is
    // unusable.
    double q[4] = {0, 0, 0, 1};
    if (gmdc::ScanTokenAndFloats(bone.comment.c_str(), key, sizeof key, v, 7) == 8 &&
        std::strcmp(key, gmdc::kImpQuatDatKey) == 0 && std::isfinite(v[0]) && std::isfinite(v[1]) &&
        std::isfinite(v[2]) && std::isfinite(v[3])) {
        const double length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] +
                                        double(v[2]) * v[2] + double(v[3]) * v[3]);
        // A quaternion of almost no length has no direction, and dividing by it would give huge or
        // non-finite values.
        if (length > 1e-12) {
            // The node turns the joint's frame into model space: the conjugate.
            q[0] = -v[0] / length;
            q[1] = -v[1] / length;
            q[2] = -v[2] / length;
            q[3] = v[3] / length;
        }
    }
    for (int c = 0; c < 4; ++c)
        out.quaternion[c] = static_cast<float>(q[c]);

    // The inverse of the node's matrix, from the values the node holds.
    const double x = out.quaternion[0], y = out.quaternion[1], z = out.quaternion[2],
                 w = out.quaternion[3];
    // Rounding to float leaves the length slightly off 1, so it is normalised again. It cannot be
    // zero, because the quaternion is either the identity or was normalised above.
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    const double qx = x / n, qy = y / n, qz = z / n, qw = w / n;
    // Rotation of the node (column-major 3x3 inside a 4x4).
    const double r[9] = {
        1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw),     2 * (qx * qz - qy * qw),
        2 * (qx * qy - qz * qw),     1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw),
        2 * (qx * qz + qy * qw),     2 * (qy * qz - qx * qw),     1 - 2 * (qx * qx + qy * qy)};
    double inverse[16] = {};
    // Transposed rotation, then -R^T p.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            inverse[col * 4 + row] = r[row * 3 + col];
    // Uses the transposed rotation just written, so it has to follow that loop. With no rotation
    // and a translation of (1, 2, 3), elements 12 to 14 become -1, -2, -3.
    for (int row = 0; row < 3; ++row) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k)
            sum += inverse[k * 4 + row] * out.translation[k];
        inverse[12 + row] = -sum;
    }
    inverse[15] = 1.0;
    for (int i = 0; i < 16; ++i)
        out.inverseBind[i] = static_cast<float>(inverse[i]);
    return out;
}

// The parent bone of each bone in the game's skeleton (-1: the skeleton
// root): a bone named as a game joint hangs under the first bone named as that
// joint's parent; every other bone, and a second bone of the same name, hangs
// under the skeleton root.
std::vector<int> BoneParents(const std::vector<SceneBone>& bones) {
    // emplace does not replace an existing entry, so the lowest index stays for a repeated name.
    std::map<std::string, int> first;
    for (size_t i = 0; i < bones.size(); ++i)
        first.emplace(bones[i].name, static_cast<int>(i));
    std::vector<int> parents(bones.size(), -1);
    for (size_t i = 0; i < bones.size(); ++i) {
        const int joint = GameJointIndex(bones[i].name);
        // Leaves -1 for names that are not game joints, for later bones of a repeated name, and
        // for joints that have no parent in the game's skeleton.
        if (joint < 0 || first[bones[i].name] != static_cast<int>(i) || GameJointParent(joint) < 0)
            continue;
        // Only the direct parent joint is looked up. If the model has no bone of that name, the
        // bone goes under the root and not under a more distant ancestor.
        const auto parent = first.find(gmdc::kJointNames[GameJointParent(joint)]);
        if (parent != first.end())
            parents[i] = parent->second;
    }
    return parents;
}

// The joint node's transform of a bone under its parent bone (or the root):
// the bone's frame in model space (translation, quaternion) made local to the
// parent's, in double precision.
void LocalTransform(const std::vector<SceneBone>& bones, SceneBone* bone) {
    // Under the root, the model-space frame is already the local one.
    if (bone->parent < 0) {
        std::copy(bone->translation, bone->translation + 3, bone->localTranslation);
        std::copy(bone->quaternion, bone->quaternion + 4, bone->localRotation);
        return;
    }
    // Only the parent's model-space values are read, never its local ones, so bones can be handled
    // in any order and a parent may stand after its child.
    const SceneBone& p = bones[static_cast<size_t>(bone->parent)];
    Quaternion qp{p.quaternion[0], p.quaternion[1], p.quaternion[2], p.quaternion[3]};
    Quaternion qi{bone->quaternion[0], bone->quaternion[1], bone->quaternion[2],
                  bone->quaternion[3]};
    // The conjugate is the inverse only for a unit quaternion, hence the normalising first.
    const Quaternion inverse = Conjugate(Normalised(qp));
    const Quaternion local = Normalised(Product(inverse, Normalised(qi)));
    double d[3];
    for (int c = 0; c < 3; ++c)
        d[c] = double(bone->translation[c]) - double(p.translation[c]);
    double t[3];
    // The offset is turned into the parent's frame. With the parent turned 90 degrees about z and
    // the bone 2 units along y from it in model space, the local translation is (2, 0, 0).
    Rotate(inverse, d, t);
    for (int c = 0; c < 3; ++c)
        bone->localTranslation[c] = static_cast<float>(t[c]);
    for (int c = 0; c < 4; ++c)
        bone->localRotation[c] = static_cast<float>(local.v[c]);
}

// Reads only the stored bits, not the translation or quaternion, so changes to the joint's
// transform do not reach the host bone. Names and comments that are too long or contain a zero
// byte are refused.
Status DecodeBone(const SceneBone& in, HostBone* out) {
    if (in.name.size() > kHostNameLimit || in.comment.size() > kHostCommentLimit ||
        in.name.find('\0') != std::string::npos || in.comment.find('\0') != std::string::npos)
        return Failure("a bone name or comment the host cannot hold");
    out->name = in.name;
    out->comment = in.comment;
    out->flags = in.flags;
    for (int c = 0; c < 3; ++c) {
        out->position[c] = BitsFloat(in.position[c]);
        out->rotation[c] = BitsFloat(in.rotation[c]);
    }
    return Status();
}

// --- decoding meshes ---

Status CheckInfo(const MeshInfo& info, size_t vertices, size_t triangles) {
    // Must pass before ApplySkin and ApplySmoothing, which index these arrays without checking.
    if (info.name.size() > kHostNameLimit || info.comment.size() > kHostCommentLimit ||
        info.name.find('\0') != std::string::npos || info.comment.find('\0') != std::string::npos)
        return Failure("a mesh name or comment the host cannot hold");
    const size_t skin = info.skin.size();
    // For 10 vertices the skin must hold 7 or 70 values, and for none it must be empty.
    if (vertices == 0 ? skin != 0 : (skin != 7 && skin != 7 * vertices))
        return Failure("skin data of the wrong size");
    const size_t smoothing = info.smoothing.size();
    if (triangles == 0 ? smoothing != 0 : (smoothing != 1 && smoothing != triangles))
        return Failure("smoothing groups of the wrong size");
    return Status();
}

// Seven values serve all vertices, otherwise each vertex has its own seven. With a single vertex
// both readings are the same.
void ApplySkin(const MeshInfo& info, std::vector<HostVertex>* vertices) {
    for (size_t v = 0; v < vertices->size(); ++v) {
        const int32_t* s = info.skin.size() == 7 ? info.skin.data() : &info.skin[7 * v];
        HostVertex& vertex = (*vertices)[v];
        vertex.boneIndex = s[0];
        for (int k = 0; k < 3; ++k) {
            vertex.bones[k] = s[1 + k];
            vertex.weights[k] = s[4 + k];
        }
    }
}

void ApplySmoothing(const MeshInfo& info, std::vector<HostTriangle>* triangles) {
    for (size_t t = 0; t < triangles->size(); ++t)
        (*triangles)[t].smoothingGroup =
            info.smoothing.size() == 1 ? info.smoothing[0] : info.smoothing[t];
}

// An optional array may be absent as a whole, but never partly filled.
bool SizeIs(size_t size, size_t expected, bool optional) {
    return size == expected || (optional && size == 0);
}

// The choice is made for the whole array: if exact bits exist they win over whatever the shown
// values say. For shown values to take effect, exact must be empty. With neither, the value is 0.
float Pick(const Bits& exact, const std::vector<float>& display, size_t i) {
    if (!exact.empty())
        return BitsFloat(exact[i]);
    return display.empty() ? 0.0f : display[i];
}

// Fills the slot info.index for the base and one slot for each target. The vector must already
// have those slots; nothing here makes it grow.
Status DecodeMesh(const SceneMesh& in, std::vector<HostMesh>* meshes) {
    const size_t n = in.vertexCount;
    const size_t g = in.gltfVertexCount();
    const size_t triangleCount = in.indices.size() / 3;
    HostMesh& base = (*meshes)[static_cast<size_t>(in.info.index)];
    if (Status checked = CheckInfo(in.info, n, triangleCount); !checked.ok())
        return checked;
    base.name = in.info.name;
    base.comment = in.info.comment;
    base.flags = in.info.flags;
    if (n == 0) {
        if (in.hasPrimitive() || !in.targets.empty())
            return Failure("a mesh without vertices has a primitive");
        return Status();
    }
    // All later indexing rests on these checks. g < n is tested before g - n is formed, since the
    // unsigned difference would otherwise wrap. Joints and weights are checked for size only; the
    // host's skin comes from the info.
    if (in.positions.size() % 3 != 0 || g < n || in.splits.size() != g - n ||
        !SizeIs(in.normals.size(), 3 * g, true) || !SizeIs(in.texCoords.size(), 2 * g, true) ||
        !SizeIs(in.joints.size(), 4 * g, true) || in.weights.size() != in.joints.size() ||
        in.indices.size() % 3 != 0 || !SizeIs(in.exactPositions.size(), 3 * g, true) ||
        !SizeIs(in.exactNormals.size(), 3 * g, true) ||
        !SizeIs(in.exactTexCoords.size(), 2 * g, true))
        return Failure("attribute sizes that do not match");
    // Rebuilds the encoder's host_ table: with n = 4 and splits {2}, it is {0, 1, 2, 3, 2}.
    std::vector<uint32_t> host(g);
    for (size_t i = 0; i < g; ++i) {
        host[i] = i < n ? static_cast<uint32_t>(i) : in.splits[i - n];
        if (host[i] >= n)
            return Failure("a split vertex of a vertex the mesh does not have");
    }
    base.vertices.resize(n);
    // Positions come from the first n glTF vertices, so a split copy that was moved away from its
    // original has no effect here.
    for (size_t v = 0; v < n; ++v)
        for (size_t c = 0; c < 3; ++c)
            base.vertices[v].position[c] = Pick(in.exactPositions, in.positions, 3 * v + c);
    ApplySkin(in.info, &base.vertices);
    base.triangles.resize(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t) {
        for (size_t c = 0; c < 3; ++c) {
            const uint32_t i = in.indices[3 * t + c];
            // The second test keeps the host vertex number within the host's limit before it is
            // narrowed to 16 bits.
            if (i >= g || host[i] >= static_cast<uint32_t>(gmdc::kMaxMeshVertices))
                return Failure("an index beyond the vertices");
            HostTriangle& tri = base.triangles[t];
            tri.vertices[c] = static_cast<uint16_t>(host[i]);
            // Normals and texture coordinates are read at the glTF vertex i, not at host[i], since
            // this is the data the splits were made to keep apart.
            for (size_t k = 0; k < 3; ++k)
                tri.normals[c][k] = Pick(in.exactNormals, in.normals, 3 * i + k);
            for (size_t k = 0; k < 2; ++k)
                tri.texCoords[c][k] = Pick(in.exactTexCoords, in.texCoords, 2 * i + k);
        }
    }
    ApplySmoothing(in.info, &base.triangles);

    for (const SceneTarget& target : in.targets) {
        const char* const mismatch = "a morph target that does not match its mesh";
        if (target.info.index < 0 || static_cast<size_t>(target.info.index) >= meshes->size())
            return Failure(mismatch);
        // A target has its own skin and smoothing, and their sizes follow from the base's vertex
        // and triangle counts.
        if (Status checked = CheckInfo(target.info, n, triangleCount); !checked.ok())
            return checked;
        if (target.positions.size() != 3 * g ||
            target.normals.size() != (in.normals.empty() ? 0 : 3 * g) ||
            !SizeIs(target.exactPositions.size(), 3 * g, true) ||
            !SizeIs(target.exactNormals.size(), 3 * g, true))
            return Failure(mismatch);
        // The vector is not resized in this loop, so the reference to base stays valid while the
        // morphs are filled.
        HostMesh& morph = (*meshes)[static_cast<size_t>(target.info.index)];
        morph.name = target.info.name;
        morph.comment = target.info.comment;
        morph.flags = target.info.flags;
        morph.vertices.resize(n);
        for (size_t v = 0; v < n; ++v)
            for (size_t c = 0; c < 3; ++c) {
                float value = 0.0f;
                if (!target.exactPositions.empty()) {
                    value = BitsFloat(target.exactPositions[3 * v + c]);
                } else {
                    // The sum may differ from the host's value, which is why exact bits are
                    // preferred. For a base of 1 and a morph of 1e-9 the float delta rounds to -1,
                    // and the sum is 0.
                    const float b = base.vertices[v].position[c];
                    const float d = target.positions[3 * v + c];
                    value = b + d;
                }
                morph.vertices[v].position[c] = value;
            }
        ApplySkin(target.info, &morph.vertices);
        // Brings over vertex numbers and texture coordinates, which CopyOfBase required to be
        // equal. The copied normals and smoothing groups are then replaced.
        morph.triangles = base.triangles;
        for (size_t t = 0; t < triangleCount; ++t) {
            for (size_t c = 0; c < 3; ++c) {
                const uint32_t i = in.indices[3 * t + c];
                for (size_t k = 0; k < 3; ++k) {
                    float value = 0.0f;
                    if (!target.exactNormals.empty()) {
                        value = BitsFloat(target.exactNormals[3 * i + k]);
                    } else {
                        const float nb = Pick(in.exactNormals, in.normals, 3 * i + k);
                        // Without deltas the morph takes the base's normal unchanged.
                        const float d = target.normals.empty() ? 0.0f : target.normals[3 * i + k];
                        value = nb + d;
                    }
                    morph.triangles[t].normals[c][k] = value;
                }
            }
        }
        ApplySmoothing(target.info, &morph.triangles);
    }
    return Status();
}

// FNV-1a, 64 bits, a 32-bit word at a time.
class Digest {
  public:
    // The two modes give different digests for the same data, so only digests made in the same
    // mode can be compared.
    explicit Digest(bool byBytes) : byBytes_(byBytes) {}
    void Word(uint32_t w) {
        if (!byBytes_) {
            hash_ ^= w;
            hash_ *= 0x100000001b3ull;
            return;
        }
        for (int i = 0; i < 4; ++i) {
            // Bytes are taken from the lowest up by shifting, so the result does not depend on the
            // machine's byte order.
            hash_ ^= (w >> (8 * i)) & 0xFFu;
            hash_ *= 0x100000001b3ull;
        }
    }
    void Floats(const std::vector<float>& values) {
        // The length goes in first so that values moved between neighbouring arrays change the
        // digest: {1, 2} then {} feeds 2, 1, 2, 0, while {1} then {2} feeds 1, 1, 1, 2, with each
        // value as its bits.
        Word(static_cast<uint32_t>(values.size()));
        for (float v : values)
            Word(FloatBits(v));
    }
    template <typename T> void Integers(const std::vector<T>& values) {
        // Each value is widened to a 32-bit word, so 16-bit joints and 32-bit indices of equal
        // value hash alike.
        Word(static_cast<uint32_t>(values.size()));
        for (T v : values)
            Word(static_cast<uint32_t>(v));
    }
    uint64_t value() const { return hash_; }

  private:
    bool byBytes_;
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

} // namespace

Result<Scene> EncodeScene(const HostModel& model) {
    // Mesh and bone numbers are stored as int further on, so the counts are bounded before any
    // cast.
    if (model.meshes.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        model.bones.size() > kMaxSceneBones)
        return Failure("too many meshes or bones for glTF");
    Scene scene;
    scene.meshCount = static_cast<int>(model.meshes.size());
    for (const HostBone& bone : model.bones)
        scene.bones.push_back(EncodeBone(bone));
    // Parents are found by name among all bones, so every bone has to be encoded first.
    const std::vector<int> parents = BoneParents(scene.bones);
    for (size_t i = 0; i < scene.bones.size(); ++i) {
        scene.bones[i].parent = parents[i];
        LocalTransform(scene.bones, &scene.bones[i]);
    }

    // Each morph mesh that copies its base becomes one of the base's targets.
    std::map<long, size_t> baseOf;
    // Maps a reference number to the first mesh whose comment gives it. Meshes whose name starts
    // with the morph mark cannot be bases, and later meshes with the same number are ignored.
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        int32_t reference = 0;
        const HostMesh& mesh = model.meshes[m];
        if (!mesh.name.empty() && mesh.name[0] == gmdc::kMorphMeshMark)
            continue;
        if (gmdc::MorphReferenceOf(mesh.comment, &reference) && baseOf.count(reference) == 0)
            baseOf[reference] = m;
    }
    std::vector<std::vector<size_t>> targets(model.meshes.size());
    std::vector<char> isTarget(model.meshes.size(), 0);
    // A second pass, because a base may stand after its morphs in the model.
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        long reference = 0;
        long k = 0;
        if (!gmdc::ParseMorphMeshName(model.meshes[m].name, &reference, &k))
            continue;
        const auto base = baseOf.find(reference);
        // A morph without a base, or one that is no true copy, is not dropped: isTarget stays 0
        // and it is written as a mesh of its own.
        if (base == baseOf.end() || !CopyOfBase(model.meshes[base->second], model.meshes[m]))
            continue;
        targets[base->second].push_back(m);
        isTarget[m] = 1;
    }

    for (size_t m = 0; m < model.meshes.size(); ++m) {
        if (isTarget[m])
            continue;
        SceneMesh out;
        out.info = Info(model.meshes[m], static_cast<int>(m));
        // Built in the same order as out.targets, so that entry k of both is the same morph, and
        // declared before the encoder, which keeps a reference to it.
        std::vector<const HostMesh*> morphs;
        for (size_t t : targets[m]) {
            morphs.push_back(&model.meshes[t]);
            SceneTarget target;
            target.info = Info(model.meshes[t], static_cast<int>(t));
            out.targets.push_back(std::move(target));
        }
        MeshEncoder encoder(model, model.meshes[m], morphs);
        if (Status encoded = encoder.Encode(&out); !encoded.ok())
            return encoded;
        scene.meshes.push_back(std::move(out));
    }
    return scene;
}

// Covers the shown attributes and indices but not the exact bits, splits or names, so it tells
// whether what a glTF tool can see has changed. The order of the calls is part of the result.
uint64_t GeometryDigest(const SceneMesh& mesh, bool byBytes) {
    Digest d(byBytes);
    d.Floats(mesh.positions);
    d.Floats(mesh.normals);
    d.Floats(mesh.texCoords);
    d.Integers(mesh.joints);
    d.Floats(mesh.weights);
    d.Integers(mesh.indices);
    d.Word(static_cast<uint32_t>(mesh.targets.size()));
    for (const SceneTarget& target : mesh.targets) {
        d.Floats(target.positions);
        d.Floats(target.normals);
    }
    return d.value();
}

// With the name "Body", a comment value of "Body_upper" is returned, while "Head" or "Body" itself
// leaves the mesh name. The value is used only when it starts with the mesh name and is longer.
std::string NodeName(const MeshInfo& info) {
    const std::string& c = info.comment;
    const std::string key = gmdc::kModelNameKey;
    for (size_t at = c.find(key); at != std::string::npos; at = c.find(key, at + 1)) {
        // The key counts only at the start of the comment or of a line; a match inside a line is
        // passed over and the search goes on.
        if (at > 0 && c[at - 1] != '\n' && c[at - 1] != '\r')
            continue;
        size_t from = at + key.size();
        while (from < c.size() && c[from] == ' ')
            ++from;
        const size_t end = c.find_first_of("\r\n", from);
        // When no line end follows, the count is npos and the rest of the comment is taken.
        const std::string value = c.substr(from, end == std::string::npos ? end : end - from);
        if (!info.name.empty() && value.size() > info.name.size() &&
            value.compare(0, info.name.size(), info.name) == 0)
            return value;
        // The first key at a line start decides, even when its value is rejected.
        break;
    }
    return info.name;
}

// Takes in only the indices, so moving vertices leaves it unchanged while reordering triangles
// alters it.
uint64_t TriangleDigest(const std::vector<uint32_t>& indices, bool byBytes) {
    Digest d(byBytes);
    d.Integers(indices);
    return d.value();
}

// Decodes one mesh apart from its scene: element 0 of the result is the base and element k + 1 is
// target k. The renumbering is done on a copy, so the caller's mesh keeps its host model indices.
gmdc_host::Result<std::vector<HostMesh>> DecodeSceneMesh(const SceneMesh& mesh) {
    SceneMesh local = mesh;
    local.info.index = 0;
    for (size_t k = 0; k < local.targets.size(); ++k)
        local.targets[k].info.index = static_cast<int>(k + 1);
    // Sized for the base and all targets beforehand, because DecodeMesh writes into existing
    // slots.
    std::vector<HostMesh> meshes(1 + local.targets.size());
    if (Status decoded = DecodeMesh(local, &meshes); !decoded.ok())
        return decoded;
    return meshes;
}

Status DecodeSceneBone(const SceneBone& bone, HostBone* out) {
    return DecodeBone(bone, out);
}

} // namespace gmdc_gltf
