// QFS: the decoder against streams written by hand from the opcode table, its
// refusals of damaged streams, and round trips through our encoder.
#include "qfs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using gmdc_package::QfsDecode;
using gmdc_package::QfsEncode;
using Bytes = std::vector<unsigned char>;

// A record: the head for outSize bytes, then the stream.
Bytes Record(uint32_t outSize, const Bytes& stream) {
    const uint32_t total = static_cast<uint32_t>(9 + stream.size());
    Bytes r;
    r.reserve(total);
    for (int i = 0; i < 4; ++i)
        r.push_back(static_cast<unsigned char>(total >> (8 * i)));
    r.push_back(0x10);
    r.push_back(0xFB);
    for (int i = 2; i >= 0; --i)
        r.push_back(static_cast<unsigned char>(outSize >> (8 * i)));
    for (unsigned char b : stream)
        r.push_back(b);
    return r;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct DecodeCase {
    const char* what;
    uint32_t size;
    Bytes stream;
    std::string expected;
};

// Every opcode form, written from the table.
TEST(QfsDecode, EveryOpcodeFormAsTheTableSays) {
    const std::string thousand(1000, 'z');
    const DecodeCase cases[] = {
        {"literal run of 4 then stop", 4, {0xE0, 'a', 'b', 'c', 'd', 0xFC}, "abcd"},
        {"stop carrying 3 literals", 3, {0xFF, 'x', 'y', 'z'}, "xyz"},
        // 2-byte: 1 literal, length 3 + 1 = 4, distance 1 (repeats the last byte)
        {"2-byte copy, overlapping", 5, {0x05, 0x00, 'q', 0xFC}, "qqqqq"},
        // 2-byte: 2 literals "ab", length 3, distance 2 -> "ababa"
        {"2-byte copy, distance 2", 5, {0x02, 0x01, 'a', 'b', 0xFC}, "ababa"},
        // 3-byte: b1 >> 6 = 1 literal, length (0x01) + 4 = 5, distance 1
        {"3-byte copy", 6, {0x81, 0x40, 0x00, 'k', 0xFC}, "kkkkkk"},
        // 4-byte: 1 literal, length ((0x0C & b0) << 6) + b3 + 5 = 768 + 227 + 5 = 1000
        {"4-byte copy at its longest form",
         1001,
         {0xCD, 0x00, 0x00, 227, 'z', 0xFC},
         "z" + thousand},
        // A stream that ends without a stop code once its output is whole.
        {"no stop code after the last byte", 4, {0xE0, 'w', 'x', 'y', 'z'}, "wxyz"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes record = Record(c.size, c.stream);
        const auto decoded = QfsDecode(record.data(), record.size());
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(std::string(decoded.value().begin(), decoded.value().end()), c.expected);
    }
}

TEST(QfsDecode, FarDistancesOfTheLongerForms) {
    // 20,004 bytes of literals, then a 3-byte copy from 16,384 back and a
    // 4-byte copy from 20,000 back.
    Bytes source(20004);
    std::mt19937 random(7);
    for (unsigned char& b : source)
        b = static_cast<unsigned char>(random());
    Bytes stream;
    for (size_t at = 0; at < source.size(); at += 4) {
        stream.push_back(0xE0);
        stream.insert(stream.end(), source.begin() + static_cast<long>(at),
                      source.begin() + static_cast<long>(at + 4));
    }
    Bytes expected = source;
    // 3-byte: length 10 (b0 = 0x80 | 6), distance 16,384 (b1 = 0x3F, b2 = 0xFF)
    stream.insert(stream.end(), {0x86, 0x3F, 0xFF});
    for (size_t i = 0; i < 10; ++i)
        expected.push_back(expected[expected.size() - 16384]);
    // 4-byte: length 5, distance 20,000 - 1 = 0x4E1F: b0 = 0xC0 | 0x00, b1 = 0x4E, b2 = 0x1F
    stream.insert(stream.end(), {0xC0, 0x4E, 0x1F, 0x00});
    for (size_t i = 0; i < 5; ++i)
        expected.push_back(expected[expected.size() - 20000]);
    stream.push_back(0xFC);
    const Bytes record = Record(static_cast<uint32_t>(expected.size()), stream);
    const auto decoded = QfsDecode(record.data(), record.size());
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(decoded.value(), expected);
}

TEST(QfsDecode, RefusesDamagedStreams) {
    const DecodeCase cases[] = {
        {"a literal run past the end of the input", 8, {0xE1, 'a', 'b', 'c'}, "past the end"},
        {"a literal run past the stated size", 3, {0xE0, 'a', 'b', 'c', 'd', 0xFC}, "stated size"},
        {"a copy from before the start", 4, {0x01, 0x05, 'a', 0xFC}, "bytes back"},
        {"a copy past the stated size", 4, {0x0D, 0x00, 'a', 0xFC}, "stated size"},
        {"a stream that stops short", 10, {0xE0, 'a', 'b', 'c', 'd', 0xFC}, "gives 4 bytes"},
        {"a stream that ends short without stop", 10, {0xE0, 'a', 'b', 'c', 'd'}, "ends after"},
        {"an opcode cut off", 10, {0xE0, 'a', 'b', 'c', 'd', 0xC0, 0x00}, "cut off"},
        {"a head stating more than the stream can give", 0xFFFFFF, {0xFC}, "more than its stream"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes record = Record(c.size, c.stream);
        const auto decoded = QfsDecode(record.data(), record.size());
        ASSERT_FALSE(decoded.ok());
        EXPECT_NE(decoded.message().find(c.expected), std::string::npos) << decoded.message();
    }
    const Bytes noHead = Text("plain bytes, no head at all");
    EXPECT_FALSE(QfsDecode(noHead.data(), noHead.size()).ok());
}

Bytes Random(size_t size, uint32_t seed, unsigned alphabet) {
    std::mt19937 random(seed);
    Bytes b(size);
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(random() % alphabet);
    return b;
}

// Repeats with gaps that need each copy form: near (2-byte), middle (3-byte)
// and far (4-byte) distances, runs up to the longest copy.
Bytes Repeats() {
    Bytes b = Random(120000, 3, 256);
    for (size_t i = 0; i < 2000; ++i)
        b.push_back(b[b.size() - 700]);
    for (size_t i = 0; i < 3000; ++i)
        b.push_back(b[b.size() - 9000]);
    for (size_t i = 0; i < 5000; ++i)
        b.push_back(b[b.size() - 100000]);
    b.insert(b.end(), 5000, 0x42);
    return b;
}

TEST(QfsEncode, RoundTripsAndShrinksWhatRepeats) {
    const struct {
        const char* what;
        Bytes bytes;
        size_t atMost; // the record's size at most, 0 for no bound
    } cases[] = {
        {"nothing", {}, 0},
        {"one byte", {7}, 0},
        {"three bytes", {1, 2, 3}, 0},
        {"one value 100,000 times", Bytes(100000, 9), 1000},
        // Literal runs cost one byte in 112.
        {"random bytes", Random(70000, 1, 256), 70000 + 70000 / 112 + 16},
        {"a small alphabet", Random(200000, 2, 4), 100000},
        // 120,000 random bytes, then 15,000 bytes of copies.
        {"repeats at every distance", Repeats(), 122000},
        {"text",
         Text(std::string(300, ' ') + "cGeometryDataContainer cSGResource "
                                      "cGeometryDataContainer cSGResource body legs"),
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto encoded = QfsEncode(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(encoded.ok()) << encoded.message();
        const Bytes& record = encoded.value();
        ASSERT_GE(record.size(), 9u);
        // The head: stored size of the whole record, flags, size big-endian.
        EXPECT_EQ(record[0] | (record[1] << 8) | (record[2] << 16) | (record[3] << 24),
                  static_cast<int>(record.size()));
        EXPECT_EQ(record[4], 0x10);
        EXPECT_EQ(record[5], 0xFB);
        EXPECT_EQ((record[6] << 16) | (record[7] << 8) | record[8],
                  static_cast<int>(c.bytes.size()));
        const auto decoded = QfsDecode(record.data(), record.size());
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(decoded.value(), c.bytes);
        if (c.atMost != 0) {
            EXPECT_LE(record.size(), c.atMost);
        }
    }
}

TEST(QfsEncode, RefusesMoreThanTheHeadCanState) {
    const Bytes largest(gmdc_package::kQfsMaxSize, 0);
    EXPECT_TRUE(QfsEncode(largest.data(), largest.size()).ok());
    const Bytes tooLarge(gmdc_package::kQfsMaxSize + 1, 0);
    const auto refused = QfsEncode(tooLarge.data(), tooLarge.size());
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("16 MiB"), std::string::npos) << refused.message();
}

// Every truncation and every single-byte change of a record, each in an
// allocation of its own: the decoder refuses or decodes, never reads outside.
TEST(QfsDecode, EveryTruncationAndByteChangeIsSafe) {
    const Bytes source = Repeats();
    const Bytes record = QfsEncode(source.data(), 4000).value();
    for (size_t cut = 0; cut < record.size(); ++cut) {
        const Bytes part(record.begin(), record.begin() + static_cast<long>(cut));
        const auto decoded = QfsDecode(part.data(), part.size());
        if (decoded.ok()) {
            EXPECT_EQ(decoded.value().size(), 4000u);
        }
    }
    for (size_t at = 0; at < record.size(); ++at)
        for (int value : {0x00, 0x7F, 0xE0, 0xFB, 0xFF}) {
            Bytes changed = record;
            changed[at] = static_cast<unsigned char>(value);
            const auto decoded = QfsDecode(changed.data(), changed.size());
            if (decoded.ok()) {
                EXPECT_EQ(decoded.value().size(),
                          static_cast<size_t>((changed[6] << 16) | (changed[7] << 8) | changed[8]));
            }
        }
}

} // namespace
