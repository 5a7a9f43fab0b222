// The P1 section writer: the leading sections, each base mesh's blocks filled
// from the host, bone bytes and weights, and the limits refused before any
// block is made.
#include <gtest/gtest.h>

#include "container_builder.h"
#include "export_test_support.h"

using namespace export_test;
namespace gt = gmdc_test;

namespace {

gt::P1Section Leading(uint32_t chunkId, uint32_t setIndex, uint32_t format, uint32_t usage,
                      uint32_t itemCount = 0) {
    gt::P1Section s;
    s.itemCount = itemCount;
    s.chunkId = chunkId;
    s.setIndex = setIndex;
    s.elementFormat = format;
    s.usageCode = usage;
    return s;
}

gt::P1Section Data(uint32_t chunkId, uint32_t items, uint32_t format, Bytes data,
                   uint32_t setIndex = 0) {
    gt::P1Section s;
    s.itemCount = items;
    s.chunkId = chunkId;
    s.setIndex = setIndex;
    s.elementFormat = format;
    s.usageCode = 3;
    s.data = std::move(data);
    return s;
}

// The eight leading sections every export starts with.
std::vector<gt::P1Section> FixedLeading() {
    return {Leading(chunk::kVertex, 0, 2, 0),   Leading(chunk::kNormal, 0, 2, 1),
            Leading(chunk::kUv, 0, 1, 2),       Leading(chunk::kUv, 1, 1, 2),
            Leading(chunk::kUv, 2, 1, 2),       Leading(chunk::kUv, 3, 1, 2),
            Leading(chunk::kDB830795, 0, 4, 2), Leading(chunk::kDB830795, 1, 4, 2)};
}

Bytes P1Part(const Bytes& file, const Container& c) {
    return Bytes(file.begin() + static_cast<long>(c.p1Offset),
                 file.begin() + static_cast<long>(c.p2Offset));
}

TEST(WriteElementBlocks, OneMeshWithoutBonesByteForByte) {
    // 4 vertices, 2 triangles; vertex 2 is used twice, its second corner's
    // normal and texture coordinates are the ones kept.
    Mesh mesh = SimpleMesh("m", "", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {-1, -2, -3}},
                           {{0, 1, 2}, {2, 1, 3}});
    mesh.triangles[1].normals[0] = {0.5f, 0.25f, 2};
    mesh.triangles[1].uvs[0] = {0.25f, 0.75f};
    ModelPtr model = BuildModel({{mesh}, {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);

    std::vector<gt::P1Section> expected = FixedLeading();
    expected.push_back(Data(chunk::kVertex, 4, 2,
                            gt::Vec3Data({{-1, 3, 2}, {-4, 6, 5}, {-7, 9, 8}, {1, -3, -2}})));
    // SimpleMesh's normal of vertex k is (k, 0.5, -k), written (-k, -k, 0.5).
    expected.push_back(Data(
        chunk::kNormal, 4, 2,
        gt::Vec3Data({{-0.0f, -0.0f, 0.5f}, {-1, -1, 0.5f}, {-0.5f, 2, 0.25f}, {-3, -3, 0.5f}})));
    expected.push_back(Data(
        chunk::kUv, 4, 1, gt::Vec2Data({{0, 1}, {0.25f, 0.75f}, {0.25f, 0.75f}, {0.75f, 0.25f}})));
    gt::ContainerWriter w;
    w.P1Part(expected);
    EXPECT_EQ(P1Part(result.bytes, *c), w.bytes());
    // The eight leading sections are 28 bytes each; the mesh's start at slot 8.
    EXPECT_EQ(c->p1.size(), 11u);
    EXPECT_EQ(c->p2[0].items, (std::vector<uint16_t>{8, 9, 10}));
}

TEST(WriteElementBlocks, LeadingSectionsWithBonesMorphsAndTangents) {
    // Two bases with 2 and 1 morphs: 5 morph slots, at most 2 morphs; one has
    // a tangent array.
    ModelPlan plan;
    plan.bones = IdentityBones(1);
    Mesh a = SimpleMesh("a", "MorphRefNum: 1\r\nHasTangentArray:\r\n",
                        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    Mesh b = SimpleMesh("b", "MorphRefNum: 2\r\n",
                        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, 2, 2}}, {{0, 1, 2}});
    plan.meshes = {a, b};
    for (auto [base, k] : {std::pair{a, 0}, {a, 1}, {b, 0}}) {
        Mesh morph = base;
        morph.name =
            "~0" + std::string(base.name == "a" ? "1" : "2") + "MORPHMOD." + std::to_string(k);
        morph.comment = "MorphNames: x y\r\n";
        plan.meshes.push_back(morph);
    }
    ModelPtr model = BuildModel(plan);
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);

