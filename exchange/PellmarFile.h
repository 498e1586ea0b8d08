// Bug reports saved by the project's copy of the Pellmar reporting tool
// (".plm"): a signature, a version and tagged sections, big-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Dates.h"
#include "model/Attachment.h"

constexpr uint32_t kPellmarNew = FourCC("pmar");       // not imported yet
constexpr uint32_t kPellmarImported = FourCC("PMAR");  // marked by a folder import
constexpr uint16_t kPellmarFileVersion = 1;

struct CPellmarReportInfo {
    uint16_t version = 0;
    uint32_t date = kDateNotSet;  // seconds since 1904
    std::string unsetDate;        // the date's text when the date was left unset
    bool dateUnread = false;      // it names no date that could be read (else a day past the project's)
    std::string summary;          // at most 255 bytes
    std::string product, foundInVersion, type, severity, reproducible, component;  // 63 each
    std::string description, steps;  // CR line ends
};

struct CPellmarReporterInfo {
    std::string firstName, lastName, company, address;
    uint16_t phoneType[2] = {0, 0};
    std::string phone[2];
    uint16_t mailType = 0;
    std::string email;
};

struct CPellmarSystemInfo {
    std::string model, brand, cpuType, cpuSpeed, hardDiskType, hardDiskSize, ram, osName, osVersion,
        videoController, cdrom, scanner, modem, printer, otherHardware;
    uint8_t multipleMonitors = 0, hasCDROM = 0, hasScanner = 0, hasModem = 0, hasPrinter = 0, lastFlag = 0;
};

struct CPellmarReport {
    uint32_t signature = 0;
    CPellmarReportInfo report;
    CPellmarReporterInfo reporter;
    CPellmarSystemInfo computer;
    std::unique_ptr<CAttachment> attachment;  // the last 'ainf' section's
    std::vector<uint8_t> data;                // its bytes
};

enum class PellmarLoad {
    ok,
    failed,   // unreadable, another signature or version, a section version out of range
    corrupt,  // an unknown tag, a length past the end or no end tag, answered No
};

// Reads the whole report. A corrupt file asks "Pellmar file %s is corrupt.
// Import it it anyway?" unless unattended (then it is answered No); Yes
// keeps what was read before the damage.
PellmarLoad LoadPellmarReport(const std::string& path, CPellmarReport& out, bool unattended = false);
// The same over bytes in memory (the path only names the file in the question).
PellmarLoad ParsePellmarReport(const std::vector<uint8_t>& bytes, const std::string& path, CPellmarReport& out,
                               bool unattended);

// The signature and file version of a file (no link followed); false when
// they cannot be read.
bool ReadPellmarSignature(const std::string& path, uint32_t& signature, uint16_t& version);
