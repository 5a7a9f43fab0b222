// check: the game's cross-checks between a mesh and the resources around it,
// as warnings (a modder may be mid-way): groups no shape part names, parts
// naming groups the mesh lacks, per-subset lists and recolours naming missing
// groups, joints the scene resource has no node for, and joints whose bind
// pose in the mesh differs from the scene node that places them.
#include "look_finder.h"
#include "mesh_lookup.h"
#include "package_cli.h"
#include "package_set.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace gmdc_host {

namespace {

using gmdc_package::ContainerSummary;
using gmdc_package::MeshScene;
using gmdc_package::ResourceNode;
using gmdc_package::SceneNode;

// How far a mesh's bind pose may lie from its scene node before check warns:
// 0.01 in translation (a real dresser, unedited, differs by 0.004) and 0.002
// in each quaternion component (about a quarter of a degree).
constexpr float kTranslationTolerance = 0.01f;
constexpr float kRotationTolerance = 0.002f;

struct Pose {
    std::array<float, 4> q{0, 0, 0, 1}; // x, y, z, w
    std::array<float, 3> t{0, 0, 0};
};

std::array<float, 4> Multiply(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

std::array<float, 3> Rotate(const std::array<float, 4>& q, const std::array<float, 3>& v) {
    const std::array<float, 4> p{v[0], v[1], v[2], 0};
    const std::array<float, 4> conj{-q[0], -q[1], -q[2], q[3]};
    const std::array<float, 4> r = Multiply(Multiply(q, p), conj);
    return {r[0], r[1], r[2]};
}

// World poses of a scene's nodes, parent world x (rotation, translation) up
// the tree, each node's found once: a walk up stops at a node already known,
// a root, a node without a transform, or a loop of child links.
class WorldPoses {
  public:
    WorldPoses(const ResourceNode& scene, const std::vector<long>& parent)
        : scene_(scene), parent_(parent), known_(scene.nodes.size(), false),
          onChain_(scene.nodes.size(), false), pose_(scene.nodes.size()) {}

    const Pose& Of(size_t node) {
        std::vector<size_t> chain;
        Pose base;
        for (size_t at = node;;) {
            if (known_[at]) {
                base = pose_[at];
                break;
            }
            if (!scene_.nodes[at].hasTransform || onChain_[at]) {
                break;
            }
            chain.push_back(at);
            onChain_[at] = true;
            if (parent_[at] < 0) {
                break;
            }
            at = static_cast<size_t>(parent_[at]);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const SceneNode& n = scene_.nodes[*it];
            const std::array<float, 4> q{n.rotation[0], n.rotation[1], n.rotation[2],
                                         n.rotation[3]};
            const std::array<float, 3> t{n.translation[0], n.translation[1], n.translation[2]};
            const std::array<float, 3> moved = Rotate(base.q, t);
            base.t = {base.t[0] + moved[0], base.t[1] + moved[1], base.t[2] + moved[2]};
            base.q = Multiply(base.q, q);
            pose_[*it] = base;
            known_[*it] = true;
            onChain_[*it] = false;
        }
        return pose_[node];
    }

  private:
    const ResourceNode& scene_;
    const std::vector<long>& parent_;
    std::vector<bool> known_;
    std::vector<bool> onChain_;
    std::vector<Pose> pose_;
};

// The bind pose a joint should have: the inverse of its node's world pose.
Pose Inverse(const Pose& p) {
    Pose inv;
    inv.q = {-p.q[0], -p.q[1], -p.q[2], p.q[3]};
    const std::array<float, 3> t = Rotate(inv.q, p.t);
    inv.t = {-t[0], -t[1], -t[2]};
    return inv;
}

bool Differs(const Pose& expected, const std::array<float, 7>& joint, float& worst) {
    float q = 0, qn = 0, t = 0;
    for (size_t k = 0; k < 4; ++k) {
        q = std::fmax(q, std::fabs(joint[k] - expected.q[k]));
        qn = std::fmax(qn, std::fabs(joint[k] + expected.q[k]));
    }
    q = std::fmin(q, qn); // q and -q are the same rotation
    for (size_t k = 0; k < 3; ++k) {
        t = std::fmax(t, std::fabs(joint[4 + k] - expected.t[k]));
    }
    worst = std::fmax(q, t);
    return !(q <= kRotationTolerance) || !(t <= kTranslationTolerance);
}

// The group names of the other meshes a shape names: a shape of several
// meshes has parts for all their groups.
std::set<std::string> OtherMeshesGroups(const gmdc_package::PackageSet& set,
                                        const gmdc_package::LookFinder& finder,
                                        const gmdc_package::Location& shape,
                                        const gmdc_package::Location& mesh) {
    std::set<std::string> out;
    for (const gmdc_package::Location& other : finder.MeshesOfShape(shape)) {
        if (other == mesh) {
            continue;
        }
        const Result<std::vector<unsigned char>> bytes = set.Resource(other);
        if (!bytes.ok()) {
            continue;
        }
        const Result<ContainerSummary> summary =
            gmdc_package::ReadContainerSummary(bytes.value(), set.Describe(other));
        if (summary.ok()) {
            for (const auto& g : summary.value().groups) {
                out.insert(g.name);
            }
        }
    }
    return out;
}

std::vector<std::string> CheckMesh(const gmdc_package::PackageSet& set,
                                   const gmdc_package::LookFinder& finder, const MeshScene& scene) {
    std::vector<std::string> out;
    const ContainerSummary& c = *scene.container;
    std::set<std::string> groups;
    for (const auto& g : c.groups) {
        groups.insert(g.name);
    }
    if (!scene.shapes.empty()) {
        std::set<std::string> named;
        for (const auto& shape : scene.shapes) {
            const std::set<std::string> others =
                OtherMeshesGroups(set, finder, shape.at, scene.mesh);
            for (const auto& part : shape.value.parts) {
                named.insert(part.group);
                if (!groups.count(part.group) && !others.count(part.group)) {
                    out.push_back("shape " + shape.value.name + " has a part for group \"" +
                                  part.group + "\", which the mesh lacks");
                }
            }
        }
        for (const auto& g : c.groups) {
            if (!named.count(g.name)) {
                out.push_back("group \"" + g.name +
                              "\" is named by no part of the object's shape: the game does not "
                              "draw it");
            }
        }
    }
    for (const auto& node : scene.geometryNodes) {
        for (const auto& mention : gmdc_package::SubsetMentions(node.value)) {
            if (!groups.count(mention.subset)) {
                out.push_back("geometry node " + node.value.name + " lists subset \"" +
                              mention.subset + "\" in " + mention.list + ", which the mesh lacks");
            }
        }
    }
    // a recolour of the object may be for a group of another of its meshes:
    // those the scene resource's shapes name
    std::set<std::string> sceneGroups;
    if (scene.scene && !scene.strayRecolours.empty()) {
        for (const SceneNode& node : scene.scene->value.nodes) {
            for (const gmdc_package::ResourceKey& link : node.shapes) {
                if (const auto shape = set.FollowLink(link, scene.scene->at)) {
                    const std::set<std::string> more =
                        OtherMeshesGroups(set, finder, *shape, scene.mesh);
                    sceneGroups.insert(more.begin(), more.end());
                }
            }
        }
    }
    for (const auto& mmat : scene.strayRecolours) {
        if (sceneGroups.count(mmat.value.subsetName)) {
            continue;
        }
        out.push_back("recolour " + mmat.value.name + " (family " + mmat.value.family +
                      ") is for subset \"" + mmat.value.subsetName + "\", which the mesh lacks");
    }
    if (!scene.scene) {
        return out;
    }
    const ResourceNode& cres = scene.scene->value;
    const size_t n = cres.nodes.size();
    std::vector<long> parent(n, -1);
    for (size_t i = 0; i < n; ++i) {
        for (uint32_t child : cres.nodes[i].children) {
            if (child < n && child != i && parent[child] < 0) {
                parent[child] = static_cast<long>(i);
            }
        }
    }
    std::set<uint32_t> used;
    for (const auto& g : c.groups) {
        used.insert(g.bones.begin(), g.bones.end());
    }
    std::map<uint32_t, size_t> nodeOfJoint; // the first node driving each joint
    for (size_t i = 0; i < n; ++i) {
        if (cres.nodes[i].hasTransform && cres.nodes[i].joint != gmdc_package::kNoJoint) {
            nodeOfJoint.emplace(cres.nodes[i].joint, i);
        }
    }
    WorldPoses world(cres, parent);
    for (size_t k = 0; k < c.joints.size(); ++k) {
        const auto found = nodeOfJoint.find(static_cast<uint32_t>(k));
        const long node = found == nodeOfJoint.end() ? -1 : static_cast<long>(found->second);
        if (node < 0) {
            // note: an unused joint without a node is normal (joint numbers need not be dense)
            if (used.count(static_cast<uint32_t>(k))) {
                out.push_back("joint " + std::to_string(k) + " has no node in scene " + cres.name);
            }
            continue;
        }
        float worst = 0;
        const Pose expected = Inverse(world.Of(static_cast<size_t>(node)));
        if (Differs(expected, c.joints[k], worst)) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.4g", static_cast<double>(worst));
            out.push_back("joint " + std::to_string(k) + " (" +
                          cres.nodes[static_cast<size_t>(node)].name +
                          "): its bind pose differs from the scene node that places it by " + buf +
                          "; in the game the pivot stays where " + cres.name + " puts it");
        }
    }
    return out;
}

} // namespace

