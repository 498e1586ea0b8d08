// The windows driven by the keyboard alone: in every dialog template and
// on every page of every editor, Tab visits each enabled control once, in
// the order on screen, and never stays in a box; a multi-line box passes
// Tab on and takes Ctrl+Tab as a tab character.
#include "tests/ui/UiTestSupport.h"

#include "app/DBDoc.h"
#include "model/DefectEvent.h"
#include "app/EventDialogLogic.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/DefectEditor.h"
#include "ui/editors/EventDialogs.h"
#include "ui/filters/FilterEditor.h"
#include "ui/framework/MainFrame.h"
#include "ui/framework/TabCtrl.h"
#include "ui/framework/TemplateDialog.h"
#include "ui/shell/DocumentCommandService.h"
#include "ui/shell/ShellDialogs.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/SystemConfig.h"
#include "model/Task.h"
#include "model/UserGroup.h"
#include "platform/qt/QtUserInterface.h"
#include "tests/ui/DefectWindows.h"
#include "ui/framework/RecordCombo.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/DefectListFrame.h"
#include "ui/lists/RecordListFrame.h"
#include "tests/support/ServiceGuard.h"

#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QRadioButton>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <map>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A group of radio buttons is one stop, as on every desktop (the arrow
// keys move in it): its first button stands for it.
QWidget* StopOf(QWidget* w)
{
    // With buttons A, B and C in one exclusive group, each of them gives A, so callers can compare
    // stops by pointer. A button of a non-exclusive group stays a stop of its own.
    if (auto* radio = qobject_cast<QRadioButton*>(w); radio && radio->group() && radio->group()->exclusive())
        return radio->group()->buttons().front();
    return w;
}

// What the user can reach with Tab in the window: enabled controls on
// screen that take the focus from the keyboard (a combo box or spin box
// counts once, not its edit field).
std::vector<QWidget*> TabStops(QWidget* window)
{
    std::vector<QWidget*> stops;
    // findChildren goes through the whole tree below the window, so controls nested in panes and
    // tab pages are found as well.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Qt takes Tab from the unchecked buttons of a group: a radio counts
        // by its group.
        const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
        // isVisibleTo asks whether the control would show if the window did, which drops the
        // controls of pages not selected. A control with a focus proxy hands its focus to another
        // widget, which is counted in its own right.
        if ((!radio && !(w->focusPolicy() & Qt::TabFocus)) || !w->isEnabled() || !w->isVisibleTo(window) ||
            w->focusProxy())
            continue;
        bool inner = false;
        // Climbs to the window looking for a combo or spin box, since the edit field inside one
        // takes the focus too but is not a separate stop.
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            inner = inner || qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p);
        // Both the search and the insertion go through StopOf, so the second and later buttons of
        // a group find their group already listed.
        if (!inner && std::find(stops.begin(), stops.end(), StopOf(w)) == stops.end())
            stops.push_back(StopOf(w));
    }
    return stops;
}

