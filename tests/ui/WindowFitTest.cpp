// The windows as a user sees them at the usual resolution and at a high
// one (each test runs here at 96 dots per inch, then again in a child
// process of this binary at 144): every editor and preview opens inside the
// main window with its title bar and its buttons' captions whole; a list
// opened the first time holds its columns, and they show their headings
// and the values in view whole while the list has room; the header shows
// which way each sort key runs; dialog titles and buttons fit; a file
// attached a moment ago can be viewed before the defect is saved.
#include "tests/ui/UiTestSupport.h"

#include "app/DBDoc.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "tests/ui/DefectWindows.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/AttachmentTable.h"
#include "ui/editors/DefectEditor.h"
#include "ui/editors/EventDialogs.h"
#include "platform/SettingsStore.h"
#include "ui/framework/RecordCombo.h"
#include "ui/filters/FilterEditor.h"
#include "ui/framework/ColumnFit.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/CutToFit.h"
#include "ui/framework/FormPane.h"
#include "ui/framework/MainFrame.h"
#include "ui/framework/TabCtrl.h"
#include "ui/framework/TemplateDialog.h"
#include "ui/lists/DefectListFrame.h"
#include "ui/lists/EventListControl.h"
#include "ui/lists/RecordListFrame.h"
#include "ui/lists/RecordListView.h"
#include "ui/reports/TextViewFrame.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/reports/PrintOptionsDlg.h"
#include "ui/reports/PrintPreviewFrame.h"
#include "ui/reports/PageView.h"
#include "reports/ReportPageWnd.h"
#include "tests/reports/ReportTestSupport.h"
#include "ui/shell/DocumentCommandService.h"
#include "model/Task.h"
#include "model/UserGroup.h"
#include "model/SystemConfig.h"
#include "filters/Filter.h"
#include "tests/support/ServiceGuard.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Only the presence of the variable counts, not its value. RunAgainAt144Dpi sets it for the child,
// and nothing sets it in the parent.
constexpr const char* kDpiChild = "ORV_TEST_DPI_CHILD";

// True in the child process only; it decides the font size, the labels and whether another child
// may be started.
bool At144Dpi()
{
    return std::getenv(kDpiChild) != nullptr;
}

// Fonts at 144 dots per inch: what QT_FONT_DPI=144 does on X11 (the fonts
// half as large again, the rest unscaled). The offscreen platform does
// not read that variable, so the child process scales the font itself.
void UseFontResolution()
{
    // The application font outlives a test while SetUp runs for each one. Without this flag a 10
    // point font would become 15 in the first test and 22.5 in the second.
    static bool done = false;
    if (!At144Dpi() || done)
        return;
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    QApplication::setFont(font);
    done = true;
}

// The running test once more, in a child process at 144 dots per inch.
void RunAgainAt144Dpi()
{
    // The child runs the same test body and reaches this call too; returning here keeps it from
    // starting a child of its own. Tests make the call last, so a failed ASSERT earlier in the
    // body skips the second run.
    if (At144Dpi())
        return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    // Starts from the parent's environment so that the platform choice, ORV_SHOTS and
    // ORV_TEST_BINARY hold in the child as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kDpiChild, "1");
    child.setProcessEnvironment(env);
    // The child writes straight to this process's output, so its failed checks can be read in the
    // same log.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(TestBinary(), {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    // Four minutes at most. On a timeout this function returns, and destroying the QProcess kills
    // the child.
    ASSERT_TRUE(child.waitForFinished(240000)) << "the 144 dpi run did not end";
    // The exit code means something only after a normal exit, so a crash is checked for
    // separately.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "failed at 144 dpi (its output is above)";
}

// Used for messages and picture names only. The measurements take their scale from the fonts, not
// from this number.
int Dpi()
{
    return At144Dpi() ? 144 : 96;
}

// Whether the cell text shows whole under the cut-to-fit rule.
bool ShowsWhole(const QString& text, int cellWidth, const QFontMetrics& fm)
{
    // Runs the text through CutToFit with the same font measure and looks for a change: text that
    // comes back as it went in was not cut. No result counts as cut, except for an empty text,
    // which has nothing to lose.
    const std::string utf8 = text.toStdString();
    const std::optional<std::string> shown = CutToFit(
        utf8, cellWidth, [&fm](std::string_view s) { return fm.horizontalAdvance(QString::fromUtf8(s.data(), int(s.size()))); });
    return text.isEmpty() || (shown && *shown == utf8);
}

