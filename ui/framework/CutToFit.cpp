#include "ui/framework/CutToFit.h"

#include <vector>

std::optional<std::string> CutToFit(std::string_view text, int cellWidth, const TextMeasure& measure)
{
    const int room = cellWidth - kCutToFitMargin;
    if (room < 0)
        return std::nullopt;
    if (measure(text) <= room)
        return std::string(text);
    // Where each character ends. A prefix is never narrower than a shorter
    // one, so the longest one that fits is found by halving, in a few
    // measures where dropping one character at a time takes one a character.
    std::vector<size_t> ends{0};
    for (size_t at = 0; at < text.size();) {
        ++at;
        while (at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80)
            ++at;
        ends.push_back(at);
    }
    // The longest of ends[0..below) whose text fits, ends[0] (nothing) if none.
    auto longestFitting = [&](size_t below, auto fits) {
        size_t lo = 0, hi = below;
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            (fits(mid) ? lo : hi) = mid;
        }
        return lo;
    };
    const size_t chars = ends.size() - 1;
    size_t kept = longestFitting(chars, [&](size_t n) { return measure(text.substr(0, ends[n])) <= room; });
    if (kept > 0)
        --kept;  // one more goes for the dots
    auto withDots = [&](size_t n) { return std::string(text.substr(0, ends[n])) + "..."; };
    if (kept > 0 && measure(withDots(kept)) > room)
        kept = longestFitting(kept, [&](size_t n) { return measure(withDots(n)) <= room; });
    return withDots(kept);
}
