// P3 sections: names, links, face indices per version, opacity, bone maps.
#include <algorithm>

#include <gtest/gtest.h>

#include "import_test_support.h"
#include "import_texts.h"
#include "section_readers.h"

namespace gmdc_test {
namespace {

// Written straight after the P3 part. Reading it back shows that the reader took exactly the bytes
// of the sections, neither fewer nor more.
constexpr uint32_t kEndMark = 0x600DF00Du;
constexpr const char kReadError[] = "ERR: File read error.";
constexpr const char kTooFew[] = "ERR: Too Few units to build model";

// One P1 slot and the given number of P2 lists ahead of the P3 part.
ContainerWriter Lists(uint32_t version, int lists) {
    ContainerWriter w(version);
    w.P1Part({EmptySection(chunk::kVertex, 2)});
    P2Section list;
    list.items = {0, 0, 0};
    // The lists are identical copies; only their number matters, since a group's link is valid
    // from 0 to lists - 1.
    w.P2Part(std::vector<P2Section>(static_cast<size_t>(lists), list));
    return w;
}

// Reads the parts in file order, since each one starts where the one before it ended. The P1 and
// P2 prefixes keep an early failure from passing as the expected P3 error, which is compared
// without a prefix.
std::optional<std::string> ReadUpToGroups(SectionInput& in) {
    if (const std::optional<std::string> error = in.ReadBlocks()) {
        return "P1: " + *error;
    }
    if (const std::optional<std::string> error = in.ReadLists()) {
        return "P2: " + *error;
    }
    return in.ReadGroups();
}

// Reading the mark moves the reader on, so this is called once per input and only after the groups
// were read without an error.
void ExpectAtEndMark(SectionInput& in) {
    uint32_t mark = 0;
    ASSERT_EQ(TextOf(gmdc::importer::Read32(&mark, in.reader())), std::nullopt);
    EXPECT_EQ(mark, kEndMark);
}

TEST(GroupSections, ReadsEveryFieldPerVersion) {
    for (uint32_t version : {4u, 2u, 1u}) {
        P3Section g;
        // The kind word is not compared afterwards; it only has to be stepped over for the link
        // behind it to come out right.
        g.kindWord = 77;
        g.linkIndex = 1;
        g.name = "body";
        g.faces = {0, 1, 2, 2, 1, 0};
        g.opacity = -1;
        g.boneItems = {3, 0x0105, 7};
        P3Section h = g;
        // The two groups link to lists 1 and 0, the reverse of their own order, so a link taken
        // from the group's position would show up in group 0.
        h.linkIndex = 0;
        h.name = "hair";
        h.faces = {};
        h.boneItems = {};
        ContainerWriter w = Lists(version, 2);
        // The same fields go into every version, and the writer lays them out for the version it
        // was given. The end mark then catches a reader that uses the wrong item width for it.
        w.P3Part({g, h}).U32(kEndMark);
        SectionInput in(w.bytes(), version);
        ASSERT_EQ(ReadUpToGroups(in), std::nullopt) << version;
        ASSERT_EQ(in.GroupCount(), 2);
        const auto& a = in.Group(0);
        EXPECT_EQ(a.name, "body");
        EXPECT_EQ(in.Group(0).linkIndex, 1);
        ASSERT_EQ(a.faces.size(), 6u);
        EXPECT_EQ(a.faces, (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
        EXPECT_EQ(a.opacity, -1);
        if (version == 1) {
            // No bone index list: every slot stays -1.
            for (int k = 0; k < 256; ++k) {
                EXPECT_EQ(a.JointOfBone(static_cast<unsigned>(k)), -1);
            }
        } else {
            EXPECT_EQ(a.boneMap.size(), 3u);
            EXPECT_EQ(a.JointOfBone(0), 3);
            EXPECT_EQ(a.JointOfBone(1), 5); // 0x0105: the low 8 bits
            EXPECT_EQ(a.JointOfBone(2), 7);
            EXPECT_EQ(a.JointOfBone(3), -1);
        }
        const auto& b = in.Group(1);
        EXPECT_EQ(b.name, "hair");
        // An empty group still has its counts in the file. The end mark check after it shows that
        // they were read and nothing beyond them.
        EXPECT_TRUE(b.faces.empty());
        ExpectAtEndMark(in);
    }
}

// 32-bit face indices keep their low 16 bits; 32-bit bone items their low 8.
TEST(GroupSections, WideItemsAreCut) {
    // 65541 is 0x10005 and leaves 5, and 0xFFFFFFFF leaves 0xFFFF. Among the bone items 517 is
    // 0x205 and leaves 5, and 0xFFFFFF01 leaves 1.
    P3Section g;
    g.faces = {65536 + 5, 0xFFFFFFFFu, 7};
    g.boneItems = {517, 0xFFFFFF01u};
    ContainerWriter w = Lists(2, 1);
    w.P3Part({g}).U32(kEndMark);
    SectionInput in(w.bytes(), 2);
    ASSERT_EQ(ReadUpToGroups(in), std::nullopt);
    const auto& a = in.Group(0);
    EXPECT_EQ(a.faces, (std::vector<uint16_t>{5, 0xFFFF, 7}));
    EXPECT_EQ(a.JointOfBone(0), 5);
    EXPECT_EQ(a.JointOfBone(1), 1);
}

TEST(GroupSections, NameLengthIsMasked) {
    P3Section g;
    g.name = "abcde";
    // The top bit is dropped: 0x85 & 0x7F = 5, the length of the name. Taken whole, the byte would
    // mean 133 characters and run far past it.
    g.nameLengthByte = 0x85;
    ContainerWriter w = Lists(4, 1);
    w.P3Part({g}).U32(kEndMark);
    SectionInput in(w.bytes());
    ASSERT_EQ(ReadUpToGroups(in), std::nullopt);
    EXPECT_EQ(in.Group(0).name, "abcde");
    ExpectAtEndMark(in);
}

// 200 sections are the most accepted. Zero and negative counts are valid and hold no groups, so
// the end mark follows the count directly.
TEST(GroupSections, SectionCountLimits) {
    for (int32_t count : {200, 201, 0, -3}) {
        ContainerWriter w = Lists(4, 1);
        w.Count(count);
        P3Section g;
        g.faces = {0, 0, 0};
        // For 201 only 200 sections are written. The refusal must therefore come from the count
        // itself; a reader that tried the sections first would run out of file and report a read
        // error.
        for (int32_t i = 0; i < count && i < 200; ++i) {
            w.P3(g);
        }
        w.U32(kEndMark);
        SectionInput in(w.bytes());
        if (count > 200) {
            EXPECT_EQ(ReadUpToGroups(in), "ERR: Too many P3 sections for this implementation.");
            EXPECT_EQ(in.GroupCount(), 0);
        } else {
            EXPECT_EQ(ReadUpToGroups(in), std::nullopt) << count;
            EXPECT_EQ(in.GroupCount(), std::max(count, 0)); // a negative count holds none
            ExpectAtEndMark(in);
        }
    }
}

// The link must name a P2 section read from this file; the check comes
// before the face indices are read.
TEST(GroupSections, LinkMustNameAReadList) {
    // Two lists were read, so links 0 and 1 are valid and 2 is the first bad one. The last value
    // is -1 when taken as signed, and must not slip under an upper limit.
    for (uint32_t link : {2u, 199u, 200u, 0xFFFFFFFFu}) {
        ContainerWriter w = Lists(4, 2);
        // The face count promises three indices and the file ends there. Reading them before
        // checking the link would give the read error instead of the expected text.
        w.Count(1).U32(2).U32(link).CountedString("x").U32(3); // no faces follow
        SectionInput in(w.bytes());
        EXPECT_EQ(ReadUpToGroups(in), kTooFew) << link;
        EXPECT_TRUE(in.Group(0).faces.empty());
    }
}

// 255 items are accepted and 256 refused, and a negative count gives an empty map.
TEST(GroupSections, BoneIndexCountLimits) {
    for (int32_t count : {255, 256, -1}) {
        ContainerWriter w = Lists(4, 1);
        w.Count(1).U32(2).U32(0).CountedString("g").U32(0).I32(0).I32(count);
        // Bone k is given joint k + 1, so bone 0 maps to 1 and bone 254 to 255, while bone 255 has
        // no item and stays -1. For a count of 256 the list is left one item short, as the count
        // alone must be refused.
        for (int32_t k = 0; k < count && k < 255; ++k) {
            w.Item(static_cast<uint32_t>(k + 1));
        }
        w.U32(kEndMark);
        SectionInput in(w.bytes());
        if (count >= 256) {
            EXPECT_EQ(ReadUpToGroups(in), "ERR: Parse Error; too many bone index items");
        } else {
            ASSERT_EQ(ReadUpToGroups(in), std::nullopt) << count;
            EXPECT_EQ(in.Group(0).boneMap.size(), static_cast<size_t>(std::max(count, 0)));
            EXPECT_EQ(in.Group(0).JointOfBone(0), count > 0 ? 1 : -1);
            EXPECT_EQ(in.Group(0).JointOfBone(254), count > 0 ? 255 : -1);
            EXPECT_EQ(in.Group(0).JointOfBone(255), -1);
            ExpectAtEndMark(in);
        }
    }
}

// A negative count cannot be allocated; one reaching past the end of the file
// could never be read and is refused before any allocation.
TEST(GroupSections, FaceIndexCountGuards) {
    struct Case {
        uint32_t version;
        uint32_t count;
        const char* expected;
    };
    const Case cases[] = {
        {4, 0x80000000u, "ERR: Memory Allocation Error"},
        {4, 0xFFFFFFFFu, "ERR: Memory Allocation Error"},
        {4, 0x7FFFFFFFu, kReadError},
        {2, 3, kReadError}, // 12 bytes needed, 8 in the file
    };
    for (const Case& c : cases) {
        ContainerWriter w = Lists(c.version, 1);
        // The two zero words after the face count are all that follows, 8 bytes in total. Three
        // 32-bit indices already need 12, so the last case fails by a single index.
        w.Count(1).U32(2).U32(0).CountedString("g").U32(c.count).U32(0).U32(0);
        SectionInput in(w.bytes(), c.version);
        EXPECT_EQ(ReadUpToGroups(in), c.expected) << c.count;
        // A refused count must leave the group without faces, not with a list that was sized but
        // never filled.
        EXPECT_TRUE(in.Group(0).faces.empty()) << c.count;
    }
}

TEST(GroupSections, EveryCutIsAReadError) {
    for (uint32_t version : {4u, 2u, 1u}) {
        P3Section g;
        g.name = "abc";
        g.faces = {0, 1, 2};
        g.boneItems = {1, 2};
        ContainerWriter w = Lists(version, 1);
        // Cuts start where the P3 part begins, so P1 and P2 stay whole and the first cut lacks
        // even the section count.
        const size_t p3Start = w.size();
        // With two sections the cuts also fall inside a second group after a first one was read
        // completely, which must fail in the same way.
        w.P3Part({g, g});
        const std::vector<uint8_t> full = w.bytes();
        for (size_t size = p3Start; size < full.size(); ++size) {
            SectionInput in(std::vector<uint8_t>(full.begin(),
                                                 full.begin() + static_cast<std::ptrdiff_t>(size)),
                            version);
            EXPECT_EQ(ReadUpToGroups(in), kReadError) << version << " " << size;
        }
    }
}

} // namespace
} // namespace gmdc_test
