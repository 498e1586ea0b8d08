// The status box of an export or import, told the number of each record;
// the sink shows a few of them a second, whatever the speed of the run, and
// the last at the end.
#pragma once

#include <cstdint>
#include <string>

#include "platform/StatusBoxScope.h"

class CStatusProgress {
public:
    // format holds two %u: the record number and the total.
    CStatusProgress(const char* format, uint32_t total);
    CStatusProgress(const CStatusProgress&) = delete;
    CStatusProgress& operator=(const CStatusProgress&) = delete;

    void Show(uint32_t record);

private:
    std::string Text(uint32_t record) const;

    const char* m_format;
    uint32_t m_total;
    CStatusBoxScope m_box;
};
