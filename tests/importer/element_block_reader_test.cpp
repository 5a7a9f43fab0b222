// P1 sections: data steps per kind, extension steps, warnings, limits, cuts.
#include <cstring>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "group_elements.h"
#include "import_context.h"
#include "import_driver.h"
#include "import_test_support.h"
#include "import_texts.h"
#include "section_readers.h"

namespace gmdc_test {
namespace {

using gmdc::importer::AppendWarning;
using gmdc::importer::LookUpChunkId;
using gmdc::importer::ReadElementBlocks;
using gmdc::importer::WarningText;

constexpr const char kReadError[] = "ERR: File read error.";
constexpr uint32_t kEndMark = 0x600DF00Du;

// The P1 part of a file of the given version, followed by an end mark.
std::vector<uint8_t> P1Bytes(const std::vector<P1Section>& sections, uint32_t version = 4) {
    ContainerWriter w(version);
    w.P1Part(sections).U32(kEndMark);
    return w.bytes();
}

// After a successful read the file must stand right at the end mark.
void ExpectAtEndMark(SectionInput& in) {
    uint32_t mark = 0;
    ASSERT_EQ(TextOf(gmdc::importer::Read32(&mark, in.reader())), std::nullopt);
    EXPECT_EQ(mark, kEndMark);
}

std::vector<float> FloatsOf(const unsigned char* data, size_t count) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = gmdc::LoadF32(data + 4 * i);
    }
    return out;
}

// Every kind of the format, with the size of one item worked out from its
// layout (so many floats or bytes an item), not from the importer's table.
struct KindLayout {
    const char* label;
    uint32_t chunkId;
    uint32_t elementFormat;
    uint32_t itemSize; // 0: the importer passes the data over
};

constexpr uint32_t kFloat = sizeof(float);

const KindLayout kKindLayouts[] = {
    {"vertex", chunk::kVertex, 2, 3 * kFloat},
    {"normal", chunk::kNormal, 2, 3 * kFloat},
    {"tangent", chunk::kTangent, 2, 3 * kFloat},
    {"morph_slot", chunk::kMorphSlot, 2, 3 * kFloat},
    {"morph_vertex", chunk::kMorphVertex, 2, 3 * kFloat},
    {"morph_normal", chunk::kMorphNormal, 2, 3 * kFloat},
    {"uv", chunk::kUv, 1, 2 * kFloat},
    {"db830795", chunk::kDB830795, 1, 2 * kFloat},
    {"bone_index", chunk::kBoneIndex, 4, 4},           // four bone bytes
    {"morph_map", chunk::kMorphMap, 4, 4},             // two morph bytes and two spare
    {"one_weight", chunk::kSkinWeight, 0, 1 * kFloat}, // ElementFormat + 1 floats
    {"two_weights", chunk::kSkinWeight, 1, 2 * kFloat},
    {"three_weights", chunk::kSkinWeight, 2, 3 * kFloat},
    {"1c4afc56", chunk::k1C4AFC56, 2, 0},
    {"5c4afc5c", chunk::k5C4AFC5C, 2, 0},
    {"cb7206a1", chunk::kCB7206A1, 2, 0},
    {"eb720693", chunk::kEB720693, 2, 0},
    {"9bb38afb", chunk::k9BB38AFB, 2, 0},
    {"69d92b93", chunk::k69D92B93, 2, 0},
};

// Each of the 17 IDs is known as a kind of its own; the IDs next to them are
// not known.
TEST(ElementBlocks, LookUpKnowsEachIdAsItsOwnKind) {
    std::set<int> kinds;
    std::set<uint32_t> ids;
    for (const KindLayout& k : kKindLayouts) {
        ids.insert(k.chunkId);
    }
    ASSERT_EQ(ids.size(), 17u);
    for (uint32_t id : ids) {
        const int kind = LookUpChunkId(id);
        EXPECT_GE(kind, 1) << std::hex << id;
        EXPECT_LE(kind, 17) << std::hex << id;
        kinds.insert(kind);
        EXPECT_EQ(LookUpChunkId(id + 1), 0) << std::hex << id;
        EXPECT_EQ(LookUpChunkId(id ^ 0x80000000u), 0) << std::hex << id;
    }
    EXPECT_EQ(kinds.size(), 17u);
    EXPECT_EQ(LookUpChunkId(0), 0);
    EXPECT_EQ(LookUpChunkId(1), 0);
}

