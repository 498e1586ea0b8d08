// What the export writes, CSV readers and the import read back: every
// exportable field of a defect exported through the Export dialog, read by
// a strict CSV reader written here and by python3's csv module, imported
// through the Import dialog into a fresh project and compared field by
// field, with statuses and events.
#include "exchange/DelimitedExport.h"
#include "exchange/DelimitedImport.h"
#include "exchange/DelimitedReader.h"
#include "foundation/Utf8.h"
#include "platform/File.h"
#include "tests/exchange/ExchangeTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/exchange/ExportDialog.h"
#include "ui/exchange/FieldListTable.h"
#include "ui/exchange/ImportDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// RFC 4180 read strictly: a quote inside an unquoted field or anything
// but a delimiter or a line end after a closing quote fails the test.
Rows ReadCsv(const std::string& bytes, char delimiter)
{
    Rows rows;
    std::vector<std::string> row;
    std::string field;
    size_t i = 0;
    // Ends the current field and row together and clears both for the next row.
    auto endRow = [&] {
        row.push_back(field);
        rows.push_back(row);
        row.clear();
        field.clear();
    };
    // One pass reads one field and the delimiter or line end behind it. A pass therefore starts at
    // the beginning of a field, the one place where a quote may open a quoted field. A line end at
    // the end of the data adds no empty row, because the loop stops there.
    while (i < bytes.size()) {
        if (bytes[i] == '"') {
            for (++i;; ++i) {
                if (i >= bytes.size()) {
                    ADD_FAILURE() << "a quoted field runs to the end of the file";
                    return rows;
                }
                if (bytes[i] == '"') {
                    // Two quotes in a row inside a quoted field stand for one: "a""b" reads as
                    // a"b. A single quote closes the field.
                    if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                        field.push_back('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(bytes[i]);
            }
        } else {
            while (i < bytes.size() && bytes[i] != delimiter && bytes[i] != '\r' && bytes[i] != '\n') {
                // The check does not stop the reading; the quote is kept as text so that the later
                // comparison shows what was read.
                EXPECT_NE(bytes[i], '"') << "a quote inside an unquoted field at " << i;
                field.push_back(bytes[i++]);
            }
        }
        // The last row counts even when no line end follows it.
        if (i >= bytes.size()) {
            endRow();
        } else if (bytes[i] == delimiter) {
            row.push_back(field);
            field.clear();
            ++i;
        } else if (bytes[i] == '\r' || bytes[i] == '\n') {
            // CR LF is one line end of two bytes. A lone CR or LF is one byte, and a CR as the
            // last byte fails the comparison and counts as one.
            i += bytes.compare(i, 2, "\r\n") == 0 ? 2 : 1;
            endRow();
        } else {
            // Reached just after a quoted field, since the unquoted loop stops at nothing but a
            // delimiter, a line end or the end of the data.
            ADD_FAILURE() << "text after a closing quote at " << i;
            return rows;
        }
    }
    return rows;
}

// Two lower-case digits a byte, the form Python's bytes.hex() gives, so both readers' results
// compare as text. The loop variable is unsigned because a negative char would shift to an index
// outside the digits: the byte C3 gives "c3".
std::string Hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// python3's csv module on the file: each field in hex, a row a line.
std::vector<std::string> PythonRows(const std::string& path, char delimiter)
{
    // newline='' keeps Python from changing line ends inside quoted fields, and strict=True turns
    // malformed quoting into an exception. Hex output lets fields with tabs, quotes or line ends
    // travel as one line per row.
    const std::string script =
        "import csv, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    for row in csv.reader(f, delimiter=sys.argv[2], strict=True):\n"
        "        print(' '.join(field.encode('utf-8').hex() for field in row))\n";
    const std::string scriptPath = path + ".py";
    std::ofstream(scriptPath) << script;
    // Single quotes let a TAB reach the script as its second argument; unquoted, the shell would
    // drop it as white space.
    const std::string command = "python3 '" + scriptPath + "' '" + path + "' '" + std::string(1, delimiter) + "'";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "python3 could not be run";
        return lines;
    }
    std::string line;
    // The character is an int so that EOF stays distinct from the byte FF.
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(char(c));
        }
    }
    // An exception in the script gives a non-zero exit status, which is how a file Python rejects
    // fails the test.
    EXPECT_EQ(::pclose(pipe), 0) << "python3's csv refused the file";
    return lines;
}

