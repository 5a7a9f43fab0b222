// The exporter's limits and texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comment_keys.h"
#include "container_format.h"
#include "format_limits.h"
#include "joint_record.h"

namespace gmdc::exporter {

// Limits. The format's and the host's own are in format_limits.h.
constexpr int kMeshCapacity = kMaxGroups;
// A list with morphs holds at least six items beside its morph slots.
constexpr int kMaxMorphSlots = kMaxListItems - 6;
// Pair 0 of block B stays empty, so at most 255 pairs name morphs.
constexpr int kMorphNamePairCapacity = kMorphKeyCount;
// A formatted text holds at most 255 bytes.
constexpr size_t kTextBufferSize = 256;

// Fixed texts.
namespace text {
constexpr const char kFileWriteError[] = "File Write Error";
constexpr const char kTooManyModels[] = "Too many models to handle.";
constexpr const char kTooManyBones[] = "ERR: Too many bones for the container (more than 200).";
constexpr const char kMissingMorphRefNum[] = "Missing MorphRefNum: value in comments.";
constexpr const char kMissingNumSkinWgts[] = "Missing NumSkinWgts: value in comments.";
constexpr const char kNumberTooWideFormat[] =
    "ERR: A number in the comment of mesh \"%s\" does not fit 32 bits.";
constexpr const char kMaxSkinWeights[] = "Maximum 3 skin weights allowed.";
constexpr const char kCountMismatch[] = "Normal/Morph model count mismatch detected\r\nCheck for "
                                        "proper MorphRefNum: values in model comments.";
constexpr const char kTooManyVertices[] = "Too many vertices in base models.";
constexpr const char kTooManyMorphSlots[] = "Too many morphs slots used.";
constexpr const char kMorphNotFoundFormat[] = "Required MORPHMOD \"%s\" not found.";
constexpr const char kFaceCountMismatchFormat[] = "MORPHMOD \"%s\" has face count mismatch.";
constexpr const char kMorphTooFewVerticesFormat[] =
    "ERR: MORPHMOD \"%s\" has fewer vertices than its base mesh.";
constexpr const char kMemoryAllocationError[] = "Memory Allocation Error.";
constexpr const char kAllocationMv[] = "Memory Allocation Failure (mv)";
constexpr const char kAllocationMn[] = "Memory Allocation Failure (mn)";
constexpr const char kAllocationMm[] = "Memory Allocation Failure (mm)";
constexpr const char kAllocationTn[] = "Memory Allocation Failure (tn)";
constexpr const char kTooManyP1Sections[] =
    "ERR: Too many P1 sections for the container (more than 199).";
constexpr const char kVertexIndexOutOfRangeFormat[] =
    "ERR: Vertex index out of range in mesh \"%s\".";
constexpr const char kTriangleAllocationError[] = "Triangle Memory Allocation Error.";
constexpr const char kNoQuaternion[] = "ERR: No quaternion values stored.";
constexpr const char kMissingMorphNames[] = "Missing MorphNames: pairs detected.";
constexpr const char kTooManyMorphNames[] =
    "ERR: Too many morph names for the container (more than 255 pairs).";
constexpr const char kTooManyVertexMorphsFormat[] =
    "ERR: A vertex of mesh \"%s\" moves in more than four morphs.";
constexpr const char kTooManyJointMeshPositions[] =
    "ERR: Too many positions in a joint mesh (more than 65536).";
} // namespace text

// The texts that state a limit state the one the exporter applies.
static_assert(ShowsNumber(text::kTooManyBones, kMaxJoints));
static_assert(ShowsNumber(text::kTooManyP1Sections, kMaxP1Sections));
static_assert(ShowsNumber(text::kTooManyMorphNames, kMorphNamePairCapacity - 1));
static_assert(ShowsNumber(text::kTooManyJointMeshPositions, kMaxJointMeshPositions));
static_assert(ShowsNumber(text::kMaxSkinWeights, kMaxSkinWeights));
static_assert(kMaxDeltaSets == 4, "kTooManyVertexMorphsFormat says \"four\"");

// The index of the standard skeleton's direction reference for each joint, 255
// for none.
extern const uint8_t kDirectionReference[kStandardJointCount];

} // namespace gmdc::exporter
