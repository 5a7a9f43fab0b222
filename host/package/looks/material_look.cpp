// Material properties are text: numbers and flags are parsed leniently (spaces
// around them, any letter case) and a value that does not parse, or is not
// finite, leaves the property's default.
#include "material_look.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace gmdc_looks {

namespace {

// Folds only ASCII A to Z, so the result does not depend on the locale. Different lengths never
// match, so neither does a mere prefix.
bool SameName(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The first property of that name (any letter case), or null.
const std::string* Find(const gmdc_package::Material& m, const char* key) {
    // The result points into the material itself, so it holds only while the material lives and
    // its properties are unchanged.
    for (const auto& property : m.properties)
        if (SameName(property.first, key))
            return &property.second;
    return nullptr;
}

std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    // For blank text both ends meet and this gives an empty string, so callers can test the result
    // with empty().
    return s.substr(b, e - b);
}

// Up to count comma-separated floats; how many parsed.
size_t Floats(const std::string& text, float* out, size_t count) {
    size_t n = 0, pos = 0;
    // Stops at the first item that does not parse, and out keeps what came before it: "1, 2, x"
    // gives 2. After the last item pos is size + 1, which ends the loop; a trailing comma leaves
    // pos at size, so the empty item after it is still seen and refused.
    while (n < count && pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string item = Trimmed(text.substr(pos, comma - pos));
        float value = 0;
        const char* first = item.data();
        // std::from_chars takes a minus sign but not a plus, so a leading plus is stepped over.
        if (!item.empty() && item[0] == '+')
            ++first;
        const auto parsed = std::from_chars(first, item.data() + item.size(), value);
        // The whole item has to be used up, so "1.5x" is refused; from_chars also reads "inf" and
        // "nan", which the finite test turns away.
        if (item.empty() || parsed.ec != std::errc() || parsed.ptr != item.data() + item.size() ||
            !std::isfinite(value))
            break;
        out[n++] = value;
        pos = comma + 1;
    }
    return n;
}

float Number(const gmdc_package::Material& m, const char* key, float fallback) {
    const std::string* text = Find(m, key);
    float value = fallback;
    // Only the first item is asked for, so "0.5, x" gives 0.5.
    if (text && Floats(*text, &value, 1) == 1)
        return value;
    return fallback;
}

// "1", "true", "yes", "on" (or a non-zero number) is true; "0", "false", "no",
// "off" false; anything else the fallback.
bool Flag(const gmdc_package::Material& m, const char* key, bool fallback) {
    const std::string* text = Find(m, key);
    if (!text)
        return fallback;
    const std::string t = Trimmed(*text);
    if (SameName(t, "true") || SameName(t, "yes") || SameName(t, "on"))
        return true;
    if (SameName(t, "false") || SameName(t, "no") || SameName(t, "off"))
        return false;
    // No word matched, so the text is read as a number: "2" is true, "0.0" false, and "maybe"
    // leaves the fallback.
    float value = 0;
    if (Floats(t, &value, 1) == 1)
        return value != 0;
    return fallback;
}

float Unit(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

std::string BaseTextureName(const gmdc_package::Material& material) {
    const std::string* name = Find(material, "stdMatBaseTextureName");
    if (!name || Trimmed(*name).empty())
        return std::string();
    if (!Flag(material, "stdMatBaseTextureEnabled", true))
        return std::string();
    return Trimmed(*name);
}

MaterialLook LookOfMaterial(const gmdc_package::Material& material, bool textured) {
    MaterialLook look;
    look.name = !material.description.empty() ? material.description : material.name;
    const bool usesTexture = textured && !BaseTextureName(material).empty();

    float diffuse[3] = {1, 1, 1};
    if (const std::string* text = Find(material, "stdMatDiffCoef")) {
        // Parsed aside and copied only when all three are there: "0.5,0.5" leaves the diffuse
        // colour white instead of changing two channels.
        float parsed[3];
        if (Floats(*text, parsed, 3) == 3)
            std::copy(parsed, parsed + 3, diffuse);
    }
    const float multiplier = Number(material, "stdMatAlphaMultiplier", 1.0f);
    const float untexturedAlpha = Number(material, "stdMatUntexturedDiffAlpha", 1.0f);

    const std::string* blend = Find(material, "stdMatAlphaBlendMode");
    // Without the property the mode is empty and matches neither "additive" nor "blend", which
    // leaves the choice between mask and opaque to the alpha test flag.
    const std::string blendMode = blend ? Trimmed(*blend) : std::string();
    if (SameName(blendMode, "additive")) {
        // Black adds nothing: the base is black, transparent where the
        // pattern is dark; the pattern itself is the emission.
        look.baseColor[0] = look.baseColor[1] = look.baseColor[2] = 0;
        look.alphaMode = AlphaMode::Blend;
        if (usesTexture) {
            look.texture = TextureUse::Additive;
            // This factor scales an alpha that MakeEntry has set to the texel's brightest channel.
            look.baseColor[3] = Unit(multiplier);
            for (int c = 0; c < 3; ++c)
                look.emissive[c] = Unit(diffuse[c]);
        } else {
            // No pattern to show: left out, fully transparent.
            look.baseColor[3] = 0;
        }
    } else {
        for (int c = 0; c < 3; ++c)
            look.baseColor[c] = Unit(diffuse[c]);
        look.baseColor[3] = usesTexture ? Unit(multiplier) : Unit(untexturedAlpha);
        if (usesTexture)
            look.texture = TextureUse::Base;
        // Blend wins over the alpha test: with both set, the cut-off is not read.
        if (SameName(blendMode, "blend")) {
            look.alphaMode = AlphaMode::Blend;
        } else if (Flag(material, "stdMatAlphaTestEnabled", false)) {
            look.alphaMode = AlphaMode::Mask;
            // A reference of 64 gives 64 / 255, about 0.25; values above 255 or below 0 end at 1
            // or 0.
            look.alphaCutoff = Unit(Number(material, "stdMatAlphaRefValue", 127.0f) / 255.0f);
        }
    }

    const std::string* cull = Find(material, "stdMatCullMode");
    look.doubleSided = !(cull && SameName(Trimmed(*cull), "cullClockwise"));
    return look;
}

MaterialLook PlainLook(const std::string& name) {
    MaterialLook look;
    look.name = name;
    return look;
}

} // namespace gmdc_looks
