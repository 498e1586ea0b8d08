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

// A verifier names its own method and cost; only the program's own are
// hashed at all, so none of these costs a check its full price (the bcrypt
// one alone would take seconds, the yescrypt ones gigabytes).
TEST(PasswordVerifier, OnlyTheProgramsOwnMethodAndCostAreAccepted)
{
    const std::string good = MakePasswordVerifier("pw");
    EXPECT_TRUE(IsAcceptedPasswordVerifier(good));
    EXPECT_EQ(good.substr(0, 7), "$y$j9T$");
    const std::string salt = good.substr(7, good.find('$', 7) - 7);
    const std::string hash = good.substr(good.rfind('$') + 1);
    const std::string others[] = {
        "$2b$15$abcdefghijklmnopqrstuuyvPXIbu7xe6/CED2DzX8z6Si09MlzlW",       // bcrypt, cost 15
        "$6$rounds=999999999$abcdefgh$" + std::string(86, 'a'),              // sha512 at its maximum
        "$y$jFT$" + salt + "$" + hash,                                       // yescrypt, cost 11
        "$y$jB5$" + salt + "$" + hash,                                       // another block size
        "$y$j75$" + salt + "$" + hash,                                       // cheaper, never written
        "$y$j9T$" + std::string(65, 'a') + "$" + hash,                       // salt too long
        "$y$j9T$" + salt + "$" + hash + "a",                                 // hash too long
        "$y$j9T$" + salt.substr(0, 5) + "!" + salt.substr(6) + "$" + hash,  // not crypt's alphabet
        "$y$j9T$$" + hash,                                                   // no salt
        "$gy$j9T$" + salt + "$" + hash,                                      // gost-yescrypt
    };
    for (const std::string& verifier : others) {
        EXPECT_FALSE(IsAcceptedPasswordVerifier(verifier)) << verifier;
        EXPECT_FALSE(CheckPasswordVerifier("pw", verifier)) << verifier;
    }
}

TEST(PasswordVerifier, SlotHoldsAVerifierWhenLongAndMarked)
{
    EXPECT_FALSE(IsPasswordVerifier(""));
    EXPECT_FALSE(IsPasswordVerifier("$" + std::string(31, 'a')));  // 32 characters
    EXPECT_TRUE(IsPasswordVerifier("$" + std::string(32, 'a')));
    EXPECT_FALSE(IsPasswordVerifier(std::string(40, 'a')));
}
