/*
 * Converts settings items 3, 4 and 8 of the 'misc' table between their structs and stored bytes,
 * by way of an in-memory file. Each writer puts out the newest layout, version number first; the
 * readers of items 3 and 4 also take older versions and fill what those lack. Those two readers
 * work on a local copy and assign it to the caller's struct only after the last field has been
 * read, so a failed read changes nothing. A writer and its reader must keep the same field order.
 */
#include "app/ProjectSettings.h"

#include "foundation/Streams.h"
#include "foundation/Utf8.h"
#include "platform/File.h"

std::string CutText(const std::string& text, size_t max)
{
    return Utf8Cut(text, max);
}

// All stored bytes are consumed even when the text is cut, which leaves the file at the next
// field. With max 63 and a stored length of 100, 100 bytes are read and at most 63 kept.
bool ReadPStringCut(CFile& file, uint32_t max, std::string& text)
{
    uint8_t length = 0;
    if (!ReadByte(file, length, false))
        return false;
    std::string bytes(length, '\0');
    if (length && !ReadBytes(file, bytes.data(), length, false))
        return false;
    // Zero bytes become spaces, so the text keeps its length but holds no embedded terminator.
    for (char& c : bytes)
        if (c == '\0')
            c = ' ';
    text = CutText(bytes, max);
    return true;
}

// ---- item 3

std::vector<uint8_t> WriteListReportSettings(const ListReportSettings& s)
{
    CMemFile file;
    WriteShort(file, kListSettingsVersion, false);
    WriteLong(file, s.list.defectListFilter, false);
    WriteSortEntry(file, s.list.sortEntries[0], false);
    // Starts at 2 because entry 1 is stored at the very end, where version 258 added it; older
    // layouts stay a prefix of this one.
    for (int i = 2; i < kListSortEntryCount; ++i)
        WriteSortEntry(file, s.list.sortEntries[i], false);
    WriteByte(file, s.list.playSound, false);
    WriteByte(file, s.list.showQuestion, false);
    WriteByte(file, 0, false);
    // All the faces come first, then all the sizes, not pairs of face and size.
    for (const ReportFontSetting& font : s.fonts)
        WritePString(file, CutText(font.face, kReportFontFaceMax), false);
    for (const ReportFontSetting& font : s.fonts)
        WriteShort(file, font.size, false);
    WriteShort(file, s.lastNameFirst, false);
    WriteShort(file, s.doubleClickEdits, false);
    WriteSortEntry(file, s.list.sortEntries[1], false);
    return file.Detach();
}

bool ReadListReportSettings(const std::vector<uint8_t>& item, ListReportSettings& settings)
{
    ListReportSettings s = settings;
    CMemFile file(item);
    // Size is tested before the version because the old form is read without one. The fonts keep
    // the caller's values here.
    if (item.size() <= kOldListSettingsMaxSize) {
        // The person record's settings image; the view flags it lacks are on.
        ListSettings block;
        InitListSettings(block);
        if (!ReadSettingsImage(file, block, false))
            return false;
        s.list = block;
        s.lastNameFirst = 1;
        s.doubleClickEdits = 1;
        settings = s;
        return true;
    }
    uint16_t version = 0;
    if (!ReadShort(file, version, false) || version < 256 || version > kListSettingsVersion)
        return false;
    // Each step runs only while ok holds, so the first short read stops the rest.
    bool ok = ReadLong(file, s.list.defectListFilter, false) && ReadSortEntry(file, s.list.sortEntries[0], false);
    for (int i = 2; ok && i < kListSortEntryCount; ++i)
        ok = ReadSortEntry(file, s.list.sortEntries[i], false);
    uint8_t skipped = 0;
    ok = ok && ReadByte(file, s.list.playSound, false) && ReadByte(file, s.list.showQuestion, false) &&
         ReadByte(file, skipped, false);
    for (ReportFontSetting& font : s.fonts)
        ok = ok && ReadPStringCut(file, kReportFontFaceMax, font.face);
    for (ReportFontSetting& font : s.fonts)
        ok = ok && ReadShort(file, font.size, false);
    // Version 256 ends after the font sizes; both flags are then set to 1, whatever the caller
    // had.
    if (version >= 257)
        ok = ok && ReadShort(file, s.lastNameFirst, false) && ReadShort(file, s.doubleClickEdits, false);
    else
        s.lastNameFirst = s.doubleClickEdits = 1;
    if (version >= 258)
        ok = ok && ReadSortEntry(file, s.list.sortEntries[1], false);
    if (!ok)
        return false;
    settings = s;
    return true;
}

// ---- item 4

std::vector<uint8_t> WriteMailImportSettings(const MailImportSettings& s)
{
    CMemFile file;
    WriteShort(file, kMailImportVersion, false);
    WritePString(file, CutText(s.server, 63), false);
    WritePString(file, CutText(s.account, 63), false);
    WritePString(file, "", false);  // the password is kept in the secret store
    WriteShort(file, s.importOn, false);
    WriteShort(file, s.intervalIndex, false);
    WriteShort(file, s.acknowledge, false);
    WriteShort(file, s.sequenceIntoReference, false);
    return file.Detach();
}

bool ReadMailImportSettings(const std::vector<uint8_t>& item, MailImportSettings& settings)
{
    MailImportSettings s = settings;
    CMemFile file(item);
    uint16_t version = 0;
    if (!ReadShort(file, version, false) || version < 256 || version > kMailImportVersion)
        return false;
    // The password is read like the other strings, which also moves the file on to importOn.
    bool ok = ReadPStringCut(file, 63, s.server) && ReadPStringCut(file, 63, s.account) &&
              ReadPStringCut(file, 63, s.password) && ReadShort(file, s.importOn, false) &&
              ReadShort(file, s.intervalIndex, false) && ReadShort(file, s.acknowledge, false);
    if (version >= 257)
        ok = ok && ReadShort(file, s.sequenceIntoReference, false);
    else
        s.sequenceIntoReference = 1;
    if (!ok)
        return false;
    settings = s;
    return true;
}

// ---- item 8

std::vector<uint8_t> WriteNumberingOptions(const NumberingOptions& options)
{
    CMemFile file;
    WriteShort(file, kNumberingVersion, false);
    WriteBytes(file, options.bytes, 4, false);
    return file.Detach();
}

bool ReadNumberingOptions(const std::vector<uint8_t>& item, NumberingOptions& options)
{
    if (item.size() != kNumberingItemSize)
        return false;
    // The values follow the two-byte version, at offsets 2 to 5 of the 6-byte item.
    for (int i = 0; i < 4; ++i)
        options.bytes[i] = item[2 + size_t(i)];
    return true;
}