QRect RectIn(QWidget* window, QWidget* w)
{
    // Controls sit in different parents, so their own positions cannot be compared; window
    // coordinates can.
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// b comes after a in reading order: inside it (a tab control and its
// page), on the same row to its right, or on a row below.
bool ReadsAfter(QWidget* window, QWidget* a, QWidget* b)
{
    const QRect ra = RectIn(window, a), rb = RectIn(window, b);
    // Has to come before the row test: a control on a tab page overlaps the tab control's rows and
    // starts left of its right edge, so the row test would reject it.
    if (ra.contains(rb.center()))
        return true;
    // Two controls share a row when their vertical spans overlap, even if their tops differ. With
    // a from 10 to 29, b starting at 12 is on the row, while b starting at 29 is not, as the
    // comparison is strict.
    const bool sameRow = rb.top() < ra.bottom() && ra.top() < rb.bottom();
    // The tolerance allows a small overlap. For a at left 10 and 100 wide, right() is 109, so b
    // may start at 108 or beyond.
    if (sameRow)
        return rb.left() >= ra.right() - 1;
    return rb.center().y() > ra.bottom();
}

// Class name and object name, if there is one, to identify a control in failure messages.
std::string Name(QWidget* w)
{
    std::string name = w->metaObject()->className();
    if (!w->objectName().isEmpty())
        name += " " + w->objectName().toStdString();
    return name;
}

// Tab from the first control on screen round to it again.
void ExpectTabChain(QWidget* window, const std::string& what)
{
    // The stops are gathered once, before any key is pressed, and the walk is measured against
    // that list: each stop must be met once, each step must go forward on screen, and the last
    // must lead back to the start. An ASSERT here ends only this function, so a caller goes on
    // with its next window or page.
    std::vector<QWidget*> stops = TabStops(window);
    ASSERT_FALSE(stops.empty()) << what;
    for (QWidget* w : stops)
        if (auto* line = qobject_cast<QLineEdit*>(w))
            EXPECT_FALSE(line->isReadOnly()) << what << ": Tab stops on the read-only " << Name(w);
    // The first on screen: the leftmost of the top row.
    QWidget* top = *std::min_element(stops.begin(), stops.end(), [window](QWidget* a, QWidget* b) {
        return RectIn(window, a).top() < RectIn(window, b).top();
    });
    // The control with the smallest top need not be the leftmost of its row. With one at top 10,
    // left 200 and another at top 12, left 20, both 20 high, min_element gives the first and the
    // loop moves start to the second. Rows are compared with top, not with start, so the search
    // cannot drift down to a lower row.
    QWidget* start = top;
    for (QWidget* w : stops) {
        const QRect r = RectIn(window, w), t = RectIn(window, top);
        if (r.top() < t.bottom() && t.top() < r.bottom() && r.left() < RectIn(window, start).left())
            start = w;
    }
    start->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    // Compared through StopOf, so a radio group counts as focused whichever of its buttons holds
    // the focus.
    ASSERT_EQ(StopOf(QApplication::focusWidget()), start) << what << ": " << Name(start) << " takes no focus";
    std::vector<QWidget*> visited{start};
    // The focus may land on a part inside a stop, such as the edit field of a combo box. Climbing
    // the parents finds the stop it belongs to; null means that the focus is outside all of them.
    auto stopOf = [&](QWidget* w) {
        while (w && std::find(stops.begin(), stops.end(), StopOf(w)) == stops.end())
            w = w->parentWidget();
        return w ? StopOf(w) : nullptr;
    };
    if (stops.size() == 1)
        return;  // Tab has nowhere else to go
    // With n stops, n - 1 presses reach the others and one more comes back to the start, so n
    // presses are enough for a chain that is right.
    for (size_t i = 0; i < stops.size(); ++i) {
        // The key goes to the widget that really has the focus, which may be a part inside the
        // stop last recorded.
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* to = stopOf(QApplication::focusWidget());
        // This and the next check are fatal, because once the focus is lost or stuck the remaining
        // presses would tell nothing.
        ASSERT_NE(to, nullptr) << what << ": Tab from " << Name(visited.back()) << " left the controls";
        ASSERT_NE(to, visited.back()) << what << ": Tab stays in " << Name(to);
        // Leaves before the order check, since the step from the last control back to the first
        // goes up the screen by nature. Coming round too early also ends here; the count at the
        // end then names the controls left out.
        if (to == start)
            break;
        EXPECT_TRUE(ReadsAfter(window, visited.back(), to))
            << what << ": " << Name(to) << " is not after " << Name(visited.back()) << " on screen";
        // Checked before the control is added, so any count above zero means an earlier visit.
        EXPECT_EQ(std::count(visited.begin(), visited.end(), to), 0) << what << ": " << Name(to) << " twice";
        visited.push_back(to);
    }
    EXPECT_EQ(stopOf(QApplication::focusWidget()), start) << what << ": Tab does not come round";
    for (QWidget* w : stops)
        EXPECT_EQ(std::count(visited.begin(), visited.end(), w), 1) << what << ": " << Name(w) << " never reached";
}

// The window with each page of each tab control on screen in turn.
void ExpectTabChainOnEveryPage(QWidget* window, const std::string& what)
{
    // First the window as it opened, which also covers windows without tab controls.
    ExpectTabChain(window, what);
    for (CTabCtrl* tabs : window->findChildren<CTabCtrl*>()) {
        // An inner tab control shows once its outer page does.
        for (CTabCtrl* outer = qobject_cast<CTabCtrl*>(tabs->parentWidget()); !tabs->isVisibleTo(window);) {
            // Looks for the nearest tab control above this one. If there is none, no page can
            // bring it on screen and it is left as it is.
            for (QWidget* p = tabs->parentWidget(); p && !outer; p = p->parentWidget())
                outer = qobject_cast<CTabCtrl*>(p);
            if (!outer)
                break;
            // Stops at the first page that makes the inner control visible, so that page stays
            // selected while the inner pages are walked.
            for (int i = 0; i < outer->TabCount() && !tabs->isVisibleTo(window); ++i)
                outer->SelectTab(i);
            outer = nullptr;
            break;
        }
        for (int i = 0; i < tabs->TabCount(); ++i) {
            tabs->SelectTab(i);
            // The page title goes into the description, so a failure tells on which page the chain
            // broke.
            ExpectTabChain(window, what + ", page " + tabs->Title(i));
        }
    }
}

class Keyboard : public NewProjectWindowTest {
protected:
    // All services are installed before the project opens, except the list windows: the tests that
    // need those install lists themselves.
    void SetUp() override
    {
        InstallServices();
        InstallFilterEditor();
        guards.Install(SetEditorService, &editors);
        guards.Install(SetDocumentCommandService, &commands);
        ASSERT_NO_FATAL_FAILURE(
            OpenNewProject("keys.ovr", 1300, 950, [](CNewProjectWindows& w) { w.newAccessMode = 1; }));
        // Qt reports a focus widget only for the active window, and these tests send their keys to
        // it.
        frame->activateWindow();
        QApplication::setActiveWindow(frame.get());
    }
    void TearDown() override
    {
        // A test may end with editors still open and changed. No is set as the answer beforehand,
        // so a save question on closing does not hold up the end of the test.
        ui.Answer(IDNO);
        CloseNewProject();
    }
    QMdiSubWindow* Active() const { return frame->MDIArea()->activeSubWindow(); }
    // Create > Defect: the new editor's form, or null.
    CDefectEditor* AddDefectForm()
    {
        // Null stands both for a refused command and for no editor opened, so callers assert on
        // the result before using the form.
        if (!frame->Commands().Execute(ID_CREATE_DEFECT))
            return nullptr;
        CDefectFrame* editor = editors.LastOpened();
        return editor ? &editor->Form() : nullptr;
    }

    CQtEditorService editors;
    CShellDocumentCommandService commands;
    CQtListWindowService lists;
    CServiceGuards guards;  // last: ends before the doubles
};

}  // namespace

