/*
 * Checks a glTF model's node graph and default scene and computes the nodes' world matrices,
 * ending at the first failure. The parents come first, since both the world matrices and the
 * scene's roots are worked out from them. WorldMatrices also proves that every node hangs below a
 * root, which lets the scene be walked afterwards without a guard against cycles. Hierarchy and
 * transforms are checked for the whole file, but mesh and skin references only for the nodes of
 * the scene. The walks use stacks of their own instead of recursion, so a deep hierarchy does not
 * use up the call stack.
 */
#include "gltf_scene_check.h"

#include <algorithm>
#include <cmath>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;
using gmdc_host::Status;

namespace {

// True for an empty vector as well, so a transform part the node leaves out passes.
bool AllFinite(const std::vector<double>& values) {
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A matrix wins: when the node has one, its translation, rotation and scale are not looked at.
// Otherwise the result is translation times rotation times scale, with the neutral value for each
// part left out. out is written only on success.
Status LocalMatrix(const tinygltf::Node& node, Matrix* out) {
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16 || !AllFinite(node.matrix)) {
            return Failure("node \"" + node.name + "\" has a matrix that is not 16 finite numbers");
        }
        std::copy(node.matrix.begin(), node.matrix.end(), out->begin());
        return {};
    }
    // The sizes must be checked before the copies below, which write into arrays of 3 and 4
    // doubles and would run past them. An empty part copies nothing and leaves its default.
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
    // Rotate gives a pure rotation only for a unit quaternion, and a file's need not be one.
    q = Normalised(q);
    Matrix m{};
    // Each column is a unit axis, rotated and then scaled. Without a rotation, a scale of (2, 3,
    // 4) puts 2, 3 and 4 into m[0], m[5] and m[10].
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

// The parent of every node (-1 for a root), or why the nodes form no forest.
Result<std::vector<int>> Parents(const tinygltf::Model& g) {
    const size_t count = g.nodes.size();
    std::vector<int> parents(count, -1);
    for (size_t n = 0; n < count; ++n)
        for (int child : g.nodes[n].children) {
            if (child < 0 || static_cast<size_t>(child) >= count)
                return Failure("node " + std::to_string(n) + " has a child " +
                               std::to_string(child) + " that does not exist");
            // A second claim is caught whether it comes from another node or from one list naming
            // the child twice. A node that is its own child needs the second test, as its parent
            // is still -1. Longer cycles pass here, because each of their nodes has just one
            // parent; WorldMatrices finds those.
            if (parents[static_cast<size_t>(child)] >= 0 || static_cast<size_t>(child) == n)
                return Failure("the node hierarchy is not a tree: node " + std::to_string(child) +
                               " has more than one parent");
            parents[static_cast<size_t>(child)] = static_cast<int>(n);
        }
    return parents;
}

// The world matrix of every node, or why one cannot be had (a transform that
// is not finite, a cycle).
Result<std::vector<Matrix>> WorldMatrices(const tinygltf::Model& g,
                                          const std::vector<int>& parents) {
    const size_t count = g.nodes.size();
    std::vector<Matrix> world(count, Identity());
    std::vector<char> reached(count, 0);
    std::vector<std::pair<int, Matrix>> stack;
    // Pushed from last to first, so the roots are popped in rising order.
    for (size_t n = count; n-- > 0;)
        if (parents[n] < 0)
            stack.emplace_back(static_cast<int>(n), Identity());
    while (!stack.empty()) {
        // A copy, not a reference: pop_back destroys the entry.
        const auto [index, parent] = stack.back();
        stack.pop_back();
        const tinygltf::Node& node = g.nodes[static_cast<size_t>(index)];
        Matrix local;
        if (Status status = LocalMatrix(node, &local); !status.ok())
            return status;
        reached[static_cast<size_t>(index)] = 1;
        world[static_cast<size_t>(index)] = Multiply(parent, local);
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
            stack.emplace_back(*child, world[static_cast<size_t>(index)]);
    }
    // Nodes in a cycle all have a parent, so none is pushed as a root and the walk never enters
    // the cycle. With 0 and 1 each the child of the other, the stack starts empty and node 0 is
    // reported.
    for (size_t n = 0; n < count; ++n)
        if (!reached[n])
            return Failure("the node hierarchy is not a tree: node " + std::to_string(n) +
                           " is in a cycle");
    return world;
}

// The roots of the default scene (scene, else the first; without scenes every
// root node).
Result<std::vector<int>> SceneRoots(const tinygltf::Model& g, const std::vector<int>& parents,
                                    std::vector<std::string>* warnings) {
    const size_t count = g.nodes.size();
    std::vector<int> roots;
    if (g.scenes.empty()) {
        for (size_t n = 0; n < count; ++n)
            if (parents[n] < 0)
                roots.push_back(static_cast<int>(n));
        return roots;
    }
    int chosen = g.defaultScene;
    // A file that names no default scene has -1 here and gets the first one, as does an index past
    // the end.
    if (chosen < 0 || static_cast<size_t>(chosen) >= g.scenes.size())
        chosen = 0;
    if (g.scenes.size() > 1)
        warnings->push_back("the file has " + std::to_string(g.scenes.size()) + " scenes; scene " +
                            std::to_string(chosen) + " is converted");
    for (int n : g.scenes[static_cast<size_t>(chosen)].nodes) {
        if (n < 0 || static_cast<size_t>(n) >= count)
            return Failure("the scene names node " + std::to_string(n) + ", which does not exist");
        // With roots alone allowed, no listed node's world matrix depends on an ancestor outside
        // the scene.
        if (parents[static_cast<size_t>(n)] >= 0)
            return Failure("the scene names node " + std::to_string(n) + ", which is not a root");
        roots.push_back(n);
    }
    return roots;
}

} // namespace

