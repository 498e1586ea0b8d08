/*
 * Imports small delimited texts into a project and checks three things against each other: the
 * stored records, the returned result and the text shown to the user. The fixture writes the text
 * to a file, counts its records and runs the import; the tests then find the defects by their
 * summary. Some tests keep a second document open on the same file and let it act at a chosen
 * moment, either when the file lock is asked for or when an assignee is told. They then look at
 * the file for duplicates. Person names and import templates are checked at the end.
 */
#include "exchange/DelimitedExport.h"
#include "exchange/DelimitedImport.h"
#include "exchange/DelimitedReader.h"
#include "app/DefectNumbering.h"
#include "app/DefectWrites.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "tests/exchange/ExchangeTestSupport.h"
#include "tests/exchange/WrittenDates.h"
#include "platform/FileSystem.h"
#include "store/FileFormat.h"
#include "tests/support/ManualClock.h"
#include "tests/support/NumberLocale.h"
#include "tests/support/ServiceGuard.h"

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

// Files whose file lock, each time it is asked for, first lets the hook
// run: another instance's write lands right before this one takes it.
class CBeforeFileLock : public IFileSystem {
public:
    // True when it is done and is not to run again. Shared with the files,
    // which may outlive this.
    std::shared_ptr<std::function<bool()>> hook = std::make_shared<std::function<bool()>>();
    // Each file gets the shared pointer and not a copy of the function, so a hook set after the
    // project was opened still reaches the files that are already open.
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CHookedFile>(path, mode, hook);
    }

private:
    class CHookedFile : public CDiskFile {
    public:
        CHookedFile(const std::string& path, OpenMode mode, std::shared_ptr<std::function<bool()>> hook)
            : CDiskFile(path, mode), m_hook(std::move(hook))
        {
        }
        // The hook runs inside the request, before the real lock is tried. The other instance can
        // therefore take the lock, write and let it go, and this one then asks for it as usual.
        bool TryLockByte(uint64_t offset, bool exclusive = true) override
        {
            // A clock that jumps would have this one take a long waiter's
            // turn, and the other instance would wait behind it.
            if (offset == dbfmt::kLockByteBase + dbfmt::kTurnByte)
                return false;
            // A reference to the shared function: clearing it below ends the hook for all files
            // opened through this file system, not just this one.
            std::function<bool()>& hook = *m_hook;
            // The order of the tests matters: the hook is called only for an exclusive request of
            // the file lock byte, and only while one is set. It is cleared after it has returned,
            // so a running function is not destroyed. A hook that returns false stays and runs
            // again at the next request.
            if (exclusive && offset == dbfmt::kLockByteBase + dbfmt::kFileLockByte && hook && hook())
                hook = nullptr;
            return CDiskFile::TryLockByte(offset, exclusive);
        }

    private:
        std::shared_ptr<std::function<bool()>> m_hook;
    };
};

class CAssignMail : public CRecordingMail {
public:
    // Notes whom the import tells and then lets the test act, in the middle of the import, through
    // onAssign.
    uint16_t NotifyAssignedUser(CDBDoc&, CUser* assigned, CDefect& defect) override
    {
        assignees.push_back(assigned->GetId());
        if (onAssign)
            onAssign();
        return 0;
    }
    std::vector<uint32_t> assignees;
    // Empty unless a test sets it, in which case it runs once for each assignee told, after the id
    // was noted.
    std::function<void()> onAssign;
};

class DelimitedImportTest : public ExchangeTest {
protected:
    // The position of a field in the list is its column in the file. The name "x" is the same for
    // all rows, so the tests rely on the field id alone.
    static std::vector<FieldListEntry> Rows(std::initializer_list<int32_t> fields)
    {
        std::vector<FieldListEntry> rows;
        for (int32_t f : fields)
            rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
        return rows;
    }
    // Each call overwrites the same in.txt, whose path the expected texts repeat.
    ImportResult Import(const std::string& bytes, const std::vector<FieldListEntry>& rows, ImportOptions options = {})
    {
        const std::string path = dir.File("in.txt");
        std::ofstream(path, std::ios::binary) << bytes;
        CDiskFile file(path, CDiskFile::readOnly);
        // The count is made with the same quoting and delimiter as the import. With others, a
        // quoted line end or a delimiter could be read differently and the total would not fit the
        // records.
        const auto total =
            uint32_t(CountDelimitedRecords(file, {options.quoted != 0, false, char(options.delimiter)}).size());
        return ImportTextFile(*doc, path, rows, options, total);
    }
    uint32_t LastNumber()
    {
        uint32_t n = 0;
        // EXPECT and not ASSERT, since ASSERT returns without a value and so cannot be used in a
        // function that returns a number.
        EXPECT_EQ(doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, n), 0u);
        return n;
    }
    uint32_t ListCount(uint32_t kind) { return doc->GetTable(kind)->GetCount(); }
    // The ids of the list values of that name, as the document holds them.
    std::vector<uint32_t> ValueIds(uint32_t kind, const std::string& name)
    {
        // Collects all matches and not just the first, so that a value stored twice shows as two
        // ids. Records are counted from 1.
        std::vector<uint32_t> ids;
        for (uint32_t i = 1; i <= ListCount(kind); ++i) {
            std::string held;
            doc->GetTable(kind)->RecordAt(i)->GetName(held);
            if (held == name)
                ids.push_back(doc->GetTable(kind)->RecordAt(i)->GetId());
        }
        return ids;
    }
    // A new shared project at path, closed here unless kept open, with bob
    // (no password) logged on to it in other.
    void MakeSharedOpenedByBob(const std::string& path, bool keepOpen = false)
    {
        // An ASSERT that fails in here leaves only this helper, which is why the callers wrap it
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(doc->CloseProject());
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 1));
        auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        bob->SetLogin("bob");
        bob->SetPassword("");
        // Bob must be stored before other can log on as him below.
        ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
        // When closed here, doc is left without a project, and the test opens a new document
        // itself, once its own file system is in place.
        if (!keepOpen)
            ASSERT_TRUE(doc->CloseProject());
        other = std::make_unique<CDBDoc>();
        ASSERT_TRUE(other->OpenProject(path, "bob", ""));
    }
    // Declared before its guard: members are destroyed in reverse order, so the guard goes first
    // and the service is no longer in use when it is destroyed.
    CAssignMail assignMail;
    CServiceGuard<IMailService> mailGuard{SetMailService, &assignMail};
};