TEST_F(Keyboard, TabFollowsTheScreenInEveryDialogTemplate)
{
    // The dialogs live on the stack, so each is gone before the next template is built.
    for (const DlgTemplate& tmpl : AllDialogTemplates()) {
        CTemplateDialog dialog(tmpl);
        ASSERT_TRUE(dialog.IsBuilt()) << tmpl.title;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QCoreApplication::processEvents();
        // ExpectTabChain fails on an empty list of stops, so a template with nothing to focus has
        // to be passed over here.
        if (TabStops(&dialog).empty())
            continue;  // nothing to reach
        ExpectTabChain(&dialog, tmpl.name ? tmpl.name : tmpl.title);
    }
}

TEST_F(Keyboard, TabFollowsTheScreenOnEveryPageOfEveryEditor)
{
    const uint32_t creates[] = {ID_CREATE_DEFECT,        ID_CREATE_USER,           ID_CREATE_CUSTOMER,
                                ID_CREATE_USER_GROUP,    ID_CREATE_TEST_CONFIG,    ID_CREATE_TODO,
                                ID_CREATE_FILTER,        ID_CREATE_REPORT_DETAIL,  ID_CREATE_REPORT_LIST,
                                ID_CREATE_REPORT_TREND,  ID_CREATE_REPORT_DISTRIBUTION};
    for (uint32_t command : creates) {
        ASSERT_TRUE(frame->Commands().Execute(command)) << command;
        // A create command leaves its editor as the active window, which is how one loop can serve
        // editors of different classes.
        QMdiSubWindow* editor = Active();
        ASSERT_NE(editor, nullptr) << command;
        QCoreApplication::processEvents();
        ExpectTabChainOnEveryPage(editor, editor->windowTitle().toStdString());
        // Closing each editor before the next keeps Active() from returning an earlier one if a
        // command were to open nothing.
        ASSERT_TRUE(frame->Commands().Execute(ID_FILE_CLOSE_WINDOW));
        // Deferred deletions wait in the event queue; sending them now makes sure the closed
        // editor is gone before the next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Keyboard, TabFollowsTheScreenInEveryEventDialog)
{
    // Tries each number from 1 to 19 and skips those without a look, so the list of event kinds
    // need not be repeated here.
    for (uint16_t type = 1; type < 20; ++type) {
        if (!FindEventKindLook(type))
            continue;
        // Declared before the dialog, so it outlives it: the dialog is given a plain pointer, and
        // the event stays owned here.
        std::unique_ptr<CDefectEvent> event = CDefectEvent::Create(type);
        CDefectEventDialog dialog(type);
        dialog.SetEvent(doc, kEditorModeEdit, event.get());
        // The dialog is shown rather than run, so its set-up is called by hand and before show().
        ASSERT_TRUE(dialog.OnInitDialog());
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QCoreApplication::processEvents();
        // It opens in its person field, with the focus shown.
        EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(IDC_EVENT_USER)) << dialog.windowTitle().toStdString();
        // Qt sets this attribute on a window once the keyboard moves its focus, and styles use it
        // to decide whether to draw the focus frame.
        EXPECT_TRUE(dialog.testAttribute(Qt::WA_KeyboardFocusChange)) << dialog.windowTitle().toStdString();
        ExpectTabChain(&dialog, dialog.windowTitle().toStdString());
    }
}

TEST_F(Keyboard, EscapeAsksAboutUnsavedWorkAndAddStartsTheNextDefectAtItsSummary)
{
    CDefectEditor* added = AddDefectForm();
    ASSERT_NE(added, nullptr);
    CDefectEditor& form = *added;
    auto* summary = form.Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY);
    auto* type = form.Controls().Get<CRecordCombo>(IDC_DEFECT_TYPE);
    QCoreApplication::processEvents();
    QTest::keyClicks(summary, "Crash on save");
    // Enter is pressed in the type box and not in the summary, so the focus found in the summary
    // afterwards shows that Add moved it there.
    type->setFocus(Qt::TabFocusReason);
    type->setCurrentIndex(0);
    QTest::keyClick(type, Qt::Key_Return);  // the default button: Add
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), summary) << "the next defect starts at its summary";
    EXPECT_TRUE(summary->text().isEmpty());

    // Escape while adding asks about what was typed; No leaves it unstored.
    QTest::keyClicks(summary, "Half typed");
    // The answer has to be set before the key, as the question is asked and answered while Escape
    // is handled.
    ui.Answer(IDNO);
    QTest::keyClick(summary, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(ui.Texts().empty());
    EXPECT_EQ(ui.Texts().back(), "Do you want to save the changes to \"Add Defect\"?");
    // LastOpened() gives null once the editor is gone, which is how the closing is seen here and
    // below.
    EXPECT_EQ(editors.LastOpened(), nullptr) << "closed";
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 1u);

    // Editing: Cancel in the question stays in the window; No there lets go
    // of the record unchanged. Nothing typed: Escape closes at once.
    auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(1));
    CDefectFrame* editor = OpenDefectEditor(editors, *doc, kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    // Fetched again, because the earlier pointer belonged to the Add window that has closed.
    summary = editor->Form().Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY);
    summary->setFocus();
    QTest::keyClicks(summary, " again");
    // Messages from the adding part are dropped, so the whole list can be compared and a second
    // question would show.
    ui.Clear();
    ui.Answer(IDCANCEL);
    QTest::keyClick(summary, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Do you want to save the changes to \"Edit Defect #1\"?"});
    ASSERT_EQ(editors.LastOpened(), editor) << "stays";
    EXPECT_EQ(summary->text(), "Crash on save again");
    // The record stays held for editing as long as the window does; after No, below, the hold must
    // be released too.
    EXPECT_TRUE(defect->IsBeingEdited());
    ui.Answer(IDNO);
    QTest::keyClick(summary, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editors.LastOpened(), nullptr);
    EXPECT_EQ(defect->GetSummary(), "Crash on save");
    EXPECT_FALSE(defect->IsBeingEdited());
    // The same record opens a second time, now without typing, to show that an untouched window
    // closes without a question.
    editor = OpenDefectEditor(editors, *doc, kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    ui.Clear();
    QTest::keyClick(editor->Form().Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editors.LastOpened(), nullptr);
    EXPECT_TRUE(ui.Texts().empty());

    // Viewing: Escape closes; so it does in the filter editor.
    editor = OpenDefectEditor(editors, *doc, kEditorModeViewRecord, defect);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor->Form().Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editors.LastOpened(), nullptr);
    ASSERT_TRUE(frame->Commands().Execute(ID_CREATE_FILTER));
    QMdiSubWindow* filter = Active();
    ASSERT_NE(filter, nullptr);
    // The filter editor is not a defect editor, so LastOpened() cannot tell of it. A QPointer
    // turns null when its window is destroyed.
    const QPointer<QMdiSubWindow> watched(filter);
    // Falls back on the window itself if nothing in it has the focus, since a key needs a widget
    // to go to.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : filter, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()) << "the filter editor closed";
}

