// The defect editor window on a real project: added from the Create menu,
// edited with two reports, locked out by a second window, viewed, and asked
// about unsaved changes when the project closes.
#include "tests/ui/UiTestSupport.h"

#include "app/DBDoc.h"
#include "app/OrvantileApp.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/RecordingServices.h"
#include "tests/support/RecordingUserInterface.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FileDialogs.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "tests/support/TempDir.h"
#include "ui/editors/DefectEditor.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "ui/framework/MainFrame.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/TabCtrl.h"
#include "ui/shell/AppWindows.h"
#include "tests/ui/DefectWindows.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/shell/DocumentCommandService.h"
#include "tests/support/ServiceGuard.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// A fixture with a new project, one defect type and one user, so that tests can fill a defect's
// references by id. The base class opens and closes the project; the guards put the editor
// services in place for as long as the fixture lives.
class DefectEditorWindow : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        guards.Install(SetEditorService, &editors);
        guards.Install(SetDocumentCommandService, &editorCommands);
        // The handler lets the open editors ask about unsaved changes when the project closes.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("editor.ovr", 1100, 900, [](CNewProjectWindows& w) {
            w.SetQuerySaveHandler(QuerySaveEditorForms);
        }));
        bug = doc->AddListValue(kKindType, "Bug");
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName("Ada");
        person->SetLastName("Quill");
        // AddRecord answers 0 for success. The id is read only after the record is in the table.
        ASSERT_EQ(doc->GetUserTable()->AddRecord(person), 0u);
        ada = person->GetId();
    }
    void TearDown() override
    {
        // Any question about unsaved changes is answered with No, so a test may leave an edited
        // form open.
        ui.Answer(IDNO);
        CloseNewProject();
    }

    // An ASSERT cannot be used in a function that returns a value, so a missing control is
    // reported by its id here, before the caller uses the pointer.
    template <class W>
    static W* Get(CDefectEditor& form, int id)
    {
        W* w = form.Controls().Get<W>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    CDefectFrame* Open(uint16_t mode, CDefect* defect) { return OpenDefectEditor(editors, *doc, mode, defect); }

    static void Shot(CDefectFrame* editor, const char* name) { SaveShot(editor, name); }

    CQtEditorService editors;
    CShellDocumentCommandService editorCommands;
    uint32_t bug = 0;
    uint32_t ada = 0;
    CServiceGuards guards;  // last: ends before the doubles
};

}  // namespace

