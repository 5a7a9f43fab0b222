// P4 block (joints, morph name pairs, combined mesh) and the trailing joint
// mesh sections.
#include <cstring>

#include <algorithm>

#include <gtest/gtest.h>

#include "import_test_support.h"
#include "import_texts.h"
#include "section_readers.h"

namespace gmdc_test {
namespace {

constexpr const char kReadError[] = "ERR: File read error.";
// Written behind the last section; reading it back shows that the readers used up exactly their
// own bytes, neither fewer nor more.
constexpr uint32_t kEndMark = 0x600DF00Du;

// Runs both readers of the tail on one input. ReadJoints takes the joints and name pairs,
// SkipJointMeshes goes on from there with block C and the joint meshes, so it must not run after a
// stop. The "A: " in front tells a test which of the two returned the text.
std::optional<std::string> ReadBoth(SectionInput& in) {
    if (const std::optional<std::string> error = in.ReadJoints()) {
        return "A: " + *error;
    }
    return in.SkipJointMeshes();
}

// The ASSERT leaves just this helper, not the calling test, and it needs a function that returns
// void.
void ExpectAtEndMark(SectionInput& in) {
    uint32_t mark = 0;
    ASSERT_EQ(TextOf(gmdc::importer::Read32(&mark, in.reader())), std::nullopt);
    EXPECT_EQ(mark, kEndMark);
}

TEST(JointBlock, JointsAreKeptInHostAxes) {
    ContainerWriter w;
    // The first joint has a different value in each place, so a mixed-up axis shows. x changes
    // sign and y and z trade places, in the rotation and in the translation: (0.5, 0.1, 0.2)
    // becomes (-0.5, 0.2, 0.1) and (1, 2, 3) becomes (-1, 3, 2), while w stays 0.8.
    w.JointBlock({{0.5f, 0.1f, 0.2f, 0.8f, 1, 2, 3}, {0, 0, 0, 1, 1, 2, 3}});
    w.MorphNamePairs({}).Mesh({}).TrailingSections({}).U32(kEndMark);
    SectionInput in(w.bytes());
    ASSERT_EQ(ReadBoth(in), std::nullopt);
    EXPECT_EQ(in.container().skeleton.joints.size(), 2u);
    EXPECT_FALSE(in.container().skeleton.joints.empty());
    EXPECT_NE(in.container().skeleton.joints.size(), 65u);
    const auto& a = in.container().skeleton.joints[0];
    const float expectA[7] = {-0.5f, 0.2f, 0.1f, 0.8f, -1, 3, 2};
    const float gotA[7] = {a.x, a.y, a.z, a.w, a.tx, a.ty, a.tz};
    const auto& b = in.container().skeleton.joints[1];
    // Negating an x of 0 gives -0.0f. An ordinary float comparison would accept +0 here as well,
    // hence the comparison by bits below.
    const float expectB[7] = {-0.0f, 0, 0, 1, -1, 3, 2};
    const float gotB[7] = {b.x, b.y, b.z, b.w, b.tx, b.ty, b.tz};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Bits(gotA[i]), Bits(expectA[i])) << i;
        EXPECT_EQ(Bits(gotB[i]), Bits(expectB[i])) << i;
    }
    ExpectAtEndMark(in);
}