TEST_F(Keyboard, AMultiLineBoxTakesCtrlTabAsATabAndTabMovesOn)
{
    ASSERT_TRUE(frame->Commands().Execute(ID_CREATE_DEFECT));
    CDefectFrame* editor = editors.LastOpened();
    ASSERT_NE(editor, nullptr);
    auto* description = editor->Form().Controls().Get<QPlainTextEdit>(IDC_REPORT_DESCRIPTION);
    ASSERT_NE(description, nullptr);
    description->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClicks(description, "a");
    // In an MDI area Ctrl+Tab normally moves to the next window, so the box has to take the key
    // before the area sees it; the active window is checked for that below.
    QTest::keyClick(description, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClicks(description, "b");
    EXPECT_EQ(description->toPlainText(), "a\tb");
    EXPECT_EQ(Active(), editor) << "Ctrl+Tab stayed in the box";
    QTest::keyClick(description, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), description);
    // The text is unchanged, so plain Tab moved the focus without also leaving a tab character
    // behind.
    EXPECT_EQ(description->toPlainText(), "a\tb");
}

TEST_F(Keyboard, ADialogsProposedTextStartsSelected)
{
    CGoToDefectDlg dialog;
    // Set before OnInitDialog, which brings the number into the edit field.
    dialog.m_defectNumber = 11;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QCoreApplication::processEvents();
    auto* number = dialog.Controls().Get<QLineEdit>(IDC_GOTO_NUMBER);
    EXPECT_EQ(QApplication::focusWidget(), number);
    EXPECT_EQ(number->selectedText(), "11");
    // With 11 selected, typing 1 leaves "1"; without the selection the field would read "111".
    QTest::keyClicks(number, "1");
    EXPECT_EQ(number->text(), "1") << "typing replaces the proposal";
}

