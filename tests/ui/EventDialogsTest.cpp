// The workflow event dialogs on a real project: what they show, what they
// refuse, what they write into the event, and the service the events use.
#include "app/Security.h"
#include "foundation/Dates.h"
#include "model/DefectEvent.h"
#include "model/FieldValue.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "resources/DialogIds.h"
#include "tests/ui/DefectWindows.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/EventDialogs.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"
#include "tests/support/NumberLocale.h"
#include "tests/support/ServiceGuard.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// Opens a new project with one resolution and one person, and registers the Qt dialog service that
// the events' own View and Edit go through. Most tests skip that service and drive a
// CDefectEventDialog directly, without showing it: SetEvent, then OnInitDialog, then fill controls
// and click. The outcome is read from result(), the messages recorded in ui and the fields of the
// event.
class EventDialogs : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        guards.Install(SetEventDialogService, &service);
        // A failure in the helper would not stop SetUp by itself; the macro does, because the
        // lines below need an open doc.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("events.ovr"));
        fixed = doc->AddListValue(kKindResolution, "Fixed");
        ada = AddPerson(*doc, "Ada", "Quill");
    }
    void TearDown() override
    {
        CloseNewProject();
    }
    // Multi-user, logged in as a person whose group denies the commands.
    CUser* LogInDenied(std::vector<uint32_t> denied)
    {
        auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        group->SetDisabledCommands(denied);
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(group), 0u);
        auto* me = static_cast<CUser*>(doc->FindRecord(kKindUser, ada));
        me->SetUserGroupId(group->GetId());
        // The user is set straight on the security object, so no login name or password is
        // involved. The group is stored and given to the person before that.
        doc->GetSecurity()->SetSecurityMode(1);
        doc->GetSecurity()->SetCurrentUser(me);
        return me;
    }
    // EXPECT is used because ASSERT macros only compile in functions returning void. A wrong id or
    // widget type is reported with the id, and null still goes back to the caller.
    template <class W>
    static W* Get(CDefectEventDialog& d, int id)
    {
        W* w = d.Controls().Get<W>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // Tests isHidden and not isVisible, because isVisible is false for every child of a dialog
    // that was never shown. A control that does not exist counts as not shown.
    static bool Shown(CDefectEventDialog& d, int id)
    {
        QWidget* w = d.GetDlgItem(id);
        return w && !w->isHidden();
    }
    // Qt ignores click() on a disabled button, so a click without effect can also mean that the
    // button was disabled.
    static void Click(CDefectEventDialog& d, int id) { Get<QPushButton>(d, id)->click(); }

    CQtEventDialogService service;
    uint32_t fixed = 0;
    uint32_t ada = 0;
    CServiceGuards guards;  // last: ends before the doubles
};

TEST_F(EventDialogs, EachKindRefusesAMissingDateAndUserWithItsMessage)
{
    struct Case {
        uint16_t type;
        const char* caption;
        const char* dateMessage;
    };
    const Case cases[] = {
        {kEventAssign, "Assign Defect", "Please enter the date this defect was assigned."},
        {kEventFix, "Fix Defect", "Please enter the date this defect was fixed."},
        {kEventVerify, "Verify Defect", "Please enter the date this defect was verified."},
        {kEventClose, "Close Defect", "Please enter the date this defect was closed."},
        {kEventReopen, "Re-open Defect", "Please enter the date this defect was re-opened."},
        {kEventComment, "Defect Comments", "Please enter the date this comment was entered."},
        {kEventReleaseNotes, "Release Fix or Feature", "Please enter the date these release notes were entered."},
        {kEventEstimate, "Estimate to Fix Problem", "Please enter the date this estimate was created."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        auto event = CDefectEvent::Create(c.type);
        // The person is filled in so that the date is what gets refused. The fix event has no
        // resolution either, yet one message is expected, so the date is checked before the
        // resolution and checking stops at the first failure.
        event->m_person = ada;
        CDefectEventDialog dialog(c.type);
        dialog.SetEvent(doc, kEditorModeEdit, event.get());
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.caption));
        Get<CDateEdit>(dialog, IDC_EVENT_DATE)->setText("not a date");
        ui.Clear();
        // Starts from a known value, so what result() gives afterwards comes from this click.
        dialog.setResult(0);
        Click(dialog, IDC_OK);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, std::string(c.dateMessage) + " " + LastDateNote());
        EXPECT_EQ(ui.shown[0].icon, MsgIcon::exclamation);
        EXPECT_EQ(dialog.result(), 0) << "stays open";
        EXPECT_EQ(event->m_date, kDateNotSet) << "nothing stored";
    }
}

