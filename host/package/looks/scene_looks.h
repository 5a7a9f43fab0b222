// A mesh's look found in its packages (MeshLook) made ready for the glTF
// writer (SceneLooks): each texture decoded and written as PNG once, one image
// per texture that groups share, one material per distinct look, a plain
// material for a group whose material was not found, recolours as variants
// and the scene resource's joints.
#pragma once

#include "gltf_looks.h" // host/gltf
#include "material_look.h"
#include "mesh_look.h" // host/package/scenegraph

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gmdc_looks {

// Textures already decoded and written as PNG, by texture key and use: one
// cache for every mesh of a run makes a texture that many meshes share cost
// once. A texture that failed to decode is remembered with its reason.
class ImageCache {
  public:
    struct Entry {
        std::shared_ptr<const std::vector<unsigned char>> png; // null when it failed
        std::string failure;
    };
    // The PNG of the texture as the use needs it (Additive: alpha = the
    // brightest channel), made on first request.
    const Entry& Get(const gmdc_package::TextureLevel& level, TextureUse use);
    // Makes ahead, on up to threads threads (this one included), every PNG
    // that PrepareSceneLooks will ask of these looks and that is not made
    // yet; the looks must outlive the call only.
    void Prepare(const std::vector<const gmdc_package::MeshLook*>& looks, unsigned threads);
    size_t size() const { return entries_.size(); }

  private:
    std::map<std::string, Entry> entries_;
};

// The glTF looks of one mesh. warnings gets what the converter should say:
// the mesh look's own warnings, one line naming every material and texture
// that was looked for and not found, and one line per texture that could not
// be decoded. meshName names the mesh in those lines.
gmdc_gltf::SceneLooks PrepareSceneLooks(const gmdc_package::MeshLook& look,
                                        const std::string& meshName, ImageCache* cache,
                                        std::vector<std::string>* warnings);

} // namespace gmdc_looks