// A refused Add puts the focus in the field the warning named, wherever
// the user pressed Enter.
TEST_F(Keyboard, ARefusedAddMovesTheFocusToTheFieldTheWarningNames)
{
    CDefectEditor* added = AddDefectForm();
    ASSERT_NE(added, nullptr);
    CDefectEditor& form = *added;
    auto* summary = form.Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY);
    auto* type = form.Controls().Get<CRecordCombo>(IDC_DEFECT_TYPE);
    auto* reference = form.Controls().Get<QLineEdit>(IDC_DEFECT_REFERENCE);
    ASSERT_NE(reference, nullptr);
    QCoreApplication::processEvents();
    QTest::keyClicks(summary, "Crash on save");
    // The focus is in the summary when Enter is pressed and the type is still unset, so the move
    // to the type box is the warning's doing.
    QTest::keyClick(summary, Qt::Key_Return);
    ASSERT_FALSE(ui.Texts().empty());
    EXPECT_EQ(ui.Texts().back(), "Please select a type that best describes this defect.");
    EXPECT_EQ(QApplication::focusWidget(), type);

    // The type is still not chosen, so now both fields are missing. The warning names the summary,
    // which shows that it is asked for before the type.
    summary->clear();
    reference->setFocus(Qt::TabFocusReason);
    QTest::keyClick(reference, Qt::Key_Return);
    EXPECT_EQ(ui.Texts().back(), "Please enter a short summary about this defect.");
    EXPECT_EQ(QApplication::focusWidget(), summary);
    // Neither refused attempt may leave a record behind.
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 0u);
}

TEST_F(Keyboard, AfterAWarningTheFocusShowsOnTheFieldItIsAbout)
{
    // A real message box is needed here: it takes the focus away from the dialog, and the test is
    // about how the focus comes back.
    CQtUserInterface real;
    SetUserInterface(&real);
    std::unique_ptr<CDefectEvent> event = CDefectEvent::Create(kEventFix);
    event->m_date = 3000000000u;
    CDefectEventDialog dialog(kEventFix);
    dialog.SetEvent(doc, kEditorModeEdit, event.get());
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.setWindowModality(Qt::ApplicationModal);  // as it runs
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QCoreApplication::processEvents();
    std::string shown;
    // Queued before the click, because click() does not return until the box is closed. The box
    // runs its own event loop, which fires the timer; the lambda then reads the text and dismisses
    // the box. If no box appears, shown stays empty and the comparison below fails.
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text().toStdString();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    // The logged-in user is preselected; nothing says how it was fixed.
    dialog.Controls().Get<QPushButton>(IDOK)->click();
    // The fixture's interface goes back in before real leaves scope, so that no pointer to a
    // destroyed object remains set.
    SetUserInterface(&ui);
    // Lets the activation and focus events left by the closed box reach the dialog before its
    // focus is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, "Please select the defect's resolution.");
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(IDC_EVENT_RESOLUTION));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_KeyboardFocusChange)) << "and shows it";
}

namespace {

// The letter a text underlines for Alt ("&&" is a plain ampersand); none: 0.
QChar Mnemonic(const QString& text)
{
    // Stops one short of the end, so a trailing "&" marks nothing. In "R&&D &Log" the pair is
    // skipped as a whole and the result is 'l'; lower case lets letters from different texts be
    // compared directly.
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&'))
                return text[i + 1].toLower();
            ++i;
        }
    return {};
}

}  // namespace