// A typed day past the last one the project can hold is no date: refused
// with the message that names the last day, and nothing is stored.
TEST_F(EventDialogs, ADatePastTheLastDayIsRefused)
{
    struct Case {
        const char* typed;
        uint32_t stored;  // kDateNotSet: refused
    };
    // The first two rows sit on either side of the limit: 2040-02-06 is accepted and stored as its
    // midnight, and the next day is refused. The other two lie further past it, at the year's end
    // and in the following year.
    const Case cases[] = {{"2040-02-06", DateToSeconds(2040, 2, 6, 0, 0, 0)},
                          {"2040-02-07", kDateNotSet},
                          {"2040-12-31", kDateNotSet},
                          {"2041-01-01", kDateNotSet}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CCommentEvent comment;
        comment.m_person = ada;
        // A valid date to start with shows that a refusal leaves the event alone: the old 09:00
        // value must survive, not turn into kDateNotSet. In the accepted row it is replaced, time
        // of day included.
        comment.m_date = DateToSeconds(2026, 1, 5, 9, 0, 0);
        CDefectEventDialog dialog(kEventComment);
        dialog.SetEvent(doc, kEditorModeEdit, &comment);
        ASSERT_TRUE(dialog.OnInitDialog());
        Get<CDateEdit>(dialog, IDC_EVENT_DATE)->setText(c.typed);
        ui.Clear();
        dialog.setResult(0);
        Click(dialog, IDC_OK);
        if (c.stored == kDateNotSet) {
            ASSERT_EQ(ui.shown.size(), 1u);
            EXPECT_EQ(ui.shown[0].text, "Please enter the date this comment was entered. " + LastDateNote());
            EXPECT_EQ(dialog.result(), 0) << "stays open";
            EXPECT_EQ(comment.m_date, DateToSeconds(2026, 1, 5, 9, 0, 0));
        } else {
            EXPECT_TRUE(ui.shown.empty());
            EXPECT_EQ(dialog.result(), kEventDialogOK);
            EXPECT_EQ(comment.m_date, c.stored);
        }
    }
}

