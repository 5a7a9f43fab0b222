#include "image_data.h"
#include "look_finder.h"
#include "material_definition.h"
#include "name_hash.h"

#include <set>
#include <utility>

namespace gmdc_package {

using gmdc_host::Result;

namespace {

using Key = std::pair<size_t, size_t>;
Key KeyOf(const Location& at) {
    return {at.package, at.entry};
}

template <typename T, typename Reader>
std::optional<T> ReadAt(const PackageSet& set, const Location& at, Reader read,
                        std::vector<std::string>& damaged) {
    Result<std::vector<unsigned char>> bytes = set.Resource(at);
    if (!bytes.ok()) {
        damaged.push_back(bytes.message());
        return std::nullopt;
    }
    Result<T> value = read(bytes.value(), set.Describe(at));
    if (!value.ok()) {
        damaged.push_back(value.message());
        return std::nullopt;
    }
    return std::move(value.value());
}

} // namespace

struct LookFinder::Cache {
    bool indexed = false;
    std::vector<std::string> damaged;
    std::vector<Found<GeometryNode>> gmnds;
    std::vector<Found<Shape>> shapes;
    std::vector<Found<ResourceNode>> scenes;
    std::vector<Found<MaterialOverride>> mmats;
    std::map<Key, std::vector<size_t>> gmndsOfMesh;          // GMDC -> geometry nodes linking it
    std::map<Key, std::vector<size_t>> shapesOfGmnd;         // GMND -> shapes naming it
    std::map<Key, std::vector<size_t>> scenesOfShape;        // SHPE -> scene resources placing it
    std::map<std::string, std::vector<size_t>> mmatsOfModel; // hashed CRES name -> recolours

