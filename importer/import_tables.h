// The importer's fixed-capacity tables, their records and the texts of the
// steps. One import context (import_context.h) holds one set; only the data,
// extension and face index blocks live on the heap, owned by the records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "container_format.h"
#include "joint_record.h"

namespace gmdc::importer {

// Capacities.
constexpr int kP1Capacity = 200; // a P1 count of 200 or more is refused
constexpr int kP2Capacity = 200;
constexpr int kMaxListItems = 32;
constexpr int kGroupCapacity = 200;
constexpr int kBoneMapSize = 256;
constexpr int kJointCapacity = 200;
// One pair for every value of a morph map's key byte.
constexpr int kMorphNamePairCapacity = 256;
constexpr size_t kWarningTextSize = 4096; // 4095 characters and a terminator
// A morph map word holds one key byte for each of at most four delta sets.
constexpr int kMaxDeltaSets = 4;

// One P1 section (element data block). Its data and extension blocks are the
// bytes of the file itself, as stored (three-float items in the file's axes,
// which the builders turn into the host's as they load them); the block
// lengths are the bytes the builders may read: whole items only.
struct P1Record {
    uint32_t itemCount;
    uint32_t chunkId;
    uint32_t setIndex;
    uint32_t elementFormat;
    uint32_t usageCode;
    uint32_t dataLength;
    const unsigned char* data; // none for a kind that is skipped or has no data
    uint64_t dataBytes;
    uint32_t extensionCount;
    const unsigned char* extension;
    uint64_t extensionBytes;
};

struct P1Table {
    int32_t count; // as read; 0 or below means no sections
    P1Record records[kP1Capacity];
};

// How many items of each kind one element reference list names.
struct ListCounters {
    int32_t morphSlotItems;
    int32_t boneIndexItems;
    int32_t skinWeightItems;
    int32_t weightsPerVertex;
    int32_t morphVertexItems;
    int32_t morphNormalItems;
    int32_t morphMapItems;
    int32_t tangentItems;
};

// The index maps a list may carry after its SecondLength: map 0 indexes the
// list's position block, map 1 its normal block, map 2 its texture coordinate
// block, so vertex i of the group takes item map[i] of that block.
constexpr int kIndexMapCount = 3;
enum IndexMapKind : int { kPositionMap = 0, kNormalMap = 1, kTexCoordMap = 2 };

// One index map as stored: length 16-bit entries in the file's bytes; data is
// null for a map of length 0 (the block is read directly).
struct IndexMap {
    const unsigned char* data;
    uint32_t length;
};

// One P2 section (element reference list).
struct P2Record {
    int32_t listLength;
    int32_t items[kMaxListItems]; // P1 slots
    uint32_t vertexCount;
    uint32_t secondLength;
    IndexMap maps[kIndexMapCount];
    ListCounters counters;
};

struct P2Table {
    int32_t count;
    P2Record records[kP2Capacity];
};

// One P3 section (group).
struct GroupRecord {
    char name[kFileNameSize];
    int32_t faceIndexCount;
    uint16_t* faces; // faceIndexCount entries
    int32_t opacity;
    int32_t boneIndexCount;
    int32_t boneMap[kBoneMapSize]; // joint index 0 to 255, or -1
};

struct GroupTable {
    int32_t count;
    GroupRecord records[kGroupCapacity];
    int32_t linkTable[kGroupCapacity];
};

// One joint in host axes: quaternion x, y, z, w, then translation.

struct JointTable {
    int32_t jointCount;
    bool jointFlag;         // block A holds at least one item
    bool namedSkeletonFlag; // block A holds exactly 65 items
    JointRecord joints[kJointCapacity];
};

struct MorphNamePair {
    char first[kFileNameSize];
    char second[kFileNameSize];
};

// Everything else one import keeps.
struct ImportState {
    uint32_t version;
    char resourceName[kFileNameSize];
    int32_t meshesBefore;        // meshes in the model when the import began
    uint32_t morphNamePairCount; // pairs block B of the file holds
    char warningText[kWarningTextSize];
    size_t warningLength;
    bool warningsFull;      // a warning was dropped, so every later one is too
    char formattedText[96]; // texts with values in them, e.g. an unknown chunk ID
};

// A data block a group reads, with the bytes it really holds; data is null when
// the list names no block there.
struct BlockRef {
    const unsigned char* data;
    uint64_t bytes;
};

// A group's blocks, taken by the kind of each section its list names: the
// first position, normal, texture coordinate, bone index and skin weight
// block, and the morph delta blocks in list order (delta set i is the i-th
// MorphVertexBlock, its normals the i-th MorphNormalBlock).
//
// Morphs are channels: key byte i of a vertex's morph map word names the
// channel (a pair of block B) that delta set i of the vertex belongs to, and a
// channel moves the vertex by the sum of the deltas of every delta set keyed
// to it. Key 0 means no morph when pair 0 is the empty pair.
struct GroupElements {
    int32_t linkIndex;
    int32_t faceIndexCount;
    int32_t vertexCount;
    int32_t boneBlockCount;   // b
    int32_t weightsPerVertex; // w, 0 to 3
    int32_t morphVertexCount; // mv
    int32_t morphNormalCount; // mn
    int32_t morphMapCount;    // mm
    int32_t tangentCount;     // t
    bool namesNormals;        // the list names a NormalBlock
    bool namesTexCoords;      // the list names a UvBlock
    int32_t morphMeshCount;   // morph meshes to build (none unless blend groups are wanted)
    uint8_t channels[kMorphNamePairCapacity]; // the channel of morph mesh k, ascending
    const uint16_t* faces;
    BlockRef positions;
    BlockRef normals;
    BlockRef texCoords;
    BlockRef boneIndices;
    BlockRef skinWeights;
    BlockRef morphDeltas[kMaxDeltaSets];
    BlockRef morphNormals[kMaxDeltaSets];
    BlockRef morphMap;
    // The list's index maps into positions, normals and texture coordinates
    // (null: vertex i is item i).
    const unsigned char* maps[kIndexMapCount];
};

// What the group checks found to report once every group passed.
struct GroupNotes {
    bool noNormals[kGroupCapacity];
    bool noTexCoords[kGroupCapacity];
    bool fourthBone[kGroupCapacity];
};

// Error codes of ImportErrorText that the steps report.
enum ImportErrorCode : int {
    kErrUnknownFileType = 5,
    kErrUnknownVersion = 6,
    kErrFileRead = 7,
    kErrTooManyP1Sections = 8,
    kErrTooManyJoints = 10,
    kErrTooManyBoneIndexItems = 12,
    kErrMemoryAllocation = 15,
    kErrTooFewUnits = 16,
    kErrTooManyListItems = 26,
    kErrP2Extension = 27,
    kErrTooManyP2Sections = 28,
    kErrTooManyP3Sections = 29,
    kErrLacksVertices = 30,
    kErrLacksNormals = 31,
    kErrLacksUvs = 32,
    kErrVertexIndexRange = 37,
};
constexpr int kImportErrorCodeCount = 38;

// The text of an error code, or null for codes 0 to 3 and unknown codes.
const char* ImportErrorText(int code);

// Texts of the steps that are not in the ImportErrorText table.
namespace text {
constexpr const char kTooManySkinWeights[] = "ERR: Too many Skin Weights";
constexpr const char kUnrecognizedChunkFormat[] =
    "Unrecognized Chunk ID 0x%08X present in slot %d.";
constexpr const char kBadListSlot[] = "ERR: P2 index item names a P1 section that was not read.";
constexpr const char kIndexMapLength[] =
    "ERR: P2 index map length differs from the list's vertex count.";
constexpr const char kIndexMapWithSkinOrMorphs[] =
    "ERR: P2 index maps beside bone, skin weight or morph data are not supported.";
constexpr const char kIndexMapRange[] = "ERR: P2 index map names an item its block does not hold.";
constexpr const char kMoreThanOneMorphMap[] = "More than one morph map present for model.";
constexpr const char kNullVertArray[] = "NULL VertArray ptr";
constexpr const char kNullNormArray[] = "NULL NormArray ptr";
constexpr const char kNullUvArray[] = "NULL UVArray ptr";
constexpr const char kNullTriArray[] = "NULL TriArray ptr";
constexpr const char kNullBoneAssignment[] = "NULL Bone Assignment ptr";
constexpr const char kNullSkinWeightAssignment[] = "NULL Skin Weight Assignment ptr";
constexpr const char kNullMorphVert[] = "NULL Morph vert array";
constexpr const char kNullMorphMap[] = "NULL Morph map array";
constexpr const char kNullMorphNormal[] = "NULL Morph normal array";
constexpr const char kShortPositions[] = "ERR: Position block shorter than the vertex count.";
constexpr const char kShortNormals[] = "ERR: Normal block shorter than the vertex count.";
constexpr const char kShortUvs[] = "ERR: UV block shorter than the vertex count.";
constexpr const char kShortBoneIndices[] = "ERR: Bone index block shorter than the vertex count.";
constexpr const char kShortSkinWeights[] = "ERR: Skin weight block shorter than the vertex count.";
constexpr const char kShortMorphDeltas[] = "ERR: Morph delta block shorter than the vertex count.";
constexpr const char kShortMorphMap[] = "ERR: Morph map block shorter than the vertex count.";
constexpr const char kShortMorphNormals[] =
    "ERR: Morph normal block shorter than the vertex count.";
constexpr const char kTooManyDeltaSets[] = "ERR: More than four morph delta sets in one group.";
constexpr const char kModelTooLarge[] =
    "ERR: The model is too large to import: it would take more than 256 MB of host memory.";
constexpr const char kBadSkinWeight[] = "ERR: Skin weight is not a number from 0 to 1.";
constexpr const char kNamesTruncated[] = "Model name(s) were truncated.\r\n";
// Warnings that name the groups they concern (a list of names goes between the
// two parts).
constexpr const char kNoNormalsBefore[] = "WARN: No normals in group(s) ";
constexpr const char kNoNormalsAfter[] = ": they come in with zero normals.\r\n";
constexpr const char kNoTexCoordsBefore[] = "WARN: No texture coordinates in group(s) ";
constexpr const char kNoTexCoordsAfter[] = ": they come in with zero texture coordinates.\r\n";
constexpr const char kFourthBoneBefore[] = "WARN: Vertices bound to four bones in group(s) ";
constexpr const char kFourthBoneAfter[] =
    ": the host keeps three bones a vertex, so the fourth is dropped.\r\n";
constexpr const char kBlendQuestion[] = "Create blend groups?";
constexpr const char kBlendCaption[] = "TS2 Vorlane GMDC Import";
} // namespace text

} // namespace gmdc::importer