// Every heading and every value of the rows in view shows whole while the
// view is wider than its texts need; width the columns leave free is never
// left as an empty strip.
void ExpectNothingCut(QTreeView& view, const std::string& what, int headingRoom = 0)
{
    // Settles pending layout first, since the widths read below must be the final ones. Then one
    // pass adds up actual and needed widths, and a second checks each text, but only if the needed
    // widths fit the view.
    QCoreApplication::processEvents();
    QHeaderView* header = view.header();
    QAbstractItemModel* model = view.model();
    // The width the visible columns have now, against the width their texts would need.
    int total = 0;
    int needed = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        total += header->sectionSize(c);
        // A heading 60 wide with 12 of heading room needs 60 + 8 + 12 = 80. A value in view 90
        // wide raises the column's need to 98, as values get the 8 but no heading room.
        int need = header->fontMetrics().horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + 8 +
                   headingRoom;
        // Rows scrolled out of view don't count, so a long text further down asks for no width.
        for (int r = 0; r < model->rowCount(); ++r)
            if (view.viewport()->rect().intersects(view.visualRect(model->index(r, c))))
                need = std::max(need, view.fontMetrics().horizontalAdvance(model->index(r, c).data().toString()) + 8);
        needed += header->sectionSize(c) < 20 ? header->sectionSize(c) : need;  // a column of icons keeps its width
    }
    // Holds even when the texts don't fit: the columns then reach past the edge, but they must not
    // end before it.
    EXPECT_GE(total, view.viewport()->width()) << what << ": free width left empty";
    if (needed > view.viewport()->width())
        return;  // not room enough for everything: the view scrolls
    for (int c = 0; c < header->count(); ++c) {
        // Columns under 20 wide are taken for icon columns, as in the sum above, and their texts
        // are not checked.
        if (header->isSectionHidden(c) || header->sectionSize(c) < 20)
            continue;
        const QString heading = model->headerData(c, Qt::Horizontal).toString();
        // The heading has to do with what the heading room leaves: in a column 100 wide with 14 of
        // room, it gets 86 while the values get all 100.
        EXPECT_TRUE(ShowsWhole(heading, header->sectionSize(c) - headingRoom, header->fontMetrics()))
            << what << ": heading \"" << heading.toStdString() << "\" cut at " << header->sectionSize(c);
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, c);
            if (!view.viewport()->rect().intersects(view.visualRect(index)))
                continue;
            const QString text = index.data().toString();
            EXPECT_TRUE(ShowsWhole(text, header->sectionSize(c), view.fontMetrics()))
                << what << ": \"" << text.toStdString() << "\" cut at " << header->sectionSize(c);
        }
    }
}

// Every button on screen in the window shows its caption whole.
void ExpectButtonsWhole(QWidget* window, const std::string& what)
{
    // Pending layout is settled first, because button widths are compared as they stand.
    QCoreApplication::processEvents();
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        // isVisibleTo asks whether the button would show if the window did, so buttons on a tab
        // page that isn't selected are passed over.
        if (!b->isVisibleTo(window) || b->text().isEmpty())
            continue;
        QString caption = b->text();
        // A single & marks the shortcut letter and takes no width, while && is drawn as one &. The
        // pair is parked as \x01 while the single ones are removed: "Save && &Close" becomes "Save
        // & Close".
        caption.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        // The style's own margin is added, so a caption that just touches the button's edges
        // counts as cut.
        const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(caption) + margin)
            << what << ": \"" << caption.toStdString() << "\" cut at " << b->width();
    }
}

