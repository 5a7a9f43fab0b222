// Writes container files for tests, field by field, straight from the byte
// layout (none of the plug-ins' code is used), so a test can build a valid
// container or one with exactly the fault it is about.
//
// Two levels:
//  - ContainerWriter appends the parts in any order and with any values: the
//    head (long or short form, any version and file type), counts, P1, P2 and
//    P3 sections, P4 blocks A/B/C and the trailing sections. Items whose width
//    depends on the version (extension items, list items, face indices, bone
//    index items, block C indices) are written 16-bit in version 4 and 32-bit
//    otherwise.
//  - BuildContainer makes a complete container from a ContainerPlan of groups,
//    joints and morph name pairs.
// All vectors are written as given, i.e. in the file's axes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "element_block_head.h"

namespace gmdc_test {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Bytes4 = std::array<uint8_t, 4>;

// Chunk IDs, written out here from the format so the tests do not share the
// plug-ins' own constants.
namespace chunk {
constexpr uint32_t kMorphSlot = 0x7C4DEE82u;
constexpr uint32_t kMorphNormal = 0xCB6F3A6Au;
constexpr uint32_t kNormal = 0x3B83078Bu;
constexpr uint32_t kVertex = 0x5B830781u;
constexpr uint32_t kUv = 0xBB8307ABu;
constexpr uint32_t kSkinWeight = 0x3BD70105u;
constexpr uint32_t kBoneIndex = 0xFBD70111u;
constexpr uint32_t kTangent = 0x89D92BA0u;
constexpr uint32_t kMorphVertex = 0x5CF2CFE1u;
constexpr uint32_t kMorphMap = 0xDCF2CFDCu;
// Kinds the importer does not use.
constexpr uint32_t k1C4AFC56 = 0x1C4AFC56u;
constexpr uint32_t k5C4AFC5C = 0x5C4AFC5Cu;
constexpr uint32_t kCB7206A1 = 0xCB7206A1u;
constexpr uint32_t kEB720693 = 0xEB720693u;
constexpr uint32_t kDB830795 = 0xDB830795u;
constexpr uint32_t k9BB38AFB = 0x9BB38AFBu;
constexpr uint32_t k69D92B93 = 0x69D92B93u;
} // namespace chunk

// Little-endian appends onto a byte vector.
class ByteWriter {
  public:
    ByteWriter& U8(uint8_t value);
    ByteWriter& U16(uint16_t value);
    ByteWriter& U32(uint32_t value);
    ByteWriter& I32(int32_t value);
    ByteWriter& F32(float value);
    ByteWriter& Raw(const void* data, size_t size);
    ByteWriter& Raw(const std::vector<uint8_t>& data);
    // A length byte (by default the text's length; any byte when given) and the
    // text's bytes without terminator.
    ByteWriter& CountedString(const std::string& text,
                              std::optional<uint8_t> lengthByte = std::nullopt);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

  protected:
    std::vector<uint8_t> bytes_;
};

// Item encoders for P1 data.
std::vector<uint8_t> Vec3Data(const std::vector<Vec3>& items);
std::vector<uint8_t> Vec2Data(const std::vector<Vec2>& items);
std::vector<uint8_t> FloatData(const std::vector<float>& items);
std::vector<uint8_t> WordData(const std::vector<Bytes4>& items);
std::vector<uint8_t> WordData(const std::vector<uint32_t>& items);

// One P1 section: the head words, UsageCode 3 unless set. DataLength and
// ExtensionCount default to the sizes of data and extension; set them to
// write values that disagree with the bytes.
struct P1Section : gmdc::ElementBlockHead {
    P1Section() { usageCode = 3; }
    std::optional<uint32_t> dataLength;
    std::vector<uint8_t> data;
    std::optional<uint32_t> extensionCount;
    std::vector<uint32_t> extension; // items in the version's width
};

// Sections of the usual layouts: ItemCount = number of items.
P1Section Vec3Section(uint32_t chunkId, const std::vector<Vec3>& items);
P1Section Vec2Section(uint32_t chunkId, const std::vector<Vec2>& items);
P1Section WordSection(uint32_t chunkId, const std::vector<Bytes4>& items);
P1Section WordSection(uint32_t chunkId, const std::vector<uint32_t>& items);
// weightsPerVertex floats a vertex; ElementFormat weightsPerVertex - 1.
P1Section WeightSection(const std::vector<float>& weights, int weightsPerVertex);
// ItemCount itemCount, DataLength 0, no data (a leading section).
P1Section EmptySection(uint32_t chunkId, uint32_t elementFormat, uint32_t itemCount = 0);

// One P2 section. The list length defaults to items.size(), SecondLength to the
// list length.
struct P2Section {
    std::vector<int32_t> items;
    std::optional<int32_t> listLength;
    uint32_t vertexCount = 0;
    std::optional<uint32_t> secondLength;
    // The three words after SecondLength: the lengths of the index maps into
    // positions, normals and texture coordinates. A map that is not empty is
    // written after its word, which is then its size unless extension gives
    // another; its entries are items in the version's width.
    std::array<uint32_t, 3> extension{0, 0, 0};
    std::array<std::vector<uint32_t>, 3> indexMaps;
};

// One P3 section. The counts default to the sizes of the lists; the bone index
// count and items are written only in versions 2 and 4.
struct P3Section {
    uint32_t kindWord = 2;
    uint32_t linkIndex = 0;
    std::string name;
    std::optional<uint8_t> nameLengthByte;
    std::optional<uint32_t> faceIndexCount;
    std::vector<uint32_t> faces;
    int32_t opacity = 0;
    std::optional<uint32_t> boneIndexCount;
    std::vector<uint32_t> boneItems;
};

// A joint of block A: the seven floats in file order (quaternion x, y, z, w,
// translation x, y, z), in file axes.
using JointItem = std::array<float, 7>;

// Block C or a joint mesh section. The index count defaults to indices.size();
// with vertexCount 0 only the vertex count is written.
struct MeshSection {
    uint32_t vertexCount = 0;
    std::optional<uint32_t> indexCount;
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
};

class ContainerWriter : public ByteWriter {
  public:
    explicit ContainerWriter(uint32_t version = 4) : version_(version) {}
    uint32_t version() const { return version_; }
    unsigned itemWidth() const { return version_ == 4 ? 2u : 4u; }

