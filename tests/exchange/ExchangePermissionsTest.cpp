// The exchange under a group that denies one permission at a time: what
// the Export offers and writes, and what a text import may add.
#include "app/DefectSearch.h"
#include "exchange/DelimitedExport.h"
#include "exchange/DelimitedImport.h"
#include "exchange/DelimitedReader.h"
#include "exchange/ExportTemplate.h"
#include "filters/Filter.h"
#include "model/FieldValue.h"
#include "model/SystemConfig.h"
#include "model/Task.h"
#include "model/UserGroup.h"
#include "reports/DetailReport.h"
#include "reports/ReportService.h"
#include "tests/exchange/ExchangeTestSupport.h"

#include <algorithm>
#include <fstream>

namespace {

// Runs exports and imports in a project whose logged-in user's group the tests can restrict. Tests
// fill the project, deny permissions through Deny or set flags on the group, then compare the
// written file, the tables and the last message shown with what should remain. All of them act on
// one group, so a restriction lasts until the next Deny or flag change replaces it.
class ExchangePermissionsTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        // The base runs first because the lines below use the document and the temporary folder it
        // provides.
        ExchangeTest::SetUp();
        guards.Install(SetReportService, &reports);
        // Closed by hand before the document is replaced: the assignment below builds the new
        // document first and destroys the old one after that.
        ASSERT_TRUE(doc->CloseProject());
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(dir.File("shared.ovr"), 1));
        // Taken from the new document, since a group pointer from the replaced one would dangle.
        admins = doc->GetCurrentUser()->GetUserGroup();
        ASSERT_NE(admins, nullptr);
        // Messages from the set-up are dropped so that a test looks at its own.
        ui.shown.clear();
    }
    // The logged-in user's group denies these.
    void Deny(const std::vector<uint32_t>& permissions)
    {
        // The list replaces the earlier one instead of adding to it, so Deny({}) lifts all denials
        // and a loop may call Deny once per case without undoing the last. The refresh comes after
        // the change so that the document works from the new list.
        admins->SetDisabledCommands(permissions);
        doc->RefreshPermissions();
    }
    // The first field of every record the export writes, one a line.
    std::string Export(uint32_t kind, const std::vector<CDBRecord*>* given = nullptr)
    {
        // A new file name per call. With a reused name, the file of an earlier export would still
        // be there when this one writes nothing, and "(no file)" could not be told.
        const std::string path = dir.File("out" + std::to_string(++exports) + ".txt");
        // The session serves here just to list the fields of the kind; it opens on defects
        // whatever kind is exported.
        CExportSession session(*doc, nullptr, kKindDefect);
        session.FillFieldList(kind);
        std::vector<FieldListEntry> entries = session.Settings().entries;
        // One flagged field gives one column, so the file can be compared as a plain list of
        // names.
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].flag = i == 0 ? 1 : 0;
        ExportRecords(*doc, path, kind, entries, '\t', false, false, given);
        // A refused export leaves no file at all, which differs from a file without records, read
        // as "".
        return std::ifstream(path) ? Read(path) : "(no file)";
    }

    CReportService reports;
    // Belongs to the document; valid while that document is open.
    CUserGroup* admins = nullptr;
    // Numbers the output files: out1.txt, out2.txt and so on.
    int exports = 0;
};

