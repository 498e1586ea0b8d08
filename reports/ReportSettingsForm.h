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
std::string YesNoText(bool yes);

// "Reporting on: ", "Reporting period: " and "Include totals: ", each a
// bold label followed by its text.
void DrawSettingsLines(CPageContext& page, CItemArray& items, int32_t& y, const std::string& reportOn,
                       const std::string& period, const std::string& totals);
void WriteSettingsLines(CFile& file, const std::string& reportOn, const std::string& period,
                        const std::string& totals);
