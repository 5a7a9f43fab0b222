// MMAT: a recolour's property set, in XML or binary form. Its keys name the
// material it puts on (name, without "_txmt"), the scene resource (modelName)
// and the container group (subsetName) it applies to.
#pragma once

#include "status.h"

#include <string>
#include <utility>
#include <vector>

namespace gmdc_package {

struct MaterialOverride {
    std::vector<std::pair<std::string, std::string>> properties; // all, as text, in stored order
    std::string name, modelName, subsetName, objectGuid, family, defaultMaterial;
    const std::string* Property(const std::string& key) const;
};

gmdc_host::Result<MaterialOverride> ReadMaterialOverride(const std::vector<unsigned char>& bytes,
                                                         const std::string& what);

} // namespace gmdc_package
