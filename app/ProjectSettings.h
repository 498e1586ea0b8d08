// The project-wide values kept as records of the 'misc' table, by item
// number, and the stored forms of the settings items 3, 4 and 8. Items 1
// and 2 are the security object and the project information; 5, 6 and 7
// are counters (app/Counters.h); 9 belongs to the mail import.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/UserSettings.h"

class CFile;

constexpr uint32_t kMiscSecurity = 1;
constexpr uint32_t kMiscProjectInfo = 2;
constexpr uint32_t kMiscListSettings = 3;    // single-user projects only
constexpr uint32_t kMiscMailImport = 4;
constexpr uint32_t kMiscAttachmentFile = 5;  // last attachment file number
constexpr uint32_t kMiscImportSequence = 6;  // last import sequence number
constexpr uint32_t kMiscLastDefectNumber = 7;
// Defect numbers run from 1 to this on every road: the counter gives none
// above it, and Go To, Renumber, the numbering dialog and the text import
// take none above it.
constexpr uint32_t kHighestDefectNumber = 100000;
constexpr uint32_t kMiscNumbering = 8;
// Earlier programs' claims of mails and watched-folder files, now kept in
// their own table (app/ImportClaims.h): taken over by the next check of
// each, then dropped; never written, and left out of templates.
constexpr uint32_t kMiscUndeletedMails = 9;
constexpr uint32_t kMiscImportedFolderFiles = 10;

// An item of this size or less is the old form of item 3: the 76-byte
// settings image of a person record.
constexpr uint32_t kOldListSettingsMaxSize = 88;
constexpr uint16_t kListSettingsVersion = 258;
constexpr uint16_t kMailImportVersion = 257;
constexpr uint16_t kNumberingVersion = 1;
constexpr uint32_t kNumberingItemSize = 6;

// The mail check interval index that means never.
constexpr uint16_t kMailCheckNever = 10;

struct ReportFontSetting {
    std::string face = kDefaultReportFontFace;  // at most 63 bytes
    uint16_t size = kDefaultReportFontSize;
    bool operator==(const ReportFontSetting&) const = default;
};

// Item 3: the list and report settings of a single-user project.
struct ListReportSettings {
    ListSettings list;  // defaults of InitListSettings
    ReportFontSetting fonts[kReportFontCount];  // list, detail, tabular reports
    uint16_t lastNameFirst = 1;
    uint16_t doubleClickEdits = 1;

    ListReportSettings() { InitListSettings(list); }
    bool operator==(const ListReportSettings&) const = default;
};

// Writes version 258.
std::vector<uint8_t> WriteListReportSettings(const ListReportSettings& settings);
// Reads versions 256 to 258 and the old form; fields an item lacks keep
// their values. False (nothing changed) for another version or an item
// that ends early.
bool ReadListReportSettings(const std::vector<uint8_t>& item, ListReportSettings& settings);

// Item 4: mail import settings. The POP3 password lives in the secret
// store; the item keeps its place for it and is written with it empty.
struct MailImportSettings {
    std::string server;    // at most 63 bytes
    std::string account;   // at most 63 bytes
    std::string password;  // at most 63 bytes; never written to the item
    uint16_t importOn = 0;
    uint16_t intervalIndex = kMailCheckNever;
    uint16_t acknowledge = 1;
    uint16_t sequenceIntoReference = 1;
    bool operator==(const MailImportSettings&) const = default;
};

// Writes version 257 with an empty password.
std::vector<uint8_t> WriteMailImportSettings(const MailImportSettings& settings);
// Reads versions 256 and 257 (the password as stored, for moving it to
// the secret store). False (nothing changed) for anything else.
bool ReadMailImportSettings(const std::vector<uint8_t>& item, MailImportSettings& settings);

// Item 8: number at once the defects submitted by users, imported from
// Pellmar files, imported by mail; a fourth byte kept as it is. 0 defers
// numbering for that way in.
struct NumberingOptions {
    uint8_t bytes[4] = {1, 1, 1, 1};
    bool operator==(const NumberingOptions&) const = default;
};

std::vector<uint8_t> WriteNumberingOptions(const NumberingOptions& options);
// False (nothing changed) unless the item is 6 bytes long.
bool ReadNumberingOptions(const std::vector<uint8_t>& item, NumberingOptions& options);

// Helpers of the 'misc' readers: a length-prefixed string whose stored
// length may exceed the field; the text is cut to max bytes at a character
// boundary. False when the string ends early.
bool ReadPStringCut(CFile& file, uint32_t max, std::string& text);
// text cut to max bytes at a character boundary.
std::string CutText(const std::string& text, size_t max);
