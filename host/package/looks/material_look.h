// A package material (TXMT) as a glTF metallic-roughness material, as plain
// values the glTF writer lays out:
//   base colour    = base texture x stdMatDiffCoef (r, g, b, each clamped to 0..1)
//   alpha          = texture alpha x stdMatAlphaMultiplier; untextured:
//                    stdMatUntexturedDiffAlpha
//   alpha mode     = stdMatAlphaBlendMode "blend": BLEND; otherwise alpha test
//                    on (stdMatAlphaTestEnabled): MASK, cut-off
//                    stdMatAlphaRefValue / 255 (127 when not given); otherwise
//                    OPAQUE
//   double-sided   unless stdMatCullMode is cullClockwise
//   sampler        REPEAT both ways (some meshes keep v in -1..0)
//   metallic 0, roughness 1: the game's materials are not metal
// The base texture is used only when stdMatBaseTextureName names one, it is
// not disabled (stdMatBaseTextureEnabled "0" or "false") and it was found and
// decoded. Shadow planes (diffuse 0,0,0, blend, alpha-only texture) so come out
// dark and translucent. "additive" light patterns have no glTF blend mode: they
// become an emissive texture over a black base whose alpha is the texel's
// brightness (BLEND), so black adds nothing and the pattern glows where it is
// bright, never an opaque surface; untextured, they are left out (alpha 0).
#pragma once

#include "mesh_look.h" // host/package/scenegraph

#include <optional>
#include <string>

namespace gmdc_looks {

enum class AlphaMode { Opaque, Mask, Blend };

// How the base texture's pixels go into the glTF image.
enum class TextureUse {
    None,     // untextured
    Base,     // the decoded pixels as they are
    Additive, // RGB as decoded, alpha = max(R, G, B): base colour and emission
};

struct MaterialLook {
    std::string name;                      // the material's description (or resource name)
    float baseColor[4] = {1, 1, 1, 1};     // linear factors, 0..1
    float emissive[3] = {0, 0, 0};         // emissive factor, 0..1
    TextureUse texture = TextureUse::None; // when not None: baseColorTexture (and emissive
                                           // for Additive) is the group's texture
    AlphaMode alphaMode = AlphaMode::Opaque;
    float alphaCutoff = 0.5f; // MASK only
    bool doubleSided = true;
    float metallic = 0, roughness = 1;
};

// The name of the base texture the material uses (without "_txtr"), or empty:
// none named, or named and disabled.
std::string BaseTextureName(const gmdc_package::Material& material);

// The look of a material; textured tells whether its base texture was found
// and decoded (the texture is then used as BaseTextureName says).
MaterialLook LookOfMaterial(const gmdc_package::Material& material, bool textured);

// A group without a material found: plain white, opaque, double-sided.
MaterialLook PlainLook(const std::string& name);

} // namespace gmdc_looks
