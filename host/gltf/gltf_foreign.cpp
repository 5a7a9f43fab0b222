/*
 * Turns a parsed glTF model into host meshes and bones, failing with a message where the data
 * cannot be carried over. ReadForeign builds one ForeignReader, which finds the root nodes, walks
 * down from them multiplying matrices, and hands nodes that have a mesh to AddNode and then
 * AddPrimitive. Each primitive becomes one base mesh followed by one mesh per morph target, with
 * comment text built from the gmdc formats. Bones are made on demand while skin weights are read,
 * so their order is that of first use. The reader's running ordinal links names, smoothing groups
 * and morph references, so it must advance exactly once per primitive.
 */
#include "gltf_foreign.h"

#include "comment_keys.h"
#include "gltf_accessors.h"
#include "joint_record.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace gmdc_gltf {
namespace {

using Matrix = std::array<double, 16>; // column-major

Matrix Identity() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// The product applies b first and then a, so a parent's world matrix goes on the left of a child's
// local one. Element (row, col) sits at col * 4 + row, which puts the translation at 12 to 14.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[static_cast<size_t>(k * 4 + row)] * b[static_cast<size_t>(col * 4 + k)];
            out[static_cast<size_t>(col * 4 + row)] = sum;
        }
    return out;
}

// An empty list passes, which lets LocalMatrix run it over translation, rotation and scale that
// the node leaves out.
bool AllFinite(const std::vector<double>& values) {
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A node's explicit matrix takes precedence, and its translation, rotation and scale are then not
// looked at. The result is written to out only on success; on failure the error names the node.
bool LocalMatrix(const tinygltf::Node& node, Matrix* out, std::string* error) {
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16 || !AllFinite(node.matrix)) {
            *error = "node \"" + node.name + "\" has a matrix that is not 16 finite numbers";
            return false;
        }
        std::copy(node.matrix.begin(), node.matrix.end(), out->begin());
        return true;
    }
    // These are the glTF defaults: no translation, the identity rotation in x, y, z, w order, and
    // unit scale. The copies below run over empty ranges for absent properties and leave the
    // defaults in place.
    double t[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
    if ((!node.translation.empty() && node.translation.size() != 3) ||
        (!node.rotation.empty() && node.rotation.size() != 4) ||
        (!node.scale.empty() && node.scale.size() != 3) || !AllFinite(node.translation) ||
        !AllFinite(node.rotation) || !AllFinite(node.scale)) {
        *error = "node \"" + node.name + "\" has a transform that is not finite numbers";
        return false;
    }
    std::copy(node.translation.begin(), node.translation.end(), t);
    std::copy(node.rotation.begin(), node.rotation.end(), q);
    std::copy(node.scale.begin(), node.scale.end(), s);
    // The rotation formula below holds only for a unit quaternion, so the length is divided out
    // first. A quaternion of four zeros has no direction and becomes the identity by setting w to
    // 1.
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (n > 0)
        for (double& c : q)
            c /= n;
    else
        q[3] = 1.0;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Stored column by column, so r[col * 3 + row] is the element. A quarter turn about z, q = (0,
    // 0, 0.707, 0.707), gives a first column of about (0, 1, 0): the x axis goes to y.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Matrix m{};
    // Scaling whole columns gives rotation times scale, so a point is scaled along the node's own
    // axes before it is turned.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            m[static_cast<size_t>(col * 4 + row)] = r[col * 3 + row] * s[col];
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1.0;
    *out = m;
    return true;
}

std::string ModeName(int mode) {
    static const char* const kNames[] = {"POINTS",    "LINES",          "LINE_LOOP",   "LINE_STRIP",
                                         "TRIANGLES", "TRIANGLE_STRIP", "TRIANGLE_FAN"};
    // Values outside 0 to 6 are printed as numbers, so the error message works for a mode the
    // table does not hold and the array is not read out of range.
    return mode >= 0 && mode <= 6 ? kNames[mode] : "mode " + std::to_string(mode);
}

// Host bytes of at most limit characters from a glTF name.
std::string HostName(const std::string& utf8, size_t limit) {
    // The conversion comes before the cut, so limit counts host bytes and not UTF-8 bytes.
    std::string name = ForeignText(utf8);
    if (name.size() > limit)
        name.resize(limit);
    return name;
}

// A bone is an index into the model's bones. The weight is kept as the file gives it; Percentages
// does the normalising, so weights of one vertex need not sum to 1.
struct Influence {
    int bone;
    double weight;
};

// The three heaviest influences as integer percents summing to 100. Returns
// how many slots were filled (0: bound to no bone); more is set when the
// vertex had more than three.
int Percentages(std::vector<Influence>& list, int bones[3], int weights[3], bool* more) {
    // One bone may appear several times for a vertex, within one set of four or across sets. Its
    // weights are added up first, so that it takes one of the three slots and is ranked by its
    // full weight.
    std::vector<Influence> merged;
    for (const Influence& in : list) {
        // Written as a negated comparison so that a NaN weight is dropped along with zero and
        // negative ones.
        if (!(in.weight > 0.0))
            continue;
        auto it = std::find_if(merged.begin(), merged.end(),
                               [&](const Influence& m) { return m.bone == in.bone; });
        if (it == merged.end())
            merged.push_back(in);
        else
            it->weight += in.weight;
    }
    // Heaviest first. Equal weights are ordered by bone index, and since each bone occurs once
    // after merging, the result does not depend on the order in which the file lists them.
    std::stable_sort(merged.begin(), merged.end(), [](const Influence& a, const Influence& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.bone < b.bone;
    });
    if (merged.size() > 3) {
        *more = true;
        merged.resize(3);
    }
    // The total is taken after the cut to three, so the weight of dropped bones is shared among
    // the kept ones in proportion.
    double total = 0.0;
    for (const Influence& in : merged)
        total += in.weight;
    if (merged.empty() || !(total > 0.0))
        return 0;
    int percent[3] = {0, 0, 0};
    double rest[3] = {0, 0, 0};
    int sum = 0;
    // Largest remainder rounding. Weights 0.5, 0.3 and 0.1 give 55.56, 33.33 and 11.11; the floors
    // 55, 33 and 11 make 99, and the missing point goes to the first, whose remainder is largest,
    // giving 56, 33 and 11.
    for (size_t i = 0; i < merged.size(); ++i) {
        const double exact = merged[i].weight / total * 100.0;
        percent[i] = static_cast<int>(std::floor(exact));
        rest[i] = exact - percent[i];
        sum += percent[i];
    }
    // Each floor loses less than one, so with three slots at most two points are missing. Setting
    // a used remainder to -1 keeps one slot from being raised again before the others.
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
        // A tiny influence can round to nothing: 0.999 and 0.001 become 99.9 and 0.1, then 100 and
        // 0, and the second slot is left out. The filled slots stay packed from index 0 with the
        // heaviest bone first.
        if (percent[i] <= 0)
            continue;
        bones[used] = merged[i].bone;
        weights[used] = percent[i];
        ++used;
    }
    return used;
}

