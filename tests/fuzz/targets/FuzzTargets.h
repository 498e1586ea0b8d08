// Entry points that take one input of any bytes and run it through the
// program's readers of outside data: each record kind's reader and the
// 'misc' items, the engine on a whole file, the whole open of a project,
// report definitions, the mail queue, mail, server replies, delimited text
// and templates. libFuzzer drives them (./run fuzz); the normal test run replays
// their corpus through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

// Selector byte, then a record image (or a 'misc' item).
int FuzzRecords(const uint8_t* data, size_t size);
// A whole project file, opened by the engine: every table and record read,
// messages, logins, edit locks, then recovered into a new file.
int FuzzEngine(const uint8_t* data, size_t size);
// A whole project file, opened as a project (login "admin" with an empty
// password), refreshed and closed.
int FuzzOpen(const uint8_t* data, size_t size);

// A Pellmar report file, or (first byte 'P') the tool's settings block.
int FuzzPellmar(const uint8_t* data, size_t size);

// A report definition: read, written back, its settings printed, the
// report generated and printed.
int FuzzReports(const uint8_t* data, size_t size);
// A mail queue file.
int FuzzQueue(const uint8_t* data, size_t size);
// A mail message made into a defect.
int FuzzMail(const uint8_t* data, size_t size);
// A server's replies (first byte even: SMTP, odd: POP3), served on loopback.
int FuzzReplies(const uint8_t* data, size_t size);
// A delimited text file imported (first byte: the options).
int FuzzImport(const uint8_t* data, size_t size);
// An import or export template, or a template text (first byte picks).
int FuzzTemplates(const uint8_t* data, size_t size);

const std::vector<FuzzTarget>& FuzzTargets();

// Inputs written by the program itself: the image of every record kind in
// several shapes, the 'misc' items, and small projects of both kinds. A
// reader added later gets its seeds here, and so gets fuzzed.
std::vector<std::vector<uint8_t>> FuzzSeeds(const std::string& target);
std::vector<std::vector<uint8_t>> PellmarFuzzSeeds();
std::vector<std::vector<uint8_t>> ReportFuzzSeeds();
std::vector<std::vector<uint8_t>> MailFuzzSeeds(const std::string& target);
std::vector<std::vector<uint8_t>> ExchangeFuzzSeeds(const std::string& target);