// Brings rows read in C++ into the form PythonRows returns: hex fields with one space between
// them, one string a row. An empty field leaves nothing between its spaces.
std::vector<std::string> HexRows(const Rows& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i)
            line += (i ? " " : "") + Hex(row[i]);
        out.push_back(line);
    }
    return out;
}

// Stored texts keep CR line ends; a line end read back is one CR.
std::string StoredLineEnds(std::string text)
{
    std::string out;
    // For CR LF the CR is skipped and the LF then becomes a CR, so "a\r\nb" and "a\nb" both end as
    // "a\rb". A lone CR passes through unchanged.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out.push_back(text[i] == '\n' ? '\r' : text[i]);
    }
    return out;
}

// GetFieldText answers in one of two places, the short text or the long one. An empty short text
// means the long one is taken, and a field with neither gives "". Line ends are normalised for the
// long text alone.
std::string FieldText(const CDefect& defect, uint16_t field)
{
    std::string text;
    CLongText longText;
    defect.GetFieldText(field, text, &longText);
    return text.empty() ? StoredLineEnds(longText.GetString()) : text;
}

// The events as type and, for a verification, whether it passed.
std::vector<std::string> Events(const CDefect& defect)
{
    std::vector<std::string> out;
    // Events are counted from 1. A verification that passed reads "4 passed" and a fix reads "3",
    // the forms the expectations below use.
    for (uint32_t i = 1; i <= defect.GetEventCount(); ++i) {
        const CDefectEvent* e = defect.GetEvent(i);
        std::string text = std::to_string(e->m_type);
        if (const auto* verify = dynamic_cast<const CVerifyEvent*>(e))
            text += verify->m_passed ? " passed" : " failed";
        out.push_back(text);
    }
    return out;
}

// Each value written between two others, read back by the importer's
// reader and by python3's csv module.
TEST(ExportQuoting, EachValueReadsBackWhole)
{
    // The values cover what can break quoting: delimiters, quotes at the start, middle and end,
    // blanks at the edges, the three kinds of line end, an empty value and UTF-8 text. Both
    // delimiters appear, so each is tested as plain text while the other separates the fields.
    const std::string values[] = {
        "plain", "", "a,b", "a\tb", "say \"hi\"", "\"", "\"\"", "\"quoted\"", "ends\"", " lead", "trail ", "  ",
        "a\rb", "a\r\nb", "a\nb", "\r", "x\"\r\n\"y", ",", "\t", "caf\xC3\xA9 \xE2\x82\xAC", "\"a, \"b\"\"",
    };
    CTempDir dir;
    for (const char delimiter : {'\t', ','}) {
        std::string bytes;
        for (const std::string& value : values) {
            // The std::string is needed: adding a char to a bare literal would move a pointer
            // instead of appending. The fixed neighbours show at once when a value spills over or
            // swallows a field.
            bytes += std::string("before") + delimiter;
            EncodeExportValue(value, std::string_view(), delimiter, false, bytes);
            bytes += delimiter + std::string("after\r\n");
        }
        const std::string path = dir.File(delimiter == '\t' ? "q.txt" : "q.csv");
        std::ofstream(path, std::ios::binary) << bytes;

        std::vector<std::string> expected;
        // Python returns line ends as they were written, so its expected rows use the values
        // unchanged, unlike the importer's below.
        for (const std::string& value : values)
            expected.push_back(Hex("before") + " " + Hex(value) + " " + Hex("after"));
        EXPECT_EQ(PythonRows(path, delimiter), expected);

        CDiskFile file(path, CDiskFile::readOnly);
        CDelimitedReader reader(file, ReaderOptions{true, false, delimiter});
        CDelimitedLine line;
        line.SetDelimiter(delimiter);
        std::string record, field;
        for (const std::string& value : values) {
            // A value with a line end must still come back as one record; a reader that split it
            // would be out of step with the values from here on.
            ASSERT_EQ(reader.Next(record), CDelimitedReader::kRecord) << value;
            line.Load(record, true);
            std::vector<std::string> fields;
            while (line.NextField(field))
                fields.push_back(CleanField(field, true));
            // The importer's result is compared in stored form, where "a\r\nb" has become "a\rb".
            EXPECT_EQ(fields, (std::vector<std::string>{"before", StoredLineEnds(value), "after"})) << Hex(value);
        }
        // The final line end must not produce one more, empty record.
        EXPECT_EQ(reader.Next(record), CDelimitedReader::kEnd);
    }
}