// The joint record an inverse bind matrix stands for, as the comment carries
// it, and the bone position the importer makes from it.
void BoneFromInverseBind(const Matrix& ibm, HostBone* bone) {
    // Indexed [row][col], unlike the flat column-major Matrix. Each column is divided by its own
    // length to leave the rotation, while scale becomes the mean of the three lengths. A column of
    // zero length is replaced by the matching identity column to avoid dividing by zero.
    double r[3][3];
    double scale = 0.0;
    for (int col = 0; col < 3; ++col) {
        double length = 0.0;
        for (int row = 0; row < 3; ++row)
            length +=
                ibm[static_cast<size_t>(col * 4 + row)] * ibm[static_cast<size_t>(col * 4 + row)];
        length = std::sqrt(length);
        scale += length / 3.0;
        for (int row = 0; row < 3; ++row)
            r[row][col] = length > 0 ? ibm[static_cast<size_t>(col * 4 + row)] / length
                                     : (row == col ? 1.0 : 0.0);
    }
    // The four branches compute the same quaternion by different routes. Each first finds a
    // component that is large for its case and divides by it, because dividing by a component near
    // zero would magnify rounding errors, as with w in a half turn, where the trace is -1.
    double q[4]; // x, y, z, w of R
    const double trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q[3] = 0.25 * s;
        q[0] = (r[2][1] - r[1][2]) / s;
        q[1] = (r[0][2] - r[2][0]) / s;
        q[2] = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q[3] = (r[2][1] - r[1][2]) / s;
        q[0] = 0.25 * s;
        q[1] = (r[0][1] + r[1][0]) / s;
        q[2] = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q[3] = (r[0][2] - r[2][0]) / s;
        q[0] = (r[0][1] + r[1][0]) / s;
        q[1] = 0.25 * s;
        q[2] = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q[3] = (r[1][0] - r[0][1]) / s;
        q[0] = (r[0][2] + r[2][0]) / s;
        q[1] = (r[1][2] + r[2][1]) / s;
        q[2] = 0.25 * s;
    }
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Columns that are not exactly perpendicular give a quaternion slightly off unit length, so it
    // is normalised here. A zero or NaN length ends as the identity, through the zeros here and w
    // set to 1 next.
    for (double& c : q)
        c = std::isfinite(n) && n > 0 ? c / n : 0.0;
    if (!(n > 0))
        q[3] = 1.0;
    // A quaternion and its negative are the same rotation; choosing the one with w not negative
    // gives each rotation a settled form in the text.
    if (q[3] < 0)
        for (double& c : q)
            c = -c;
    double t[3];
    // Dividing by the mean scale matches the rotation, from which scale was removed: what remains
    // is a rigid transform that sends the same point to the origin when the scale is uniform.
    for (int row = 0; row < 3; ++row)
        t[row] = scale > 0 ? ibm[static_cast<size_t>(12 + row)] / scale : 0.0;
    char comment[256];
    std::snprintf(comment, sizeof comment, gmdc::kImpQuatDatFormat, q[0], q[1], q[2], q[3], t[0],
                  t[1], t[2]);
    bone->comment = comment;
    // The position is worked out from the numbers read back out of the comment, not from the
    // doubles above, so it agrees with the digits and single precision that a reader of the
    // comment gets.
    gmdc::JointRecord j{};
    std::sscanf(comment, "ImpQuatDat: %f %f %f %f %f %f %f", &j.x, &j.y, &j.z, &j.w, &j.tx, &j.ty,
                &j.tz);
    // A joint stands where its inverse bind matrix maps to the origin: from R * p + t = 0 follows
    // p = -transpose(R) * t. Without rotation, t = (0, -2, 0) puts the bone at (0, 2, 0).
    float p[3] = {-j.tx, -j.ty, -j.tz};
    gmdc::RotateByTransposed(j, p);
    std::copy(p, p + 3, bone->position);
}