TEST_F(DelimitedImportTest, FieldsPersonsAndListValues)
{
    // Defects the file assigns to nobody go to the project's given person,
    // who is told; the file's own assignments are not announced.
    CUser* ann = AddPerson("Ann", "Lee");
    // Both settings are needed: the rule turns on the assignment of new defects, and the assignee
    // says to whom. The same pair is used further down to be called back for each stored defect.
    doc->GetProjectInfo()->m_newDefectRule = 2;
    doc->GetProjectInfo()->m_newDefectAssignee = ann->GetId();
    const uint32_t persons = doc->GetUserTable()->GetCount();
    const uint32_t types = ListCount(kKindType);
    const uint32_t before = DefectCount();
    const auto rows = Rows({kDefectSummary, kDefectType, kDefectFoundBy, kDefectAssignedTo, kDefectDocumentation,
                            kDefectDateEntered, kDefectDescription});
    // The persons are written in both orders and in other letter cases, and the types too, so each
    // must match what an earlier record has made. The third record has only a type and "No", which
    // is not enough for a defect, though its type is still added to the list.
    const std::string file =
        "one\tBugType\tSmith, John\t\tMaybe\t\tdesc\r\n"
        "two\tbugtype\tuNkNoWn\tjohn smith\tYes\t\t\r\n"
        "\tLonelyType\t\t\tNo\t\t\r\n"  // no field that carries data: dropped
        "\t\t\t\t\t\t\"first line\rsecond\"\r\n";
    const ImportResult r = Import(file, rows);
    EXPECT_EQ(r.imported, 3u);
    ASSERT_EQ(DefectCount(), before + 3);
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons + 1);  // John Smith made once
    EXPECT_EQ(ListCount(kKindType), types + 2);                // BugType and LonelyType stay

    // Records one and two name the type in different letter cases and must share one list value.
    CDefect* one = DefectBySummary("one");
    CDefect* two = DefectBySummary("two");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->GetTypeId(), two->GetTypeId());
    EXPECT_NE(one->GetFoundById(), 0u);
    EXPECT_EQ(one->GetAssignedToId(), ann->GetId());
    EXPECT_FALSE(one->GetAffectsDocumentation());  // "Maybe": no fix event
    EXPECT_EQ(one->GetFixedById(), 0u);
    EXPECT_TRUE(two->GetAffectsDocumentation());
    uint32_t assignedInFile = 0;
    // Keeps the person of the last assign event. It must be the same John Smith the first record
    // made as its finder, since "Smith, John" and "john smith" name one person.
    for (uint32_t i = 1; i <= two->GetEventCount(); ++i)
        if (two->GetEvent(i)->m_type == kEventAssign)
            assignedInFile = two->GetEvent(i)->m_person;
    EXPECT_EQ(assignedInFile, one->GetFoundById());
    EXPECT_EQ(one->GetDateEntered(), kDateNotSet);  // an empty mapped column
    EXPECT_EQ(two->GetFoundById(), 0u);
    EXPECT_TRUE(DefectBySummary("first line"));      // from the description, not cut: no "..."
    // Ann is told twice, for the first and the last record. The second has an assignee from the
    // file, so it makes no call, and the third was never stored.
    EXPECT_EQ(assignMail.assignees, (std::vector<uint32_t>{ann->GetId(), ann->GetId()}));
    EXPECT_EQ(ui.Texts().back(), "3 defects were imported from " + dir.File("in.txt") +
                                     ".\n\n1 record carried no data and was left out: 3.");
    EXPECT_EQ(r.emptyCount, 1u);
    EXPECT_EQ(lists.Find(kListDefects) ? lists.Find(kListDefects)->calls.back() : "Refresh 1", "Refresh 1");
}

// A date past the last day the project can hold becomes no other day:
// the field stays unset and the box names it.
TEST_F(DelimitedImportTest, DatesPastTheLastDayAreLeftUnsetAndNamed)
{
    // The first date is the last day that is taken, and the second is the day after it, so the
    // limit is tested on both of its sides.
    const ImportResult r = Import("a\t2040-02-06\r\nb\t2040-02-07\r\nc\t2040-12-31\r\nd\t2041-01-01\r\n",
                                  Rows({kDefectSummary, kDefectDateFound}));
    EXPECT_EQ(r.imported, 4u);
    EXPECT_EQ(DefectBySummary("a")->GetReportedBy(1)->GetDateFound(), DateToSeconds(2040, 2, 6, 0, 0, 0));
    for (const char* summary : {"b", "c", "d"})
        EXPECT_EQ(DefectBySummary(summary)->GetReportedBy(1)->GetDateFound(), kDateNotSet) << summary;
    EXPECT_EQ(ui.Texts().back(), "4 defects were imported from " + dir.File("in.txt") +
                                     ".\n\n3 dates name no day the project can hold and were left unset. " +
                                     LastDateNote() +
                                     "\nRecord 2: the Date Found \"2040-02-07\"."
                                     "\nRecord 3: the Date Found \"2040-12-31\"."
                                     "\nRecord 4: the Date Found \"2041-01-01\".");
    // Something was left out, so the box warns, although all four defects were imported.
    EXPECT_EQ(ui.shown.back().icon, MsgIcon::exclamation);
}

// Each date as other programs write it is read as its day whatever the
// locale, or told as unread; none is told as out of range or stored as
// another day.
TEST_F(DelimitedImportTest, DatesAsOtherProgramsWriteThemAreReadInEveryLocale)
{
    const auto& dates = WrittenDates();
    for (const auto& [name, locale] : TwoLocales()) {
        SCOPED_TRACE(name);
        CQtLocaleScope scope(locale);
        std::string file;
        std::string unread;
        uint32_t unreadCount = 0;
        // The expected text is built along with the file. A table entry whose year is 0 marks a
        // date that must be told as unread. The locale's name goes into each summary, since both
        // passes import into the same project and look defects up by it.
        for (size_t i = 0; i < dates.size(); ++i) {
            file += name + std::to_string(i) + "\t" + dates[i].text + "\r\n";
            if (!dates[i].day.year) {
                ++unreadCount;
                unread += "\nRecord " + std::to_string(i + 1) + ": the Date Found \"" + dates[i].text + "\".";
            }
        }
        ui.Clear();
        const ImportResult r = Import(file, Rows({kDefectSummary, kDefectDateFound}));
        EXPECT_EQ(r.imported, dates.size());
        for (size_t i = 0; i < dates.size(); ++i) {
            SCOPED_TRACE(dates[i].text);
            CDefect* d = DefectBySummary(name + std::to_string(i));
            ASSERT_TRUE(d);
            const CalendarDate& day = dates[i].day;
            EXPECT_EQ(d->GetReportedBy(1)->GetDateFound(),
                      day.year ? DateToSeconds(day.year, day.month, day.day, 0, 0, 0) : kDateNotSet);
        }
        // Dates that cannot be read have their own count and text. This one is for dates past the
        // last day, and must stay 0 although some dates were left unset.
        EXPECT_EQ(r.unsetDateCount, 0u);
        EXPECT_EQ(ui.Texts().back(), std::to_string(dates.size()) + " defects were imported from " +
                                         dir.File("in.txt") + ".\n\n" + std::to_string(unreadCount) +
                                         " dates could not be read as days and were left unset:" + unread);
    }
}

