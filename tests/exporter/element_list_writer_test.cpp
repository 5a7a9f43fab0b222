// The P2 section writer: one element list per base mesh in host order, the
// order of its items and the bytes of a section.
#include <gtest/gtest.h>

#include "container_builder.h"
#include "export_test_support.h"

using namespace export_test;
namespace gt = gmdc_test;

namespace {

Mesh Triangle(const std::string& name, const std::string& comment, int vertices = 3) {
    std::vector<Vec3> positions(static_cast<size_t>(vertices), Vec3{0, 0, 0});
    return SimpleMesh(name, comment, positions, {{0, 1, 2}});
}

Mesh MorphOf(const Mesh& base, int reference, int k) {
    Mesh morph = base;
    morph.name = "~" + std::string(reference < 10 ? "0" : "") + std::to_string(reference) +
                 "MORPHMOD." + std::to_string(k);
    morph.comment = "MorphNames: x y\r\n";
    return morph;
}

TEST(WriteElementLists, OneListPerBaseMeshInHostOrder) {
    // Base, morph, base: two lists; the second belongs to host mesh 2.
    Mesh a = Triangle("a", "MorphRefNum: 1\r\n", 4);
    Mesh b = Triangle("b", "", 3);
    ModelPtr model = BuildModel({{a, MorphOf(a, 1, 0), b}, {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->p2.size(), 2u);
    EXPECT_EQ(c->p2[0].vertexCount, 4u);
    EXPECT_EQ(c->p2[1].vertexCount, 3u);
    // The second base mesh has no morphs and names no morph slot, although
    // the model has two.
    EXPECT_EQ(c->p2[1].items.size(), 3u);
    EXPECT_EQ(c->p1[c->p2[1].items[0]].itemCount, 3u);
}

TEST(WriteElementLists, SectionBytes) {
    // First slot 8, no bones, morphs or tangents, 4 vertices: 30 bytes.
    ModelPtr model = BuildModel({{Triangle("m", "", 4)}, {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    gt::ByteWriter w;
    w.U32(1).U32(3).U16(8).U16(9).U16(10).U32(4).U32(3).U32(0).U32(0).U32(0);
    const Bytes part(result.bytes.begin() + static_cast<long>(c->p2Offset),
                     result.bytes.begin() + static_cast<long>(c->p3Offset));
    EXPECT_EQ(part, w.bytes());
    EXPECT_EQ(part.size(), 4u + 30u);
}

TEST(WriteElementLists, ItemOrderWithEverything) {
    // Bones, 5 morph slots in all, at most 2 morphs: 21 leading sections. The
    // first base mesh has 2 morphs and tangents: 3 + 5 + 2 + 5 + 1 = 16 items.
    Mesh a = Triangle("a", "MorphRefNum: 1\r\nHasTangentArray:\r\n");
    Mesh b = Triangle("b", "MorphRefNum: 2\r\n");
    ModelPtr model = BuildModel(
        {{a, b, MorphOf(a, 1, 0), MorphOf(a, 1, 1), MorphOf(b, 2, 0)}, IdentityBones(3)});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->p2.size(), 2u);
    EXPECT_EQ(c->p2[0].items, (std::vector<uint16_t>{21, 22, 23, 8, 9, 10, 11, 12, 24, 25, 26, 27,
                                                     28, 29, 30, 31}));
    EXPECT_EQ(c->p2[0].secondLength, 16u);
    // b: 3 + 5 + 2 + 3 = 13 items from slot 32.
    EXPECT_EQ(c->p2[1].items,
              (std::vector<uint16_t>{32, 33, 34, 8, 9, 10, 11, 12, 35, 36, 37, 38, 39}));
    EXPECT_EQ(c->p2[1].secondLength, 13u);
    for (const P2Section& list : c->p2) {
        EXPECT_EQ(list.extension, (std::array<uint32_t, 3>{0, 0, 0}));
    }
}

} // namespace
