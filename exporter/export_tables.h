// The exporter's fixed-capacity tables, their records, limits and texts. One
// export context (export_context.h) holds one set; only variable-length data
// lives on the heap (the P1 data blocks, the index blocks of the mesh records,
// each base mesh's corners, the combined mesh and the joint meshes), owned by
// the context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comment_keys.h"
#include "container_format.h"
#include "joint_record.h"

namespace gmdc::exporter {

// Capacities and limits.
constexpr int kMeshCapacity = 200;
constexpr int kP1Capacity = 200;
constexpr int kMaxP1Sections = 199; // the importer refuses 200 or more
constexpr int kMaxVertexTotal = 60000;
// The importer reads element lists of at most 32 items; a list with morphs
// holds at least six beside its morph slots.
constexpr int kMaxListItems = 32;
constexpr int kMaxMorphSlots = kMaxListItems - 6;
// A morph map word keys its vertex's deltas in four delta sets, each key byte
// a pair of block B (pair 0 stays empty).
constexpr int kMaxDeltaSets = 4;
constexpr int kMorphNamePairCapacity = 256;
constexpr int kJointCapacity = 256;
constexpr int kMaxBones = 200; // the importer refuses more joints
// A joint mesh section indexes its positions in 16 bits.
constexpr uint32_t kMaxJointMeshPositions = 65536;
constexpr size_t kTextBufferSize = 256;

// Per host mesh index, kept as parallel arrays as the survey fills them.
struct MeshSurvey {
    int32_t isBase[kMeshCapacity];
    int32_t triangleCount[kMeshCapacity];
    int32_t firstSection[kMeshCapacity];
    int32_t morphCount[kMeshCapacity];
    // Its "MorphRefNum:" number (0 without one): its morph meshes are
    // "~NNMORPHMOD.k" with NN this number.
    int32_t morphReference[kMeshCapacity];
    int32_t vertexCount[kMeshCapacity];
    int32_t hasTangents[kMeshCapacity];
    int32_t skinWeightCount[kMeshCapacity];
    // The delta sets a morph base writes: its morph meshes, one a set, when it
    // has at most four; else as many as the most morphs one vertex moves in.
    int32_t deltaSetCount[kMeshCapacity];
    // Its morph meshes: morphLinks[firstMorphLink] onward, morphCount of them.
    int32_t firstMorphLink[kMeshCapacity];
    // For a morph mesh: the pair of block B its "MorphNames:" line gives.
    int32_t pairIndex[kMeshCapacity];
};

// A morph mesh the survey found for a base mesh: its host index and morph
// index k ("~NNMORPHMOD.k").
struct MorphLink {
    int32_t mesh;
    int32_t k;
};

// What a base mesh's group section holds beside its bone list.
struct MeshRecord {
    char name[kFileNameSize];
    uint32_t indexCount;
    uint16_t* indices; // indexCount entries, the corners in triangle order
    int32_t opacity;
};

// One P1 section. The data block holds DataLength bytes, little-endian and in
// file axes.
struct P1Record {
    uint32_t itemCount;
    uint32_t chunkId;
    uint32_t setIndex;
    uint32_t elementFormat;
    uint32_t usageCode;
    uint32_t dataLength;
    unsigned char* data;
    uint32_t extensionCount;
};

struct MorphNamePair {
    char first[kFileNameSize];
    char second[kFileNameSize];
};

// Per base mesh, read from the host once: every triangle's corners and, per
// vertex, the last corner (3t + c) that uses it, -1 for none.
struct MeshCorners {
    uint16_t* corners;
    int32_t* lastCorner;
};

// Block C of a model without bones: the base meshes' positions (their vertex
// blocks, then the marker vertex) and their triangles, each mesh's indices
// raised by the positions before it.
struct CombinedMesh {
    uint32_t positionCount; // the marker vertex included
    uint32_t indexCount;
    uint16_t* indices;
};

// The trailing joint mesh sections: section j holds the positions
// positions[positionStart[j]] onward (positionCount[j] of them, the marker
// not included) and the triangles triangles[triangleStart[j]] onward.
struct JointMeshes {
    uint32_t* positionStart;
    uint32_t* positionCount;
    uint32_t* triangleStart;
    uint32_t* triangleCount;
    float* positions;    // three floats a position
    uint16_t* triangles; // three indices a triangle
};

// The single values the survey and the derive step leave for the writers.
struct ExportState {
    int32_t boneCount;
    int32_t meshCount;
    int32_t maxDeltaSets; // the most any base mesh writes: the leading morph sections
    int32_t morphLinkCount;
    int32_t morphNamePairCount; // pairs block B holds, pair 0 included
    uint32_t maxVertexCount;
    int64_t vertexTotal;
    int32_t morphSlotCount;
    int32_t meshesWithoutReference;
    int32_t meshesWithReference;
    int32_t morphMeshesFound;
    int32_t p1Count;
    int32_t firstMorphSlotSection;
    bool skeletonFlag;
    char resourceName[kFileNameSize];
    char text[kTextBufferSize]; // formatted result texts, valid until the next run
};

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
constexpr const char kTooManyMorphs[] = "Too Many Morphs.";
constexpr const char kMorphNotFoundFormat[] = "Required MORPHMOD \"%s\" not found.";
constexpr const char kFaceCountMismatchFormat[] = "MORPHMOD \"%s\" has face count mismatch.";
constexpr const char kMorphTooFewVerticesFormat[] =
    "ERR: MORPHMOD \"%s\" has fewer vertices than its base mesh.";
constexpr const char kNullVb1[] = "NULL vb1 pointer";
constexpr const char kNullVb2[] = "NULL vb2 pointer";
constexpr const char kNullNb1[] = "NULL nb1 pointer";
constexpr const char kNullNb2[] = "NULL nb2 pointer";
constexpr const char kNullMm[] = "NULL mm pointer";
constexpr const char kNullTm[] = "NULL tm pointer";
constexpr const char kBlockSizeMismatch[] = "Block allocation size mismatch.";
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
constexpr const char kNullP1[] = "NULL ptr in P1 Array";
constexpr const char kNullP3[] = "NULL ptr in P3 Array";
constexpr const char kTooManyJointMeshPositions[] =
    "ERR: Too many positions in a joint mesh (more than 65536).";
} // namespace text

// The index of the standard skeleton's direction reference for each joint, 255
// for none.
extern const uint8_t kDirectionReference[kStandardJointCount];

} // namespace gmdc::exporter