// Each kind takes its data in items of its layout's size: two items and a
// stray byte keep the two whole items (the raw kinds keep every byte as
// ItemCount 2 says), and a section that states 0 items over two whole items is
// read from the data, while one byte more than whole items is not (raw kinds).
// Skipped kinds keep nothing. The file is at the end mark after each.
TEST(ElementBlocks, EachKindReadsItemsOfItsLayoutsSize) {
    for (const KindLayout& k : kKindLayouts) {
        SCOPED_TRACE(k.label);
        const bool raw = k.chunkId == chunk::kBoneIndex || k.chunkId == chunk::kMorphMap ||
                         k.chunkId == chunk::kSkinWeight;
        const uint32_t stored = k.itemSize != 0 ? k.itemSize : 12;
        P1Section section;
        section.chunkId = k.chunkId;
        section.elementFormat = k.elementFormat;
        for (uint32_t i = 0; i < 2 * stored + 1; ++i) {
            section.data.push_back(static_cast<uint8_t>(i + 1));
        }

        section.itemCount = 2;
        SectionInput counted(P1Bytes({section}));
        ASSERT_EQ(counted.ReadBlocks(), std::nullopt);
        ExpectAtEndMark(counted);
        const gmdc::importer::BlockRef block = counted.Block(0).data;
        if (k.itemSize == 0) {
            EXPECT_EQ(counted.BytesOf(block), nullptr);
        } else {
            ASSERT_NE(counted.BytesOf(block), nullptr);
            EXPECT_EQ(block.bytes, raw ? 2 * k.itemSize + 1 : 2 * k.itemSize);
            EXPECT_EQ(std::memcmp(counted.BytesOf(block), section.data.data(), block.bytes), 0);
        }

        section.itemCount = 0;
        section.data.pop_back(); // two whole items
        SectionInput whole(P1Bytes({section}));
        ASSERT_EQ(whole.ReadBlocks(), std::nullopt);
        ExpectAtEndMark(whole);
        if (k.itemSize == 0) {
            EXPECT_EQ(whole.BytesOf(whole.Block(0).data), nullptr);
        } else {
            ASSERT_NE(whole.BytesOf(whole.Block(0).data), nullptr);
            EXPECT_EQ(whole.Block(0).data.bytes, 2 * k.itemSize);
            EXPECT_NE(whole.Warnings().find("state 0 items"), std::string::npos);
        }

        if (raw) {
            // DataLength one byte more than whole items: no data is read, so
            // none follows and the next word is the extension count.
            section.dataLength = static_cast<uint32_t>(section.data.size() + 1);
            section.data.clear();
            SectionInput partial(P1Bytes({section}));
            ASSERT_EQ(partial.ReadBlocks(), std::nullopt);
            EXPECT_EQ(partial.BytesOf(partial.Block(0).data), nullptr);
            EXPECT_EQ(partial.Warnings(), "");
            ExpectAtEndMark(partial);
        }
    }
}