// Files as other programs and hands write them, quotes inside unquoted
// fields among them, read into the same fields as python3's csv module
// reads them.
TEST(HandMadeQuotes, ReadAsPythonsCsvReadsThem)
{
    CTempDir dir;
    for (const char delimiter : {'\t', ','}) {
        const std::string d(1, delimiter);
        // Quotes inside an unquoted field, as in 24", are plain text. In row 2 a quoted field
        // holds the delimiter and doubled quotes, row 3 runs over two lines, row 4 has a field
        // that is one quote and a field that is just the delimiter, and row 5 ends in an empty
        // quoted field.
        const std::string bytes = "1" + d + "Monitor 24\" flickers" + d + "x\r\n" +
                                  "2" + d + "a 3\" gap and 5\" screws" + d + "\"with " + d +
                                  " and \"\"doubled\"\"\"\r\n" +
                                  "3" + d + "\"two\r\nlines\"" + d + "ends\"\r\n" +
                                  "4" + d + "\"\"\"\"" + d + "\"" + d + "\"\r\n" +
                                  "5" + d + "mid\"dle" + d + "\"\"\r\n";
        const std::string path = dir.File(delimiter == '\t' ? "h.txt" : "h.csv");
        std::ofstream(path, std::ios::binary) << bytes;
        const std::vector<std::string> python = PythonRows(path, delimiter);

        CDiskFile file(path, CDiskFile::readOnly);
        CDelimitedReader reader(file, ReaderOptions{true, false, delimiter});
        CDelimitedLine line;
        line.SetDelimiter(delimiter);
        std::string record, field;
        Rows ours;
        while (reader.Next(record) == CDelimitedReader::kRecord) {
            line.Load(record, true);
            // The row is added before its fields, which are then appended to the last row.
            ours.emplace_back();
            while (line.NextField(field))
                ours.back().push_back(CleanField(field, true));
        }
        // Python keeps CR LF in a quoted field; the store keeps one CR.
        std::vector<std::string> expected = python;
        // Guards the index 2 used below for the third row, should Python return fewer rows.
        ASSERT_EQ(expected.size(), 5u);
        expected[2] = Hex("3") + " " + Hex("two\rlines") + " " + Hex("ends\"");
        // Confirms that the replaced row differed from Python's in nothing but the line end.
        EXPECT_EQ(python[2], Hex("3") + " " + Hex("two\r\nlines") + " " + Hex("ends\""));
        EXPECT_EQ(HexRows(ours), expected);
    }
}

