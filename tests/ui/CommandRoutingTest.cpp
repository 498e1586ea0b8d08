/*
 * Runs commands through a real main frame with a fake application, document, list window and pane
 * behind it, and checks which of them answers. Each fake handler writes its name to one global
 * string, which a test clears before it runs a command and reads afterwards. Whether a command is
 * enabled comes from the update handlers, which read a project state that must be set through the
 * application so that the document gets it too. The same rules are then checked where the user
 * meets them: menus, tool bar, shortcuts and the Window menu. The last tests cover the menu's
 * contents, the timer and the frame's title.
 */
#include "tests/ui/UiTestSupport.h"

#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/FormPane.h"
#include "ui/framework/MainFrame.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Left as it was when no fake handler runs, so a value from an earlier command would look like a
// new one unless it is cleared first.
std::string g_ranBy;

// In "denied" a project is open and behaves as multi-user, since login stays enabled, but with
// three permissions refused.
enum class State { noProject, singleUser, multiUser, denied };

// A project document with the update rules of some of its commands: the
// group in state "denied" refuses permissions 1, 2 and 61.
class CFakeDoc : public TCommandTarget<CFakeDoc> {
public:
    static const CCommandMap<CFakeDoc>& CommandMap()
    {
        // Built once, on the first call, and shared by all instances, so it can hold only member
        // pointers and nothing of one document's state. The last two commands have no update
        // handler and so are enabled whenever a document is there, even in "denied".
        static const CCommandMap<CFakeDoc> map = CCommandMap<CFakeDoc>()
            .On(ID_CREATE_DEFECT, &CFakeDoc::Ran, &CFakeDoc::UpdateCreateDefect)
            .On(ID_TOGGLE_SINGLE_USER, &CFakeDoc::Ran, &CFakeDoc::UpdateToggle)
            .On(ID_LOGIN_USER, &CFakeDoc::Ran, &CFakeDoc::UpdateLogin)
            .On(ID_TB_DEFECT_LIST, &CFakeDoc::Ran, &CFakeDoc::UpdateDefectList)
            .On(ID_VIEW_DEFECTS, &CFakeDoc::Ran)
            .On(ID_EXPORT, &CFakeDoc::Ran);
        return map;
    }
    bool Allowed(int permission) const
    {
        return state != State::denied || (permission != 1 && permission != 2 && permission != 61);
    }
    void Ran()
    {
        g_ranBy = "doc";
    }
    void UpdateCreateDefect(CCmdUI& ui) { ui.Enable(Allowed(1)); }
    void UpdateDefectList(CCmdUI& ui) { ui.Enable(Allowed(2)); }
    void UpdateLogin(CCmdUI& ui) { ui.Enable(state == State::multiUser || state == State::denied); }
    // Single-user mode asks for no permission; in the other states switching needs permission 61.
    // The text is set in both branches, so a disabled entry still names the right action.
    void UpdateToggle(CCmdUI& ui)
    {
        if (state == State::singleUser) {
            ui.Enable(true);
            ui.SetText("&Make Multi-User");
        } else {
            ui.Enable(Allowed(61));
            ui.SetText("&Make Single-User");
        }
    }
    State state = State::singleUser;
};

class CFakeApp : public TCommandTarget<CFakeApp, IApplicationCommands> {
public:
    static const CCommandMap<CFakeApp>& CommandMap()
    {
        // The last entry has an update handler but nothing to run, so that command is known here
        // and stays disabled.
        static const CCommandMap<CFakeApp> map = CCommandMap<CFakeApp>()
            .On(ID_FILE_NEW, &CFakeApp::Ran)
            .On(ID_FILE_CLOSE, &CFakeApp::Ran, &CFakeApp::UpdateClose)
            .On(ID_PAUSE_MAPI_MAIL, &CFakeApp::Ran, &CFakeApp::UpdatePauseMapi)
            .OnUpdate(ID_REPLY_TO_SUBMITTER, &CFakeApp::Disable);
        return map;
    }
    // Without a project there is no document to route to, which is what disables the document's
    // commands; the document's own handlers have no case for that state.
    ICommandTarget* CommandDocument() override { return state == State::noProject ? nullptr : &doc; }
    void Ran() { g_ranBy = "app"; }
    void UpdateClose(CCmdUI& ui) { ui.Enable(state != State::noProject); }
    void UpdatePauseMapi(CCmdUI& ui)
    {
        // The text and the check mark are set whether or not the command is enabled, so the count
        // shows even without a project.
        ui.Enable(enableMapi && state != State::noProject);
        ui.SetCheck(mapiPaused ? 1 : 0);
        ui.SetText("Pause MA&PI Mail - " + std::to_string(mapiCount) + " msgs");
    }
    void Disable(CCmdUI& ui) { ui.Enable(false); }
    // Application and document each keep their own copy of the state. Setting only one would let,
    // say, Close and Create Defect follow different states.
    void SetState(State s)
    {
        state = s;
        doc.state = s;
    }

