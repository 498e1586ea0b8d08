// The filter editor window and its restriction panes on a real project:
// a filter built field by field and used on the project's defects, the
// name rules of single- and multi-user projects, change detection, each
// pane's values, the date pane's periods and view mode.
#include "tests/ui/UiTestSupport.h"

#include "app/DefectSearch.h"
#include "app/DocCommands.h"
#include "app/DocumentServices.h"
#include "filters/Filter.h"
#include "filters/FilterFields.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/Clock.h"
#include "resources/DialogIds.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ServiceGuard.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/DefectEditor.h"
#include "ui/filters/FilterEditor.h"
#include "ui/framework/ListBoxes.h"
#include "ui/framework/RecordCombo.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/shell/DocumentCommandService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// Opens a project window for the test with the editor, command and list window services installed,
// and offers short ways to open filter editors and work their controls. A test drives a
// CFilterForm through its widgets, found by control id, and then checks the summary line, the
// messages gathered in ui and the records in the filter table. Open() and OpenNew() go through the
// installed services, so SetUp() has to finish first. Derived fixtures choose another kind of
// project through AccessMode().
class FilterEditorWindow : public NewProjectWindowTest {
protected:
    // The services go in before the project opens. AccessMode() is virtual and is called from the
    // callback while the project is being made, so an override in a derived fixture already counts
    // here.
    void SetUp() override
    {
        InstallServices();
        guards.Install(SetEditorService, &editors);
        guards.Install(SetDocumentCommandService, &commands);
        guards.Install(SetListWindowService, &lists);
        InstallFilterEditor();
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("filters.ovr", 1100, 900, [this](CNewProjectWindows& w) {
            w.SetQuerySaveHandler(QuerySaveEditorForms);
            w.newAccessMode = AccessMode();
        }));
    }
    void TearDown() override
    {
        // A test may end with an editor still holding changes. The answer is set before closing,
        // so a question about saving, if one comes up, is answered with No.
        ui.Answer(IDNO);
        CloseNewProject();
    }
    // 0 makes a single-user project, 1 one with users and a current user.
    virtual int AccessMode() const { return 0; }

    // Takes the last filter frame found under the main frame as the one just opened. The result is
    // null when there is none, so tests assert it before using the form.
    CFilterFrame* LastFrame() const
    {
        const QList<CFilterFrame*> all = frame->findChildren<CFilterFrame*>();
        return all.isEmpty() ? nullptr : all.back();
    }
    // Opens the editor by its command, as the shell does, and not by calling the editor service
    // directly as Open() does.
    CFilterFrame* OpenNew()
    {
        EXPECT_TRUE(frame->Commands().Execute(ID_CREATE_FILTER));
        return LastFrame();
    }
    // Opens the editor on one existing filter. The array's items have the size of a pointer, so
    // the address of the pointer is handed in and not the filter itself. The unique_ptr gives the
    // array away to the editor service, so nothing here may delete it.
    CFilterFrame* Open(uint16_t mode, CFilter* filter)
    {
        auto* browse = new CItemArray(sizeof(void*), 0);
        void* item = filter;
        browse->InsertItemsAt(1, kLastPosition, &item, 0);
        EditorService().OpenEditor(EditorKind::Filter, *doc, mode, std::unique_ptr<CItemArray>(browse), 1);
        return LastFrame();
    }
    // Puts a filter straight into the table, past the editor's checks on names and restrictions,
    // so a test can set up whatever it needs. AddRecord() returns 0 on success. The pointer
    // returned is the record the test goes on to edit and compare; the caller does not delete it.
    CFilter* Stored(const std::string& name, uint16_t share = kSharePublic, uint32_t owner = 0)
    {
        auto* filter = static_cast<CFilter*>(doc->GetFilterTable()->NewRecord());
        filter->SetName(name);
        filter->SetShareMode(share);
        filter->SetOwnerId(owner);
        EXPECT_EQ(doc->GetFilterTable()->AddRecord(filter), 0u);
        return filter;
    }
    // Records are numbered from 1, so the loop includes GetCount(). The name must match exactly,
    // case included; owner, share mode and the deleted flag are not looked at, and the first match
    // wins.
    CFilter* FindFilter(const std::string& name) const
    {
        CDBRecordList* table = doc->GetFilterTable();
        for (uint32_t i = 1; i <= table->GetCount(); ++i)
            if (auto* f = static_cast<CFilter*>(table->RecordAt(i)); f->GetName() == name)
                return f;
        return nullptr;
    }

    // A fatal ASSERT cannot be used in a function that returns a value, so a missing control is
    // recorded with its id and the null pointer is still returned.
    template <class W>
    static W* Get(const CFormPane& form, int id)
    {
        W* w = form.Controls().Get<W>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // Fields are numbered from 1 and combo rows from 0, so field 11 is row 10. Qt emits
    // activated() for a user's choice but not for setCurrentIndex(), so it is emitted by hand. The
    // form may refuse to leave the old field: check ShownField() or Pane() afterwards, and fetch
    // Pane() again, since another kind of field has another kind of pane.
    static void Pick(CFilterForm& form, uint16_t field)
    {
        auto* combo = Get<QComboBox>(form, IDC_FILTER_RESTRICT_BY);
        combo->setCurrentIndex(field - 1);
        Q_EMIT combo->activated(field - 1);
    }
    // Replaces the whole text of the box. Qt emits textChanged() for this but not textEdited().
    static void Type(const CFormPane& form, int id, const char* text) { Get<QLineEdit>(form, id)->setText(text); }
    static std::string Summary(CFilterForm& form)
    {
        return Get<QLabel>(form, IDC_FILTER_SUMMARY)->text().toStdString();
    }
    // Local time stands at 2026-03-15 10:00 (a Sunday) while the guard lives.
    CServiceGuard<IClock> FixClock()
    {
        // Just the weekday is taken from f. Working it out from the same date keeps it in step
        // with the year, month and day written below.
        DateFields f;
        SecondsToDateFields(DateToSeconds(2026, 3, 15, 10, 0, 0), f);
        clock.SetLocal({2026, 3, 15, 10, 0, 0, f.weekday});
        // The caller has to keep the guard in a named variable, or the clock is put back at once.
        // As a local of the test body it ends before TearDown() and before the clock member it
        // points to.
        return CServiceGuard<IClock>{SetClock, &clock};
    }

    CQtEditorService editors;
    CShellDocumentCommandService commands;
    CQtListWindowService lists;
    // SetUp() does not install this one; it takes effect in tests that call FixClock().
    CManualClock clock;
    CServiceGuards guards;  // last: ends before the doubles
};

