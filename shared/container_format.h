// Byte layout of the geometry data container, shared by reader and writer so the
// two cannot drift: head image, chunk IDs, widths per version, axis conversion.
// All values are little-endian; floats are IEEE 754 single precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "joint_record.h"

namespace gmdc {

constexpr uint32_t kFileType = 0xAC4F8687u;

// The 67-byte head the exporter writes; the importer also accepts the 63-byte
// form without the first four bytes.
constexpr size_t kLongHeadSize = 67;
constexpr size_t kShortHeadSize = 63;
extern const unsigned char kHeadImage[kLongHeadSize];

// Field offsets in the long head; the short head has each 4 bytes earlier.
constexpr size_t kLongHeadTypeOffset = 12;
constexpr size_t kLongHeadVersionOffset = 43;
constexpr size_t kShortHeadTypeOffset = 8;
constexpr size_t kShortHeadVersionOffset = 39;
constexpr uint16_t kLongHeadFormWord = 1;

// The version the exporter writes; the importer reads 1, 2 and 4.
constexpr uint32_t kWrittenVersion = 4;

// Suffix of the resource name the exporter writes after the file's base name.
constexpr const char kResourceNameSuffix[] = "_tslocator_gmdc";

// A counted string's length byte: only the low 7 bits count.
constexpr unsigned kCountedStringMask = 0x7F;
constexpr int kMaxCountedString = 127;
// A name the file holds as a counted string, with its terminator.
constexpr int kFileNameSize = kMaxCountedString + 1;

// List items, face indices and extension items are 16-bit in version 4 and
// 32-bit in versions 1 and 2.
inline unsigned ItemWidth(uint32_t version) {
    return version == 4 ? 2u : 4u;
}
// Version 1 group sections have no bone index list.
inline bool HasBoneIndexList(uint32_t version) {
    return version != 1;
}

// Chunk IDs of P1 sections: the kinds the plug-ins use by what they hold, the
// kinds carried without being used by their IDs.
enum ChunkId : uint32_t {
    Block1C4AFC56 = 0x1C4AFC56u,
    Block5C4AFC5C = 0x5C4AFC5Cu,
    MorphSlotBlock = 0x7C4DEE82u,
    MorphNormalBlock = 0xCB6F3A6Au,
    BlockCB7206A1 = 0xCB7206A1u,
    BlockEB720693 = 0xEB720693u,
    NormalBlock = 0x3B83078Bu,
    VertexBlock = 0x5B830781u,
    UvBlock = 0xBB8307ABu,
    BlockDB830795 = 0xDB830795u,
    Block9BB38AFB = 0x9BB38AFBu,
    SkinWeightBlock = 0x3BD70105u,
    BoneIndexBlock = 0xFBD70111u,
    TangentBlock = 0x89D92BA0u,
    Block69D92B93 = 0x69D92B93u,
    MorphVertexBlock = 0x5CF2CFE1u,
    MorphMapBlock = 0xDCF2CFDCu,
};

// The 17 known chunk IDs, in the order the importer looks them up.
constexpr int kKnownChunkCount = 17;
extern const uint32_t kKnownChunkIds[kKnownChunkCount];

// ElementFormat codes.
enum ElementFormat : uint32_t {
    kFormatOneFloat = 0,
    kFormatTwoFloats = 1,
    kFormatThreeFloats = 2,
    kFormatFourBytes = 4,
};

// Item sizes in bytes.
constexpr uint32_t kVec3Size = 12;
constexpr uint32_t kVec2Size = 8;
constexpr uint32_t kWordSize = 4;

// Size of one P1 section head (six words) and of the joint item (seven floats).
constexpr uint32_t kSectionHeadSize = 24;
constexpr uint32_t kJointItemFloats = 7;

// Bone byte that names no bone.
constexpr uint8_t kNoBone = 0xFF;

// The container's axes: a host vector (x, y, z) is stored as (-x, z, y). The
// map is its own inverse, so it converts in both directions. Never applied to
// texture coordinates.
inline void ConvertAxes(const float in[3], float out[3]) {
    const float x = in[0], y = in[1], z = in[2];
    out[0] = -x;
    out[1] = z;
    out[2] = y;
}

// A joint item of block A in the file's axes and the JointRecord in the host's:
// (x, y, z, w, tx, ty, tz) is stored as (-x, z, y, w, -tx, tz, ty). Like the
// vector map it is its own inverse.
inline JointRecord JointToFile(const JointRecord& j) {
    return JointRecord{-j.x, j.z, j.y, j.w, -j.tx, j.tz, j.ty};
}
inline JointRecord JointFromFile(const float f[7]) {
    return JointToFile(JointRecord{f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
}

// The fixed position that ends every non-empty position list the exporter
// writes (combined mesh and joint mesh sections). No index refers to it.
constexpr float kMarkerVertex[3] = {0.0f, 0.0f, 0.0f};

// Little-endian field access on byte buffers, without unaligned casts.
inline uint16_t LoadU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void StoreU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline float LoadF32(const unsigned char* p) {
    const uint32_t bits = LoadU32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline void StoreF32(unsigned char* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    StoreU32(p, bits);
}

} // namespace gmdc