// Fixture with the list, editor and document command services used by the windows, so that
// commands and list calls open real windows. SetUp makes the main window 1400 by 950, the room
// that the tests measure against.
class WindowFit : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        // Comes before the project opens so that its windows are laid out with the larger font
        // from the start.
        UseFontResolution();
        InstallFilterEditor();
        // The guard gets the address of a member, so these services have to stay alive until the
        // guards have ended.
        guards.Install(SetListWindowService, &lists);
        guards.Install(SetEditorService, &editors);
        guards.Install(SetDocumentCommandService, &commands);
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("fit.ovr", 1400, 950, [](CNewProjectWindows& w) {
            w.newAccessMode = 1;
            w.SetQuerySaveHandler(QuerySaveEditorForms);
        }));
    }
    void TearDown() override
    {
        // Queued before closing, so that a question asked on the way out is answered with No.
        ui.Answer(IDNO);
        CloseNewProject();
    }
    // Right after a command has opened a window, this is that window. It is null when no window is
    // active.
    QMdiSubWindow* Active() const { return frame->MDIArea()->activeSubWindow(); }
    // MDI windows are children of the viewport, so their geometry can be compared with this
    // rectangle without mapping coordinates.
    QRect Client() const { return frame->MDIArea()->viewport()->rect(); }

    // Adds one person with a long company name, which makes that text hard to fit. The fields are
    // filled in before AddRecord, and the document is told afterwards, when the record is in the
    // table. The returned id can be used to assign defects.
    uint32_t AddPerson(const char* first, const char* last, bool customer)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName(last);
        person->SetCompany("Featherstonehaugh & Cholmondeley Engineering");
        person->SetCustomerFlag(customer ? 1 : 0);
        // Shares the current user's group, so that no group has to be created for it.
        person->SetUserGroupId(doc->GetCurrentUser()->GetUserGroupId());
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        doc->NotifyUserAdded(person);
        return person->GetId();
    }
    // A record of every kind with texts of some length.
    void FillProject()
    {
        // Ada's id is kept because the defects below refer to her.
        const uint32_t ada = AddPerson("Ada", "Quill-Montgomery", false);
        AddPerson("Bartholomew", "Featherstonehaugh", true);
        // Twelve defects, enough to tell number order from text order in the sort test. Odd ones
        // get three events and even ones a single assignment, so the rows differ.
        for (uint32_t i = 1; i <= 12; ++i)
            AddDefectWithEvents(*doc, "Toolbar icons blurred on the second monitor #" + std::to_string(i), i,
                      i % 2 ? std::initializer_list<uint16_t>{kEventAssign, kEventClose, kEventReopen}
                            : std::initializer_list<uint16_t>{kEventAssign},
                      ada);
        // Each of the records below follows the same order: fill in, add to its table, then notify
        // the document so that open windows can follow.
        auto* config = new CSystemConfig(doc);
        config->SetName("Build server in the basement");
        config->SetBrand("Acme Computing");
        config->SetModel("Workstation 9000 XL");
        EXPECT_EQ(doc->GetConfigTable()->AddRecord(config), dbOK);
        doc->NotifyConfigAdded(config);
        auto* filter = new CFilter(doc);
        filter->SetName("Open crashes of the last release");
        EXPECT_EQ(doc->GetFilterTable()->AddRecord(filter), dbOK);
        doc->NotifyFilterAdded(filter);
        auto* task = new CTaskRecord(doc);
        task->SetKind(kTaskKindReminder);
        task->SetSummary("Call the customer back about the crash");
        // Assigned to the current user, unlike the defects, which get Ada's id.
        task->SetAssignedId(doc->GetCurrentUser()->GetId());
        EXPECT_EQ(doc->GetTaskTable()->AddRecord(task), dbOK);
        doc->NotifyTaskAdded(task);
    }

    CQtListWindowService lists;
    CQtEditorService editors;
    CShellDocumentCommandService commands;
    CServiceGuards guards;  // last: ends before the doubles
};

}  // namespace

