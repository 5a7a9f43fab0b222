// Texture levels to RGBA and RGBA to PNG: DXT levels made by libsquish's own
// compressor from images the formats hold exactly come back as those images;
// a hand-made block pins the bit layout and the row order; raw formats are a
// table; sizes are checked before anything is decoded.
#include "png_writer.h"
#include "texture_decode.h"
#include "texture_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using gmdc_looks::DecodeTexture;
using gmdc_looks::Image;
using package_fixtures::AlphaKind;
using package_fixtures::EncodeLevel;
using package_fixtures::ExactImage;
using package_fixtures::RgbaImage;

struct DxtCase {
    uint32_t format;
    int width, height;
    AlphaKind alpha;
};

class DxtFromSource : public testing::TestWithParam<DxtCase> {};

TEST_P(DxtFromSource, DecodesToTheSourceImage) {
    const DxtCase& c = GetParam();
    const RgbaImage source = ExactImage(c.width, c.height, c.alpha);
    const std::vector<unsigned char> stored = EncodeLevel(source, c.format);
    ASSERT_EQ(stored.size(), gmdc_looks::StoredLevelSize(c.format, c.width, c.height));
    const auto image = DecodeTexture(c.format, c.width, c.height, stored.data(), stored.size());
    ASSERT_TRUE(image.ok()) << image.message();
    EXPECT_EQ(image.value().width, c.width);
    EXPECT_EQ(image.value().height, c.height);
    ASSERT_EQ(image.value().rgba.size(), source.rgba.size());
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < source.rgba.size(); ++i)
        if (image.value().rgba[i] != source.rgba[i] && wrong++ == 0)
            first = i;
    EXPECT_EQ(wrong, 0u) << "first differing byte " << first << " (pixel " << first / 4 << ")";
}

// Powers of two, non-powers of two whose blocks are cut at the right and the
// bottom, and mips smaller than a block that still store a whole one.
INSTANTIATE_TEST_SUITE_P(
    Levels, DxtFromSource,
    testing::Values(DxtCase{4, 16, 8, AlphaKind::Opaque}, DxtCase{4, 13, 7, AlphaKind::Opaque},
                    DxtCase{4, 12, 12, AlphaKind::Cutout}, DxtCase{4, 2, 2, AlphaKind::Opaque},
                    DxtCase{4, 1, 1, AlphaKind::Opaque}, DxtCase{5, 8, 8, AlphaKind::Steps},
                    DxtCase{5, 10, 6, AlphaKind::Steps}, DxtCase{5, 1, 3, AlphaKind::Steps},
                    DxtCase{8, 8, 16, AlphaKind::Steps}, DxtCase{8, 100, 100, AlphaKind::Steps},
                    DxtCase{8, 3, 1, AlphaKind::Steps}));