    std::vector<gt::P1Section> leading = FixedLeading();
    for (uint32_t k = 0; k < 5; ++k) {
        leading.push_back(Leading(chunk::kMorphSlot, k, 2, 1, 5)); // largest vertex count
    }
    leading.push_back(Leading(chunk::kBoneIndex, 0, 4, 3));
    leading.push_back(Leading(chunk::kSkinWeight, 0, 2, 3));
    for (uint32_t kind : {chunk::kMorphVertex, chunk::kMorphNormal}) {
        for (uint32_t k = 0; k < 2; ++k) {
            leading.push_back(Leading(kind, k, 2, 3));
        }
    }
    leading.push_back(Leading(chunk::kMorphMap, 0, 4, 3));
    leading.push_back(Leading(chunk::kTangent, 0, 2, 3));
    ASSERT_GE(c->p1.size(), leading.size());
    for (size_t s = 0; s < leading.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(c->p1[s].itemCount, leading[s].itemCount);
        EXPECT_EQ(c->p1[s].chunkId, leading[s].chunkId);
        EXPECT_EQ(c->p1[s].setIndex, leading[s].setIndex);
        EXPECT_EQ(c->p1[s].elementFormat, leading[s].elementFormat);
        EXPECT_EQ(c->p1[s].usageCode, leading[s].usageCode);
        EXPECT_EQ(c->p1[s].dataLength, 0u);
        EXPECT_EQ(c->p1[s].extensionCount, 0u);
    }
    // The first base's sections start after the 21 leading ones: V N UV, bones,
    // 2 + 2 morph blocks, the map and the tangents.
    const std::vector<uint32_t> kinds = {
        chunk::kVertex,      chunk::kNormal,      chunk::kUv,          chunk::kBoneIndex,
        chunk::kSkinWeight,  chunk::kMorphVertex, chunk::kMorphVertex, chunk::kMorphNormal,
        chunk::kMorphNormal, chunk::kMorphMap,    chunk::kTangent};
    for (size_t k = 0; k < kinds.size(); ++k) {
        EXPECT_EQ(c->p1[21 + k].chunkId, kinds[k]) << k;
        EXPECT_EQ(c->p1[21 + k].itemCount, 3u);
        EXPECT_EQ(c->p1[21 + k].usageCode, 3u);
    }
    EXPECT_EQ(c->p1[21 + 5].setIndex, 0u);
    EXPECT_EQ(c->p1[21 + 6].setIndex, 1u);
    EXPECT_EQ(c->p1[21 + 8].setIndex, 1u);
    // The second base: 5 own, 1 + 1 morph blocks and its map.
    EXPECT_EQ(c->p1.size(), 21u + 11u + 8u);
    EXPECT_EQ(c->p1[32 + 7].chunkId, chunk::kMorphMap);
}

