// Turns fuzz input bytes into a host model for the exporter: a starting model
// (empty, one from the seeded round-trip generator, or one imported from a
// container held in the input), then a run of edits (meshes, names, comments
// with key lines, vertices, triangles, weights, bones with "ImpQuatDat:"
// comments, morph meshes copied from their base). Every byte string is a valid
// script; bytes past the end read as 0, so any prefix is one too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_model.h"

namespace gmdc_fuzz {

class ByteSource {
  public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16();
    uint32_t U32();
    // The next count bytes (fewer at the end).
    std::vector<uint8_t> Bytes(size_t count);

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// How the model began, for the checks of the target.
enum class StartKind { Empty, Generated, Imported };

struct ScriptedModel {
    StartKind start = StartKind::Empty;
    std::string path; // the chosen file name, which gives the resource name
};

// Fills the empty model from the bytes.
ScriptedModel BuildModel(ByteSource& in, msModel* model);

// The opcodes of the edits, for seeds written by hand.
enum Edit : uint8_t {
    kAddMesh,
    kSetMeshName,
    kSetMeshComment,
    kAppendCommentLine,
    kAddVertices,
    kAddTriangles,
    kMoveVertex,
    kSetCorner,
    kSetSkin,
    kAddBone,
    kSetBoneComment,
    kMoveBone,
    kAddMorphCopy,
    kAddManyVertices,
    kAddManyBones,
    kSetCornerData,
    kSetPath,
    kEditCount
};

} // namespace gmdc_fuzz
