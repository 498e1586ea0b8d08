// The defect list behind the main frame: it opens with the project, its
// menu entries and its "Defect Actions" popup follow the selection, and
// (with ORV_SCREENSHOTS set) pictures of a thousand defects.
#include "tests/ui/UiTestSupport.h"

#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "filters/Filter.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "tests/ui/DefectWindows.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/framework/CommandManager.h"
#include "ui/framework/RecordCombo.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/DefectListFrame.h"
#include "ui/editors/DefectEditor.h"
#include "ui/shell/DocumentCommandService.h"
#include "tests/support/ServiceGuard.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <map>
#include <QHeaderView>
#include <gtest/gtest.h>

namespace {

// Stands in for the event dialogs: it notes which kind of event was asked for and answers as if
// the user had cancelled. A command can thus run as far as its dialog without blocking the test or
// adding an event to the defect.
class CCountingEvents : public IEventDialogService {
public:
    int RunEventDialog(CDBDocBase&, uint16_t, CDefectEvent& event) override
    {
        kinds.push_back(event.m_type);
        return kEventDialogCancel;
    }
    std::vector<uint16_t> kinds;
};

// Opens a fresh project for each test and keeps its defect list in `list`. The doubles are
// members, so they live through TearDown, which closes the project while they are still installed.
class DefectListWindow : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        // Both doubles go in before the project opens, because the defect list is fetched from the
        // document straight afterwards and has to come from `lists`.
        guards.Install(SetListWindowService, &lists);
        guards.Install(SetEventDialogService, &events);
        // A fatal assertion inside a helper only leaves that helper; this wrapper makes SetUp stop
        // as well. The empty callback means nothing is done to the new project windows on the way.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("window.ovr", 1000, 700, [](CNewProjectWindows&) {}));
        // The cast gives null both for a missing window and for one of another type. The assertion
        // then keeps the test body from running with a null list.
        list = dynamic_cast<CDefectListFrame*>(doc->GetListWindow(kListDefects));
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override
    {
        CloseNewProject();
    }
    CDefect* Add(const std::string& summary, uint32_t number, std::initializer_list<uint16_t> steps)
    {
        return AddDefectWithEvents(*doc, summary, number, steps);
    }
    void Select(CDefect* defect)
    {
        // The array holds pointers, so what is passed in is the address of the pointer variable,
        // not the defect itself.
        CItemArray items(sizeof(void*), 0);
        void* item = defect;
        items.InsertItemsAt(1, kLastPosition, &item, 0);
        // The old selection goes first, so that the given defect ends up as the only one selected.
        list->DeselectAll();
        list->SelectRecords(items, false);
    }
    // Opens the popup the way a right click would and returns it, or null if none appeared. The
    // menu stays open; the caller closes it.
    QMenu* OpenActionsMenu()
    {
        CDefectListView* view = list->DefectView();
        // The point is reckoned from the header height to land among the rows: a header 20 pixels
        // high gives (40, 50).
        const QPoint at(40, view->header()->height() + 30);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        // sendEvent delivers at once and returns when the event is handled, so the event can live
        // on the stack and the menu already exists for the search below.
        QCoreApplication::sendEvent(view->viewport(), &event);
        const QList<QMenu*> menus = view->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        // Qt appends children as they are added, so the last menu is the newest if an earlier one
        // is still around.
        return menus.isEmpty() ? nullptr : menus.back();
    }
    // The text must match in full, trailing dots included. A missing entry is recorded as a
    // failure of its own, so an EXPECT_FALSE around this call cannot pass merely because the entry
    // is gone or misspelt.
    static bool Enabled(QMenu* menu, const char* text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(text))
                return a->isEnabled();
        ADD_FAILURE() << "no entry " << text;
        return false;
    }

    CQtListWindowService lists;
    CCountingEvents events;
    CDefectListFrame* list = nullptr;
    CServiceGuards guards;  // last: ends before the doubles
};

}  // namespace