TEST(JointBlock, ItemCountSetsTheFlags) {
    struct Case {
        int32_t count;
        bool flag;
        bool named;
        std::optional<std::string> expected;
    };
    // The counts sit on both sides of the two borders: 200 is the largest accepted and 201 the
    // first refused, and 65 is the one count for which the named column is true, with 64 and 66
    // beside it.
    const Case cases[] = {{0, false, false, std::nullopt},
                          {1, true, false, std::nullopt},
                          {64, true, false, std::nullopt},
                          {65, true, true, std::nullopt},
                          {66, true, false, std::nullopt},
                          {200, true, false, std::nullopt},
                          {-1, false, false, std::nullopt}, // a negative count holds no joints
                          {201, false, false, "A: ERR: Too Many P4 Block A Data Items."}};
    for (const Case& c : cases) {
        ContainerWriter w;
        w.Count(c.count);
        // For 201 this still writes all 201 joints, 0 to 200, so the stop comes from the limit and
        // not from missing data. For 0 and -1 it writes none.
        for (int32_t i = 0; i < c.count && i <= 200; ++i) {
            for (int f = 0; f < 7; ++f) {
                w.F32(static_cast<float>(i));
            }
        }
        w.MorphNamePairs({}).Mesh({}).TrailingSections({}).U32(kEndMark);
        SectionInput in(w.bytes());
        EXPECT_EQ(ReadBoth(in), c.expected) << c.count;
        // Checked for the refused count too: after the stop at 201 no joint may have been kept.
        EXPECT_EQ(!in.container().skeleton.joints.empty(), c.flag) << c.count;
        EXPECT_EQ(in.container().skeleton.joints.size() == 65u, c.named) << c.count;
        if (!c.expected) {
            // Without the max, a count of -1 would turn into a huge size_t instead of 0.
            EXPECT_EQ(in.container().skeleton.joints.size(),
                      static_cast<size_t>(std::max(c.count, 0)));
            ExpectAtEndMark(in);
        }
    }
}

// 40 pairs: the first 32 are kept, the rest read and dropped; block C follows
// the last pair.
TEST(JointBlock, MorphNamePairsBeyondTheTableAreDropped) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int j = 0; j < 40; ++j) {
        pairs.emplace_back("first" + std::to_string(j), "second" + std::to_string(j));
    }
    // A long name inside the kept range must come back whole, with the pairs after it still in
    // step.
    pairs[1].first = std::string(127, 'n');
    ContainerWriter w;
    w.JointBlock({}).MorphNamePairs(pairs).Mesh({}).TrailingSections({}).U32(kEndMark);
    SectionInput in(w.bytes());
    ASSERT_EQ(ReadBoth(in), std::nullopt);
    EXPECT_EQ(in.Pair(0).first, "first0");
    EXPECT_EQ(in.Pair(0).second, "second0");
    EXPECT_EQ(in.Pair(1).first, std::string(127, 'n'));
    // Index 31 is the last of the 32 kept pairs. The end mark then shows that pairs 32 to 39 were
    // read past, not left in the input.
    EXPECT_EQ(in.Pair(31).second, "second31");
    ExpectAtEndMark(in);
}

// Each read returns only the pairs of its own file: a file with fewer pairs
// than the one before leaves the other key bytes without names.
TEST(JointBlock, PairsAreOnlyThoseOfTheFile) {
    ContainerWriter many;
    many.JointBlock({}).MorphNamePairs({{"x", "y"}, {"stale", "s"}, {"stale", "t"}});
    many.Mesh({}).TrailingSections({}).U32(kEndMark);
    SectionInput before(many.bytes());
    ASSERT_EQ(ReadBoth(before), std::nullopt);
    // Makes sure the first file really filled index 2; otherwise the empty names expected below
    // would prove nothing.
    ASSERT_EQ(before.Pair(2).first, "stale");
    ContainerWriter w;
    w.JointBlock({}).MorphNamePairs({{"a", "b"}}).Mesh({}).TrailingSections({}).U32(kEndMark);
    SectionInput in(w.bytes());
    ASSERT_EQ(ReadBoth(in), std::nullopt);
    EXPECT_EQ(in.Pair(0).first, "a");
    EXPECT_EQ(in.Pair(1).first, "");
    EXPECT_EQ(in.Pair(2).first, "");
}

// Block C and joint mesh sections are passed over by their counts: positions
// 12 bytes each, indices 2 bytes in version 4 and 4 bytes otherwise.
TEST(JointBlock, MeshSectionsArePassedOver) {
    // Block C has 10 positions, 120 bytes, and 30 indices, which take 60 bytes in version 4 and
    // 120 in the others. A wrong index size would therefore miss the end mark. The empty section
    // between two filled ones checks that zero counts do not upset the step to the next.
    for (uint32_t version : {4u, 2u, 1u}) {
        MeshSection mesh;
        mesh.vertexCount = 10;
        mesh.positions.assign(10, Vec3{1, 2, 3});
        mesh.indices.assign(30, 1);
        MeshSection joint;
        joint.vertexCount = 5;
        joint.positions.assign(5, Vec3{4, 5, 6});
        joint.indices.assign(6, 2);
        ContainerWriter w(version);
        w.JointBlock({}).MorphNamePairs({}).Mesh(mesh);
        w.TrailingSections({joint, MeshSection{}, joint}).U32(kEndMark);
        SectionInput in(w.bytes(), version);
        ASSERT_EQ(ReadBoth(in), std::nullopt) << version;
        ExpectAtEndMark(in);
    }
}

