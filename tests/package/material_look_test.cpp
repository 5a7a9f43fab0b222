// A package material as glTF material values: one table row a behaviour, the
// three cases that need care (shadow planes, additive light patterns, a
// disabled base texture) among them.
#include "material_look.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using gmdc_looks::AlphaMode;
using gmdc_looks::MaterialLook;
using gmdc_looks::TextureUse;

// A material with fixed names and the given properties. The name carries a group prefix and a
// suffix while the description is the short form, so a test can see which of the two became the
// look's name.
gmdc_package::Material MaterialOf(std::vector<std::pair<std::string, std::string>> properties) {
    gmdc_package::Material m;
    m.name = "##0x1c050000!chair_wood_txmt";
    m.description = "chair_wood";
    m.type = "StandardMaterial";
    m.properties = std::move(properties);
    return m;
}

// textureFound stands for the caller's search: LookOfMaterial is told whether the texture exists
// and doesn't look for it. The cutoff is compared just in rows with Mask; the 0.5 in the other
// rows is a filler.
struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> properties;
    bool textureFound;
    float baseColor[4];
    float emissive[3];
    TextureUse texture;
    AlphaMode mode;
    float cutoff;
    bool doubleSided;
};

// Each row sets just the properties it is about, so it also pins the defaults of the rest: white,
// opaque, and double-sided unless the cull mode is cullClockwise.
TEST(MaterialLook, Table) {
    // Some values traced: a reference of 51 gives a cutoff of 51 / 255 = 0.2. Glass without a
    // texture takes 0.25 from the untextured alpha and ignores the multiplier of 0.5, while a
    // textured material takes the multiplier of 0.5 and ignores the untextured 0.1. An additive
    // pattern moves its diffuse colour to emissive over black; without its texture it gets alpha 0
    // under Blend, so it isn't seen. A colour with one bad part, "0.5,abc,0.5", falls back to
    // white as a whole.
    const Case cases[] = {
        {"textured, opaque, single-sided",
         {{"stdMatBaseTextureName", "chair_wood"},
          {"stdMatDiffCoef", "0.8,0.6,0.4"},
          {"stdMatAlphaBlendMode", "none"},
          {"stdMatCullMode", "cullClockwise"}},
         true,
         {0.8f, 0.6f, 0.4f, 1},
         {0, 0, 0},
         TextureUse::Base,
         AlphaMode::Opaque,
         0.5f,
         false},
        {"texture named but not found: the diffuse colour alone",
         {{"stdMatBaseTextureName", "chair_wood"}, {"stdMatDiffCoef", "0.8,0.6,0.4"}},
         false,
         {0.8f, 0.6f, 0.4f, 1},
         {0, 0, 0},
         TextureUse::None,
         AlphaMode::Opaque,
         0.5f,
         true},
        {"alpha test: MASK at ref / 255",
         {{"stdMatBaseTextureName", "palm"},
          {"stdMatAlphaTestEnabled", "1"},
          {"stdMatAlphaRefValue", "51"}},
         true,
         {1, 1, 1, 1},
         {0, 0, 0},
         TextureUse::Base,
         AlphaMode::Mask,
         0.2f,
         true},
        {"alpha test without a reference: 127",
         {{"stdMatBaseTextureName", "palm"}, {"stdMatAlphaTestEnabled", "true"}},
         true,
         {1, 1, 1, 1},
         {0, 0, 0},
         TextureUse::Base,
         AlphaMode::Mask,
         127.0f / 255,
         true},
        {"shadow plane: black, translucent by its alpha texture",
         {{"stdMatBaseTextureName", "chair_shadows_alpha"},
          {"stdMatDiffCoef", "0,0,0"},
          {"stdMatAlphaMultiplier", "0.4"},
          {"stdMatAlphaBlendMode", "blend"}},
         true,
         {0, 0, 0, 0.4f},
         {0, 0, 0},
         TextureUse::Base,
         AlphaMode::Blend,
         0.5f,
         true},
        {"untextured glass: the untextured alpha",
         {{"stdMatDiffCoef", "0.7,0.8,0.9"},
          {"stdMatUntexturedDiffAlpha", "0.25"},
          {"stdMatAlphaMultiplier", "0.5"},
          {"stdMatAlphaBlendMode", "blend"}},
         false,
         {0.7f, 0.8f, 0.9f, 0.25f},
         {0, 0, 0},
         TextureUse::None,
         AlphaMode::Blend,
         0.5f,
         true},
        {"disabled base texture is not used, even when found",
         {{"stdMatBaseTextureName", "frosted"},
          {"stdMatBaseTextureEnabled", "0"},
          {"stdMatUntexturedDiffAlpha", "0.3"},
          {"stdMatAlphaBlendMode", "blend"}},
         true,
         {1, 1, 1, 0.3f},
         {0, 0, 0},
         TextureUse::None,
         AlphaMode::Blend,
         0.5f,
         true},
        {"disabled as false",
         {{"stdMatBaseTextureName", "frosted"}, {"stdMatBaseTextureEnabled", "False"}},
         true,
         {1, 1, 1, 1},
         {0, 0, 0},
         TextureUse::None,
         AlphaMode::Opaque,
         0.5f,
         true},
        {"additive light pattern: emissive over a black base, never opaque",
         {{"stdMatBaseTextureName", "lamp_light"},
          {"stdMatDiffCoef", "1,0.9,0.7"},
          {"stdMatAlphaBlendMode", "additive"}},
         true,
         {0, 0, 0, 1},
         {1, 0.9f, 0.7f},
         TextureUse::Additive,
         AlphaMode::Blend,
         0.5f,
         true},
        {"additive without its texture: left out",
         {{"stdMatBaseTextureName", "lamp_light"}, {"stdMatAlphaBlendMode", "additive"}},
         false,
         {0, 0, 0, 0},
         {0, 0, 0},
         TextureUse::None,
         AlphaMode::Blend,
         0.5f,
         true},
        {"blend wins over alpha test",
         {{"stdMatAlphaBlendMode", "blend"}, {"stdMatAlphaTestEnabled", "1"}},
         false,
         {1, 1, 1, 1},
         {0, 0, 0},
         TextureUse::None,
         AlphaMode::Blend,
         0.5f,
         true},
        {"values out of range are clamped; spaces and letter case are accepted",
         {{"STDMATDIFFCOEF", " 1.5 , -0.2 ,0.5 "},
          {"stdMatUntexturedDiffAlpha", "2"},
          {"stdMatCullMode", " CullClockwise "}},
         false,
         {1, 0, 0.5f, 1},
         {0, 0, 0},
         TextureUse::None,
         AlphaMode::Opaque,
         0.5f,
         false},
        {"values that do not parse keep their defaults",
         {{"stdMatDiffCoef", "0.5,abc,0.5"},
          {"stdMatAlphaMultiplier", "nan"},
          {"stdMatAlphaRefValue", "inf"},
          {"stdMatAlphaTestEnabled", "1"},
          {"stdMatBaseTextureName", "t"}},
         true,
         {1, 1, 1, 1},
         {0, 0, 0},
         TextureUse::Base,
         AlphaMode::Mask,
         127.0f / 255,
         true},
        {"alpha multiplier on a texture",
         {{"stdMatBaseTextureName", "t"},
          {"stdMatAlphaMultiplier", "0.5"},
          {"stdMatUntexturedDiffAlpha", "0.1"}},
         true,
         {1, 1, 1, 0.5f},
         {0, 0, 0},
         TextureUse::Base,
         AlphaMode::Opaque,
         0.5f,
         true},
    };
    // All checks in the loop are EXPECTs, so one wrong value doesn't hide the others or the rows
    // after it.
    for (const Case& c : cases) {
        const MaterialLook look =
            gmdc_looks::LookOfMaterial(MaterialOf(c.properties), c.textureFound);
        // Adds the row's description to each failure below, which would otherwise show just the
        // line of the check, the same for all rows.
        SCOPED_TRACE(c.what);
        // The description is preferred to the resource name, so neither prefix nor suffix gets
        // into the glTF material.
        EXPECT_EQ(look.name, "chair_wood");
        // Four parts, alpha last. The comparison allows for rounding, as the values are parsed
        // from text and may be clamped.
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(look.baseColor[i], c.baseColor[i]) << "base colour " << i;
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(look.emissive[i], c.emissive[i]) << "emissive " << i;
        // Tells how the texture is to be used, not just whether there is one: Additive goes with
        // the black base and the emissive colour.
        EXPECT_EQ(look.texture, c.texture);
        EXPECT_EQ(look.alphaMode, c.mode);
        // glTF gives the cutoff a meaning in MASK mode alone, so its value in the other modes is
        // left open.
        if (c.mode == AlphaMode::Mask) {
            EXPECT_FLOAT_EQ(look.alphaCutoff, c.cutoff);
        }
        EXPECT_EQ(look.doubleSided, c.doubleSided);
        // Holds for each row. It has to be set on purpose, since glTF takes a metallic factor that
        // is left out as 1.
        EXPECT_EQ(look.metallic, 0.0f);
    }
}

