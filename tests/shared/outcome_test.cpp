// The value-or-stop type both plug-ins and the host side return.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "outcome.h"

namespace {

using gmdc::Outcome;
using gmdc::Stop;

TEST(Stop, FixedOwnedAndNone) {
    static const char kFixed[] = "ERR: File read error.";
    const Stop none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Text(), nullptr);
    EXPECT_FALSE(Stop(nullptr));

    const Stop fixed(kFixed);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed.Text(), kFixed); // the same storage, not a copy
    EXPECT_EQ(fixed.Fixed(), kFixed);

    // An owned text is a stop even when empty, and survives its source.
    std::string source = "Unrecognized Chunk ID 0x00000001 present in slot 3.";
    const Stop owned = Stop::Owned(source);
    source.assign("changed");
    ASSERT_TRUE(owned);
    EXPECT_STREQ(owned.Text(), "Unrecognized Chunk ID 0x00000001 present in slot 3.");
    EXPECT_EQ(owned.Fixed(), nullptr);
    EXPECT_TRUE(Stop::Owned(""));

    // Moved and copied stops keep their text.
    Stop moved = Stop::Owned("moved text");
    const Stop copy = moved;
    const Stop taken = std::move(moved);
    EXPECT_STREQ(copy.Text(), "moved text");
    EXPECT_STREQ(taken.Text(), "moved text");
}

TEST(Outcome, HoldsAValueOrAStop) {
    Outcome<std::vector<int>> made(std::vector<int>{1, 2, 3});
    ASSERT_TRUE(made.ok());
    EXPECT_FALSE(made.stopped());
    EXPECT_EQ(made.value().size(), 3u);

    const Outcome<std::vector<int>> stopped(Stop("ERR: Too many P1 sections"));
    ASSERT_TRUE(stopped.stopped());
    EXPECT_FALSE(stopped.ok());
    EXPECT_STREQ(stopped.stop().Text(), "ERR: Too many P1 sections");
}

// Asking for what an outcome does not hold never reads an empty value: it
// stops the program with a message, in every build.
TEST(Outcome, WrongAccessIsCaught) {
    Outcome<int> stopped(Stop("stopped"));
    const Outcome<int> made(5);
    EXPECT_DEATH((void)stopped.value(), "value\\(\\) of an outcome that stopped");
    EXPECT_DEATH((void)std::as_const(stopped).value(), "value\\(\\) of an outcome that stopped");
    EXPECT_DEATH((void)made.stop(), "stop\\(\\) of an outcome that holds a value");
}

} // namespace