// Supplies four persons with awkward names and short helpers for building defects with events. The
// defects live in the fixture's document; a test exports them through one dialog and imports the
// file into a second document of its own.
class ExchangeRoundTrip : public ExchangeTest {
protected:
    void SetUp() override
    {
        // Qt needs its application object before a widget is created, and the tests here open
        // dialogs.
        EnsureApplication();
        ExchangeTest::SetUp();
        // The mapping outlives a single dialog, so it is set back to the defaults; otherwise
        // columns chosen by an earlier import would carry over into this test.
        RunImportMapping() = ImportMapping{DefaultImportRows(), ImportOptions{}};
        // The names test how a full name is split: a first name of two words, a last name of two
        // words, and letters beyond ASCII. The literal for the last one is broken after \x87
        // because the "a" that follows would be read as another hex digit.
        ann = AddPerson("Ann", "Lee");
        mary = AddPerson("Mary Ann", "Smith");
        dick = AddPerson("Dick", "van Dyke");
        carl = AddPerson("\xC3\x87" "arl", "\xC3\x9Cnal");
    }
    uint32_t Value(uint32_t kind, const std::string& name) { return doc->AddListValue(kind, name); }
    // A day of 2023 at 14:30, so that dates carry a time of day too.
    static uint32_t Day(int month, int day) { return DateToSeconds(2023, month, day, 14, 30, 0); }
    CDefect* Numbered(uint32_t number, const std::string& summary)
    {
        CDefect* d = AddDefect(summary, "", number);
        return d;
    }
    template <class Event, class... Args>
    static void Add(CDefect* d, Args... args)
    {
        d->AddEvent(std::make_unique<Event>(args...));
    }
    // Returned by value, so a caller keeps it in a variable before passing its address to an
    // event.
    static CLongText Notes(const std::string& text)
    {
        CLongText notes;
        notes.SetString(text);
        return notes;
    }
    // Writes the changed record back to its table. The ASSERT leaves just this helper on failure;
    // the calling test goes on.
    void Store(CDefect* d) { ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(d), dbOK); }

    CUser* ann = nullptr;
    CUser* mary = nullptr;
    CUser* dick = nullptr;
    CUser* carl = nullptr;
};