TEST_F(Keyboard, NoControlTakesAMenusAltKey)
{
    // ShowListWindow below needs the list window service, which the fixture does not install; the
    // guard covers this test alone.
    CServiceGuard listWindowServiceGuard(SetListWindowService, &lists);
    QString menus;
    for (QAction* a : frame->menuBar()->actions())
        menus += Mnemonic(a->text());
    // One character is added per menu, so this proves the menu bar was really read; with an empty
    // string the checks below could not fail.
    ASSERT_EQ(menus.size(), 8);
    // Buttons are checked on hidden pages too, as findChildren does not look at visibility. A
    // label counts only with a buddy, because without one Qt does not turn its "&" into a
    // shortcut.
    auto check = [&](QWidget* window, const std::string& what) {
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if (const QChar m = Mnemonic(b->text()); !m.isNull())
                EXPECT_FALSE(menus.contains(m)) << what << ": \"" << b->text().toStdString() << "\"";
        for (QLabel* l : window->findChildren<QLabel*>())
            if (const QChar m = Mnemonic(l->text()); !m.isNull() && l->buddy())
                EXPECT_FALSE(menus.contains(m)) << what << ": \"" << l->text().toStdString() << "\"";
    };
    for (uint32_t kind : {kListDefects, kListUsers, kListCustomers, kListUserGroups, kListTestConfigs, kListFilters,
                          kListReports, kListWorkbook})
        if (auto* list = dynamic_cast<QWidget*>(doc->ShowListWindow(kind)))
            check(list, list->windowTitle().toStdString());
    for (uint32_t command : {ID_CREATE_DEFECT, ID_CREATE_USER, ID_CREATE_CUSTOMER, ID_CREATE_USER_GROUP,
                             ID_CREATE_TEST_CONFIG, ID_CREATE_TODO, ID_CREATE_FILTER, ID_CREATE_REPORT_LIST}) {
        // The editors are left open here, so Active() is the one just created; TearDown closes
        // them with the project.
        ASSERT_TRUE(frame->Commands().Execute(command));
        check(Active(), Active()->windowTitle().toStdString());
    }
}

// Add Defect's window button is Cancel, not a second Close beside the
// workflow's; both have a letter, and no two buttons of the editor share one.
TEST_F(Keyboard, AddDefectsCancelAndCloseAreTwoButtonsWithLettersOfTheirOwn)
{
    CDefectEditor* form = AddDefectForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Controls().Get<QPushButton>(IDC_EDITOR_CLOSE)->text(), QStringLiteral("Ca&ncel"));
    EXPECT_EQ(form->Controls().Get<QPushButton>(IDC_DEFECT_CLOSE)->text(), QStringLiteral("C&lose"));
    std::map<QChar, QString> taken;
    // emplace keeps the first button that claims a letter. For a second one it returns the
    // existing entry, so the message can name both.
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        if (const QChar m = Mnemonic(b->text()); !m.isNull()) {
            const auto [at, fresh] = taken.emplace(m, b->text());
            EXPECT_TRUE(fresh) << b->text().toStdString() << " and " << at->second.toStdString();
        }
    // The two letters must also be among those collected, which ties the button texts above to
    // what Mnemonic reads from them.
    EXPECT_EQ(taken.count(QChar('n')), 1u);
    EXPECT_EQ(taken.count(QChar('l')), 1u);
}

// Alt+F and one letter reach each command of the File menu and of its
// sub-menus: no two items of one menu share a letter.
TEST_F(Keyboard, TheFileMenuGivesEachItemALetterOfItsOwn)
{
    QMenu* file = frame->menuBar()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    std::vector<QMenu*> menus{file};
    // The list grows while it is walked: a sub-menu found in one menu is added and gets its own
    // turn. Going by index matters, as push_back may move the elements and would invalidate
    // iterators. The letters are collected afresh per menu, since the same letter may serve in two
    // different menus.
    for (size_t m = 0; m < menus.size(); ++m) {
        std::map<QChar, QString> taken;
        for (QAction* a : menus[m]->actions()) {
            if (a->menu())
                menus.push_back(a->menu());
            const QChar letter = Mnemonic(a->text());
            // Separators and items without a letter claim nothing.
            if (letter.isNull())
                continue;
            const auto [at, fresh] = taken.emplace(letter, a->text());
            EXPECT_TRUE(fresh) << "\"" << a->text().toStdString() << "\" and \"" << at->second.toStdString()
                               << "\" in " << menus[m]->title().toStdString();
        }
    }
    // Without this the test would also pass if no sub-menu had been found and only the top level
    // checked.
    EXPECT_GT(menus.size(), 1u) << "with its sub-menus";
}