TEST_F(DefectListWindow, OpensWithTheProjectAndItsCommandsFollowTheSelection)
{
    // One defect without events, one fixed and one closed. The title counts all three, so the
    // closed one is not hidden while no filter is set.
    CDefect* open = Add("Open one", 1, {});
    CDefect* fixed = Add("Fixed one", 2, {kEventFix});
    Add("Closed one", 3, {kEventClose});
    EXPECT_EQ(list->windowTitle().toStdString(), "Defects - (3 items, 0 selected)");
    EXPECT_EQ(list->Pane().FilterPicker()->currentText(), "Not Filtered");

    Select(fixed);
    QMenu* menu = OpenActionsMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(Enabled(menu, "Verify..."));
    EXPECT_TRUE(Enabled(menu, "Assign..."));
    EXPECT_FALSE(Enabled(menu, "Fix..."));
    EXPECT_FALSE(Enabled(menu, "Re-Open..."));
    EXPECT_FALSE(Enabled(menu, "New Reported By"));
    EXPECT_TRUE(Enabled(menu, "Renumber Defects..."));
    EXPECT_FALSE(Enabled(menu, "Assign Defect Numbers"));
    menu->close();

    // A shortcut reaches the handler without the menu: the rule still holds.
    Select(open);
    EXPECT_FALSE(frame->Commands().Execute(ID_DEFECT_REOPEN));
    EXPECT_FALSE(frame->Commands().Execute(ID_DEFECT_VERIFY));
    EXPECT_TRUE(frame->Commands().Execute(ID_DEFECT_FIX));
    // Only the fix got as far as a dialog, so the two refused commands stopped before asking.
    // Execute returned true for the fix although its dialog was cancelled: the result tells that
    // the command ran, not that an event was added.
    EXPECT_EQ(events.kinds, (std::vector<uint16_t>{kEventFix}));
    EXPECT_EQ(open->GetEventCount(), 0u);  // the dialog was cancelled
}

// At the program's start the list shows before its rows are sorted in:
// they follow its first paint, or a moment later when it is not painted.
TEST_F(DefectListWindow, AtTheStartTheRowsFollowTheFirstPaint)
{
    for (uint32_t n = 1; n <= 3; ++n)
        Add("Defect " + std::to_string(n), n, {});
    // EXPECT is used here because ASSERT returns without a value and would not compile in a lambda
    // that returns a count.
    auto shownCount = [](CDefectListFrame* window) {
        std::vector<CDBRecord*> shown;
        EXPECT_TRUE(window->GetShownRecords(shown));
        return shown.size();
    };
    for (const bool painted : {true, false}) {
        SCOPED_TRACE(painted ? "painted" : "hidden");
        // The list opened by SetUp has to go first, so that ShowListWindow makes a new one. The
        // old `list` pointer must not be used between here and its new value below.
        doc->GetListWindow(kListDefects)->SavePlacementAndClose("DefectListPos");
        // The setting is on only around the one call that opens the window; the later fill has to
        // work after it is off again.
        lists.SetFillAfterFirstPaint(true);
        list = dynamic_cast<CDefectListFrame*>(doc->ShowListWindow(kListDefects));
        lists.SetFillAfterFirstPaint(false);
        ASSERT_NE(list, nullptr);
        // Hidden before any events are processed, the window gets no paint, so the rows must come
        // by the other way.
        if (!painted)
            list->hide();
        EXPECT_EQ(shownCount(list), 0u);
        // qWaitFor runs the event loop while it polls, which lets the paint or the delayed fill
        // happen. It returns as soon as the three rows are there and gives up after two seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownCount(list) == 3; }, 2000));
        EXPECT_EQ(list->windowTitle().toStdString(), "Defects - (3 items, 0 selected)");
        list->show();
    }
}

