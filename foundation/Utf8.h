// Cutting stored (UTF-8) text to a byte width without splitting a character.
#pragma once

#include <cstddef>

// The largest byte count <= max at which s (len bytes) can be cut without
// splitting a multi-byte sequence; len itself when it fits. Bytes that are
// not well-formed UTF-8 around the cut are cut by bytes.
size_t Utf8CutLength(const char* s, size_t len, size_t max);

#include <string>
#include <string_view>

// The text cut to at most max bytes the same way.
std::string Utf8Cut(std::string_view text, size_t max);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const char* s, size_t len);
// Stored text that is not UTF-8 was written by an older program in
// Windows-1252: convert it. UTF-8 text comes back unchanged.
std::string StoredTextToUtf8(const char* s, size_t len);
