// Numbers in comments, written and read as the C locale does whatever the
// process's locale: compared with the C library's own conversions in the C
// locale, and under a locale with a decimal comma.
#include "comment_numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using gmdc::NumberScan;

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Texts after a key, as comments hold them or as a user may type them.
const char* const kTexts[] = {
    "Key: 12",
    "Key:\t-7\r\n",
    "Key:   +42 rest",
    "Key: 0",
    "Key: -0",
    "Key: 2147483647",
    "Key: -2147483648",
    "Key: 12abc",
    "Key: abc",
    "Key: ",
    "Key:",
    "",
    "   ",
    "Key: - 5",
    "Key:5",
    "Key:\v\f9",
    "Key: 0x1F",
    "Key: 0X1f",
    "Key: ffffffff",
    "Key: -1",
    "Key: 1.5",
    "Key: .5",
    "Key: 5.",
    "Key: -0.000001",
    "Key: 1e3",
    "Key: 1E-3",
    "Key: 2.5e+2x",
    "Key: 1e",
    "Key: inf",
    "Key: -INFINITY",
    "Key: nan",
    "Key: NaN(123)",
    "Key: 0x1.8p1",
    "Key: -0x.8p-1",
    "Key: 3.4028235e38",
    "Key: 1e39",
    "Key: -1e400",
    "Key: 1e-50",
    "Key: 1e-400",
    "Key: 0.707107",
    "Key: 1,5",
    "Key: 7 8 9 10 11 12 13",
};

TEST(CommentNumbers, DecimalsAsTheCLocaleReadsThem) {
    for (const char* text : kTexts) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        char token[128];
        long number = 0;
        const int fields = std::sscanf(text, "%127s %ld", token, &number);
        int32_t value = 0;
        const NumberScan scan = gmdc::ScanTokenAndDecimal(text, &value);
        if (fields == 2 && (number < -2147483648L || number > 4294967295L)) {
            EXPECT_EQ(scan, NumberScan::kTooWide);
        } else if (fields == 2) {
            ASSERT_EQ(scan, NumberScan::kFound);
            EXPECT_EQ(value, static_cast<int32_t>(static_cast<uint32_t>(number)));
        } else {
            EXPECT_EQ(scan, NumberScan::kMissing);
        }
    }
}

TEST(CommentNumbers, HexadecimalsAsTheCLocaleReadsThem) {
    for (const char* text : kTexts) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        char token[128];
        unsigned long number = 0;
        const int fields = std::sscanf(text, "%127s %lx", token, &number);
        int32_t value = 0;
        const NumberScan scan = gmdc::ScanTokenAndHex(text, &value);
        // A negative hexadecimal reads as its magnitude taken from zero.
        const unsigned long magnitude = number > 0xFFFFFFFFul ? 0ul - number : number;
        if (fields == 2 && magnitude > 0xFFFFFFFFul) {
            EXPECT_EQ(scan, NumberScan::kTooWide);
        } else if (fields == 2) {
            ASSERT_EQ(scan, NumberScan::kFound);
            EXPECT_EQ(value, static_cast<int32_t>(static_cast<uint32_t>(number)));
        } else {
            EXPECT_EQ(scan, NumberScan::kMissing);
        }
    }
}

// The C library's own reading of a float text is undefined when the value is
// out of range, so those texts are compared with strtof's answer.
TEST(CommentNumbers, FloatsAsTheCLocaleReadsThem) {
    for (const char* text : kTexts) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        char token[128];
        float expected[7] = {};
        const int fields =
            std::sscanf(text, "%127s %f %f %f %f %f %f %f", token, &expected[0], &expected[1],
                        &expected[2], &expected[3], &expected[4], &expected[5], &expected[6]);
        char ours[128];
        float values[7] = {};
        const int found = gmdc::ScanTokenAndFloats(text, ours, sizeof ours, values, 7);
        EXPECT_EQ(found, fields < 0 ? 0 : fields);
        for (int i = 0; i + 1 < found && i + 1 < fields; ++i) {
            if (std::isnan(expected[i])) {
                EXPECT_TRUE(std::isnan(values[i]));
                EXPECT_EQ(std::signbit(values[i]), std::signbit(expected[i]));
            } else {
                EXPECT_EQ(Bits(values[i]), Bits(expected[i])) << i;
            }
        }
    }
}