TEST_F(WindowFit, EveryEditorOpensWithItsTitleBarInsideTheMainWindow)
{
    const uint32_t creates[] = {ID_CREATE_DEFECT,       ID_CREATE_USER,          ID_CREATE_CUSTOMER,
                                ID_CREATE_USER_GROUP,   ID_CREATE_TEST_CONFIG,   ID_CREATE_TODO,
                                ID_CREATE_FILTER,       ID_CREATE_REPORT_DETAIL, ID_CREATE_REPORT_LIST,
                                ID_CREATE_REPORT_TREND, ID_CREATE_REPORT_DISTRIBUTION};
    for (int round = 0; round < 2; ++round)  // opened fresh, then from the place stored on closing
        for (uint32_t command : creates) {
            // Executed through the main window's command table, so the command's routing is tested
            // along with the editor.
            ASSERT_TRUE(frame->Commands().Execute(command)) << command;
            QMdiSubWindow* editor = Active();
            ASSERT_NE(editor, nullptr) << command;
            QCoreApplication::processEvents();
            const std::string what = editor->windowTitle().toStdString() + " at " + std::to_string(Dpi()) + " dpi";
            EXPECT_TRUE(Client().contains(editor->geometry())) << what;
            // The check above covers this too; this one says in its message which edge went wrong.
            EXPECT_GE(editor->y(), 0) << what << ": title bar above the client area";
            ExpectButtonsWhole(editor, what);
            SaveShot(frame.get(), ("editor-" + std::to_string(command) + "-" + std::to_string(Dpi())).c_str());
            // Closing stores the window's place, which the second round then opens from.
            ASSERT_TRUE(frame->Commands().Execute(ID_FILE_CLOSE_WINDOW));
            // A closed window is deleted by a posted event that processEvents doesn't deliver
            // here. Sending it by hand removes the window before the next one opens.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    // Editing in a list of two: the arrows and the workflow buttons are all shown.
    FillProject();
    CDBRecordList* defects = doc->GetDefectTable();
    // Opened through the service and not by a command, because only this call can hand over the
    // list of records to browse.
    EditorService().OpenEditor(EditorKind::Defect, *doc, kEditorModeEditRecord,
                               BrowseList({defects->RecordAt(1), defects->RecordAt(2)}), 1);
    QMdiSubWindow* editor = Active();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->findChild<QWidget*>() && editor->isVisible());
    const std::string what = editor->windowTitle().toStdString() + " at " + std::to_string(Dpi()) + " dpi";
    EXPECT_TRUE(Client().contains(editor->geometry())) << what;
    ExpectButtonsWhole(editor, what);
    // The arrows side by side, on a row of their own with Cancel and OK; the
    // workflow buttons on theirs.
    auto* form = editor->findChild<CDefectEditor*>();
    ASSERT_NE(form, nullptr);
    QWidget* previous = form->GetDlgItem(IDC_EDITOR_PREVIOUS);
    QWidget* next = form->GetDlgItem(IDC_EDITOR_NEXT);
    ASSERT_TRUE(previous->isVisible() && next->isVisible());
    // The smallest rectangle around both arrows; its top and bottom stand for their row.
    const QRect arrows = previous->geometry() | next->geometry();
    for (int id : {IDC_DEFECT_ASSIGN, IDC_DEFECT_FIX, IDC_DEFECT_VERIFY, IDC_DEFECT_CLOSE, IDC_DEFECT_REOPEN,
                   IDC_DEFECT_ESTIMATE, IDC_DEFECT_COMMENT, IDC_DEFECT_RELEASE_NOTES}) {
        const QRect button = form->GetDlgItem(id)->geometry();
        // On another row means no shared height: with the arrows at 300 to 324, a button at 260 to
        // 284 passes and one at 310 to 334 fails.
        EXPECT_TRUE(button.bottom() < arrows.top() || button.top() > arrows.bottom())
            << what << ": workflow button " << id << " on the arrows' row";
    }
    // The gap may be up to two button widths: with arrows 24 wide, the first ending at 123 and the
    // second starting at 130, it is 7 against a limit of 48.
    EXPECT_LT(next->x() - previous->geometry().right(), 2 * previous->width()) << what << ": the arrows apart";
    // The reverse of the test above: the two ranges of height must overlap, though the buttons
    // need not line up exactly.
    const QRect ok = form->GetDlgItem(IDC_EDITOR_ADD)->geometry();
    EXPECT_TRUE(ok.top() < arrows.bottom() && arrows.top() < ok.bottom()) << what << ": OK on another row";
    SaveShot(frame.get(), ("defect-editor-browsing-" + std::to_string(Dpi())).c_str());
    RunAgainAt144Dpi();
}