// One DXT1 block written by hand: red and blue end points, row y using index
// y, so the top row is red, then blue, then the two blends; then the same end
// points swapped (c0 <= c1): the third colour is the mean and the fourth
// transparent black.
TEST(DxtBlock, BitLayoutAndRowOrder) {
    const unsigned char fourColours[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    auto image = DecodeTexture(4, 4, 4, fourColours, 8);
    ASSERT_TRUE(image.ok()) << image.message();
    const unsigned char rows[4][4] = {
        {255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(0, std::memcmp(&image.value().rgba[size_t(4 * (4 * y + x))], rows[y], 4))
                << "pixel " << x << "," << y;

    const unsigned char threeColours[8] = {0x1F, 0x00, 0x00, 0xF8, 0x00, 0x55, 0xAA, 0xFF};
    image = DecodeTexture(4, 4, 4, threeColours, 8);
    ASSERT_TRUE(image.ok()) << image.message();
    const unsigned char rows3[4][4] = {
        {0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}};
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(&image.value().rgba[size_t(16 * y)], rows3[y], 4)) << "row " << y;
}

struct RawCase {
    uint32_t format;
    std::vector<unsigned char> stored; // a 2 x 1 image
    std::vector<unsigned char> rgba;
};

TEST(RawFormats, PixelsByHand) {
    const RawCase cases[] = {
        {1, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
        {7, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
        {2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 255, 6, 5, 4, 255}},
        {9, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 255, 6, 5, 4, 255}},
        {3, {0, 200}, {255, 255, 255, 0, 255, 255, 255, 200}},
        {6, {0, 200}, {0, 0, 0, 255, 200, 200, 200, 255}},
    };
    for (const RawCase& c : cases) {
        const auto image = DecodeTexture(c.format, 2, 1, c.stored.data(), c.stored.size());
        ASSERT_TRUE(image.ok()) << "format " << c.format << ": " << image.message();
        EXPECT_EQ(image.value().rgba, c.rgba) << "format " << c.format;
        // One byte fewer than the level needs is refused.
        EXPECT_FALSE(DecodeTexture(c.format, 2, 1, c.stored.data(), c.stored.size() - 1).ok())
            << "format " << c.format;
    }
}

TEST(RawFormats, RowsStayTopFirst) {
    const RgbaImage source = ExactImage(3, 5, AlphaKind::Steps);
    for (uint32_t format : {1u, 2u, 3u}) {
        const std::vector<unsigned char> stored = EncodeLevel(source, format);
        const auto image = DecodeTexture(format, 3, 5, stored.data(), stored.size());
        ASSERT_TRUE(image.ok()) << image.message();
        for (size_t p = 0; p < 15; ++p) {
            if (format != 3) {
                EXPECT_EQ(0, std::memcmp(&image.value().rgba[4 * p], &source.rgba[4 * p], 3));
            }
            if (format != 2) {
                EXPECT_EQ(image.value().rgba[4 * p + 3], source.rgba[4 * p + 3]);
            }
        }
    }
}

TEST(LevelSizes, CheckedBeforeDecoding) {
    struct Case {
        uint32_t format;
        int32_t width, height;
        size_t size; // 0: refused whatever the bytes
    };
    const Case cases[] = {
        {4, 1, 1, 8},
        {4, 4, 4, 8},
        {4, 5, 4, 16},
        {5, 5, 3, 32},
        {8, 100, 100, 10000},
        {8, 2, 2, 16},
        {1, 3, 3, 36},
        {2, 3, 3, 27},
        {3, 3, 3, 9},
        {6, 3, 3, 9},
        {4, 0, 4, 0},
        {4, 4, -1, 0},
        {4, 16385, 4, 0},
        {1, 4, 16385, 0},
        {0, 4, 4, 0},
        {10, 4, 4, 0},
        {4, 16384, 16384, 16384u * 16384u / 2},
    };
    const std::vector<unsigned char> bytes(64, 0x5A);
    for (const Case& c : cases) {
        const std::string what = "format " + std::to_string(c.format) + " " +
                                 std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(gmdc_looks::StoredLevelSize(c.format, c.width, c.height), c.size) << what;
        // Too few bytes (any level above 64 bytes here, or one short) is a
        // failure with the reason, never a read past the bytes given.
        if (c.size == 0 || c.size > bytes.size()) {
            const auto image =
                DecodeTexture(c.format, c.width, c.height, bytes.data(), bytes.size());
            EXPECT_FALSE(image.ok()) << what;
            EXPECT_FALSE(image.message().empty()) << what;
        } else {
            std::vector<unsigned char> exact(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.size));
            EXPECT_TRUE(DecodeTexture(c.format, c.width, c.height, exact.data(), exact.size()).ok())
                << what;
            EXPECT_FALSE(
                DecodeTexture(c.format, c.width, c.height, exact.data(), exact.size() - 1).ok())
                << what;
        }
    }
    // Extra bytes after the level are ignored.
    EXPECT_TRUE(DecodeTexture(4, 4, 4, bytes.data(), bytes.size()).ok());
}

TEST(LevelSizes, FailureNamesTheTexture) {
    gmdc_package::TextureLevel level;
    level.name = "chair_wood_txtr";
    level.format = 4;
    level.width = 8;
    level.height = 8;
    level.data.assign(31, 0);
    const auto image = DecodeTexture(level);
    ASSERT_FALSE(image.ok());
    EXPECT_NE(image.message().find("chair_wood_txtr"), std::string::npos) << image.message();
    EXPECT_NE(image.message().find("32"), std::string::npos) << image.message();
}

// The PNG read back with libpng's simplified reader.
std::vector<unsigned char> ReadPng(const std::vector<unsigned char>& png, int* w, int* h) {
    png_image read;
    std::memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&read, png.data(), png.size()))
        return {};
    read.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(read));
    if (!png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr))
        return {};
    *w = int(read.width);
    *h = int(read.height);
    return pixels;
}

TEST(Png, PixelsComeBackExactly) {
    for (const auto& size : {std::pair<int, int>{1, 1}, {13, 7}, {64, 32}}) {
        const RgbaImage source = ExactImage(size.first, size.second, AlphaKind::Steps);
        Image image;
        image.width = source.width;
        image.height = source.height;
        image.rgba = source.rgba;
        const auto png = gmdc_looks::EncodePng(image);
        ASSERT_TRUE(png.ok()) << png.message();
        ASSERT_GE(png.value().size(), 8u);
        EXPECT_EQ(0, std::memcmp(png.value().data(), "\x89PNG\r\n\x1a\n", 8));
        int w = 0, h = 0;
        EXPECT_EQ(ReadPng(png.value(), &w, &h), source.rgba);
        EXPECT_EQ(w, source.width);
        EXPECT_EQ(h, source.height);
    }
}

TEST(Png, RefusesPixelsThatDoNotMatchTheSize) {
    Image image;
    image.width = 4;
    image.height = 4;
    image.rgba.assign(63, 0);
    EXPECT_FALSE(gmdc_looks::EncodePng(image).ok());
    image.width = 0;
    image.rgba.clear();
    EXPECT_FALSE(gmdc_looks::EncodePng(image).ok());
}

} // namespace
