// New defects from a delimited text file through the import mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ImportTemplate.h"

class CDBDoc;

// "Last, First" (a comma after the first character) or "First Last..."
// (the first word, then the rest); false for nobody (an empty text or
// "Unknown" in any case). Each part at most 32 bytes. Where last names come
// first, the last comma ends the last name ("Smith, Jr, John"); where first
// names do, a comma after the first word is part of the last name ("John
// Smith, Jr"), one after a single word ends it ("Smith, John").
bool SplitImportPersonName(std::string_view name, std::string& first, std::string& last, bool lastNameFirst = true);

struct ImportRefusal {
    uint32_t record;  // 1-based, counted from the file's first record
    std::string reason;
};

struct ImportResult {
    bool started = false;
    uint32_t imported = 0;
    // The first records left out as the file's headings (and a title row
    // above them).
    uint32_t leftOutAsHeadings = 0;
    // The headings of the columns left out as naming no field imported.
    std::vector<std::string> skippedColumns;
    uint32_t refusedCount = 0;
    std::vector<ImportRefusal> refused;  // the first 20
    // Records left out for carrying no data in the fields imported, and
    // the numbers of the first 20.
    uint32_t emptyCount = 0;
    std::vector<uint32_t> empty;
    // Dates of imported defects left unset for naming no day the project
    // can hold, the first 20 with the field and the text.
    uint32_t unsetDateCount = 0;
    std::vector<ImportRefusal> unsetDates;
    // Dates left unset for being no date that could be read, the same way.
    uint32_t unreadDateCount = 0;
    std::vector<ImportRefusal> unreadDates;
    // Dates read from two-digit numbers that the text alone does not
    // order (ReadWrittenDate's guessed), with the day taken.
    uint32_t guessedDateCount = 0;
    std::vector<ImportRefusal> guessedDates;
    // Hours that are no number, left unset.
    uint32_t unreadNumberCount = 0;
    std::vector<ImportRefusal> unreadNumbers;
    // Texts cut to their field's width.
    uint32_t cutCount = 0;
    std::vector<ImportRefusal> cuts;
    // Records with cells past the last heading (past the last column the
    // mapping has, without headings) that were not imported, the first 20.
    uint32_t cellsPastCount = 0;
    std::vector<uint32_t> cellsPast;
    bool cellsPastHeadings = false;
    // The record (0: none) whose quoted field no quote closed: it ran to
    // the end of the file, taking in the lines after it.
    uint32_t unclosedQuote = 0;
    // Defects imported unnumbered: the counter had given its last number.
    uint32_t unnumberedAtEnd = 0;
    std::string fileError;               // empty unless a file error ended the run
    // The import stopped at a group whose write the user's rights, as the
    // file held them then, no longer allowed: the permission's name.
    std::string refusedPermission;
    // The file read no longer matches its preview (recordTotal records of
    // previewedBytes bytes): how many records it held, and whether its
    // last line was cut (no line end where the file had more), which was
    // not imported.
    bool changedSincePreview = false;
    uint32_t recordsRead = 0;
    uint32_t previewedRecords = 0;
    bool lastLineCut = false;
    // The list values and persons the file names that the user may not
    // add, each once: the defects were stored without them.
    std::vector<std::string> leftOut;
};

// Imports the file, then shows what was imported (and what was not).
// recordTotal (the records the preview counted) feeds the status text;
// with previewedBytes (the file's length then; 0 for none) a file changed
// since is told, and a last line cut short is left out.
ImportResult ImportTextFile(CDBDoc& doc, const std::string& path, const std::vector<FieldListEntry>& rows,
                            const ImportOptions& options, uint32_t recordTotal, uint64_t previewedBytes = 0);

// The closing account shown to the user.
std::string ImportSummaryText(const ImportResult& result, const std::string& path);