TEST_F(EventDialogs, FixShowsAndStoresHoursAndNeedsAResolution)
{
    CFixEvent fix;
    fix.m_person = ada;
    fix.m_date = GetCurrentDateTime();
    {
        // The block ends this dialog before the second one opens, so what the second shows can
        // only come from the fix event.
        CDefectEventDialog dialog(kEventFix);
        dialog.SetEvent(doc, kEditorModeEdit, &fix);
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(Get<QLineEdit>(dialog, IDC_EVENT_FIX_HOURS)->text(), QString()) << "not set shows nothing";
        EXPECT_EQ(Get<CRecordCombo>(dialog, IDC_EVENT_USER)->GetSelectedId(), ada);
        EXPECT_TRUE(Shown(dialog, IDC_EVENT_SAVE_AND_ASSIGN));
        ui.Clear();
        // Save and Assign checks its input before closing, and a refusal leaves the dialog usable.
        // The same dialog therefore goes through a missing resolution, the unreadable hours "soon"
        // and at last a valid entry.
        Click(dialog, IDC_EVENT_SAVE_AND_ASSIGN);
        EXPECT_TRUE(ui.Saw("Please select the defect's resolution."));
        Get<CRecordCombo>(dialog, IDC_EVENT_RESOLUTION)->SelectById(fixed);
        Get<QLineEdit>(dialog, IDC_EVENT_FIX_HOURS)->setText("soon");
        ui.Clear();
        Click(dialog, IDC_EVENT_SAVE_AND_ASSIGN);
        EXPECT_TRUE(ui.Saw("The number of hours you entered is not valid."));
        // The refused text is left selected, so the user's next typing replaces it.
        EXPECT_TRUE(Get<QLineEdit>(dialog, IDC_EVENT_FIX_HOURS)->hasSelectedText());
        // Zero is a real number of hours, distinct from not set: it is stored as 0 and shown again
        // as " 0.00", while not set is a negative value shown as an empty box.
        Get<QLineEdit>(dialog, IDC_EVENT_FIX_HOURS)->setText("0");
        Get<QLineEdit>(dialog, IDC_EVENT_FIX_VERSION)->setText("2.1");
        Get<QCheckBox>(dialog, IDC_EVENT_AFFECTS_DOCS)->setChecked(true);
        Get<QPlainTextEdit>(dialog, IDC_EVENT_NOTES)->setPlainText("line one\nline two");
        Click(dialog, IDC_EVENT_SAVE_AND_ASSIGN);
        EXPECT_EQ(dialog.result(), kEventDialogSaveAndAssign);
    }
    EXPECT_EQ(fix.m_hours, 0);
    EXPECT_EQ(fix.m_resolution, fixed);
    EXPECT_EQ(fix.m_version, "2.1");
    EXPECT_EQ(fix.m_affectsDocs, 1);
    // Line breaks are stored as a carriage return, so the "\n" typed into the box comes back from
    // the event as "\r".
    EXPECT_EQ(fix.GetNotes().GetString(), "line one\rline two");

    CDefectEventDialog again(kEventFix);
    again.SetEvent(doc, kEditorModeEdit, &fix);
    ASSERT_TRUE(again.OnInitDialog());
    EXPECT_EQ(Get<QLineEdit>(again, IDC_EVENT_FIX_HOURS)->text(), QStringLiteral(" 0.00"));
    Get<QLineEdit>(again, IDC_EVENT_FIX_HOURS)->clear();
    Click(again, IDC_OK);
    EXPECT_EQ(again.result(), kEventDialogOK);
    EXPECT_LT(fix.m_hours, 0) << "an empty box stores not set";
}

