// The texts records keep their bits and structure in: packed bits come back
// to the bit or are refused, and a record's JSON is read strictly.
#include "record_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using gmdc_gltf::Base64Words;
using gmdc_gltf::PackBits;
using gmdc_gltf::ParseRecord;
using gmdc_gltf::UnpackBits;
using gmdc_gltf::WordsOfBase64;

// The same seed gives the same words on each run, as unsigned arithmetic wraps at 32 bits. Odd
// seeds keep whole words; even seeds keep the top four bits, values from 0 to 15, so packing meets
// both kinds of data.
std::vector<uint32_t> Words(size_t count, uint32_t seed) {
    std::vector<uint32_t> out(count);
    uint32_t x = seed;
    for (uint32_t& w : out) {
        x = x * 1664525u + 1013904223u;
        w = (seed & 1) ? x : (x >> 28); // noisy, or small and repetitive
    }
    return out;
}

TEST(GltfRecordBits, PackedBitsComeBackToTheBitAndOnlyAtTheirCount) {
    const struct {
        size_t count, words;
        uint32_t seed;
    } cases[] = {{0, 3, 1}, {1, 1, 2}, {17, 2, 3}, {300, 3, 4}, {1000, 7, 5}, {257, 3, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.words));
        const std::vector<uint32_t> values = Words(c.count * c.words, c.seed);
        const std::string text = PackBits(values.data(), c.count, c.words);
        const gmdc_host::Result<std::vector<uint32_t>> back = UnpackBits(text, c.count, c.words);
        ASSERT_TRUE(back.ok()) << back.message();
        EXPECT_EQ(back.value(), values);
        // Another count, a cut text or a changed character is refused.
        EXPECT_FALSE(UnpackBits(text, c.count + 1, c.words).ok());
        // The row with no values relies on PackBits giving at least four characters even then:
        // with fewer, the length would wrap around and substr would return the text uncut.
        EXPECT_FALSE(UnpackBits(text.substr(0, text.size() - 4), c.count, c.words).ok());
        std::string bad = text;
        // The character is replaced, not inserted, so the length stays right and only the content
        // can be the reason to refuse.
        bad[bad.size() / 2] = '*';
        EXPECT_FALSE(UnpackBits(bad, c.count, c.words).ok());
    }
}

TEST(GltfRecordBits, Base64WordsAreStrict) {
    const std::vector<uint32_t> words = {0u, 1u, 0xFFFFFFFFu, 0x3F800000u};
    const std::string text = Base64Words(words.data(), words.size());
    // Words are stored low byte first, so 1 becomes the bytes 01 00 00 00. Four words are 16
    // bytes, which take 24 characters, two of them padding.
    EXPECT_EQ(text, "AAAAAAEAAAD/////AACAPw==");
    const gmdc_host::Result<std::vector<uint32_t>> back = WordsOfBase64(text);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back.value(), words);
    EXPECT_TRUE(WordsOfBase64("").ok());
    // Valid Base64 is not enough: "AAAAAAA=" holds five bytes, which is no whole number of words.
    // The last text would give eight bytes, so only its padding in the middle rules it out.
    for (const char* bad : {"AAA", "AAAAAAA=", "AA=A", "A===", "AAA*", "====", "AAAAAAA=AAAA"})
        EXPECT_FALSE(WordsOfBase64(bad).ok()) << bad;
}

TEST(GltfRecordBits, RecordsAreReadStrictly) {
    const tinygltf::Value read = ParseRecord(" {\"a\": -5, \"b\": [1, 2.5, 1e3, 2147483648], "
                                             "\"c\": \"x\\\"\\\\\\/\\n\\u00e9\\ud83d\\ude00\","
                                             " \"d\": {\"e\": [true, false, null]}} ",
                                             8);
    ASSERT_TRUE(read.IsObject());
    EXPECT_EQ(read.Get("a").Get<int>(), -5);
    const tinygltf::Value& b = read.Get("b");
    ASSERT_EQ(b.ArrayLen(), 4u);
    EXPECT_TRUE(b.Get(0).IsInt());
    EXPECT_EQ(b.Get(1).Get<double>(), 2.5);
    EXPECT_EQ(b.Get(2).Get<double>(), 1000.0);
    EXPECT_FALSE(b.Get(3).IsInt()); // beyond an int
    EXPECT_EQ(read.Get("c").Get<std::string>(), "x\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(read.Get("d").Get("e").Get(0).Get<bool>());

    // A refusal shows as a value that is not an object, so "[1]" belongs here although it is valid
    // JSON.
    const char* refused[] = {
        "",
        "[1]",
        "{",
        "{\"a\":}",
        "{\"a\":01}",
        "{} x",
        "{\"a\":tru}",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "{\"a\":\"\x01\"}",
        "{\"a\":\"\\ud83d\"}",
        "{\"a\":\"\\ude00\"}",
        "{\"a\":\"\\x\"}",
        "{\"a\":\"cut",
        "{\"a\":-}",
        "{\"a\":1.}",
        "{\"a\":[[[[[[[[1]]]]]]]]}",
    };
    for (const char* text : refused)
        EXPECT_FALSE(ParseRecord(text, 8).IsObject()) << text;
    // The object counts as a level: with seven arrays it reaches the limit of 8, and the eighth
    // array in the last refused text goes beyond it.
    EXPECT_TRUE(ParseRecord("{\"a\":[[[[[[[1]]]]]]]}", 8).IsObject());
}

} // namespace