Result<CheckedScene> CheckScene(const tinygltf::Model& g, const NodeRecords& records) {
    CheckedScene out;
    const size_t count = g.nodes.size();
    Result<std::vector<int>> parents = Parents(g);
    if (!parents.ok())
        return parents.status();
    Result<std::vector<Matrix>> world = WorldMatrices(g, parents.value());
    if (!world.ok())
        return world.status();
    out.world = std::move(world.value());
    Result<std::vector<int>> roots = SceneRoots(g, parents.value(), &out.warnings);
    if (!roots.ok())
        return roots.status();

    // The scene's nodes depth first; mesh nodes among them.
    std::vector<char> listed(count, 0);
    // Reversed, like the children below, so that the first is popped first: roots 4 and 7, where 4
    // has the children 5 and 6, give 4, 5, 6, 7.
    std::vector<int> order(roots.value().rbegin(), roots.value().rend());
    while (!order.empty()) {
        const int index = order.back();
        order.pop_back();
        // As every node has one parent at most and the scene names only roots, a repeat can only
        // be a root listed twice.
        if (listed[static_cast<size_t>(index)])
            return Failure("the scene names node " + std::to_string(index) + " twice");
        listed[static_cast<size_t>(index)] = 1;
        out.nodes.push_back(index);
        const tinygltf::Node& node = g.nodes[static_cast<size_t>(index)];
        // A record alone is enough, so a node in meshNodes may have a negative mesh index, and
        // whoever uses it has to test for that.
        if (node.mesh >= 0 || records.Mesh(index) != nullptr)
            out.meshNodes.push_back(index);
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
            order.push_back(*child);
    }
    for (int n : out.meshNodes) {
        const tinygltf::Node& node = g.nodes[static_cast<size_t>(n)];
        if (node.mesh >= 0 && static_cast<size_t>(node.mesh) >= g.meshes.size())
            return Failure("node " + std::to_string(n) + " names mesh " +
                           std::to_string(node.mesh) + ", which does not exist");
    }

    // The skins mesh nodes use, and their joints.
    for (int n : out.meshNodes) {
        const int skin = g.nodes[static_cast<size_t>(n)].skin;
        if (skin < 0)
            continue;
        if (static_cast<size_t>(skin) >= g.skins.size())
            return Failure("node " + std::to_string(n) + " names skin " + std::to_string(skin) +
                           ", which does not exist");
        // Keeps first use and drops repeats: skins 3, 1, 3 give 3, 1.
        if (std::find(out.skins.begin(), out.skins.end(), skin) == out.skins.end())
            out.skins.push_back(skin);
    }
    // Joints may be any node of the file, in the scene or not, so the limit is the node count.
    for (int s : out.skins)
        for (int node : g.skins[static_cast<size_t>(s)].joints)
            if (node < 0 || static_cast<size_t>(node) >= count)
                return Failure("skin " + std::to_string(s) + " names node " + std::to_string(node) +
                               ", which does not exist");
    return out;
}

} // namespace gmdc_gltf