// A heading that gives the order of the numbers decides it, in any locale.
TEST_F(DelimitedImportTest, AHeadingsDateOrderDecidesTheNumbers)
{
    for (const auto& [name, locale] : TwoLocales()) {
        SCOPED_TRACE(name);
        CQtLocaleScope scope(locale);
        ImportOptions options;
        // The heading is not imported as a record, yet its text still gives the order of the
        // numbers.
        options.ignoreFirst = 1;
        // The two columns write the same day in opposite orders: 01/12/26 and 12/01/26 both mean 1
        // December 2026, 05/04/2026 and 04/05/2026 both 5 April. A reader that went by one
        // locale's order would get one of the columns wrong.
        const ImportResult r = Import("Summary\tDate Found (DD/MM/YY)\tDate Entered (MM/DD/YY)\r\n" + name +
                                          "a\t01/12/26\t12/01/26\r\n" + name + "b\t05/04/2026\t04/05/2026\r\n",
                                      Rows({kDefectSummary, kDefectDateFound, kDefectDateEntered}), options);
        EXPECT_EQ(r.imported, 2u);
        CDefect* a = DefectBySummary(name + "a");
        CDefect* b = DefectBySummary(name + "b");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->GetReportedBy(1)->GetDateFound(), DateToSeconds(2026, 12, 1, 0, 0, 0));
        EXPECT_EQ(a->GetDateEntered(), DateToSeconds(2026, 12, 1, 0, 0, 0));
        EXPECT_EQ(b->GetReportedBy(1)->GetDateFound(), DateToSeconds(2026, 4, 5, 0, 0, 0));
        EXPECT_EQ(b->GetDateEntered(), DateToSeconds(2026, 4, 5, 0, 0, 0));
    }
}