// Closing a window activates the one it was opened from, or else the one
// active before it, so that the keys go on where the user was.
TEST_F(Keyboard, ClosingAWindowActivatesTheOneItWasOpenedFrom)
{
    CServiceGuard listWindowServiceGuard(SetListWindowService, &lists);
    auto* defects = dynamic_cast<QMdiSubWindow*>(doc->ShowListWindow(kListDefects));
    ASSERT_NE(defects, nullptr);
    // The others keep their order on screen: none is raised on the way.
    auto closeActive = [this](bool byEscape) {
        // The window that becomes active is raised, so it is taken out of both lists before they
        // are compared. With defects, editor and Add User stacked in that order, closing the last
        // leaves defects and editor before, only defects after; without the newly active editor
        // the two agree.
        QList<QMdiSubWindow*> others = frame->MDIArea()->subWindowList(QMdiArea::StackingOrder);
        others.removeAll(Active());
        if (byEscape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            EXPECT_TRUE(frame->Commands().Execute(ID_FILE_CLOSE_WINDOW));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QMdiSubWindow*> after = frame->MDIArea()->subWindowList(QMdiArea::StackingOrder);
        after.removeAll(Active());
        others.removeAll(Active());
        EXPECT_EQ(after, others);
    };

    // Add User over a defect editor: the editor again, and its commands.
    CDefectEditor* added = AddDefectForm();
    ASSERT_NE(added, nullptr);
    QMdiSubWindow* editor = Active();
    ASSERT_TRUE(frame->Commands().Execute(ID_CREATE_USER));
    ASSERT_NE(Active(), editor);
    closeActive(true);
    EXPECT_EQ(Active(), editor) << "after Add User";
    // An active window alone is not enough: the focus must be inside it for the next key to
    // arrive.
    EXPECT_TRUE(editor->isAncestorOf(QApplication::focusWidget())) << "and the keys go to it";
    closeActive(false);
    EXPECT_EQ(Active(), defects);

    // The filter editor opened from the Filters list: Ctrl+W there closes it,
    // and the next Ctrl+W the Filters list, not the defect list.
    auto* filters = dynamic_cast<CRecordListFrame*>(doc->ShowListWindow(kListFilters));
    ASSERT_NE(filters, nullptr);
    // The list has to be active before it opens its editor, since the window to return to is the
    // one the editor was opened from.
    filters->BringForward();
    // Calls the list's own handler for adding, so the filter editor comes from the list and not
    // from the Create menu.
    filters->OnDocUpdate(kCodeAdd, nullptr);
    ASSERT_NE(Active(), filters);
    closeActive(false);
    EXPECT_EQ(Active(), filters) << "after the filter editor";
    closeActive(false);
    EXPECT_EQ(doc->GetListWindow(kListFilters), nullptr);
    EXPECT_TRUE(defects->isVisible());
    EXPECT_EQ(Active(), defects) << "the one active before";

    // A defect opened from a customer's History: the customer again.
    auto* customer = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
    customer->SetFirstName("Bart");
    customer->SetLastName("Feather");
    customer->SetCustomerFlag(1);
    ASSERT_EQ(doc->GetUserTable()->AddRecord(customer), dbOK);
    CDefect* defect = AddDefectWithEvents(*doc, "Crash on save", 7, {});
    // Ties the defect to the customer as its reporter, which puts the one row into the History
    // list checked below.
    defect->GetReportedBy(1)->SetReporterId(customer->GetId());
    EditorService().OpenEditor(EditorKind::Customer, *doc, kEditorModeEditRecord, BrowseList({customer}), 1);
    QMdiSubWindow* person = Active();
    ASSERT_NE(person, nullptr);
    auto* history = person->findChild<QListWidget*>();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->count(), 1);
    EXPECT_EQ(history->currentRow(), 0) << "a row chosen from the start";
    history->setFocus();
    QTest::keyClick(history, Qt::Key_Return);  // opens the row, not the form's OK
    // Had Enter gone to the form's default button, no defect window would have opened over the
    // customer.
    ASSERT_NE(Active(), person);
    closeActive(true);
    EXPECT_EQ(Active(), person) << "after the defect from the History";
    // Counts the questions so far instead of clearing them, so that only the closing that follows
    // is judged.
    const size_t asked = ui.shown.size();
    closeActive(true);
    EXPECT_EQ(ui.shown.size(), asked) << "an unchanged customer closes without a question";

    // A second viewer opened from the first: the first again; a viewer whose
    // opener went: the window active before it.
    QMdiSubWindow* first = OpenDefectEditor(editors, *doc, kEditorModeViewRecord, defect);
    ASSERT_EQ(Active(), first);
    CDefect* other = AddDefectWithEvents(*doc, "Slow start", 8, {});
    QMdiSubWindow* second = OpenDefectEditor(editors, *doc, kEditorModeViewRecord, other);
    ASSERT_EQ(Active(), second);
    EXPECT_NE(second->pos(), first->pos()) << "not exactly over the first";
    closeActive(true);
    EXPECT_EQ(Active(), first) << "after a second viewer";
    // Opens the second viewer again from the first, then closes the first, so that the second
    // loses its opener while it stays open.
    second = OpenDefectEditor(editors, *doc, kEditorModeViewRecord, other);
    frame->MDIArea()->setActiveSubWindow(first);
    closeActive(false);
    EXPECT_EQ(Active(), second);
    // Makes the defect list the window active just before the second viewer, which is where
    // closing it must lead now that its opener is gone.
    frame->MDIArea()->setActiveSubWindow(defects);
    frame->MDIArea()->setActiveSubWindow(second);
    closeActive(false);
    EXPECT_EQ(Active(), defects);
}