// The Columns menu lays the list columns out in its own groups: each of the
// field table's list columns is in it once, under its title, and inserts a
// column under the table's heading.
TEST_F(DefectListWindow, ColumnsMenuOffersEachListColumnOnceAndInsertsItUnderItsHeading)
{
    CDefectListView* view = list->DefectView();
    QHeaderView* header = view->header();
    // Opens the column menu at the middle of a section: one that starts at 100 and is 80 wide
    // gives x = 140. The view takes the point both in header and in screen coordinates.
    auto menuAt = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        view->ShowColumnMenu(at, header->mapToGlobal(at));
        return view->LastColumnMenu();
    };
    // Every entry of the menu and its pop-ups, by command.
    std::map<uint32_t, std::vector<QAction*>> entries;
    // A std::function, since a plain lambda cannot call itself by name. The signal is sent by hand
    // because the pop-ups are never really shown, and one that is filled on aboutToShow would
    // otherwise look empty.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        emit menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            if (a->menu())
                collect(a->menu());
            else if (!a->isSeparator())
                entries[a->data().toUInt()].push_back(a);
        }
    };
    QMenu* menu = menuAt(2);
    ASSERT_NE(menu, nullptr);
    collect(menu);

    // Comparing whole maps catches a missing column, an extra one, a wrong title and a repeat: a
    // field offered twice yields two titles where one is expected. Commands that are not above
    // kColumnFieldBase, such as other menu entries, are left out.
    std::map<uint16_t, std::vector<std::string>> offered, expected;
    for (const auto& [command, actions] : entries)
        if (command > kColumnFieldBase)
            for (QAction* a : actions)
                offered[uint16_t(command - kColumnFieldBase)].push_back(a->text().toStdString());
    // Positions in the field table count from 1, and the last one is included.
    for (uint16_t position = 1; position <= kDefectColumnCount; ++position)
        expected[GetDefectFieldInfo(position)->field] = {GetDefectFieldInfo(position)->title};
    EXPECT_EQ(offered, expected);

    // A new column at the summary, made the found-by one: the heading is
    // the list's, not the menu's.
    ASSERT_EQ(entries[ID_INSERT_COLUMN].size(), 1u);
    entries[ID_INSERT_COLUMN].front()->trigger();
    menu->hide();
    // The collected actions belong to the first menu. Left in place, they would be counted
    // together with those of the second, and the size check below would fail.
    entries.clear();
    menu = menuAt(2);
    ASSERT_NE(menu, nullptr);
    collect(menu);
    ASSERT_EQ(entries[kColumnFieldBase + kDefectFoundBy].size(), 1u);
    entries[kColumnFieldBase + kDefectFoundBy].front()->trigger();
    menu->hide();
    EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString().toStdString(), "Found by");
}

// Makes pictures rather than checks, and is skipped unless the variable names a folder. That
// folder must exist, as saving a pixmap does not create it.
TEST_F(DefectListWindow, Screenshots)
{
    const char* folder = std::getenv("ORV_SCREENSHOTS");
    if (!folder)
        GTEST_SKIP() << "ORV_SCREENSHOTS not set";
    const char* words[] = {"Crash when saving a report", "Toolbar icons blurred", "Filter ignores dates",
                           "Mail queue stalls", "Typo in About box", "Sort by priority wrong"};
    for (uint32_t i = 1; i <= 1000; ++i) {
        // The same remainder picks summary and events, so each summary keeps one history: defect 8
        // gives 2, hence "Filter ignores dates #8" with a fix.
        std::initializer_list<uint16_t> steps[] = {{}, {kEventAssign}, {kEventFix}, {kEventClose},
                                                   {kEventFix, kEventVerify}, {kEventClose, kEventReopen}};
        CDefect* d = Add(std::string(words[i % 6]) + " #" + std::to_string(i), i, steps[i % 6]);
        // The three marks run at different steps so that they also occur together: defect 35 is
        // new and changed, and 105 is the first to carry all three.
        d->SetNew(i % 7 == 0);
        d->SetChanged(i % 5 == 0);
        d->SetAssignedToMe(i % 3 == 0);
    }
    frame->MDIArea()->setActiveSubWindow(list);
    list->showMaximized();
    CItemArray items(sizeof(void*), 0);
    std::vector<CDBRecord*> rows;
    list->GetShownRecords(rows);
    for (int r : {2, 3, 5}) {
        void* item = rows[size_t(r)];
        items.InsertItemsAt(1, kLastPosition, &item, 0);
    }
    list->SelectRecords(items, false);
    // Pending layout and repaint work is done before each picture, so that it shows the state just
    // set.
    QCoreApplication::processEvents();
    frame->grab().save(QString::fromStdString(std::string(folder) + "/defect-list.png"));
    // Sorted by status, then filtered to the hundreds.
    list->DefectView()->OnColumnClick(5, false);
    QCoreApplication::processEvents();
    frame->grab().save(QString::fromStdString(std::string(folder) + "/defect-list-by-status.png"));
    auto* hundreds = new CFilter(doc);
    hundreds->SetName("The hundreds");
    hundreds->Restrictions().number = {1, 100, 199};
    // The filter must be in the project's table before the list is told of it and asked to select
    // it by its id.
    ASSERT_EQ(doc->GetFilterTable()->AddRecord(hundreds), dbOK);
    doc->NotifyFilterAdded(hundreds);
    list->SelectFilter(hundreds->GetId());
    list->DefectView()->OnColumnClick(1, false);
    QCoreApplication::processEvents();
    frame->grab().save(QString::fromStdString(std::string(folder) + "/defect-list-filtered.png"));
    QMenu* menu = OpenActionsMenu();
    ASSERT_NE(menu, nullptr);
    QCoreApplication::processEvents();
    // The popup is a window of its own and would not appear in a picture of the frame, so it is
    // grabbed by itself.
    menu->grab().save(QString::fromStdString(std::string(folder) + "/defect-actions.png"));
    menu->close();
}