// The name to search for, before it is known whether the texture exists. An empty string means
// there is nothing to look for, and it covers both a material that names no texture and one that
// disables it.
TEST(MaterialLook, BaseTextureName) {
    // Spaces around the name are dropped; with them the name would not match a resource.
    EXPECT_EQ(gmdc_looks::BaseTextureName(MaterialOf({{"stdMatBaseTextureName", " wood "}})),
              "wood");
    EXPECT_EQ(gmdc_looks::BaseTextureName(MaterialOf({})), "");
    // A disabled texture gives no name, so a caller doesn't search for it or report it as missing.
    EXPECT_EQ(gmdc_looks::BaseTextureName(MaterialOf(
                  {{"stdMatBaseTextureName", "wood"}, {"stdMatBaseTextureEnabled", "0"}})),
              "");
    // The switch is written as a word as well as a digit, and a texture that is explicitly enabled
    // acts like one without the property.
    EXPECT_EQ(gmdc_looks::BaseTextureName(MaterialOf(
                  {{"stdMatBaseTextureName", "wood"}, {"stdMatBaseTextureEnabled", "true"}})),
              "wood");
}

// Also covers PlainLook, which builds a look from a name alone, without a material.
TEST(MaterialLook, NameFallsBackToTheResourceName) {
    gmdc_package::Material m = MaterialOf({});
    m.description.clear();
    // The resource name is taken whole, prefix and suffix included, so the look still has a name
    // that can be traced back.
    EXPECT_EQ(gmdc_looks::LookOfMaterial(m, false).name, m.name);
    const MaterialLook plain = gmdc_looks::PlainLook("body");
    EXPECT_EQ(plain.name, "body");
    // No texture and opaque, so the look can be used without any further lookup.
    EXPECT_EQ(plain.texture, TextureUse::None);
    EXPECT_EQ(plain.alphaMode, AlphaMode::Opaque);
}

} // namespace
