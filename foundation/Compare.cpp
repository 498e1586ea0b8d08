/*
 * Orders two values as -1, 0 or 1, with an absent value (empty number text, null string, unset
 * time) placed before the present ones. The std::string overloads pass their text on to the
 * pointer versions.
 */
#include "foundation/Compare.h"

#include "foundation/Strings.h"

namespace {

constexpr uint32_t kNotSet = 0xFFFFFFFF;

template <typename T>
int Sign(T a, T b)
{
    // Compares instead of subtracting, which could overflow for values far apart.
    return a < b ? -1 : (b < a ? 1 : 0);
}

unsigned char FoldLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

int CompareNumericStrings(const char* a, const char* b)
{
    const bool aEmpty = !a || !*a;
    const bool bEmpty = !b || !*b;
    // An empty text differs from "0": it sorts before it, and also before "-5".
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty ? 0 : (aEmpty ? -1 : 1);
    int32_t x = 0;
    int32_t y = 0;
    ParseLong(a, &x);
    ParseLong(b, &y);
    return Sign(x, y);
}

int CompareNumericStrings(const std::string& a, const std::string& b)
{
    return CompareNumericStrings(a.c_str(), b.c_str());
}

int CompareInts(int32_t a, int32_t b)
{
    return Sign(a, b);
}

int CompareDoubles(double a, double b)
{
    if (a < b)
        return -1;
    if (a == b)
        return 0;
    return 1;
}

int CompareBools(uint8_t a, uint8_t b)
{
    // Any non-zero byte is true, so two true bytes are equal.
    const bool x = a != 0;
    const bool y = b != 0;
    if (x == y)
        return 0;
    return x ? 1 : -1;
}

int CompareStrings(const char* a, const char* b)
{
    if (a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    for (;; ++p, ++q) {
        // Unsigned bytes put those above 0x7F after ASCII; folding to lower case puts '_' before
        // the letters.
        const unsigned char x = FoldLower(*p);
        const unsigned char y = FoldLower(*q);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

int CompareStrings(const std::string& a, const std::string& b)
{
    return CompareStrings(a.c_str(), b.c_str());
}

int CompareTimes(uint32_t a, uint32_t b, bool exact)
{
    if (a == b)
        return 0;
    // As a plain number the unset mark is the largest value and would sort last.
    if (a == kNotSet)
        return -1;
    if (b == kNotSet)
        return 1;
    if (exact)
        return Sign(a, b);
    // 86400 and 172799 both give day 1, so they compare equal.
    return Sign(a / 86400u, b / 86400u);
}
