/*
 * Maps the columns of an import file to defect fields, guesses whether its first records are
 * headings, and saves and loads the mapping as a template. Texts are folded before they are
 * compared with headings, and ImportFieldOfHeading does the lookup on which both the guess and
 * MatchImportHeadings rest. The kDefaults table supplies the starting rows, the names of matched
 * fields and the test for what the import can fill. RunImportMapping keeps one mapping that its
 * callers share. Matching headings and reading a template both work on a separate mapping and
 * replace the caller's only on success.
 */
#include "exchange/ImportTemplate.h"

#include "exchange/ReplacingFile.h"
#include "foundation/Utf8.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"

#include <algorithm>

namespace {

struct DefaultRow {
    const char* name;
    int32_t field;
    uint8_t flag = 1;
};
// The order counts: it is the column order of the starting rows, and the order in which fields
// without a heading follow the matched ones. A field number stands here once, as RowOfField stops
// at the first hit.
const DefaultRow kDefaults[] = {
    {"Defect Number", 1, 0},      {"Summary", 2},
    {"Description", 200},         {"Type", 4},
    {"Priority", 5},              {"Reproduced", 11},
    {"Product", 3},               {"Component", 24},
    {"Reference", 25},            {"Found by", 9},
    {"Date Found", 8},            {"Found in Version", 12},
    {"Resolution", 7},            {"Severity", 33},
    {"Entered By", 28},           {"Date Entered", 27},
    {"Assigned To", 15},          {"Date Assigned", 14},
    {"Estimated By", 30},         {"Date Estimated", 29},
    {"Est. Completion Date", 32}, {"Estimated Effort", 31},
    {"Fixed By", 17},             {"Date Fixed", 16},
    {"Fixed in Version", 18},     {"Hours to Fix", 19},
    {"Affects Docs?", 20},        {"Affects Test Plan?", 21},
    {"Fix Notes", 203},           {"Verified By", 23},
    {"Date Verified", 22},        {"Released in Version", 36},
    {"Release Notes", 202},       {"Workaround", 201},
    {"Steps to Reproduce", 204},  {"Comments", 205},
    {"Date Commented", 206},      {"Comment By", 207},
    {"Date Closed", 40},          {"Closed By", 41},
    {"Close Notes", 208},         {"Close Resolution", 42},
    {"Estimated Version", 38},    {"Disposition", 43},
    // Read for what the other columns cannot say; unticked at first, so
    // files made for the rows above import as they always did.
    {"Status", 6, 0},             {"Duplicate", 10, 0},
    {"Release Notes?", 35, 0},
};

// Headings of other languages' files, folded, with the fields they name.
struct ForeignHeading {
    const char* folded;
    int32_t field;
};
// A field named here needs a row in kDefaults too, because MatchImportHeadings takes the row's
// name without testing for null.
const ForeignHeading kForeignHeadings[] = {
    {"nr.", 1},           {"nummer", 1},         {"número", 1},         {"numéro", 1},
    {"resumen", 2},       {"título", 2},         {"zusammenfassung", 2}, {"titel", 2},
    {"résumé", 2},        {"titre", 2},          {"descripción", 200},  {"descripcion", 200},
    {"beschreibung", 200}, {"tipo", 4},          {"typ", 4},            {"prioridad", 5},
    {"priorität", 5},     {"prioritat", 5},      {"priorité", 5},       {"priorite", 5},
    {"gravedad", 33},     {"severidad", 33},     {"schweregrad", 33},   {"gravité", 33},
    {"estado", 6},        {"producto", 3},       {"produkt", 3},        {"produit", 3},
    {"componente", 24},   {"komponente", 24},    {"composant", 24},     {"asignado a", 15},
    {"zugewiesen an", 15}, {"assigné à", 15},
};

constexpr size_t kHeaderSize = 10;

// A letter without its accent, in lower case: Latin-1 and Latin
// Extended-A ('*' where a code point stays), Greek and Cyrillic in lower
// case only.
char32_t FoldedLetter(char32_t c)
{
    // Indexed by the distance from U+00C0: É (0xC9) is entry 9, an 'e'. Each letter folds to
    // exactly one, so ß becomes a single 's'.
    static constexpr char kLatin1[] = "aaaaaaaceeeeiiiidnooooo*ouuuuytsaaaaaaaceeeeiiiidnooooo*ouuuuyty";
    static constexpr char kExtendedA[] = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooo"
                                         "oorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
    static_assert(sizeof kLatin1 == 65 && sizeof kExtendedA == 129, "one letter a code point");
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    if (c >= 0xC0 && c <= 0xFF)
        return kLatin1[c - 0xC0] == '*' ? c : char32_t(kLatin1[c - 0xC0]);
    if (c >= 0x100 && c <= 0x17F)
        return char32_t(kExtendedA[c - 0x100]);
    if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    // These capitals lie 0x50 below their small letters, not 0x20 as in the range above: 0x401
    // becomes 0x451.
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}

// Cyrillic 0x434, for example, takes the two-byte branch and gives D0 B4.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Outer blanks trimmed, in lower case and without accents: headings match
// however a tool wrote them ("DESCRIPCIÓN", "Priorite").
std::string Folded(std::string_view text)
{
    const size_t from = text.find_first_not_of(' ');
    if (from == std::string_view::npos)
        return std::string();
    const std::string_view t = text.substr(from, text.find_last_not_of(' ') + 1 - from);
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        const unsigned char b = uint8_t(t[i]);
        // The sequence length comes from the lead byte; 0 marks a byte that cannot start one, such
        // as a stray continuation byte.
        const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        bool whole = n != 0 && i + n <= t.size();
        for (size_t k = 1; whole && k < n; ++k)
            whole = (uint8_t(t[i + k]) & 0xC0) == 0x80;
        // Only one byte is passed over, so a sound sequence right after a broken one is still
        // decoded.
        if (!whole) {
            out += t[i++];  // not UTF-8: kept as it is
            continue;
        }
        // The mask keeps the payload of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k)
            c = c << 6 | (uint8_t(t[i + k]) & 0x3F);
        AppendUtf8(out, FoldedLetter(c));
        i += n;
    }
    return out;
}