// The order of the numbers where nothing but the locale gives it: its
// own order of day and month; and where the year is not last in it, a
// date of two-digit numbers is told as one the file does not decide.
TEST_F(DelimitedImportTest, TheLocalesOrderDecidesAmbiguousNumbersAndAYearFirstOrderIsTold)
{
    // told says whether the box must ask the user to check the date. A four-digit year settles
    // which number is the year, so such a date is not told even in a locale that puts the year
    // first.
    struct Case {
        const char* name;
        QLocale locale;
        const char* text;
        CalendarDate day;
        bool told;
    } cases[] = {
        {"en_GB", QLocale(QLocale::English, QLocale::UnitedKingdom), "03/04/2026", {2026, 4, 3}, false},
        {"en_GB", QLocale(QLocale::English, QLocale::UnitedKingdom), "03/04/26", {2026, 4, 3}, false},
        {"de_DE", QLocale(QLocale::German, QLocale::Germany), "03/04/2026", {2026, 4, 3}, false},
        {"en_US", QLocale(QLocale::English, QLocale::UnitedStates), "03/04/2026", {2026, 3, 4}, false},
        {"en_US", QLocale(QLocale::English, QLocale::UnitedStates), "12/01/26", {2026, 12, 1}, false},
        {"ja_JP", QLocale(QLocale::Japanese, QLocale::Japan), "26/04/05", {2005, 4, 26}, true},
        {"ja_JP", QLocale(QLocale::Japanese, QLocale::Japan), "2026/04/05", {2026, 4, 5}, false},
        {"sv_SE", QLocale(QLocale::Swedish, QLocale::Sweden), "03/04/05", {2003, 4, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        CQtLocaleScope scope(c.locale);
        ui.Clear();
        // Locale and text together make the summary unique, as all cases go into the same project.
        const std::string summary = std::string(c.name) + c.text;
        const ImportResult r = Import(summary + "\t" + c.text + "\r\n", Rows({kDefectSummary, kDefectDateFound}));
        ASSERT_EQ(r.imported, 1u);
        ASSERT_TRUE(DefectBySummary(summary));
        EXPECT_EQ(DefectBySummary(summary)->GetReportedBy(1)->GetDateFound(),
                  DateToSeconds(c.day.year, c.day.month, c.day.day, 0, 0, 0));
        // Room for the ten characters of a date with a four-digit year and the ending zero.
        char read[16];
        std::snprintf(read, sizeof read, "%04d-%02d-%02d", c.day.year, c.day.month, c.day.day);
        // The whole text is compared, so a date that is not in doubt must add nothing after the
        // first sentence.
        EXPECT_EQ(ui.Texts().back(),
                  "1 defects were imported from " + dir.File("in.txt") + "." +
                      (c.told ? std::string("\n\n1 date of two-digit numbers may name another day: the file does not "
                                            "say which number is the year, and this computer's dates do not put it "
                                            "last. Check it:\nRecord 1: the Date Found \"") +
                                    c.text + "\" was read as " + read + "."
                              : ""));
    }
}

// Files as databases and hand-made exports write them, a quote inside an
// unquoted field: every record comes in, its texts whole, and the box has
// nothing to tell.
TEST_F(DelimitedImportTest, AQuoteInsideAFieldSwallowsNoRecord)
{
    struct File {
        const char* what;
        char delimiter;
        size_t rows;
        std::map<size_t, std::string> summaries;  // by row, from 1; else "row N"
    } files[] = {
        {"tab, one quote", '\t', 50, {{2, "Monitor 24\" flickers"}}},
        {"tab, two quotes", '\t', 50, {{5, "3\" gap"}, {9, "5\" and 6\" screws"}}},
        {"CSV, one quote", ',', 20, {{3, "24\""}}},
        {"CSV, two quotes", ',', 20, {{4, "a \"b\" c"}, {6, "x\""}}},
        {"a long file, a quote near its start", '\t', 2000, {{2, "3\""}}},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.what);
        // The index of the file goes in front of each summary. It keeps the files apart in one
        // project, and it means that a quote is never the first character of its field: 24" is
        // written as 2: 24".
        const std::string tag = std::to_string(&f - files) + ": ";
        std::string bytes;
        std::vector<std::string> summaries;
        for (size_t row = 1; row <= f.rows; ++row) {
            const auto given = f.summaries.find(row);
            summaries.push_back(tag + (given != f.summaries.end() ? given->second : "row " + std::to_string(row)));
            // The line is joined as it is, without quoting, which is how the quotes come to stand
            // inside unquoted fields.
            bytes += summaries.back() + f.delimiter + "notes " + std::to_string(row) + "\r\n";
        }
        ImportOptions options;
        options.delimiter = uint8_t(f.delimiter);
        ui.Clear();
        const uint32_t before = DefectCount();
        const ImportResult r = Import(bytes, Rows({kDefectSummary, kDefectDescription}), options);
        EXPECT_EQ(r.imported, f.rows);
        ASSERT_EQ(DefectCount(), before + f.rows);
        for (size_t i = 0; i < f.rows; ++i) {
            // Defects are counted from 1 and new ones follow the old, so row i of this file is at
            // before + 1 + i. This checks the order as well as the texts.
            CDefect* d = DefectAt(before + 1 + uint32_t(i));
            EXPECT_EQ(d->GetSummary(), summaries[i]);
            EXPECT_EQ(d->GetReportedBy(1)->GetComments().GetString(), "notes " + std::to_string(i + 1));
        }
        EXPECT_EQ(ui.Texts().back(),
                  std::to_string(f.rows) + " defects were imported from " + dir.File("in.txt") + ".");
        EXPECT_EQ(ui.shown.back().icon, MsgIcon::information);
    }
}

// A quote that opens a field and is never closed takes in the rest of the
// file, as any CSV reader would read it: the box says so.
TEST_F(DelimitedImportTest, AQuotedFieldNoQuoteClosesIsTold)
{
    // The file has three lines but gives two records: the quote before 24 takes in the third line.
    // The first record, complete before the quote, is not affected.
    const ImportResult r =
        Import("one\tfine\r\ntwo\t\"24 inch\r\nthree\tc\r\n", Rows({kDefectSummary, kDefectDescription}));
    EXPECT_EQ(r.imported, 2u);
    EXPECT_EQ(ui.Texts().back(), "2 defects were imported from " + dir.File("in.txt") +
                                     ".\n\nRecord 2 opens a quoted field that no quote closes: the lines after it, "
                                     "to the end of the file, were read into it.");
    EXPECT_EQ(ui.shown.back().icon, MsgIcon::exclamation);
}

// What the import leaves out or cuts is told: a text longer than its
// field, and cells past the last heading (here an unquoted comma that
// shifted a record); empty cells past it are nothing.
TEST_F(DelimitedImportTest, ATextCutAndCellsPastTheLastHeadingAreTold)
{
    ImportOptions options;
    options.delimiter = ',';
    options.ignoreFirst = 1;
    // 45 bytes more than the 255 the summary holds.
    const std::string longSummary(300, 's');
    // Record numbers count the heading as 1. Record 3 splits into Monitor, 24 inch and 2.0, one
    // cell more than there are headings. Record 4 has extra cells too, but empty ones, and is not
    // told. Record 5 has 40 bytes for a field of 32.
    const ImportResult r = Import("Summary,Version Found\r\n" + longSummary + ",1.0\r\nMonitor, 24 inch,2.0\r\n"
                                  "plain,3.0,,\r\nlong version," + std::string(40, 'v') + "\r\n",
                                  Rows({kDefectSummary, kDefectVersionFound}), options);
    EXPECT_EQ(r.imported, 4u);
    ASSERT_TRUE(DefectBySummary(longSummary.substr(0, 255)));
    std::string summary, version;
    // The field names are asked from the table, as the box is expected to use those and not the
    // headings of the file.
    doc->GetDefectTable()->GetFieldName(kDefectSummary, summary);
    doc->GetDefectTable()->GetFieldName(kDefectVersionFound, version);
    EXPECT_EQ(ui.Texts().back(), "4 defects were imported from " + dir.File("in.txt") +
                                     ".\n\nRecord 1 was left out as the file's headings."
                                     "\n\n2 texts were longer than their fields and were cut:"
                                     "\nRecord 2: the " + summary + " was cut to 255 bytes."
                                     "\nRecord 5: the " + version + " was cut to 32 bytes."
                                     "\n\n1 record had cells past the last heading, which were not imported: 3.");
    EXPECT_EQ(ui.shown.back().icon, MsgIcon::exclamation);
}

// Hours as other programs write them read the same under every locale's
// number format: a point, or a lone comma as the point, digits grouped by
// the other mark; a text that is no number is left unset and told.
TEST_F(DelimitedImportTest, HoursReadAlikeInEveryLocale)
{
    // The mark that comes last is the decimal point when both appear: 1,234.5 and 1.234,5 are the
    // same number. A mark used twice can only group digits, and groups must have three of them, so
    // 1,234,567 is read while 1,2,3 and 12,34.5 are not.
    struct Hours {
        const char* text;
        double hours;  // kHoursNotSet: no number
    } hours[] = {
        {"2.5", 2.5},      {"0.75", 0.75},       {"1.5h", 1.5},        {"2 hrs", 2},     {"2,5", 2.5},
        {",75", 0.75},     {"1,234.5", 1234.5},  {"1.234,5", 1234.5},  {"12", 12},       {"1,234,567", 1234567},
        {"soon", kHoursNotSet}, {"1,2,3", kHoursNotSet}, {"1e3", kHoursNotSet}, {"12,34.5", kHoursNotSet},
    };
    std::string fixName, effortName;
    doc->GetDefectTable()->GetFieldName(kDefectTimeToFix, fixName);
    doc->GetDefectTable()->GetFieldName(kDefectEstEffort, effortName);
    const std::pair<std::string, QLocale> locales[] = {
        {"C", QLocale::c()},
        {"en_US.UTF-8", QLocale(QLocale::English, QLocale::UnitedStates)},
        {"de_DE.UTF-8", QLocale(QLocale::German, QLocale::Germany)},
    };
    for (const auto& [name, locale] : locales) {
        SCOPED_TRACE(name);
        CNumberLocaleScope scope(name, locale);
        // Stops the test when the scope could not set the locale, since the pass would otherwise
        // run under another one and prove nothing.
        ASSERT_TRUE(scope.set);
        std::string bytes, told;
        uint32_t unread = 0;
        for (size_t i = 0; i < std::size(hours); ++i) {
            // Each text stands in two columns, the time to fix and the estimated effort, so that
            // both ways of storing hours are tested.
            bytes += name + " " + std::to_string(i) + "\t" + hours[i].text + "\t" + hours[i].text + "\r\n";
            if (hours[i].hours == kHoursNotSet) {
                // One line per field, in the order of the columns. The 4 unreadable texts of the
                // 14 therefore give 8 lines and a count of 8.
                for (const std::string& field : {fixName, effortName})
                    told += "\nRecord " + std::to_string(i + 1) + ": the " + field + " \"" + hours[i].text + "\".";
                unread += 2;
            }
        }
        ui.Clear();
        const ImportResult r = Import(bytes, Rows({kDefectSummary, kDefectTimeToFix, kDefectEstEffort}));
        EXPECT_EQ(r.imported, std::size(hours));
        for (size_t i = 0; i < std::size(hours); ++i) {
            SCOPED_TRACE(hours[i].text);
            CDefect* d = DefectBySummary(name + " " + std::to_string(i));
            ASSERT_TRUE(d);
            const CFixEvent* fix = nullptr;
            const CEstimateEvent* estimate = nullptr;
            // Takes the first event of each kind. The new defect has to have both, even where the
            // text was no number: the event is then there with its hours unset.
            for (uint32_t e = 1; e <= d->GetEventCount(); ++e) {
                if (!fix)
                    fix = dynamic_cast<const CFixEvent*>(d->GetEvent(e));
                if (!estimate)
                    estimate = dynamic_cast<const CEstimateEvent*>(d->GetEvent(e));
            }
            ASSERT_TRUE(fix && estimate);
            EXPECT_DOUBLE_EQ(fix->m_hours, hours[i].hours);
            EXPECT_DOUBLE_EQ(estimate->m_hours, hours[i].hours);
        }
        EXPECT_EQ(ui.Texts().back(), std::to_string(std::size(hours)) + " defects were imported from " +
                                         dir.File("in.txt") + ".\n\n" + std::to_string(unread) +
                                         " numbers of hours could not be read and were left unset:" + told);
    }
}

TEST_F(DelimitedImportTest, SummaryCutFromALongDescriptionEndsInDots)
{
    // The empty summary is filled from the description: 130 letters do not fit, so 125 of them and
    // three dots make up 128 bytes.
    Import("\t" + std::string(130, 'd') + "\r\n", Rows({kDefectSummary, kDefectDescription}));
    ASSERT_GE(DefectCount(), 1u);
    EXPECT_EQ(DefectAt(DefectCount())->GetSummary().size(), 128u);
    EXPECT_EQ(DefectAt(DefectCount())->GetSummary().substr(125), "...");
}

TEST_F(DelimitedImportTest, NumbersTakenUnderTheLockAndRefusedNumbersReported)
{
    // The counter starts at 56 and a defect numbered 40 already exists, so the file can give both
    // the next free number and a used one.
    ASSERT_EQ(doc->WriteCounter(kKindMisc, kMiscLastDefectNumber, 56), 0u);
    AddDefect("old", "", 40);
    const auto rows = Rows({kDefectNumber, kDefectSummary});
    // The given 57 moves the counter along, so the record without a number gets 58 and not 57
    // again. The other five are refused one by one, and the import goes on after each of them.
    const ImportResult r = Import("57\ta\r\n\tb\r\n-5\tc\r\n0\td\r\n100001\te\r\n40\tf\r\nabc\tg\r\n", rows);
    EXPECT_EQ(r.imported, 2u);
    EXPECT_EQ(DefectBySummary("a")->GetNumber(), 57u);
    EXPECT_EQ(DefectBySummary("b")->GetNumber(), 58u);
    // The refused numbers leave no mark: 100001 in particular must not have raised the counter.
    EXPECT_EQ(LastNumber(), 58u);
    EXPECT_EQ(r.refusedCount, 5u);
    const std::string path = dir.File("in.txt");
    EXPECT_EQ(ui.Texts().back(), "2 defects were imported from " + path +
                                     ".\n\n5 records were not imported:"
                                     "\nRecord 3: the Defect Number \"-5\" is not a number from 1 to 100000."
                                     "\nRecord 4: the Defect Number \"0\" is not a number from 1 to 100000."
                                     "\nRecord 5: the Defect Number \"100001\" is not a number from 1 to 100000."
                                     "\nRecord 6: the Defect Number 40 is already used."
                                     "\nRecord 7: the Defect Number \"abc\" is not a number from 1 to 100000.");
}

// Numbers run to 100000 on every road: past a numbered import near the
// end, the counter gives the last number once and then no more; the
// defects go in unnumbered, and every road that met the end says so.
TEST_F(DelimitedImportTest, TheCounterGivesNoNumberPastTheLastAndEachRoadSaysSo)
{
    const std::string end = "Defect numbers go up to 100000, and this project has given them all.";
    const std::string how = " Renumber Defects can move defects to free lower numbers; Defect Numbering then sets "
                            "the next number.";
    // The given 99999 raises the counter, the next record takes 100000, and for the last two
    // nothing remains. They are stored all the same, with 0, which stands for no number.
    const ImportResult r = Import("99999\ta\r\n\tb\r\n\tc\r\n\td\r\n", Rows({kDefectNumber, kDefectSummary}));
    EXPECT_EQ(r.imported, 4u);
    EXPECT_EQ(DefectBySummary("a")->GetNumber(), 99999u);
    EXPECT_EQ(DefectBySummary("b")->GetNumber(), 100000u);
    EXPECT_EQ(DefectBySummary("c")->GetNumber(), 0u);
    EXPECT_EQ(DefectBySummary("d")->GetNumber(), 0u);
    EXPECT_EQ(LastNumber(), 100000u);
    EXPECT_EQ(ui.Texts().back(), "4 defects were imported from " + dir.File("in.txt") + ".\n\n" + end +
                                     " 2 defects were imported without a number." + how);

    ui.Clear();
    // Numbering the two afterwards meets the same end: neither gets a number, and the box says 0
    // of 2.
    AssignDefectNumbers(*doc, {DefectBySummary("c"), DefectBySummary("d")});
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{end + " 0 of 2 defects were numbered." + how});
    EXPECT_EQ(DefectBySummary("c")->GetNumber(), 0u);

    ui.Clear();
    // The copy is made even though it can have no number. The message names the original by its
    // number, since the copy has none to be named by.
    const std::vector<CDefect*> copies = DuplicateListedDefects(*doc, {DefectBySummary("a")});
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->GetNumber(), 0u);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{end + " The copies of these defects are not numbered: #99999." + how});
    // The tries that found no number left must not have moved the counter on.
    EXPECT_EQ(LastNumber(), 100000u);
}