TEST_F(ExchangeRoundTrip, EveryFieldComesBackWithItsStatusAndEvents)
{
    // Defect 1 has nothing set; defect 2 every field of its own and of an
    // estimate, a comment and an assignment, in awkward texts; the others
    // walk the workflow.
    Numbered(1, "Open and bare");

    CDefect* full = Numbered(2, "Quotes \"here\", commas,\ttabs and \xC3\xBCn\xC3\xAF" "c\xC3\xB6" "de");
    full->SetTypeId(Value(kKindType, "Crash, \"hard\""));
    full->SetPriorityId(Value(kKindPriority, "H\xC3\xB6g"));
    full->SetProductId(Value(kKindProduct, "Orv\tDesk"));
    full->SetComponentId(Value(kKindComponent, "UI/Dialogs"));
    full->SetSeverityId(Value(kKindSeverity, "Major"));
    full->SetDispositionId(Value(kKindDisposition, "Deferred"));
    // The text is 200 + 7 + 100 = 307 bytes before the cut, which trims it to the field's limit
    // without splitting a character.
    full->SetReference(Utf8Cut(std::string(200, 'r') + ",\"ref\"\r" + std::string(100, 's'), CDefect::kReferenceMax));
    full->SetWorkaround("  blanks around  ");
    full->SetDuplicate(true);
    full->SetEnteredById(mary->GetId());
    full->SetDateEntered(Day(2, 4));
    CReportedBy* entry = full->GetReportedBy(1);
    entry->SetReporterId(ann->GetId());
    entry->SetDateFound(Day(2, 3));
    entry->SetVersion("1.0, \"beta\"");
    entry->SetReproducedId(Value(kKindReproducible, "Always"));
    // Mixes CR LF and a lone LF on purpose; both must come back as one CR.
    entry->SetSteps("1. open\r\n2. \"save\"\n3. done");
    std::string description;
    // Builds a text of exactly the longest length, 32767 bytes. The cut to one byte less may drop
    // a further byte to keep an \xC3\xA9 whole, so after the "x" the loop pads with "y" until the
    // length is exact. The running size in the lines makes them differ, which exposes lost or
    // repeated pieces.
    while (description.size() < CLongText::kMaxLength)
        description += "Line \"" + std::to_string(description.size()) + "\",\tcaf\xC3\xA9\r";
    description = Utf8Cut(description, CLongText::kMaxLength - 1) + "x";
    while (description.size() < CLongText::kMaxLength)
        description += "y";
    ASSERT_EQ(description.size(), 32767u);
    entry->SetComments(description);
    // Comes after the report's fields are set, since it copies them to the defect itself.
    full->CopyFromFirstReport();
    Add<CEstimateEvent>(full, dick->GetId(), Day(2, 5), nullptr, 2.5, Day(3, 1), "2.0");
    const CLongText comment = Notes("A comment, with \"quotes\"\rand a line");
    Add<CCommentEvent>(full, ann->GetId(), Day(2, 6), &comment);
    Add<CAssignEvent>(full, dick->GetId(), Day(2, 7), nullptr);
    Store(full);

    // Two resolutions, so that defect 7, fixed with one and closed with the other, shows whether
    // the import mixes up the two columns.
    const uint32_t fixed = Value(kKindResolution, "Fixed");
    const uint32_t wontFix = Value(kKindResolution, "Won't fix");
    const CLongText fixNotes = Notes("fixed\tby a patch");
    const CLongText released = Notes("Released, \"finally\"");
    const CLongText closeNotes = Notes("Not a bug,\r\"really\"");

    CDefect* d = Numbered(3, "Fixed with release notes");
    Add<CFixEvent>(d, carl->GetId(), Day(3, 1), &fixNotes, 1.5, uint8_t(1), uint8_t(0), fixed, "1.1");
    Add<CReleaseNotesEvent>(d, carl->GetId(), Day(3, 2), &released, "1.1.0 release candidate, build 42");
    Store(d);
    d = Numbered(4, "Passed verification");
    Add<CFixEvent>(d, carl->GetId(), Day(3, 1), nullptr, -1.0, uint8_t(0), uint8_t(1), fixed, "");
    Add<CVerifyEvent>(d, ann->GetId(), Day(3, 2), nullptr, uint8_t(1));
    Store(d);
    d = Numbered(5, "Failed verification");
    Add<CFixEvent>(d, carl->GetId(), Day(3, 1), nullptr, -1.0, uint8_t(0), uint8_t(0), fixed, "");
    Add<CVerifyEvent>(d, ann->GetId(), Day(3, 2), nullptr, uint8_t(0));
    Store(d);
    d = Numbered(6, "Closed without a fix");
    Add<CCloseEvent>(d, mary->GetId(), Day(4, 1), &closeNotes, wontFix);
    Store(d);
    d = Numbered(7, "Fixed, verified and closed");
    Add<CFixEvent>(d, carl->GetId(), Day(3, 1), nullptr, 3.0, uint8_t(0), uint8_t(0), fixed, "1.1");
    Add<CVerifyEvent>(d, ann->GetId(), Day(3, 2), nullptr, uint8_t(1));
    Add<CCloseEvent>(d, mary->GetId(), Day(3, 3), nullptr, wontFix);
    Store(d);
    // The fix and the close have to survive the import together with the re-opening that follows
    // them.
    d = Numbered(8, "Re-opened");
    Add<CFixEvent>(d, carl->GetId(), Day(3, 1), &fixNotes, 2.0, uint8_t(1), uint8_t(0), fixed, "1.2");
    Add<CCloseEvent>(d, mary->GetId(), Day(3, 2), &closeNotes, fixed);
    Add<CReopenEvent>(d, dick->GetId(), Day(3, 3), nullptr);
    Store(d);
    // Two fixes around one verification. A line of the file has room for one fix, so the one of
    // March 3 with version 1.3 is what can come back.
    d = Numbered(9, "Fixed again after it passed");
    Add<CFixEvent>(d, carl->GetId(), Day(3, 1), nullptr, 1.0, uint8_t(0), uint8_t(0), fixed, "1.2");
    Add<CVerifyEvent>(d, ann->GetId(), Day(3, 2), nullptr, uint8_t(1));
    Add<CFixEvent>(d, dick->GetId(), Day(3, 3), &fixNotes, 2.0, uint8_t(0), uint8_t(0), wontFix, "1.3");
    Store(d);
    d = Numbered(10, "Fixed again after it failed");
    Add<CFixEvent>(d, carl->GetId(), Day(3, 1), nullptr, 1.0, uint8_t(0), uint8_t(0), fixed, "1.2");
    Add<CVerifyEvent>(d, ann->GetId(), Day(3, 2), nullptr, uint8_t(0));
    Add<CFixEvent>(d, dick->GetId(), Day(3, 3), nullptr, -1.0, uint8_t(0), uint8_t(0), fixed, "1.3");
    Store(d);

    // What the import cannot rebuild from one line: several events of a
    // kind become one, the last of each.
    const std::map<uint32_t, std::vector<std::string>> rebuilt = {
        {9, {"4 passed", "3"}},
        {10, {"4 failed", "3"}},
    };
    // Columns the import does not rebuild: Last Modified is the store's own
    // time stamp.
    const std::vector<uint16_t> notCompared = {kDefectLastModified};

    // The source's texts, taken while it is the program's document.
    struct Snapshot {
        uint32_t number;
        std::vector<std::string> fields;
        uint16_t status;
        std::vector<std::string> events;
    };
    // Taken once, before the loop makes other documents. Field positions count from 1, so position
    // p is found at fields[p - 1].
    std::vector<Snapshot> source;
    for (uint32_t i = 1; i <= DefectCount(); ++i) {
        Snapshot shot{DefectAt(i)->GetNumber(), {}, DefectAt(i)->GetStatus(), Events(*DefectAt(i))};
        for (uint16_t position = 1; position <= kDefectFieldCount; ++position)
            shot.fields.push_back(FieldText(*DefectAt(i), uint16_t(GetDefectFieldInfo(position)->field)));
        source.push_back(shot);
    }
    const uint32_t sourceDefects = DefectCount();
    for (const char delimiter : {'\t', ','}) {
        // The previous pass worked with a target document; the source is made current again before
        // it is exported.
        CDBDocBase::SetCurrent(doc.get());
        SCOPED_TRACE(delimiter == '\t' ? "TAB" : "comma");
        const std::string path = dir.File(delimiter == '\t' ? "all.txt" : "all.csv");
        {
            CExportDialog dialog(*doc, nullptr, kKindDefect);
            // The dialog must start with all fields chosen, as the columns are later matched by
            // position.
            ASSERT_EQ(dialog.Session().Settings().entries.size(), size_t(kDefectFieldCount));
            (delimiter == '\t' ? dialog.TabButton() : dialog.CommaButton())->setChecked(true);
            // The answer is set up before accept, which asks for the file name.
            files.Answer(path);
            dialog.accept();
        }

        // Both readers see the heading line and one line per defect with
        // each field's text as the defect gives it.
        const Rows rows = ReadCsv(Read(path), delimiter);
        // One row more than there are defects, for the headings. rows[0] holds them, so rows[i]
        // belongs to the defect at i, counted from 1.
        ASSERT_EQ(rows.size(), sourceDefects + 1);
        EXPECT_EQ(PythonRows(path, delimiter), HexRows(rows));
        for (uint32_t i = 1; i <= sourceDefects; ++i) {
            ASSERT_EQ(rows[i].size(), size_t(kDefectFieldCount));
            for (uint16_t position = 1; position <= kDefectFieldCount; ++position) {
                // Compared without FieldText, which would turn line ends into CR: the file must
                // hold the text exactly as the defect gives it.
                std::string text;
                CLongText longText;
                const uint16_t field = uint16_t(GetDefectFieldInfo(position)->field);
                DefectAt(i)->GetFieldText(field, text, &longText);
                EXPECT_EQ(rows[i][position - 1], text.empty() ? longText.GetString() : text)
                    << "defect " << i << " field " << field;
            }
        }

        CDBDoc target;
        ASSERT_TRUE(target.NewProject(dir.File(delimiter == '\t' ? "tab.ovr" : "comma.ovr"), 0));
        // Counted before the import, because a new project already has persons of its own.
        const uint32_t targetPersons = target.GetUserTable()->GetCount();
        {
            CImportDialog dialog(target);
            (delimiter == '\t' ? dialog.TabButton() : dialog.CommaButton())->click();
            dialog.SetFile(path);
            // The heading line is seen as one: it is left out and names the
            // columns; only Defect Number is ticked by hand.
            EXPECT_TRUE(dialog.IgnoreFirst()->isChecked());
            // The count leaves the heading line out: 11 rows in the file, 10 records to preview.
            EXPECT_EQ(dialog.PreviewLabel()->text().toStdString(),
                      "Previewing record 1 of " + std::to_string(sourceDefects));
            // Makes the indexing below valid.
            ASSERT_GE(dialog.Rows().size(), size_t(kDefectFieldCount));
            int numberRow = -1;
            for (size_t i = 0; i < size_t(kDefectFieldCount); ++i) {
                const int32_t field = GetDefectFieldInfo(uint16_t(i + 1))->field;
                // A row is either matched to the field at its own position or left unmatched with
                // -1, as for columns the import cannot take. A match to another field fails.
                if (dialog.Rows()[i].field != -1) {
                    EXPECT_EQ(dialog.Rows()[i].field, field) << i;
                }
                if (field == kDefectNumber)
                    numberRow = int(i);
            }
            // The second row previews the summary of the first defect, which proves the first data
            // line is shown and not the headings.
            EXPECT_EQ(dialog.MappingList()->RowTexts()[1], "Open and bare");
            // The space key toggles the tick of the current row, so the row is selected first.
            // Without the number the defects could not be matched to their sources below.
            dialog.MappingList()->SetCurrentRow(numberRow);
            QTest::keyClick(dialog.MappingList(), Qt::Key_Space);
            dialog.accept();
        }
        // The message accounts for what did not come in: the heading line and eight columns that
        // have no place in the import.
        EXPECT_EQ(ui.Texts().back(), std::to_string(sourceDefects) + " defects were imported from " + path +
                                         ".\n\nRecord 1 was left out as the file's headings.\n\nThe columns "
                                         "\"Test Config\", \"How Many\", \"Work Around?\", \"Last Modified\", "
                                         "\"Company\", \"Found By Group\", \"Attachments?\", \"Last Comments\" "
                                         "were not imported.");
        ASSERT_EQ(target.GetDefectTable()->GetCount(), sourceDefects);

        for (const Snapshot& before : source) {
            const CDefect* after = nullptr;
            for (uint32_t k = 1; k <= target.GetDefectTable()->GetCount(); ++k) {
                // Matched by number and not by position, so the check does not rely on the order
                // in which the target keeps its defects.
                auto* candidate = static_cast<CDefect*>(target.GetDefectTable()->RecordAt(k));
                if (candidate->GetNumber() == before.number)
                    after = candidate;
            }
            ASSERT_TRUE(after) << before.number;
            SCOPED_TRACE("defect " + std::to_string(before.number));
            for (uint16_t position = 1; position <= kDefectFieldCount; ++position) {
                const uint16_t field = uint16_t(GetDefectFieldInfo(position)->field);
                // Last Modified alone is skipped. The other columns the import leaves out, such as
                // "How Many" or "Last Comments", are still compared, so they must follow correctly
                // from what was rebuilt.
                if (std::find(notCompared.begin(), notCompared.end(), field) == notCompared.end()) {
                    EXPECT_EQ(FieldText(*after, field), before.fields[position - 1]) << "field " << field;
                }
            }
            EXPECT_EQ(after->GetStatus(), before.status);
            const auto it = rebuilt.find(before.number);
            EXPECT_EQ(Events(*after), it == rebuilt.end() ? before.events : it->second);
        }

        // Persons and list values only for real names: the four persons
        // once each, no "<not set>" value anywhere.
        EXPECT_EQ(target.GetUserTable()->GetCount(), targetPersons + 4);
        for (uint32_t kind : {kKindType, kKindPriority, kKindProduct, kKindComponent, kKindSeverity,
                              kKindDisposition, kKindReproducible, kKindResolution}) {
            CDBRecordList* values = target.GetTable(kind);
            for (uint32_t v = 1; v <= values->GetCount(); ++v) {
                std::string name;
                values->RecordAt(v)->GetName(name);
                // "<not set>" is the text of an empty choice in the file; taken literally, it
                // would become a list value of that name.
                EXPECT_NE(name, "<not set>") << kind;
            }
        }
        ASSERT_TRUE(target.CloseProject());
    }
    // The target is gone at this point, so the fixture's document is made current again for
    // whatever runs after the loop.
    CDBDocBase::SetCurrent(doc.get());
}

