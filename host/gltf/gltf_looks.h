// The look of a mesh from its package laid over the glTF file the writer made
// of it: embedded PNG images (the GLB's binary chunk, or data URIs in a .gltf),
// one texture each with one REPEAT sampler, materials, each mesh primitive's
// material, recolours as KHR_materials_variants (the primitive's own material
// is the default), and joint nodes named and nested as the object's scene
// resource places them. Everything here is plain values, prepared from a
// package's resources by gmdc_looks (host/package/looks).
#pragma once

#include "host_model.h"
#include "status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
}

namespace gmdc_gltf {

struct LookImage {
    std::string name;                                      // the texture's name
    std::shared_ptr<const std::vector<unsigned char>> png; // the PNG file's bytes
};

struct LookMaterial {
    std::string name;
    double baseColor[4] = {1, 1, 1, 1}; // each 0..1
    double emissive[3] = {0, 0, 0};     // each 0..1
    int baseImage = -1;                 // index into SceneLooks::images, or -1
    int emissiveImage = -1;
    std::string alphaMode = "OPAQUE"; // OPAQUE, MASK, BLEND
    double alphaCutoff = 0.5;         // MASK only
    bool doubleSided = true;
    double metallic = 0, roughness = 1;
};

// The material of the mesh nodes of one group (the node named as the group;
// the k-th of several groups of one name takes the k-th node of that name).
struct LookGroup {
    std::string group; // as the container stores it (single-byte text)
    int material = -1; // index into SceneLooks::materials
    // Recolours: (variant, material) pairs.
    std::vector<std::pair<int, int>> variants;
};

// A node of the object's scene resource: a joint node takes its name and hangs
// under its parent's node; a node that drives no joint becomes a node of its
// own. The bone's own frame (the skin's bind pose) is kept: each node's
// transform is made local to its new parent from the frames in model space,
// stored translation and rotation used only for nodes that drive no bone.
struct LookJoint {
    std::string name;
    int parent = -1; // index into SceneLooks::joints, -1 for a root
    double translation[3] = {0, 0, 0};
    double rotation[4] = {0, 0, 0, 1}; // x, y, z, w
    int32_t bone = -1;                 // the host bone it drives, -1 for none
};

struct SceneLooks {
    std::vector<LookImage> images;
    std::vector<LookMaterial> materials;
    std::vector<LookGroup> groups;
    std::vector<std::string> variants; // KHR_materials_variants names
    std::vector<LookJoint> joints;     // empty: joints as the writer lays them out
};

// Lays the looks over a glTF the writer laid out. Indices out of range,
// parent loops and a bone claimed twice are left out (the first claim holds);
// a failure only when the buffer would exceed what glTF can address.
gmdc_host::Status ApplyLooks(const SceneLooks& looks, bool binary, tinygltf::Model* gltf);

// The glTF of the model with its looks; null looks: as WriteGltfBytes(model,
// binary). Declared in gltf_io.h as well.
gmdc_host::Result<std::vector<unsigned char>> WriteGltfBytes(msModel* model, bool binary,
                                                             const SceneLooks* looks);

} // namespace gmdc_gltf