TEST_F(DelimitedImportTest, LongRecordsAndIgnoredFirstRecord)
{
    const auto rows = Rows({kDefectSummary});
    ImportOptions skipFirst;
    skipFirst.ignoreFirst = 1;
    const uint32_t before = DefectCount();
    // A file with nothing but its heading is no error: it gives no defect.
    EXPECT_EQ(Import("only\r\n", rows, skipFirst).imported, 0u);
    // One byte more than a record may have. The record is refused as a whole and not cut, and the
    // reader must find its end again to import the one after it.
    const ImportResult r = Import("head\r\n" + std::string(kRecordMax + 1, 'x') + "\r\nafter\r\n", rows, skipFirst);
    EXPECT_EQ(r.imported, 1u);
    ASSERT_EQ(r.refused.size(), 1u);
    // The ignored heading counts as record 1, so the number fits the place in the file.
    EXPECT_EQ(r.refused[0].record, 2u);
    EXPECT_EQ(DefectCount(), before + 1);
    EXPECT_TRUE(DefectBySummary("after"));
}

TEST_F(DelimitedImportTest, UnreadableCounterStopsBeforeTheFirstRecord)
{
    // No user road deletes the counter: an older file lacks it.
    ASSERT_EQ(doc->GetEngine()->DeleteRecord(kKindMisc, kMiscLastDefectNumber), 0u);
    const uint32_t before = DefectCount();
    const ImportResult r = Import("a\r\n", Rows({kDefectSummary}));
    // Tells an import that never began from one that ran and found nothing, as both import 0
    // records.
    EXPECT_FALSE(r.started);
    EXPECT_EQ(DefectCount(), before);
    ASSERT_EQ(ui.Texts().size(), 1u);
    // Only the beginning is compared, which leaves the wording of the cause open.
    EXPECT_EQ(ui.Texts()[0].rfind("The import could not start: ", 0), 0u);
}