// A date of every year the store holds, and a person whose last name holds
// a comma, through the export and the import into a fresh project with the
// same order of names: the dates as written, the person by first and last
// name (both orders show the same text for two different splits).
TEST_F(ExchangeRoundTrip, DatesOfEveryYearAndANameWithACommaComeBack)
{
    CUser* jr = AddPerson("J\xC3\xB6hn", "Smith, Jr");
    std::vector<uint32_t> dates;
    for (int year = 1980; year <= 2060; ++year) {
        // The store's dates end in February 2040; the years after it are
        // read back at the locale's level (tests/platform).
        const uint32_t date = DateToSeconds(year, year == 2040 ? 1 : 6, 15, 0, 0, 0);
        // Years the store cannot hold are passed over, here those after 2040.
        if (date == 0 || date == kDateNotSet)
            continue;
        CDefect* d = AddDefect("year " + std::to_string(year));
        CReportedBy* entry = d->GetReportedBy(1);
        entry->SetDateFound(date);
        entry->SetReporterId(jr->GetId());
        d->CopyFromFirstReport();
        Store(d);
        // Filled in rising years without a gap, which lets the check below find a date at index
        // year - 1980.
        dates.push_back(date);
    }
    // 61 dates prove that no year from 1980 to 2040 was skipped; a gap would shift the index used
    // below.
    ASSERT_EQ(dates.size(), 2040u - 1980u + 1);
    for (const uint16_t lastNameFirst : {1, 0}) {
        SCOPED_TRACE(lastNameFirst ? "last name first" : "first name first");
        CDBDocBase::SetCurrent(doc.get());
        // The order of names decides the text written: "Smith, Jr, J\xC3\xB6hn" or "J\xC3\xB6hn
        // Smith, Jr". In the first form the name has two commas, and the split belongs at the last
        // one.
        doc->SetLastNameFirst(lastNameFirst);
        const std::string path = dir.File(lastNameFirst ? "last.txt" : "first.txt");
        {
            CExportDialog dialog(*doc, nullptr, kKindDefect);
            files.Answer(path);
            dialog.accept();
        }
        EXPECT_NE(Read(path).find(lastNameFirst ? "Smith, Jr, J\xC3\xB6hn" : "J\xC3\xB6hn Smith, Jr"),
                  std::string::npos);
        CDBDoc target;
        ASSERT_TRUE(target.NewProject(dir.File(lastNameFirst ? "last.ovr" : "first.ovr"), 0));
        // Set before the import, which has to read names in the order the export wrote them.
        target.SetLastNameFirst(lastNameFirst);
        {
            CImportDialog dialog(target);
            dialog.SetFile(path);
            dialog.accept();
        }
        ASSERT_EQ(target.GetDefectTable()->GetCount(), dates.size());
        for (uint32_t i = 1; i <= target.GetDefectTable()->GetCount(); ++i) {
            const auto* d = static_cast<CDefect*>(target.GetDefectTable()->RecordAt(i));
            SCOPED_TRACE(d->GetSummary());
            // The summary is "year 1980" and the like; the number starts after the five characters
            // of "year ".
            const int year = std::stoi(d->GetSummary().substr(5));
            EXPECT_EQ(d->GetReportedBy(1)->GetDateFound(), dates[size_t(year - 1980)]);
            const auto* person = static_cast<CUser*>(target.GetUserTable()->FindById(d->GetFoundById()));
            // Stops here if the finder was not imported, since the lines below use the pointer.
            ASSERT_TRUE(person);
            std::string first, last;
            person->GetFirstName(first);
            person->GetLastName(last);
            // First and last name are checked apart: a wrong split, such as "Smith" and "Jr,
            // J\xC3\xB6hn", could still show the same full name.
            EXPECT_EQ(first, "J\xC3\xB6hn");
            EXPECT_EQ(last, "Smith, Jr");
        }
        ASSERT_TRUE(target.CloseProject());
    }
    // Hands the current document back to the fixture's after the last target has been closed.
    CDBDocBase::SetCurrent(doc.get());
}

}  // namespace
