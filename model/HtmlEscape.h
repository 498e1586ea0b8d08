// Escaping of record values put into the HTML exports.
#pragma once

#include <string>
#include <string_view>

// Replaces '&', '"', '>' and '<' by their entities, the ampersand first so
// that an entity already in the text is shown as typed. False (text
// unchanged) when memory runs out.
bool HtmlEscape(std::string& text);

// Convenience form for writers that escape a value into a new string.
std::string HtmlEscaped(std::string_view text);

// Replaces every occurrence of find in text; an empty find changes nothing.
std::string& ReplaceAllInPlace(std::string& text, std::string_view find, std::string_view replace);