TEST_F(WindowFit, ListColumnsShowTheirTextsAndTheSummaryTakesTheRoom)
{
    FillProject();
    const uint32_t kinds[] = {kListDefects,    kListUsers,   kListCustomers, kListUserGroups,
                              kListTestConfigs, kListFilters, kListReports,   kListWorkbook};
    for (int round = 0; round < 2; ++round) {  // with the default columns, then with the stored layouts
        for (uint32_t kind : kinds) {
            auto* list = dynamic_cast<CRecordListFrame*>(doc->ShowListWindow(kind));
            ASSERT_NE(list, nullptr) << kind;
            CRecordListView& view = *list->GetListView();
            // The header keeps this much of a section for its sort mark, so a heading can't use
            // it.
            const int room = static_cast<CRecordHeaderCtrl*>(view.header())->MarkRoom();
            const std::string what = list->GetTitleBase() + " at " + std::to_string(Dpi()) + " dpi";
            // Both states are measured for each kind: first at normal size, then maximized below,
            // where there is width to spare.
            list->showNormal();
            // Opened for the first time (the defect list was open before
            // its rows came): as wide as its columns, where the main window
            // has the room, so that the last one (the person lists' counts)
            // is not past the edge.
            if (round == 0 && kind != kListDefects) {
                // The fitting has to be finished before the view's width is compared with its
                // columns.
                QCoreApplication::processEvents();
                int columns = 0;
                for (int c = 0; c < view.header()->count(); ++c)
                    if (!view.header()->isSectionHidden(c))
                        columns += view.Fitter().BaseWidth(c);
                // The list's width less its viewport's is what the frame takes. With columns of
                // 900, a list of 700 and a viewport of 670, 930 would be needed, so the check
                // applies in a client area of 1390. Wider sets of columns may scroll.
                if (columns + list->width() - view.viewport()->width() <= Client().width())
                    EXPECT_LE(columns, view.viewport()->width()) << what << ": a column past the edge";
            }
            ExpectNothingCut(view, what, room);
            list->showMaximized();
            ExpectNothingCut(view, what + ", maximized", room);
            // The room goes to the summary's column (the last text column
            // where a kind has none), not to an empty strip.
            const int spare = view.SpareColumn();
            // Columns are counted from one here and header sections from zero, hence the spare - 1
            // below. A result of zero would make that index negative.
            ASSERT_GT(spare, 0) << what;
            // Compared with the column's own set width: being wider than that shows that it took
            // up the spare room.
            EXPECT_GT(view.header()->sectionSize(spare - 1), view.GetColumn(spare)->width) << what;
            if (kind == kListDefects && round == 0)
                SaveShot(frame.get(), ("defect-list-maximized-" + std::to_string(Dpi())).c_str());
            list->showNormal();
            list->Close();
            // The closed list has to be gone before the second round asks for the same kind, or it
            // would not be opened anew from its stored layout.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    RunAgainAt144Dpi();
}

TEST_F(WindowFit, TheHeaderShowsWhichWayEachSortKeyRuns)
{
    FillProject();
    // The list is already open with the project, so it is fetched, not shown.
    auto* list = dynamic_cast<CDefectListFrame*>(doc->GetListWindow(kListDefects));
    ASSERT_NE(list, nullptr);
    list->showMaximized();
    CRecordListView& view = *list->GetListView();
    QHeaderView* header = view.header();
    // Clicks the middle of a section, away from the edges, where a press would start a resize. The
    // position is the one in the viewport, so it is right for a scrolled header too.
    auto click = [&](int section, Qt::KeyboardModifiers keys = {}) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, keys, at);
        QCoreApplication::processEvents();
    };
    // A picture of one section alone, so a change in another heading can't affect the comparison.
    auto picture = [&](int section) {
        return header->grab(QRect(header->sectionViewportPosition(section), 0, header->sectionSize(section),
                                  header->height()))
            .toImage();
    };
    auto firstNumber = [&] { return view.model()->index(0, 1).data().toString(); };
    QCoreApplication::processEvents();
    // Column 2 is header section 1. The mark holds the key's rank and whether it runs downwards,
    // so {1, false} is the first key, ascending.
    EXPECT_EQ(SortMarkOf(view.Columns(), 2), (SortMark{1, false})) << "sorted by number, ascending";
    // Kept as the reference: one click must change the picture, and a second must bring it back
    // exactly.
    const QImage ascending = picture(1);
    EXPECT_EQ(firstNumber(), "1");
    click(1);
    EXPECT_EQ(SortMarkOf(view.Columns(), 2), (SortMark{1, true}));
    // Shows that numbers are compared as numbers: in text order "9" would come first going down,
    // not "12".
    EXPECT_EQ(firstNumber(), "12");
    EXPECT_NE(picture(1), ascending) << "the mark turned round";
    click(1);
    EXPECT_EQ(SortMarkOf(view.Columns(), 2), (SortMark{1, false}));
    EXPECT_EQ(firstNumber(), "1");
    EXPECT_EQ(picture(1), ascending);
    // Shift+click: the status is the second key, and both marks show.
    click(5, Qt::ShiftModifier);
    EXPECT_EQ(SortMarkOf(view.Columns(), 6), (SortMark{2, false}));
    EXPECT_EQ(SortMarkOf(view.Columns(), 2), (SortMark{1, false}));
    // Taken while the second key still ascends, to compare with after the first key is clicked.
    const QImage secondary = picture(5);
    // A plain click on the first key keeps the second one and turns both, so the status goes from
    // {2, false} to {2, true}.
    click(1);
    EXPECT_EQ(SortMarkOf(view.Columns(), 6), (SortMark{2, true})) << "the whole order turned round";
    EXPECT_NE(picture(5), secondary);
    RunAgainAt144Dpi();
}

