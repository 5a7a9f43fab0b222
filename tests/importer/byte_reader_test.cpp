// The reader every importer step reads through: bounds and skips; and the
// reading of a file from its current position.
#include <cstring>

#include <gtest/gtest.h>

#include "import_test_support.h"

namespace gmdc_test {
namespace {

using gmdc::importer::Read16;
using gmdc::importer::Read32;
using gmdc::importer::ReadCountedString;
using gmdc::importer::ReadItem;
using gmdc::importer::SkipBytes;

// Feeds hand-made byte runs through a SectionInput and checks both the values read and the bytes
// left over. Calls share one moving position, so their order within a test matters: each
// expectation rests on what earlier calls consumed. A read that asks for more than is left uses up
// the rest and fails, and so does the next one. A skip is proved by the remaining count and by the
// read that follows it.
constexpr const char kReadError[] = "ERR: File read error.";

// The i / 256 term keeps neighbouring runs of 256 bytes from being alike: index 0 holds 0, but
// index 256 holds 1793 mod 256 = 1. A read that lands 256 bytes off is therefore noticed.
std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

TEST(ByteReader, ReadsLittleEndianFieldsAndFailsShortReads) {
    SectionInput in({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
    uint16_t half = 0;
    uint32_t word = 0;
    EXPECT_EQ(TextOf(Read16(&half, in.reader())), std::nullopt);
    EXPECT_EQ(half, 0x0201);
    EXPECT_EQ(TextOf(Read32(&word, in.reader())), std::nullopt);
    EXPECT_EQ(word, 0x06050403u);
    EXPECT_EQ(in.remaining(), 1u);
    // One byte left: a 2-byte read fails and leaves the reader at the end.
    EXPECT_EQ(TextOf(Read16(&half, in.reader())), kReadError);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(TextOf(Read32(&word, in.reader())), kReadError);
}

// A file is imported from its current position to its end.
TEST(ByteReader, AFileIsReadFromItsCurrentPosition) {
    ContainerPlan plan;
    plan.groups = {QuadGroup("quad")};
    // An import that rewound the file would meet these 90 filler bytes instead of the container.
    std::vector<uint8_t> bytes(90, 0xEE);
    const std::vector<uint8_t> container = BuildContainer(plan);
    bytes.insert(bytes.end(), container.begin(), container.end());
    std::FILE* file = OpenBytes(bytes);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file, 90, SEEK_SET), 0);
    msModel* model = msHost_CreateModel();
    EXPECT_EQ(ImportFromFile(file, model), std::nullopt);
    EXPECT_EQ(msModel_GetMeshCount(model), 1);
    msHost_FreeModel(model);
    std::fclose(file);
}

TEST(ByteReader, NoFileReadsNothing) {
    msModel* model = msHost_CreateModel();
    bool stopped = false;
    EXPECT_EQ(ImportFromFile(nullptr, model, &stopped), kReadError);
    EXPECT_TRUE(stopped);
    msHost_FreeModel(model);
    // A reader without a source acts like one at its end: nothing remains and a read gives the
    // ordinary error.
    gmdc::importer::ByteReader reader;
    uint32_t word = 0;
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(TextOf(Read32(&word, reader)), kReadError);
}

// Reads and skips of many sizes land on the right bytes.
TEST(ByteReader, ReadsAndSkipsLandOnTheRightBytes) {
    const std::vector<uint8_t> bytes = Counting(400000);
    SectionInput in(bytes);
    // Reads and skips take turns: 1 byte read, 65535 skipped, 3 read, and so on. The steps add up
    // to 332164, so the 400000 bytes are not used up.
    const uint64_t steps[] = {1, 65535, 3, 70000, 12, 65536, 131072, 5};
    size_t position = 0;
    bool read = true;
    for (uint64_t step : steps) {
        if (read) {
            std::vector<uint8_t> got(step);
            ASSERT_TRUE(in.reader().ReadBytes(got.data(), step)) << position;
            EXPECT_EQ(std::memcmp(got.data(), bytes.data() + position, step), 0) << position;
        } else {
            SkipBytes(in.reader(), step);
        }
        position += step;
        read = !read;
        EXPECT_EQ(in.remaining(), bytes.size() - position);
    }
    uint8_t byte = 0;
    // The last step was a skip, so one more read is needed to show that it landed on the right
    // byte.
    ASSERT_TRUE(in.reader().ReadBytes(&byte, 1));
    EXPECT_EQ(byte, bytes[position]);
}

TEST(ByteReader, SkipPastTheEndStopsAtTheEnd) {
    SectionInput in(Counting(10));
    // The product is 51539607540, a skip length that needs more than 32 bits.
    SkipBytes(in.reader(), 0xFFFFFFFFull * 12);
    EXPECT_EQ(in.remaining(), 0u);
    uint32_t word = 0;
    EXPECT_EQ(TextOf(Read32(&word, in.reader())), kReadError);
}

TEST(ByteReader, ReadLargerThanTheRestReadsNothingUseful) {
    SectionInput in(Counting(10));
    std::vector<uint8_t> got(20);
    EXPECT_FALSE(in.reader().ReadBytes(got.data(), 20));
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(ByteReader, ItemsFollowTheWidth) {
    SectionInput in({0x05, 0x80, 0x01, 0x02, 0x03, 0x04});
    uint32_t item = 0;
    EXPECT_EQ(TextOf(ReadItem(&item, in.reader(), 2)), std::nullopt);
    // Sign extension would have given 0xFFFF8005 here.
    EXPECT_EQ(item, 0x8005u); // zero-extended; callers widen
    EXPECT_EQ(TextOf(ReadItem(&item, in.reader(), 4)), std::nullopt);
    EXPECT_EQ(item, 0x04030201u);
}

TEST(ByteReader, CountedStringsMaskTheLengthByte) {
    // 0x85 without its top bit is 5, the length of "abcde"; 0x80 becomes 0, which must still
    // overwrite the earlier text.
    SectionInput in({0x85, 'a', 'b', 'c', 'd', 'e', 0x80});
    char text[128];
    EXPECT_EQ(TextOf(ReadCountedString(text, in.reader())), std::nullopt);
    EXPECT_STREQ(text, "abcde");
    EXPECT_EQ(TextOf(ReadCountedString(text, in.reader())), std::nullopt);
    EXPECT_STREQ(text, "");
    // Cut short: a read error and an empty text.
    SectionInput shortInput({0x03, 'x'});
    EXPECT_EQ(TextOf(ReadCountedString(text, shortInput.reader())), kReadError);
    EXPECT_STREQ(text, "");
}

TEST(ByteReader, AsSignedIsTwosComplement) {
    using gmdc::importer::AsSigned;
    EXPECT_EQ(AsSigned(0u), 0);
    EXPECT_EQ(AsSigned(0x7FFFFFFFu), 0x7FFFFFFF);
    // From 0x80000000 up, the result is the value minus 4294967296, so 0xFFFFFFFF gives -1.
    EXPECT_EQ(AsSigned(0x80000000u), INT32_MIN);
    EXPECT_EQ(AsSigned(0xFFFFFFFFu), -1);
}

} // namespace
} // namespace gmdc_test