// Null means the import has no row for the field; ImportFieldOfHeading turns that into
// kHeadingNotImported.
const DefaultRow* RowOfField(int32_t field)
{
    for (const DefaultRow& r : kDefaults)
        if (r.field == field)
            return &r;
    return nullptr;
}

// The row of a column whose heading names no field the import fills.
std::string NotImportedName(std::string_view heading)
{
    const std::string folded = Folded(heading);
    // Past this test the heading holds something other than blanks, so the searches below find a
    // position.
    if (folded.empty())
        return std::string();
    static const std::string_view kSuffix = " (not imported)";
    const size_t from = heading.find_first_not_of(' ');
    const std::string_view shown = heading.substr(from, heading.find_last_not_of(' ') + 1 - from);
    // The suffix takes 15 of the 66 bytes, which leaves 51 for the heading. Cutting the heading
    // first keeps the suffix whole.
    return Utf8Cut(shown, kFieldNameMax - kSuffix.size()) + std::string(kSuffix);
}

// A number or a date: digits with signs, points and separators only.
bool IsValueText(std::string_view text)
{
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (std::string_view("+-.,/: ").find(c) == std::string_view::npos)
            return false;
    }
    // Without a digit, "-" or a blank would pass as a value. "2026-12-19 10:30" is one; "19 Dec
    // 2026" is not, because of its letters.
    return digit;
}

}  // namespace