TEST_F(WindowFit, HistoryAndAttachmentsShowTheirTextsAndANewFileIsViewedBeforeTheSave)
{
    FillProject();
    const std::string notes = dir.File("Steps to reproduce the crash.txt");
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before it gets attached.
    std::ofstream(notes) << "Open the report\nSave it twice\n";
    CDefect* defect = static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(1));
    CDefectFrame* editor = OpenDefectEditor(editors, *doc, kEditorModeEditRecord, defect);
    ASSERT_NE(editor, nullptr);
    CDefectEditor& form = editor->Form();
    const std::string at = std::to_string(Dpi());
    // The history has to be on the selected tab: only then does it have rows in view to measure.
    form.Tabs()->SelectTab(1);
    ExpectNothingCut(*form.History(), "History at " + at + " dpi");
    SaveShot(editor, ("history-" + at).c_str());

    form.Tabs()->SelectTab(0);
    form.ReportTabs()->SelectTab(3);
    // The file dialog's answer must be waiting before the Attach button is clicked.
    files.Answer(notes);
    form.Controls().Get<QPushButton>(IDC_REPORT_ATTACH)->click();
    CFileAttachmentTable* list = form.Attachments();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // The View button works on the current row, so one has to be chosen before the button is
    // checked.
    list->setCurrentItem(list->topLevelItem(0));
    ExpectNothingCut(*list, "Attachments at " + at + " dpi");
    SaveShot(editor, ("attachments-" + at).c_str());
    auto* view = form.Controls().Get<QPushButton>(IDC_REPORT_VIEW_ATTACHMENT);
    // The defect has not been saved at this point, so the text can only be read from the original
    // file.
    ASSERT_TRUE(view->isEnabled()) << "viewed from the file it comes from";
    view->click();
    // The viewer is looked up below the main window, since the click returns no pointer to it.
    const QList<CTextViewFrame*> texts = frame->findChildren<CTextViewFrame*>();
    ASSERT_EQ(texts.size(), 1);
    // Two lines that both end in a line end, and the empty line after the last one.
    EXPECT_EQ(texts[0]->TextView().TextBox()->document()->blockCount(), 3);
    texts[0]->DestroyFrame();
    RunAgainAt144Dpi();
}

TEST_F(WindowFit, APreviewOpensLargeEnoughForAWholePageAndKeepsTheUsersPlace)
{
    CScriptedPrintService printer;
    // Declared after the printer, so that it ends first and the service never points to a
    // destroyed object.
    CServiceGuard printServiceGuard(SetPrintService, &printer);
    FillProject();
    auto* list = dynamic_cast<CRecordListFrame*>(doc->GetListWindow(kListDefects));
    ASSERT_NE(list, nullptr);
    // Opens a preview the way a user does, through the print dialog, and returns its window, or
    // null when none came up. Called twice, so that the second opening can be compared with the
    // place left by the first.
    auto preview = [&] {
        // Set up before the print command because the dialog runs its own event loop and Execute
        // doesn't return until it closes. The timer fires inside that loop and clicks Preview
        // there.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<CPrintOptionsDlg*>(QApplication::activeModalWidget()))
                dialog->Controls().Get<QPushButton>(IDC_PRINT_PREVIEW)->click();
        });
        // The print command acts on the active window, so the list has to be in front.
        list->BringForward();
        EXPECT_TRUE(frame->Commands().Execute(ID_FILE_PRINT));
        QCoreApplication::processEvents();
        const QList<CPrintPreviewFrame*> frames = frame->findChildren<CPrintPreviewFrame*>();
        return frames.isEmpty() ? nullptr : frames.back();
    };
    CPrintPreviewFrame* shown = preview();
    ASSERT_NE(shown, nullptr);
    const CPageView* pages = shown->GetBar()->GetPageView();
    const CReportPageWnd* page = pages->GetPageWnd();
    // Page measures are in 1440ths of an inch: a width of 12240 at 96 dots per inch gives 12240 *
    // 96 / 1440 = 816 pixels.
    const QSize wholePage(int(page->GetPageWidth() * pages->DpiX() / 1440),
                          int(page->GetPageHeight() * pages->DpiY() / 1440));
    const QSize client = Client().size();
    EXPECT_TRUE(Client().contains(shown->geometry()));
    // A page wider than the main window can't be shown whole; then the view must come within 60
    // pixels of the client width.
    EXPECT_GE(pages->viewport()->width(), std::min(wholePage.width(), client.width() - 60));
    EXPECT_GE(shown->height(), std::min(wholePage.height(), client.height()));
    // Moved and made smaller by the user: opened there the next time.
    shown->setGeometry(40, 30, 500, 400);
    shown->Close();
    // Deletes the first preview, so that the lookup in the second call can't find it again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CPrintPreviewFrame* again = preview();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->geometry(), QRect(40, 30, 500, 400));
    again->Close();
    printServiceGuard.Restore();
    RunAgainAt144Dpi();
}