// A project with users. Beside the current user, whose id is me, it holds a second person, Bo
// Berg, whose id is bo, so that tests can own filters on both sides of the privacy rules.
class SharedFilterEditorWindow : public FilterEditorWindow {
protected:
    int AccessMode() const override { return 1; }
    void SetUp() override
    {
        // The base SetUp() creates doc, which the rest relies on. A fatal failure inside it ends
        // just that function, so the macro is needed to stop here as well.
        ASSERT_NO_FATAL_FAILURE(FilterEditorWindow::SetUp());
        ASSERT_EQ(doc->GetAccessMode(), 1);
        ASSERT_NE(doc->GetCurrentUser(), nullptr);
        me = doc->GetCurrentUser()->GetId();
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName("Bo");
        person->SetLastName("Berg");
        ASSERT_EQ(doc->GetUserTable()->AddRecord(person), 0u);
        bo = person->GetId();
    }
    uint32_t me = 0;
    uint32_t bo = 0;
};

}  // namespace

TEST_F(FilterEditorWindow, NewFilterShowsTheDefectNumberPaneWithNothingSelected)
{
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    EXPECT_EQ(editor->GetTitle(), "Add Defect Filter");
    EXPECT_EQ(editor->GetHelpContext(), 191u);
    EXPECT_EQ(form.ShownField(), kFieldDefectNumber);
    auto* pane = qobject_cast<CRangeRestrictionPane*>(form.Pane());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(Get<QRadioButton>(*pane, IDC_RANGE_OFF)->isChecked());
    EXPECT_FALSE(Get<QWidget>(*pane, IDC_RANGE_FROM)->isEnabled());
    EXPECT_EQ(Summary(form), "Nothing Selected");
    EXPECT_EQ(Get<QLabel>(form, IDC_FILTER_SUMMARY)->toolTip().toStdString(), "List of Filtered Fields");
    // isHidden() asks whether the widget itself was hidden. isVisible() would also be false if a
    // parent window were not on screen, and the check would prove nothing.
    EXPECT_TRUE(Get<QWidget>(form, IDC_FILTER_SHARE)->isHidden()) << "single-user project";
    // One row for each field is what lets Pick() turn a field number into a row by subtracting 1.
    EXPECT_EQ(Get<QComboBox>(form, IDC_FILTER_RESTRICT_BY)->count(), kFilterFieldCount);
    EXPECT_EQ(Get<QComboBox>(form, IDC_FILTER_RESTRICT_BY)->currentText().toStdString(), "Defect Number");
}