// The program's own export, tab and CSV, reads back equal: quotes at the
// start, inside and alone, delimiters, tabs and line breaks.
TEST_F(DelimitedImportTest, ExportThenImportGivesTheSameTexts)
{
    // The two lists are used side by side, one pair per defect. Between them they put quotes,
    // delimiters and line ends at the start, in the middle and at the end of a field, and one
    // description is empty.
    const std::string summaries[] = {"commas, here", "a \"quoted\" word", "one \" quote", "\"starts quoted",
                                     "ends 24\"",     "tab\there",           "plain"};
    const std::string descriptions[] = {"two\rlines", "tab\there", "x,\"y\"", "\"\r\"", "a\r\"b\"\r", "", "\"\"\t,"};
    for (const char delimiter : {'\t', ','}) {
        SCOPED_TRACE(int(delimiter));
        std::vector<CDBRecord*> given;
        for (size_t i = 0; i < std::size(summaries); ++i)
            given.push_back(AddDefect(summaries[i], descriptions[i]));
        const std::vector<FieldListEntry> fields = {
            MakeFieldListEntry(kKindDefect, kDefectSummary, 1, "Summary"),
            MakeFieldListEntry(kKindDefect, kDefectDescription, 1, "Description")};
        const std::string path = dir.File("round.txt");
        ASSERT_TRUE(ExportRecords(*doc, path, kKindDefect, fields, delimiter, true, false, &given));
        // The originals go before the import, so that the search below can find only what came
        // back from the file.
        for (CDBRecord* d : given)
            ASSERT_EQ(doc->GetDefectTable()->DeleteRecord(d, true), dbOK);

        ImportOptions options;
        options.delimiter = uint8_t(delimiter);
        // The export above wrote a heading, which must not come back as a defect.
        options.ignoreFirst = 1;
        CDiskFile file(path, CDiskFile::readOnly);
        const ImportResult r =
            ImportTextFile(*doc, path, Rows({kDefectSummary, kDefectDescription}), options,
                           uint32_t(CountDelimitedRecords(file, {true, false, delimiter}).size()));
        EXPECT_EQ(r.imported, std::size(summaries));
        for (size_t i = 0; i < std::size(summaries); ++i) {
            CDefect* d = nullptr;
            // Deleted defects are still counted and reached by DefectAt, so they have to be passed
            // over here. Without this the original would match its own summary.
            for (uint32_t k = 1; k <= DefectCount(); ++k)
                if (!DefectAt(k)->IsDeleted() && DefectAt(k)->GetSummary() == summaries[i])
                    d = DefectAt(k);
            ASSERT_TRUE(d) << summaries[i];
            EXPECT_EQ(d->GetReportedBy(1)->GetComments().GetString(), descriptions[i]) << summaries[i];
            // Clears the way for the second delimiter, whose pass uses the same summaries.
            ASSERT_EQ(doc->GetDefectTable()->DeleteRecord(d, true), dbOK);
        }
    }
}

// Another instance takes numbers while this one imports (whenever a stored
// defect's assignee is told): each defect's number is taken when it is
// stored, so none is given twice.
TEST_F(DelimitedImportTest, TwoInstancesNumberingAtOnceGiveNoDuplicate)
{
    // Keeps doc open, so both documents work on the same file during the import.
    ASSERT_NO_FATAL_FAILURE(MakeSharedOpenedByBob(dir.File("shared.ovr"), true));
    CDBDocBase::SetCurrent(doc.get());

    // Makes bob the assignee of each new defect. The mail service is then called after each one is
    // stored, and that call is where the other instance takes its number.
    doc->GetProjectInfo()->m_newDefectRule = 2;
    doc->GetProjectInfo()->m_newDefectAssignee = other->GetCurrentUser()->GetId();
    std::vector<uint32_t> taken;
    assignMail.onAssign = [&] {
        uint32_t n = 0;
        // Only a number really given is noted, so a failed call shows up in the count of taken
        // numbers at the end.
        if (other->IncrementCounter(kKindMisc, kMiscLastDefectNumber, n) == dbOK)
            taken.push_back(n);
    };
    const ImportResult r = Import("a\r\nb\r\nc\r\nd\r\n", Rows({kDefectSummary}));
    EXPECT_EQ(r.imported, 4u);
    // A set holds each number once. With 4 taken by the other instance and 4 by the import it must
    // have 8 members; a number given twice would leave fewer.
    std::set<uint32_t> numbers(taken.begin(), taken.end());
    size_t mine = 0;
    for (uint32_t i = 1; i <= DefectCount(); ++i)
        if (uint32_t n = DefectAt(i)->GetNumber()) {
            numbers.insert(n);
            ++mine;
        }
    EXPECT_EQ(numbers.size(), mine + taken.size());
    EXPECT_EQ(mine, 4u);
    EXPECT_EQ(taken.size(), 4u);
}