TEST_F(ExchangePermissionsTest, ExportOffersAndWritesOnlyTheKindsTheUserMayView)
{
    // These records keep the tables from being empty, so that a missing file below points to the
    // denied permission and not to a lack of records. The number 7 comes back in the comment
    // export.
    AddDefect("one", "", 7);
    CUser* uma = AddPerson("Uma", "User");
    CUser* cora = AddPerson("Cora", "Customer");
    // The flag alone makes Cora a customer. She stays in the person table beside Uma, and the
    // person export holds both.
    cora->SetCustomerFlag(1);
    auto* config = new CSystemConfig(doc.get());
    config->SetName("Lab PC");
    ASSERT_EQ(doc->GetConfigTable()->AddRecord(config), dbOK);
    auto* filter = new CFilter(doc.get());
    filter->SetName("Open ones");
    ASSERT_EQ(doc->GetFilterTable()->AddRecord(filter), dbOK);
    auto* report = new CDetailReport(doc.get());
    report->SetName("Weekly");
    ASSERT_EQ(doc->GetReportTable()->AddRecord(report), dbOK);
    auto* task = new CTaskRecord(doc.get());
    task->SetKind(kTaskKindReminder);
    task->SetSummary("Call back");
    task->SetAssignedId(doc->GetCurrentUser()->GetId());
    ASSERT_EQ(doc->GetTaskTable()->AddRecord(task), dbOK);

    // Taken before the first denial, as the measure for the cases that leave persons alone.
    const std::string everyone = Export(kKindUser);
    ASSERT_NE(everyone.find("Uma"), std::string::npos);
    ASSERT_NE(everyone.find("Cora"), std::string::npos);
    const std::string users = "Project Admin\r\nUser, Uma\r\n";
    const std::string customers = "Customer, Cora\r\n";

    // Persons are one export kind under two permissions. Denying "View Users" leaves the customers
    // and denying "View Customers" leaves the users, so the kind stays offered in both cases and
    // just the list shrinks. For the other rows the denied kind disappears and the persons are
    // untouched.
    struct Case {
        const char* name;
        uint32_t denied;
        uint32_t kind;             // the kind the box no longer offers; 0: it offers every kind
        const std::string* people; // what the person export writes then; null: every person
        const char* given;         // of Uma and Cora given
    } cases[] = {
        {"View Defects", 2, kKindDefect, nullptr, "User, Uma\r\nCustomer, Cora\r\n"},
        {"View Users", 6, 0, &customers, "Customer, Cora\r\n"},
        {"View Customers", 57, 0, &users, "User, Uma\r\n"},
        {"View User Groups", 10, kKindUserGroup, nullptr, "User, Uma\r\nCustomer, Cora\r\n"},
        {"View Test Configs", 15, kKindTestConfig, nullptr, "User, Uma\r\nCustomer, Cora\r\n"},
        {"View Filters", 19, kKindFilter, nullptr, "User, Uma\r\nCustomer, Cora\r\n"},
        {"View Reports", 23, kKindReport, nullptr, "User, Uma\r\nCustomer, Cora\r\n"},
        {"View Tasks", 43, kKindTask, nullptr, "User, Uma\r\nCustomer, Cora\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deny({c.denied});
        // Built after Deny, so that the offered kinds reflect this case's denial.
        const CExportSession session(*doc, nullptr, kKindDefect);
        for (int i = 0; i < kExportKindCount; ++i) {
            const uint32_t kind = ExportKindAt(i);
            SCOPED_TRACE(ExportKindName(i));
            // Counting to exactly one also catches a kind that is offered twice.
            const bool offered = std::count(session.OfferedKinds().begin(), session.OfferedKinds().end(), kind) == 1;
            EXPECT_EQ(offered, kind != c.kind);
            // Exported even when the box does not offer the kind: the writing itself must refuse,
            // not just the list of choices.
            const std::string written = Export(kind);
            if (kind == c.kind)
                EXPECT_EQ(written, "(no file)");
            else if (kind == kKindUser)
                EXPECT_EQ(written, c.people ? *c.people : everyone);
            else
                EXPECT_NE(written, "(no file)");
        }
        // Given records are held to the same rule.
        const std::vector<CDBRecord*> given = {uma, cora};
        // With "View Users" denied, Uma is dropped from the given two and "Customer, Cora"
        // remains. The project's admin was not given, so he is missing from all these results.
        EXPECT_EQ(Export(kKindUser, &given), c.given);
    }
    // The comments of a defect the group hides stay out of their export.
    auto* hidden = static_cast<CDefect*>(doc->GetDefectTable()->FindById(1));
    ASSERT_NE(hidden, nullptr);
    CLongText note;
    note.SetString("a comment");
    hidden->AddEvent(std::make_unique<CCommentEvent>(0, kDateNotSet, &note));
    // Lifts the last case's denial, so that the own-defects flag is the one thing that can hide
    // the defect.
    Deny({});
    admins->SetOwnDefectsOnly(1);
    const std::string comments = dir.File("comments.txt");
    // The export succeeds although the defect is hidden: the result is an empty file, not a
    // refusal.
    ASSERT_TRUE(WriteCommentExport(*doc, comments, nullptr));
    EXPECT_EQ(Read(comments), "");
    admins->SetOwnDefectsOnly(0);
    ASSERT_TRUE(WriteCommentExport(*doc, comments, nullptr));
    EXPECT_EQ(Read(comments), "7\tUnknown\t\\??\ta comment\r\n");

    // Denied both: no person goes out, and neither kind opens the dialog's box.
    Deny({6, 57});
    ui.Clear();
    EXPECT_EQ(Export(kKindUser), "(no file)");
    EXPECT_TRUE(ui.Saw("No records available to export."));

    // A template of a kind the user may not view is refused and changes nothing.
    Deny({});
    CExportSession full(*doc, nullptr, kKindUserGroup);
    const std::string etm = dir.File("groups.etm");
    // Saved while the kind is still allowed, because the test needs a valid template that becomes
    // forbidden afterwards.
    ASSERT_TRUE(full.SaveTemplateTo(etm));
    Deny({10});
    CExportSession limited(*doc, nullptr, kKindDefect);
    ui.Clear();
    EXPECT_FALSE(limited.LoadTemplateFrom(etm));
    EXPECT_TRUE(ui.Saw("You do not have permission to use \"View User Groups\"."));
    EXPECT_EQ(limited.Settings().kind, kKindDefect);
    // Changing the kind directly must fail as well, and the session stays on defects.
    limited.ChangeKind(kKindUserGroup);
    EXPECT_EQ(limited.Settings().kind, kKindDefect);
}

TEST_F(ExchangePermissionsTest, TextImportAddsOnlyWhatTheUserMayAddAndSaysWhatItLeftOut)
{
    // The rows give the columns of the file in order: summary, type, finder, assignee. The line
    // written below must keep that order.
    std::vector<FieldListEntry> rows;
    for (int32_t f : {kDefectSummary, kDefectType, kDefectFoundBy, kDefectAssignedTo})
        rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
    const std::string path = dir.File("in.txt");
    // The import creates a missing person as a user, not a customer, so denying "Add Customers"
    // leaves nothing out and its text is null.
    struct Case {
        const char* name;
        std::vector<uint32_t> denied;
        bool person, type;  // added
        const char* leftOut;
    } cases[] = {
        {"Add Users denied", {5}, false, true,
         "\nthe new user \"Zed Zulu\" (you do not have permission to use \"Add Users\")."},
        {"Set Up Project Fields denied", {29}, true, false,
         "\nthe new Type \"Odd Type 2\" (you do not have permission to use \"Set Up Project Fields\")."},
        {"Add Customers denied", {56}, true, true, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deny(c.denied);
        // New names per case, or a value added by one case would already exist in the next. The
        // name is built before n goes up and the type after: case one has "Zed Zulu" and "Odd Type
        // 1", case two "Zed Zulu1" and "Odd Type 2". The expected texts above depend on this.
        const std::string zed = "Zed Zulu" + std::string(n ? std::to_string(n) : "");
        const std::string type = "Odd Type " + std::to_string(++n);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the import opens it. Zed stands in two columns but may be added, or reported as left
        // out, just once.
        std::ofstream(path, std::ios::binary) << "report " << n << "\t" << type << "\t" << zed << "\t" << zed << "\r\n";
        const uint32_t persons = doc->GetUserTable()->GetCount();
        const uint32_t types = doc->GetListFieldTable(kKindType)->GetCount();
        ui.Clear();
        const ImportResult r = ImportTextFile(*doc, path, rows, ImportOptions{}, 1);
        // A value that may not be added does not cost the record; the defect comes in with that
        // field at 0.
        EXPECT_EQ(r.imported, 1u);
        EXPECT_EQ(doc->GetUserTable()->GetCount(), persons + (c.person ? 1 : 0));
        EXPECT_EQ(doc->GetListFieldTable(kKindType)->GetCount(), types + (c.type ? 1 : 0));
        CDefect* defect = DefectBySummary("report " + std::to_string(n));
        ASSERT_NE(defect, nullptr);
        EXPECT_EQ(defect->GetTypeId() != 0, c.type);
        EXPECT_EQ(defect->GetFoundById() != 0, c.person);
        EXPECT_EQ(defect->GetAssignedToId() != 0, c.person);
        ASSERT_FALSE(ui.Texts().empty());
        const std::string summary = "1 defects were imported from " + path + ".";
        if (c.leftOut)
            EXPECT_EQ(ui.Texts().back(),
                      summary + "\n\nThe defects were imported without what you may not add:" + c.leftOut);
        else
            EXPECT_EQ(ui.Texts().back(), summary);
    }
}

// An own-defects-only member's import of a row numbered like a defect
// the group hides is refused without contradicting Go To, which says no
// such defect exists; a number of one the member sees is "already used".
TEST_F(ExchangePermissionsTest, AnImportNumberedLikeAHiddenDefectIsRefusedWithoutNamingIt)
{
    AddDefect("theirs", "", 2);
    CDefect* mine = AddDefect("mine", "", 3);
    // Being its reporter makes the defect the user's own. "theirs" gets no reporter here, so the
    // flag below hides it.
    mine->GetReportedBy(1)->SetReporterId(doc->GetCurrentUser()->GetId());
    mine->CopyFromFirstReport();
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(mine), dbOK);
    admins->SetOwnDefectsOnly(1);
    // Both lookups confirm the starting point: 2 is hidden and 3 is visible before the import
    // runs.
    ASSERT_EQ(FindDefectByNumber(*doc, 2), nullptr) << "Go To: no such defect";
    ASSERT_EQ(FindDefectByNumber(*doc, 3), mine);
    std::vector<FieldListEntry> rows;
    for (int32_t f : {kDefectNumber, kDefectSummary})
        rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
    const std::string path = dir.File("numbered.txt");
    std::ofstream(path, std::ios::binary) << "2\ta\r\n3\tb\r\n";
    ui.Clear();
    const ImportResult r = ImportTextFile(*doc, path, rows, ImportOptions{}, 2);
    // Both rows are refused, but for reasons worded differently, and the reasons follow the order
    // of the file.
    EXPECT_EQ(r.imported, 0u);
    ASSERT_FALSE(ui.Texts().empty());
    EXPECT_EQ(ui.Texts().back(), "0 defects were imported from " + path +
                                     ".\n\n2 records were not imported:"
                                     "\nRecord 1: the Defect Number 2 cannot be given to an imported defect: it is "
                                     "not free, and your user group does not let you see the defect that holds it."
                                     "\nRecord 2: the Defect Number 3 is already used.");
}

// Many new values left out: the summary names the first twenty, as it names
// refused records, and the types of the 30 records are told once each.
TEST_F(ExchangePermissionsTest, ALongListOfWhatWasLeftOutIsCut)
{
    std::vector<FieldListEntry> rows;
    for (int32_t f : {kDefectSummary, kDefectType})
        rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
    const std::string path = dir.File("many.txt");
    {
        // The block closes the stream so that all 30 lines are on disk before the import reads
        // them.
        std::ofstream out(path, std::ios::binary);
        // The types repeat after 25: records 25 to 29 name Type 0 to Type 4 again, which gives 25
        // distinct values in 30 records.
        for (int i = 0; i < 30; ++i)
            out << "report " << i << "\tType " << (i % 25) << "\r\n";
    }
    Deny({29});
    ui.Clear();
    const ImportResult r = ImportTextFile(*doc, path, rows, ImportOptions{}, 1);
    EXPECT_EQ(r.imported, 30u);
    // The result keeps all 25 values; the cut applies to the message alone.
    EXPECT_EQ(r.leftOut.size(), 25u);
    ASSERT_FALSE(ui.Texts().empty());
    const std::string text = ui.Texts().back();
    // Twenty names run from Type 0 to Type 19, so Type 20 is the first that must be missing.
    EXPECT_NE(text.find("the new Type \"Type 19\""), std::string::npos);
    EXPECT_EQ(text.find("the new Type \"Type 20\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\n...");
}

}  // namespace