// The whole road: restrictions on three fields kept while hopping between
// them, stored by Add, and the stored filter choosing the defects.
TEST_F(FilterEditorWindow, BuildsAFilterFieldByFieldAndItChoosesTheDefects)
{
    // The restrictions rule out different defects: the range 2-3 drops number 1, and the text
    // drops number 3, "slow save". Number 2 alone passes both, which shows that they are joined by
    // AND. Typing "CRASH" against lower-case summaries shows that case is ignored.
    const char* summaries[] = {"crash at start", "crash on save", "slow save"};
    for (uint32_t n = 1; n <= 3; ++n) {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetNumber(n);
        defect->SetSummary(summaries[n - 1]);
        ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), 0u);
    }
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    Type(form, IDC_FILTER_NAME, "Crashes 2-3");
    // click() emits clicked() as a user's press does; setChecked() would emit toggled() alone.
    Get<QRadioButton>(*form.Pane(), IDC_RANGE_ON)->click();
    EXPECT_EQ(Summary(form), "Defect Number");
    Type(*form.Pane(), IDC_RANGE_FROM, "2");
    Type(*form.Pane(), IDC_RANGE_THROUGH, "3");

    Pick(form, kFieldSummary);
    ASSERT_NE(qobject_cast<CTextRestrictionPane*>(form.Pane()), nullptr);
    Get<QRadioButton>(*form.Pane(), IDC_TEXT_ON)->click();
    Type(*form.Pane(), IDC_TEXT_EDIT, "CRASH");

    Pick(form, kFieldStatus);
    auto* status = qobject_cast<CListRestrictionPane*>(form.Pane());
    ASSERT_NE(status, nullptr);
    Get<QRadioButton>(*status, IDC_LIST_ON)->click();
    CCheckableItemList* states = status->Items();
    ASSERT_GE(states->GetCount(), 1);
    EXPECT_EQ(states->GetItemText(1), "Open") << "no <not set> row for states";
    states->SetChecked(1, true);
    // The checked ids are remembered so that the stored filter can be compared with them without
    // assuming which id "Open" has.
    const std::vector<uint32_t> open = states->GetCheckedIds();
    EXPECT_EQ(Summary(form), "Defect Number AND Summary AND Status");
    SaveShot(editor, "filter-editor-list");

    Pick(form, kFieldDefectNumber);
    EXPECT_EQ(Get<QLineEdit>(*form.Pane(), IDC_RANGE_FROM)->text().toStdString(), "2");
    EXPECT_EQ(Get<QLineEdit>(*form.Pane(), IDC_RANGE_THROUGH)->text().toStdString(), "3");

    form.Click(IDC_EDITOR_ADD);
    // gtest evaluates the text after << only when the check fails. front() is therefore reached
    // only when there is a message to print, not on an empty list.
    EXPECT_TRUE(ui.Texts().empty()) << ui.Texts().front();
    CFilter* stored = FindFilter("Crashes 2-3");
    ASSERT_NE(stored, nullptr);
    const FilterRestrictions& r = stored->Restrictions();
    EXPECT_EQ(r.number.on, 1);
    EXPECT_EQ(r.number.from, 2);
    EXPECT_EQ(r.number.through, 3);
    EXPECT_EQ(r.summary.text, "CRASH");
    EXPECT_EQ(r.status.on, 1);
    EXPECT_EQ(r.status.ids, open);
    EXPECT_EQ(open.size(), 1u);
    // Add & Reset: ready for the next one.
    EXPECT_EQ(Get<QLineEdit>(form, IDC_FILTER_NAME)->text().toStdString(), "");
    EXPECT_EQ(Summary(form), "Nothing Selected");

    // Picked in the defect list's filter picker, where there is a defect list.
    std::vector<std::string> shown;
    if (IListWindow* list = doc->ShowListWindow(kListDefects)) {
        // IListWindow is used here as an interface; the cast across to QWidget is what makes
        // findChild() available, and it gives null if the window is no widget.
        auto* window = dynamic_cast<QWidget*>(list);
        ASSERT_NE(window, nullptr);
        auto* picker = window->findChild<CSharedRecordCombo*>();
        ASSERT_NE(picker, nullptr);
        const int item = picker->findText("Crashes 2-3");
        ASSERT_GE(item, 0) << "the new filter is offered";
        // As in Pick(), choosing a row from code does not emit activated(), so the signal that
        // stands for the user's choice follows by hand.
        picker->setCurrentIndex(item);
        Q_EMIT picker->activated(item);
        std::vector<CDBRecord*> rows;
        ASSERT_TRUE(list->GetShownRecords(rows));
        for (CDBRecord* row : rows)
            shown.push_back(static_cast<CDefect*>(row)->GetSummary());
    } else {
        // Without one, as it chooses: the defects the user may see that the filter passes.
        std::vector<CDefect*> all;
        for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i)
            all.push_back(static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i)));
        // Done once before the first Matches(), and after the last change to the restrictions.
        stored->PrepareForUse();
        // There may be no current user, and Matches() is then given the id 0.
        const CUser* user = doc->GetCurrentUser();
        for (CDefect* defect : VisibleDefects(*doc, all))
            if (stored->Matches(*defect, user ? user->GetId() : 0))
                shown.push_back(defect->GetSummary());
    }
    EXPECT_EQ(shown, std::vector<std::string>{"crash on save"});
}

TEST_F(FilterEditorWindow, NamesMustBeUniqueIgnoringCaseBlanksAndWhatTheFieldCannotHold)
{
    Stored("Open Bugs");
    // Exactly 32 characters. The case with "bbbb" added is 36 long and equals this name once cut
    // to 32, so it must be refused although the typed text differs.
    Stored(std::string(32, 'a'));
    // A deleted filter does not reserve its name: "Gone" is accepted further down while this
    // record is still in the table.
    Stored("Gone")->SetDeleted(true);
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    const std::string empty = "Please enter a unique name for this filter to distinguish it from other filters.";
    const std::string taken = "A filter with this name already exists, please enter a unique name.";
    struct Case {
        std::string name;
        std::string message;  // empty: stored
    } cases[] = {
        {"", empty},
        {"   ", empty},
        {"open bugs", taken},
        {"  OPEN BUGS ", taken},
        {std::string(32, 'a') + "bbbb", taken},
        {"Gone", ""},
        {"Open Bugs 2", ""},
    };
    // Add pressed from the keyboard: refused or done, the next typing goes
    // to the name, never to Add again.
    QApplication::setActiveWindow(frame.get());
    auto* name = Get<QLineEdit>(form, IDC_FILTER_NAME);
    auto* add = Get<QPushButton>(form, IDC_EDITOR_ADD);
    for (const Case& c : cases) {
        ui.shown.clear();
        // Taken afresh for each row, because the accepted names at the end of the list add records
        // and so raise the count for the rows after them.
        const uint32_t before = doc->GetFilterTable()->GetCount();
        Type(form, IDC_FILTER_NAME, c.name.c_str());
        // Space presses whichever button has the focus. Putting it on Add first also means that
        // finding it on the name afterwards is the editor's doing and not a leftover.
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Space);
        EXPECT_EQ(QApplication::focusWidget(), name) << c.name;
        if (c.message.empty()) {
            EXPECT_TRUE(ui.Texts().empty()) << c.name;
            EXPECT_EQ(doc->GetFilterTable()->GetCount(), before + 1) << c.name;
        } else {
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message}) << c.name;
            EXPECT_EQ(doc->GetFilterTable()->GetCount(), before) << c.name;
        }
    }
}

TEST_F(SharedFilterEditorWindow, NamesClashOnlyWithPublicFiltersAndTheUsersOwn)
{
    // Bo owns one filter of each share mode. His public one blocks its name for the current user;
    // the private and the shared one do not. The names are typed in another case than stored, so
    // the clashes also show that case is ignored in a project with users.
    Stored("Theirs", kSharePrivate, bo);
    Stored("Shared One", kShareShared, bo);
    Stored("Public One", kSharePublic, bo);
    Stored("Mine", kSharePrivate, me);
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    const std::string taken = "A filter with this name already exists, please enter a unique name.";
    struct Case {
        const char* name;
        bool refused;
    } cases[] = {{"public one", true}, {"MINE", true}, {"THEIRS", false}, {"shared one", false}};
    for (const Case& c : cases) {
        ui.shown.clear();
        Type(form, IDC_FILTER_NAME, c.name);
        form.Click(IDC_EDITOR_ADD);
        EXPECT_EQ(ui.Texts(), c.refused ? std::vector<std::string>{taken} : std::vector<std::string>{}) << c.name;
    }
}