// Another instance stores the list value and the person a record names
// at the moment this one's group first asks for the file lock: the group
// looks them up under that lock, so the record takes theirs and the file
// holds each once.
TEST_F(DelimitedImportTest, ValuesAnotherInstanceStoresAsTheGroupBeginsAreTakenNotAddedAgain)
{
    const std::string path = dir.File("shared.ovr");
    ASSERT_NO_FATAL_FAILURE(MakeSharedOpenedByBob(path));
    {
        // The other document was opened before this file system was put in place, so its own lock
        // requests do not run the hook. Only the files of the document opened below do.
        CBeforeFileLock files;
        CServiceGuard<IFileSystem> filesGuard{SetFileSystem, &files};
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
        CDBDocBase::SetCurrent(doc.get());
        *files.hook = [&] {
            // The project is opened and read before any group begins, and locks asked for then
            // must not use up the hook. It stays until the import is in a bulk add.
            if (!doc->GetEngine()->InBulk())
                return false;
            EXPECT_NE(other->AddListValue(kKindType, "Widget"), 0u);
            auto* ann = static_cast<CUser*>(other->GetUserTable()->NewRecord());
            ann->SetFirstName("Ann");
            ann->SetLastName("Other");
            EXPECT_EQ(other->GetUserTable()->AddRecord(ann), dbOK);
            // Done: the hook is cleared, and later lock requests go straight through.
            return true;
        };
        const ImportResult r =
            Import("one\tWidget\tOther, Ann\r\n", Rows({kDefectSummary, kDefectType, kDefectFoundBy}));
        EXPECT_EQ(r.imported, 1u);
        // A cleared hook is the proof that it ran. Without this check the test could pass with the
        // other instance never having written.
        EXPECT_FALSE(*files.hook) << "the import never asked for the file lock in a group";
        // Both documents are closed inside the block, while the hooked file system is still in
        // place.
        other.reset();
        ASSERT_TRUE(doc->CloseProject());
    }
    // Opened afresh, so that the checks see what the file holds and not what the importing
    // document had in memory.
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
    const std::vector<uint32_t> widgets = ValueIds(kKindType, "Widget");
    std::vector<uint32_t> anns;
    for (uint32_t i = 1; i <= doc->GetUserTable()->GetCount(); ++i) {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->RecordAt(i));
        std::string first, last;
        person->GetFirstName(first);
        person->GetLastName(last);
        if (first == "Ann" && last == "Other")
            anns.push_back(person->GetId());
    }
    ASSERT_EQ(widgets.size(), 1u);
    ASSERT_EQ(anns.size(), 1u);
    CDefect* one = DefectBySummary("one");
    ASSERT_TRUE(one);
    // It is not enough that each is held once: the record must point to the very ones the other
    // instance stored.
    EXPECT_EQ(one->GetTypeId(), widgets[0]);
    EXPECT_EQ(one->GetFoundById(), anns[0]);
}

// Another instance stores a list value between two groups of one import,
// and the later group's lock is first taken by a record that looks nothing
// up: a record after it still asks the file for the value, and takes the
// stored one.
TEST_F(DelimitedImportTest, AValueStoredBetweenTwoGroupsIsTakenByTheLaterGroup)
{
    const std::string path = dir.File("shared.ovr");
    ASSERT_NO_FATAL_FAILURE(MakeSharedOpenedByBob(path));
    // Time moves on only while the first group is open: it is due after
    // its one record, the second is not.
    struct CSteppedClock : CManualClock {
        // Each look moves the time by step, so the test steers when a group is due without any
        // waiting.
        uint64_t MonotonicMs() override
        {
            Advance(step);
            return CManualClock::MonotonicMs();
        }
        // 0 holds the clock still, which is how it is while the project is opened.
        uint64_t step = 0;
    } clock;
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
    {
        CBeforeFileLock files;
        CServiceGuard<IFileSystem> filesGuard{SetFileSystem, &files};
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
        CDBDocBase::SetCurrent(doc.get());
        int groups = 0;
        *files.hook = [&] {
            CDBEngine& engine = *doc->GetEngine();
            // Requests made while the lock is already held belong to a group that has begun, so
            // what is counted is the start of each group and not each request.
            if (!engine.InBulk() || engine.IsFileLockHeld())
                return false;
            // At the start of the first group the clock begins to run, a second at each look, so
            // this group is due after its one record. Returning false keeps the hook for the next
            // group.
            if (++groups == 1) {
                clock.step = 1000;
                return false;
            }
            // The clock stops again, so the second group stays open for both remaining records.
            // The value is stored now, after the first group ended and before the second holds the
            // lock.
            clock.step = 0;
            EXPECT_NE(other->AddListValue(kKindType, "Gadget"), 0u);
            return true;
        };
        // The second record names no type, so it opens its group without a lookup. Gadget is first
        // needed by the third, inside the same group.
        const ImportResult r =
            Import("one\tWidget\r\ntwo\t\r\nthree\tGadget\r\n", Rows({kDefectSummary, kDefectType}));
        EXPECT_EQ(r.imported, 3u);
        // If the records had been grouped otherwise, the hook would have run at another moment,
        // and the checks below would say nothing about this case.
        EXPECT_EQ(groups, 2) << "the second record did not begin a group of its own";
        other.reset();
        ASSERT_TRUE(doc->CloseProject());
    }
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
    const std::vector<uint32_t> gadgets = ValueIds(kKindType, "Gadget");
    ASSERT_EQ(gadgets.size(), 1u);
    CDefect* three = DefectBySummary("three");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->GetTypeId(), gadgets[0]);
}

// Another instance renumbers a defect to 7 after the import caught up and
// before its first group takes the file lock: the row numbered 7 is
// refused as used, and the file holds 7 once.
TEST_F(DelimitedImportTest, ANumberAnotherInstanceRenumberedToAsTheGroupBeginsIsRefused)
{
    const std::string path = dir.File("shared.ovr");
    ASSERT_NO_FATAL_FAILURE(MakeSharedOpenedByBob(path));
    // Made through the other document, as it is that one which renumbers it later. The number 5 is
    // stored first and the counter raised to match.
    auto* theirs = static_cast<CDefect*>(other->GetDefectTable()->NewRecord());
    theirs->SetSummary("theirs");
    theirs->SetNumber(5);
    theirs->AddReportedBy(std::make_unique<CReportedBy>());
    ASSERT_EQ(other->GetDefectTable()->AddRecord(theirs), dbOK);
    ASSERT_EQ(other->RaiseCounter(kKindMisc, kMiscLastDefectNumber, 5), 0u);
    {
        CBeforeFileLock files;
        CServiceGuard<IFileSystem> filesGuard{SetFileSystem, &files};
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
        CDBDocBase::SetCurrent(doc.get());
        // Shows that the importing document has read this defect, still numbered 5, before the
        // other instance changes it. What it holds in memory is then out of date when the import
        // begins.
        ASSERT_TRUE(DefectBySummary("theirs"));
        *files.hook = [&] {
            if (!doc->GetEngine()->InBulk())
                return false;
            // The renumbering belongs to the other document, so that one is current while it runs.
            // The importing document is put back before the hook returns, because the import goes
            // on from here.
            CDBDocBase::SetCurrent(other.get());
            RenumberDefects(*other, {theirs}, 7, 5, {});
            CDBDocBase::SetCurrent(doc.get());
            return true;
        };
        ui.Clear();
        const ImportResult r = Import("7\tmine\r\n", Rows({kDefectNumber, kDefectSummary}));
        EXPECT_FALSE(*files.hook) << "the import never asked for the file lock in a group";
        // Makes sure the renumbering took place; only then is 7 a used number and the refusal
        // below the expected one.
        EXPECT_EQ(theirs->GetNumber(), 7u);
        EXPECT_EQ(r.imported, 0u);
        EXPECT_EQ(ui.Texts().back(), "0 defects were imported from " + dir.File("in.txt") +
                                         ".\n\n1 records were not imported:\nRecord 1: the Defect Number 7 is "
                                         "already used.");
        other.reset();
        ASSERT_TRUE(doc->CloseProject());
    }
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
    uint32_t holding7 = 0;
    // Each comparison adds 0 or 1, so this counts the defects that hold 7 in the reopened file.
    for (uint32_t i = 1; i <= DefectCount(); ++i)
        holding7 += DefectAt(i)->GetNumber() == 7;
    EXPECT_EQ(holding7, 1u);
    EXPECT_EQ(DefectBySummary("mine"), nullptr);
}