    struct MaterialHit {
        std::optional<Material> material;
        std::string problem;
    };
    std::map<Key, MaterialHit> materials;
    struct TextureHit {
        std::optional<TextureLevel> texture;
        std::string problem;
    };
    std::map<Key, TextureHit> textures;
};

LookFinder::LookFinder(const PackageSet& set) : set_(set), cache_(std::make_unique<Cache>()) {}
LookFinder::~LookFinder() = default;

const std::vector<std::string>& LookFinder::damaged() const {
    return cache_->damaged;
}

MeshScene LookFinder::Scene(const Location& mesh) {
    Cache& c = *cache_;
    if (!c.indexed) {
        c.indexed = true;
        for (const Location& at : set_.OfType(kTypeGmnd)) {
            if (auto node = ReadAt<GeometryNode>(set_, at, ReadGeometryNode, c.damaged)) {
                if (node->geometry) {
                    if (auto target = set_.FollowLink(*node->geometry, at)) {
                        c.gmndsOfMesh[KeyOf(*target)].push_back(c.gmnds.size());
                    }
                }
                c.gmnds.push_back({at, std::move(*node)});
            }
        }
        for (const Location& at : set_.OfType(kTypeShpe)) {
            auto shape = ReadAt<Shape>(set_, at, ReadShape, c.damaged);
            if (!shape) {
                continue;
            }
            std::set<Key> named;
            for (const ShapeItem& item : shape->items) {
                std::optional<Location> target;
                if (!item.gmndName.empty()) {
                    target = set_.Resolve(item.gmndName, kTypeGmnd, "_gmnd", at).found;
                } else if (item.link) {
                    target = set_.FollowLink(*item.link, at);
                }
                if (target && named.insert(KeyOf(*target)).second) {
                    c.shapesOfGmnd[KeyOf(*target)].push_back(c.shapes.size());
                }
            }
            c.shapes.push_back({at, std::move(*shape)});
        }
        for (const Location& at : set_.OfType(kTypeCres)) {
            auto scene = ReadAt<ResourceNode>(set_, at, ReadResourceNode, c.damaged);
            if (!scene) {
                continue;
            }
            std::set<Key> placed;
            for (const SceneNode& node : scene->nodes) {
                for (const ResourceKey& link : node.shapes) {
                    auto target = set_.FollowLink(link, at);
                    if (target && placed.insert(KeyOf(*target)).second) {
                        c.scenesOfShape[KeyOf(*target)].push_back(c.scenes.size());
                    }
                }
            }
            c.scenes.push_back({at, std::move(*scene)});
        }
        for (const Location& at : set_.OfType(kTypeMmat)) {
            if (auto mmat = ReadAt<MaterialOverride>(set_, at, ReadMaterialOverride, c.damaged)) {
                if (!mmat->modelName.empty()) {
                    c.mmatsOfModel[HashedName(WithSuffix(mmat->modelName, "_cres"))].push_back(
                        c.mmats.size());
                }
                c.mmats.push_back({at, std::move(*mmat)});
            }
        }
    }

    MeshScene scene;
    scene.mesh = mesh;
    std::vector<std::string> problems;
    scene.container = ReadAt<ContainerSummary>(set_, mesh, ReadContainerSummary, problems);
    for (std::string& p : problems) {
        scene.warnings.push_back(std::move(p));
    }
    std::set<size_t> shapeSeen;
    for (size_t g : c.gmndsOfMesh[KeyOf(mesh)]) {
        scene.geometryNodes.push_back(c.gmnds[g]);
        for (size_t s : c.shapesOfGmnd[KeyOf(c.gmnds[g].at)]) {
            if (shapeSeen.insert(s).second) {
                scene.shapes.push_back(c.shapes[s]);
            }
        }
    }
    for (const Found<Shape>& shape : scene.shapes) {
        const auto it = c.scenesOfShape.find(KeyOf(shape.at));
        if (it != c.scenesOfShape.end() && !it->second.empty()) {
            scene.scene = c.scenes[it->second.front()];
            break;
        }
    }
    if (scene.scene && !scene.scene->value.complete) {
        scene.warnings.push_back(set_.Describe(scene.scene->at) + ": a " +
                                 scene.scene->value.stoppedAt +
                                 " block is not read; the nodes after it are left out");
    }
    if (scene.scene && scene.container) {
        const auto it =
            c.mmatsOfModel.find(HashedName(WithSuffix(scene.scene->value.name, "_cres")));
        if (it != c.mmatsOfModel.end()) {
            for (size_t m : it->second) {
                bool fits = false;
                for (const ContainerGroup& group : scene.container->groups) {
                    fits = fits || group.name == c.mmats[m].value.subsetName;
                }
                (fits ? scene.recolours : scene.strayRecolours).push_back(c.mmats[m]);
            }
        }
    }
    return scene;
}

namespace {

struct MaterialFound {
    std::optional<Location> at;
    std::optional<Material> material;
    std::string problem;
};

MaterialFound FindMaterial(const PackageSet& set, LookFinder::Cache& c, const std::string& name,
                           const Location& referrer) {
    MaterialFound out;
    const Lookup lookup = set.Resolve(name, kTypeTxmt, "_txmt", referrer);
    if (!lookup.found) {
        out.problem = "material: no " + lookup.looked;
        return out;
    }
    out.at = lookup.found;
    auto it = c.materials.find(KeyOf(*lookup.found));
    if (it == c.materials.end()) {
        LookFinder::Cache::MaterialHit hit;
        std::vector<std::string> problems;
        hit.material = ReadAt<Material>(set, *lookup.found, ReadMaterialDefinition, problems);
        if (!hit.material) {
            hit.problem = "material: " + problems.front();
        }
        it = c.materials.emplace(KeyOf(*lookup.found), std::move(hit)).first;
    }
    out.material = it->second.material;
    out.problem = it->second.problem;
    return out;
}

LookFinder::Cache::TextureHit LoadTexture(const PackageSet& set, const Location& at) {
    LookFinder::Cache::TextureHit hit;
    std::vector<std::string> problems;
    std::optional<ImageData> image = ReadAt<ImageData>(set, at, ReadImageData, problems);
    if (!image) {
        hit.problem = "texture: " + problems.front();
        return hit;
    }
    if (image->mips.empty()) {
        hit.problem = "texture: " + set.Describe(at) + " holds no image";
        return hit;
    }
    TextureLevel level;
    level.name = image->name;
    level.key = set.entry(at).key;
    level.format = image->format;
    ImageMip& largest = image->mips.back();
    if (largest.lifoName.empty()) {
        level.width = image->width;
        level.height = image->height;
        level.data = std::move(largest.data);
    } else {
        const Lookup lookup = set.Resolve(largest.lifoName, kTypeLifo, "_lifo", at);
        if (!lookup.found) {
            hit.problem = "texture level: no " + lookup.looked;
            return hit;
        }
        std::optional<LevelInfo> lifo =
            ReadAt<LevelInfo>(set, *lookup.found, ReadLevelInfo, problems);
        if (!lifo) {
            hit.problem = "texture level: " + problems.front();
            return hit;
        }
        level.width = lifo->width;
        level.height = lifo->height;
        level.data = std::move(lifo->data);
    }
    hit.texture = std::move(level);
    return hit;
}

// The base texture of a material, when it names one and does not disable it.
void FindTexture(const PackageSet& set, LookFinder::Cache& c, const Material& material,
                 const Location& materialAt, std::optional<TextureLevel>& texture,
                 std::vector<std::string>& missing) {
    const std::string* name = material.Property("stdMatBaseTextureName");
    if (!name || name->empty() || !PropertyFlag(material, "stdMatBaseTextureEnabled", true)) {
        return;
    }
    const Lookup lookup = set.Resolve(*name, kTypeTxtr, "_txtr", materialAt);
    if (!lookup.found) {
        missing.push_back("texture: no " + lookup.looked);
        return;
    }
    auto it = c.textures.find(KeyOf(*lookup.found));
    if (it == c.textures.end()) {
        it = c.textures.emplace(KeyOf(*lookup.found), LoadTexture(set, *lookup.found)).first;
    }
    if (it->second.texture) {
        texture = it->second.texture;
    } else {
        missing.push_back(it->second.problem);
    }
}

void AddJoints(const ResourceNode& scene, MeshLook& look) {
    const size_t n = scene.nodes.size();
    std::vector<long> parent(n, -1);
    for (size_t i = 0; i < n; ++i) {
        for (uint32_t child : scene.nodes[i].children) {
            if (child < n && child != i && parent[child] < 0) {
                parent[child] = static_cast<long>(i);
            }
        }
    }
    // a node is kept when it drives a joint or lies above one that does
    std::vector<bool> keep(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (!scene.nodes[i].hasTransform || scene.nodes[i].joint == kNoJoint) {
            continue;
        }
        // note: bounded by the node count, so a cycle of child links ends
        size_t at = i;
        for (size_t steps = 0; steps <= n && !keep[at]; ++steps) {
            if (!scene.nodes[at].hasTransform) {
                break;
            }
            keep[at] = true;
            if (parent[at] < 0) {
                break;
            }
            at = static_cast<size_t>(parent[at]);
        }
    }
    std::vector<int> indexOf(n, -1);
    for (size_t i = 0; i < n; ++i) {
        if (keep[i]) {
            indexOf[i] = static_cast<int>(look.joints.size());
            SceneJoint joint;
            joint.name = scene.nodes[i].name;
            for (int k = 0; k < 3; ++k) {
                joint.translation[k] = scene.nodes[i].translation[k];
            }
            for (int k = 0; k < 4; ++k) {
                joint.rotation[k] = scene.nodes[i].rotation[k];
            }
            joint.joint = scene.nodes[i].joint == kNoJoint
                              ? -1
                              : static_cast<int32_t>(scene.nodes[i].joint & 0x7FFFFFFFu);
            look.joints.push_back(joint);
        }
    }
    // parents come after the pass: a parent may sit at a later block
    for (size_t i = 0; i < n; ++i) {
        if (indexOf[i] >= 0 && parent[i] >= 0) {
            const int p = indexOf[static_cast<size_t>(parent[i])];
            // a cycle keeps its first node a root
            look.joints[static_cast<size_t>(indexOf[i])].parent = p;
        }
    }
    // break any cycle left: walk up from each joint; a joint met twice loses its parent
    for (size_t i = 0; i < look.joints.size(); ++i) {
        std::vector<bool> seen(look.joints.size(), false);
        int at = static_cast<int>(i);
        while (at >= 0) {
            if (seen[static_cast<size_t>(at)]) {
                look.joints[static_cast<size_t>(at)].parent = -1;
                break;
            }
            seen[static_cast<size_t>(at)] = true;
            at = look.joints[static_cast<size_t>(at)].parent;
        }
    }
}

} // namespace

MeshLook LookFinder::Look(const Location& mesh) {
    return Look(Scene(mesh));
}

MeshLook LookFinder::Look(const MeshScene& scene) {
    Cache& c = *cache_;
    MeshLook look;
    look.warnings = scene.warnings;
    if (!scene.container) {
        return look;
    }
    const ContainerSummary& container = *scene.container;
    look.bodyMesh = container.joints.size() == kBodySkeletonJoints;
    for (const ContainerGroup& group : container.groups) {
        GroupLook g;
        g.group = group.name;
        const ShapePart* part = nullptr;
        const Found<Shape>* shape = nullptr;
        for (const Found<Shape>& s : scene.shapes) {
            for (const ShapePart& p : s.value.parts) {
                if (!part && p.group == group.name) {
                    part = &p;
                    shape = &s;
                }
            }
        }
        if (!part) {
            if (scene.geometryNodes.empty()) {
                g.missing.push_back("geometry node: none links this mesh in " +
                                    std::to_string(set_.size()) + " package" +
                                    (set_.size() == 1 ? "" : "s"));
            } else if (scene.shapes.empty()) {
                g.missing.push_back("shape: none names the geometry node " +
                                    scene.geometryNodes.front().value.name + " in " +
                                    std::to_string(set_.size()) + " package" +
                                    (set_.size() == 1 ? "" : "s"));
            } else {
                g.missing.push_back("shape part: no part of " + scene.shapes.front().value.name +
                                    " names the group");
            }
            look.groups.push_back(std::move(g));
            continue;
        }
        MaterialFound m = FindMaterial(set_, c, part->material, shape->at);
        if (!m.material) {
            g.missing.push_back(m.problem);
        } else {
            FindTexture(set_, c, *m.material, *m.at, g.texture, g.missing);
            g.material = std::move(m.material);
        }
        look.groups.push_back(std::move(g));
    }
    for (const Found<MaterialOverride>& mmat : scene.recolours) {
        Recolour r;
        r.name = mmat.value.name;
        r.family = mmat.value.family;
        r.subset = mmat.value.subsetName;
        MaterialFound m = FindMaterial(set_, c, mmat.value.name, mmat.at);
        if (!m.material) {
            look.warnings.push_back("recolour " + r.name + " of " + r.subset + ": " + m.problem);
        } else {
            std::vector<std::string> missing;
            FindTexture(set_, c, *m.material, *m.at, r.texture, missing);
            for (const std::string& text : missing) {
                look.warnings.push_back("recolour " + r.name + " of " + r.subset + ": " + text);
            }
            r.material = std::move(m.material);
        }
        look.recolours.push_back(std::move(r));
    }
    if (scene.scene) {
        AddJoints(scene.scene->value, look);
    }
    return look;
}

} // namespace gmdc_package