// The check box decides the share mode alone: the current user owns the filter either way. Both
// filters are made in the same editor, which is ready for another name after Add.
TEST_F(SharedFilterEditorWindow, NewFiltersArePrivateToTheUserUntilShared)
{
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    auto* share = Get<QCheckBox>(form, IDC_FILTER_SHARE);
    EXPECT_FALSE(share->isHidden());
    EXPECT_FALSE(share->isChecked());
    Type(form, IDC_FILTER_NAME, "Private");
    form.Click(IDC_EDITOR_ADD);
    Type(form, IDC_FILTER_NAME, "Public");
    share->setChecked(true);
    form.Click(IDC_EDITOR_ADD);
    ASSERT_NE(FindFilter("Private"), nullptr);
    ASSERT_NE(FindFilter("Public"), nullptr);
    EXPECT_EQ(FindFilter("Private")->GetShareMode(), kSharePrivate);
    EXPECT_EQ(FindFilter("Private")->GetOwnerId(), me);
    EXPECT_EQ(FindFilter("Public")->GetShareMode(), kSharePublic);
    EXPECT_EQ(FindFilter("Public")->GetOwnerId(), me);
}

TEST_F(SharedFilterEditorWindow, SavingAnotherUsersFilterKeepsItsOwnerAndShare)
{
    // Covers both share modes in which this test edits a filter that belongs to someone else.
    for (uint16_t share : {kShareShared, kSharePublic}) {
        SCOPED_TRACE(testing::Message() << "share " << share);
        CFilter* theirs = Stored(share == kShareShared ? "Theirs shared" : "Theirs public", share, bo);
        CFilterFrame* editor = Open(kEditorModeEditRecord, theirs);
        ASSERT_NE(editor, nullptr);
        CFilterForm& form = editor->Form();
        EXPECT_TRUE(Get<QWidget>(form, IDC_FILTER_SHARE)->isHidden());
        // In a filter of the user's own an unchecked box means private. Here it must mean nothing,
        // and the mode checked below is the one the filter was stored with.
        Get<QCheckBox>(form, IDC_FILTER_SHARE)->setChecked(false);  // even were it reached
        Type(form, IDC_FILTER_DESCRIPTION, "edited");
        form.Click(IDC_EDITOR_ADD);
        EXPECT_TRUE(ui.Texts().empty());
        EXPECT_EQ(theirs->GetDescription(), "edited");
        EXPECT_EQ(theirs->GetOwnerId(), bo);
        EXPECT_EQ(theirs->GetShareMode(), share);
    }
}

TEST_F(FilterEditorWindow, OpensOnTheFirstRestrictedFieldAndAsksNothingWhenUnchanged)
{
    CFilter* stored = Stored("Severe");
    FilterRestrictions& r = stored->Restrictions();
    // Severity is switched on without ids. It still counts as restricted, as the summary below
    // lists it.
    r.severity.on = 1;
    r.status.on = 1;
    r.status.ids = {1};
    // A fixed range with times of day that the date boxes do not show.
    r.dates[kFilterDateFound] = FilterDate{kFilterDateFromThrough, DateToSeconds(2026, 1, 1, 8, 30, 0),
                                           DateToSeconds(2026, 1, 31, 23, 59, 59), 1, 1, 1};
    // The restrictions were changed in the record itself, so they are written back before an
    // editor opens on it.
    ASSERT_EQ(doc->GetFilterTable()->UpdateRecord(stored), 0u);

    CFilterFrame* editor = Open(kEditorModeEditRecord, stored);
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    EXPECT_EQ(editor->GetTitle(), "Edit Defect Filter");
    EXPECT_EQ(editor->GetHelpContext(), 220u);
    EXPECT_EQ(form.ShownField(), kFieldStatus) << "Status before Severity";
    EXPECT_EQ(Summary(form), "Status AND Date Found AND Severity");
    // Showing the date pane and leaving it again sends the range through its boxes. If the range
    // were rebuilt from the text alone, 8:30 on 1 January would come back as midnight, and the
    // filter would count as changed though nobody touched it.
    Pick(form, kFieldDateFound);
    Pick(form, kFieldSeverity);
    // Severity is still on screen and has not been left, so the form is pulled in before the
    // comparison.
    form.Pull();
    EXPECT_FALSE(form.FilterModel()->HasChanged());

    // Closing the project asks about nothing unchanged...
    ui.shown.clear();
    editor->Close();
    EXPECT_TRUE(ui.Texts().empty());

    // ...and about a change.
    editor = Open(kEditorModeEditRecord, stored);
    ASSERT_NE(editor, nullptr);
    Type(editor->Form(), IDC_FILTER_DESCRIPTION, "now described");
    ui.Answer(IDNO);
    // The answer has to be set beforehand because the question is asked and answered inside this
    // call. No still returns true: the changes are given up and closing may go on.
    ASSERT_TRUE(QuerySaveEditorForms());
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Do you want to save the changes to \"Edit Defect Filter\"?"});
}

