#include "exchange/StatusProgress.h"

#include "platform/Clock.h"

#include <cstdio>

namespace {
constexpr uint64_t kIntervalMs = 100;
}

CStatusProgress::CStatusProgress(const char* format, uint32_t total)
    : m_format(format), m_total(total), m_box(UI().CreateStatusBox(Text(1))), m_lastMs(Clock().MonotonicMs())
{
}

CStatusProgress::~CStatusProgress()
{
    if (m_box)
        UI().DestroyStatusBox(m_box);
}

std::string CStatusProgress::Text(uint32_t record) const
{
    char text[128];
    std::snprintf(text, sizeof text, m_format, unsigned(record), unsigned(m_total));
    return text;
}

void CStatusProgress::Show(uint32_t record)
{
    const uint64_t now = Clock().MonotonicMs();
    if (!m_box || now - m_lastMs < kIntervalMs)
        return;
    m_lastMs = now;
    UI().SetStatusBoxText(m_box, Text(record));
}
