// The wording helpers the document's commands and their operations share:
// one number or one text put into a message.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline std::string FormatInt(const char* format, long long value)
{
    char text[400];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

inline std::string FormatText(const char* format, const std::string& value)
{
    std::vector<char> text(std::strlen(format) + value.size() + 1);
    std::snprintf(text.data(), text.size(), format, value.c_str());
    return text.data();
}

// A command's message for records it leaves out because they are "in use
// by another user": records an editor window of this program holds are
// said to be open in one.
inline std::string InUseText(const std::string& message, bool openHere, bool lockedElsewhere)
{
    static const std::string kElsewhere = "in use by another user";
    const size_t at = message.find(kElsewhere);
    if (!openHere || at == std::string::npos)
        return message;
    return message.substr(0, at) +
           (lockedElsewhere ? "in use by another user or open in an editor window" : "open in an editor window") +
           message.substr(at + kElsewhere.size());
}
