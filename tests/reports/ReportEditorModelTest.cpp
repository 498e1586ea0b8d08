// The report editor's logic on real projects: the checks before a save,
// who owns and who sees a definition, and saving on Next.
#include "tests/reports/ReportProject.h"

#include "app/Security.h"
#include "foundation/ItemArray.h"
#include "model/ModelServices.h"
#include "platform/StringTable.h"
#include "reports/DetailReport.h"
#include "reports/ReportEditorModel.h"
#include "reports/ReportTable.h"
#include "tests/support/ServiceGuard.h"

namespace {

class ReportEditing : public ReportRuns {
public:
    // Stores a detail report and returns a pointer the table goes on owning. The title is always
    // "T", which ViewModeClosesWithoutSaving relies on to see that nothing was saved.
    CReport* AddReport(const std::string& name, uint16_t sharing, uint32_t owner)
    {
        auto* report = new CDetailReport(doc.get());
        report->SetName(name);
        report->SetTitle("T");
        report->SetSharing(sharing);
        report->SetOwnerId(owner);
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(doc->GetReportTable()->AddRecord(report), dbOK);
        return report;
    }
    void LogIn(CUser* user)
    {
        doc->GetSecurity()->SetCurrentUser(user);
        doc->GetSecurity()->SetPermissionsFor(user);
    }
};

TEST_F(ReportEditing, TheChecksBeforeASave)
{
    CUser* bob = AddPerson("Bob", "Other");
    CUser* cy = AddPerson("Cy", "Third");
    AddReport("Open Bugs", kReportSharingPublic, bob->GetId());
    AddReport("Bob's own", kReportSharingPrivate, bob->GetId());
    AddReport("Mine", kReportSharingPrivate, me->GetId());
    AddReport("Bob shares", kReportSharingShared, bob->GetId());
    CReport* gone = AddReport("Gone", kReportSharingPublic, cy->GetId());
    // Marked after it was stored. Its name is public but must no longer block a new report called
    // "Gone".
    gone->SetDeleted(true);
    std::string e16, e20;
    // "é" takes two bytes in UTF-8, so the 16 in e16 fill 32 bytes exactly. The other four go to
    // e20, which then gets e16 put in front: 20 letters, 40 bytes. Cut to 32, it equals e16, and
    // the cut falls between two letters.
    for (int i = 0; i < 20; ++i)
        (i < 16 ? e16 : e20) += "\xC3\xA9";  // "é"
    e20 = e16 + e20;
    AddReport(e16, kReportSharingPublic, bob->GetId());  // 32 bytes, the whole field
    AddReport("Weekly", kReportSharingPublic, bob->GetId());

    // The table keeps a pointer into e20, so that string must not change once the cases are built.
    struct Case {
        const char* name;
        const char* title;
        const char* message;  // empty: passes
    } cases[] = {
        {"  ", "t", "Please enter a unique name for this report to disinguish it from other reports."},
        {"x", " ", "Please enter a title for this report. The title appears at the top of the report when it is "
                   "displayed or printed."},
        {"open BUGS", "t", "A report with this name already exists, please enter a unique name."},
        {"mine", "t", "A report with this name already exists, please enter a unique name."},
        // Compared as they would be stored: trimmed and cut to 32 bytes.
        {e20.c_str(), "t", "A report with this name already exists, please enter a unique name."},
        {"Weekly ", "t", "A report with this name already exists, please enter a unique name."},
        {"  weekly", "t", "A report with this name already exists, please enter a unique name."},
        {"BOB'S OWN", "t", ""},   // another user's private one
        {"Bob shares", "t", ""},  // shared, not public
        {"Gone", "t", ""},
        {"New one", "t", ""},
    };
    // Each case gets a fresh model, so no name, title or pane state carries over from the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CReportEditorModel model(*doc);
        model.Start(kEditorModeAddReset, nullptr, 0);
        model.SetReportKind(kReportDetail);
        model.name = c.name;
        model.title = c.title;
        ui.Clear();
        EXPECT_EQ(model.Validate(), *c.message == 0);
        // Compared as a whole list: a refusal gives exactly one message, and a passing check gives
        // none.
        EXPECT_EQ(ui.Texts(), *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
    // Cy's public report of a name blocks Bob's and mine alike.
    AddReport("Twin", kReportSharingPrivate, bob->GetId());
    CReportEditorModel model(*doc);
    model.Start(kEditorModeAddReset, nullptr, 0);
    model.name = "Twin";
    model.title = "t";
    // Bob's private "Twin" does not stand in the way of mine. The same model is refused below once
    // a public "twin" exists, so Validate looks at the table anew on each call and ignores case.
    EXPECT_TRUE(model.Validate());
    AddReport("twin", kReportSharingPublic, cy->GetId());
    EXPECT_FALSE(model.Validate());
    // The pane has the last word.
    model.name = "Fresh";
    // "Fresh" with a title would pass the model's own checks, so the refusal can come only from
    // the pane.
    model.paneValidate = [] { return false; };
    EXPECT_FALSE(model.Validate());
}

TEST_F(ReportEditing, ANewDefinitionIsPrivateToItsAuthor)
{
    CReportEditorModel model(*doc);
    model.Start(kEditorModeAddReset, nullptr, 0);
    model.SetReportKind(kReportDetail);
    EXPECT_TRUE(model.shareShown);
    EXPECT_FALSE(model.share);
    EXPECT_EQ(model.GetEditModeText(), "Add Detail Report");
    model.name = "Mine";
    model.title = "My report";
    int stored = 0;
    model.paneStore = [&stored](CReport&) { ++stored; };
    // The result tells the frame whether to close. In this mode the fields are emptied instead, as
    // the cleared name below shows, and the model is ready for another report.
    EXPECT_FALSE(model.SaveReport(false));  // mode 0 stays open for the next
    // The pane writes its settings into the report once per save.
    EXPECT_EQ(stored, 1);
    ASSERT_EQ(doc->GetReportTable()->GetCount(), 1u);
    auto* report = static_cast<CReport*>(doc->GetReportTable()->RecordAt(1));
    EXPECT_EQ(report->GetSharing(), kReportSharingPrivate);
    EXPECT_EQ(report->GetOwnerId(), me->GetId());
    EXPECT_EQ(report->GetTitle(), "My report");
    EXPECT_TRUE(model.name.empty());

    // Share checked: public, still the author's.
    model.name = "Ours";
    model.title = "t";
    model.share = true;
    model.SaveReport(false);
    // "Ours" is second because the table sorts by name, after "Mine", and not because it was saved
    // second.
    auto* ours = static_cast<CReport*>(doc->GetReportTable()->RecordAt(2));
    EXPECT_EQ(ours->GetName(), "Ours");
    EXPECT_EQ(ours->GetSharing(), kReportSharingPublic);
    EXPECT_EQ(ours->GetOwnerId(), me->GetId());
}

// Sharing has three values but the box has two states. Shared shows as checked, and writing that
// back blindly would turn it into Public. The sharing therefore changes only when the owner
// changes the box.
TEST_F(ReportEditing, OnlyTheOwnersShareBoxChangesTheSharing)
{
    CUser* bob = AddPerson("Bob", "Other");
    CReport* bobs = AddReport("Bob's", kReportSharingShared, bob->GetId());
    CReport* mine = AddReport("Mine", kReportSharingShared, me->GetId());

    // Not the owner: no Share box; the edit keeps owner and Shared.
    {
        CReportEditorModel model(*doc);
        // The position in the browse list counts from 1.
        model.Start(kEditorModeEditRecord, BrowseList({bobs}), 1);
        EXPECT_FALSE(model.shareShown);
        model.title = "Edited";
        // Without a visible box this value must be ignored. If it were used, Bob's report would
        // turn private through someone else's edit.
        model.share = false;
        EXPECT_TRUE(model.SaveReport(false));
    }
    EXPECT_EQ(bobs->GetTitle(), "Edited");
    EXPECT_EQ(bobs->GetSharing(), kReportSharingShared);
    EXPECT_EQ(bobs->GetOwnerId(), bob->GetId());

    // The owner: Shared stays unless the box changes.
    {
        CReportEditorModel model(*doc);
        model.Start(kEditorModeEditRecord, BrowseList({mine}), 1);
        EXPECT_TRUE(model.shareShown);
        EXPECT_TRUE(model.share);
        model.title = "Retitled";
        EXPECT_TRUE(model.SaveReport(false));
        EXPECT_EQ(mine->GetSharing(), kReportSharingShared);
    }
    {
        CReportEditorModel model(*doc);
        model.Start(kEditorModeEditRecord, BrowseList({mine}), 1);
        // This time the box differs from its state at the start, so the sharing is written, and
        // unchecked means Private.
        model.share = false;
        EXPECT_TRUE(model.SaveReport(false));
        EXPECT_EQ(mine->GetSharing(), kReportSharingPrivate);
    }
}

TEST_F(ReportEditing, NextSavesTheEditedTitle)
{
    CReport* first = AddReport("First", kReportSharingPublic, me->GetId());
    CReport* second = AddReport("Second", kReportSharingPublic, me->GetId());
    CReportEditorModel model(*doc);
    model.Start(kEditorModeEditRecord, BrowseList({first, second}), 1);
    EXPECT_FALSE(model.HasChanged());
    model.title = "First, retitled";
    EXPECT_TRUE(model.HasChanged());
    // Saves the pending edit before moving on; the name checked below shows that the second report
    // has been loaded.
    model.OnNext();
    EXPECT_EQ(first->GetTitle(), "First, retitled");
    EXPECT_EQ(model.name, "Second");
    // A pane's setting counts as an edit too.
    model.paneStore = [](CReport& r) { static_cast<CDetailReport&>(r).SetSeparatePages(false); };
    EXPECT_TRUE(model.HasChanged());
    // Going back saves as Next does. The cast below is valid because AddReport makes detail
    // reports.
    model.OnPrevious();
    EXPECT_FALSE(static_cast<CDetailReport*>(second)->GetSeparatePages());
}

TEST_F(ReportEditing, ViewModeClosesWithoutSaving)
{
    CReport* report = AddReport("Seen", kReportSharingPublic, me->GetId());
    CReportEditorModel model(*doc);
    model.Start(kEditorModeViewRecord, BrowseList({report}), 1);
    model.title = "changed";
    // The edited title is dropped without a message, and the call still reports that the editor
    // may close.
    EXPECT_TRUE(model.SaveReport(false));
    EXPECT_FALSE(model.SaveReport(true));  // a modal frame closes itself
    EXPECT_EQ(report->GetTitle(), "T");
}

class SingleUserReportEditing : public ProjectTest {
public:
    void SetUp() override
    {
        ProjectTest::SetUp();
        // Installed before the project is created, so that the service is in place when the
        // project sets up its tables.
        guards.Install(SetReportService, &reports);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(dir.File("single.ovr"), 0));
    }
    void TearDown() override
    {
        ProjectTest::TearDown();
    }
    CReportService reports;
    CServiceGuards guards;  // last: ends before the doubles
};

// Without users there is no one to keep a report private from. The Share box is hidden, new
// reports are public and have no owner, and a name must be unique among all reports whatever their
// sharing.
TEST_F(SingleUserReportEditing, ShareIsHiddenNewOnesArePublicAndAnyTwinBlocks)
{
    auto* other = new CDetailReport(doc.get());
    other->SetName("Private one");
    other->SetTitle("t");
    other->SetSharing(kReportSharingPrivate);
    // The stored report belongs to someone else and is private. On a project with users such a
    // twin passes, as "BOB'S OWN" does in TheChecksBeforeASave; here it blocks.
    other->SetOwnerId(77);
    ASSERT_EQ(doc->GetReportTable()->AddRecord(other), dbOK);

    CReportEditorModel model(*doc);
    model.Start(kEditorModeAddClose, nullptr, 0);
    model.SetReportKind(kReportDetail);
    EXPECT_FALSE(model.shareShown);
    model.name = "private ONE";
    model.title = "t";
    EXPECT_FALSE(model.Validate());
    model.name = "Another";
    model.share = false;  // the hidden box does not count
    EXPECT_TRUE(model.SaveReport(false));  // mode 3 closes
    // "Another" sorts before "Private one", so the report added last is at position 1.
    auto* added = static_cast<CReport*>(doc->GetReportTable()->RecordAt(1));
    EXPECT_EQ(added->GetName(), "Another");
    EXPECT_EQ(added->GetSharing(), kReportSharingPublic);
    EXPECT_EQ(added->GetOwnerId(), 0u);
}

}  // namespace
