/*
 * Turns the four characters special to HTML into entities, in place or into a new string, through
 * one shared appender, and adds a general substring replacement beside it.
 */
#include "model/HtmlEscape.h"

#include <new>

namespace {

// One pass gives the same result as replacing '&' first, then the others.
void AppendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '>': out += "&gt;"; break;
        case '<': out += "&lt;"; break;
        default: out += c; break;
        }
    }
}

}  // namespace

bool HtmlEscape(std::string& text)
{
    if (text.find_first_of("&\"<>") == std::string::npos)
        return true;
    try {
        std::string out;
        out.reserve(text.size() + text.size() / 4 + 8);
        AppendEscaped(out, text);
        // The swap comes last, so running out of memory earlier leaves text as it was.
        text.swap(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string HtmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

std::string& ReplaceAllInPlace(std::string& text, std::string_view find, std::string_view replace)
{
    if (find.empty())
        return text;
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
        out.append(text, from, at - from);
        out.append(replace);
        // The search goes on behind the match in the source, so inserted text is not searched
        // again: replacing a by aa in aba gives aabaa.
        from = at + find.size();
    }
    if (from == 0)
        return text;
    out.append(text, from, std::string::npos);
    text.swap(out);
    return text;
}