TEST_F(WindowFit, EveryDialogIsWideEnoughForItsTitle)
{
    // Built from the templates alone, so a dialog added to the table later is checked without a
    // change here.
    for (const DlgTemplate& tmpl : AllDialogTemplates()) {
        CTemplateDialog dialog(tmpl);
        dialog.show();
        // Measures the title in bold, the wider case, as window managers often draw it that way.
        QFont bold = dialog.font();
        bold.setBold(true);
        // The title, the window's icon and its three buttons.
        const int title = QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) +
                          4 * QFontMetrics(bold).height() + 40;
        // A title 120 wide in a font 16 high asks for 120 + 4 * 16 + 40 = 224 pixels.
        EXPECT_GE(dialog.width(), title) << tmpl.title << " at " << Dpi() << " dpi";
        ExpectButtonsWhole(&dialog, std::string(tmpl.title) + " at " + std::to_string(Dpi()) + " dpi");
        // The limit is the height SetUp gives the main window.
        EXPECT_LE(dialog.height(), 950) << tmpl.title << " taller than the screen";
        SaveShot(&dialog, ("dialog-" + std::to_string(tmpl.id) + "-" + std::to_string(Dpi())).c_str());
    }
    RunAgainAt144Dpi();
}

TEST_F(WindowFit, APickerInADialogShowsItsLongestNameAndTheLockedByBoxItsValues)
{
    FillProject();
    // Declared before the dialog, which gets a plain pointer to it, so the event outlives the
    // dialog.
    std::unique_ptr<CDefectEvent> event = CDefectEvent::Create(kEventAssign);
    CDefectEventDialog dialog(kEventAssign);
    // The event has to be set before OnInitDialog, which fills the controls.
    dialog.SetEvent(doc, kEditorModeEdit, event.get());
    // Called directly and followed by show, in place of running the dialog modally, so that the
    // test goes on and can measure it.
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.show();
    QCoreApplication::processEvents();
    auto* people = dialog.Controls().Get<CRecordCombo>(IDC_EVENT_USER);
    ASSERT_NE(people, nullptr);
    // Measures every name in the list, not just the selected one, since any of them can be picked.
    int widest = 0;
    for (int i = 0; i < people->count(); ++i)
        widest = std::max(widest, people->fontMetrics().horizontalAdvance(people->itemText(i)));
    EXPECT_GE(people->width(), widest + 20) << "the names and the arrow, at " << Dpi() << " dpi";

    CLockedByDlg locked;
    // The values go in before OnInitDialog so that the labels have their texts when they are laid
    // out.
    locked.m_user = "Quill-Montgomery, Ada";
    locked.m_date = "12/18/26";
    locked.m_time = "9:06 PM";
    ASSERT_TRUE(locked.OnInitDialog());
    locked.show();
    QCoreApplication::processEvents();
    auto* user = locked.Controls().Get<QLabel>(IDC_LOCKED_BY_USER);
    ASSERT_NE(user, nullptr);
    EXPECT_GE(user->width(), user->fontMetrics().horizontalAdvance(user->text())) << "on one line";
    // Together with the width above, this rules out a label that was wrapped onto a second line.
    EXPECT_LT(user->height(), 2 * user->fontMetrics().height());
    // Beside its caption, not under it.
    const QList<QLabel*> labels = locked.findChildren<QLabel*>();
    // The caption is found by its text, as it is compared with no control id here.
    const auto caption = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Locked by:"; });
    ASSERT_NE(caption, labels.end());
    // The centres may differ by up to 3 pixels; a caption on the line above would be off by about
    // a text height.
    EXPECT_LT(std::abs((*caption)->geometry().center().y() - user->geometry().center().y()), 4);
    RunAgainAt144Dpi();
}

