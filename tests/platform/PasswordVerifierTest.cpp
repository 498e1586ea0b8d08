#include "platform/PasswordVerifier.h"

#include <gtest/gtest.h>

TEST(PasswordVerifier, MatchesItsPasswordWithoutRegardToCase)
{
    const std::string v = MakePasswordVerifier("Open Sesame 7");
    ASSERT_EQ(v.rfind("$y$", 0), 0u) << v;
    EXPECT_TRUE(IsPasswordVerifier(v));
    EXPECT_TRUE(CheckPasswordVerifier("Open Sesame 7", v));
    EXPECT_TRUE(CheckPasswordVerifier("oPEN sESAME 7", v));
    EXPECT_FALSE(CheckPasswordVerifier("Open Sesame 8", v));
    EXPECT_FALSE(CheckPasswordVerifier("Open Sesame 7 ", v));
    EXPECT_FALSE(CheckPasswordVerifier("", v));

    // A fresh salt each time.
    EXPECT_NE(MakePasswordVerifier("Open Sesame 7"), v);

    // Only A-Z fold; other letters keep their case.
    const std::string accented = MakePasswordVerifier("\xC3\x89t\xC3\xA9");  // "Été"
    EXPECT_TRUE(CheckPasswordVerifier("\xC3\x89T\xC3\xA9", accented));
    EXPECT_FALSE(CheckPasswordVerifier("\xC3\xA9t\xC3\xA9", accented));

    const std::string empty = MakePasswordVerifier("");
    EXPECT_TRUE(CheckPasswordVerifier("", empty));
    EXPECT_FALSE(CheckPasswordVerifier("x", empty));
}

TEST(PasswordVerifier, AVerifierThatCannotBeReadMatchesNothing)
{
    const std::string good = MakePasswordVerifier("pw");
    std::string flipped = good;
    flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        "",
        "$",
        "$y$",
        "*0",
        "pw",
        "abJnggxhB/yWI",  // an old DES form of nothing in particular
        "$y$j9T$garbage",
        "$unknown$salt$hash",
        good.substr(0, good.size() - 1),
        flipped,
        good + "x",
        std::string(good).insert(5, 1, '\0'),
    };
    for (const std::string& verifier : cases) {
        EXPECT_FALSE(CheckPasswordVerifier("pw", verifier)) << verifier;
        EXPECT_FALSE(CheckPasswordVerifier("", verifier)) << verifier;
    }
    // A password with a NUL is not cut short at it.
    EXPECT_FALSE(CheckPasswordVerifier(std::string("pw\0tail", 7), good));
    EXPECT_EQ(MakePasswordVerifier(std::string("pw\0tail", 7)), "");
}

TEST(PasswordVerifier, SlotHoldsAVerifierWhenLongAndMarked)
{
    EXPECT_FALSE(IsPasswordVerifier(""));
    EXPECT_FALSE(IsPasswordVerifier("$" + std::string(31, 'a')));  // 32 characters
    EXPECT_TRUE(IsPasswordVerifier("$" + std::string(32, 'a')));
    EXPECT_FALSE(IsPasswordVerifier(std::string(40, 'a')));
}
