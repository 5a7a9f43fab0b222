/*
 * Finds what belongs to one mesh: its materials, base textures, recolours and joint tree. Stored
 * links mostly run towards the mesh, so IndexSet turns them round, and Scene follows them from
 * mesh to geometry node, shape and scene resource, collecting parsed copies. Look then resolves
 * names to materials and textures for each container group and fitting recolour, and flattens the
 * scene's nodes into joints. They share one Cache, which keeps materials and textures, with any
 * failure, for later groups and meshes. Scene runs IndexSet itself; damaged and MeshesOfShape only
 * read the cache, so they have nothing to give before that.
 */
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
// A location is identified by package and entry index, not by its resource key, so equal keys in
// two packages stay separate in the maps below.
Key KeyOf(const Location& at) {
    return {at.package, at.entry};
}

// Fetches the bytes and hands them to READ together with the location's description. A failure in
// either step appends exactly one message to DAMAGED and gives an empty result; callers that take
// problems.front() depend on that.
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

// The resource at AT parsed, from CACHE or read now and kept there; null
// (with a message) when it cannot be read.
template <typename T, typename Reader>
const T* Parsed(const PackageSet& set, std::map<Key, std::optional<T>>& cache, const Location& at,
                Reader read, std::vector<std::string>& problems) {
    auto it = cache.find(KeyOf(at));
    if (it == cache.end()) {
        // A failed read is stored too, as an empty optional. Its message therefore goes only to
        // the first caller that asks; later calls get null without a new message and without
        // reading again.
        it = cache.emplace(KeyOf(at), ReadAt<T>(set, at, read, problems)).first;
    }
    // The pointer goes into a std::map node, which stays in place when further entries are added,
    // so callers may hold it while other resources are parsed.
    return it->second ? &*it->second : nullptr;
}

} // namespace

// The set's links are found by reading its geometry nodes, shapes, scene
// resources and recolours once, keeping only where each one points; the
// resources themselves are kept parsed only once a mesh asked about uses them.
struct LookFinder::Cache {
    // Once this is set IndexSet returns at once, so packages added to the set after the first run
    // are not indexed.
    bool indexed = false;
    std::vector<std::string> damaged;
    std::map<Key, std::vector<Location>> gmndsOfMesh;          // GMDC -> geometry nodes linking it
    std::map<Key, Location> meshOfGmnd;                        // GMND -> the GMDC it links
    std::map<Key, std::vector<Location>> meshesOfShape;        // SHPE -> the GMDCs its items name
    std::map<Key, std::vector<Location>> shapesOfGmnd;         // GMND -> shapes naming it
    std::map<Key, std::vector<Location>> scenesOfShape;        // SHPE -> scene resources placing it
    // The key is the trimmed, lower-cased name text with its "_cres" suffix, not a numeric hash.
    std::map<std::string, std::vector<Location>> mmatsOfModel; // hashed CRES name -> recolours
    // parsed, once a mesh asked about uses them (an entry without a value
    // could not be read again)
    std::map<Key, std::optional<GeometryNode>> gmnds;
    std::map<Key, std::optional<Shape>> shapes;
    std::map<Key, std::optional<ResourceNode>> scenes;
    std::map<Key, std::optional<MaterialOverride>> mmats;

