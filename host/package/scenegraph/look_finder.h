// From a mesh (a GMDC entry of a package set) to what the packages say about
// it: its geometry nodes (whose link is the mesh's key), the shapes naming
// them, the scene resource placing those shapes and the recolours naming that
// scene; then the look of each group (material, base texture), its recolours
// and its joint tree. The set's geometry nodes, shapes, scene resources and
// recolours are read once, on first use, for where each one points; those a
// mesh asked about uses are read again and kept, so what stays in memory
// follows the meshes asked about, not the packages searched.
#pragma once

#include "container_summary.h"
#include "geometry_node.h"
#include "material_override.h"
#include "mesh_look.h"
#include "package_set.h"
#include "resource_node.h"
#include "shape.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gmdc_package {

template <typename T> struct Found {
    Location at;
    T value;
};

// The resources around one mesh, as found.
struct MeshScene {
    Location mesh;
    std::optional<ContainerSummary> container; // null when the container is damaged
    std::vector<Found<GeometryNode>> geometryNodes;
    std::vector<Found<Shape>> shapes;
    std::optional<Found<ResourceNode>> scene;
    std::vector<Found<MaterialOverride>> recolours; // those whose subset is a group of the mesh
    std::vector<Found<MaterialOverride>> strayRecolours; // the scene's, naming a subset it lacks
    std::vector<std::string> warnings;                   // damaged resources met
};

// A mesh counts as a body mesh (clothing, skin, hair: its look comes from
// property sets this finder does not read) when its container holds the 65
// joints of the game's standard skeleton: no object's joint tree has that many.
constexpr size_t kBodySkeletonJoints = 65;

class LookFinder {
  public:
    explicit LookFinder(const PackageSet& set);
    ~LookFinder();

    MeshScene Scene(const Location& mesh);
    MeshLook Look(const Location& mesh);
    MeshLook Look(const MeshScene& scene);
    // The meshes a shape names through its geometry nodes (after Scene()).
    std::vector<Location> MeshesOfShape(const Location& shape) const;
    // The geometry nodes, shapes, scene resources and recolours of the set
    // that could not be read, one message each (after the first Scene()).
    const std::vector<std::string>& damaged() const;

    struct Cache; // what is read once, and the materials and textures met

  private:
    void IndexSet();

    const PackageSet& set_;
    std::unique_ptr<Cache> cache_;
};

// The mesh joint the scene node NAME drives, -1 when no node of that name
// drives one: how a mesh whose joints carry only names gets its numbers back.
int32_t JointNumberByName(const MeshLook& look, const std::string& name);

} // namespace gmdc_package
