/*
 * Turns the materials, textures, recolours and joints found for a mesh into the tables the glTF
 * writer uses. Prepare may first make the PNGs of many meshes on several threads;
 * PrepareSceneLooks then walks one mesh, and its Builder asks ImageCache::Get for its images,
 * which makes those not yet there. Both go through UseOfTexture and ImageId, so they agree on
 * which image is wanted and under which id. The cache can serve many meshes; image and material
 * indices belong to one Builder. Only the making of entries runs on other threads; the map changes
 * on the calling one.
 */
#include "scene_looks.h"

#include "png_writer.h"
#include "texture_decode.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace gmdc_looks {

namespace {

std::string KeyId(const gmdc_package::ResourceKey& key) {
    char text[48];
    std::snprintf(text, sizeof text, "%08x:%08x:%08x:%08x", static_cast<unsigned>(key.type),
                  static_cast<unsigned>(key.group), static_cast<unsigned>(key.instance),
                  static_cast<unsigned>(key.resource));
    return text;
}

// The use is part of the id because the additive image has a different alpha channel from the
// plain one of the same texture; both may be in the cache at once.
std::string ImageId(const gmdc_package::TextureLevel& level, TextureUse use) {
    return KeyId(level.key) + (use == TextureUse::Additive ? "+" : "") + level.name;
}

// How a material uses its texture, None when it has none to use: the one rule
// for the looks and for what is made ahead of them.
TextureUse UseOfTexture(const std::optional<gmdc_package::Material>& material,
                        const std::optional<gmdc_package::TextureLevel>& texture) {
    if (!material || !texture || BaseTextureName(*material).empty())
        return TextureUse::None;
    // Asks with textured set to true, before decoding is tried, so the answer is what the material
    // would do with a texture that decodes.
    return LookOfMaterial(*material, true).texture;
}

// The PNG of a texture as the use needs it (Additive: alpha = the brightest
// channel), or why it could not be made. Touches nothing shared.
ImageCache::Entry MakeEntry(const gmdc_package::TextureLevel& level, TextureUse use) {
    ImageCache::Entry entry;
    gmdc_host::Result<gmdc_looks::Image> image = DecodeTexture(level);
    if (!image.ok()) {
        // The decoder's message already begins with the level's name; the encoder's does not, so
        // it is added below.
        entry.failure = "texture " + image.message();
        return entry;
    }
    if (use == TextureUse::Additive) {
        std::vector<unsigned char>& rgba = image.value().rgba;
        // The decoded alpha is replaced: a texel of 200, 40, 10 gets alpha 200, and a black one 0.
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            rgba[i + 3] = std::max({rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    gmdc_host::Result<std::vector<unsigned char>> png = EncodePng(image.value());
    if (png.ok())
        entry.png = std::make_shared<const std::vector<unsigned char>>(std::move(png.value()));
    else
        entry.failure = "texture " + level.name + ": " + png.message();
    return entry;
}

// Builds the SceneLooks of one mesh, sharing images and materials.
class Builder {
  public:
    Builder(ImageCache* cache, std::vector<std::string>* failures)
        : cache_(cache), failures_(failures) {}

    // The material index for a group or recolour: its material with its
    // texture when both are there, else plain; missing textures noted by the
    // caller from the look's own lists.
    int Material(const std::optional<gmdc_package::Material>& material,
                 const std::optional<gmdc_package::TextureLevel>& texture,
                 const std::string& fallbackName) {
        if (!material) {
            return Add(PlainLook(fallbackName), -1);
        }
        int image = -1;
        const TextureUse use = UseOfTexture(material, texture);
        if (use != TextureUse::None)
            image = Image(*texture, use);
        // The look is built after the image is tried, because a failed one has to change it: image
        // is then -1, and the material takes its untextured alpha, or alpha 0 when additive.
        MaterialLook look = LookOfMaterial(*material, image >= 0);
        return Add(look, image);
    }

    gmdc_gltf::SceneLooks& looks() { return looks_; }

  private:
    int Image(const gmdc_package::TextureLevel& level, TextureUse use) {
        const std::string id = ImageId(level, use);
        const auto known = images_.find(id);
        if (known != images_.end())
            return known->second;
        const ImageCache::Entry& entry = cache_->Get(level, use);
        if (!entry.png) {
            failures_->push_back(entry.failure);
            // The failure is kept as -1, so groups sharing this texture add one warning per mesh,
            // not one each.
            images_[id] = -1;
            return -1;
        }
        gmdc_gltf::LookImage image;
        image.name = level.name;
        image.png = entry.png;
        looks_.images.push_back(std::move(image));
        const int index = static_cast<int>(looks_.images.size() - 1);
        images_[id] = index;
        return index;
    }

    int Add(const MaterialLook& look, int image) {
        gmdc_gltf::LookMaterial m;
        m.name = look.name;
        std::copy(look.baseColor, look.baseColor + 4, m.baseColor);
        std::copy(look.emissive, look.emissive + 3, m.emissive);
        if (look.texture != TextureUse::None && image >= 0) {
            m.baseImage = image;
            if (look.texture == TextureUse::Additive)
                m.emissiveImage = image;
        }
        m.alphaMode = look.alphaMode == AlphaMode::Blend  ? "BLEND"
                      : look.alphaMode == AlphaMode::Mask ? "MASK"
                                                          : "OPAQUE";
        m.alphaCutoff = look.alphaCutoff;
        m.doubleSided = look.doubleSided;
        m.metallic = look.metallic;
        m.roughness = look.roughness;
        // One material for every group with the same look.
        char signature[512];
        // %g keeps six significant digits, so values that differ only beyond them count as the
        // same. A new field of LookMaterial that should tell materials apart has to be added here
        // too.
        std::snprintf(signature, sizeof signature, "%g,%g,%g,%g|%g,%g,%g|%d|%d|%s|%g|%d|%g|%g",
                      m.baseColor[0], m.baseColor[1], m.baseColor[2], m.baseColor[3], m.emissive[0],
                      m.emissive[1], m.emissive[2], m.baseImage, m.emissiveImage,
                      m.alphaMode.c_str(), m.alphaCutoff, m.doubleSided ? 1 : 0, m.metallic,
                      m.roughness);
        // Materials that look alike but have different names stay separate. The name is joined
        // outside the buffer, so a long one cannot be cut off.
        const std::string key = m.name + '\n' + signature;
        const auto known = materials_.find(key);
        if (known != materials_.end())
            return known->second;
        looks_.materials.push_back(std::move(m));
        const int index = static_cast<int>(looks_.materials.size() - 1);
        materials_[key] = index;
        return index;
    }

    ImageCache* cache_;
    std::vector<std::string>* failures_;
    gmdc_gltf::SceneLooks looks_;
    std::map<std::string, int> images_, materials_;
};

} // namespace

// The reference stays good as the map grows, since std::map does not move its elements. Nothing
// here locks, so calls on one cache must not overlap.
const ImageCache::Entry& ImageCache::Get(const gmdc_package::TextureLevel& level, TextureUse use) {
    const std::string id = ImageId(level, use);
    const auto known = entries_.find(id);
    if (known != entries_.end())
        return known->second;
    return entries_.emplace(id, MakeEntry(level, use)).first->second;
}

void ImageCache::Prepare(const std::vector<const gmdc_package::MeshLook*>& looks,
                         unsigned threads) {
    struct Job {
        std::string id;
        const gmdc_package::TextureLevel* level;
        TextureUse use;
        Entry entry;
        bool done = false;
    };
    std::vector<Job> jobs;
    std::set<std::string> queued;
    auto want = [&](const std::optional<gmdc_package::Material>& material,
                    const std::optional<gmdc_package::TextureLevel>& texture) {
        const TextureUse use = UseOfTexture(material, texture);
        if (use == TextureUse::None)
            return;
        std::string id = ImageId(*texture, use);
        if (entries_.count(id) != 0 || !queued.insert(id).second)
            return;
        jobs.push_back(Job{std::move(id), &*texture, use, Entry(), false});
    };
    for (const gmdc_package::MeshLook* look : looks) {
        if (look == nullptr || look->bodyMesh)
            continue;
        for (const gmdc_package::GroupLook& group : look->groups)
            want(group.material, group.texture);
        for (const gmdc_package::Recolour& recolour : look->recolours)
            want(recolour.material, recolour.texture);
    }
    // Each job writes only its own entry; the map is filled afterwards on
    // this thread. A worker that cannot start, or a job that runs out of
    // memory, leaves its share to Get on this thread.
    std::atomic<size_t> next{0};
    // Each increment of next hands out one index, so no two threads take the same job. jobs must
    // not grow from here on, as the workers hold references into it.
    auto work = [&jobs, &next] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            // An exception that left a thread's function would end the program, so running out of
            // memory is caught here.
            try {
                jobs[i].entry = MakeEntry(*jobs[i].level, jobs[i].use);
                jobs[i].done = true;
            } catch (const std::bad_alloc&) {
            }
        }
    };
    // This thread works too, so 8 threads and 20 jobs start 7 helpers. The test for 0 keeps the
    // unsigned subtraction from wrapping, and a single job starts none.
    const size_t helpers = std::min<size_t>(threads > 0 ? threads - 1 : 0, jobs.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < helpers && jobs.size() > 1; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    // The joins come before the entries are read: they make the workers' writes visible here, and
    // destroying a thread not yet joined would end the program.
    for (std::thread& worker : workers)
        worker.join();
    for (Job& job : jobs)
        if (job.done)
            entries_.emplace(std::move(job.id), std::move(job.entry));
}

gmdc_gltf::SceneLooks PrepareSceneLooks(const gmdc_package::MeshLook& look,
                                        const std::string& meshName, ImageCache* cache,
                                        std::vector<std::string>* warnings) {
    std::vector<std::string> failures;
    Builder builder(cache, &failures);
    // The same object the builder adds images and materials to, so the indices it returns fit the
    // groups and variants filled in here.
    gmdc_gltf::SceneLooks& scene = builder.looks();
    std::vector<std::string> missing;
    auto note = [&missing](const std::string& what) {
        if (std::find(missing.begin(), missing.end(), what) == missing.end())
            missing.push_back(what);
    };
    for (const gmdc_package::GroupLook& group : look.groups) {
        gmdc_gltf::LookGroup g;
        g.group = group.group;
        g.material = builder.Material(group.material, group.texture, group.group);
        for (const std::string& what : group.missing)
            note(what);
        scene.groups.push_back(std::move(g));
    }

    // One variant per recolour: its MMATs share a family (else a name), and
    // the variant takes the name of its first MMAT. A second MMAT of one
    // recolour for a group already given one makes a variant of its own.
    std::map<std::string, std::vector<int>> variantsOf;
    for (const gmdc_package::Recolour& recolour : look.recolours) {
        const std::string label = recolour.name.empty() ? std::string("recolour") : recolour.name;
        // The prefix keeps a recolour without a family from joining a family that happens to be
        // spelled like its label.
        const std::string family = recolour.family.empty() ? "name:" + label : recolour.family;
        // Several groups can have one name, so all are collected. The pointers stay good because
        // scene.groups no longer grows.
        std::vector<gmdc_gltf::LookGroup*> targets;
        for (gmdc_gltf::LookGroup& g : scene.groups)
            if (g.group == recolour.subset)
                targets.push_back(&g);
        if (targets.empty())
            continue;
        if (!recolour.material) {
            note("the material of recolour " + label);
            continue;
        }
        const int material = builder.Material(recolour.material, recolour.texture, label);
        std::vector<int>& variants = variantsOf[family];
        int variant = -1;
        // Looking at the first target is enough: groups of one name are always targeted together
        // and so have the same variants.
        for (int v : variants) {
            bool used = false;
            for (const auto& pair : targets.front()->variants)
                used = used || pair.first == v;
            if (!used) {
                variant = v;
                break;
            }
        }
        if (variant < 0) {
            // Example: a family's first recolour, named Red, for group a makes variant "Red"; one
            // for group b joins it; a second one for a finds it used and makes "Red (2)". Later
            // ones count on from the first name.
            const std::string base =
                variants.empty() ? label : scene.variants[static_cast<size_t>(variants.front())];
            scene.variants.push_back(
                variants.empty() ? base : base + " (" + std::to_string(variants.size() + 1) + ")");
            variant = static_cast<int>(scene.variants.size() - 1);
            variants.push_back(variant);
        }
        for (gmdc_gltf::LookGroup* g : targets)
            g->variants.emplace_back(variant, material);
    }

    for (const gmdc_package::SceneJoint& joint : look.joints) {
        gmdc_gltf::LookJoint j;
        j.name = joint.name;
        j.parent = joint.parent;
        std::copy(joint.translation, joint.translation + 3, j.translation);
        std::copy(joint.rotation, joint.rotation + 4, j.rotation);
        j.bone = joint.joint;
        scene.joints.push_back(std::move(j));
    }

    if (warnings) {
        warnings->insert(warnings->end(), look.warnings.begin(), look.warnings.end());
        if (!missing.empty()) {
            std::string line = meshName + ": not found, shown by its diffuse colour or plain: ";
            for (size_t i = 0; i < missing.size(); ++i)
                line += (i ? "; " : "") + missing[i];
            warnings->push_back(line);
        }
        for (const std::string& failure : failures)
            warnings->push_back(meshName + ": " + failure);
    }
    // scene is a reference, so a plain return would copy it; builder is not used again, so its
    // content can be moved out.
    return std::move(scene);
}

} // namespace gmdc_looks
