// GMND: the geometry node that names a mesh (its file link to the GMDC) and
// carries the mesh's per-subset lists.
#pragma once

#include "data_list.h"
#include "package_file.h"
#include "status.h"

#include <optional>
#include <string>
#include <vector>

namespace gmdc_package {

struct GeometryNode {
    std::string name;                    // the stored name, "..._gmnd"
    std::optional<ResourceKey> geometry; // the GMDC's key as linked (group may be local)
    std::vector<DataListItem> lists;     // the cDataListExtension items, in block order
};

gmdc_host::Result<GeometryNode> ReadGeometryNode(const std::vector<unsigned char>& bytes,
                                                 const std::string& what);

// The subset names a geometry node's per-subset lists mention (the item names
// in tsDesignModeEnabled, tsNoShadow, tsDesignModeSlaveSubsets and
// tsBelowWaterTranslucent), each with the list's name.
struct SubsetMention {
    std::string list;
    std::string subset;
};
std::vector<SubsetMention> SubsetMentions(const GeometryNode& node);

} // namespace gmdc_package