// Three-float kinds keep the file's bytes; the builders load them in host
// axes: file (a, b, c) -> (-a, c, b).
TEST(ElementBlocks, ThreeFloatKindsLoadInHostAxes) {
    for (uint32_t id : {chunk::kVertex, chunk::kNormal, chunk::kMorphSlot, chunk::kMorphVertex,
                        chunk::kMorphNormal, chunk::kTangent}) {
        SectionInput in(P1Bytes({Vec3Section(id, {{1, 2, 3}, {4, 5, 6}})}));
        ASSERT_EQ(in.ReadBlocks(), std::nullopt);
        const auto& record = in.Block(0);
        ASSERT_NE(in.BytesOf(record.data), nullptr);
        EXPECT_EQ(record.data.bytes, 24u);
        EXPECT_EQ(FloatsOf(in.BytesOf(record.data), 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
        float host[3];
        gmdc::importer::LoadVector3(in.BytesOf(record.data), 1, host);
        EXPECT_EQ(std::vector<float>(host, host + 3), (std::vector<float>{-4, 6, 5}))
            << std::hex << id;
        EXPECT_STREQ(in.Warnings().c_str(), "");
        ExpectAtEndMark(in);
    }
}

TEST(ElementBlocks, HeadWordsAreKeptAsRead) {
    P1Section s = Vec3Section(chunk::kVertex, {{1, 2, 3}});
    s.itemCount = 77;
    s.setIndex = 5;
    s.elementFormat = 9;
    s.usageCode = 0xABCDEF01u;
    SectionInput in(P1Bytes({s}));
    ASSERT_EQ(in.ReadBlocks(), std::nullopt);
    const auto& r = in.Block(0);
    EXPECT_EQ(in.BlockCount(), 1);
    EXPECT_EQ(r.itemCount, 77u);
    EXPECT_EQ(r.chunkId, chunk::kVertex);
    EXPECT_EQ(r.setIndex, 5u);
    EXPECT_EQ(r.elementFormat, 9u);
    EXPECT_EQ(r.usageCode, 0xABCDEF01u);
    EXPECT_EQ(r.dataLength, 12u);
}

// UVs and 0xDB830795 keep their 8-byte items as stored; 0xDB830795 warns.
TEST(ElementBlocks, PairKindsKeepTheirBytes) {
    SectionInput in(P1Bytes({Vec2Section(chunk::kUv, {{0.25f, -1.5f}}),
                             Vec2Section(chunk::kDB830795, {{3.0f, 4.0f}, {5.0f, 6.0f}})}));
    ASSERT_EQ(in.ReadBlocks(), std::nullopt);
    EXPECT_EQ(FloatsOf(in.BytesOf(in.Block(0).data), 2), (std::vector<float>{0.25f, -1.5f}));
    EXPECT_EQ(FloatsOf(in.BytesOf(in.Block(1).data), 4), (std::vector<float>{3, 4, 5, 6}));
    EXPECT_STREQ(in.Warnings().c_str(), "WARN: Unhandled DB830795 Block present.\r\n");
    ExpectAtEndMark(in);
}

// Only whole items are taken; the rest of the data is passed over so the
// next field is read from the right place.
TEST(ElementBlocks, PartialItemIsSkipped) {
    P1Section vertices = Vec3Section(chunk::kVertex, {{1, 2, 3}});
    vertices.data.push_back(0x7F); // 13 bytes: one item and one stray byte
    P1Section uvs = Vec2Section(chunk::kUv, {{7, 8}});
    uvs.data.insert(uvs.data.end(), {1, 2, 3}); // 11 bytes
    SectionInput in(P1Bytes({vertices, uvs}));
    ASSERT_EQ(in.ReadBlocks(), std::nullopt);
    // Only the whole item may be read; the stray byte is passed over.
    EXPECT_EQ(in.Block(0).data.bytes, 12u);
    EXPECT_EQ(FloatsOf(in.BytesOf(in.Block(0).data), 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(in.Block(1).data.bytes, 8u);
    EXPECT_EQ(FloatsOf(in.BytesOf(in.Block(1).data), 2), (std::vector<float>{7, 8}));
    ExpectAtEndMark(in);
}

TEST(ElementBlocks, RawKindsKeepTheirBytes) {
    const std::vector<Bytes4> bones = {{5, 0xFF, 0xFF, 0xFF}, {1, 2, 3, 4}};
    SectionInput in(
        P1Bytes({WordSection(chunk::kBoneIndex, bones), WeightSection({0.5f, 0.25f, 1.0f, 0.0f}, 2),
                 WordSection(chunk::kMorphMap, std::vector<uint32_t>{0x00020001u})}));
    ASSERT_EQ(in.ReadBlocks(), std::nullopt);
    const unsigned char expectBones[] = {5, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(in.BytesOf(in.Block(0).data), expectBones, 8), 0);
    EXPECT_EQ(FloatsOf(in.BytesOf(in.Block(1).data), 4),
              (std::vector<float>{0.5f, 0.25f, 1.0f, 0.0f}));
    EXPECT_EQ(gmdc::LoadU32(in.BytesOf(in.Block(2).data)), 0x00020001u);
    ExpectAtEndMark(in);
}

// Raw kinds with ItemCount 0 read no data whatever DataLength says: the next
// word is taken as the extension count.
TEST(ElementBlocks, RawKindWithoutItemsReadsNoData) {
    P1Section weights = EmptySection(chunk::kSkinWeight, 3);
    weights.dataLength = 8; // no bytes follow
    SectionInput in(P1Bytes({weights}));
    ASSERT_EQ(in.ReadBlocks(), std::nullopt);
    EXPECT_EQ(in.BytesOf(in.Block(0).data), nullptr);
    ExpectAtEndMark(in);
}

// Sections of the kept kinds that state 0 items while their DataLength is a
// whole number of their items are read from the data, and one warning names
// their slots; a raw kind whose data is not a whole number of items is read
// as ItemCount says (no data), and sections that agree add nothing.
TEST(ElementBlocks, ZeroItemCountOverWholeItemsIsReadFromTheData) {
    constexpr const char kWarning[] =
        "WARN: P1 section(s) in slot(s) 1, 2, 3, 4, 5, 7, 8, 9, 10 state 0 items but hold data: "
        "their items were read from the data length.\r\n";
    std::vector<P1Section> sections = {
        Vec3Section(chunk::kVertex, {{1, 2, 3}, {4, 5, 6}}),
        Vec3Section(chunk::kNormal, {{0, 0, 1}, {0, 1, 0}}),
        Vec2Section(chunk::kUv, {{0.5f, 0.25f}, {1, 0}}),
        WordSection(chunk::kBoneIndex,
                    std::vector<Bytes4>{{0, 1, 0xFF, 0xFF}, {1, 0xFF, 0xFF, 0xFF}}),
        WeightSection({0.75f, 0.25f, 1.0f, 0.0f}, 2),
        Vec3Section(chunk::kVertex, {{7, 8, 9}}), // agrees: ItemCount kept
        Vec3Section(chunk::kMorphVertex, {{0, 0, 1}, {0, 0, 2}}),
        Vec3Section(chunk::kMorphNormal, {{0, 1, 0}, {0, 2, 0}}),
        WordSection(chunk::kMorphMap, std::vector<uint32_t>{1, 0}),
        Vec3Section(chunk::kTangent, {{1, 0, 0}, {0, 1, 0}}),
    };
    for (size_t i = 0; i < sections.size(); ++i) {
        if (i != 5) {
            sections[i].itemCount = 0;
        }
    }
    SectionInput in(P1Bytes(sections));
    ASSERT_EQ(in.ReadBlocks(), std::nullopt);
    ExpectAtEndMark(in);
    for (size_t i = 0; i < sections.size(); ++i) {
        ASSERT_NE(in.BytesOf(in.Block(i).data), nullptr) << i;
        EXPECT_EQ(in.Block(i).data.bytes, sections[i].data.size()) << i;
        EXPECT_EQ(std::memcmp(in.BytesOf(in.Block(i).data), sections[i].data.data(),
                              sections[i].data.size()),
                  0)
            << i;
    }
    EXPECT_EQ(in.Warnings(), kWarning);

    // Disagreements that are not whole items: the raw kinds read no data, so
    // the next word is the extension count, as before.
    struct Case {
        const char* label;
        P1Section section;
    };
    P1Section bones = WordSection(chunk::kBoneIndex, std::vector<uint32_t>{7});
    bones.data.resize(6);                                                   // one and a half items
    P1Section weights = WeightSection({0.5f, 0.5f, 0.5f}, 2);               // 12 bytes, items of 8
    P1Section fourWeights = WeightSection({0.25f, 0.25f, 0.25f, 0.25f}, 4); // no item size
    for (const Case& c : {Case{"bone_indices_partial", bones}, Case{"two_weights_of_12", weights},
                          Case{"format_3_weights", fourWeights}}) {
        P1Section section = c.section;
        section.itemCount = 0;
        section.data.clear(); // DataLength stays, no bytes follow it
        section.dataLength = static_cast<uint32_t>(c.section.data.size());
        SectionInput cut(P1Bytes({section}));
        ASSERT_EQ(cut.ReadBlocks(), std::nullopt) << c.label;
        EXPECT_EQ(cut.BytesOf(cut.Block(0).data), nullptr) << c.label;
        EXPECT_EQ(cut.Warnings(), "") << c.label;
        ExpectAtEndMark(cut);
    }
}

// A whole group stored with every block stating 0 items (as a long dress of
// the game: skin, a morph and tangents) imports as the same group with the
// counts written, plus the one warning.
TEST(ElementBlocks, AGroupOfZeroCountBlocksImportsAsItsCountedForm) {
    ContainerPlan plan;
    GroupPlan g = QuadGroup("dress");
    g.tangents.assign(4, Vec3{1, 0, 0});
    AddSkin(g, 2, {0, 1});
    AddMorph(g, {0, 0, 0.5f}, true);
    plan.groups = {QuadGroup("plain", 3.0f), g};
    plan.joints.assign(2, JointItem{0, 0, 0, 1, 0, 0, 0});
    plan.morphNamePairs = {{"", ""}, {"fat", "fit"}};
    const std::vector<uint8_t> counted = BuildContainer(plan);
    plan.groups[1].zeroItemCounts = true;
    const std::vector<uint8_t> zero = BuildContainer(plan);
    ASSERT_EQ(counted.size(), zero.size());

    for (const bool blend : {false, true}) {
        std::string json[2];
        std::optional<std::string> text[2];
        const std::vector<uint8_t>* files[2] = {&counted, &zero};
        for (int k = 0; k < 2; ++k) {
            SetBlendAnswer(blend ? BlendGroups::kCreate : BlendGroups::kSkip);
            msModel* model = msHost_CreateModel();
            bool stopped = true;
            text[k] = ImportBytes(*files[k], model, &stopped);
            EXPECT_FALSE(stopped) << blend << " " << k;
            json[k] = testing_support::ModelJsonText(model);
            msHost_FreeModel(model);
        }
        EXPECT_EQ(text[0], std::nullopt) << blend;
        // The dress's blocks follow the plain quad's three, after the morph slot.
        EXPECT_EQ(text[1], "WARN: P1 section(s) in slot(s) 5, 6, 7, 8, 9, 10, 11, 12, 13 state 0 "
                           "items but hold data: their items were read from the data length.\r\n")
            << blend;
        EXPECT_EQ(json[1], json[0])
            << blend << " " << testing_support::FirstDifference(json[1], json[0]);
        EXPECT_NE(json[0].find("dress"), std::string::npos);
    }
    ResetBlendAnswer();
}

TEST(ElementBlocks, SkinWeightFormatAboveTwoIsRefused) {
    P1Section weights = WeightSection(std::vector<float>(40, 0.25f), 4);
    weights.itemCount = 10;
    ASSERT_EQ(weights.elementFormat, 3u);
    SectionInput in(P1Bytes({weights}));
    EXPECT_EQ(in.ReadBlocks(), "ERR: Too many Skin Weights");
    // A raw block with items but no data still gets its (empty) block.
    P1Section bones = EmptySection(chunk::kBoneIndex, 4, 3);
    SectionInput in2(P1Bytes({bones}));
    ASSERT_EQ(in2.ReadBlocks(), std::nullopt);
    EXPECT_NE(in2.BytesOf(in2.Block(0).data), nullptr);
    EXPECT_EQ(in2.Block(0).data.bytes, 0u);
}

struct SkipCase {
    uint32_t chunkId;
    const char* dataWarning;
};

// Kinds the system does not use are skipped with their warning, once for
// every such section with data; empty ones add nothing.
TEST(ElementBlocks, UnusedKindsAreSkippedWithWarnings) {
    const SkipCase cases[] = {
        {chunk::k1C4AFC56, "WARN: Unhandled Data Type 0x1c4afc56 skipped.\r\n"},
        {chunk::k5C4AFC5C, "WARN: Unhandled Data Type 0x5c4afc5c skipped.\r\n"},
        {chunk::kCB7206A1, "WARN: Unhandled CB7206A1 Block present.\r\n"},
        {chunk::kEB720693, "WARN: Unhandled EB720693 Block present.\r\n"},
        {chunk::k9BB38AFB, "WARN: Unhandled 9BB38AFB Block present.\r\n"},
        {chunk::k69D92B93, "WARN: Unhandled 69D92B93 Block present.\r\n"},
    };
    for (const SkipCase& c : cases) {
        P1Section skipped;
        skipped.chunkId = c.chunkId;
        skipped.itemCount = 10;
        skipped.data.assign(40, 0xAB);
        SectionInput in(P1Bytes({skipped, EmptySection(c.chunkId, 0), skipped,
                                 Vec3Section(chunk::kVertex, {{1, 2, 3}})}));
        ASSERT_EQ(in.ReadBlocks(), std::nullopt) << std::hex << c.chunkId;
        EXPECT_EQ(std::string(in.Warnings().c_str()), std::string(c.dataWarning) + c.dataWarning);
        EXPECT_EQ(in.BytesOf(in.Block(0).data), nullptr);
        EXPECT_EQ(FloatsOf(in.BytesOf(in.Block(3).data), 3), (std::vector<float>{1, 2, 3}));
        ExpectAtEndMark(in);
    }
}

struct ExtensionCase {
    uint32_t chunkId;
    const char* warning; // null: the extension is kept
};

// Extension items are 2 bytes in version 4 and 4 bytes otherwise; each kind
// either keeps them or skips them with its warning.
TEST(ElementBlocks, ExtensionBlocksPerKind) {
    const char* p1 = "WARN: Unhandled P1 Extension Block skipped.\r\n";
    const ExtensionCase cases[] = {
        {chunk::k1C4AFC56, p1},
        {chunk::k5C4AFC5C, p1},
        {chunk::kMorphSlot, nullptr},
        {chunk::kMorphNormal, p1},
        {chunk::kCB7206A1, "WARN: Unhandled CB7206A1 Extension Block skipped.\r\n"},
        {chunk::kEB720693, "WARN: Unhandled EB720693 Extension Block skipped.\r\n"},
        {chunk::kNormal, "WARN: Unhandled 3B83078B Extension Block skipped.\r\n"},
        {chunk::kVertex, nullptr},
        {chunk::kUv, nullptr},
        {chunk::kDB830795, nullptr},
        {chunk::k9BB38AFB, nullptr},
        {chunk::kSkinWeight, "WARN: Unhandled 3BD70105 Extension Block skipped.\r\n"},
        {chunk::kBoneIndex, "WARN: Unhandled FBD70111 Extension Block skipped.\r\n"},
        {chunk::kTangent, nullptr},
        {chunk::k69D92B93, "WARN: Unhandled 69D92B93 Extension Block skipped.\r\n"},
        {chunk::kMorphVertex, nullptr},
        {chunk::kMorphMap, "WARN: Unhandled DCF2CFDC Extension Block skipped.\r\n"},
    };
    for (uint32_t version : {4u, 2u, 1u}) {
        for (const ExtensionCase& c : cases) {
            P1Section s = EmptySection(c.chunkId, 0);
            s.extension = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A};
            SectionInput in(P1Bytes({s}, version), version);
            ASSERT_EQ(in.ReadBlocks(), std::nullopt) << std::hex << c.chunkId;
            const auto& r = in.Block(0);
            EXPECT_EQ(r.extensionCount, 5u);
            if (c.warning != nullptr) {
                EXPECT_STREQ(in.Warnings().c_str(), c.warning) << std::hex << c.chunkId;
                EXPECT_EQ(in.BytesOf(r.extension), nullptr);
            } else {
                EXPECT_STREQ(in.Warnings().c_str(), "");
                ASSERT_NE(in.BytesOf(r.extension), nullptr);
                const unsigned width = version == 4 ? 2 : 4;
                ASSERT_EQ(r.extension.bytes, 5u * width);
                EXPECT_EQ(in.BytesOf(r.extension)[width], 0x04); // item 1, low byte
            }
            ExpectAtEndMark(in);
        }
    }
}

// The data warning comes before the extension warning of the same section.
TEST(ElementBlocks, DataWarningBeforeExtensionWarning) {
    P1Section s;
    s.chunkId = chunk::kCB7206A1;
    s.data.assign(4, 0);
    s.extension = {1};
    SectionInput in(P1Bytes({s}));
    ASSERT_EQ(in.ReadBlocks(), std::nullopt);
    EXPECT_STREQ(in.Warnings().c_str(), "WARN: Unhandled CB7206A1 Block present.\r\n"
                                        "WARN: Unhandled CB7206A1 Extension Block skipped.\r\n");
}

TEST(ElementBlocks, UnknownChunkIdNamesOneBasedSlot) {
    P1Section unknown = EmptySection(1, 0);
    SectionInput in(
        P1Bytes({EmptySection(chunk::kVertex, 2), EmptySection(chunk::kNormal, 2), unknown}));
    EXPECT_EQ(in.ReadBlocks(), "Unrecognized Chunk ID 0x00000001 present in slot 3.");
    P1Section high = EmptySection(0xFEDCBA98u, 0);
    SectionInput in2(P1Bytes({high}));
    EXPECT_EQ(in2.ReadBlocks(), "Unrecognized Chunk ID 0xFEDCBA98 present in slot 1.");
}

struct CountCase {
    int32_t count;
    std::optional<std::string> expected;
};

TEST(ElementBlocks, SectionCountLimits) {
    const CountCase cases[] = {{199, std::nullopt},
                               {200, "ERR: Too many P1 sections for this implementation."},
                               {0x7FFFFFFF, "ERR: Too many P1 sections for this implementation."},
                               {0, std::nullopt},
                               {-1, std::nullopt},
                               {INT32_MIN, std::nullopt}};
    for (const CountCase& c : cases) {
        ContainerWriter w;
        w.Count(c.count);
        for (int32_t i = 0; i < c.count && i < 199; ++i) {
            w.P1(EmptySection(chunk::kVertex, 2));
        }
        w.U32(kEndMark);
        SectionInput in(w.bytes());
        EXPECT_EQ(in.ReadBlocks(), c.expected) << c.count;
        if (!c.expected) {
            EXPECT_EQ(in.BlockCount(), std::max(c.count, 0)); // a negative count holds none
            EXPECT_STREQ(in.Warnings().c_str(), "");
            ExpectAtEndMark(in);
        }
    }
}

// A block reaching past the end of the file is refused before it is made.
TEST(ElementBlocks, BlocksPastTheEndAreReadErrors) {
    struct Case {
        const char* label;
        P1Section section;
        size_t cut; // bytes taken off the end of the file
    };
    P1Section vertices = Vec3Section(chunk::kVertex, {{1, 2, 3}});
    vertices.dataLength = 0xFFFFFFF0u;
    P1Section bones = WordSection(chunk::kBoneIndex, std::vector<uint32_t>{1});
    bones.dataLength = 0x80000000u;
    P1Section extension = EmptySection(chunk::kVertex, 2);
    extension.extensionCount = 0xFFFFFFFFu;
    P1Section lastByte = Vec3Section(chunk::kVertex, {{1, 2, 3}});
    lastByte.dataLength = 13; // one byte more than the file holds
    const Case cases[] = {{"convert", vertices, 0},
                          {"raw", bones, 0},
                          {"extension", extension, 0},
                          {"one_byte", lastByte, 4}};
    for (const Case& c : cases) {
        ContainerWriter w;
        w.P1Part({c.section});
        std::vector<uint8_t> bytes = w.bytes();
        bytes.resize(bytes.size() - c.cut);
        SectionInput in(bytes);
        EXPECT_EQ(in.ReadBlocks(), kReadError) << c.label;
        EXPECT_EQ(in.BytesOf(in.Block(0).data), nullptr) << c.label;
        EXPECT_EQ(in.BytesOf(in.Block(0).extension), nullptr) << c.label;
    }
}

// A skipped kind reaching past the end only fails at the next read.
TEST(ElementBlocks, SkipPastTheEndFailsAtTheNextRead) {
    P1Section skipped;
    skipped.chunkId = chunk::k1C4AFC56;
    skipped.dataLength = 0xFFFFFFFFu;
    ContainerWriter w;
    w.P1Part({skipped});
    SectionInput in(w.bytes());
    EXPECT_EQ(in.ReadBlocks(), kReadError);
    EXPECT_STREQ(in.Warnings().c_str(), "WARN: Unhandled Data Type 0x1c4afc56 skipped.\r\n");
}

// Every cut inside a section is a read error, never a crash.
TEST(ElementBlocks, EveryCutIsAReadError) {
    P1Section s = Vec3Section(chunk::kVertex, {{1, 2, 3}, {4, 5, 6}});
    s.extension = {1, 2};
    const std::vector<uint8_t> full =
        P1Bytes({s, WordSection(chunk::kBoneIndex, {Bytes4{1, 2, 3, 4}})});
    for (size_t size = 0; size + 4 < full.size(); ++size) {
        SectionInput in(
            std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_EQ(in.ReadBlocks(), kReadError) << size;
    }
}

TEST(WarningText, DropsWhatNoLongerFitsAndEverythingAfter) {
    const gmdc::importer::ImportContextPtr owner = gmdc::importer::NewImportContext();
    gmdc::importer::ImportContext& context = *owner;
    const std::string big(4000, 'a');
    const std::string line(90, 'b');
    AppendWarning(context, big.c_str());
    AppendWarning(context, line.c_str()); // 4090 characters: fits
    EXPECT_EQ(std::strlen(WarningText(context)), 4090u);
    AppendWarning(context, "123456"); // 4096 would not fit
    AppendWarning(context, "12345");  // would fit, but comes after a dropped one
    EXPECT_EQ(std::string(WarningText(context)), big + line);
    context = gmdc::importer::ImportContext();
    AppendWarning(context, std::string(4095, 'c').c_str()); // exactly full
    EXPECT_EQ(std::strlen(WarningText(context)), 4095u);
    context = gmdc::importer::ImportContext();
    EXPECT_STREQ(WarningText(context), "");
}

// Through the reader: many warned sections keep whole lines only.
TEST(WarningText, ManySkippedSectionsKeepWholeLines) {
    P1Section skipped;
    skipped.chunkId = chunk::k1C4AFC56;
    skipped.data.assign(4, 0);
    skipped.extension = {0};
    const std::vector<P1Section> sections(199, skipped);
    SectionInput in(P1Bytes(sections));
    ASSERT_EQ(in.ReadBlocks(), std::nullopt);
    const std::string text = in.Warnings().c_str();
    EXPECT_LE(text.size(), 4095u);
    EXPECT_GT(text.size(), 4000u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.rfind("WARN:", 0), 0u);
    ExpectAtEndMark(in);
}

} // namespace
} // namespace gmdc_test
