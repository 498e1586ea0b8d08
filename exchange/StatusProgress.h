// The status box of an export or import, told the record number at most
// about ten times a second, whatever the speed of the run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/UserInterface.h"

class CStatusProgress {
public:
    // format holds two %u: the record number and the total.
    CStatusProgress(const char* format, uint32_t total);
    ~CStatusProgress();
    CStatusProgress(const CStatusProgress&) = delete;
    CStatusProgress& operator=(const CStatusProgress&) = delete;

    void Show(uint32_t record);

private:
    std::string Text(uint32_t record) const;

    const char* m_format;
    uint32_t m_total;
    StatusBoxId m_box;
    uint64_t m_lastMs;
};
