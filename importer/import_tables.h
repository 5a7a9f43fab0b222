// The importer's fixed tables: one set for the whole library, reset at the
// start of every import (ResetImportTables) and valid until the next one. Only
// the data, extension and face index blocks live on the heap; the records own
// them and ReleaseImportBlocks frees them.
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
constexpr int kNameSize = 128;
constexpr size_t kWarningTextSize = 4096; // 4095 characters and a terminator
// A morph map word holds one key byte for each of at most four delta sets.
constexpr int kMaxDeltaSets = 4;

// One P1 section (element data block). The block lengths are the bytes the
// blocks really hold, so the builders never read past them.
struct P1Record {
    uint32_t itemCount;
    uint32_t chunkId;
    uint32_t setIndex;
    uint32_t elementFormat;
    uint32_t usageCode;
    uint32_t dataLength;
    unsigned char* data; // items in host axes where the kind is converted; little-endian
    uint64_t dataBytes;
    uint32_t extensionCount;
    unsigned char* extension;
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

// One P2 section (element reference list).
struct P2Record {
    int32_t listLength;
    int32_t items[kMaxListItems]; // P1 slots
    uint32_t vertexCount;
    uint32_t secondLength;
    ListCounters counters;
};

struct P2Table {
    int32_t count;
    P2Record records[kP2Capacity];
};

// One P3 section (group).
struct GroupRecord {
    char name[kNameSize];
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
    char first[kNameSize];
    char second[kNameSize];
};

// Everything else one import keeps.
struct ImportState {
    uint32_t version;
    char resourceName[kNameSize];
    int32_t meshesBefore;        // meshes in the model when the import began
    uint32_t morphNamePairCount; // pairs block B of the file holds
    char warningText[kWarningTextSize];
    size_t warningLength;
    bool warningsFull;      // a warning was dropped, so every later one is too
    char formattedText[96]; // texts with values in them, e.g. an unknown chunk ID
};

extern P1Table gP1;
extern P2Table gP2;
extern GroupTable gGroups;
extern JointTable gJoints;
extern MorphNamePair gMorphNamePairs[kMorphNamePairCapacity];
extern ImportState gState;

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

// Appends a whole text to WarningText. A text that no longer fits is dropped,
// and so is every later one, so the first warnings stay whole.
void AppendWarning(const char* text);

// The item width (2 or 4 bytes) of the container being read.
inline unsigned CurrentItemWidth() {
    return ItemWidth(gState.version);
}

// Texts of the steps that are not in the ImportErrorText table.
namespace text {
constexpr const char kTooManySkinWeights[] = "ERR: Too many Skin Weights";
constexpr const char kUnrecognizedChunkFormat[] =
    "Unrecognized Chunk ID 0x%08X present in slot %d.";
constexpr const char kBadListSlot[] = "ERR: P2 index item names a P1 section that was not read.";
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