// Every editor's Escape: an unchanged record closes at once; a typed change
// brings the save question, whose Cancel stays and No discards.
TEST_F(Keyboard, EveryEditorAsksOnlyAboutWhatWasChanged)
{
    // One record is prepared for each kind of editor in the table below; the user and the group
    // are ones the new project already has.
    auto* customer = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
    customer->SetFirstName("Bart");
    customer->SetLastName("Feather");
    customer->SetCustomerFlag(1);
    ASSERT_EQ(doc->GetUserTable()->AddRecord(customer), dbOK);
    auto* config = new CSystemConfig(doc);
    config->SetName("Lab A");
    ASSERT_EQ(doc->GetConfigTable()->AddRecord(config), dbOK);
    auto* task = new CTaskRecord(doc);
    task->SetKind(kTaskKindReminder);
    task->SetSummary("Call back");
    task->SetAssignedId(doc->GetCurrentUser()->GetId());
    task->SetDateEntered(3000000123u);
    ASSERT_EQ(doc->GetTaskTable()->AddRecord(task), dbOK);
    CDBRecord* group = doc->GetUserGroupTable()->RecordAt(1);
    CDefect* defect = AddDefectWithEvents(*doc, "Crash on save", 1, {kEventAssign});
    // Each row gives the editor, the record to open and the id of a one-line field whose text can
    // be changed by typing.
    const struct {
        EditorKind kind;
        CDBRecord* record;
        int field;
    } rows[] = {
        {EditorKind::Defect, defect, IDC_DEFECT_SUMMARY},     {EditorKind::User, doc->GetCurrentUser(), IDC_PERSON_FIRST},
        {EditorKind::Customer, customer, IDC_PERSON_FIRST},   {EditorKind::UserGroup, group, IDC_GROUP_NAME},
        {EditorKind::TestConfig, config, IDC_CONFIG_NAME},    {EditorKind::Task, task, IDC_TASK_SUMMARY},
    };
    for (const auto& r : rows) {
        EditorService().OpenEditor(r.kind, *doc, kEditorModeEditRecord, BrowseList({r.record}), 1);
        // A QPointer, because the closing is judged by the window's destruction, and a plain
        // pointer would not show that.
        QPointer<QMdiSubWindow> editor = Active();
        ASSERT_FALSE(editor.isNull());
        SCOPED_TRACE(editor->windowTitle().toStdString());
        // Finds the field in the frame's first pane, whatever the editor's class; null if the
        // window is no child frame, has no panes or lacks that field.
        auto fieldOf = [&r](QMdiSubWindow* w) {
            auto* frame = dynamic_cast<CBaseChildFrame*>(w);
            return frame && !frame->Panes().empty() ? frame->Panes().front()->Controls().Get<QLineEdit>(r.field)
                                                    : nullptr;
        };
        QLineEdit* field = fieldOf(editor);
        ASSERT_NE(field, nullptr);
        ui.Clear();
        QTest::keyClick(field, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(ui.Texts().empty()) << "unchanged";
        EXPECT_TRUE(editor.isNull()) << "closed at once";

        EditorService().OpenEditor(r.kind, *doc, kEditorModeEditRecord, BrowseList({r.record}), 1);
        editor = Active();
        ASSERT_FALSE(editor.isNull());
        // The first round destroyed its window together with the field, so the pointer has to be
        // fetched from the new one.
        field = fieldOf(editor);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, "x");
        ui.Answer(IDCANCEL);
        QTest::keyClick(field, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Clear was called before the first round, which asked nothing, so exactly one question
        // belongs to this Escape.
        ASSERT_EQ(ui.Texts().size(), 1u);
        // rfind from position 0 can match only at the very start, so this checks the beginning of
        // the text; the rest names the record and differs from row to row.
        EXPECT_EQ(ui.Texts()[0].rfind("Do you want to save the changes to \"", 0), 0u) << ui.Texts()[0];
        ASSERT_FALSE(editor.isNull()) << "Cancel stays";
        // The same window gets a second Escape with the typed letter still in it, so the question
        // comes again and is answered differently.
        ui.Answer(IDNO);
        QTest::keyClick(field, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(editor.isNull()) << "No closes";
    }
    // The "x" typed into the defect's summary must not have reached the record by way of either
    // answer.
    EXPECT_EQ(defect->GetSummary(), "Crash on save") << "nothing stored";
}