    State state = State::noProject;
    CFakeDoc doc;
    bool enableMapi = true;
    bool mapiPaused = false;
    int mapiCount = 0;
};

class CFakePane : public CFormPane {
public:
    // Must agree with HasCommand(): one decides whether the command counts as handled here, the
    // other runs it. Returning false passes the command on.
    bool OnCommand(uint32_t id) override
    {
        if (id != ID_EDIT_COPY)
            return false;
        g_ranBy = "pane";
        return true;
    }
    bool HasCommand(uint32_t id) override { return id == ID_EDIT_COPY; }
};

class CFakeListFrame : public CBaseChildFrame {
public:
    // Attaching the pane puts it in the frame's command route; without this, Copy would be
    // answered by the frame itself.
    bool OnCreateFrame() override
    {
        AttachCommandTarget(&pane);
        return true;
    }
    // Copy is claimed here as well as by the pane, and Export as well as by the document. The
    // overlap is what makes the order of routing visible in the result.
    bool OnFrameCommand(uint32_t id) override
    {
        if (id == ID_EXPORT || id == ID_EDIT_COPY) {
            g_ranBy = "frame";
            return true;
        }
        return CBaseChildFrame::OnFrameCommand(id);
    }
    bool FrameHasCommand(uint32_t id) override
    {
        return id == ID_EXPORT || id == ID_EDIT_COPY || CBaseChildFrame::FrameHasCommand(id);
    }
    CFakePane pane;
};

class CommandRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget, so the frame is made here and
        // not as a plain member.
        EnsureApplication();
        frame = std::make_unique<CMainFrame>();
        frame->SetApplication(&app);
        frame->resize(800, 600);
        frame->show();
    }
    void TearDown() override
    {
        // The frame was given a pointer to the fake application, so it is destroyed here, while
        // the fixture's members are all still alive.
        frame.reset();
    }
    CFakeListFrame* OpenChild()
    {
        // Made with new because the frame has to outlive this call. Activating it puts it at the
        // front of the command route, and it makes the child opened last the active one.
        auto* child = new CFakeListFrame;
        EXPECT_TRUE(child->CreateFrame());
        child->CascadePlacement();
        frame->MDIArea()->setActiveSubWindow(child);
        return child;
    }

    CRecordingUserInterface ui;
    CFakeApp app;
    std::unique_ptr<CMainFrame> frame;
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

}  // namespace

