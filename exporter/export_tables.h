// The exporter's fixed tables: one set for the whole library, reset at the
// start of every export (ResetExportTables) and valid until the next one. Only
// variable-length data lives on the heap: the P1 data blocks, the index blocks
// of the mesh records and the joint mesh working lists. The tables own them and
// ReleaseExportBlocks frees them.
//
// Also declares every step of an export, so each step can be run and checked on
// its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "comment_keys.h"
#include "comment_numbers.h"
#include "container_format.h"
#include "export_driver.h"
#include "host_model.h"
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
constexpr int kBoneMapSize = 256;
constexpr int kNameSize = 128; // 127 characters and a terminator
// A joint mesh section indexes its positions in 16 bits.
constexpr uint32_t kMaxJointMeshPositions = 65536;
constexpr size_t kTextBufferSize = 256;

// Per host mesh index, kept as parallel arrays as the survey fills them.
struct MeshSurvey {
    int32_t isBase[kMeshCapacity];
    int32_t triangleCount[kMeshCapacity];
    int32_t firstSection[kMeshCapacity];
    int32_t morphCount[kMeshCapacity];
    int32_t vertexCount[kMeshCapacity];
    int32_t hasTangents[kMeshCapacity];
    int32_t skinWeightCount[kMeshCapacity];
    // The delta sets a morph base writes: its morph meshes, one a set, when it
    // has at most four; else as many as the most morphs one vertex moves in.
    int32_t deltaSetCount[kMeshCapacity];
    // Its morph meshes: links[firstMorphLink] onward, morphCount of them.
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

struct MeshRecord {
    char name[kNameSize];
    uint32_t indexCount;
    uint16_t* indices; // indexCount entries, the corners in triangle order
    int32_t opacity;
    uint8_t boneMap[kBoneMapSize];
};

// One P1 section. The data block holds DataLength bytes, little-endian and in
// file axes; the extension block is never made.
struct P1Record {
    uint32_t itemCount;
    uint32_t chunkId;
    uint32_t setIndex;
    uint32_t elementFormat;
    uint32_t usageCode;
    uint32_t dataLength;
    unsigned char* data;
    uint32_t extensionCount;
    unsigned char* extension;
};

// One joint: quaternion x, y, z, w, then translation; host axes while parsed,
// file axes once block A is written.

struct MorphNamePair {
    char first[kNameSize];
    char second[kNameSize];
};

// The single values the survey leaves for the writers, and the rest of one
// export's state.
struct ExportState {
    int32_t boneCount;
    int32_t meshCount;
    int32_t maxMorphCount;
    int32_t maxDeltaSets;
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
    char text[kTextBufferSize]; // formatted result texts, valid until the next run
};

// The joint mesh pass's working lists, grown as a run needs them: the combined
// vertex and triangle lists, the position lookup of AddUniqueVertex (entry index
// + 1, 0 for a free slot) and the first mesh's triangles sorted to their joints
// (jointTriangles[jointStart[j]] to jointTriangles[jointStart[j + 1] - 1]).
struct CombinedLists {
    float* vertices; // three floats a position
    uint32_t vertexCapacity;
    uint16_t* triangles; // three indices a triangle
    uint32_t triangleCapacity;
    uint32_t* lookup;
    uint32_t lookupCapacity;
    uint32_t lookupMask;
    uint32_t* jointStart;
    uint32_t* jointTriangles;
};

// Per base mesh, read from the host once: every triangle's corners and, per
// vertex, the last corner (3t + c) that uses it, -1 for none.
struct MeshCorners {
    uint16_t* corners;
    int32_t* lastCorner;
};
extern MeshCorners gCorners[kMeshCapacity];

extern MeshSurvey gSurvey;
extern MeshRecord gMeshes[kMeshCapacity];
extern P1Record gP1[kP1Capacity];
extern ExportState gState;
extern JointRecord gJoints[kJointCapacity];
extern float gBoneDirections[kJointCapacity][3];
extern MorphNamePair gMorphNames[kMorphNamePairCapacity];
extern MorphLink gMorphLinks[kMeshCapacity];
extern CombinedLists gCombined;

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

// A heap block of count items of size bytes (zero-filled when zero is set), or
// null when memory runs out or the size does not fit the address space. A
// request of no items still gives a block, so an empty list has one too.
void* AllocateArray(uint64_t count, size_t size, bool zero);

// Unchecked writes (Write32, the checked one, is in export_driver.h).
void PutU32(std::FILE* file, uint32_t value);
void PutBytes(std::FILE* file, const void* bytes, size_t size);
void PutU16Array(std::FILE* file, const uint16_t* values, size_t count);
void PutF32Array(std::FILE* file, const float* values, size_t count);
void PutCountedString(std::FILE* file, const char* text);

// Formats a text with one name into the run's text buffer and returns it.
const char* FormatText(const char* format, const char* name);

// Reads a mesh's or bone's comment into a 1024-byte buffer ("" when none).
void ReadMeshComment(msMesh* mesh, char* buffer);
// Scans "%s %ld" from at, as the C locale reads it: the number's low 32 bits
// when both fields are found and the number fits 32 bits.
NumberScan ScanKeyDecimal(const char* at, int32_t* value);
// The text for a comment number of this mesh that does not fit 32 bits.
const char* NumberTooWide(msMesh* mesh);
// The morph mesh name of reference number reference and morph index k.
void FormatMorphName(char* buffer, size_t size, int32_t reference, int k);

// Survey.
const char* ModelSurvey(msModel* model);

// Bone directions of the standard skeleton (always no text).
const char* ComputeBoneDirections(msModel* model);

// Morph channels: the morph meshes of every morph base resolved and checked,
// and the delta sets each writes.
const char* PlanDeltaSets(msModel* model);
// The morph mesh of base mesh i with morph index k (k below its morphCount).
msMesh* MorphMeshOf(msModel* model, int i, int k);

// Mesh preparation.
const char* PrepareMeshData(msModel* model);
const char* MatchMorphs(msModel* model);
const char* ComputeTangents(msModel* model);
void Cross(const float a[3], const float b[3], float out[3]);
void Normalize(float v[3]);
void FaceNormal(const float a[3], const float b[3], const float c[3], float out[3]);
// The slots of a base mesh's morph and tangent records.
int32_t MorphVertexSlot(int mesh, int k);
int32_t MorphNormalSlot(int mesh, int k);
int32_t MorphMapSlot(int mesh);
int32_t TangentSlot(int mesh);

// P1 sections.
// The text naming a mesh whose triangles use a vertex it does not have.
const char* VertexIndexOutOfRange(msMesh* mesh);
void PlanLeadingSections();
void SetSectionHead(int slot, uint32_t itemCount, uint32_t chunkId, uint32_t elementFormat,
                    uint32_t usageCode, uint32_t setIndex);
const char* WriteElementBlocks(std::FILE* file, msModel* model);

// P2 and P3 sections.
const char* WriteElementLists(std::FILE* file);
const char* WriteGroupSections(std::FILE* file, msModel* model);

// P4 block and trailing sections.
const char* ParseImpQuatDat(msBone* bone, int index);
void InverseRotate(float vector[3], int joint);
void AddTranslation(float vector[3], int joint);
const char* WriteJointBlock(std::FILE* file, msModel* model);
const char* WriteJointMeshes(std::FILE* file, msModel* model);

// The joint mesh pass's position list: ReserveJointMeshLists makes room for up
// to the given numbers of positions and triangles (false when memory runs out);
// ClearUniqueVertices empties the lookup for a section of up to maxPositions
// positions; AddUniqueVertex returns the index of the first listed position
// equal to position (each of x, y, z comparing equal: +0 equals -0, and a
// position with a NaN equals nothing), else lists it as entry count, adds 1 to
// count and returns the new index. It returns -1 when a new entry would pass
// kMaxJointMeshPositions. Positions are kept in gCombined.vertices.
bool ReserveJointMeshLists(uint32_t positions, uint32_t triangles);
void ClearUniqueVertices(uint32_t maxPositions);
int32_t AddUniqueVertex(const float position[3], uint32_t& count);

} // namespace gmdc::exporter
