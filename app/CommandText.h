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