TEST_F(DefectEditorWindow, AddsADefectFromTheCreateMenuAndFindsItInTheDefectTable)
{
    // The command goes through the main frame, as from the menu, and so gives no window back; the
    // editor service is asked for the last one it opened.
    ASSERT_TRUE(frame->Commands().Execute(ID_CREATE_DEFECT));
    CDefectFrame* editor = editors.LastOpened();
    ASSERT_NE(editor, nullptr);
    CDefectEditor& form = editor->Form();
    EXPECT_EQ(editor->GetTitle(), "Add Defect");
    EXPECT_FALSE(editor->windowFlags() & Qt::WindowMaximizeButtonHint);
    auto* add = Get<QPushButton>(form, IDC_EDITOR_ADD);
    EXPECT_EQ(add->text().toStdString(), "Add");
    EXPECT_EQ(add->toolTip().toStdString(), "Add & Reset");
    // isHidden tells whether the control itself was hidden, and does not depend on its window
    // being on screen as isVisible does.
    EXPECT_TRUE(Get<QWidget>(form, IDC_EDITOR_LOCKED_BY)->isHidden());
    EXPECT_TRUE(Get<QWidget>(form, IDC_EDITOR_NEXT)->isHidden()) << "no browse list";
    // A new defect is open: everything but Verify and Re-open.
    for (int action : {IDC_DEFECT_ASSIGN, IDC_DEFECT_FIX, IDC_DEFECT_CLOSE, IDC_DEFECT_ESTIMATE, IDC_DEFECT_COMMENT,
                       IDC_DEFECT_RELEASE_NOTES})
        EXPECT_TRUE(Get<QWidget>(form, action)->isEnabled()) << action;
    EXPECT_FALSE(Get<QWidget>(form, IDC_DEFECT_VERIFY)->isEnabled());
    EXPECT_FALSE(Get<QWidget>(form, IDC_DEFECT_REOPEN)->isEnabled());
    // A new defect starts with one report, so the combo has a row before the user adds any.
    EXPECT_EQ(Get<QLabel>(form, IDC_REPORT_POSITION)->text().toStdString(), "1 of 1");
    EXPECT_EQ(Get<QComboBox>(form, IDC_REPORT_CURRENT)->count(), 1);

    // Real key clicks, because setText would clear the field's undo history and Undo is expected
    // to be enabled below.
    QTest::keyClicks(Get<QLineEdit>(form, IDC_DEFECT_SUMMARY), "Crash on save");
    // The Edit menu acts on the focused field; File/Print is off in an editor.
    QApplication::setActiveWindow(frame.get());
    Get<QLineEdit>(form, IDC_DEFECT_SUMMARY)->setFocus();
    // Each call asks with a fresh state object, so an answer cannot carry over from another
    // command. The editor must also say that it handles the command at all, even when it disables
    // it.
    auto enabled = [&](uint32_t id) {
        CCmdUI state(id);
        EXPECT_TRUE(editor->OnUpdateCommand(state));
        return state.IsEnabled();
    };
    // Copy depends on a selection, so any left from setting the focus is removed first. Selecting
    // all then turns the same command on.
    Get<QLineEdit>(form, IDC_DEFECT_SUMMARY)->deselect();
    EXPECT_FALSE(enabled(ID_EDIT_COPY));
    EXPECT_TRUE(enabled(ID_EDIT_UNDO));
    EXPECT_FALSE(enabled(ID_FILE_PRINT));
    ASSERT_TRUE(editor->OnCommand(ID_EDIT_SELECT_ALL));
    EXPECT_TRUE(enabled(ID_EDIT_COPY));
    EXPECT_EQ(Get<QLineEdit>(form, IDC_DEFECT_SUMMARY)->selectedText().toStdString(), "Crash on save");
    // New and Delete Reported By from the menu, as their buttons.
    EXPECT_TRUE(enabled(ID_NEW_REPORTED_BY));
    ASSERT_TRUE(editor->OnCommand(ID_NEW_REPORTED_BY));
    // The new report makes two rows and deleting it goes back to one, so the rest of the test
    // works with a single report.
    EXPECT_EQ(Get<QComboBox>(form, IDC_REPORT_CURRENT)->count(), 2);
    ASSERT_TRUE(editor->OnCommand(ID_DELETE_REPORTED_BY));
    EXPECT_EQ(Get<QComboBox>(form, IDC_REPORT_CURRENT)->count(), 1);
    auto* type = Get<CRecordCombo>(form, IDC_DEFECT_TYPE);
    type->SelectById(bug);
    QTest::keyClicks(Get<QLineEdit>(form, IDC_REPORT_VERSION), "2.1");
    // The field's line feed is stored as a carriage return, which is checked after the add.
    Get<QPlainTextEdit>(form, IDC_REPORT_STEPS)->setPlainText("Open\nSave");
    Shot(editor, "add");
    // The count is compared with its value before the add, so the test does not rely on the table
    // being empty at the start.
    const uint32_t before = doc->GetDefectTable()->GetCount();
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(doc->GetDefectTable()->GetCount(), before + 1);
    CDefect* added = nullptr;
    // The record is found by its summary, which assumes nothing about its place in the table.
    // Table positions count from 1.
    for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i)
        if (auto* d = static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i)); d->GetSummary() == "Crash on save")
            added = d;
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetTypeId(), bug);
    EXPECT_EQ(added->GetVersionFound(), "2.1");
    EXPECT_EQ(added->GetReportedBy(1)->GetSteps().GetString(), "Open\rSave") << "stored with CR line ends";

    // Reset for the next one: summary empty, type kept, version remembered.
    EXPECT_TRUE(Get<QLineEdit>(form, IDC_DEFECT_SUMMARY)->text().isEmpty());
    // The window stays open after the add and the same controls serve the next defect, so the
    // pointers fetched earlier are still good.
    EXPECT_EQ(type->GetSelectedId(), bug);
    EXPECT_EQ(Get<QLineEdit>(form, IDC_REPORT_VERSION)->text().toStdString(), "2.1");
    EXPECT_TRUE(Get<QPlainTextEdit>(form, IDC_REPORT_STEPS)->toPlainText().isEmpty());

    // Enter presses Add, as in a dialog; in a multi-line field it starts a line.
    QTest::keyClick(Get<QPlainTextEdit>(form, IDC_REPORT_STEPS), Qt::Key_Return);
    // Return in the steps field added no defect; the count is still that of the one click.
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), before + 1);
    QTest::keyClicks(Get<QLineEdit>(form, IDC_DEFECT_SUMMARY), "Hang on print");
    QTest::keyClick(Get<QLineEdit>(form, IDC_DEFECT_SUMMARY), Qt::Key_Return);
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), before + 2);
}

