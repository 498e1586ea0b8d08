#include "ui/framework/CutToFit.h"

namespace {

// Length of text without its last character (never a part of one).
size_t DropLastCharacter(std::string_view text)
{
    size_t n = text.size();
    if (n == 0)
        return 0;
    --n;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

}  // namespace

std::optional<std::string> CutToFit(std::string_view text, int cellWidth, const TextMeasure& measure)
{
    const int room = cellWidth - 8;
    if (room < 0)
        return std::nullopt;
    if (measure(text) <= room)
        return std::string(text);
    std::string_view kept = text;
    while (!kept.empty() && measure(kept) > room)
        kept = kept.substr(0, DropLastCharacter(kept));
    kept = kept.substr(0, DropLastCharacter(kept));
    std::string out = std::string(kept) + "...";
    while (!kept.empty() && measure(out) > room) {
        kept = kept.substr(0, DropLastCharacter(kept));
        out = std::string(kept) + "...";
    }
    return out;
}