bool FirstRecordIsHeadings(const std::vector<std::string>& first, const std::vector<std::string>& next)
{
    // The distinct texts of a record that name a field, its non-empty
    // fields, and whether it holds any other text.
    struct Count {
        size_t named = 0, filled = 0;
        bool other = false;
    };
    const auto names = [](const std::vector<std::string>& record) {
        std::vector<std::string> named;
        Count count;
        for (const std::string& text : record) {
            const std::string folded = Folded(text);
            if (folded.empty())
                continue;
            ++count.filled;
            // A heading of a field the import never fills is not kNoHeading, so it counts as
            // named. A repeated name adds to filled but not to named.
            if (ImportFieldOfHeading(folded) == kNoHeading)
                count.other = true;
            else if (std::find(named.begin(), named.end(), folded) == named.end())
                named.push_back(folded);
        }
        count.named = named.size();
        return count;
    };
    // Only over a record as wide: a record of fewer fields below is no
    // sign of a column of numbers.
    bool overValue = false;
    for (size_t i = 0; i < first.size(); ++i) {
        // The width test also keeps next[i] within the record.
        const bool nextValue = next.size() >= first.size() && IsValueText(next[i]);
        // One such column settles it: "12" above "13", above a blank or above nothing is data,
        // whatever the other columns say. A number above ordinary text decides nothing.
        if (IsValueText(first[i]) && (i >= next.size() || Folded(next[i]).empty() || nextValue))
            return false;
        overValue = overValue || (nextValue && !Folded(first[i]).empty());
    }
    const Count count = names(first);
    // No known name at all, so only a text above a value can still speak for headings. An empty
    // record ends here with false.
    if (count.named == 0)
        return overValue;
    // All the filled fields are known names, which is enough even when no record follows.
    if (!count.other)
        return true;
    // Known names must be more than half: 3 of 5 pass (6 > 5), 2 of 4 do not (4 > 4). The next
    // record must also name fewer, or both may be data that happens to read like headings.
    return overValue || (2 * count.named > count.filled && names(next).named < count.named);
}

int RecordsLeftOutAsHeadings(const std::vector<std::vector<std::string>>& records)
{
    static const std::vector<std::string> kNone;
    // A position past the end reads as an empty record, so files of one or two records need no
    // cases of their own. kNone is static because a reference to it is returned.
    const auto at = [&](size_t i) -> const std::vector<std::string>& {
        return i < records.size() ? records[i] : kNone;
    };
    if (records.empty())
        return 0;
    if (FirstRecordIsHeadings(at(0), at(1)))
        return 1;
    const auto filled = [](const std::vector<std::string>& record) {
        return size_t(
            std::count_if(record.begin(), record.end(), [](const std::string& t) { return !Folded(t).empty(); }));
    };
    const std::vector<std::string>& first = at(0);
    const auto text = std::find_if(first.begin(), first.end(), [](const std::string& t) { return !Folded(t).empty(); });
    // A title names no field; it may say of when ("Defects", "as of 19
    // Dec 2026", a bare date) in up to three cells.
    const size_t titled = filled(first);
    // The record below must have more filled cells than the title: "Defects" and "19 Dec 2026" (2)
    // above "Summary", "Type" and "Priority" (3) qualify. A blank first record gives 0 and is no
    // title.
    bool isTitle = titled >= 1 && titled <= 3 && filled(at(1)) > titled;
    // One cell that names a field, even one the import does not fill, rules the title out.
    for (auto it = text; isTitle && it != first.end(); ++it)
        isTitle = Folded(*it).empty() || ImportFieldOfHeading(*it) == kNoHeading;
    return isTitle && FirstRecordIsHeadings(at(1), at(2)) ? 2 : 0;
}