TEST(WriteElementBlocks, MorphSlotsWithoutBones) {
    // Without bones the leading sections are 8, the slots and the morph
    // blocks; the base's morph blocks follow its texture coordinates.
    Mesh base =
        SimpleMesh("a", "MorphRefNum: 1\r\n", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    Mesh morph = base;
    morph.name = "~01MORPHMOD.0";
    morph.comment = "MorphNames: x y\r\n";
    ModelPtr model = BuildModel({{base, morph}, {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    // 8 + 2 slots + 3 morph leading = 13; the mesh at 13: V N UV mv mn mm.
    ASSERT_EQ(c->p1.size(), 19u);
    EXPECT_EQ(c->p1[8].chunkId, chunk::kMorphSlot);
    EXPECT_EQ(c->p1[10].chunkId, chunk::kMorphVertex);
    EXPECT_EQ(c->p1[16].chunkId, chunk::kMorphVertex);
    EXPECT_EQ(c->p1[18].chunkId, chunk::kMorphMap);
    EXPECT_EQ(c->p2[0].items, (std::vector<uint16_t>{13, 14, 15, 8, 9, 16, 17, 18}));
}

struct WeightCase {
    int skinWeights;
    std::array<int, 3> bones;
    std::array<int, 3> weights;
    std::array<uint8_t, 4> boneBytes;
    uint32_t elementFormat;
    std::vector<uint32_t> weightBits;
};

TEST(WriteElementBlocks, BoneBytesAndWeights) {
    const uint32_t one = 0x3F800000u;
    const WeightCase cases[] = {
        // 0.3 rounds to one unit in the last place below the float nearest 0.3.
        {3, {4, 7, 9}, {50, 30, 0}, {4, 7, 0xFF, 0xFF}, 2, {0x3F000000u, 0x3E999999u, 0}},
        {3, {1, 2, 3}, {150, -5, 100}, {1, 2, 3, 0xFF}, 2, {one, 0, one}},
        {2, {5, 6, 7}, {1, 99, 40}, {5, 6, 7, 0xFF}, 1, {0x3C23D70Au, 0x3F7D70A3u}},
        {1, {258, -1, 3}, {20, 0, 0}, {2, 0xFF, 0xFF, 0xFF}, 0, {0x3E4CCCCCu}},
        {0, {4, 5, 6}, {50, 50, 0}, {4, 5, 0xFF, 0xFF}, 0, {one}},
        {-2, {4, 5, 6}, {10, 20, 30}, {4, 5, 6, 0xFF}, 0, {one}},
    };
    for (const WeightCase& wc : cases) {
        SCOPED_TRACE(wc.skinWeights);
        Mesh mesh = SimpleMesh("m", "NumSkinWgts: " + std::to_string(wc.skinWeights) + "\r\n",
                               {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
        mesh.vertices[1].boneIndices = wc.bones;
        mesh.vertices[1].boneWeights = wc.weights;
        ModelPtr model = BuildModel({{mesh}, IdentityBones(2)});
        const ExportResult result = ExportToMemory(model.get());
        ASSERT_EQ(result.text, std::nullopt);
        const auto c = ReadContainer(result.bytes);
        ASSERT_TRUE(c);
        const P1Section* bones = GroupBlock(*c, 0, chunk::kBoneIndex);
        const P1Section* weights = GroupBlock(*c, 0, chunk::kSkinWeight);
        ASSERT_TRUE(bones && weights);
        EXPECT_EQ(bones->elementFormat, 4u);
        EXPECT_EQ(bones->dataLength, 12u);
        EXPECT_EQ(Bytes(bones->data.begin() + 4, bones->data.begin() + 8),
                  Bytes(wc.boneBytes.begin(), wc.boneBytes.end()));
        // The other vertices have no weights: no bones.
        EXPECT_EQ(Bytes(bones->data.begin(), bones->data.begin() + 4),
                  (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(weights->elementFormat, wc.elementFormat);
        const size_t w = wc.weightBits.size();
        ASSERT_EQ(weights->dataLength, 3 * 4 * w);
        for (size_t s = 0; s < w; ++s) {
            EXPECT_EQ(U32At(weights->data, 4 * (w + s)), wc.weightBits[s]) << s;
        }
    }
}

TEST(WriteElementBlocks, UnusedVertexKeepsZeroItems) {
    Mesh mesh = SimpleMesh("m", "NumSkinWgts: 1\r\n", {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}},
                           {{0, 1, 2}});
    mesh.vertices[3].boneIndices = {1, 1, 1};
    mesh.vertices[3].boneWeights = {100, 100, 100};
    ModelPtr model = BuildModel({{mesh}, IdentityBones(2)});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    for (uint32_t kind :
         {chunk::kVertex, chunk::kNormal, chunk::kUv, chunk::kBoneIndex, chunk::kSkinWeight}) {
        const P1Section* block = GroupBlock(*c, 0, kind);
        ASSERT_TRUE(block);
        const size_t item = block->data.size() / 4;
        EXPECT_EQ(Bytes(block->data.begin() + static_cast<long>(3 * item), block->data.end()),
                  Bytes(item, 0))
            << std::hex << kind;
    }
}

// n base meshes of one vertex, the first t with a tangent array.
ModelPtr MeshesWithTangents(int n, int t) {
    ModelPlan plan;
    for (int i = 0; i < n; ++i) {
        plan.meshes.push_back(
            SimpleMesh("m", i < t ? "HasTangentArray:\r\n" : "", {{0, 0, 0}}, {}));
    }
    return BuildModel(plan);
}

TEST(WriteElementBlocks, AtMost199Sections) {
    // 8 + 1 leading (tangents) + 63 x 3 + the tangent records.
    ModelPtr fits = MeshesWithTangents(63, 1); // 199
    const ExportResult ok = ExportToMemory(fits.get());
    EXPECT_EQ(ok.text, std::nullopt);
    const auto c = ReadContainer(ok.bytes);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->p1.size(), 199u);

    ModelPtr over = MeshesWithTangents(63, 2); // 200
    const ExportResult refused = ExportToMemory(over.get());
    EXPECT_EQ(refused.text, "ERR: Too many P1 sections for the container (more than 199).");
    // A refused export writes nothing.
    EXPECT_TRUE(refused.bytes.empty());

    ModelPtr many = MeshesWithTangents(200, 200);
    EXPECT_EQ(ExportToMemory(many.get()).text,
              "ERR: Too many P1 sections for the container (more than 199).");
}

TEST(WriteElementBlocks, VertexIndexOutOfRange) {
    // The second mesh's triangle names vertex 3 of a mesh of three.
    ModelPtr model = BuildModel(
        {{SimpleMesh("fine", "", {{0, 0, 0}}, {{0, 0, 0}}),
          SimpleMesh("broken", "", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {1, 3, 2}})},
         {}});
    const ExportResult result = ExportToMemory(model.get());
    EXPECT_EQ(result.text, "ERR: Vertex index out of range in mesh \"broken\".");
    EXPECT_TRUE(result.bytes.empty());

    // A mesh without vertices may have no triangles either.
    ModelPtr empty = BuildModel({{SimpleMesh("e", "", {}, {{0, 0, 0}})}, {}});
    EXPECT_EQ(ExportToMemory(empty.get()).text, "ERR: Vertex index out of range in mesh \"e\".");
}

} // namespace
