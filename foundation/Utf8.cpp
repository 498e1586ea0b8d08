#include "foundation/Utf8.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

}  // namespace

size_t Utf8CutLength(const char* s, size_t len, size_t max)
{
    if (len <= max)
        return len;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    // s[max] exists; when it continues a character, back up to its lead byte.
    size_t cut = max;
    size_t back = 0;
    while (cut > 0 && back < 3 && IsContinuation(p[cut])) {
        --cut;
        ++back;
    }
    if (back == 0)
        return max;
    // The byte at cut leads a sequence that reaches past max: cut before it.
    if (SequenceLength(p[cut]) > back)
        return cut;
    return max;
}
