// Cutting stored (UTF-8) text to a byte width without splitting a character.
#pragma once

#include <cstddef>

// The largest byte count <= max at which s (len bytes) can be cut without
// splitting a multi-byte sequence; len itself when it fits. Bytes that are
// not well-formed UTF-8 around the cut are cut by bytes.
size_t Utf8CutLength(const char* s, size_t len, size_t max);