int32_t ImportFieldOfHeading(std::string_view heading)
{
    std::string folded = Folded(heading);
    if (folded.empty())
        return kNoHeading;
    // A unit or format after the name: "Priority (1-3)", "Date Found
    // (MM/DD/YY)", "Hours to Fix (h)"; a word in brackets ("Summary
    // (edited)") is part of another name.
    const auto isUnit = [](std::string_view part) {
        return part.size() <= 3 || part.find_first_of("0123456789/-:%") != std::string_view::npos;
    };
    // For "priority (1-3)" open is 8 and the part tested is "1-3". The closing bracket at the end
    // guarantees at least open + 3 characters, so the length cannot wrap below zero.
    if (const size_t open = folded.rfind(" ("); open != std::string::npos && open > 0 && folded.back() == ')' &&
                                                isUnit(std::string_view(folded).substr(open + 2, folded.size() - open - 3))) {
        // The prefix is shorter at each call, so the recursion ends, and several units in a row
        // are taken off one by one. If the prefix is unknown, the whole heading is still looked up
        // below.
        const int32_t field = ImportFieldOfHeading(std::string_view(folded).substr(0, open));
        if (field != kNoHeading)
            return field;
    }
    // The table's own texts keep their accents, so they are folded here as well: "número" is
    // compared as "numero".
    for (const ForeignHeading& h : kForeignHeadings)
        if (folded == Folded(h.folded))
            return h.field;
    for (const DefaultRow& r : kDefaults)
        if (Folded(r.name) == folded)
            return r.field;
    // The defect list's headings, which the export writes.
    for (uint16_t position = 1; position <= kDefectFieldCount; ++position) {
        const DefectFieldInfo* info = GetDefectFieldInfo(position);
        if (info && Folded(info->name) == folded)
            return RowOfField(info->field) ? int32_t(info->field) : kHeadingNotImported;
    }
    return kNoHeading;
}

int MatchImportHeadings(const std::vector<std::string>& headings, std::vector<FieldListEntry>& rows)
{
    std::vector<FieldListEntry> matched;
    std::vector<int32_t> used;
    int named = 0;
    for (const std::string& heading : headings) {
        // Columns past the 128th get no row, and their headings are not looked at.
        if (matched.size() == size_t(kImportRowMax))
            break;
        const int32_t field = ImportFieldOfHeading(heading);
        // Both special results are below 1 and fail here, as does a second column naming a field
        // already taken. Such columns still get a row, since row i must stay with column i.
        if (field > 0 && std::find(used.begin(), used.end(), field) == used.end()) {
            const DefaultRow* row = RowOfField(field);
            // For Defect Number the flag comes from the caller's old rows, the last match winning;
            // if they have no such row, it is ticked.
            uint8_t flag = 1;
            // Numbers may be in use in this project: Defect Number stays as
            // the user left it.
            if (field == kDefectNumber)
                for (const FieldListEntry& e : rows)
                    if (e.field == field)
                        flag = e.flag;
            matched.push_back(MakeFieldListEntry(kKindDefect, field, flag, row->name));
            used.push_back(field);
        } else {
            matched.push_back(MakeFieldListEntry(kKindDefect, -1, 0, NotImportedName(heading)));
        }
        // Repeated headings and those of fields not imported count too, so a file with only these
        // still replaces the rows.
        named += field != kNoHeading;
    }
    if (named == 0)
        return 0;
    // The fields no heading names stay at hand, unticked.
    for (const DefaultRow& r : kDefaults)
        if (matched.size() < size_t(kImportRowMax) && std::find(used.begin(), used.end(), r.field) == used.end())
            matched.push_back(MakeFieldListEntry(kKindDefect, r.field, 0, r.name));
    // Three different known headings, say, give 3 rows plus the 44 other fields, and 6 blank rows
    // make up the 53.
    while (matched.size() < size_t(kImportRowCount))
        matched.push_back(MakeFieldListEntry(kKindDefect, -1, 0, ""));
    // Replaced only now, because the loop above still reads the old Defect Number flag from rows.
    rows = std::move(matched);
    return named;
}

std::vector<FieldListEntry> DefaultImportRows()
{
    std::vector<FieldListEntry> rows;
    for (const DefaultRow& r : kDefaults)
        rows.push_back(MakeFieldListEntry(kKindDefect, r.field, r.flag, r.name));
    // The table has 47 rows, so 6 blank ones without a field are added.
    while (rows.size() < size_t(kImportRowCount))
        rows.push_back(MakeFieldListEntry(kKindDefect, -1, 0, ""));
    return rows;
}

