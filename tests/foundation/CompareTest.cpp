/*
 * Pins down the three-way comparison functions, whose results here are exactly -1, 0 or 1. The
 * cases lean on edges: text that is no number, 32-bit limits, null pointers, letter case and dates
 * that are not set. The tests share no state, so they can run in any order.
 */
#include "foundation/Compare.h"
#include "foundation/Dates.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Compare, NumericStrings)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"10", "9", 1},
        {"9", "10", -1},
        {"", "9", -1},
        {"9", "", 1},
        {"", "", 0},
        {"abc", "0", 0},    // a non-number reads as 0
        {"-5", "3", -1},
        {"007", "7", 0},
        {"99999999999", "2147483647", 0},  // clamped, not wrapped
        {"-99999999999", "0", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareNumericStrings(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Null sorts like the empty string above: in front of a number.
    EXPECT_EQ(CompareNumericStrings(nullptr, "1"), -1);
}

TEST(Compare, IntsDoublesBools)
{
    // The true difference, -4294967295, does not fit in 32 bits, so a result taken from a - b
    // would have the wrong sign.
    EXPECT_EQ(CompareInts(INT32_MIN, INT32_MAX), -1);
    EXPECT_EQ(CompareInts(5, 5), 0);
    EXPECT_EQ(CompareInts(INT32_MAX, -1), 1);

    EXPECT_EQ(CompareDoubles(1.5, 1.25), 1);
    EXPECT_EQ(CompareDoubles(-0.0, 0.0), 0);
    EXPECT_EQ(CompareDoubles(1.0, 2.0), -1);
    EXPECT_EQ(CompareDoubles(std::nan(""), 1.0), 1);

    EXPECT_EQ(CompareBools(0, 1), -1);
    EXPECT_EQ(CompareBools(1, 0), 1);
    EXPECT_EQ(CompareBools(1, 1), 0);
    EXPECT_EQ(CompareBools(2, 1), 0);  // any non-zero byte is true
    EXPECT_EQ(CompareBools(1, 2), 0);
}

TEST(Compare, Strings)
{
    const char* same = "x";
    EXPECT_EQ(CompareStrings(same, same), 0);
    EXPECT_EQ(CompareStrings(nullptr, nullptr), 0);
    EXPECT_EQ(CompareStrings(nullptr, "a"), -1);
    EXPECT_EQ(CompareStrings("a", nullptr), 1);
    EXPECT_EQ(CompareStrings("Apple", "apple"), 0);
    EXPECT_EQ(CompareStrings("apple", "Banana"), -1);
    // In plain byte order 'Z' (0x5A) precedes 'a' (0x61); the answer 1 comes from folding case
    // first.
    EXPECT_EQ(CompareStrings("Zeta", "alpha"), 1);
    EXPECT_EQ(CompareStrings("abc", "ab"), 1);
    EXPECT_EQ(CompareStrings("ab", "abc"), -1);
    // '_' lies between 'Z' and 'a': folding to lower case puts it before letters.
    EXPECT_EQ(CompareStrings("_", "A"), -1);
    // Bytes above 0x7F (UTF-8) sort after ASCII.
    EXPECT_EQ(CompareStrings("\xC3\xA9", "z"), 1);
}

TEST(Compare, Times)
{
    const uint32_t t = DateToSeconds(2020, 5, 17, 9, 0, 0);
    // False compares calendar days, so 09:00 and 10:00 are equal; true compares the seconds.
    EXPECT_EQ(CompareTimes(t, t + 3600, false), 0);
    EXPECT_EQ(CompareTimes(t, t + 3600, true), -1);
    EXPECT_EQ(CompareTimes(t + 3600, t, true), 1);
    EXPECT_EQ(CompareTimes(t, t + 86400, false), -1);
    // Not set sorts before second 0, though its stored number is the largest.
    EXPECT_EQ(CompareTimes(kDateNotSet, 0, false), -1);
    EXPECT_EQ(CompareTimes(0, kDateNotSet, true), 1);
    EXPECT_EQ(CompareTimes(kDateNotSet, kDateNotSet, true), 0);
    // 23:59:59 and the next midnight are different days.
    const uint32_t midnight = DateToSeconds(2020, 5, 18, 0, 0, 0);
    EXPECT_EQ(CompareTimes(midnight - 1, midnight, false), -1);
}
