/*
 * Formats a record number and the total into the text of a status box.
 */
#include "exchange/StatusProgress.h"

#include <cstdio>

// Text(1) reads m_format and m_total, so both must stay declared before m_box.
CStatusProgress::CStatusProgress(const char* format, uint32_t total)
    : m_format(format), m_total(total), m_box(Text(1))
{
}

std::string CStatusProgress::Text(uint32_t record) const
{
    char text[128];
    std::snprintf(text, sizeof text, m_format, unsigned(record), unsigned(m_total));
    return text;
}

void CStatusProgress::Show(uint32_t record)
{
    m_box.Set(Text(record));
}
