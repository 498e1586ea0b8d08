// A person's view settings: the defect list's filter, the list sort entries
// (carried along, never applied), the new-assignment notices and the
// double-click action, and their stored form inside the person's image.
// Every field is written one by one in a fixed byte order, so the stored
// bytes are the same on every host.
#pragma once

#include <cstdint>
#include <memory>

class CFile;
class CPersistentArray;

struct ListSortEntry {
    uint32_t value = 0;
    uint16_t primaryField = 1;
    uint16_t secondaryField = 0xFFFF;  // 0xFFFF = none
    uint16_t direction = 1;            // 1 ascending, 2 descending

    bool operator==(const ListSortEntry&) const = default;
};

constexpr int kListSortEntryCount = 8;

// The settings block (88 bytes in its original layout); the document keeps
// a working copy of the same block.
struct ListSettings {
    uint32_t defectListFilter = 0;  // 0 = not filtered
    ListSortEntry sortEntries[kListSortEntryCount];
    uint8_t playSound = 1;
    uint8_t showQuestion = 0;
    uint8_t doubleClickEdits = 1;  // 1: double-click opens the editor in edit mode

    bool operator==(const ListSettings&) const = default;
};

// Defaults: filter 0; sort entry 1 = 0, 2, 0xFFFF, 1; the others 0, 1,
// 0xFFFF, 1; sound 1, question 0, double-click edits 1.
void InitListSettings(ListSettings& block);

// The settings image inside a person's image (and in the project's old
// settings item): 76 bytes.
constexpr uint32_t kSettingsImageSize = 76;

// Writes the 76 bytes: filter id and sort entry 1 big-endian, bytes 14-23
// the sound and question choices (see the .cpp), sort entries 3 to 7
// big-endian, then the high half of sort entry 8's value word. Sort entry 2
// and the double-click byte are written by the holder at their own places.
// Stream primitives' quiet flag: false on a file error instead of throwing.
bool WriteSettingsImage(CFile& file, const ListSettings& block, bool quiet);
// Reads the 76 bytes into block, which starts again from the defaults;
// sort entry 2 and the double-click byte keep their defaults. False (and
// the defaults) when the image ends early.
bool ReadSettingsImage(CFile& file, ListSettings& block, bool quiet);

// Sort entries in their stored form: u32, u16, u16, u16, big-endian.
bool WriteSortEntry(CFile& file, const ListSortEntry& entry, bool quiet);
bool ReadSortEntry(CFile& file, ListSortEntry& entry, bool quiet);

// Notify flags of a person.
constexpr uint32_t kNotifyAssignedToMe = 1;
constexpr uint32_t kNotifyAnyChange = 2;
constexpr uint32_t kNotifyNewDefects = 4;
constexpr uint32_t kNotifyNotMyOwnChanges = 8;
constexpr uint32_t kNotifyOnlyAssignedToMe = 16;

// E-mail types 1..8 (names: strings 23000 + type - 1).
constexpr uint16_t kEmailInternet = 1;
constexpr uint16_t kEmailMicrosoftMail = 2;
constexpr uint16_t kEmailQuickMail = 3;
constexpr uint16_t kEmailCcMail = 4;
constexpr uint16_t kEmailPowerTalk = 5;
constexpr uint16_t kEmailAmericaOnline = 6;
constexpr uint16_t kEmailCompuserve = 7;
constexpr uint16_t kEmailExchange = 8;
constexpr uint16_t kEmailTypeStringBase = 23000;

// The column layouts a person carries (stored, never applied).
constexpr int kColumnLayoutCount = 8;
constexpr uint16_t kDefaultLayoutWord = 20;
// Layout index 0..7 with its default values: the listed columns followed
// by zeros up to ten 16-bit values.
std::unique_ptr<CPersistentArray> MakeDefaultColumnLayout(int index);

// Report fonts: 1 list reports, 2 detail reports, 3 tabular reports.
constexpr int kReportFontCount = 3;
constexpr uint16_t kDefaultReportFontSize = 9;
constexpr const char* kDefaultReportFontFace = "Arial";
constexpr size_t kReportFontFaceMax = 63;
