// The import mapping (which file column fills which defect field), the
// import options kept for the run of the program, and their template file
// (.itm).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/FieldList.h"

constexpr uint32_t kImportTemplateTag = 0x696D6D70;  // "immp"
constexpr uint16_t kImportTemplateVersion = 2;
constexpr int kImportRowCount = 53;
// As many rows as a record has fields at most.
constexpr int kImportRowMax = 128;

struct ImportOptions {
    uint8_t delimiter = 9;
    uint16_t mapVerticalTab = 0;
    uint16_t quoted = 1;
    uint16_t ignoreFirst = 0;
    // How many first records the dialog found to be headings: 2 with a
    // title row above them, which "Ignore first record" leaves out too. Not
    // in templates.
    uint16_t leftOutAsHeadings = 0;
    bool operator==(const ImportOptions&) const = default;
};

struct ImportMapping {
    std::vector<FieldListEntry> rows;  // row i belongs to column i of the file
    ImportOptions options;
};

// The 53 rows a run starts with.
std::vector<FieldListEntry> DefaultImportRows();

// The defect field a column heading names: the import's own row names and
// the defect list's headings that the export writes, case and outer blanks
// ignored. kHeadingNotImported for a heading of a field the import never
// fills, kNoHeading for any other text.
constexpr int32_t kNoHeading = -1;
constexpr int32_t kHeadingNotImported = 0;
int32_t ImportFieldOfHeading(std::string_view heading);
// Whether a file's first record is a line of headings, read against the
// record after it (empty for a file of one record): every field it holds
// names a field; or most of its non-empty fields do and the next record
// names fewer; or a text of it stands over a number or a date of a next
// record as wide (headings the import does not know: "ID", a translated
// set). A
// column whose first value reads as a number or a date, as the next
// record's does, holds data; a field named twice counts once. A value of a
// data record may read as a heading ("Documentation"), seldom most of them.
bool FirstRecordIsHeadings(const std::vector<std::string>& first, const std::vector<std::string>& next);
// How many of a file's first three records (fewer for a shorter file) are
// headings, the last of them the one that names the columns: 1, 2 with a
// title row above (one text alone, naming no field, above a record of
// more), or 0 for none.
int RecordsLeftOutAsHeadings(const std::vector<std::vector<std::string>>& records);
// Rows for a file whose first record names its columns: column i gets the
// row of the field its heading names (ticked; Defect Number keeps its flag
// from rows, as numbers may be in use), else an unticked row without a
// field that shows the heading as not imported; the fields no heading
// names follow unticked. How many headings were known; with none, rows
// stay as they were.
int MatchImportHeadings(const std::vector<std::string>& headings, std::vector<FieldListEntry>& rows);
// The run's mapping and options (initial values at program start).
ImportMapping& RunImportMapping();

std::vector<uint8_t> ImportTemplateImage(const ImportMapping& mapping);

enum ImportTemplateResult { kItmOk = 0, kItmNotTemplate = 1, kItmDamaged = 3, kItmWriteFailed = 4 };
// A template with fewer rows replaces only the first rows; rows past the
// 128th are not read. A refused template changes nothing.
ImportTemplateResult ReadImportTemplateImage(const std::vector<uint8_t>& image, ImportMapping& mapping);
ImportTemplateResult ReadImportTemplate(const std::string& path, ImportMapping& mapping);
ImportTemplateResult WriteImportTemplate(const std::string& path, const ImportMapping& mapping);