// Update rules and routing as one table: the command's state and, when run,
// which target took it.
TEST_F(CommandRouting, UpdateRulesAndRoutingTable)
{
    struct Row {
        uint32_t id;
        State state;
        bool child;  // a list window is active
        bool enabled;
        int check;
        const char* text;  // nullptr: the menu's own
        const char* ranBy;  // "" nothing ran
    };
    // Rows come in groups that differ in one thing. Export shows the route: the document runs it
    // with no child open, the frame once there is one, and the frame even without a project.
    const Row rows[] = {
        // The document's commands exist only while a project is open.
        {ID_CREATE_DEFECT, State::noProject, false, false, 0, nullptr, ""},
        {ID_CREATE_DEFECT, State::singleUser, false, true, 0, nullptr, "doc"},
        {ID_CREATE_DEFECT, State::multiUser, false, true, 0, nullptr, "doc"},
        {ID_CREATE_DEFECT, State::denied, false, false, 0, nullptr, ""},
        {ID_TB_DEFECT_LIST, State::denied, false, false, 0, nullptr, ""},
        {ID_TB_DEFECT_LIST, State::multiUser, false, true, 0, nullptr, "doc"},
        {ID_VIEW_DEFECTS, State::noProject, false, false, 0, nullptr, ""},
        {ID_VIEW_DEFECTS, State::denied, false, true, 0, nullptr, "doc"},
        {ID_LOGIN_USER, State::singleUser, false, false, 0, nullptr, ""},
        {ID_LOGIN_USER, State::multiUser, false, true, 0, nullptr, "doc"},
        {ID_TOGGLE_SINGLE_USER, State::noProject, false, false, 0, nullptr, ""},
        {ID_TOGGLE_SINGLE_USER, State::singleUser, false, true, 0, "&Make Multi-User", "doc"},
        {ID_TOGGLE_SINGLE_USER, State::multiUser, false, true, 0, "&Make Single-User", "doc"},
        {ID_TOGGLE_SINGLE_USER, State::denied, false, false, 0, "&Make Single-User", ""},
        // The application's own commands, with or without a project.
        {ID_FILE_NEW, State::noProject, false, true, 0, nullptr, "app"},
        {ID_FILE_NEW, State::denied, true, true, 0, nullptr, "app"},
        {ID_FILE_CLOSE, State::noProject, false, false, 0, nullptr, ""},
        {ID_FILE_CLOSE, State::multiUser, false, true, 0, nullptr, "app"},
        {ID_PAUSE_MAPI_MAIL, State::noProject, false, false, 0, "Pause MA&PI Mail - 0 msgs", ""},
        {ID_PAUSE_MAPI_MAIL, State::singleUser, false, true, 0, "Pause MA&PI Mail - 0 msgs", "app"},
        {ID_REPLY_TO_SUBMITTER, State::singleUser, false, false, 0, nullptr, ""},
        // Nobody handles it: disabled.
        {ID_EDIT_UNDO, State::singleUser, true, false, 0, nullptr, ""},
        // The active child frame first, its panes before its own handlers.
        {ID_EXPORT, State::singleUser, false, true, 0, nullptr, "doc"},
        {ID_EXPORT, State::singleUser, true, true, 0, nullptr, "frame"},
        {ID_EXPORT, State::noProject, true, true, 0, nullptr, "frame"},
        {ID_EDIT_COPY, State::singleUser, true, true, 0, nullptr, "pane"},
        {ID_EDIT_COPY, State::singleUser, false, false, 0, nullptr, ""},
        // The main frame last.
        {ID_HELP_INDEX, State::noProject, false, true, 0, nullptr, "help"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "command " << row.id << " state " << int(row.state) << " child "
                                        << row.child);
        // Has to come before the child is opened and the command updated, since one fixture serves
        // all rows and the state of the row before is still set.
        app.SetState(row.state);
        CFakeListFrame* child = row.child ? OpenChild() : nullptr;
        const CCmdUI state = frame->Router().Update(row.id);
        EXPECT_EQ(state.IsEnabled(), row.enabled);
        EXPECT_EQ(state.GetCheck(), row.check);
        if (row.text)
            EXPECT_EQ(state.GetText().value_or(""), row.text);
        else
            EXPECT_FALSE(state.GetText().has_value());

        g_ranBy.clear();
        // Drops the messages of earlier rows, so that the help message found below can only come
        // from this command.
        ui.Clear();
        // Disabled commands are executed too: the expected "" shows that the call itself refuses
        // them and doesn't rely on a greyed menu entry.
        frame->Commands().Execute(row.id);
        std::string ran = g_ranBy;
        // The main frame is no fake and doesn't write to the global string, so its help command is
        // recognised by the message it shows.
        if (ui.Saw("Help for this topic is not installed."))
            ran = "help";
        EXPECT_EQ(ran, row.ranBy);
        if (child)
            child->DestroyFrame();
        // Deferred deletes otherwise wait for an event loop, which doesn't run between rows.
        // Delivering them here keeps objects released in one row from living on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CommandRouting, MenuOpeningAndToolBarApplyTheRules)
{
    app.SetState(State::singleUser);
    app.mapiPaused = true;
    app.mapiCount = 3;
    QAction* pause = frame->Commands().MenuAction(ID_PAUSE_MAPI_MAIL);
    ASSERT_NE(pause, nullptr);
    // Sending the signal by hand applies the update rules without opening a popup. The cast holds
    // as long as each action is created as a child of the menu it stands in.
    emit static_cast<QMenu*>(pause->parent())->aboutToShow();
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_TRUE(pause->isChecked());
    EXPECT_EQ(pause->text(), "Pause MA&PI Mail - 3 msgs");

    QAction* toggle = frame->Commands().MenuAction(ID_TOGGLE_SINGLE_USER);
    emit static_cast<QMenu*>(toggle->parent())->aboutToShow();
    EXPECT_EQ(toggle->text(), "&Make Multi-User");

    // The tool bar follows after each command and on request.
    QAction* defects = frame->Commands().ToolBarAction(ID_TB_DEFECT_LIST);
    ASSERT_NE(defects, nullptr);
    EXPECT_EQ(defects->toolTip(), "Display defect list window");
    frame->Commands().UpdateToolBars();
    EXPECT_TRUE(defects->isEnabled());
    app.SetState(State::denied);
    // Changing the state alone doesn't touch the tool bar; running a command does. New fits here
    // because it has no update rule and so runs in any state.
    frame->Commands().Execute(ID_FILE_NEW);
    EXPECT_FALSE(defects->isEnabled());
    app.SetState(State::noProject);
    frame->Commands().RequestUpdate();
    QCoreApplication::processEvents();
    EXPECT_FALSE(defects->isEnabled());
}

// The Window menu: arranging needs a child; the open children follow as
// numbered, checked-when-active entries that activate their window.
TEST_F(CommandRouting, WindowMenuListsAndActivatesTheChildren)
{
    QAction* cascade = frame->Commands().MenuAction(ID_WINDOW_CASCADE);
    ASSERT_NE(cascade, nullptr);
    auto* menu = static_cast<QMenu*>(cascade->parent());
    // Separators are left out and a checked entry gets a star, so one list comparison covers
    // order, texts and the active window.
    auto entries = [menu] {
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text() + (a->isChecked() ? "*" : "");
        return texts;
    };
    emit menu->aboutToShow();
    EXPECT_FALSE(cascade->isEnabled());
    EXPECT_EQ(entries(), QStringList({"&Cascade", "&Tile", "&Arrange Icons"}));

    CFakeListFrame* a = OpenChild();
    a->setWindowTitle("Defects & Tasks");
    CFakeListFrame* b = OpenChild();
    b->setWindowTitle("Users");
    emit menu->aboutToShow();
    EXPECT_TRUE(cascade->isEnabled());
    EXPECT_TRUE(frame->Commands().MenuAction(ID_WINDOW_TILE_HORZ)->isEnabled());
    // The & in the first title is doubled because a single one would mark a shortcut letter in a
    // menu. The star is on the second entry, as that child was opened last.
    EXPECT_EQ(entries(), QStringList({"&Cascade", "&Tile", "&Arrange Icons", "&1 Defects && Tasks", "&2 Users*"}));
    // Opening the menu again does not add the entries twice.
    emit menu->aboutToShow();
    ASSERT_EQ(entries().size(), 5);
    // Counted from the end, where the two children stand, so separators further up don't matter.
    // The last but one is the first child, which isn't active yet.
    menu->actions().at(menu->actions().size() - 2)->trigger();
    EXPECT_EQ(frame->MDIArea()->activeSubWindow(), a);
    EXPECT_TRUE(frame->Commands().Execute(ID_WINDOW_CASCADE));
}

// A disabled command's accelerator never runs it, and its key goes on to
// the menu bar and the focused control.
TEST_F(CommandRouting, DisabledCommandShortcutLetsItsKeyThrough)
{
    // The keys go to a widget that is neither a text box nor a menu, so a letter isn't used up as
    // typed text before the shortcut is looked at.
    QWidget* focus = frame->MDIArea();
    frame->activateWindow();
    focus->setFocus();
    app.SetState(State::denied);  // permission 1 refused: Create Defect disabled
    // Even an action state left over from an earlier menu says enabled.
    frame->Commands().MenuAction(ID_CREATE_DEFECT)->setEnabled(true);
    g_ranBy.clear();
    QTest::keyClick(focus, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(g_ranBy, "");

    app.SetState(State::multiUser);
    QTest::keyClick(focus, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(g_ranBy, "doc");
    g_ranBy.clear();
    // A second shortcut with another target, so that the result can't be left over from the
    // document's command.
    QTest::keyClick(focus, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(g_ranBy, "app");

    // Nobody can run Edit Item here: Alt+E opens the Edit menu.
    ASSERT_FALSE(frame->Router().Update(ID_EDIT_ITEM).IsEnabled());
    // Menu letters work only in the active window, and a window system may activate it some time
    // after the request above.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(focus, Qt::Key_E, Qt::AltModifier);
    QCoreApplication::processEvents();
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->title(), "&Edit");
    // An open popup takes the keyboard, so it has to be gone before the text box below is tested.
    popup->close();

    // Select All has no handler: Ctrl+A selects the text of the focused box.
    auto* edit = new QLineEdit(frame.get());
    edit->setText("some text");
    edit->show();
    edit->setFocus();
    // Starts with nothing selected, so that the full selection afterwards can come only from the
    // key.
    edit->deselect();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), "some text");
    delete edit;
}

TEST_F(CommandRouting, MainMenuHoldsTheResourceEntries)
{
    QStringList tops;
    for (QAction* a : frame->menuBar()->actions())
        tops << a->text();
    EXPECT_EQ(tops, QStringList({"&File", "&Edit", "&View", "&Create", "&Activities", "&Mail", "&Window", "&Help"}));
    for (uint32_t id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, ID_RECOVER_PROJECT, ID_OPTIONS, ID_PAUSE_MAPI_MAIL,
                        ID_PAUSE_SMTP_MAIL, ID_SEND_MAIL_IN_BACKGROUND, ID_REPLY_TO_SUBMITTER, ID_FILE_PRINT_SETUP,
                        ID_APP_ABOUT, ID_HELP_INDEX, ID_HELP_USING, ID_HELP_GETTING_STARTED, ID_HELP_SEARCH,
                        ID_SET_PASSWORD, ID_LOGIN_USER, ID_BACKUP_PROJECT, ID_CONFIGURE_DISPOSITIONS,
                        ID_CREATE_REPORT_TREND, ID_VIEW_WORKBOOK, ID_RENUMBER_DEFECTS, ID_FILE_CLOSE_WINDOW, ID_PROJECT_INFO})
        EXPECT_NE(frame->Commands().MenuAction(id), nullptr) << id;
    // The debugging command stays out of the menu the program loads.
    EXPECT_EQ(frame->Commands().MenuAction(ID_MERGE_RECORDS), nullptr);
    EXPECT_EQ(frame->Commands().AcceleratorCommand(QKeySequence("Ctrl+;")), uint32_t(ID_OPTIONS));
    EXPECT_EQ(frame->Commands().AcceleratorCommand(QKeySequence("Ctrl+,")), uint32_t(ID_GOTO_DEFECT));
    EXPECT_EQ(frame->Commands().AcceleratorCommand(QKeySequence("Alt+Del")), uint32_t(ID_DELETE_ITEM));
    // Counts every action on the bar, one more than the nine commands looked up below, so adding
    // even a separator changes it.
    EXPECT_EQ(frame->ToolBar()->actions().size(), 10);
    for (uint32_t id : {ID_TB_FIND_DEFECTS, ID_TB_DEFECT_LIST, ID_TB_CONFIG_LIST, ID_TB_USER_LIST, ID_TB_USER_GROUP_LIST,
                        ID_TB_FILTER_LIST, ID_TB_REPORT_LIST, ID_TB_TASK_LIST, ID_TB_CUSTOMER_LIST}) {
        QAction* a = frame->Commands().ToolBarAction(id);
        ASSERT_NE(a, nullptr) << id;
        // A null pixmap means that the icon has no image to give. Both sizes are asked for, but a
        // non-null result doesn't prove that the image has exactly that size.
        EXPECT_FALSE(a->icon().pixmap(16, 16).isNull()) << id;
        EXPECT_FALSE(a->icon().pixmap(32, 32).isNull()) << id;
    }
}

TEST_F(CommandRouting, TimerTickIsNotReentered)
{
    int depth = 0, maxDepth = 0, calls = 0;
    frame->SetTimerHook([&] {
        ++calls;
        maxDepth = std::max(maxDepth, ++depth);
        // Only the first tick calls back in. With that call ignored, the two outer ticks give 2
        // calls at depth 1; if it got through there would be 3 calls and a depth of 2. A guard
        // that wasn't released would leave just 1 call.
        if (calls == 1)
            frame->OnTimer();  // as if a box the tick opened let the timer through
        --depth;
    });
    frame->OnTimer();
    frame->OnTimer();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(maxDepth, 1);
}

TEST_F(CommandRouting, MainFrameScreenshot)
{
    app.SetState(State::singleUser);
    frame->UpdateFrameTitle("Alpha.ovr");
    EXPECT_EQ(frame->windowTitle(), "Orvantile - Alpha.ovr");
    frame->Commands().UpdateToolBars();
    // The title checks always run; pictures are written only when the variable names a path.
    if (const char* path = std::getenv("ORV_SCREENSHOT")) {
        frame->resize(900, 600);
        // Lets the new size reach the layout before the picture is taken.
        QCoreApplication::processEvents();
        EXPECT_TRUE(frame->grab().save(QString::fromUtf8(path)));
        int n = 0;
        for (QAction* top : frame->menuBar()->actions()) {
            QMenu* menu = top->menu();
            // The menus are never opened here, so their entries have to be updated and their size
            // worked out by hand before each is drawn. The files are numbered from 0 in menu bar
            // order.
            emit menu->aboutToShow();
            menu->adjustSize();
            menu->grab().save(QString::fromUtf8(path) + QStringLiteral(".menu%1.png").arg(n++));
        }
    }
    // An empty name leaves the program's name alone, without the dash.
    frame->UpdateFrameTitle("");
    EXPECT_EQ(frame->windowTitle(), "Orvantile");
}