// Under a locale that writes a comma, a fix and an estimate opened and
// OK'd unchanged keep their hours, and a comma typed is the point.
TEST_F(EventDialogs, HoursShownUnderACommaLocaleReadBack)
{
    CNumberLocaleScope scope("de_DE.UTF-8", QLocale(QLocale::German, QLocale::Germany));
    // Without the comma locale in force the checks below would prove nothing, so the test stops
    // here.
    ASSERT_TRUE(scope.set);
    CFixEvent fix;
    fix.m_person = ada;
    fix.m_date = GetCurrentDateTime();
    fix.m_resolution = fixed;
    fix.m_hours = 2.5;
    CEstimateEvent estimate;
    estimate.m_person = ada;
    estimate.m_date = GetCurrentDateTime();
    estimate.m_hours = 0.75;
    // Each row ties an event to its hours box and to the field behind it, so both kinds go through
    // the same steps. The expected text has a point and a leading space even under the German
    // locale: 2.5 is shown as " 2.50", and OK must read that back as 2.5.
    const struct {
        uint16_t type;
        CDefectEvent* event;
        int hoursBox;
        double* hours;
        double held;
        QString shown;
    } cases[] = {
        {kEventFix, &fix, IDC_EVENT_FIX_HOURS, &fix.m_hours, 2.5, QStringLiteral(" 2.50")},
        {kEventEstimate, &estimate, IDC_EVENT_ESTIMATE_HOURS, &estimate.m_hours, 0.75, QStringLiteral(" 0.75")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        {
            CDefectEventDialog dialog(c.type);
            dialog.SetEvent(doc, kEditorModeEdit, c.event);
            ASSERT_TRUE(dialog.OnInitDialog());
            EXPECT_EQ(Get<QLineEdit>(dialog, c.hoursBox)->text(), c.shown);
            ui.Clear();
            Click(dialog, IDC_OK);
            // The streamed front() is evaluated only when the check fails, which means there is at
            // least one text to print.
            EXPECT_TRUE(ui.Texts().empty()) << ui.Texts().front();
            EXPECT_EQ(dialog.result(), kEventDialogOK);
        }
        EXPECT_EQ(*c.hours, c.held);
        CDefectEventDialog typed(c.type);
        typed.SetEvent(doc, kEditorModeEdit, c.event);
        ASSERT_TRUE(typed.OnInitDialog());
        // "3,25" must give 3.25, neither cut off at the comma to 3 nor read as 325. The hours used
        // here are exact in binary, so comparing doubles with EXPECT_EQ works.
        Get<QLineEdit>(typed, c.hoursBox)->setText("3,25");
        Click(typed, IDC_OK);
        EXPECT_EQ(typed.result(), kEventDialogOK);
        EXPECT_EQ(*c.hours, 3.25);
    }
}

TEST_F(EventDialogs, VerifyRadiosSwapTheFollowOnButtons)
{
    // Person and date stay unset because this test never presses OK; only the state of the buttons
    // matters.
    CVerifyEvent verify;
    verify.m_passed = 0;
    CDefectEventDialog dialog(kEventVerify);
    dialog.SetEvent(doc, kEditorModeEdit, &verify);
    ASSERT_TRUE(dialog.OnInitDialog());
    QWidget* assign = dialog.GetDlgItem(IDC_EVENT_SAVE_AND_ASSIGN);
    QWidget* release = dialog.GetDlgItem(IDC_EVENT_SAVE_AND_RELEASE);
    // A failed verification can go on to an assignment and a passed one to release notes, so one
    // of the two buttons is enabled at a time. The stored m_passed of 0 selects Fail when the
    // dialog opens.
    EXPECT_TRUE(Get<QRadioButton>(dialog, IDC_EVENT_FAIL)->isChecked());
    EXPECT_TRUE(assign->isEnabled());
    EXPECT_FALSE(release->isEnabled());
    // click() acts as the user would and emits clicked, which setChecked would not. Going back to
    // Fail below shows that the swap works in both directions.
    Get<QRadioButton>(dialog, IDC_EVENT_PASS)->click();
    EXPECT_FALSE(assign->isEnabled());
    EXPECT_TRUE(release->isEnabled());
    EXPECT_FALSE(Get<QRadioButton>(dialog, IDC_EVENT_FAIL)->isChecked());
    Get<QRadioButton>(dialog, IDC_EVENT_FAIL)->click();
    EXPECT_TRUE(assign->isEnabled());
    EXPECT_FALSE(release->isEnabled());
}

TEST_F(EventDialogs, WithoutAssignPermissionNoSaveAndAssignAndAGonePersonIsNotShown)
{
    // The login comes before any dialog is built, since the buttons are checked straight after
    // OnInitDialog. Both permissions are denied at once, so each kind in the loop must hide both
    // follow-on buttons, not merely disable them.
    LogInDenied({31, 46});
    for (uint16_t type : {kEventFix, kEventEstimate, kEventVerify, kEventReopen}) {
        SCOPED_TRACE(type);
        auto event = CDefectEvent::Create(type);
        CDefectEventDialog dialog(type);
        dialog.SetEvent(doc, kEditorModeEdit, event.get());
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_FALSE(Shown(dialog, IDC_EVENT_SAVE_AND_ASSIGN));
        // Nor the release notes without "Add/Edit Release Notes".
        EXPECT_FALSE(Shown(dialog, IDC_EVENT_SAVE_AND_RELEASE));
    }
    // A person that is no longer there is not shown, and OK then asks for one.
    CCommentEvent comment(999, GetCurrentDateTime(), nullptr);
    CDefectEventDialog dialog(kEventComment);
    dialog.SetEvent(doc, kEditorModeEdit, &comment);
    ASSERT_TRUE(dialog.OnInitDialog());
    // Id 999 matches no person in the project, so the combo has no selection, which Qt reports as
    // -1. The comment's date is valid, leaving the person as the thing OK asks for.
    EXPECT_EQ(Get<CRecordCombo>(dialog, IDC_EVENT_USER)->currentIndex(), -1);
    ui.Clear();
    Click(dialog, IDC_OK);
    EXPECT_TRUE(ui.Saw("Please select the user who entered this comment."));
}

TEST_F(EventDialogs, ThroughTheEventsViewAnswersOkAndChangesNothingEditCancelledLeavesItToo)
{
    CEstimateEvent estimate(ada, GetCurrentDateTime(), nullptr, 4.0, kDateNotSet, "3.0");
    const CEstimateEvent before = estimate;
    // Both flags start as the opposite of what is expected, so the checks fail if the timer's code
    // never gets to set them.
    bool cancelShown = true;
    bool hoursEnabled = true;
    // View does not return until its modal dialog closes, so the steps are queued first and run in
    // the dialog's event loop. ASSERT_NE leaves only the lambda here, not the test.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDefectEventDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        cancelShown = !dialog->GetDlgItem(IDC_CANCEL)->isHidden();
        hoursEnabled = dialog->GetDlgItem(IDC_EVENT_ESTIMATE_HOURS)->isEnabled();
        // Code can set the text of a disabled box. An empty one would store negative hours if OK
        // wrote anything back, so the unchanged m_hours below shows that viewing stores nothing.
        dialog->Controls().Get<QLineEdit>(IDC_EVENT_ESTIMATE_HOURS)->setText("");
        dialog->Controls().Get<QPushButton>(IDC_OK)->click();
    });
    ui.Clear();
    EXPECT_EQ(estimate.View(*doc), kEventDialogOK);
    EXPECT_TRUE(ui.shown.empty()) << "view mode checks nothing";
    EXPECT_FALSE(cancelShown);
    EXPECT_FALSE(hoursEnabled);
    EXPECT_EQ(estimate.m_hours, before.m_hours);

    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDefectEventDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The 9 must be lost on cancel: the event keeps the 4.0 it was built with.
        dialog->Controls().Get<QLineEdit>(IDC_EVENT_ESTIMATE_HOURS)->setText("9");
        dialog->OnCancel();
    });
    EXPECT_EQ(estimate.Edit(*doc), kEventDialogCancel);
    EXPECT_EQ(estimate.m_hours, 4.0);

    // An estimate with only a completion date that is no date passes and stores it as not set.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDefectEventDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->Controls().Get<QLineEdit>(IDC_EVENT_ESTIMATE_HOURS)->clear();
        dialog->Controls().Get<QLineEdit>(IDC_EVENT_ESTIMATE_VERSION)->clear();
        // Unreadable text in the event date is refused with a message, but the completion date is
        // optional, so the same kind of text passes and is stored as kDateNotSet. Hours and
        // version are emptied so that this text is all the estimate has.
        dialog->Controls().Get<QLineEdit>(IDC_EVENT_COMPLETION_DATE)->setText("next spring");
        dialog->Controls().Get<QPushButton>(IDC_OK)->click();
    });
    EXPECT_EQ(estimate.Edit(*doc), kEventDialogOK);
    EXPECT_LT(estimate.m_hours, 0);
    EXPECT_EQ(estimate.m_completionDate, kDateNotSet);
}

}  // namespace