TEST_F(FilterEditorWindow, PanesRefuseWhatCannotBeStoredAndNameTheField)
{
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    // QApplication::focusWidget() reports a widget in the active window, so without this the focus
    // check below would have nothing to look at.
    QApplication::setActiveWindow(frame.get());
    Type(form, IDC_FILTER_NAME, "Checked");
    // One attempt to store something impossible: the field, the button that switches its
    // restriction on, the texts typed into its boxes and the message expected. The rows run in one
    // editor, one after the other, so the order matters where a field comes back.
    struct Case {
        uint16_t field;
        int on;
        // Pairs of box id and text. Empty for Summary, where switching the restriction on without
        // a text is itself the mistake.
        std::vector<std::pair<int, const char*>> typed;
        const char* message;
    } cases[] = {
        {kFieldDefectNumber, IDC_RANGE_ON, {{IDC_RANGE_FROM, "12a"}},
         "Please enter whole numbers (or nothing, for no limit) in the range of \"Defect Number\"."},
        {38, IDC_RANGE_ON, {{IDC_RANGE_FROM, "-3"}},
         "Please enter whole numbers (or nothing, for no limit) in the range of \"Estimated Hours to Fix\"."},
        {kFieldDefectNumber, IDC_RANGE_ON, {{IDC_RANGE_FROM, "9"}, {IDC_RANGE_THROUGH, "3"}},
         "The range of \"Defect Number\" starts after it ends; no defect would match it."},
        {kFieldSummary, IDC_TEXT_ON, {}, "Please enter the text that \"Summary\" must contain."},
        {11, IDC_VERSION_ON, {{IDC_VERSION_FROM, "2.0"}, {IDC_VERSION_THROUGH, "1.9"}},
         "The range of \"Version Found In\" starts after it ends; no defect would match it."},
        {kFieldDateFound, IDC_DATE_LAST_ON, {{IDC_DATE_COUNT, "0"}},
         "Please enter a number of 1 or more for \"in the last\" of \"Date Found\"."},
        {kFieldDateFound, IDC_DATE_LAST_ON, {{IDC_DATE_COUNT, "two"}},
         "Please enter a number of 1 or more for \"in the last\" of \"Date Found\"."},
        {kFieldDateFound, IDC_DATE_ON, {{IDC_DATE_FROM, "not a date"}},
         "Please enter dates (or nothing, for no limit) in the range of \"Date Found\"."},
    };
    for (const Case& c : cases) {
        // Several rows share a field, so a failure is labelled with the row's index, worked out
        // from its address in the array.
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        Pick(form, c.field);
        Get<QRadioButton>(*form.Pane(), c.on)->click();
        for (const auto& [id, text] : c.typed)
            Type(*form.Pane(), id, text);
        // Leaving the field is refused and it stays shown...
        ui.shown.clear();
        // The target has to differ from the field shown, or nothing would be left: from Defect
        // Number it is Summary, from the others Defect Number.
        Pick(form, c.field == kFieldDefectNumber ? kFieldSummary : kFieldDefectNumber);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(form.ShownField(), c.field);
        // ...and so is the filter.
        ui.shown.clear();
        form.Click(IDC_EDITOR_ADD);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message});
        // Still 0 in each round, because no row gets its filter stored.
        EXPECT_EQ(doc->GetFilterTable()->GetCount(), 0u);
        EXPECT_TRUE(form.Pane()->isAncestorOf(QApplication::focusWidget())) << "the focus goes to the pane";
        for (const auto& [id, text] : c.typed)
            EXPECT_EQ(Get<QLineEdit>(*form.Pane(), id)->text().toStdString(), text) << "kept to be mended";
        // Switching the restriction off takes the bad values out of play. Otherwise the next row
        // could not leave this field, and the last Add after the loop would be refused instead of
        // storing the filter.
        Get<QRadioButton>(*form.Pane(), c.field == kFieldDateFound ? IDC_DATE_OFF
                                        : c.field == kFieldSummary ? IDC_TEXT_OFF
                                        : c.field == 11            ? IDC_VERSION_OFF
                                                                   : IDC_RANGE_OFF)
            ->click();
    }
    form.Click(IDC_EDITOR_ADD);
    EXPECT_EQ(doc->GetFilterTable()->GetCount(), 1u);
}