// A number beyond 32 bits is refused alike on every platform.
TEST(CommentNumbers, NumbersBeyondThirtyTwoBits) {
    struct Case {
        const char* text;
        bool hex;
        NumberScan scan;
        int32_t value;
    };
    const Case cases[] = {
        {"K: 4294967295", false, NumberScan::kFound, -1},
        {"K: 4294967296", false, NumberScan::kTooWide, 0},
        {"K: -2147483649", false, NumberScan::kTooWide, 0},
        {"K: 99999999999999999999999", false, NumberScan::kTooWide, 0},
        {"K: ffffffff", true, NumberScan::kFound, -1},
        {"K: 0x100000000", true, NumberScan::kTooWide, 0},
        {"K: -0x80000000", true, NumberScan::kFound, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t value = 0;
        const NumberScan scan = c.hex ? gmdc::ScanTokenAndHex(c.text, &value)
                                      : gmdc::ScanTokenAndDecimal(c.text, &value);
        EXPECT_EQ(scan, c.scan);
        if (scan == NumberScan::kFound) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(CommentNumbers, TokensStopAtBlanksAndAt127Characters) {
    char token[128];
    const std::string key(200, 'k');
    const char* after = gmdc::ScanToken((" \t" + key + " 5").c_str(), token, sizeof token);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::string(token), key.substr(0, 127));
    EXPECT_EQ(gmdc::ScanToken(" \r\n", token, sizeof token), nullptr);
    // The rest of a long token is where the number is looked for, as "%127s %ld".
    int32_t value = 0;
    EXPECT_EQ(gmdc::ScanTokenAndDecimal((key + " 5").c_str(), &value), NumberScan::kMissing);
}

// "%f" with six decimals: compared with printf in the C locale.
TEST(CommentNumbers, FixedSixAsPrintfWritesIt) {
    const float values[] = {0.0f,     -0.0f,     0.5f,        1.25f,       -2.0f,   0.7071068f,
                            1e-7f,    5e-7f,     0.0078125f,  123456.789f, 3e38f,   -1e-30f,
                            INFINITY, -INFINITY, 1.0f / 3.0f, 0.0000005f,  2.5e-6f, 16777217.0f};
    for (float value : values) {
        char expected[80];
        std::snprintf(expected, sizeof expected, "%f", static_cast<double>(value));
        char ours[80];
        const size_t length = gmdc::FormatFixed6(value, ours, sizeof ours);
        EXPECT_STREQ(ours, expected);
        EXPECT_EQ(length, std::strlen(expected));
    }
    char nan[16];
    gmdc::FormatFixed6(NAN, nan, sizeof nan);
    EXPECT_STREQ(nan, "nan");
}

// A locale with a decimal comma, made by the test command's setup when the
// machine has none; without one the case cannot run.
const char* DecimalCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            return name;
        }
    }
    std::setlocale(LC_ALL, "C");
    return nullptr;
}

TEST(CommentNumbers, ADecimalCommaLocaleChangesNothing) {
    if (DecimalCommaLocale() == nullptr) {
        if (std::getenv("GMDC_REQUIRE_DECIMAL_COMMA_LOCALE") != nullptr) {
            FAIL() << "no locale with a decimal comma on this machine";
        }
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", 0.5);
    ASSERT_STREQ(buffer, "0,500000"); // the locale is in force

    char line[512];
    gmdc::FormatImpQuatDat(gmdc::JointRecord{0.5f, 0.5f, 0.5f, 0.5f, 1.25f, -2.0f, 3.0f}, line,
                           sizeof line);
    EXPECT_STREQ(line, "ImpQuatDat: 0.500000 0.500000 0.500000 0.500000 1.250000 -2.000000 "
                       "3.000000\r\n");
    char token[128];
    float values[7];
    EXPECT_EQ(gmdc::ScanTokenAndFloats(line, token, sizeof token, values, 7), 8);
    EXPECT_EQ(values[4], 1.25f);
    int32_t value = 0;
    EXPECT_EQ(gmdc::ScanTokenAndDecimal("Opacity: 1234567", &value), NumberScan::kFound);
    EXPECT_EQ(value, 1234567);
    std::setlocale(LC_ALL, "C");
}

} // namespace