TEST_F(DefectEditorWindow, EditsTwoReportsLocksOutASecondWindowAndViews)
{
    auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
    defect->SetSummary("Toolbar flickers");
    defect->SetTypeId(bug);
    // The defect takes over the report, so it is reached through the defect from here on. Reports
    // count from 1.
    defect->AddReportedBy(std::make_unique<CReportedBy>());
    defect->GetReportedBy(1)->SetReporterId(ada);
    defect->GetReportedBy(1)->SetVersion("1.0");
    // This has to follow the setting of the report's fields, since it copies from them.
    defect->CopyFromFirstReport();
    ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), 0u);

    CDefectFrame* editor = Open(kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    CDefectEditor& form = editor->Form();
    // The defect was given no number, so the title shows dashes in its place.
    EXPECT_EQ(editor->GetTitle(), "Edit Defect #---");
    // The ampersand marks the shortcut letter and is not shown on the button.
    EXPECT_EQ(Get<QPushButton>(form, IDC_EDITOR_CLOSE)->text().toStdString(), "Ca&ncel");
    EXPECT_EQ(Get<QPushButton>(form, IDC_EDITOR_ADD)->toolTip().toStdString(), "Save & Close");
    // The new report becomes the current one, so the description typed below belongs to the second
    // report. It has no reporter yet, which is why its row starts with "Unknown".
    QTest::mouseClick(Get<QPushButton>(form, IDC_REPORT_NEW), Qt::LeftButton);
    EXPECT_EQ(Get<QComboBox>(form, IDC_REPORT_CURRENT)->count(), 2);
    EXPECT_EQ(Get<QLabel>(form, IDC_REPORT_POSITION)->text().toStdString(), "2 of 2");
    EXPECT_TRUE(Get<QComboBox>(form, IDC_REPORT_CURRENT)->currentText().startsWith("Unknown - "));
    QTest::keyClicks(Get<QPlainTextEdit>(form, IDC_REPORT_DESCRIPTION), "Seen again on the second monitor");
    Shot(editor, "edit");

    // A person added elsewhere is offered at once.
    auto* cy = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
    cy->SetFirstName("Cy");
    cy->SetLastName("Dunn");
    ASSERT_EQ(doc->GetUserTable()->AddRecord(cy), 0u);
    // Adding to the table is one step and telling the open windows another; the editor refills its
    // person lists on this notice.
    doc->NotifyUserAdded(cy);
    auto* reporter = Get<CRecordCombo>(form, IDC_REPORT_REPORTER);
    // An id can be selected only if the combo knows the record, so reading it back shows that the
    // refill reached this window. The other list shows the person with the last name first.
    reporter->SelectById(cy->GetId());
    EXPECT_EQ(reporter->GetSelectedId(), cy->GetId());
    EXPECT_NE(Get<CRecordCombo>(form, IDC_DEFECT_ENTERED_BY)->findText("Dunn, Cy"), -1);
    EXPECT_EQ(Get<QPlainTextEdit>(form, IDC_REPORT_DESCRIPTION)->toPlainText().toStdString(),
              "Seen again on the second monitor")
        << "the refill keeps the user's typing";
    reporter->setCurrentIndex(-1);

    // The same defect in a second window: read-only with Locked By?.
    CDefectFrame* second = Open(kEditorModeEditRecord, defect);
    ASSERT_NE(second, nullptr);
    // The second call must open a window of its own and not return the one already editing the
    // defect.
    ASSERT_NE(second, editor);
    CDefectEditor& locked = second->Form();
    EXPECT_FALSE(locked.Controls().Get<QWidget>(IDC_EDITOR_LOCKED_BY)->isHidden());
    EXPECT_FALSE(locked.Controls().Get<QWidget>(IDC_EDITOR_ADD)->isEnabled());
    EXPECT_TRUE(locked.Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY)->isReadOnly());
    Shot(second, "locked");
    // The answer must be ready before the click, because the question comes up during it. Cancel
    // leaves the second window in front, where it is then closed by its own button.
    ui.Answer(IDCANCEL);
    locked.Click(IDC_EDITOR_LOCKED_BY);
    EXPECT_TRUE(ui.Saw("You are editing this item in another window. Do you want to go there?"));
    locked.Click(IDC_EDITOR_CLOSE);

    // A project close asks about the unsaved report; Cancel keeps everything open.
    ui.Clear();
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(app->CloseProject());
    // Comparing the whole list shows that exactly one question was asked: the first editor alone
    // has changes, and the locked window is already closed.
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Do you want to save the changes to \"Edit Defect #---\"?"});
    EXPECT_NE(app->GetDocument(), nullptr);

    // In edit mode this button saves and closes, so the form is not used after this point. Only
    // now does the second report reach the defect.
    QTest::mouseClick(Get<QPushButton>(form, IDC_EDITOR_ADD), Qt::LeftButton);
    ASSERT_EQ(defect->GetReportedByCount(), 2);
    // The description field of the form is stored as the report's comments.
    EXPECT_EQ(defect->GetReportedBy(2)->GetComments().GetString(), "Seen again on the second monitor");
    // Saving gives up the lock, so the defect is free for another window.
    EXPECT_FALSE(defect->IsBeingEdited());
    // Events still queued from the closing window run before the next one opens.
    QApplication::processEvents();

    CDefectFrame* view = Open(kEditorModeViewRecord, defect);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->Form().Controls().Get<QWidget>(IDC_EDITOR_CLOSE)->isHidden());
    // Text fields are made read-only, which still allows selecting and copying, while choices such
    // as the type are disabled.
    EXPECT_TRUE(view->Form().Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY)->isReadOnly());
    EXPECT_FALSE(view->Form().Controls().Get<QWidget>(IDC_DEFECT_TYPE)->isEnabled());
    EXPECT_EQ(view->Form().Controls().Get<QComboBox>(IDC_REPORT_CURRENT)->count(), 2);
    Shot(view, "view");
}