    // The 67-byte head (form word 1) or the 63-byte one, with this writer's
    // version unless another is given.
    ContainerWriter& Head(bool longForm = true, uint32_t fileType = 0xAC4F8687u,
                          std::optional<uint32_t> version = std::nullopt);
    ContainerWriter& ResourceName(const std::string& name,
                                  std::optional<uint8_t> lengthByte = std::nullopt);
    // A section count (P1, P2, P3) or any other 32-bit word.
    ContainerWriter& Count(int32_t count) { return static_cast<ContainerWriter&>(I32(count)); }
    // One item in the version's width.
    ContainerWriter& Item(uint32_t value);

    ContainerWriter& P1(const P1Section& section);
    ContainerWriter& P2(const P2Section& section);
    ContainerWriter& P3(const P3Section& section);
    // Count and sections.
    ContainerWriter& P1Part(const std::vector<P1Section>& sections);
    ContainerWriter& P2Part(const std::vector<P2Section>& sections);
    ContainerWriter& P3Part(const std::vector<P3Section>& sections);

    ContainerWriter& JointBlock(const std::vector<JointItem>& joints); // block A
    ContainerWriter&
    MorphNamePairs(const std::vector<std::pair<std::string, std::string>>& pairs); // block B
    ContainerWriter& Mesh(const MeshSection& mesh);                                // block C
    ContainerWriter& TrailingSections(const std::vector<MeshSection>& sections);

  private:
    uint32_t version_;
};

// A group of a complete container. Bone data is written when weightsPerVertex
// is 1 to 3; morphs when morphDeltas is not empty (the map when morphMap is
// not empty); tangents when tangents is not empty.
struct GroupPlan {
    std::string name;
    int32_t opacity = 0;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<uint32_t> faces;
    int weightsPerVertex = 0;
    std::vector<Bytes4> boneBytes;
    std::vector<float> weights; // weightsPerVertex a vertex
    std::vector<uint32_t> boneMap;
    std::vector<std::vector<Vec3>> morphDeltas;
    std::vector<std::vector<Vec3>> morphNormalDeltas;
    std::vector<uint32_t> morphMap; // one word a vertex, byte k set for morph k
    std::vector<Vec3> tangents;
    // The list's VertexCount; by default the number of positions.
    std::optional<uint32_t> vertexCount;
    // Index maps into positions, normals and texture coordinates (their
    // blocks then hold the items the maps name, not one a vertex).
    std::array<std::vector<uint32_t>, 3> indexMaps;
    // Every P1 section of the group states ItemCount 0 over its data.
    bool zeroItemCounts = false;
};

struct ContainerPlan {
    uint32_t version = 4;
    bool longHead = true;
    std::string resourceName = "test_tslocator_gmdc";
    std::vector<GroupPlan> groups;
    std::vector<JointItem> joints;
    std::vector<std::pair<std::string, std::string>> morphNamePairs;
    // Joint mesh sections; by default one empty section per joint.
    std::optional<std::vector<MeshSection>> jointMeshes;
};

// The P1 layout BuildContainer uses: leading MorphSlotBlock sections (one per
// morph of the whole container, none without morphs), then for each group its
// positions, normals, UVs, bone indices, weights, morph deltas, morph normal
// deltas, morph map and tangents as present. Each group's list names its own
// sections, with every morph slot before its bone blocks when it has morphs.
std::vector<uint8_t> BuildContainer(const ContainerPlan& plan);

// A group of one quad (4 vertices, 2 triangles) at offset along x, with normals
// (0, 0, 1) and the UVs of the unit square.
GroupPlan QuadGroup(const std::string& name, float offset = 0.0f);
// Adds skin data: every vertex bound to local bone 0 and, with two or three
// weights, bones 1 and 2; the map names joints boneMap.
void AddSkin(GroupPlan& group, int weightsPerVertex, const std::vector<uint32_t>& boneMap);
// Adds a morph, delta set k: every vertex keyed to channel k + 1 in byte k of
// the map (k below 4; a fifth set has no key byte), moved by delta.
void AddMorph(GroupPlan& group, const Vec3& delta, bool withNormalDelta);

// A seekable temporary file holding bytes, positioned at its start; null on
// failure. The caller closes it.
std::FILE* OpenBytes(const std::vector<uint8_t>& bytes);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

} // namespace gmdc_test