TEST_F(FilterEditorWindow, PaneValuesComeBackAsTheyWereSet)
{
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();

    auto* range = qobject_cast<CRangeRestrictionPane*>(form.Pane());
    ASSERT_NE(range, nullptr);
    // Starts at a value that none of the checks expects, so a GetRange() that did not write it
    // would be noticed.
    uint16_t on = 9;
    int32_t from = 0, through = 0;
    // -1 stands for no limit. The box shows it as empty text, and reading the pane gives -1 again,
    // not 0.
    range->SetRange(1, -1, 25);
    EXPECT_EQ(Get<QLineEdit>(*range, IDC_RANGE_FROM)->text().toStdString(), "");
    range->GetRange(on, from, through);
    EXPECT_EQ(std::tuple(on, from, through), std::tuple(uint16_t(1), -1, 25));
    range->SetRange(1, -1, -1);
    range->GetRange(on, from, through);
    EXPECT_EQ(std::tuple(on, from, through), std::tuple(uint16_t(1), -1, -1)) << "every number passes";
    Get<QRadioButton>(*range, IDC_RANGE_OFF)->click();
    range->GetRange(on, from, through);
    EXPECT_EQ(std::tuple(on, from, through), std::tuple(uint16_t(0), -1, -1));

    // Version Fixed In, as the summary further down names it.
    Pick(form, 15);
    auto* version = qobject_cast<CVersionRangeRestrictionPane*>(form.Pane());
    ASSERT_NE(version, nullptr);
    std::string vFrom, vThrough;
    // An open end of a version range is the empty string, where number ranges use -1.
    version->SetRange(1, "", "2.1");
    version->GetRange(on, vFrom, vThrough);
    EXPECT_EQ(std::tuple(on, vFrom, vThrough), std::tuple(uint16_t(1), std::string(), std::string("2.1")));

    Pick(form, kFieldDuplicate);
    auto* yesNo = qobject_cast<CYesNoRestrictionPane*>(form.Pane());
    ASSERT_NE(yesNo, nullptr);
    EXPECT_EQ(Get<QRadioButton>(*yesNo, IDC_YESNO_THIRD)->text().toStdString(), "Not Duplicate");
    // The value 2 has to come back as 2, and pressing the second button gives 1. choice starts at
    // 0, so neither check can pass without GetValue() writing it.
    yesNo->SetValue(2);
    uint16_t choice = 0;
    yesNo->GetValue(choice);
    EXPECT_EQ(choice, 2);
    Get<QRadioButton>(*yesNo, IDC_YESNO_SECOND)->click();
    yesNo->GetValue(choice);
    EXPECT_EQ(choice, 1);
    // Duplicate comes first although the version pane was visited before it, so the order is not
    // that of the visits. Defect Number is missing because its range was switched off above.
    EXPECT_EQ(Summary(form), "Duplicate AND Version Fixed In") << "the version range was kept on leaving it";

    // A list: "Select" starts from nothing, ids that are gone are dropped.
    const uint32_t beta = doc->AddListValue(kKindProduct, "Beta");
    // Both products are added before the pane is picked, so that its list can offer them.
    const uint32_t gamma = doc->AddListValue(kKindProduct, "Gamma");
    Pick(form, kFieldProduct);
    auto* list = qobject_cast<CListRestrictionPane*>(form.Pane());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Items()->GetItemText(1), "<not set>");
    EXPECT_TRUE(list->Items()->isHidden());
    list->SetSelection(1, {gamma, 9999});
    std::vector<uint32_t> ids;
    list->GetSelection(on, ids);
    EXPECT_EQ(ids, std::vector<uint32_t>{gamma});
    // Takes in the "<not set>" row too. That row has the id 0 and comes first, so the ids number
    // as many as the rows and begin with 0.
    Get<QPushButton>(*list, IDC_LIST_ALL)->click();
    list->GetSelection(on, ids);
    EXPECT_EQ(int(ids.size()), list->Items()->GetCount());
    EXPECT_EQ(ids.front(), 0u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), beta), ids.end());
    // All rows were checked a moment ago, so the empty result shows that switching off and on
    // again clears the old choice.
    Get<QRadioButton>(*list, IDC_LIST_OFF)->click();
    Get<QRadioButton>(*list, IDC_LIST_ON)->click();
    list->GetSelection(on, ids);
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(ids.empty()) << "matches nothing until items are checked";

    // Person lists: "Unknown", and only users for Assigned To.
    auto* customer = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
    customer->SetFirstName("Cy");
    customer->SetLastName("Client");
    // This flag is what the two lists differ by: Assigned To must leave Cy out, while Found By
    // must offer him. The loops search for the first name within the row text, so they do not
    // depend on how a full name is put together.
    customer->SetCustomerFlag(1);
    ASSERT_EQ(doc->GetUserTable()->AddRecord(customer), 0u);
    Pick(form, kFieldAssignedTo);
    list = qobject_cast<CListRestrictionPane*>(form.Pane());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Items()->GetItemText(1), "Unknown");
    for (int i = 1; i <= list->Items()->GetCount(); ++i)
        EXPECT_EQ(list->Items()->GetItemText(i).find("Cy"), std::string::npos);
    Pick(form, kFieldFoundBy);
    list = qobject_cast<CListRestrictionPane*>(form.Pane());
    bool offered = false;
    for (int i = 1; i <= list->Items()->GetCount(); ++i)
        offered = offered || list->Items()->GetItemText(i).find("Cy") != std::string::npos;
    EXPECT_TRUE(offered) << "Found By offers customers too";
    EXPECT_NE(list->Items()->GetItemText(1), "Current User") << "single-user project";
}

TEST_F(SharedFilterEditorWindow, PersonListsOfferTheCurrentUser)
{
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    Pick(editor->Form(), kFieldAssignedTo);
    auto* list = qobject_cast<CListRestrictionPane*>(editor->Form().Pane());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Items()->GetItemText(1), "Current User");
    EXPECT_EQ(list->Items()->GetItemText(2), "Unknown");
    // A marker and not a user's id. It survives the round trip, unlike the unknown 9999 in the
    // product list, and is not replaced by the id of the user now logged in.
    list->SetSelection(1, {kFilterCurrentUser});
    uint16_t on = 0;
    std::vector<uint32_t> ids;
    list->GetSelection(on, ids);
    EXPECT_EQ(ids, std::vector<uint32_t>{kFilterCurrentUser});
}