// A place stored while the form was smaller (a filter editor's before Make
// Multi-User gave it its Share box, or one stored by an earlier version)
// opens the form whole all the same: never smaller than the form needs,
// nothing cut, no scroll bar.
TEST_F(WindowFit, AStoredPlaceSmallerThanTheFormOpensTheWholeForm)
{
    const uint32_t creates[] = {ID_CREATE_DEFECT,     ID_CREATE_USER,   ID_CREATE_USER_GROUP,
                                ID_CREATE_TEST_CONFIG, ID_CREATE_FILTER, ID_CREATE_REPORT_DETAIL};
    for (uint32_t command : creates) {
        ASSERT_TRUE(frame->Commands().Execute(command)) << command;
        QCoreApplication::processEvents();
        // A full copy of the settings taken before closing, to find out afterwards which one the
        // closing wrote.
        const SettingsMap before = settings.m_values;
        ASSERT_TRUE(frame->Commands().Execute(ID_FILE_CLOSE_WINDOW));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The place it stored, shrunk to a corner's size.
        std::string name;
        // The key that is new or has a changed value is the place just stored. If several changed,
        // the last in map order is used, and the decoding below fails if it holds no place.
        for (const auto& [key, value] : settings.m_values)
            if (!before.count(key) || before.at(key) != value)
                name = key;
        ASSERT_FALSE(name.empty()) << command << ": no place stored";
        std::optional<CWindowPlacementValue> place = CWindowPlacementValue::Decode(settings.m_values[name].bytes);
        ASSERT_TRUE(place.has_value()) << name;
        // Keeps the top left corner and leaves 120 by 90, too small for these forms.
        place->right = place->left + 120;
        place->bottom = place->top + 90;
        const std::string bytes = place->Encode();
        // Written back under the same name, so the next opening of this editor reads the shrunken
        // place.
        SettingsStore().SetBinary(name, bytes.data(), bytes.size());

        ASSERT_TRUE(frame->Commands().Execute(command)) << command;
        QMdiSubWindow* editor = Active();
        ASSERT_NE(editor, nullptr) << command;
        QCoreApplication::processEvents();
        const std::string what = editor->windowTitle().toStdString() + " from " + name;
        auto* pane = editor->findChild<CFormPane*>();
        ASSERT_NE(pane, nullptr) << what;
        // The least size that the form's layout asks for, with the current font.
        const QSize needed = pane->minimumSizeHint();
        EXPECT_GE(pane->width(), needed.width()) << what;
        EXPECT_GE(pane->height(), needed.height()) << what;
        // A parent that is smaller than the form clips the visible region, so a difference shows
        // that part of the form is hidden even if its own size is right.
        EXPECT_EQ(pane->visibleRegion().boundingRect(), pane->rect()) << what << ": the form is cut";
        // Only scroll areas around the form matter; a scrolling box inside it may well show bars.
        for (QScrollArea* area : editor->findChildren<QScrollArea*>())
            if (area->isAncestorOf(pane)) {
                EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << what << ": a scroll bar";
                EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << what << ": a scroll bar";
            }
        ExpectButtonsWhole(editor, what);
        SaveShot(frame.get(), ("small-place-" + std::to_string(command)).c_str());
        ASSERT_TRUE(frame->Commands().Execute(ID_FILE_CLOSE_WINDOW));
        // The editor must be deleted before the next command, or the search for changed settings
        // could mix up two windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Over a maximized list an editor of one fixed size opens as a framed
// window of its own in front of it, never maximized (no frame, the form
// alone in mid-window); the list stays maximized behind it.
TEST_F(WindowFit, AFixedSizeEditorOverAMaximizedListOpensFramed)
{
    // The window that is active once the project is open serves as the maximized one behind the
    // editors.
    QMdiSubWindow* list = Active();
    ASSERT_NE(list, nullptr);
    list->showMaximized();
    QCoreApplication::processEvents();
    for (uint32_t command : {ID_CREATE_FILTER, ID_CREATE_REPORT_DETAIL, ID_CREATE_USER}) {
        ASSERT_TRUE(frame->Commands().Execute(command)) << command;
        QMdiSubWindow* editor = Active();
        // If no editor had opened, the list would still be active and the checks below would
        // measure the wrong window.
        ASSERT_TRUE(editor && editor != list) << command;
        QCoreApplication::processEvents();
        const std::string what = editor->windowTitle().toStdString();
        EXPECT_FALSE(editor->isMaximized()) << what;
        EXPECT_TRUE(Client().contains(editor->geometry())) << what;
        // The form's offset within its frame is the height of the title bar. A frameless window
        // would have it at or near the top.
        EXPECT_GT(editor->widget()->y(), 10) << what << ": no title bar";
        EXPECT_TRUE(list->isMaximized()) << what << ": the list behind";
        SaveShot(frame.get(), ("over-maximized-" + std::to_string(command)).c_str());
        ASSERT_TRUE(frame->Commands().Execute(ID_FILE_CLOSE_WINDOW));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Activation returns to the list after the editor is deleted; the state is read once that
        // has settled.
        QCoreApplication::processEvents();
        // This is also what the next round starts from, as the list is maximized only once, before
        // the loop.
        EXPECT_TRUE(list->isMaximized()) << what;
    }
}