ImportMapping& RunImportMapping()
{
    // Built at the first call. What a caller changes through the reference stays for later
    // callers.
    static ImportMapping mapping{DefaultImportRows(), ImportOptions{}};
    return mapping;
}

std::vector<uint8_t> ImportTemplateImage(const ImportMapping& m)
{
    std::vector<uint8_t> out;
    AppendU32(out, kImportTemplateTag);
    AppendU16(out, kImportTemplateVersion);
    // This option sits in the header, before the rows, while the other three follow them. A
    // mapping of 53 rows gives 10 + 53 * 76 + 5 = 4043 bytes.
    AppendU16(out, m.options.ignoreFirst);
    AppendU16(out, uint16_t(m.rows.size()));
    for (const FieldListEntry& e : m.rows)
        AppendEntryImage(out, e);
    out.push_back(m.options.delimiter);
    AppendU16(out, m.options.quoted);
    AppendU16(out, m.options.mapVerticalTab);
    return out;
}

ImportTemplateResult ReadImportTemplateImage(const std::vector<uint8_t>& image, ImportMapping& mapping)
{
    // Without the tag it is some other file; with the tag, whatever is too short from here on
    // counts as damaged.
    if (image.size() < 4 || GetU32(image.data()) != kImportTemplateTag)
        return kItmNotTemplate;
    if (image.size() < kHeaderSize)
        return kItmDamaged;
    const uint8_t* p = image.data();
    // Starting from the current mapping keeps what the template does not hold: later rows and, for
    // version 1, the delimiter and the two options after it.
    ImportMapping read = mapping;
    const uint16_t version = GetU16(p + 4);
    read.options.ignoreFirst = GetU16(p + 6);
    const uint16_t count = GetU16(p + 8);
    const size_t stored = count;
    // Counts the whole rows present: 2 rows need 152 bytes after the header, so an image of 161
    // bytes (151 / 76 = 1) is refused.
    if ((image.size() - kHeaderSize) / kFieldListEntrySize < stored)
        return kItmDamaged;
    size_t at = kHeaderSize;
    // Rows past a record's last field are passed over unread.
    const size_t taken = std::min(stored, size_t(kImportRowMax));
    if (read.rows.size() < taken)
        read.rows.resize(taken, MakeFieldListEntry(kKindDefect, -1, 0, ""));
    for (size_t i = 0; i < taken; ++i)
        if (!ReadEntryImage(p + at + i * kFieldListEntrySize, read.rows[i]))
            return kItmDamaged;
    // Moves past all stored rows, not just those taken; otherwise the options of a template with
    // 130 rows would be read from row 129.
    at += stored * kFieldListEntrySize;
    // A version above 2 is read with the same layout, and bytes after the options are ignored.
    if (version >= 2) {
        if (image.size() < at + 5)
            return kItmDamaged;
        read.options.delimiter = p[at];
        read.options.quoted = GetU16(p + at + 1);
        read.options.mapVerticalTab = GetU16(p + at + 3);
    }
    mapping = std::move(read);
    return kItmOk;
}

ImportTemplateResult ReadImportTemplate(const std::string& path, ImportMapping& mapping)
{
    std::vector<uint8_t> image;
    // The limit is the largest image the 16-bit row count can describe. A file that cannot be
    // opened is reported as damaged too.
    if (!ReadSmallFile(path, kHeaderSize + 65535 * kFieldListEntrySize + 5, image))
        return kItmDamaged;
    return ReadImportTemplateImage(image, mapping);
}

ImportTemplateResult WriteImportTemplate(const std::string& path, const ImportMapping& mapping)
{
    // The error text goes no further; the caller learns only that writing failed.
    std::string error;
    return WriteFileReplacing(path, ImportTemplateImage(mapping), error) ? kItmOk : kItmWriteFailed;
}