TEST_F(FilterEditorWindow, DatePaneSwitchesModesAndShowsTheExampleRange)
{
    // Set before the pane exists, because its example texts are worked out from today's date.
    const auto clockGuard = FixClock();

    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    Pick(form, kFieldDateFound);
    auto* date = qobject_cast<CDateRestrictionPane*>(form.Pane());
    ASSERT_NE(date, nullptr);
    auto* period = Get<QComboBox>(*date, IDC_DATE_PERIOD);
    auto* unit = Get<QComboBox>(*date, IDC_DATE_UNIT);
    auto* count = Get<QLineEdit>(*date, IDC_DATE_COUNT);
    auto* examplePeriod = Get<QLabel>(*date, IDC_DATE_EXAMPLE_PERIOD);
    auto* exampleLast = Get<QLabel>(*date, IDC_DATE_EXAMPLE_LAST);
    EXPECT_FALSE(period->isEnabled());
    EXPECT_FALSE(Get<QWidget>(*date, IDC_DATE_FROM)->isEnabled());

    Get<QRadioButton>(*date, IDC_DATE_PERIOD_ON)->click();
    EXPECT_TRUE(period->isEnabled());
    EXPECT_FALSE(count->isEnabled());
    EXPECT_EQ(Summary(form), "Date Found");
    // The example follows setCurrentIndex() by itself; no activated() is needed here as it is in
    // Pick(). With today at 15 March 2026, last month runs from 1 to 28 February.
    period->setCurrentIndex(7);  // Last Month
    // The expected text is built with DateText(), so the test does not depend on how dates are
    // written.
    const std::string feb1 = DateText(DateToSeconds(2026, 2, 1, 0, 0, 0));
    const std::string feb28 = DateText(DateToSeconds(2026, 2, 28, 0, 0, 0));
    EXPECT_EQ(examplePeriod->text().toStdString(), "(example: " + feb1 + " - " + feb28 + ")");
    EXPECT_EQ(exampleLast->text().toStdString(), "");
    EXPECT_TRUE(Get<QWidget>(*date, IDC_DATE_NOT_KEPT)->isHidden()) << "Date Found keeps its period";
    SaveShot(editor, "filter-editor-date");

    // Changing the mode resets the others: the period returns to row 0 and its example is cleared,
    // while the count starts at 1 with the first unit.
    Get<QRadioButton>(*date, IDC_DATE_LAST_ON)->click();
    EXPECT_EQ(count->text().toStdString(), "1");
    EXPECT_EQ(unit->currentIndex(), 0);
    EXPECT_EQ(period->currentIndex(), 0);
    EXPECT_FALSE(period->isEnabled());
    EXPECT_TRUE(count->isEnabled());
    EXPECT_EQ(examplePeriod->text().toStdString(), "");
    // One day back from 15 March gives 14 to 15 March: today belongs to the range.
    const std::string mar14 = DateText(DateToSeconds(2026, 3, 14, 0, 0, 0));
    const std::string mar15 = DateText(DateToSeconds(2026, 3, 15, 0, 0, 0));
    EXPECT_EQ(exampleLast->text().toStdString(), "(example: " + mar14 + " - " + mar15 + ")");

    FilterDate got;
    // Set before the call to see that GetDateRange() leaves it alone; the filter passed in has to
    // keep what the chosen mode does not use.
    got.period = 5;
    count->setText("3");
    // Combo rows count from 0 and stored units from 1, so row 1 is read back as unit 2.
    unit->setCurrentIndex(1);
    date->GetDateRange(got);
    EXPECT_EQ(got.mode, kFilterDateLast);
    EXPECT_EQ(got.count, 3);
    EXPECT_EQ(got.unit, 2);
    EXPECT_EQ(got.period, 5) << "values the mode does not use stay";

    Get<QRadioButton>(*date, IDC_DATE_OFF)->click();
    EXPECT_EQ(Summary(form), "Nothing Selected");
    EXPECT_EQ(exampleLast->text().toStdString(), "");
}

TEST_F(FilterEditorWindow, ATypedThroughDateTakesInItsWholeDay)
{
    auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
    auto entry = std::make_unique<CReportedBy>();
    entry->SetDateFound(DateToSeconds(2026, 3, 2, 12, 0, 0));
    // The defect takes over the entry, and the local pointer is empty afterwards; the date
    // therefore has to be set before this line.
    defect->AddReportedBy(std::move(entry));
    defect->CopyFromFirstReport();
    ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), 0u);

    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    Type(form, IDC_FILTER_NAME, "Early March");
    Pick(form, kFieldDateFound);
    auto* date = qobject_cast<CDateRestrictionPane*>(form.Pane());
    ASSERT_NE(date, nullptr);
    Get<QRadioButton>(*date, IDC_DATE_ON)->click();
    // The day typed as the start stays at midnight, while the end is moved to 23:59:59. Left at
    // midnight, 2 March would end 12 hours before the defect was found at noon, and the filter
    // would miss it.
    Type(*date, IDC_DATE_FROM, DateText(DateToSeconds(2026, 3, 1, 0, 0, 0)).c_str());
    Type(*date, IDC_DATE_THROUGH, DateText(DateToSeconds(2026, 3, 2, 0, 0, 0)).c_str());
    form.Click(IDC_EDITOR_ADD);
    ASSERT_TRUE(ui.Texts().empty()) << ui.Texts().front();
    CFilter* stored = FindFilter("Early March");
    ASSERT_NE(stored, nullptr);
    const FilterDate& found = stored->Restrictions().dates[kFilterDateFound];
    EXPECT_EQ(found.from, DateToSeconds(2026, 3, 1, 0, 0, 0));
    EXPECT_EQ(found.through, DateToSeconds(2026, 3, 2, 23, 59, 59));
    stored->PrepareForUse();
    EXPECT_EQ(stored->Matches(*defect, 0), 1u) << "found at noon of the through day";
}

// The version boxes take what the stored field holds, by bytes: the
// filter saved is the one read back.
TEST_F(FilterEditorWindow, AVersionTextKeepsTheBytesItsFieldHolds)
{
    // 17 characters of two bytes make 34 bytes, two more than the 32 the field holds. A limit
    // counted in characters would let all 17 in, and the stored text would then differ from the
    // one shown.
    std::string e17;
    for (int i = 0; i < 17; ++i)
        e17 += "\xC3\xA9";  // "é", two bytes each
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    Type(form, IDC_FILTER_NAME, "Accented");
    Pick(form, 11);  // Version Found In
    auto* version = qobject_cast<CVersionRangeRestrictionPane*>(form.Pane());
    ASSERT_NE(version, nullptr);
    Get<QRadioButton>(*version, IDC_VERSION_ON)->click();
    auto* from = Get<QLineEdit>(*version, IDC_VERSION_FROM);
    from->setFocus();
    // insert() adds at the cursor and validates the result, so it is used here in place of Type(),
    // which sets the whole text.
    from->insert(QString::fromStdString(e17));  // as typed or pasted
    EXPECT_EQ(from->text().toStdString(), e17.substr(0, 32)) << "16 characters, 32 bytes";
    form.Click(IDC_EDITOR_ADD);
    ASSERT_TRUE(ui.Texts().empty()) << ui.Texts().front();
    CFilter* stored = FindFilter("Accented");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Restrictions().versionFound.from, e17.substr(0, 32));
    // The filter is written to bytes and a second one is built from them, which shows that the
    // text kept in memory also survives saving.
    std::vector<uint8_t> image;
    ASSERT_TRUE(stored->SaveToBuffer(image));
    CFilter reread(image.data(), uint32_t(image.size()), doc);
    EXPECT_EQ(reread.Restrictions().versionFound.from, stored->Restrictions().versionFound.from);
}