TEST(JointBlock, EmptyTrailingPartEndsTheFile) {
    ContainerWriter w;
    w.JointBlock({}).MorphNamePairs({}).Mesh({}).TrailingSections({});
    SectionInput in(w.bytes());
    EXPECT_EQ(ReadBoth(in), std::nullopt);
    // No end mark is written here, so the input itself must be used up.
    EXPECT_EQ(in.remaining(), 0u);
}

// A file that stops after block C, or whose counts reach past the end, fails
// at the next read.
TEST(JointBlock, ShortTailsAreReadErrors) {
    // Block C is complete, but the count of joint mesh sections is missing. The text comes without
    // "A: ", because the second reader is the one that stops.
    ContainerWriter noTrailing;
    noTrailing.JointBlock({}).MorphNamePairs({}).Mesh({});
    SectionInput in(noTrailing.bytes());
    EXPECT_EQ(ReadBoth(in), kReadError);

    ContainerWriter hugeC;
    // 4294967295 positions of 12 bytes make 51539607540 bytes, more than 32 bits can hold, so the
    // size of the skip must not wrap round to something that fits.
    hugeC.JointBlock({}).MorphNamePairs({}).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu);
    hugeC.TrailingSections({});
    SectionInput in2(hugeC.bytes());
    EXPECT_EQ(ReadBoth(in2), kReadError);

    // Huge counts of pairs and of joint mesh sections end at the end of the file.
    ContainerWriter pairs;
    // One pair follows the huge count, so the reader gets through it and fails at the second.
    // Pairs belong to ReadJoints, hence the "A: " in the expected text.
    pairs.JointBlock({}).U32(0xFFFFFFFFu).CountedString("a").CountedString("b");
    SectionInput in3(pairs.bytes());
    EXPECT_EQ(ReadBoth(in3), "A: ERR: File read error.");
    ContainerWriter joints;
    // The two zeros are the counts of one empty section; the next of the announced sections has no
    // bytes left.
    joints.JointBlock({}).MorphNamePairs({}).Mesh({}).U32(0xFFFFFFFFu).U32(0).U32(0);
    SectionInput in4(joints.bytes());
    EXPECT_EQ(ReadBoth(in4), kReadError);
}

TEST(JointBlock, EveryCutIsAReadError) {
    for (uint32_t version : {4u, 2u}) {
        MeshSection mesh;
        mesh.vertexCount = 2;
        mesh.positions.assign(2, Vec3{1, 2, 3});
        mesh.indices = {0, 1, 1};
        ContainerWriter w(version);
        w.JointBlock({{0, 0, 0, 1, 1, 2, 3}}).MorphNamePairs({{"", ""}, {"ab", "cd"}}).Mesh(mesh);
        // The last section's data is skipped unchecked, so it stays empty here.
        w.TrailingSections({mesh, MeshSection{}});
        const std::vector<uint8_t> full = w.bytes();
        // Runs from the empty file to one byte short, so each field is cut at its start and inside
        // it. The full size is left out because nothing is missing there.
        for (size_t size = 0; size < full.size(); ++size) {
            SectionInput in(std::vector<uint8_t>(full.begin(),
                                                 full.begin() + static_cast<std::ptrdiff_t>(size)),
                            version);
            const std::optional<std::string> got = ReadBoth(in);
            ASSERT_TRUE(got.has_value()) << size;
            // Searches instead of comparing, because the text carries "A: " or not depending on
            // which reader the cut falls in.
            EXPECT_NE(got->find(kReadError), std::string::npos) << size;
        }
    }
}

} // namespace
} // namespace gmdc_test
