// What the trend and distribution settings share: the big-endian fields
// of their stored forms and the three lines that describe them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFile;
class CItemArray;
class CPageContext;

class CSettingsWriter {
public:
    explicit CSettingsWriter(CFile& file) : m_file(file) {}
    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    // The stored id list: u32 element size 4, u32 count, the ids.
    void Ids(const std::vector<uint32_t>& ids);

private:
    CFile& m_file;
};

// A read past the image's end, or a list longer than the bytes left,
// throws kStatusVersion.
class CSettingsReader {
public:
    explicit CSettingsReader(CFile& file) : m_file(file) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    std::vector<uint32_t> Ids();

private:
    CFile& m_file;
};

// A date's text, or "first defect found" / "last defect found" for an open end.
std::string PeriodEndText(uint32_t date, bool isFrom);

// What both kinds' settings have: a period whose ends may be open, the
// totals row, and the three lines that describe them.
class CCountReportSettings {
public:
    virtual ~CCountReportSettings() = default;
    bool operator==(const CCountReportSettings&) const = default;

    uint32_t periodFrom = 0xFFFFFFFF;  // open: from the first defect found
    uint32_t periodThrough = 0xFFFFFFFF;  // open: to the last defect found
    uint8_t includeTotals = 1;

    virtual std::string ReportOnText() const = 0;
    virtual std::string PeriodText() const = 0;
    std::string TotalsText() const;
    // "Reporting on: ", "Reporting period: " and "Include totals: ", each a
    // bold label followed by its text.
    void DrawSettings(CPageContext& page, CItemArray& items, int32_t& y) const;
    void WriteSettingsText(CFile& file) const;
};
