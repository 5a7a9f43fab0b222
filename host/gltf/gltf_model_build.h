// The reader's last pass: the host model from the groups read and matched,
// and the bones. Morph meshes of groups that mix records with values read
// are capped at four a vertex, meshes are placed in the order of their
// records' host indices (the rest after them, in scene order), and the
// warnings are formed from what the passes counted.
#pragma once

#include "gltf_record_match.h"
#include "host_snapshot.h"

#include <string>
#include <vector>

namespace gmdc_gltf {

// The morph meshes of a group as naming says: a target with a record keeps
// its texts, flags and host index, unless it is exact, when it is the
// record's mesh already; a new target is named for the base's morph
// reference (added to its comment when it has none, numbered from
// nextReference) with a number no other morph of the base has. Returns the
// next free reference.
int32_t NameTargets(const TargetNaming& naming, int32_t nextReference, MeshGroup* group);

// What the passes counted, for the warnings.
struct ReadTally {
    std::string skipped;        // primitives that draw no triangles, named
    std::string extraTexCoords; // the first texture coordinate set dropped
    bool moreThanThree = false;
    size_t freshMeshes = 0, freshBones = 0, gapBones = 0;
    size_t editedMeshes = 0;   // read as they are, with their records' texts
    size_t restoredMeshes = 0; // edited, what did not change from their records
    bool anyRecord = false;
};

// The warnings of the whole file, after those of its meshes.
std::vector<std::string> TallyWarnings(const ReadTally& tally);

// The host model's meshes in their places.
std::vector<HostMesh> PlaceMeshes(std::vector<MeshGroup> groups);

} // namespace gmdc_gltf