// Holds references to the caller's model, output and warnings, which must outlive it. The caches
// and counters run across all nodes of one conversion, so an instance serves one public Read. When
// that returns false, the output may already hold meshes and bones from earlier primitives.
class ForeignReader {
  public:
    ForeignReader(const tinygltf::Model& gltf, HostModel* model, std::vector<std::string>* warnings)
        : g_(gltf), model_(*model), warnings_(*warnings) {}

    bool Read(std::string* error) {
        // Must be set before anything else runs, since Fail and LocalMatrix write their messages
        // through this pointer.
        error_ = error;
        std::vector<int> roots;
        if (!Roots(&roots))
            return false;
        // Depth first, children in order: each mesh node with its world matrix.
        std::vector<std::pair<int, Matrix>> stack;
        // Pushed in reverse because the stack hands back the last entry first; the roots, and the
        // children further down, then come out in file order. That order decides the mesh order
        // and the ordinals.
        for (auto it = roots.rbegin(); it != roots.rend(); ++it)
            stack.emplace_back(*it, Identity());
        // Roots has already ensured that no node has two parents, so what this still catches is a
        // scene that lists the same root twice.
        std::vector<char> visited(g_.nodes.size(), 0);
        while (!stack.empty()) {
            // The binding copies the pair, so index and parent stay valid after the pop and after
            // later pushes that may move the stack's storage.
            const auto [index, parent] = stack.back();
            stack.pop_back();
            if (visited[static_cast<size_t>(index)])
                return Fail("the node hierarchy is not a tree: node " + std::to_string(index) +
                            " is reached twice");
            visited[static_cast<size_t>(index)] = 1;
            const tinygltf::Node& node = g_.nodes[static_cast<size_t>(index)];
            Matrix local;
            if (!LocalMatrix(node, &local, error_))
                return false;
            const Matrix world = Multiply(parent, local);
            // A negative mesh means the node has none. It still passes its world matrix on to its
            // children.
            if (node.mesh >= 0 && !AddNode(index, world))
                return false;
            for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
                stack.emplace_back(*child, world);
        }
        // The flag gathers this over all vertices of all meshes, so the file gets one warning
        // instead of one per vertex.
        if (moreThanThree_)
            warnings_.push_back("some vertices have more than three joints: the three heaviest "
                                "are kept and renormalised");
        return true;
    }

  private:
    // Returns false so that callers can store the message and leave in one statement.
    bool Fail(const std::string& message) {
        *error_ = message;
        return false;
    }

    // Checks the links of every node, also those outside the chosen scene, and then lists the
    // nodes to start from. The walk in Read relies on this: it indexes nodes by child number
    // without another range check.
    bool Roots(std::vector<int>* roots) {
        std::vector<int> parents(g_.nodes.size(), 0);
        for (size_t n = 0; n < g_.nodes.size(); ++n)
            for (int child : g_.nodes[n].children) {
                if (child < 0 || static_cast<size_t>(child) >= g_.nodes.size())
                    return Fail("node " + std::to_string(n) + " has a child " +
                                std::to_string(child) + " that does not exist");
                // The count also exceeds one when a single parent lists the same child twice. A
                // node that is its own child is caught by the second test, as its count would be
                // just one.
                if (++parents[static_cast<size_t>(child)] > 1 || static_cast<size_t>(child) == n)
                    return Fail("the node hierarchy is not a tree: node " + std::to_string(child) +
                                " has more than one parent");
            }
        // Without scenes, each node that has no parent is a start. A file without nodes gives an
        // empty list, and the conversion succeeds with no meshes.
        if (g_.scenes.empty()) {
            for (size_t n = 0; n < g_.nodes.size(); ++n)
                if (parents[n] == 0)
                    roots->push_back(static_cast<int>(n));
            return true;
        }
        int chosen = g_.defaultScene;
        // A default scene that is absent or out of range falls back to the first one.
        if (chosen < 0 || static_cast<size_t>(chosen) >= g_.scenes.size())
            chosen = 0;
        if (g_.scenes.size() > 1)
            warnings_.push_back("the file has " + std::to_string(g_.scenes.size()) +
                                " scenes; scene " + std::to_string(chosen) + " is converted");
        for (int n : g_.scenes[static_cast<size_t>(chosen)].nodes) {
            if (n < 0 || static_cast<size_t>(n) >= g_.nodes.size())
                return Fail("the scene names node " + std::to_string(n) + ", which does not exist");
            // A node below another one would lose its parent's transform if the walk started
            // there, so the scene may name parentless nodes only.
            if (parents[static_cast<size_t>(n)] != 0)
                return Fail("the scene names node " + std::to_string(n) + ", which is not a root");
            roots->push_back(n);
        }
        return true;
    }

