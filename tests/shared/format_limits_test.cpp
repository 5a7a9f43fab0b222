// The compile-time check that a text states a limit.
#include <gtest/gtest.h>

#include "format_limits.h"

namespace {

TEST(ShowsNumber, FindsTheWholeNumberOnly) {
    struct Case {
        const char* text;
        unsigned long long n;
        bool shows;
    };
    const Case cases[] = {
        {"ERR: Too many bones for the container (more than 200).", 200, true},
        {"200", 200, true},
        {"more than 2000", 200, false}, // part of a longer number
        {"more than 1200", 200, false},
        {"20 0", 200, false},
        {"at 0 and 1", 0, true},
        {"", 0, false},
        {"65536 positions", 65536, true},
        {"6553 and 65537", 65536, false},
    };
    for (const Case& c : cases) {
        // The text and the number are printed because one loop runs every row, so a failure has to
        // say which row it came from.
        EXPECT_EQ(gmdc::ShowsNumber(c.text, c.n), c.shows) << c.text << " " << c.n;
    }
    // The only number in this text is 199, so the check holds only while kMaxP1Sections is 199;
    // changing the limit means changing both texts.
    static_assert(gmdc::ShowsNumber("(more than 199).", gmdc::kMaxP1Sections));
    static_assert(!gmdc::ShowsNumber("(more than 198).", gmdc::kMaxP1Sections));
}

} // namespace
