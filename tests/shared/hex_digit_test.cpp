// The one hexadecimal digit reader, over every char value: the digits of
// either case, and nothing else (the neighbours of each range, '/', ':', '@',
// 'G', '`' and 'g', and the bytes above 0x7f among them).
#include "hex_digit.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

static_assert(gmdc::HexDigit('f') == 15, "usable in constant expressions");

TEST(HexDigit, EveryCharIsItsDigitsValueOrMinusOne) {
    const std::string lower = "0123456789abcdef", upper = "0123456789ABCDEF";
    for (int i = CHAR_MIN; i <= CHAR_MAX; ++i) {
        const char c = static_cast<char>(i);
        const size_t at = lower.find(c) != std::string::npos ? lower.find(c) : upper.find(c);
        const int expected = at != std::string::npos ? static_cast<int>(at) : -1;
        EXPECT_EQ(gmdc::HexDigit(c), expected) << "char " << i;
    }
}

} // namespace