TEST_F(FilterEditorWindow, DateModifiedOffersFixedDatesForAPeriodItCannotKeep)
{
    const auto clockGuard = FixClock();

    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    Pick(form, kFieldDateModified);
    auto* date = qobject_cast<CDateRestrictionPane*>(form.Pane());
    ASSERT_NE(date, nullptr);
    Get<QRadioButton>(*date, IDC_DATE_PERIOD_ON)->click();
    EXPECT_TRUE(Get<QWidget>(*date, IDC_DATE_NOT_KEPT)->isHidden()) << "Today is what comes back";
    // Row 7 is Last Month, as in the date pane test above. Row 0, Today, gave no notice because it
    // is stored as itself.
    Get<QComboBox>(*date, IDC_DATE_PERIOD)->setCurrentIndex(7);
    EXPECT_FALSE(Get<QWidget>(*date, IDC_DATE_NOT_KEPT)->isHidden());
    EXPECT_EQ(Get<QLabel>(*date, IDC_DATE_NOT_KEPT)->text().toStdString(),
              "This period is not kept with the filter: it is stored as \"Today\". Use these dates to keep a fixed "
              "range instead.");
    SaveShot(editor, "filter-editor-date-modified");
    Get<QPushButton>(*date, IDC_DATE_USE_FIXED)->click();
    FilterDate got;
    date->GetDateRange(got);
    EXPECT_EQ(got.mode, kFilterDateFromThrough);
    EXPECT_EQ(got.from, DateToSeconds(2026, 2, 1, 0, 0, 0));
    // Written as one second before 1 March, so the length of February does not have to be spelled
    // out.
    EXPECT_EQ(got.through, DateToSeconds(2026, 3, 1, 0, 0, 0) - 1) << "the last second of February";
    EXPECT_TRUE(Get<QWidget>(*date, IDC_DATE_NOT_KEPT)->isHidden());
}

// Each field's pane, turned on and off again, tells the editor, whose
// summary follows.
TEST_F(FilterEditorWindow, EveryFieldsPaneTellsTheEditorItsChoice)
{
    CFilterFrame* editor = OpenNew();
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    // Field numbers start at 1 and include the count itself. The loop does not know the kind of
    // pane it gets, so it finds the buttons by type and not by id.
    for (uint16_t field = 1; field <= kFilterFieldCount; ++field) {
        SCOPED_TRACE(GetFilterFieldName(field));
        Pick(form, field);
        ASSERT_NE(form.Pane(), nullptr);
        std::vector<QRadioButton*> radios;  // "Don't Restrict" first, then the choice that restricts
        for (const CControlSet::Control& c : form.Pane()->Controls().All())
            if (auto* radio = qobject_cast<QRadioButton*>(c.widget))
                radios.push_back(radio);
        ASSERT_GE(radios.size(), 2u);
        EXPECT_TRUE(radios[0]->isChecked());
        radios[1]->click();
        // A blank filter that receives this one pane's values. With the other fields switched off
        // in the editor, its summary must equal the one the form shows.
        CFilter alone(doc);
        // The reference leads into the restrictions of alone, which is how Store() fills them, so
        // alone has to outlive it.
        const FilterFieldRef ref = GetFieldRestriction(alone.Restrictions(), field);
        form.Pane()->Store(ref);
        EXPECT_TRUE(IsFieldRestricted(alone.Restrictions(), field));
        EXPECT_EQ(Summary(form), BuildFilterSummary(alone.Restrictions()));
        // Also needed for the next round: a restriction left on without a value, such as Summary
        // with no text, would keep the form from leaving the field.
        radios[0]->click();
        EXPECT_EQ(Summary(form), "Nothing Selected");
    }
}

TEST_F(FilterEditorWindow, ViewModeDisablesEveryControlOfEveryPaneKind)
{
    CFilter* stored = Stored("Looked at");
    // Gives the editor a field to open on, so that ShownField() below proves the restriction was
    // read in view mode.
    stored->Restrictions().type.on = 1;
    ASSERT_EQ(doc->GetFilterTable()->UpdateRecord(stored), 0u);
    CFilterFrame* editor = Open(kEditorModeViewRecord, stored);
    ASSERT_NE(editor, nullptr);
    CFilterForm& form = editor->Form();
    EXPECT_EQ(editor->GetTitle(), "View Defect Filter");
    EXPECT_FALSE(Get<QWidget>(form, IDC_FILTER_NAME)->isEnabled());
    EXPECT_FALSE(Get<QWidget>(form, IDC_FILTER_DESCRIPTION)->isEnabled());
    EXPECT_EQ(form.ShownField(), kFieldType);
    for (uint16_t field = 1; field <= kFilterFieldCount; ++field) {
        // Changing the field must still work in view mode, so that the whole filter can be looked
        // at.
        Pick(form, field);
        ASSERT_NE(form.Pane(), nullptr);
        // Counts the controls checked. Labels and static texts are left out because they take no
        // input, and the minimum of 3 keeps a pane from passing with nothing examined.
        int controls = 0;
        for (const CControlSet::Control& c : form.Pane()->Controls().All())
            if (c.id != kStaticId && c.widget && c.ctl && c.ctl->kind != CtlKind::label) {
                ++controls;
                EXPECT_FALSE(c.widget->isEnabled()) << field << " " << c.id;
            }
        EXPECT_GE(controls, 3) << field;
    }
    Pick(form, kFieldType);
    // Pressed in view mode, the button must leave the stored restriction as it was.
    form.Click(IDC_EDITOR_ADD);
    EXPECT_EQ(stored->Restrictions().type.on, 1);
}
