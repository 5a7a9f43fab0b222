// The builders that turn the container as read and the groups as checked into
// host bones and meshes. They run only once every reader and CheckGroups have
// passed, so nothing but a failing host call ("ERR: Memory Allocation Error")
// can stop them.
#pragma once

#include <vector>

#include "container.h"
#include "group_elements.h"
#include "host_model.h"

namespace gmdc::importer {

// One bone per joint, named from the standard skeleton's table when the file
// holds exactly its 65 joints, else "Joint@%02Xh"; placed at the joint's
// position with its transform in an "ImpQuatDat:" comment. Returns no text,
// or the text of a failing host call.
Stop BuildBones(const Skeleton& skeleton, msModel* model);

// One base mesh per group that CheckGroups returned for the container read
// from file, and the morph meshes it found for it; the morph reference numbers
// count from meshesBefore, the meshes the model held when the import began.
// Returns no text, or the text of a failing host call (or
// "ERR: Undefined general error." for bytes the container was not read from,
// or groups that name groups it does not hold).
Stop BuildMeshes(const FileBytes& file, const Container& container,
                 const std::vector<GroupElements>& groups, int meshesBefore, msModel* model);

} // namespace gmdc::importer
