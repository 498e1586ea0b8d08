// The text a list cell or header cell shows when its own text is too wide:
// characters are dropped from the end until what is left fits 8 pixels
// inside the cell, then one more, and "..." goes on. Plain C++ over any
// measure that never gives a prefix more than the whole text (a text's
// width), so that the rule is tested without a font.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

using TextMeasure = std::function<int(std::string_view utf8)>;

// The text to draw in a cell of the width (UTF-8 in and out); none when the
// cell is too narrow to draw anything (width below 8). The result is
// measured again with its "...": while it is still too wide, more
// characters go, and what never fits is clipped by the caller.
std::optional<std::string> CutToFit(std::string_view text, int cellWidth, const TextMeasure& measure);

// What a cell's text leaves free of its width.
constexpr int kCutToFitMargin = 8;

// Cell text starts this far inside the cell's left edge.
constexpr int kCellTextInset = 2;
