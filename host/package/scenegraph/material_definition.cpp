/*
 * Reads a material definition into ordered name and value strings plus a texture list, and offers
 * lookups on the result. Values stay text as stored; PropertyFlag interprets one only when asked.
 */
#include "material_definition.h"

#include "rcol.h"

#include <cctype>

namespace gmdc_package {

using gmdc_host::Failure;
using gmdc_host::Result;

// The first match in stored order wins when a name repeats. The pointer leads into properties, so
// changing that vector can leave it dangling.
const std::string* Material::Property(const std::string& key) const {
    for (const auto& property : properties) {
        if (property.first == key) {
            return &property.second;
        }
    }
    return nullptr;
}

bool PropertyFlag(const Material& material, const std::string& key, bool fallback) {
    const std::string* value = material.Property(key);
    if (!value) {
        return fallback;
    }
    std::string v;
    for (char c : *value) {
        // The casts matter: isspace and tolower are undefined for negative char values. Blanks
        // inside the value go too, so " True " and "t rue" both become "true".
        if (!std::isspace(static_cast<unsigned char>(c))) {
            v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    if (v == "true" || v == "1") {
        return true;
    }
    if (v == "false" || v == "0") {
        return false;
    }
    return fallback;
}

Result<Material> ReadMaterialDefinition(const std::vector<unsigned char>& bytes,
                                        const std::string& what) {
    BlockHead head;
    Result<Rcol> read = Rcol::ReadFirstBlock(bytes, what, "cMaterialDefinition", &head);
    if (!read.ok()) {
        return read.status();
    }
    Rcol& rcol = read.value();
    ByteCursor& in = rcol.cursor();
    Material material;
    material.name = ReadSgResource(in);
    material.description = in.String("the material's description");
    material.type = in.String("the material's type");
    // a property is at least two empty strings
    const uint32_t properties = in.Count(2, "the material's properties");
    material.properties.reserve(properties);
    for (uint32_t i = 0; i < properties && in.ok(); ++i) {
        // Name and value are read in separate statements because the order in which call arguments
        // are evaluated is not fixed.
        std::string key = in.String("a property name");
        std::string value = in.String("a property value");
        material.properties.emplace_back(std::move(key), std::move(value));
    }
    // Versions up to 8 have no texture list; reading on would take other bytes for a count.
    if (head.version > 8) {
        const uint32_t textures = in.Count(1, "the material's texture list");
        material.textures.reserve(textures);
        for (uint32_t i = 0; i < textures && in.ok(); ++i) {
            material.textures.push_back(in.String("a texture name"));
        }
    }
    if (!in.ok()) {
        return rcol.status();
    }
    return material;
}

} // namespace gmdc_package
