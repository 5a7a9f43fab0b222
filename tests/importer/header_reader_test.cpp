// The container head: both forms, file type, versions, resource name, cuts.
#include <gtest/gtest.h>

#include "import_test_support.h"
#include "import_texts.h"
#include "section_readers.h"

namespace gmdc_test {
namespace {

struct HeadCase {
    const char* label;
    bool longForm;
    uint32_t fileType;
    uint32_t version;
    std::optional<std::string> expected;
};

class HeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadTest, ChecksTypeAndVersion) {
    const HeadCase& c = GetParam();
    ContainerWriter w;
    w.Head(c.longForm, c.fileType, c.version).ResourceName("name").U32(0xDEADBEEF);
    SectionInput in(w.bytes(), 0);
    EXPECT_EQ(in.ReadHeader(), c.expected);
    if (!c.expected) {
        EXPECT_EQ(in.container().version, c.version);
        EXPECT_EQ(in.container().resourceName, "name");
        EXPECT_EQ(in.remaining(), 4u); // positioned at the P1 part
    }
}

constexpr const char kBadType[] = "ERR: Unknown file type (not 0xAC4F8687).";
constexpr const char kBadVersion[] = "ERR: Unknown Version ID (not 1, 2 or 4).";

// A case prints as its label (test names and failures stay the same from build to build).
void PrintTo(const HeadCase& c, std::ostream* os) {
    *os << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Heads, HeadTest,
    ::testing::Values(HeadCase{"long_v4", true, 0xAC4F8687u, 4, std::nullopt},
                      HeadCase{"short_v4", false, 0xAC4F8687u, 4, std::nullopt},
                      HeadCase{"long_v1", true, 0xAC4F8687u, 1, std::nullopt},
                      HeadCase{"short_v2", false, 0xAC4F8687u, 2, std::nullopt},
                      HeadCase{"v3", true, 0xAC4F8687u, 3, kBadVersion},
                      HeadCase{"v0", false, 0xAC4F8687u, 0, kBadVersion},
                      HeadCase{"v5", true, 0xAC4F8687u, 5, kBadVersion},
                      HeadCase{"long_type", true, 0x8786AC4Fu, 4, kBadType},
                      HeadCase{"short_type", false, 0, 4, kBadType}),
    [](const ::testing::TestParamInfo<HeadCase>& param) { return std::string(param.param.label); });

// A short head is a 63-byte head whatever its first word is, as long as it is
// not 1; the file type is then taken 4 bytes earlier.
TEST(Head, FirstWordOtherThanOneSelectsTheShortForm) {
    ContainerWriter w;
    w.Head(false).ResourceName("");
    std::vector<uint8_t> bytes = w.bytes();
    bytes[0] = 0x02; // the short form's first word is not read
    SectionInput in(bytes, 0);
    EXPECT_EQ(in.ReadHeader(), std::nullopt);
    // A long head whose first word is not 1 is read as short: its type word
    // then falls on the wrong bytes.
    ContainerWriter longHead;
    longHead.Head(true).ResourceName("");
    std::vector<uint8_t> wrong = longHead.bytes();
    wrong[0] = 0x00;
    SectionInput in2(wrong, 0);
    EXPECT_EQ(in2.ReadHeader(), kBadType);
}

TEST(Head, ResourceNameLengthIsMasked) {
    ContainerWriter w;
    w.Head().ResourceName("abcdefgh", 0x85);
    SectionInput in(w.bytes(), 0);
    EXPECT_EQ(in.ReadHeader(), std::nullopt);
    EXPECT_EQ(in.container().resourceName, "abcde");
    EXPECT_EQ(in.remaining(), 3u);
}

TEST(Head, LongestResourceName) {
    const std::string name(127, 'r');
    ContainerWriter w;
    w.Head().ResourceName(name);
    SectionInput in(w.bytes(), 0);
    EXPECT_EQ(in.ReadHeader(), std::nullopt);
    EXPECT_EQ(in.container().resourceName, name);
}

// Every cut of the head and resource name fails as a read error.
TEST(Head, EveryCutIsAReadError) {
    for (bool longForm : {true, false}) {
        ContainerWriter w;
        w.Head(longForm).ResourceName("abc");
        const std::vector<uint8_t> full = w.bytes();
        for (size_t size = 0; size < full.size(); ++size) {
            SectionInput in(std::vector<uint8_t>(full.begin(),
                                                 full.begin() + static_cast<std::ptrdiff_t>(size)),
                            0);
            EXPECT_EQ(in.ReadHeader(), "ERR: File read error.")
                << "long " << longForm << " size " << size;
        }
    }
}

} // namespace
} // namespace gmdc_test