    // Wraps ReadAccessor so that errors begin with what was being read. A count of 0 accepts any
    // number of elements and is used where the accessor itself sets the number; per-vertex
    // attributes pass the vertex count, since they are indexed by vertex later.
    bool Read(int accessor, const AccessorRule& rule, size_t count, const std::string& what,
              AccessorValues* out) {
        std::string reason;
        if (!ReadAccessor(g_, accessor, rule, out, &reason))
            return Fail(what + ": " + reason);
        if (count != 0 && out->count != count)
            return Fail(what + ": " + std::to_string(out->count) + " elements where " +
                        std::to_string(count) + " vertices are");
        return true;
    }

    // The host bone of joint j of skin s, made on first use.
    bool Bone(int skinIndex, int joint, int* bone) {
        const tinygltf::Skin& skin = g_.skins[static_cast<size_t>(skinIndex)];
        const int node = skin.joints[static_cast<size_t>(joint)];
        // The key is the node alone, so two skins that share a joint node share one host bone. Its
        // bind position then comes from the skin that used it first.
        const auto known = boneOfNode_.find(node);
        if (known != boneOfNode_.end()) {
            *bone = known->second;
            return true;
        }
        if (node < 0 || static_cast<size_t>(node) >= g_.nodes.size())
            return Fail("skin " + std::to_string(skinIndex) + " names node " +
                        std::to_string(node) + ", which does not exist");
        if (!SkinMatrices(skinIndex))
            return false;
        HostBone out;
        const std::string& name = g_.nodes[static_cast<size_t>(node)].name;
        // The number in a made-up name is the index the bone is about to get, because the bone is
        // appended further down: the first unnamed joint of an empty model is joint0.
        out.name = name.empty() ? "joint" + std::to_string(model_.bones.size())
                                : HostName(name, kHostNameLimit);
        BoneFromInverseBind(matrices_[skinIndex][static_cast<size_t>(joint)], &out);
        *bone = static_cast<int>(model_.bones.size());
        // Recorded before the append, with the size taken beforehand, so the stored index is that
        // of the new bone.
        boneOfNode_[node] = *bone;
        model_.bones.push_back(out);
        return true;
    }

    // Loads a skin's inverse bind matrices once and keeps them for later joints. The list has one
    // matrix per joint, so a joint number checked against the skin also fits here.
    bool SkinMatrices(int skinIndex) {
        if (matrices_.count(skinIndex))
            return true;
        const tinygltf::Skin& skin = g_.skins[static_cast<size_t>(skinIndex)];
        std::vector<Matrix>& list = matrices_[skinIndex];
        list.assign(skin.joints.size(), Identity());
        // glTF lets a skin leave the matrices out, which means identity for each joint.
        if (skin.inverseBindMatrices < 0)
            return true;
        AccessorValues values;
        if (!Read(skin.inverseBindMatrices, FloatRule(TINYGLTF_TYPE_MAT4), 0,
                  "skin " + std::to_string(skinIndex) + " inverse bind matrices", &values))
            return false;
        // More matrices than joints are accepted and the surplus is ignored; fewer would leave
        // joints without one.
        if (values.count < skin.joints.size())
            return Fail("skin " + std::to_string(skinIndex) +
                        " has fewer inverse bind matrices "
                        "than joints");
        // Each MAT4 element is 16 consecutive doubles in column-major order, the layout Matrix
        // uses, so it is copied without transposing.
        for (size_t j = 0; j < skin.joints.size(); ++j)
            std::copy(&values.values[16 * j], &values.values[16 * j] + 16, list[j].begin());
        return true;
    }

