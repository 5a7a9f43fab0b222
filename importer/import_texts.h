// The texts the importer's steps return: the error codes of the fixed table
// and the texts beside it.
#pragma once

#include "outcome.h"

namespace gmdc::importer {

// Error codes of ImportErrorText that the steps report.
enum ImportErrorCode : int {
    kErrUndefinedGeneral = 4,
    // Each value is the code handed to ImportErrorText, so renumbering an entry makes a step
    // return another text. The gaps are codes without a name here.
    kErrUnknownFileType = 5,
    kErrUnknownVersion = 6,
    kErrFileRead = 7,
    // Limits on counts read from the file each have their own code. ReadJointBlock, for one,
    // compares the count as a signed number and returns kErrTooManyJoints before it reads a single
    // joint.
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
// One more than the highest code above: codes 0 to 37 make 38. The steps take a null text as
// success, so a code that ImportErrorText answers with null would let the import run on.
constexpr int kImportErrorCodeCount = 38;

// The text of an error code, or null for codes 0 to 3 and unknown codes.
const char* ImportErrorText(int code);
// The stop of an error code the steps report: its fixed text. Every code of
// ImportErrorCode has one; were one to lack it, the stop would be the general
// error's text, never an empty stop that reads as success.
Stop ImportError(ImportErrorCode code);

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
// Names the sections whose ItemCount is 0 while their DataLength is a whole
// number of items: their items are read from the data (a list of 1-based
// slot numbers goes between the two parts).
constexpr const char kZeroItemCountBefore[] = "WARN: P1 section(s) in slot(s) ";
constexpr const char kZeroItemCountAfter[] =
    " state 0 items but hold data: their items were read from the data length.\r\n";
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