TEST(ImportPersonName, BothOrdersAndNobody)
{
    // lastNameFirst decides how a text with a comma in the last name is split: "Smith, Jr,
    // J\xC3\xB6hn" is cut at its last comma when it is set, and "J\xC3\xB6hn Smith, Jr" at its
    // first blank when it is not. A plain "Smith, John" is read alike under both.
    struct Case {
        const char* text;
        bool lastNameFirst;  // the project's order, which its export wrote
        bool person;
        const char* first;
        const char* last;
    } cases[] = {
        {"John Smith", true, true, "John", "Smith"},
        {"Smith, John", true, true, "John", "Smith"},
        {"Smith,   John Paul", true, true, "John Paul", "Smith"},
        {"John   Smith Jr", true, true, "John", "Smith Jr"},
        {"van Dyke, Dick", true, true, "Dick", "van Dyke"},
        {"Smith, Jr, J\xC3\xB6hn", true, true, "J\xC3\xB6hn", "Smith, Jr"},
        {"J\xC3\xB6hn Smith, Jr", false, true, "J\xC3\xB6hn", "Smith, Jr"},
        {"Smith, John", false, true, "John", "Smith"},
        {"Cher", true, true, "Cher", ""},
        {",lead", true, true, ",lead", ""},  // a comma first is no "Last, First"
        {"UnKnOwN", true, false, "", ""},
        {"", false, false, "", ""},
    };
    for (const Case& c : cases) {
        // New strings for each case: a text that names nobody must leave both empty, and nothing
        // may be left over from the case before.
        std::string first, last;
        EXPECT_EQ(SplitImportPersonName(c.text, first, last, c.lastNameFirst), c.person) << c.text;
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(last, c.last) << c.text;
    }
}

// Two persons the same text names: the record picks neither and is not
// imported; the others are, each with the one person its name fits.
TEST_F(DelimitedImportTest, ANameOfTwoPersonsIsRefusedWithTheRecord)
{
    // This person's last name holds the comma and the next one's first name does, so both read the
    // same when written last name first.
    AddPerson("J\xC3\xB6hn", "Smith, Jr");
    AddPerson("Jr, J\xC3\xB6hn", "Smith");  // also shown as "Smith, Jr, Jöhn"
    CUser* ann = AddPerson("Ann", "Lee");
    CUser* other = AddPerson("Ann", "Lee");
    ASSERT_EQ(doc->GetUserTable()->DeleteRecord(other, true), dbOK);  // marked deleted: not a second Ann
    const uint32_t persons = doc->GetUserTable()->GetCount();
    const uint32_t before = DefectCount();
    // The first record fits two persons and is refused. The second fits Ann alone, as the other
    // Ann Lee is marked deleted, and it is imported although the record before it failed.
    const ImportResult r = Import("one\tSmith, Jr, J\xC3\xB6hn\r\ntwo\tLee, Ann\r\n",
                                  Rows({kDefectSummary, kDefectFoundBy}));
    EXPECT_EQ(r.imported, 1u);
    ASSERT_EQ(DefectCount(), before + 1);
    ASSERT_TRUE(DefectBySummary("two"));
    EXPECT_EQ(DefectBySummary("two")->GetFoundById(), ann->GetId());
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons) << "nobody made for the refused record";
    EXPECT_EQ(ui.Texts().back(), "1 defects were imported from " + dir.File("in.txt") +
                                     ".\n\n1 records were not imported:\nRecord 1: the Found by \"Smith, Jr, "
                                     "J\xC3\xB6hn\" names more than one person.");
}

}  // namespace

namespace {

TEST(ImportTemplateFile, RoundTripFewerRowsAndRefusals)
{
    ImportMapping m{DefaultImportRows(), ImportOptions{}};
    m.options = {44, 1, 0, 1};
    // The mapping must differ from the default one, as the reading below starts from the defaults.
    // Otherwise a reader that changed nothing would pass.
    std::swap(m.rows[0], m.rows[1]);
    const std::vector<uint8_t> image = ImportTemplateImage(m);
    // A header of 10 bytes, 53 rows of 76 and 5 bytes of options at the end: 4043 in all.
    ASSERT_EQ(image.size(), 10u + 53 * 76 + 5);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "immp");
    ImportMapping back{DefaultImportRows(), ImportOptions{}};
    ASSERT_EQ(ReadImportTemplateImage(image, back), kItmOk);
    EXPECT_EQ(ImportTemplateImage(back), image);

    // Two rows only: the rest of the table stays.
    std::vector<uint8_t> two(image.begin(), image.begin() + 10 + 2 * 76);
    // The last byte of the header gives the number of rows. The options follow the last row, so
    // they are added right after the two: 10 + 152 + 5 = 167 bytes.
    two[9] = 2;
    two.insert(two.end(), image.end() - 5, image.end());
    ImportMapping partial{DefaultImportRows(), ImportOptions{}};
    // Puts the rows after the first two out of their default order, to show that reading a shorter
    // template leaves them as they are and does not reset them.
    std::swap(partial.rows[2], partial.rows[3]);
    ASSERT_EQ(ReadImportTemplateImage(two, partial), kItmOk);
    EXPECT_EQ(partial.rows[0].field, m.rows[0].field);
    EXPECT_EQ(partial.rows[2].field, kDefectType);  // untouched
    EXPECT_EQ(partial.options, m.options);

    // All three refusals read into this one mapping, so the single comparison at the end covers
    // them together.
    ImportMapping untouched{DefaultImportRows(), ImportOptions{}};
    const std::vector<uint8_t> before = ImportTemplateImage(untouched);
    std::vector<uint8_t> badTag = image;
    badTag[0] = 'x';
    EXPECT_EQ(ReadImportTemplateImage(badTag, untouched), kItmNotTemplate);
    // One byte less cuts into the options, and 300 bytes end inside the fourth row. Both are found
    // damaged before anything is taken over.
    EXPECT_EQ(ReadImportTemplateImage(std::vector<uint8_t>(image.begin(), image.end() - 1), untouched), kItmDamaged);
    EXPECT_EQ(ReadImportTemplateImage(std::vector<uint8_t>(image.begin(), image.begin() + 300), untouched),
              kItmDamaged);
    EXPECT_EQ(ImportTemplateImage(untouched), before);
}

}  // namespace