    // Expects a node whose mesh index is not negative, which Read checks. A mesh used by several
    // nodes is converted once for each, because the node's transform is worked into the vertices.
    bool AddNode(int nodeIndex, const Matrix& world) {
        const tinygltf::Node& node = g_.nodes[static_cast<size_t>(nodeIndex)];
        if (static_cast<size_t>(node.mesh) >= g_.meshes.size())
            return Fail("node " + std::to_string(nodeIndex) + " names mesh " +
                        std::to_string(node.mesh) + ", which does not exist");
        const tinygltf::Mesh& mesh = g_.meshes[static_cast<size_t>(node.mesh)];
        // The node's name comes before the mesh's, which keeps apart several nodes that use one
        // mesh. If both are empty, the number is the count of primitives converted so far.
        std::string name = !node.name.empty() ? node.name : mesh.name;
        if (name.empty())
            name = "mesh" + std::to_string(ordinal_);
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            // Each primitive becomes a host mesh of its own, so a mesh "body" with two primitives
            // gives body_0 and body_1, while a single primitive keeps the plain name.
            const std::string primitiveName =
                mesh.primitives.size() > 1 ? name + "_" + std::to_string(p) : name;
            if (!AddPrimitive(node, mesh, mesh.primitives[p], world, primitiveName))
                return false;
        }
        return true;
    }

    // Builds the base mesh and its morph meshes in local variables and appends them at the very
    // end, so a primitive that fails leaves no mesh behind. Bones are appended to the model
    // earlier, while the weights are read.
    bool AddPrimitive(const tinygltf::Node& node, const tinygltf::Mesh& mesh,
                      const tinygltf::Primitive& p, const Matrix& world, const std::string& name) {
        const std::string what = "mesh \"" + name + "\"";
        // An unset mode means triangles in glTF.
        const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
        if (mode != TINYGLTF_MODE_TRIANGLES)
            return Fail(what + " draws " + ModeName(mode) +
                        "; only TRIANGLES can become a container group");
        const auto attribute = [&](const char* key) {
            const auto it = p.attributes.find(key);
            return it == p.attributes.end() ? -1 : it->second;
        };
        const int positionIndex = attribute("POSITION");
        if (positionIndex < 0)
            return Fail(what + " has no POSITION");
        AccessorValues positions;
        if (!Read(positionIndex, FloatRule(TINYGLTF_TYPE_VEC3), 0, what + " POSITION", &positions))
            return false;
        const size_t g = positions.count;
        // Host triangles hold 16-bit vertex numbers, so the highest is 65535 and 65536 vertices
        // just fit. The narrowing cast further down depends on this check.
        if (g > 65536)
            return Fail(what + " has " + std::to_string(g) +
                        " vertices; a group's triangles reach 65536 at most");

        // Indices.
        std::vector<uint32_t> corners;
        if (p.indices >= 0) {
            AccessorRule rule;
            rule.types = {TINYGLTF_TYPE_SCALAR};
            rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT};
            rule.refuseNormalized = true;
            AccessorValues indices;
            if (!Read(p.indices, rule, 0, what + " indices", &indices))
                return false;
            if (indices.count % 3 != 0)
                return Fail(what + " has " + std::to_string(indices.count) +
                            " indices, not three a triangle");
            corners.reserve(indices.count);
            // Accessor values arrive as doubles, which hold any 32-bit index exactly. The bound is
            // checked here once, so later code uses corners to index vertices, normals and texture
            // coordinates directly.
            for (double v : indices.values) {
                if (v >= static_cast<double>(g))
                    return Fail(what + " has an index " + std::to_string(static_cast<uint64_t>(v)) +
                                " beyond its " + std::to_string(g) + " vertices");
                corners.push_back(static_cast<uint32_t>(v));
            }
        } else {
            // Without indices, each run of three vertices is a triangle, and the corner list is
            // simply 0, 1, 2 and so on.
            if (g % 3 != 0)
                return Fail(what + " has " + std::to_string(g) +
                            " vertices without indices, not three a triangle");
            for (size_t i = 0; i < g; ++i)
                corners.push_back(static_cast<uint32_t>(i));
        }
        // Each morph target makes a full copy of the base, so it counts as much as the base does:
        // 1000 vertices with 3 targets add 4000. The totals run over the whole file and are
        // checked before this primitive's meshes are allocated.
        totalVertices_ += g * (1 + p.targets.size());
        totalCorners_ += corners.size() * (1 + p.targets.size());
        if (totalVertices_ > kMaxTotalVertices || totalCorners_ > kMaxTotalCorners)
            return Fail("the file's meshes have more than " + std::to_string(kMaxTotalVertices) +
                        " vertices or " + std::to_string(kMaxTotalCorners) +
                        " triangle corners in all");

        // Skin.
        const bool skinned = node.skin >= 0 && attribute("JOINTS_0") >= 0;
        if (skinned && static_cast<size_t>(node.skin) >= g_.skins.size())
            return Fail(what + ": its node names skin " + std::to_string(node.skin) +
                        ", which does not exist");
        std::vector<std::vector<Influence>> influences(g);
        if (skinned) {
            const tinygltf::Skin& skin = g_.skins[static_cast<size_t>(node.skin)];
            // Each set holds four more influences per vertex, so JOINTS_1 and WEIGHTS_1 raise the
            // number to eight. The loop ends at the first set that lacks either half; cutting down
            // to three is left to Percentages.
            for (int set = 0;; ++set) {
                const int jointsIndex = attribute(("JOINTS_" + std::to_string(set)).c_str());
                const int weightsIndex = attribute(("WEIGHTS_" + std::to_string(set)).c_str());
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
                if (!Read(jointsIndex, jointRule, g, what + " JOINTS_" + std::to_string(set),
                          &joints) ||
                    !Read(weightsIndex, weightRule, g, what + " WEIGHTS_" + std::to_string(set),
                          &weights))
                    return false;
                for (size_t v = 0; v < g; ++v)
                    for (int c = 0; c < 4; ++c) {
                        const double weight = weights.values[4 * v + static_cast<size_t>(c)];
                        // Unused slots have weight 0, and what joint they name does not matter.
                        // Skipping them before the joint check also avoids making bones that
                        // influence no vertex.
                        if (!(weight > 0.0))
                            continue;
                        const double joint = joints.values[4 * v + static_cast<size_t>(c)];
                        if (joint >= static_cast<double>(skin.joints.size()))
                            return Fail(what + " names joint " +
                                        std::to_string(static_cast<int>(joint)) + " of a skin of " +
                                        std::to_string(skin.joints.size()));
                        int bone = 0;
                        if (!Bone(node.skin, static_cast<int>(joint), &bone))
                            return false;
                        influences[v].push_back({bone, weight});
                    }
            }
        }

        // Transform: skinned meshes are in their bind pose already.
        const Matrix m = skinned ? Identity() : world;
        // An exact comparison. With the identity, positions and normals are passed on as read,
        // without arithmetic that could alter their last digits or rescale a normal.
        const bool identity = m == Identity();
        double normalMatrix[9];
        double det = 0.0;
        {
            const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], gg = m[2],
                         h = m[6], k = m[10];
            // The determinant of the upper 3 by 3 part; its sign tells whether the transform
            // mirrors. A scale of (-1, 1, 1) gives -1.
            det = a * (e * k - f * h) - b * (d * k - f * gg) + c * (d * h - e * gg);
            // Cofactor matrix: the inverse transpose up to a scale.
            const double cof[9] = {e * k - f * h,    -(d * k - f * gg), d * h - e * gg,
                                   -(b * k - c * h), a * k - c * gg,    -(a * h - b * gg),
                                   b * f - c * e,    -(a * f - c * d),  a * e - b * d};
            std::copy(cof, cof + 9, normalMatrix);
        }
        auto transformPoint = [&](const double* in, float* out) {
            for (int r = 0; r < 3; ++r) {
                const double v = identity ? in[r]
                                          : m[static_cast<size_t>(r)] * in[0] +
                                                m[static_cast<size_t>(4 + r)] * in[1] +
                                                m[static_cast<size_t>(8 + r)] * in[2] +
                                                m[static_cast<size_t>(12 + r)];
                out[r] = static_cast<float>(v);
            }
        };
        auto transformNormal = [&](const double* in, float* out) {
            if (identity) {
                for (int r = 0; r < 3; ++r)
                    out[r] = static_cast<float>(in[r]);
                return;
            }
            double v[3];
            for (int r = 0; r < 3; ++r)
                v[r] = normalMatrix[r * 3] * in[0] + normalMatrix[r * 3 + 1] * in[1] +
                       normalMatrix[r * 3 + 2] * in[2];
            const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int r = 0; r < 3; ++r)
                out[r] = static_cast<float>(length > 0 ? v[r] / length : 0.0);
        };
        // The work is done in double, so a finite result can still become infinite when stored as
        // float. This is tested after the conversion.
        auto checkFinite = [&](const float* v, int n) {
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(v[i]))
                    return Fail(what + ": its node transform takes a value beyond single "
                                       "precision");
            return true;
        };

        HostMesh out;
        out.name = HostName(name, kHostNameLimit);
        out.flags = gmdc::kBaseMeshFlags;
        out.vertices.resize(g);
        int weightsPerVertex = 0;
        for (size_t v = 0; v < g; ++v) {
            HostVertex& vertex = out.vertices[v];
            transformPoint(&positions.values[3 * v], vertex.position);
            if (!checkFinite(vertex.position, 3))
                return false;
            // The influence list of an unskinned vertex is empty, so used is 0 and the vertex gets
            // bone index -1. Otherwise slot 0 holds the heaviest bone.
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
            if (!Read(normalIndex, FloatRule(TINYGLTF_TYPE_VEC3), g, what + " NORMAL",
                      &normalValues))
                return false;
            for (size_t v = 0; v < g; ++v)
                transformNormal(&normalValues.values[3 * v], &normals[3 * v]);
        }
        const int texIndex = attribute("TEXCOORD_0");
        if (texIndex >= 0) {
            AccessorRule rule;
            rule.types = {TINYGLTF_TYPE_VEC2};
            rule.componentTypes = {TINYGLTF_COMPONENT_TYPE_FLOAT,
                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
            rule.allowNormalized = true;
            AccessorValues values;
            if (!Read(texIndex, rule, g, what + " TEXCOORD_0", &values))
                return false;
            for (size_t i = 0; i < 2 * g; ++i)
                texCoords[i] = static_cast<float>(values.values[i]);
        } else {
            warnings_.push_back(what + " has no texture coordinates: they are made zero");
        }
        // Mirroring turns a triangle's winding around. Swapping its second and third corner
        // restores the facing, and both the computed normals and the output triangles must do so
        // alike.
        const bool flip = det < 0;
        const size_t triangleCount = corners.size() / 3;
        if (normalIndex < 0) {
            warnings_.push_back(what + " has no normals: they are computed from its triangles");
            std::vector<double> sum(3 * g, 0.0);
            for (size_t t = 0; t < triangleCount; ++t) {
                const float* a = out.vertices[corners[3 * t]].position;
                const float* b = out.vertices[corners[3 * t + (flip ? 2 : 1)]].position;
                const float* c = out.vertices[corners[3 * t + (flip ? 1 : 2)]].position;
                const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
                const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
                // The cross product is left at its own length, twice the triangle's area, so large
                // triangles weigh more in a shared vertex's normal and degenerate ones add
                // nothing.
                const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                     u[0] * w[1] - u[1] * w[0]};
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < 3; ++i)
                        sum[3 * corners[3 * t + static_cast<size_t>(k)] + static_cast<size_t>(i)] +=
                            n[i];
            }
            // A vertex that no triangle uses, or whose triangle normals cancel out, has a sum of
            // length zero and keeps a zero normal.
            for (size_t v = 0; v < g; ++v) {
                const double* s = &sum[3 * v];
                const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
                for (int i = 0; i < 3; ++i)
                    normals[3 * v + static_cast<size_t>(i)] = static_cast<float>(
                        length > 0 && std::isfinite(length) ? s[i] / length : 0.0);
            }
        }
        out.triangles.resize(triangleCount);
        // One number for the whole primitive, starting at 1, so it differs from the 0 that morph
        // meshes are given.
        const int smoothing = ordinal_ + 1;
        for (size_t t = 0; t < triangleCount; ++t) {
            HostTriangle& tri = out.triangles[t];
            tri.smoothingGroup = smoothing;
            for (int c = 0; c < 3; ++c) {
                // When flipping, corners 0, 1, 2 are taken from 0, 2, 1. Vertex number, normal and
                // texture coordinates all use the same v, so they move together.
                const int from = flip && c > 0 ? 3 - c : c;
                const uint32_t v = corners[3 * t + static_cast<size_t>(from)];
                tri.vertices[c] = static_cast<uint16_t>(v);
                std::copy(&normals[3 * v], &normals[3 * v] + 3, tri.normals[c]);
                std::copy(&texCoords[2 * v], &texCoords[2 * v] + 2, tri.texCoords[c]);
            }
        }

        // The comment the exporter reads.
        std::string group = HostName(name, 127);
        for (char& c : group)
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')
                c = '_';
        char line[300];
        std::snprintf(line, sizeof line, gmdc::kModelNameOpacityFormat, group.c_str(), -1L);
        out.comment = line;
        // Only the presence of tangents is noted; their values are not read.
        if (attribute("TANGENT") >= 0)
            out.comment += gmdc::kHasTangentArrayLine;
        // The number is the largest count of bones on any one vertex, from 1 to 3. A mesh with no
        // bound vertex gets no such line.
        if (weightsPerVertex > 0) {
            std::snprintf(line, sizeof line, gmdc::kNumSkinWgtsFormat, weightsPerVertex);
            out.comment += line;
        }
        // Saved before the ordinal advances, because the base's comment and the names of its morph
        // meshes must carry the same number.
        const int reference = ordinal_;
        if (!p.targets.empty()) {
            std::snprintf(line, sizeof line, gmdc::kMorphRefNumFormat, reference);
            out.comment += line;
        }
        ++ordinal_;

        // Morph targets: copies of the base with the deltas added.
        std::vector<HostMesh> morphs;
        const tinygltf::Value* labels = nullptr;
        if (mesh.extras.IsObject() && mesh.extras.Has("targetNames") &&
            mesh.extras.Get("targetNames").IsArray())
            labels = &mesh.extras.Get("targetNames");
        for (size_t k = 0; k < p.targets.size(); ++k) {
            const auto& target = p.targets[k];
            const auto find = [&](const char* key) {
                const auto it = target.find(key);
                return it == target.end() ? -1 : it->second;
            };
            HostMesh morph;
            char morphName[64];
            std::snprintf(morphName, sizeof morphName, gmdc::kMorphMeshNameFormat, reference,
                          static_cast<int>(k));
            morph.name = morphName;
            std::string label;
            if (labels != nullptr && k < labels->ArrayLen() &&
                labels->Get(static_cast<int>(k)).IsString())
                label = HostName(labels->Get(static_cast<int>(k)).Get<std::string>(), 255);
            if (label.empty())
                label = "morph" + std::to_string(k);
            // A label is split at its first blank into two names: "Smile left side" gives "Smile"
            // and "left_side". Without a blank both names are the whole label. A part that comes
            // out empty, as from a leading blank, becomes morph and the target's number.
            const size_t blank = label.find(' ');
            std::string first = label.substr(0, blank);
            std::string second = blank == std::string::npos ? label : label.substr(blank + 1);
            for (std::string* s : {&first, &second}) {
                for (char& c : *s)
                    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')
                        c = '_';
                if (s->empty())
                    *s = "morph" + std::to_string(k);
                if (s->size() > 127)
                    s->resize(127);
            }
            std::snprintf(line, sizeof line, gmdc::kMorphNamesFormat, first.c_str(),
                          second.c_str());
            morph.comment = line;
            AccessorValues deltas, normalDeltas;
            const int dp = find("POSITION");
            // glTF gives a target NORMAL only to a base with NORMAL.
            const int dn = normalIndex >= 0 ? find("NORMAL") : -1;
            if (dp >= 0 &&
                !Read(dp, FloatRule(TINYGLTF_TYPE_VEC3), g,
                      what + " morph target " + std::to_string(k) + " POSITION", &deltas))
                return false;
            if (dn >= 0 &&
                !Read(dn, FloatRule(TINYGLTF_TYPE_VEC3), g,
                      what + " morph target " + std::to_string(k) + " NORMAL", &normalDeltas))
                return false;
            morph.vertices.resize(g);
            // A target without normals of its own keeps those of the base, whether read or
            // computed.
            std::vector<float> morphNormals = normals;
            for (size_t v = 0; v < g; ++v) {
                HostVertex& vertex = morph.vertices[v];
                vertex.boneIndex = 255;
                double local[3];
                // Deltas are added before the node transform. Transforming a delta by itself as a
                // point would add the node's translation a second time. A target without positions
                // repeats the base shape.
                for (int c = 0; c < 3; ++c)
                    local[c] = positions.values[3 * v + static_cast<size_t>(c)] +
                               (dp >= 0 ? deltas.values[3 * v + static_cast<size_t>(c)] : 0.0);
                transformPoint(local, vertex.position);
                if (!checkFinite(vertex.position, 3))
                    return false;
                if (dn >= 0) {
                    double n[3];
                    for (int c = 0; c < 3; ++c)
                        n[c] = normalValues.values[3 * v + static_cast<size_t>(c)] +
                               normalDeltas.values[3 * v + static_cast<size_t>(c)];
                    transformNormal(n, &morphNormals[3 * v]);
                    if (!checkFinite(&morphNormals[3 * v], 3))
                        return false;
                }
            }
            // The copy brings along the corner order, already flipped where needed, and the
            // texture coordinates. Normals are then looked up by the final vertex numbers, so no
            // second flip is needed.
            morph.triangles = out.triangles;
            for (HostTriangle& tri : morph.triangles) {
                tri.smoothingGroup = 0;
                for (int c = 0; c < 3; ++c)
                    std::copy(&morphNormals[3 * tri.vertices[c]],
                              &morphNormals[3 * tri.vertices[c]] + 3, tri.normals[c]);
            }
            morphs.push_back(std::move(morph));
        }
        model_.meshes.push_back(std::move(out));
        for (HostMesh& morph : morphs)
            model_.meshes.push_back(std::move(morph));
        return true;
    }

    const tinygltf::Model& g_;
    HostModel& model_;
    std::vector<std::string>& warnings_;
    std::string* error_ = nullptr;
    // From glTF node index to index in the model's bones.
    std::map<int, int> boneOfNode_;
    // Inverse bind matrices by skin index, one for each joint, filled by SkinMatrices.
    std::map<int, std::vector<Matrix>> matrices_;
    // Counts the primitives converted so far across all nodes. It feeds made-up names, smoothing
    // groups and morph references.
    int ordinal_ = 0;
    size_t totalVertices_ = 0, totalCorners_ = 0;
    bool moreThanThree_ = false;
};

} // namespace

// Starts a fresh reader for each call, so no bones or counters carry over from another file. The
// three pointers must not be null; error is written only on failure, while warnings may have been
// added in either case.
bool ReadForeign(const tinygltf::Model& gltf, HostModel* model, std::vector<std::string>* warnings,
                 std::string* error) {
    ForeignReader reader(gltf, model, warnings);
    return reader.Read(error);
}

} // namespace gmdc_gltf
