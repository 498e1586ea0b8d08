/*
 * Checks how a defect's content turns into text: single fields, template variables, and the whole
 * detail as plain text, HTML and page items. The fixture sets up the lookup tables in a fake
 * document, and Rich() builds a filled defect that the tests hold against a bare one made with
 * nothing but the document. Most expected strings are spelled out, but the status line, the events
 * and the report entries are taken from the defect's own writers, so the detail tests pin the
 * frame around those pieces and not their wording. For the page, a recording context collects each
 * drawn item with its position, and the list is compared afterwards.
 */
#include "model/Defect.h"

#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/LongText.h"
#include "model/Attachment.h"
#include "model/DefectEvent.h"
#include "model/DefectFields.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/HtmlEscape.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/Locale.h"
#include "store/FourCC.h"
#include "tests/model/FakeDoc.h"
#include "tests/model/FixedDates.h"
#include "tests/model/TestRecords.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Noon of the given day in 2024. Being in the middle of the day, it can be moved by an hour, as
// Rich() does for the time stamp, without changing the date.
uint32_t Day(int month, int day)
{
    return DateToSeconds(2024, month, day, 12, 0, 0);
}

// Mirrors the left column of the plain text detail. "Entered by: Ann Archer" has 22 characters and
// gets 18 spaces to reach 40; a text that already fills the width comes back unchanged, so the
// next column then follows it directly.
std::string Pad(std::string text, size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// Runs the callable on a file in memory and returns what it wrote. The string is built from the
// byte range and not from a C string, so a zero byte in the output would show up in the comparison
// instead of cutting it short.
template <typename Render>
std::string Rendered(Render render)
{
    CMemFile file;
    render(file);
    return std::string(file.Bytes().begin(), file.Bytes().end());
}

CLongText Long(const char* text)
{
    return CLongText(text);
}

// A project with persons, a group, list values and a test configuration,
// and one defect that fills every field.
class DefectTextTest : public ::testing::Test {
protected:
    // The members are all constructed before this body runs, so the tables already hold the
    // document's address and the date guard is in place. Tables are registered first and filled
    // afterwards.
    DefectTextTest() : users(&doc), groups(&doc), configs(&doc)
    {
        doc.AddTable(kKindUser, &users);
        doc.AddTable(kKindUserGroup, &groups);
        doc.AddTable(kKindTestConfig, &configs);
        for (uint32_t kind : {kKindProduct, kKindType, kKindPriority, kKindResolution, kKindComponent,
                              kKindSeverity, kKindDisposition, kKindReproducible}) {
            // The document gets the raw pointer while the map owns the table. The table sits on
            // the heap, so its address stays the same when later kinds are added to the map.
            lists[kind] = std::make_unique<CFieldValueTable>(kind, &doc);
            doc.AddTable(kind, lists[kind].get());
        }
        AddValue(kKindProduct, 1, "Editor");
        AddValue(kKindType, 1, "Crash");
        AddValue(kKindPriority, 1, "High");
        AddValue(kKindResolution, 1, "Fixed");
        AddValue(kKindResolution, 2, "Works as designed");
        AddValue(kKindComponent, 1, "Core");
        AddValue(kKindSeverity, 1, "Major");
        AddValue(kKindDisposition, 1, "Confirmed");
        AddValue(kKindReproducible, 1, "Always");

        // Id and name are set before InsertSorted, so that the record is complete when its place
        // in the list is chosen. The test configuration below is handled the same way.
        auto* group = new CUserGroup(&doc);
        group->SetId(5);
        group->SetName("Customers");
        groups.InsertSorted(group);

        AddUser(1, "Ann", "Archer");
        AddUser(2, "Bob", "Baker");
        AddUser(3, "Cat", "Cole");
        AddUser(4, "Dee", "Dunn");
        // Eve is the one user with a customer flag, company and group. She files the first report
        // in Rich(), which is where the expected "Acme & Sons" and "Customers" come from.
        CUser* eve = AddUser(5, "Eve", "Evans");
        eve->SetCustomerFlag(1);
        eve->SetCompany("Acme & Sons");
        eve->SetUserGroupId(5);

        auto* config = new CSystemConfig(&doc);
        config->SetId(9);
        config->SetName("Lab PC");
        configs.InsertSorted(config);
    }

    // The kind must be one of those created in the constructor's loop. For another kind,
    // operator[] would add an empty pointer to the map, and it would be dereferenced here.
    void AddValue(uint32_t kind, uint32_t id, const char* name) { AddTestValue(*lists[kind], id, name, id); }

    CUser* AddUser(uint32_t id, const char* first, const char* last) { return AddTestUser(users, id, first, last); }

    // Builds the defect in the order its parts depend on: plain values, then the two reports, then
    // the copy from the first report, then the events. A change to any value here has to be
    // followed in the expected rows and in the detail texts of the tests below.
    std::unique_ptr<CDefect> Rich()
    {
        auto defect = std::make_unique<CDefect>(&doc);
        defect->SetNumber(17);
        defect->SetSummary("Crash <on> \"save\" & quit");
        defect->SetProductId(1);
        defect->SetTypeId(1);
        defect->SetPriorityId(1);
        defect->SetComponentId(1);
        defect->SetSeverityId(1);
        defect->SetDispositionId(1);
        defect->SetReference("REF-9");
        defect->SetDuplicate(true);
        defect->SetEnteredById(1);
        defect->SetDateEntered(Day(1, 2));
        defect->SetWorkaround("Save twice\rthen quit");

        // Each report is filled before it is handed over, since the move leaves the local pointer
        // null. Eve's must be added first: the expected finder, found date 01/01/2024 and version
        // "1.0a" are hers, while Bob's later report carries other values, so a mix-up of the two
        // would show.
        auto first = std::make_unique<CReportedBy>();
        first->SetReporterId(5);
        first->SetDateFound(Day(1, 1));
        first->SetVersion("1.0a");
        first->SetComments("It crashes");
        first->SetSteps("1. open\r2. save");
        first->SetReproducedId(1);
        first->SetConfigKind(kConfigStandard);
        first->SetStandardConfig(9);
        first->AddAttachment(std::make_unique<CAttachment>());
        defect->AddReportedBy(std::move(first));
        auto second = std::make_unique<CReportedBy>();
        second->SetReporterId(2);
        second->SetDateFound(Day(1, 3));
        defect->AddReportedBy(std::move(second));
        // Needs the reports in place, so it comes after both AddReportedBy calls.
        defect->CopyFromFirstReport();

        // These texts are locals that are gone once Rich() returns, yet the tests read the events'
        // texts after that. The expected values can hold only if an event keeps the text itself
        // and not the pointer it was given.
        const CLongText firstAssign = Long("please look");
        const CLongText fixNotes = Long("null check");
        const CLongText closeNotes = Long("done\rreally");
        const CLongText release = Long("Ship it\rnow");
        const CLongText again = Long("one more time");
        const CLongText a = Long("a");
        const CLongText bc = Long("bc");
        const CLongText de = Long("de");
        // Every event has a day of its own, 4 to 13 January, so an expected date tells which event
        // it was read from. The second assignment comes after the close: the assignment date
        // becomes 01/13/2024, while the fix date 01/06/2024 and the close date 01/12/2024 are
        // still expected.
        defect->AddEvent(std::make_unique<CAssignEvent>(1, Day(1, 4), &firstAssign));
        defect->AddEvent(std::make_unique<CEstimateEvent>(1, Day(1, 5), nullptr, 3.0, Day(2, 1), "2.0"));
        defect->AddEvent(std::make_unique<CFixEvent>(2, Day(1, 6), &fixNotes, 12.5, 1, 0, 2, "2.1"));
        defect->AddEvent(std::make_unique<CVerifyEvent>(3, Day(1, 7), nullptr, 0));
        // Three comments by three users on three days keep first and last apart. Fields 206 and
        // 207 expect the first one, 01/08/2024 by Cat Cole, and field 209 expects the text of the
        // last, "de".
        defect->AddEvent(std::make_unique<CCommentEvent>(3, Day(1, 8), &a));
        defect->AddEvent(std::make_unique<CCommentEvent>(2, Day(1, 9), &bc));
        defect->AddEvent(std::make_unique<CCommentEvent>(1, Day(1, 10), &de));
        defect->AddEvent(std::make_unique<CReleaseNotesEvent>(2, Day(1, 11), &release, "2.1 GA"));
        defect->AddEvent(std::make_unique<CCloseEvent>(4, Day(1, 12), &closeNotes, 1));
        defect->AddEvent(std::make_unique<CAssignEvent>(1, Day(1, 13), &again));
        defect->SetTimeStamp(Day(2, 1) + 3600);
        return defect;
    }

    // The order of the members matters. The tables are constructed with the address of doc, so doc
    // stands before them, and members are destroyed in reverse, so doc outlives the tables.
    CFixedDates dates;
    CFakeDoc doc;
    CUserTable users;
    CUserGroupTable groups;
    CSystemConfigList configs;
    std::map<uint32_t, std::unique_ptr<CFieldValueTable>> lists;
    // Declared last, so it is constructed last and destroyed first. The date formatter whose
    // address it holds therefore exists for the guard's whole life.
    CServiceGuard<ILocaleDates> datesGuard{SetLocaleDates, &dates};
};

// Reads a field that fits a plain string, passing null for the long text. The string starts as
// "stale", so a field that reports success without writing its text is caught. EXPECT is used
// because gtest's ASSERT macros can't be used in a function that returns a value.
std::string ShortText(const CDefect& defect, uint16_t field)
{
    std::string text = "stale";
    EXPECT_TRUE(defect.GetFieldText(field, text, nullptr)) << field;
    return text;
}

// Reads a field whose value goes to the long text. Both outputs start as "stale": the short one
// must come back cleared and the long one replaced, even when the value is empty.
std::string LongText(const CDefect& defect, uint16_t field)
{
    std::string text = "stale";
    CLongText value("stale");
    EXPECT_TRUE(defect.GetFieldText(field, text, &value)) << field;
    EXPECT_EQ(text, "") << field;
    return value.GetString();
}

// Reads every field from both defects, so each row pins the filled form and the form for a missing
// value. The missing forms differ by sort: "Unknown" for persons, "<not set>" for list values,
// "No" for flags, an empty text for dates, and "-" for the defect number.
TEST_F(DefectTextTest, EveryFieldOfAFullAndABareDefect)
{
    const std::unique_ptr<CDefect> rich = Rich();
    CDefect bare(&doc);
    // Status and time stamp are taken from their formatters, so rows 6 and 37 check that the field
    // gives the same text as the formatter, not what that text says.
    std::string richStatus;
    rich->FormatStatusLine(richStatus);
    std::string stamp;
    rich->FormatTimeStamp(stamp);

    struct Row {
        uint16_t field;
        std::string full;
        std::string empty;
    };
    // The hours in rows 19 and 31 show a minimum width of five with two decimals: 12.5 gives
    // "12.50", while 3.0 gives " 3.00" with a leading space.
    const std::vector<Row> shortFields = {
        {1, "17", "-"},
        {2, "Crash <on> \"save\" & quit", ""},
        {3, "Editor", "<not set>"},
        {4, "Crash", "<not set>"},
        {5, "High", "<not set>"},
        {6, richStatus, "Open, not assigned"},
        {7, "Fixed", "<not set>"},
        {8, "01/01/2024", ""},
        {9, "Eve Evans", "Unknown"},
        {10, "Yes", "No"},
        {11, "Always", "<not set>"},
        {12, "1.0a", ""},
        {13, "Lab PC", "Unknown"},
        {14, "01/13/2024", ""},
        {15, "Ann Archer", "Unknown"},
        {16, "01/06/2024", ""},
        {17, "Bob Baker", "Unknown"},
        {18, "2.1", ""},
        {19, "12.50", ""},
        {20, "Yes", "No"},
        {21, "No", "No"},
        {22, "01/07/2024", ""},
        {23, "Cat Cole", "Unknown"},
        {24, "Core", "<not set>"},
        {25, "REF-9", ""},
        {26, "2", "0"},
        {27, "01/02/2024", ""},
        {28, "Ann Archer", "Unknown"},
        {29, "01/05/2024", ""},
        {30, "Ann Archer", "Unknown"},
        {31, " 3.00", ""},
        {32, "02/01/2024", ""},
        {33, "Major", "<not set>"},
        {34, "Yes", "No"},
        {35, "Yes", "No"},
        {36, "2.1 GA", ""},
        {37, stamp, ""},
        {38, "2.0", ""},
        {39, "Acme & Sons", ""},
        {40, "01/12/2024", ""},
        {41, "Dee Dunn", "Unknown"},
        {42, "Fixed", "<not set>"},
        {43, "Confirmed", "<not set>"},
        {44, "Customers", ""},
        {45, "Yes", "No"},
        {206, "01/08/2024", ""},
        {207, "Cat Cole", "Unknown"},
    };
    for (const Row& row : shortFields) {
        EXPECT_EQ(ShortText(*rich, row.field), row.full) << "field " << row.field;
        EXPECT_EQ(ShortText(bare, row.field), row.empty) << "field " << row.field;
    }

    const std::vector<Row> longFields = {
        {200, "It crashes", ""},
        {201, "Save twice\rthen quit", ""},
        {202, "Ship it\rnow", ""},
        {203, "null check", ""},
        {204, "1. open\r2. save", ""},
        // Every comment apart from the next, even the one-letter first one.
        {205, "a\r\rbc\r\rde", ""},
        {208, "done\rreally", ""},
        {209, "de", ""},
    };
    for (const Row& row : longFields) {
        EXPECT_EQ(LongText(*rich, row.field), row.full) << "field " << row.field;
        EXPECT_EQ(LongText(bare, row.field), row.empty) << "field " << row.field;
    }

    // A list column orders the two as their texts tell them apart.
    CDefectTable table(&doc);
    // Links the sort order to the texts: the comparison must be nonzero exactly when the two texts
    // in the row differ. Fields that FindDefectField doesn't know, and columns that aren't lists,
    // are passed over.
    for (const Row& row : shortFields) {
        if (FindDefectField(row.field) && FindDefectField(row.field)->kind == DefectColumnKind::list) {
            EXPECT_EQ(table.CompareField(row.field, rich.get(), &bare) != 0, row.full != row.empty)
                << "field " << row.field;
        }
    }

    // Every field of the table has its row above.
    for (const DefectFieldInfo& info : kDefectFields) {
        auto has = [&](const std::vector<Row>& rows) {
            for (const Row& row : rows)
                if (row.field == info.field)
                    return true;
            return false;
        };
        EXPECT_TRUE(has(shortFields) || has(longFields)) << "no row for field " << info.field << " " << info.name;
    }
}

TEST_F(DefectTextTest, LongFieldsWithoutATextAndUnknownIds)
{
    const std::unique_ptr<CDefect> rich = Rich();
    // With nowhere to put the long text, a known long field still counts as found. It returns true
    // and leaves the short text empty.
    for (uint16_t field : {200, 201, 202, 203, 204, 205, 208, 209}) {
        std::string text = "stale";
        EXPECT_TRUE(rich->GetFieldText(field, text, nullptr)) << field;
        EXPECT_EQ(text, "") << field;
    }
    // The rows of the previous test run from 1 to 45 and from 200 to 209, and the refused numbers
    // are tried at the edges: zero, just past each run, just before the texts, and the largest
    // uint16_t. Two of them are computed from the field table, so they move along when a field is
    // appended. The casts are needed because the sums are int and a braced list must have a single
    // type.
    const uint16_t afterTheColumns = uint16_t(GetDefectFieldInfo(kDefectColumnCount)->field + 1);
    const uint16_t afterTheTexts = uint16_t(GetDefectFieldInfo(kDefectFieldCount)->field + 1);
    for (uint16_t field : {uint16_t(0), afterTheColumns, uint16_t(kDefectDescription - 1), afterTheTexts,
                           uint16_t(0xFFFF)}) {
        // An unknown field clears the short text but leaves the long one alone, hence "kept" here
        // where LongText() expects a replacement.
        std::string text = "stale";
        CLongText value("kept");
        EXPECT_FALSE(rich->GetFieldText(field, text, &value)) << field;
        EXPECT_EQ(text, "") << field;
        EXPECT_EQ(value.GetString(), "kept") << field;
    }
}

TEST_F(DefectTextTest, CommentsAreSeparatedWhateverTheirLength)
{
    CDefect defect(&doc);
    const CLongText one = Long("1");
    const CLongText empty;
    const CLongText two = Long("2");
    defect.AddEvent(std::make_unique<CCommentEvent>(1, Day(3, 1), &one));
    defect.AddEvent(std::make_unique<CCommentEvent>(1, Day(3, 2), &empty));
    defect.AddEvent(std::make_unique<CCommentEvent>(1, Day(3, 3), &two));
    // The separator is two carriage returns, and the empty comment in the middle still gets its
    // own: "1", separator, nothing, separator, "2" makes four in a row.
    EXPECT_EQ(LongText(defect, kDefectComments), "1\r\r\r\r2");
    // Nothing comes before the first text.
    CDefect blankFirst(&doc);
    // Here the gathered text is still empty when "2" arrives, so no separator is put before it.
    blankFirst.AddEvent(std::make_unique<CCommentEvent>(1, Day(3, 1), &empty));
    blankFirst.AddEvent(std::make_unique<CCommentEvent>(1, Day(3, 2), &two));
    EXPECT_EQ(LongText(blankFirst, kDefectComments), "2");

    // Long values come whole, not through a 256-byte buffer.
    CDefect wordy(&doc);
    const CLongText big(std::string(300, 'w').c_str());
    wordy.AddEvent(std::make_unique<CCommentEvent>(1, Day(3, 1), &big));
    wordy.AddEvent(std::make_unique<CCommentEvent>(1, Day(3, 2), &big));
    CLongText out;
    // Two texts of 300 characters and the separator make 602. This goes through the template
    // variable and not through GetFieldText, so it covers that path for long values too.
    ASSERT_EQ(wordy.ResolveTemplateVariable(0, FourCC("CMTA"), out), 1);
    EXPECT_EQ(out.GetString(), std::string(300, 'w') + "\r\r" + std::string(300, 'w'));
}

TEST_F(DefectTextTest, TemplateVariables)
{
    const std::unique_ptr<CDefect> rich = Rich();
    // Returns the resolved text after checking the return value, which is 1 for a known code and 0
    // otherwise. The array of five holds four letters and the terminator, so a code of another
    // length doesn't compile. The output starts as "left over" to show that it is replaced in
    // every case.
    auto resolve = [](const CDefect& defect, const char (&code)[5], uint16_t expected) {
        CLongText out("left over");
        EXPECT_EQ(defect.ResolveTemplateVariable(0, FourCC(code), out), expected) << code;
        return out.GetString();
    };

    EXPECT_EQ(resolve(*rich, "DNUM", 1), "17");
    EXPECT_EQ(resolve(*rich, "ASST", 1), "Ann Archer");
    EXPECT_EQ(resolve(*rich, "DESC", 1), "It crashes");
    EXPECT_EQ(resolve(*rich, "CMTA", 1), "a\r\rbc\r\rde");
    EXPECT_EQ(resolve(*rich, "CMTL", 1), "de");
    EXPECT_EQ(resolve(*rich, "FIXT", 1), "12.50");
    // The later of the two assignments.
    EXPECT_EQ(resolve(*rich, "ASSN", 1), "one more time");

    const CDefect bare(&doc);
    EXPECT_EQ(resolve(bare, "ASSN", 1), "");
    // An empty value leaves nothing of the text the caller passed in.
    EXPECT_EQ(resolve(bare, "REFR", 1), "");
    EXPECT_EQ(resolve(bare, "WORK", 1), "");
    // An unknown code returns 0 and still clears the output. Codes are case-sensitive, so "summ"
    // is unknown although "SUMM" resolves.
    EXPECT_EQ(resolve(bare, "XXXX", 0), "");
    EXPECT_EQ(resolve(bare, "summ", 0), "");
    // A missing list value resolves to its display text and not to an empty one, the same as in
    // the field rows.
    EXPECT_EQ(resolve(bare, "COMP", 1), "<not set>");

    // A value that looks like a variable is handed back as it is.
    CDefect odd(&doc);
    // The percent signs and the codes inside the value must survive, so a resolved value is not
    // expanded a second time.
    odd.SetSummary("Fails at 100% when %SUMM% or %DNUM% is typed");
    EXPECT_EQ(resolve(odd, "SUMM", 1), "Fails at 100% when %SUMM% or %DNUM% is typed");

    // Every code of the table resolves, and codes outside the columns do not.
    for (size_t i = 1; i <= kTemplateVariableCount; ++i) {
        const TemplateVariable* variable = GetTemplateVariable(i);
        ASSERT_NE(variable, nullptr);
        CLongText out;
        EXPECT_EQ(rich->ResolveTemplateVariable(0, variable->code, out), 1) << FourCCText(variable->code);
    }
    EXPECT_EQ(GetTemplateVariable(0), nullptr);
    EXPECT_EQ(GetTemplateVariable(kTemplateVariableCount + 1), nullptr);
    EXPECT_EQ(FindTemplateVariableField(FourCC("FNDB")), kDefectFoundBy);
    // ASSN resolves to the notes of the latest assignment, which is not a column, so its lookup
    // gives 0. That is also a number GetFieldText refuses.
    EXPECT_EQ(FindTemplateVariableField(FourCC("ASSN")), 0);
}

// Joins what each event writes by itself, with the separator the detail is expected to put between
// events and none before the first. Events are counted from 1. The detail tests insert the result,
// so they check order and separators but not the wording of an event.
std::string EventTexts(const CDefect& defect, bool html)
{
    std::string text;
    for (uint32_t i = 1; i <= defect.GetEventCount(); ++i) {
        if (i > 1)
            text += html ? "<HR>\n" : "\r\n";
        text += Rendered([&](CFile& file) {
            if (html)
                defect.GetEvent(i)->WriteHtml(file);
            else
                defect.GetEvent(i)->WriteText(file);
        });
    }
    return text;
}

// The same for the report entries, which are counted from 1 as well.
std::string EntryTexts(const CDefect& defect, bool html)
{
    std::string text;
    for (int i = 1; i <= defect.GetReportedByCount(); ++i) {
        if (i > 1)
            text += html ? "<HR>\n" : "\r\n";
        text += Rendered([&](CFile& file) {
            if (html)
                defect.GetReportedBy(i)->WriteDetailHtml(file);
            else
                defect.GetReportedBy(i)->WriteDetailText(file);
        });
    }
    return text;
}

TEST_F(DefectTextTest, PlainTextDetail)
{
    const std::unique_ptr<CDefect> rich = Rich();
    std::string status;
    rich->FormatStatusLine(status);
    // The left column is padded to 40 characters. Long texts start on the line after their label,
    // and each carriage return in them comes out as "\r\n", so "Ship it\rnow" takes two lines.
    const std::string expected = "Defect No: 17\r\n" + Pad("Entered by: Ann Archer", 40) +
                                 "Date Entered: 01/02/2024\r\n" + Pad("Product: Editor", 40) +
                                 "Component: Core\r\n\r\n"
                                 "Type: Crash\r\n" +
                                 Pad("Status: " + status, 40) + "Resolution: Fixed\r\n" + Pad("Priority: High", 40) +
                                 "Severity: Major\r\n" + Pad("Reference: REF-9", 40) +
                                 "Is Duplicate: Yes\r\n\r\n"
                                 "Summary: Crash <on> \"save\" & quit\r\n"
                                 "Release Notes: \r\nShip it\r\nnow\r\n"
                                 "Work Around: \r\nSave twice\r\nthen quit\r\n"
                                 "\r\n--- Reported By ---\r\n" +
                                 EntryTexts(*rich, false) + "\r\n--- History ---\r\n" + EventTexts(*rich, false);
    EXPECT_EQ(Rendered([&](CFile& file) { rich->WriteDetailText(file); }), expected);

    const CDefect bare(&doc);
    // Without a resolution, its label is left out and the line ends after the padded status. Empty
    // long texts leave just their label line, and the history holds one sentence in place of
    // events.
    const std::string bareExpected = "Defect No: -\r\n" + Pad("Entered by: Unknown", 40) + "Date Entered: \r\n" +
                                     Pad("Product: <not set>", 40) +
                                     "Component: <not set>\r\n\r\n"
                                     "Type: <not set>\r\n" +
                                     Pad("Status: Open, not assigned", 40) + "\r\n" + Pad("Priority: <not set>", 40) +
                                     "Severity: <not set>\r\n" + Pad("Reference: ", 40) +
                                     "Is Duplicate: No\r\n\r\n"
                                     "Summary: \r\n"
                                     "Release Notes: \r\n"
                                     "Work Around: \r\n"
                                     "\r\n--- Reported By ---\r\n"
                                     "\r\n--- History ---\r\n"
                                     "This defect has never been assigned, fixed or closed.\r\n";
    EXPECT_EQ(Rendered([&](CFile& file) { bare.WriteDetailText(file); }), bareExpected);
}

TEST_F(DefectTextTest, HtmlDetail)
{
    const std::unique_ptr<CDefect> rich = Rich();
    std::string status;
    rich->FormatStatusLine(status);
    const std::string table = "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n";
    const std::string rule = "<TR BGCOLOR=#FFFFFF><TD COLSPAN=3><HR></TD></TR>\n";
    const std::string row = "<TR BGCOLOR=#FFFFFF>";
    const std::string end = "</TR>\n";
    // Status and summary are expected in escaped form, so the quotes and angle brackets of the
    // summary become entities. Unlike in the plain text, the carriage returns of the long texts
    // stay as they are.
    const std::string expected =
        "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%><TR><TD>\n" + table + row +
        "<TD><B>Defect No:</B> 17</TD><TD><B>Date Entered:</B> 01/02/2024</TD><TD><B>Product:</B> Editor</TD>" + end +
        row + "<TD>&nbsp;</TD><TD><B>Entered by:</B> Ann Archer</TD><TD><B>Component:</B> Core</TD>" + end + rule +
        row + "<TD COLSPAN=2><B>Status:</B> " + HtmlEscaped(status) + "</TD><TD><B>Resolution:</B> Fixed</TD>" + end +
        row + "<TD><B>Type:</B> Crash</TD><TD><B>Priority:</B> High</TD><TD><B>Severity:</B> Major</TD>" + end + row +
        "<TD COLSPAN=2><B>Reference:</B> REF-9</TD><TD><B>Is Duplicate:</B> Yes</TD>" + end + rule + row +
        "<TD COLSPAN=3><B>Summary:</B> Crash &lt;on&gt; &quot;save&quot; &amp; quit</TD>" + end + row +
        "<TD COLSPAN=3><B>Release Notes:</B> Ship it\rnow</TD>" + end + row +
        "<TD COLSPAN=3><B>Work Around:</B> Save twice\rthen quit</TD>" + end + "</TABLE>\n" + table +
        "<TR BGCOLOR=#FFFFFF><TD ALIGN=CENTER><HR><BR>--- Reported By ---</TD></TR><TR BGCOLOR=#FFFFFF><TD>" +
        EntryTexts(*rich, true) + "</TD></TR>\n</TABLE>\n" + table +
        "<TR BGCOLOR=#FFFFFF><TD ALIGN=CENTER><HR><BR>--- History ---</TD></TR><TR BGCOLOR=#FFFFFF><TD>" +
        EventTexts(*rich, true) + "</TD></TR>\n</TABLE>\n</TD></TR></TABLE>\n";
    EXPECT_EQ(Rendered([&](CFile& file) { rich->WriteDetailHtml(file); }), expected);

    const CDefect bare(&doc);
    // Only the places where a bare defect differs in structure are checked: a blank cell in place
    // of the resolution, an empty release notes cell, and the sentence that stands for the
    // history.
    const std::string bareHtml = Rendered([&](CFile& file) { bare.WriteDetailHtml(file); });
    EXPECT_NE(bareHtml.find(row + "<TD COLSPAN=2><B>Status:</B> Open, not assigned</TD><TD>&nbsp;</TD>" + end),
              std::string::npos);
    EXPECT_NE(bareHtml.find("<TD COLSPAN=3><B>Release Notes:</B> </TD>"), std::string::npos);
    EXPECT_NE(bareHtml.find("<TR BGCOLOR=#FFFFFF><TD>This defect has never been assigned, fixed or closed."
                            "</TD></TR>\n</TABLE>\n</TD></TR></TABLE>\n"),
              std::string::npos);
}

// One drawn item. The source is the address of the long text a block was drawn from; it takes no
// part in the comparison and is checked separately.
struct PageItem {
    std::string text;
    uint16_t style;
    int32_t x;
    int32_t y;
    bool block = false;
    const CLongText* source = nullptr;
    bool operator==(const PageItem& o) const
    {
        return text == o.text && style == o.style && x == o.x && y == o.y && block == o.block;
    }
};

// Lets gtest print an item readably when a comparison fails. The label "block" marks items that
// came in as long text.
std::ostream& operator<<(std::ostream& os, const PageItem& item)
{
    return os << (item.block ? "block " : "") << item.style << " (" << item.x << "," << item.y << ") \""
              << item.text << "\"";
}

// Stands in for a real page and only records the calls, leaving the item array it is given
// untouched. Rules are stored as "<rule>" with style 9 and x 0, which the expected list must
// repeat.
class CRecordingPage : public CPageContext {
public:
    // An odd height makes the rounding visible: one and a half lines are 301.5 and must come out
    // as 301.
    uint16_t GetLineHeight() const override { return 201; }
    void AddTextItem(CItemArray&, const std::string& text, uint16_t style, int32_t x, int32_t y,
                     uint16_t) override
    {
        items.push_back({text, style, x, y});
    }
    void AddTextBlockItem(CItemArray&, const CLongText& text, bool, uint16_t style, int32_t x, int32_t y,
                          uint16_t) override
    {
        // Keeps the address of the argument, not just its text, so a test can tell whether the
        // defect's own text was passed or a copy.
        items.push_back({text.GetString(), style, x, y, true, &text});
    }
    void AddRuleItem(CItemArray&, uint16_t, int32_t y, uint16_t) override { items.push_back({"<rule>", 9, 0, y}); }
    std::vector<PageItem> items;
};

TEST_F(DefectTextTest, PageDetailOfABareDefect)
{
    const CDefect bare(&doc);
    CRecordingPage page;
    CItemArray list(sizeof(void*), 0);
    // Goes in as the top position and comes back as the position below the last item. Starting at
    // 1000 shows that drawing counts from the given position and not from zero.
    int32_t y = 1000;
    bare.DrawDetail(page, list, y);

    // H = 201, H15 = 301.
    const uint16_t L = CPageContext::kStyleLabel;
    const uint16_t V = CPageContext::kStyleValue;
    const int32_t A = CPageContext::kAfterPrevious;
    // Columns start at 0, 3960 and 7920, and each value is placed after its label. Most steps are
    // 301, as in 1000, 1301, 1602, but after a rule it is 201, so 1602 leads to 1803. The two long
    // texts take 402 each, 3208 to 3610 to 4012. An empty short value is still drawn as an item,
    // while an empty long text gets its label only.
    const std::vector<PageItem> expected = {
        {"Defect No: ", L, 0, 1000},        {"-", V, A, 1000},
        {"Date Entered: ", L, 3960, 1000},  {"", V, A, 1000},
        {"Product: ", L, 7920, 1000},       {"<not set>", V, A, 1000},
        {"Entered by: ", L, 3960, 1301},    {"Unknown", V, A, 1301},
        {"Component: ", L, 7920, 1301},     {"<not set>", V, A, 1301},
        {"<rule>", 9, 0, 1602},
        {"Status: ", L, 0, 1803},           {"Open, not assigned", V, A, 1803},
        {"Type: ", L, 0, 2104},             {"<not set>", V, A, 2104},
        {"Priority: ", L, 3960, 2104},      {"<not set>", V, A, 2104},
        {"Severity: ", L, 7920, 2104},      {"<not set>", V, A, 2104},
        {"Reference: ", L, 0, 2405},        {"", V, A, 2405},
        {"Is Duplicate: ", L, 7920, 2405},  {"No", V, A, 2405},
        {"<rule>", 9, 0, 2706},
        {"Summary: ", L, 0, 2907},          {"", V, A, 2907},
        {"Release Notes: ", L, 0, 3208},
        {"Work Around: ", L, 0, 3610},
        {"<rule>", 9, 0, 4012},
        {"This defect has never been assigned, fixed or closed.", L, 0, 4213},
    };
    EXPECT_EQ(page.items, expected);
    // The last line at 4213 is followed by a step of 301.
    EXPECT_EQ(y, 4514);
}

TEST_F(DefectTextTest, PageDetailShowsTheDefectsOwnTexts)
{
    // Declared before the page and so destroyed after it, because the recorded blocks hold
    // addresses inside this defect.
    const std::unique_ptr<CDefect> rich = Rich();
    CRecordingPage page;
    CItemArray list(sizeof(void*), 0);
    int32_t y = 0;
    rich->DrawDetail(page, list, y);

    // The blocks refer to the defect's texts, which outlive the page.
    auto find = [&](const std::string& text) -> const PageItem* {
        for (const PageItem& item : page.items)
            if (item.text == text)
                return &item;
        return nullptr;
    };
    const PageItem* release = find("Ship it\rnow");
    const PageItem* work = find("Save twice\rthen quit");
    ASSERT_NE(release, nullptr);
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(release->block);
    EXPECT_EQ(release->source, rich->GetReleaseNotes());
    EXPECT_EQ(work->source, &rich->GetWorkaround());
    const PageItem* releaseLabel = find("Release Notes: ");
    ASSERT_NE(releaseLabel, nullptr);
    // A filled text starts one line below its label, and the next label follows 402 further down.
    // That makes 603 from label to label, against 402 on the bare page.
    EXPECT_EQ(release->y, releaseLabel->y + 201);
    EXPECT_EQ(find("Work Around: ")->y, release->y + 402);
    // The resolution sits in the middle column; the bare page has no such label at all.
    EXPECT_EQ(find("Resolution: ")->x, 3960);
    EXPECT_EQ(find("This defect has never been assigned, fixed or closed."), nullptr);
}

}  // namespace