int RunCheckCommand(const PackageOptions& options) {
    if (options.packages.empty()) {
        std::fprintf(stderr, "gmdc-host: check takes one or more packages\n");
        return 2;
    }
    gmdc_package::PackageSet set;
    std::vector<size_t> checked;
    int status = GatherPackages(options, &set, &checked);
    gmdc_package::LookFinder finder(set);
    for (size_t p : checked) {
        const std::vector<gmdc_package::MeshEntry> meshes =
            gmdc_package::ListMeshes(set.package(p));
        std::vector<size_t> chosen;
        if (options.mesh.empty()) {
            for (size_t i = 0; i < meshes.size(); ++i) {
                chosen.push_back(i);
            }
        } else {
            const Result<size_t> one =
                gmdc_package::ResolveMesh(meshes, options.mesh, set.package(p).path());
            if (!one.ok()) {
                std::fprintf(stderr, "gmdc-host: %s\n", one.message().c_str());
                status = 2;
                continue;
            }
            chosen.push_back(one.value());
        }
        for (size_t i : chosen) {
            const gmdc_package::MeshEntry& mesh = meshes[i];
            const MeshScene scene = finder.Scene(gmdc_package::Location{p, mesh.entry});
            const std::string label = (mesh.name.empty() ? "(unnamed)" : mesh.name) + " (" +
                                      gmdc_package::MeshKeyText(mesh.key) + ")";
            if (!scene.container) {
                std::printf("check %s: cannot check: %s\n", label.c_str(),
                            scene.warnings.empty() ? mesh.problem.c_str()
                                                   : scene.warnings.front().c_str());
                status = status == 0 ? 1 : status;
                continue;
            }
            const std::vector<std::string> warnings = CheckMesh(set, finder, scene);
            if (warnings.empty()) {
                std::printf("check %s: no warnings\n", label.c_str());
            } else {
                std::printf("check %s: %zu warning%s\n", label.c_str(), warnings.size(),
                            warnings.size() == 1 ? "" : "s");
            }
            for (const std::string& w : warnings) {
                std::printf("  warning: %s\n", w.c_str());
            }
            // note: said, not warned: a package of meshes alone is normal, but
            // a modder should know nothing was checked
            if (scene.geometryNodes.empty()) {
                std::printf("  note: no geometry node links this mesh in the %zu package%s read: "
                            "nothing to check it against\n",
                            set.size(), set.size() == 1 ? "" : "s");
            } else if (!scene.scene) {
                std::printf("  note: no scene resource places its shape: joints not checked\n");
            }
        }
    }
    for (const std::string& d : finder.damaged()) {
        std::fprintf(stderr, "gmdc-host: warning: %s\n", d.c_str());
    }
    return status;
}

} // namespace gmdc_host
