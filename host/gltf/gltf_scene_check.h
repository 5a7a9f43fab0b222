// The first pass of the reader: the file's structure checked once, so that
// the passes after it trust it. The node hierarchy is a tree, every node's
// transform is finite, the default scene names roots, and every mesh and
// skin a scene node names, and every joint of those skins, exists. Gives the
// world matrix of every node and the scene's nodes depth first.
#pragma once

#include "gltf_records.h"
#include "gltf_skeleton.h"
#include "quaternion_matrix.h"
#include "status.h"

#include <tiny_gltf.h>

#include <string>
#include <vector>

namespace gmdc_gltf {

struct CheckedScene {
    std::vector<Matrix> world;  // by node
    std::vector<int> nodes;     // the scene's nodes, depth first
    std::vector<int> meshNodes; // those with a mesh or a mesh record, in that order
    std::vector<int> skins;     // the skins mesh nodes use, in first use
    std::vector<std::string> warnings;
};

gmdc_host::Result<CheckedScene> CheckScene(const tinygltf::Model& gltf, const NodeRecords& records);

} // namespace gmdc_gltf
