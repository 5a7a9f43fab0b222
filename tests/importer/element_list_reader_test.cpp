// P2 sections: list lengths, item widths, extension words, slot guard and the
// kind counters.
#include <algorithm>

#include <gtest/gtest.h>

#include "import_test_support.h"
#include "import_texts.h"
#include "section_readers.h"

namespace gmdc_test {
namespace {

// Compared as a whole string, so any change to the importer's wording of this refusal must be made
// here too.
constexpr const char kBadSlot[] = "ERR: P2 index item names a P1 section that was not read.";
// Written straight after the P2 part. Reading it back shows that the list reader consumed exactly
// the bytes of its lists, since one item too few or too many would yield another value or a read
// error.
constexpr uint32_t kEndMark = 0x600DF00Du;

// P1 sections of the given kinds (empty ones, except where a kind needs its
// format), then the P2 part.
struct ListFile {
    // The position in this vector is the slot number that the P2 items name, so inserting a
    // section in the middle renumbers all that follow.
    std::vector<P1Section> p1;
    std::vector<P2Section> p2;
};

std::vector<uint8_t> Bytes(const ListFile& f, uint32_t version) {
    ContainerWriter w(version);
    w.P1Part(f.p1).P2Part(f.p2).U32(kEndMark);
    return w.bytes();
}

// Every slot made here holds positions, so a list naming any of them also passes the check for
// positions. A count of 0 gives an empty P1 part.
std::vector<P1Section> BasicSlots(int count) {
    std::vector<P1Section> p1;
    for (int i = 0; i < count; ++i) {
        p1.push_back(EmptySection(chunk::kVertex, 2));
    }
    return p1;
}

// P1 must be read first, because the items of the lists are checked against the sections it
// yielded. The "P1: " prefix keeps a failure there from matching a message that a test expects
// from the P2 reader.
std::optional<std::string> ReadBoth(SectionInput& in) {
    if (const std::optional<std::string> error = in.ReadBlocks()) {
        return "P1: " + *error;
    }
    return in.ReadLists();
}

// Call this only after a successful read, while the reader still stands where ReadLists left it. A
// failed ASSERT here leaves this helper only, and the calling test goes on.
void ExpectAtEndMark(SectionInput& in) {
    uint32_t mark = 0;
    ASSERT_EQ(TextOf(gmdc::importer::Read32(&mark, in.reader())), std::nullopt);
    EXPECT_EQ(mark, kEndMark);
}

TEST(ElementLists, ReadsItemsInTheVersionsWidth) {
    for (uint32_t version : {4u, 2u, 1u}) {
        P2Section list;
        list.items = {0, 1, 2, 3, 4};
        list.vertexCount = 1234;
        list.secondLength = 99;
        // Two equal lists are written so that a wrong item width or a missed word in the first
        // would shift the second and show up in its values.
        SectionInput in(Bytes({BasicSlots(5), {list, list}}, version), version);
        ASSERT_EQ(ReadBoth(in), std::nullopt) << version;
        EXPECT_EQ(in.ListCount(), 2);
        for (size_t s = 0; s < 2; ++s) {
            const auto& r = in.List(s);
            EXPECT_EQ(r.items.size(), 5u);
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(r.items[static_cast<size_t>(i)], i);
            }
            EXPECT_EQ(r.vertexCount, 1234u);
            EXPECT_EQ(r.secondLength, 99u);
        }
        ExpectAtEndMark(in);
    }
}

struct LengthCase {
    int32_t length;
    std::optional<std::string> expected;
};

TEST(ElementLists, ListLengthLimitsInOrder) {
    // The limits lie at 32 and 33 on the upper side and at 1 and 0 on the lower. Lengths are
    // signed: -1 is reported as a lack of vertices and not as a huge unsigned count that is too
    // many.
    const LengthCase cases[] = {
        {33, "ERR: Too many P2 Index List Items."},
        {0x7FFFFFFF, "ERR: Too many P2 Index List Items."},
        {0, "ERR: Model lacks vertices."},
        {-1, "ERR: Model lacks vertices."},
        {INT32_MIN, "ERR: Model lacks vertices."},
        // Lists are read by kind: one naming positions alone is sound.
        {1, std::nullopt},
        {2, std::nullopt},
        {3, std::nullopt},
        {32, std::nullopt},
    };
    for (const LengthCase& c : cases) {
        P2Section list;
        // The stated length is set apart from the items, so a file can claim 33 items without
        // holding them. The refusal must then come from the length word alone.
        list.listLength = c.length;
        // The items are only present for lengths that are read.
        if (!c.expected) {
            // Only accepted lengths reach this cast. A refused one such as -1 would turn into an
            // enormous size.
            list.items.assign(static_cast<size_t>(c.length), 0);
        }
        SectionInput in(Bytes({BasicSlots(1), {list}}, 4));
        EXPECT_EQ(ReadBoth(in), c.expected) << c.length;
        if (!c.expected) {
            ExpectAtEndMark(in);
        }
    }
}

TEST(ElementLists, SectionCountLimits) {
    // 200 is the largest count accepted. Zero and negative counts are no errors: the reader takes
    // no lists and stops right behind the count word.
    for (int32_t count : {200, 201, 0, -5}) {
        ContainerWriter w;
        w.P1Part(BasicSlots(1)).Count(count);
        P2Section list;
        list.items = {0, 0, 0};
        // The cap leaves the count of 201 with only 200 lists behind it, and a negative count
        // writes none.
        for (int32_t s = 0; s < count && s < 200; ++s) {
            w.P2(list);
        }
        w.U32(kEndMark);
        SectionInput in(w.bytes());
        if (count > 200) {
            EXPECT_EQ(ReadBoth(in), "ERR: Too many P2 sections for this implementation.");
        } else {
            EXPECT_EQ(ReadBoth(in), std::nullopt) << count;
            EXPECT_EQ(in.ListCount(), std::max(count, 0)); // a negative count holds none
            ExpectAtEndMark(in);
        }
    }
}

// The three words after SecondLength are the lengths of index maps. Each is
// tested before the next one is read: a map must have an entry for every
// vertex.
TEST(ElementLists, MapLengthWords) {
    for (uint32_t version : {4u, 2u, 1u}) {
        for (size_t word = 0; word < 3; ++word) {
            P2Section list;
            list.items = {0, 0, 0};
            list.vertexCount = 4;
            // A length of 5 against 4 vertices makes just this one map wrong, so the refusal can
            // be tied to the word under test.
            list.extension[word] = 5;
            ContainerWriter w(version);
            w.P1Part(BasicSlots(1)).P2Part({list});
            // Cut the file right after the faulty word: the refusal needs no more.
            std::vector<uint8_t> bytes = w.bytes();
            // The three words end the list and take 4 bytes each in every version. For word 0 the
            // last 8 bytes go, for word 1 the last 4, for word 2 none. A reader that fetched all
            // three words before testing them would report a read error instead.
            bytes.resize(bytes.size() - 4 * (2 - word));
            SectionInput in(bytes, version);
            EXPECT_EQ(ReadBoth(in),
                      "ERR: P2 index map length differs from the list's vertex count.")
                << version << " " << word;
        }
    }
}

// A map's entries are kept where they lie in the file, in the version's item
// width (16-bit in version 4, 32-bit in versions 1 and 2), and what follows
// the maps is read in step.
TEST(ElementLists, MapsAreKeptAndSkipped) {
    for (uint32_t version : {4u, 2u, 1u}) {
        // The 32-bit value does not fit into 16 bits, so reading the entry too narrowly would lose
        // its upper half.
        const uint32_t wide = version == 4 ? 0x1234u : 0x12345678u;
        P2Section list;
        list.items = {0, 0, 0};
        list.vertexCount = 3;
        list.indexMaps[0] = {2, 1, 0};
        // Map 1 is left out on purpose. Its length of 0 means absent, and map 2 must still be
        // found directly behind map 0.
        list.indexMaps[2] = {0, 0, wide};
        SectionInput in(Bytes({BasicSlots(1), {list, list}}, version), version);
        ASSERT_EQ(ReadBoth(in), std::nullopt) << version;
        // Checked before the first MapEntry call, so that the mark is read from the place where
        // ReadLists stopped.
        ExpectAtEndMark(in);
        for (int s = 0; s < 2; ++s) {
            const gmdc::importer::ElementList r = in.List(static_cast<size_t>(s));
            ASSERT_TRUE(r.maps[0].Present());
            EXPECT_EQ(r.maps[0].length, 3u);
            EXPECT_EQ(in.MapEntry(r.maps[0], 0), 2u) << version;
            EXPECT_EQ(in.MapEntry(r.maps[0], 1), 1u) << version;
            EXPECT_FALSE(r.maps[1].Present());
            EXPECT_EQ(r.maps[1].length, 0u);
            EXPECT_EQ(in.MapEntry(r.maps[2], 2), wide) << version;
        }
    }
}

// A 16-bit item is widened as signed; every item must name a P1 slot read.
TEST(ElementLists, ItemsMustNameReadSlots) {
    struct Case {
        const char* label;
        uint32_t version;
        int p1Count;
        std::vector<int32_t> items;
        bool accepted;
    };
    // With three slots, 0 to 2 are valid. In version 4, 0x8000 is read as -32768 and 0xFFFF as -1,
    // so a test against the upper bound alone would let them through. 0x10000 has a lower half of
    // 0, which would pass as slot 0 if the 32-bit item were cut to 16 bits. Without P1 sections
    // even item 0 is out of range.
    const Case cases[] = {
        {"last_slot", 4, 3, {0, 1, 2}, true},
        {"beyond", 4, 3, {0, 1, 3}, false},
        {"negative_16", 4, 3, {0, 1, 0x8000}, false},
        {"ffff_16", 4, 3, {0xFFFF, 1, 2}, false},
        {"negative_32", 2, 3, {0, -1, 2}, false},
        {"large_32", 1, 3, {0, 1, 0x10000}, false},
        {"no_p1", 4, 0, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        P2Section good;
        good.items = {0, 0, 0};
        P2Section list;
        list.items = c.items;
        // The faulty list comes first: all lists are read before the check.
        SectionInput in(Bytes({BasicSlots(c.p1Count), {list, good}}, c.version), c.version);
        EXPECT_EQ(ReadBoth(in), c.accepted ? std::nullopt : std::optional<std::string>(kBadSlot))
            << c.label;
        if (!c.accepted) {
            EXPECT_EQ(in.ListCount(), 2) << c.label; // both lists read
            EXPECT_EQ(in.List(0).counters.boneIndexItems, 0);
        }
    }
    P2Section widened;
    // As a signed 16-bit value 0xFFFE is -2. The item can still be looked up after the refusal,
    // which shows the widening itself and not just its result.
    widened.items = {0, 0, 0xFFFE};
    SectionInput in(Bytes({BasicSlots(1), {widened}}, 4));
    EXPECT_EQ(ReadBoth(in), kBadSlot);
    EXPECT_EQ(in.List(0).items[2], -2);
}

// A later list's own refusal comes before the slot check of earlier lists,
// and the slot check before the check for positions.
TEST(ElementLists, LengthErrorOfALaterListComesFirst) {
    P2Section bad;
    // With one P1 section, slot 7 does not exist. This list is faulty in itself, yet the empty
    // list behind it must decide the message, because lengths are tested while reading and slots
    // only after all lists are in.
    bad.items = {7, 7, 7};
    P2Section empty;
    empty.items = {};
    SectionInput in(Bytes({BasicSlots(1), {bad, empty}}, 4));
    EXPECT_EQ(ReadBoth(in), "ERR: Model lacks vertices.");

    std::vector<P1Section> p1 = BasicSlots(1);
    p1.push_back(EmptySection(chunk::kNormal, 2));
    P2Section noPositions;
    // Slot 1 exists but holds normals, so this list would fail only the check for positions. The
    // slot error of the second list must win, which means that slots are checked across all lists
    // before positions are looked for in the first.
    noPositions.items = {1, 1};
    SectionInput both(Bytes({p1, {noPositions, bad}}, 4));
    EXPECT_EQ(ReadBoth(both), kBadSlot);
}

// A list must name a position block somewhere, in any place; lists without
// one describe no vertices.
TEST(ElementLists, EveryListNamesPositions) {
    std::vector<P1Section> p1 = BasicSlots(1);
    p1.push_back(EmptySection(chunk::kNormal, 2));
    p1.push_back(EmptySection(chunk::kUv, 1));
    struct Case {
        std::vector<int32_t> items;
        bool accepted;
    };
    // Slot 0 holds positions, slot 1 normals and slot 2 UVs. The first case names positions last,
    // so looking at the first item only would wrongly refuse it.
    for (const Case& c :
         {Case{{1, 2, 0}, true}, Case{{0}, true}, Case{{1, 2}, false}, Case{{2, 2, 2, 1}, false}}) {
        P2Section good;
        good.items = {0, 1, 2};
        P2Section list;
        list.items = c.items;
        // The list under test stands behind a sound one, so checking just the first list, or
        // accepting the file once any list has positions, would fail here.
        SectionInput in(Bytes({p1, {good, list}}, 4));
        EXPECT_EQ(ReadBoth(in), c.accepted
                                    ? std::nullopt
                                    : std::optional<std::string>("ERR: Model lacks vertices."))
            << c.items.size();
    }
}

TEST(ElementLists, CountsKindsPerList) {
    // These eight sections take slots 0 to 7, so the sections added next start at slot 8. The item
    // numbers below depend on this order.
    std::vector<P1Section> p1 = BasicSlots(8);
    p1.push_back(EmptySection(chunk::kVertex, 2));
    p1.push_back(EmptySection(chunk::kNormal, 2));
    p1.push_back(EmptySection(chunk::kUv, 1));
    p1.push_back(EmptySection(chunk::kBoneIndex, 4));
    p1.push_back(EmptySection(chunk::kSkinWeight, 1));
    p1.push_back(EmptySection(chunk::kTangent, 2));
    // Slots 14 to 19 for the morph list.
    p1.push_back(EmptySection(chunk::kMorphSlot, 2));
    p1.push_back(EmptySection(chunk::kMorphVertex, 2));
    p1.push_back(EmptySection(chunk::kMorphNormal, 2));
    p1.push_back(EmptySection(chunk::kMorphMap, 4));
    p1.push_back(EmptySection(chunk::kSkinWeight, 2));
    p1.push_back(EmptySection(chunk::kSkinWeight, 7));
    P2Section skinned;
    skinned.items = {8, 9, 10, 11, 12, 13};
    P2Section morphs;
    // Repeated items count each time: slot 14 is named twice and slot 15 three times, giving 2 and
    // 3. Slot 18 has weight format 2 and slot 19 format 7, so both add to the skin weight items
    // while the later one sets the weights per vertex.
    morphs.items = {8, 9, 10, 14, 14, 11, 18, 15, 15, 15, 16, 17, 17, 19};
    P2Section plain;
    plain.items = {8, 9, 10};
    SectionInput in(Bytes({p1, {skinned, morphs, plain}}, 4));
    ASSERT_EQ(ReadBoth(in), std::nullopt);

    const auto& a = in.List(0).counters;
    EXPECT_EQ(a.boneIndexItems, 1);
    EXPECT_EQ(a.skinWeightItems, 1);
    EXPECT_EQ(a.weightsPerVertex, 2);
    EXPECT_EQ(a.tangentItems, 1);
    EXPECT_EQ(a.morphSlotItems + a.morphVertexItems + a.morphNormalItems + a.morphMapItems, 0);

    const auto& b = in.List(1).counters;
    EXPECT_EQ(b.morphSlotItems, 2);
    EXPECT_EQ(b.boneIndexItems, 1);
    EXPECT_EQ(b.skinWeightItems, 2);
    EXPECT_EQ(b.weightsPerVertex, 0); // the last one decides: format 7
    EXPECT_EQ(b.morphVertexItems, 3);
    EXPECT_EQ(b.morphNormalItems, 1);
    EXPECT_EQ(b.morphMapItems, 2);
    EXPECT_EQ(b.tangentItems, 0);

    // A plain list behind two with counters shows that each list starts from zero and nothing
    // carries over.
    const auto& c = in.List(2).counters;
    EXPECT_EQ(c.morphSlotItems + c.boneIndexItems + c.skinWeightItems + c.weightsPerVertex +
                  c.morphVertexItems + c.morphNormalItems + c.morphMapItems + c.tangentItems,
              0);
}

TEST(ElementLists, WeightsPerVertexFromFormat) {
    // Formats 0 to 2 give one weight more than their number, and the formats above give 0. An
    // unsupported format is thus no read error; it leaves the list with no weights.
    const std::pair<uint32_t, int32_t> formats[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 0}};
    for (const auto& [format, weights] : formats) {
        std::vector<P1Section> p1 = BasicSlots(3);
        p1.push_back(EmptySection(chunk::kSkinWeight, format));
        P2Section list;
        list.items = {0, 1, 2, 3};
        SectionInput in(Bytes({p1, {list}}, 4));
        ASSERT_EQ(ReadBoth(in), std::nullopt);
        EXPECT_EQ(in.List(0).counters.weightsPerVertex, weights) << format;
    }
}

TEST(ElementLists, EveryCutIsAReadError) {
    P2Section list;
    list.items = {0, 0, 0, 0, 0};
    for (uint32_t version : {4u, 2u}) {
        ContainerWriter w(version);
        w.P1Part(BasicSlots(1));
        // Taken before the P2 part is written, so the first cut below leaves P1 whole and removes
        // even the section count.
        const size_t p2Start = w.size();
        w.P2Part({list, list});
        const std::vector<uint8_t> full = w.bytes();
        // No end mark is added here, so the longest cut lacks just the last byte of the second
        // list. Both lists are otherwise sound, which leaves the missing bytes as the only cause
        // of an error.
        for (size_t size = p2Start; size < full.size(); ++size) {
            SectionInput in(std::vector<uint8_t>(full.begin(),
                                                 full.begin() + static_cast<std::ptrdiff_t>(size)),
                            version);
            EXPECT_EQ(ReadBoth(in), "ERR: File read error.") << size;
        }
    }
}

} // namespace
} // namespace gmdc_test