    // Holds either a material or the reason there is none. Keeping the text lets each group that
    // uses a broken material report it, where Parsed reports a failure only once.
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

// Returns a copy, so the caller's list does not change with the cache. A shape whose items lead to
// no indexed mesh gives an empty list.
std::vector<Location> LookFinder::MeshesOfShape(const Location& shape) const {
    const auto it = cache_->meshesOfShape.find(KeyOf(shape));
    return it == cache_->meshesOfShape.end() ? std::vector<Location>() : it->second;
}

// Nodes that merely sit above a joint carry joint -1 and are passed over even when the name
// matches, so a later node of the same name that does drive a joint is still found. The comparison
// is exact, including case.
int32_t JointNumberByName(const MeshLook& look, const std::string& name) {
    for (const SceneJoint& joint : look.joints) {
        if (joint.name == name && joint.joint >= 0) {
            return joint.joint;
        }
    }
    return -1;
}

void LookFinder::IndexSet() {
    Cache& c = *cache_;
    if (c.indexed) {
        return;
    }
    c.indexed = true;
    // Geometry nodes must be indexed before shapes: the shape pass looks up meshOfGmnd to fill
    // meshesOfShape and would find it empty otherwise.
    for (const Location& at : set_.OfType(kTypeGmnd)) {
        if (auto node = ReadAt<GeometryNode>(set_, at, ReadGeometryNode, c.damaged)) {
            if (node->geometry) {
                if (auto target = set_.FollowLink(*node->geometry, at)) {
                    c.gmndsOfMesh[KeyOf(*target)].push_back(at);
                    c.meshOfGmnd[KeyOf(at)] = *target;
                }
            }
        }
    }
    for (const Location& at : set_.OfType(kTypeShpe)) {
        auto shape = ReadAt<Shape>(set_, at, ReadShape, c.damaged);
        if (!shape) {
            continue;
        }
        // Several items of one shape may name the same geometry node; the set lists the shape only
        // once under that node.
        std::set<Key> named;
        for (const ShapeItem& item : shape->items) {
            std::optional<Location> target;
            // A name takes precedence over a link. When an item has a name that resolves to
            // nothing, its link is not tried.
            if (!item.gmndName.empty()) {
                target = set_.Resolve(item.gmndName, kTypeGmnd, "_gmnd", at).found;
            } else if (item.link) {
                target = set_.FollowLink(*item.link, at);
            }
            if (target && named.insert(KeyOf(*target)).second) {
                c.shapesOfGmnd[KeyOf(*target)].push_back(at);
                const auto mesh = c.meshOfGmnd.find(KeyOf(*target));
                // A geometry node whose mesh link led nowhere has no entry here. The shape is
                // still listed under the node, but gains no mesh from it.
                if (mesh != c.meshOfGmnd.end()) {
                    c.meshesOfShape[KeyOf(at)].push_back(mesh->second);
                }
            }
        }
    }
    for (const Location& at : set_.OfType(kTypeCres)) {
        auto scene = ReadAt<ResourceNode>(set_, at, ReadResourceNode, c.damaged);
        if (!scene) {
            continue;
        }
        // A scene resource that places one shape through several nodes is listed once for that
        // shape.
        std::set<Key> placed;
        for (const SceneNode& node : scene->nodes) {
            for (const ResourceKey& link : node.shapes) {
                auto target = set_.FollowLink(link, at);
                if (target && placed.insert(KeyOf(*target)).second) {
                    c.scenesOfShape[KeyOf(*target)].push_back(at);
                }
            }
        }
    }
    for (const Location& at : set_.OfType(kTypeMmat)) {
        if (auto mmat = ReadAt<MaterialOverride>(set_, at, ReadMaterialOverride, c.damaged)) {
            if (!mmat->modelName.empty()) {
                // Suffix and hashing rules make differently written names meet: "Chair" and
                // "chair_CRES " both become "chair_cres". Scene builds its lookup key the same
                // way, and the two must stay alike.
                c.mmatsOfModel[HashedName(WithSuffix(mmat->modelName, "_cres"))].push_back(at);
            }
        }
    }
}

// Missing pieces do not stop the search: an unreadable container leaves a warning while geometry
// nodes, shapes and the scene resource are still collected. Only the recolours need the container.
MeshScene LookFinder::Scene(const Location& mesh) {
    IndexSet();
    Cache& c = *cache_;

    MeshScene scene;
    scene.mesh = mesh;
    std::vector<std::string> problems;
    scene.container = ReadAt<ContainerSummary>(set_, mesh, ReadContainerSummary, problems);
    for (std::string& p : problems) {
        scene.warnings.push_back(std::move(p));
    }
    // Two geometry nodes of this mesh may be named by the same shape; the set keeps that shape
    // from being collected twice.
    std::set<Key> shapeSeen;
    // Indexing with [] adds an empty list for a mesh nothing links, so the loop simply does not
    // run.
    for (const Location& g : c.gmndsOfMesh[KeyOf(mesh)]) {
        if (const GeometryNode* node =
                Parsed<GeometryNode>(set_, c.gmnds, g, ReadGeometryNode, scene.warnings)) {
            scene.geometryNodes.push_back({g, *node});
        }
        // The shapes come from the index, so they are followed even if the geometry node itself
        // could not be parsed again.
        for (const Location& s : c.shapesOfGmnd[KeyOf(g)]) {
            if (!shapeSeen.insert(KeyOf(s)).second) {
                continue;
            }
            if (const Shape* shape = Parsed<Shape>(set_, c.shapes, s, ReadShape, scene.warnings)) {
                scene.shapes.push_back({s, *shape});
            }
        }
    }
    // The first shape that any scene resource places decides, and the first scene resource indexed
    // for it is used. The search ends there even if that resource cannot be parsed, leaving
    // scene.scene empty.
    for (const Found<Shape>& shape : scene.shapes) {
        const auto it = c.scenesOfShape.find(KeyOf(shape.at));
        if (it != c.scenesOfShape.end() && !it->second.empty()) {
            const Location& at = it->second.front();
            if (const ResourceNode* node =
                    Parsed<ResourceNode>(set_, c.scenes, at, ReadResourceNode, scene.warnings)) {
                scene.scene = Found<ResourceNode>{at, *node};
            }
            break;
        }
    }
    // An incomplete scene is still used with the nodes that were read, so the joint tree may be
    // partial; the warning says where reading stopped.
    if (scene.scene && !scene.scene->value.complete) {
        scene.warnings.push_back(set_.Describe(scene.scene->at) + ": a " +
                                 scene.scene->value.stoppedAt +
                                 " block is not read; the nodes after it are left out");
    }
    // Both are needed: the scene's name finds the recolours, and the container's groups decide
    // which of them fit.
    if (scene.scene && scene.container) {
        const auto it =
            c.mmatsOfModel.find(HashedName(WithSuffix(scene.scene->value.name, "_cres")));
        if (it != c.mmatsOfModel.end()) {
            for (const Location& m : it->second) {
                const MaterialOverride* mmat = Parsed<MaterialOverride>(
                    set_, c.mmats, m, ReadMaterialOverride, scene.warnings);
                if (!mmat) {
                    continue;
                }
                // A recolour fits when its subset equals a group name exactly, case included. The
                // others are kept apart as strays, which Look does not turn into recolours.
                bool fits = false;
                for (const ContainerGroup& group : scene.container->groups) {
                    fits = fits || group.name == mmat->subsetName;
                }
                (fits ? scene.recolours : scene.strayRecolours).push_back({m, *mmat});
            }
        }
    }
    return scene;
}

namespace {

// When material is set, at is set as well. The reverse does not hold: a definition that was found
// but could not be read has a location and a problem, but no material.
struct MaterialFound {
    std::optional<Location> at;
    std::optional<Material> material;
    std::string problem;
};

// Resolves NAME as seen from REFERRER, whose group and package steer the search. An unresolved
// name is not cached, because the cache is keyed by the location found.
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
    // This is a copy, so callers may move the material out of their result without emptying the
    // cached one.
    out.material = it->second.material;
    out.problem = it->second.problem;
    return out;
}

// Does no caching itself; FindTexture stores the result, success or failure. Each early return
// leaves texture empty and sets problem, which is the text shown for the group.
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
    // The key is that of the texture resource even when the bytes come from a separate LIFO, so
    // groups sharing a texture can be matched by it.
    level.key = set.entry(at).key;
    level.format = image->format;
    // The last level is taken as the largest. The reference is not const so that its bytes can be
    // moved out of the local image instead of copied.
    ImageMip& largest = image->mips.back();
    if (largest.lifoName.empty()) {
        level.width = image->width;
        level.height = image->height;
        level.data = std::move(largest.data);
    } else {
        // A level with a LIFO name keeps its bytes in another resource, searched for from the
        // texture's own location. Width and height then come from the LIFO, while the format stays
        // the image's.
        const Lookup lookup = set.Resolve(largest.lifoName, kTypeLifo, "_lifo", at);
        if (!lookup.found) {
            hit.problem = "texture level: no " + lookup.looked;
            return hit;
        }
        std::optional<LevelInfo> lifo =
            ReadAt<LevelInfo>(set, *lookup.found, ReadLevelInfo, problems);
        if (!lifo) {
            // The image was read without error, so problems was empty until the LIFO failed and
            // the front message is the LIFO's.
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
    // Having no base texture, or having it switched off, is a normal state, so nothing is added to
    // missing.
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

// Appends the scene's joint-driving nodes and their ancestors to look.joints in node order. With
// links 0 to 1, 0 to 2 and 2 to 3, all with transforms and only node 3 driving a joint, nodes 3, 2
// and 0 are kept. indexOf becomes 0, -1, 1, 2, so the joints' parents are -1, 0 and 1.
void AddJoints(const ResourceNode& scene, MeshLook& look) {
    const size_t n = scene.nodes.size();
    std::vector<long> parent(n, -1);
    for (size_t i = 0; i < n; ++i) {
        for (uint32_t child : scene.nodes[i].children) {
            // Child numbers outside the node list and links of a node to itself are ignored. If
            // two nodes claim the same child, the one with the lower number stays its parent.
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
        // Stopping at a node already kept is enough, since the earlier walk that marked it has
        // dealt with the nodes above it.
        for (size_t steps = 0; steps <= n && !keep[at]; ++steps) {
            // A node without a transform ends the walk and is not kept, so the joint just below it
            // becomes a root.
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
            // The mask clears the top bit, so the cast cannot give a negative number and -1 stays
            // free to mean no joint; 0x80000003 masked is 3, for instance.
            joint.joint = scene.nodes[i].joint == kNoJoint
                              ? -1
                              : static_cast<int32_t>(scene.nodes[i].joint & 0x7FFFFFFFu);
            look.joints.push_back(joint);
        }
    }
    // parents come after the pass: a parent may sit at a later block
    for (size_t i = 0; i < n; ++i) {
        // p is -1 when the parent node was not kept, which leaves the joint a root.
        if (indexOf[i] >= 0 && parent[i] >= 0) {
            const int p = indexOf[static_cast<size_t>(parent[i])];
            // a cycle keeps its first node a root
            look.joints[static_cast<size_t>(indexOf[i])].parent = p;
        }
    }
    // break any cycle of child links: walking up from each joint, a joint met
    // again on the same walk loses its parent; a walk stops at a joint an
    // earlier walk finished, so every joint is passed once or twice
    std::vector<uint8_t> state(look.joints.size(), 0); // 0 new, 1 on this walk, 2 done
    std::vector<size_t> walk;
    // If joints 0 and 1 are each other's parent, the walk from 0 marks 0, then 1, and meets 0
    // again in state 1. Joint 0 loses its parent and joint 1 keeps 0 as its own.
    for (size_t i = 0; i < look.joints.size(); ++i) {
        walk.clear();
        int at = static_cast<int>(i);
        while (at >= 0 && state[static_cast<size_t>(at)] != 2) {
            const size_t a = static_cast<size_t>(at);
            if (state[a] == 1) {
                look.joints[a].parent = -1;
                break;
            }
            state[a] = 1;
            walk.push_back(a);
            at = look.joints[a].parent;
        }
        for (size_t a : walk) {
            state[a] = 2;
        }
    }
}

} // namespace

MeshLook LookFinder::Look(const Location& mesh) {
    return Look(Scene(mesh));
}

// Works from a scene collected earlier and does not index; it uses the cache only for materials
// and textures. Without a container there are no groups to fill, so the result then carries just
// the scene's warnings.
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
                // The first part naming the group wins, across shapes in their collected order;
                // the test on part makes later matches ignored. Both pointers refer into SCENE,
                // which outlives the loop.
                if (!part && p.group == group.name) {
                    part = &p;
                    shape = &s;
                }
            }
        }
        // The message names the first link of the chain that is absent: geometry node, then shape,
        // then a part for this group. The group is still added, so look.groups keeps the
        // container's order and count.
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
            // The texture must be looked up before the material is moved into the group on the
            // next line.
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
        // The recolour's name is a material name, resolved from the recolour's own package and
        // group rather than the mesh's.
        MaterialFound m = FindMaterial(set_, c, mmat.value.name, mmat.at);
        if (!m.material) {
            look.warnings.push_back("recolour " + r.name + " of " + r.subset + ": " + m.problem);
        } else {
            // Recolour has no list of missing things, so these texts go to the look's warnings
            // with the recolour and subset named. The recolour is listed even when its material or
            // texture is absent.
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
