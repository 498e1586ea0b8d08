// Value comparisons of the sortable columns: each answers -1, 0 or 1
// (first before, equal, first after).
#pragma once

#include <cstdint>
#include <string>

// Both non-empty: compared as signed decimal numbers (non-numbers read as 0);
// an empty text sorts first.
int CompareNumericStrings(const char* a, const char* b);
int CompareNumericStrings(const std::string& a, const std::string& b);
int CompareInts(int32_t a, int32_t b);
// An unordered pair gives 1; the number parsers never produce a NaN.
int CompareDoubles(double a, double b);
// False sorts first.
int CompareBools(uint8_t a, uint8_t b);
// Null sorts first; otherwise case-insensitive over A-Z.
int CompareStrings(const char* a, const char* b);
int CompareStrings(const std::string& a, const std::string& b);
// Not set (0xFFFFFFFF) sorts first; without exact, by whole days only.
int CompareTimes(uint32_t a, uint32_t b, bool exact);
