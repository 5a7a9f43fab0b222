// TXMT: a material definition, read into the Material a mesh's look holds.
#pragma once

#include "mesh_look.h"
#include "status.h"

#include <string>
#include <vector>

namespace gmdc_package {

gmdc_host::Result<Material> ReadMaterialDefinition(const std::vector<unsigned char>& bytes,
                                                   const std::string& what);

// A property read as a flag: "true"/"1" (any case, blanks cut) are true,
// "false"/"0" false; absent or anything else gives FALLBACK.
bool PropertyFlag(const Material& material, const std::string& key, bool fallback);

} // namespace gmdc_package
