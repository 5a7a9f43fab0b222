// Looks over a laid-out glTF. The writer's own layout is never renumbered:
// images, textures, materials and the nodes of joints that drive no bone are
// appended, so every record the reader relies on stays where it was.
#include "gltf_looks.h"

#include "latin1_text.h"
#include "quaternion_matrix.h"
#include "record_bits.h"

#include <tiny_gltf.h>

#include <limits>
#include <map>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Status;

namespace {

// Ceiling on the GLB's binary buffer, 1 GiB (1073741824 bytes), well inside the 32-bit lengths a
// GLB stores. Data URIs in a .gltf are not measured against it.
constexpr size_t kMaxBufferBytes = size_t(1) << 30;

// Standard Base64 with padding. Each three bytes become four digits, so the reserved size is
// exact: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v =
            (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes are left over. They fill the top of the 24-bit group and '=' stands in for
    // the digits that carry no data: the single byte 0x4D gives v = 0x4D0000, digits 19 and 16, so
    // "TQ==".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (two ? uint32_t(bytes[i + 1]) << 8 : 0u);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += two ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Appends one image and one texture for each LookImage, in order and skipping none, so a look's
// image index plus the first new texture index is its texture. That holds even for an image with
// no PNG bytes, which is still added with empty data. When this fails, images appended before the
// failure stay in g.
Status AddImages(const SceneLooks& looks, bool binary, tinygltf::Model* g) {
    const int firstImage = static_cast<int>(g->images.size());
    for (const LookImage& look : looks.images) {
        tinygltf::Image image;
        image.name = gmdc_host::Latin1ToUtf8(look.name);
        // Static so that the reference below can bind to it: the PNG bytes are then read in place,
        // without a copy, whether or not the look has any.
        static const std::vector<unsigned char> kNone;
        const std::vector<unsigned char>& png = look.png ? *look.png : kNone;
        if (binary) {
            if (g->buffers.empty())
                g->buffers.resize(1);
            std::vector<unsigned char>& buffer = g->buffers[0].data;
            // The PNG is compared with the limit first, because the subtraction would wrap round
            // for a larger one.
            if (png.size() > kMaxBufferBytes || buffer.size() > kMaxBufferBytes - png.size())
                return Failure("the textures do not fit in one glTF buffer");
            tinygltf::BufferView view;
            view.buffer = 0;
            view.byteOffset = buffer.size();
            view.byteLength = png.size();
            buffer.insert(buffer.end(), png.begin(), png.end());
            // The padding comes after byteLength is set, so the view covers only the PNG itself,
            // while the next view starts on a multiple of four: 70 bytes at offset 100 end at 170,
            // and the buffer grows to 172.
            while (buffer.size() % 4 != 0)
                buffer.push_back(0);
            g->bufferViews.push_back(view);
            image.bufferView = static_cast<int>(g->bufferViews.size() - 1);
            image.mimeType = "image/png";
        } else {
            image.uri = "data:image/png;base64," + Base64(png);
        }
        g->images.push_back(std::move(image));
    }
    // Without images no sampler is added either, so the file gets no sampler that nothing uses.
    if (looks.images.empty())
        return Status();
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    sampler.wrapS = TINYGLTF_TEXTURE_WRAP_REPEAT;
    sampler.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
    g->samplers.push_back(sampler);
    const int samplerIndex = static_cast<int>(g->samplers.size() - 1);
    for (size_t i = 0; i < looks.images.size(); ++i) {
        tinygltf::Texture texture;
        // Texture i points at the i-th image added above, counted from firstImage, so images the
        // model already had keep their indices.
        texture.source = firstImage + static_cast<int>(i);
        texture.sampler = samplerIndex;
        g->textures.push_back(texture);
    }
    return Status();
}

// Adds one glTF material per LookMaterial, none left out, so AssignMaterials can turn a look's
// material index into a glTF one by adding an offset. Relies on AddImages having run, since the
// textures named here are the ones it made.
void AddMaterials(const SceneLooks& looks, int firstTexture, tinygltf::Model* g) {
    const int images = static_cast<int>(looks.images.size());
    for (const LookMaterial& look : looks.materials) {
        tinygltf::Material m;
        m.name = gmdc_host::Latin1ToUtf8(look.name);
        m.pbrMetallicRoughness.baseColorFactor.assign(look.baseColor, look.baseColor + 4);
        m.pbrMetallicRoughness.metallicFactor = look.metallic;
        m.pbrMetallicRoughness.roughnessFactor = look.roughness;
        // Materials refer to textures, not images. With firstTexture 2, baseImage 1 becomes
        // texture 3. An index out of range leaves the texture unset, and the material is then
        // plain colour.
        if (look.baseImage >= 0 && look.baseImage < images)
            m.pbrMetallicRoughness.baseColorTexture.index = firstTexture + look.baseImage;
        m.emissiveFactor.assign(look.emissive, look.emissive + 3);
        if (look.emissiveImage >= 0 && look.emissiveImage < images)
            m.emissiveTexture.index = firstTexture + look.emissiveImage;
        m.alphaMode = look.alphaMode;
        // The cutoff has a meaning in glTF only for MASK; in other modes it stays at the library's
        // default.
        if (look.alphaMode == "MASK")
            m.alphaCutoff = look.alphaCutoff;
        m.doubleSided = look.doubleSided;
        g->materials.push_back(std::move(m));
    }
}

// Tells mesh nodes by the record in their extras, not by node.mesh, so a node that has a mesh but
// no such record gets no look.
bool IsMeshNode(const tinygltf::Node& node) {
    const tinygltf::Value record = RecordOf(node.extras);
    return record.IsObject() && record.Has("mesh");
}

// Pairs the mesh nodes with the look's groups by name and sets the material and the variant
// mappings on each primitive of the node's mesh. The variant names go into the file once, at the
// end, and only if some primitive uses them.
void AssignMaterials(const SceneLooks& looks, int firstMaterial, tinygltf::Model* g) {
    const int materials = static_cast<int>(looks.materials.size());
    const int variants = static_cast<int>(looks.variants.size());
    // Groups by their UTF-8 name, in order; nodes take them in turn.
    std::map<std::string, std::vector<const LookGroup*>> byName;
    // The key is converted to UTF-8 because it is compared with node names, which are UTF-8, while
    // the group's name is single-byte text.
    for (const LookGroup& group : looks.groups)
        byName[gmdc_host::Latin1ToUtf8(group.group)].push_back(&group);
    std::map<std::string, size_t> taken;
    bool anyVariant = false;
    for (tinygltf::Node& node : g->nodes) {
        if (!IsMeshNode(node))
            continue;
        const auto found = byName.find(node.name);
        if (found == byName.end())
            continue;
        // The turn is counted before the mesh is checked, so a node without a usable mesh still
        // uses up its group and later nodes keep their pairing. With two groups of one name and
        // three such nodes, the third gets k = 2 and is left as it is.
        const size_t k = taken[node.name]++;
        if (k >= found->second.size() || node.mesh < 0 ||
            static_cast<size_t>(node.mesh) >= g->meshes.size())
            continue;
        const LookGroup& group = *found->second[k];
        // A group without a valid material of its own loses its variants too, as they are
        // alternatives to that default.
        if (group.material < 0 || group.material >= materials)
            continue;
        // Variants that give the group a material, grouped by material.
        std::map<int, std::vector<int>> mappings;
        // Turns (variant, material) pairs into glTF's form, one mapping per material. With
        // firstMaterial 5, the pairs (0, 2), (1, 2), (2, 3) become material 7 for variants 0 and
        // 1, and material 8 for variant 2.
        for (const auto& variant : group.variants)
            if (variant.first >= 0 && variant.first < variants && variant.second >= 0 &&
                variant.second < materials)
                mappings[variant.second].push_back(variant.first);
        tinygltf::Value::Array list;
        for (const auto& mapping : mappings) {
            tinygltf::Value::Object o;
            o["material"] = tinygltf::Value(firstMaterial + mapping.first);
            tinygltf::Value::Array indices;
            for (int v : mapping.second)
                indices.emplace_back(v);
            o["variants"] = tinygltf::Value(std::move(indices));
            list.emplace_back(std::move(o));
        }
        for (tinygltf::Primitive& p : g->meshes[static_cast<size_t>(node.mesh)].primitives) {
            p.material = firstMaterial + group.material;
            if (!list.empty()) {
                tinygltf::Value::Object extension;
                extension["mappings"] = tinygltf::Value(list);
                p.extensions["KHR_materials_variants"] = tinygltf::Value(std::move(extension));
                anyVariant = true;
            }
        }
    }
    if (!anyVariant)
        return;
    // Every variant is listed, even one no primitive maps, because the mappings refer to variants
    // by their position in this list.
    tinygltf::Value::Array names;
    for (const std::string& name : looks.variants) {
        tinygltf::Value::Object o;
        o["name"] = tinygltf::Value(gmdc_host::Latin1ToUtf8(name));
        names.emplace_back(std::move(o));
    }
    tinygltf::Value::Object extension;
    extension["variants"] = tinygltf::Value(std::move(names));
    g->extensions["KHR_materials_variants"] = tinygltf::Value(std::move(extension));
    // glTF requires each extension that a file uses to be listed here.
    g->extensionsUsed.push_back("KHR_materials_variants");
}

// --- joints ---

struct Frame {
    Quaternion q;
    double t[3] = {0, 0, 0};
};

// The frame of a child in its parent's space: the local translation is turned by the parent and
// then added to the parent's. With a parent at (1, 0, 0) turned 90 degrees about z, a local (1, 0,
// 0) lands at (1, 1, 0). Normalising stops rounding errors from growing down a long chain.
Frame Compose(const Frame& parent, const Frame& local) {
    Frame out;
    double moved[3];
    Rotate(parent.q, local.t, moved);
    for (int c = 0; c < 3; ++c)
        out.t[c] = parent.t[c] + moved[c];
    out.q = Normalised(Product(parent.q, local.q));
    return out;
}

// Undoes Compose: composing parent with the result gives world again, up to rounding. The
// conjugate is the inverse only for a unit quaternion, so the parent's rotation must be
// normalised.
Frame Relative(const Frame& parent, const Frame& world) {
    Frame out;
    const Quaternion inverse = Conjugate(parent.q);
    double d[3];
    for (int c = 0; c < 3; ++c)
        d[c] = world.t[c] - parent.t[c];
    Rotate(inverse, d, out.t);
    out.q = Normalised(Product(inverse, world.q));
    return out;
}

// Reads only translation and rotation. tinygltf leaves these arrays empty when the file has none,
// and the defaults of Frame then stand. A scale or a matrix on the node is not looked at.
Frame FrameOf(const tinygltf::Node& node) {
    Frame f;
    if (node.translation.size() == 3)
        for (int c = 0; c < 3; ++c)
            f.t[c] = node.translation[static_cast<size_t>(c)];
    if (node.rotation.size() == 4) {
        for (int c = 0; c < 4; ++c)
            f.q.v[c] = node.rotation[static_cast<size_t>(c)];
        f.q = Normalised(f.q);
    }
    return f;
}

void SetFrame(const Frame& f, tinygltf::Node* node) {
    node->translation.assign(f.t, f.t + 3);
    node->rotation.assign(f.q.v, f.q.v + 4);
    // Written as single precision, as the writer's own joint nodes.
    for (double& v : node->translation)
        v = static_cast<float>(v);
    for (double& v : node->rotation)
        v = static_cast<float>(v);
}

// The bone a joint node records (extras.gmdc.bone), or -1.
int BoneOf(const tinygltf::Node& node) {
    const tinygltf::Value o = RecordOf(node.extras);
    // A record that also names a mesh belongs to a mesh node, which must not be moved as a joint.
    if (!o.IsObject() || !o.Has("bone") || !o.Get("bone").IsInt() || o.Has("mesh"))
        return -1;
    return o.Get("bone").GetNumberAsInt();
}

// Rebuilds the joint tree after the scene's joints. It works out the model-space frame of each
// writer node, finds or adds a node for each scene joint, and then hangs the nodes under their new
// parents with transforms recomputed from those frames. It does nothing unless node 0 is the
// writer's "skeleton" root, which later steps take as parent of every root joint.
void PlaceJoints(const SceneLooks& looks, tinygltf::Model* g) {
    if (looks.joints.empty() || g->nodes.empty() || g->nodes[0].name != "skeleton")
        return;
    const size_t nodeCount = g->nodes.size();
    // Parents and model-space frames of the writer's nodes under the root.
    std::vector<int> parentOf(nodeCount, -1);
    for (size_t n = 0; n < nodeCount; ++n)
        for (int child : g->nodes[n].children)
            if (child >= 0 && static_cast<size_t>(child) < nodeCount)
                parentOf[static_cast<size_t>(child)] = static_cast<int>(n);
    std::map<int, int> nodeOfBone;
    for (size_t n = 1; n < nodeCount; ++n) {
        const int bone = BoneOf(g->nodes[n]);
        // If two nodes record the same bone, emplace keeps the first.
        if (bone >= 0)
            nodeOfBone.emplace(bone, static_cast<int>(n));
    }
    std::vector<Frame> world(nodeCount);
    std::vector<bool> known(nodeCount, false);
    known[0] = true;
    // Joint nodes hang under the root or another joint node; a walk from the
    // root down gives each frame after its parent's.
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        for (int child : g->nodes[static_cast<size_t>(n)].children) {
            // Skipping nodes already known means a node reached twice keeps its first frame and a
            // loop in the children cannot run for ever.
            if (child <= 0 || static_cast<size_t>(child) >= nodeCount ||
                known[static_cast<size_t>(child)])
                continue;
            world[static_cast<size_t>(child)] = Compose(
                world[static_cast<size_t>(n)], FrameOf(g->nodes[static_cast<size_t>(child)]));
            known[static_cast<size_t>(child)] = true;
            stack.push_back(child);
        }
    }

    // A scene joint's parent, -1 for a joint whose parents lead back to it:
    // every joint of a loop becomes a root, so what is left has none.
    const size_t count = looks.joints.size();
    auto rawParent = [&](size_t j) {
        const int p = looks.joints[j].parent;
        return p >= 0 && static_cast<size_t>(p) < count ? p : -1;
    };
    std::vector<int> parent(count, -1);
    // A joint that is its own ancestor becomes a root. With parents 0 to 1, 1 to 2 and 2 to 1,
    // joints 1 and 2 become roots and joint 0 stays under 1. The step limit is for joints like 0,
    // whose walk enters a loop that never comes back to them.
    for (size_t j = 0; j < count; ++j) {
        int walk = rawParent(j);
        for (size_t steps = 0; walk >= 0 && walk != static_cast<int>(j) && steps < count; ++steps)
            walk = rawParent(static_cast<size_t>(walk));
        if (walk != static_cast<int>(j))
            parent[j] = rawParent(j);
    }
    // The glTF node of each scene joint: its bone's node (the first claim of a
    // bone), or a new node.
    std::vector<int> node(count, -1);
    std::vector<bool> driven(count, false);
    std::map<int, bool> claimed;
    for (size_t j = 0; j < count; ++j) {
        const auto bone = nodeOfBone.find(looks.joints[j].bone);
        // A joint that fails here, for instance because an earlier joint has its bone, gets a new
        // node below and is placed by its stored transform. A node the walk from the root did not
        // reach has no frame to keep, so it cannot be claimed.
        if (looks.joints[j].bone < 0 || bone == nodeOfBone.end() || claimed[bone->second] ||
            !known[static_cast<size_t>(bone->second)])
            continue;
        claimed[bone->second] = true;
        node[j] = bone->second;
        driven[j] = true;
    }
    for (size_t j = 0; j < count; ++j) {
        if (node[j] >= 0)
            continue;
        tinygltf::Node added;
        // This may move the node array, so the code holds indices across it, not references.
        g->nodes.push_back(added);
        node[j] = static_cast<int>(g->nodes.size() - 1);
    }
    world.resize(g->nodes.size());
    // Frames of the joints that drive no bone: their parent's frame and the
    // stored transform, parents first.
    std::vector<int> state(count, 0); // 0 to do, 1 done
    for (size_t start = 0; start < count; ++start) {
        std::vector<size_t> chain;
        // Climbs to a root or to a joint already done, then works back down. If joint 0 has parent
        // 2 and 2 is a root, the chain is 0, 2 and joint 2 is placed first. It ends because the
        // loops were broken above.
        for (size_t j = start; state[j] == 0;) {
            chain.push_back(j);
            if (parent[j] < 0)
                break;
            j = static_cast<size_t>(parent[j]);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const size_t j = *it;
            state[j] = 1;
            // Driven joints keep the frame the writer gave their bone, and a joint below one
            // builds on that frame.
            if (driven[j])
                continue;
            Frame local;
            const LookJoint& joint = looks.joints[j];
            for (int c = 0; c < 3; ++c)
                local.t[c] = joint.translation[c];
            for (int c = 0; c < 4; ++c)
                local.q.v[c] = joint.rotation[c];
            local.q = Normalised(local.q);
            const Frame base =
                parent[j] < 0 ? Frame()
                              : world[static_cast<size_t>(node[static_cast<size_t>(parent[j])])];
            world[static_cast<size_t>(node[j])] = Compose(base, local);
        }
    }
    // Each scene joint's node moves under its parent's node (or the root),
    // its transform local to it; names from the scene resource.
    for (size_t j = 0; j < count; ++j) {
        const int n = node[j];
        const int oldParent =
            parentOf.size() > static_cast<size_t>(n) ? parentOf[static_cast<size_t>(n)] : -1;
        if (oldParent >= 0) {
            std::vector<int>& children = g->nodes[static_cast<size_t>(oldParent)].children;
            for (size_t c = 0; c < children.size(); ++c)
                if (children[c] == n) {
                    children.erase(children.begin() + static_cast<std::ptrdiff_t>(c));
                    break;
                }
        }
    }
    // Gives each placed node its one new parent. A bone node that no scene joint claimed stays
    // under its old parent; since that parent's model-space frame does not change, the bone does
    // not move either.
    for (size_t j = 0; j < count; ++j) {
        const int n = node[j];
        const int p = parent[j] < 0 ? 0 : node[static_cast<size_t>(parent[j])];
        g->nodes[static_cast<size_t>(p)].children.push_back(n);
        tinygltf::Node& target = g->nodes[static_cast<size_t>(n)];
        target.name = gmdc_host::Latin1ToUtf8(looks.joints[j].name);
        SetFrame(Relative(world[static_cast<size_t>(p)], world[static_cast<size_t>(n)]), &target);
    }
}

} // namespace

// Both offsets are taken before anything is appended, as later indices count from them. Images
// come first because materials refer to their textures, and materials must exist before the groups
// are given them. A failure in the images ends the work before materials, groups or joints are
// touched.
Status ApplyLooks(const SceneLooks& looks, bool binary, tinygltf::Model* g) {
    const int firstTexture = static_cast<int>(g->textures.size());
    const int firstMaterial = static_cast<int>(g->materials.size());
    if (Status images = AddImages(looks, binary, g); !images.ok())
        return images;
    AddMaterials(looks, firstTexture, g);
    AssignMaterials(looks, firstMaterial, g);
    PlaceJoints(looks, g);
    return Status();
}

} // namespace gmdc_gltf
