// The P3 section writer: one group per base mesh with its link, name, face
// indices, opacity and identity bone list.
#include <gtest/gtest.h>

#include "container_builder.h"
#include "export_test_support.h"

using namespace export_test;
namespace gt = gmdc_test;

namespace {

TEST(WriteGroupSections, SectionBytes) {
    // A name of 20 characters, two triangles, opacity 12 and two bones.
    Mesh mesh = SimpleMesh("mesh", "ModelName: twenty_chars_name_20\r\nOpacity: 12\r\n",
                           {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    ModelPtr model = BuildModel({{mesh}, IdentityBones(2)});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    gt::ByteWriter w;
    w.U32(1).U32(2).U32(0).CountedString("twenty_chars_name_20");
    w.U32(6).U16(0).U16(1).U16(2).U16(2).U16(1).U16(3);
    w.I32(12).U32(2).U16(0).U16(1);
    EXPECT_EQ(Bytes(result.bytes.begin() + static_cast<long>(c->p3Offset),
                    result.bytes.begin() + static_cast<long>(c->p4Offset)),
              w.bytes());
}

TEST(WriteGroupSections, BaseMeshesOnlyAndTheirFields) {
    // Two base meshes with two morph meshes between them; the second has no
    // triangles and no "Opacity:" line. 65 bones: items 0 to 64 in each.
    Mesh a = SimpleMesh("a", "MorphRefNum: 3\r\nOpacity: -7\r\n", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                        {{0, 1, 2}});
    Mesh m0 = a, m1 = a;
    m0.name = "~03MORPHMOD.0";
    m1.name = "~03MORPHMOD.1";
    m0.comment = m1.comment = "MorphNames: p q\r\n";
    Mesh b = SimpleMesh("b", "", {{0, 0, 0}}, {});
    ModelPtr model = BuildModel({{a, m0, m1, b}, IdentityBones(65)});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->p3.size(), 2u);
    std::vector<uint16_t> identity;
    for (uint16_t k = 0; k < 65; ++k) {
        identity.push_back(k);
    }
    EXPECT_EQ(c->p3[0].kindWord, 2u);
    EXPECT_EQ(c->p3[0].linkIndex, 0u);
    EXPECT_EQ(c->p3[0].name, "a");
    EXPECT_EQ(c->p3[0].faces, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(c->p3[0].opacity, -7);
    EXPECT_EQ(c->p3[0].boneItems, identity);
    EXPECT_EQ(c->p3[1].linkIndex, 1u);
    EXPECT_EQ(c->p3[1].name, "b");
    EXPECT_TRUE(c->p3[1].faces.empty());
    EXPECT_EQ(c->p3[1].opacity, -1);
    EXPECT_EQ(c->p3[1].boneItems, identity);
}

TEST(WriteGroupSections, LongestNameIs127Characters) {
    const std::string name(127, 'g');
    ModelPtr model =
        BuildModel({{SimpleMesh("m", "ModelName: " + name + "x\r\n", {{0, 0, 0}}, {})}, {}});
    const ExportResult result = ExportToMemory(model.get());
    ASSERT_EQ(result.text, std::nullopt);
    const auto c = ReadContainer(result.bytes);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->p3[0].name, name);
    EXPECT_EQ(result.bytes[c->p3Offset + 12], 127);
}

} // namespace