TEST_F(DefectListWindow, TheFilterPickerHasAKeyOfItsOwn)
{
    // Alt+F stays the File menu's; Alt+L reaches the picker.
    frame->activateWindow();
    // Focus starts in the list, so only the key can move it to the picker. The events are
    // processed first because focusWidget() is null until the window is active.
    list->DefectView()->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), list->Pane().FilterPicker());
}

namespace {

// Plays a user who confirms the find dialog: whatever the command put into the request is replaced
// by `answer`, which the test sets before each run.
class CScriptedFind : public IDocumentCommandDialogs {
public:
    bool RunFindDefects(FindRequest& request) override
    {
        request = answer;
        return true;
    }
    FindRequest answer;
};

}  // namespace

TEST_F(DefectListWindow, FindSelectsWhatItFindsAmongTheShownDefects)
{
    // The services are declared before their guards. Locals end in reverse order, so a guard that
    // is not restored by hand still puts the old service back before its double is gone.
    CQtEditorService editors;
    CShellDocumentCommandService commands;
    CScriptedFind find;
    CServiceGuard editorServiceGuard(SetEditorService, &editors);
    CServiceGuard documentCommandServiceGuard(SetDocumentCommandService, &commands);
    CServiceGuard documentCommandDialogsGuard(SetDocumentCommandDialogs, &find);
    Add("Crash on save", 1, {});
    Add("Typo in About", 2, {});
    Add("crash when printing", 3, {});
    // Capitals on purpose: the text must match "Crash" and "crash" alike, which makes two of the
    // three defects.
    find.answer.text = "CRASH";
    find.answer.action = 1;
    EXPECT_TRUE(frame->Commands().Execute(ID_FIND_DEFECTS));
    EXPECT_EQ(list->windowTitle().toStdString(), "Defects - (3 items, 2 selected)");
    // Nothing found clears the selection.
    find.answer.text = "no such words";
    EXPECT_TRUE(frame->Commands().Execute(ID_FIND_DEFECTS));
    EXPECT_EQ(list->windowTitle().toStdString(), "Defects - (3 items, 0 selected)");
    // Open to edit: one editor that steps through the found defects.
    find.answer = {"crash", 1, 3};
    EXPECT_TRUE(frame->Commands().Execute(ID_FIND_DEFECTS));
    CDefectFrame* editor = editors.LastOpened();
    ASSERT_NE(editor, nullptr);
    auto* summary = editor->Form().Controls().Get<QLineEdit>(IDC_DEFECT_SUMMARY);
    ASSERT_NE(summary, nullptr);
    // Either match may come first, so both are accepted. As the two summaries differ, a changed
    // text after Next proves that the same editor moved on to the other defect.
    const QString first = summary->text();
    EXPECT_TRUE(first == "Crash on save" || first == "crash when printing") << first.toStdString();
    auto* next = editor->Form().Controls().Get<QPushButton>(IDC_EDITOR_NEXT);
    ASSERT_NE(next, nullptr);
    next->click();
    EXPECT_NE(summary->text(), first);
    // Closed here, while the editor service is still installed; the project itself closes only in
    // TearDown, after these locals are gone.
    editor->Close();
    documentCommandDialogsGuard.Restore();
    documentCommandServiceGuard.Restore();
}
