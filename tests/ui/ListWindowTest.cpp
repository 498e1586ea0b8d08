// The list window framework through the test configuration list of a real
// project: opened from the View menu, sorted by header clicks, columns
// changed from the header's menu, closed and reopened with its layout.
#include "tests/ui/UiTestSupport.h"
#include "resources/DialogIds.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/reports/ReportTestSupport.h"

#include "app/DBDoc.h"
#include "app/OrvantileApp.h"
#include "tests/support/RecordingServices.h"
#include "foundation/ItemArray.h"
#include "model/DefectEvent.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "ui/framework/RecordCombo.h"
#include "ui/lists/EventListControl.h"
#include "platform/FileDialogs.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "tests/support/TempDir.h"
#include "resources/CommandIds.h"
#include "ui/framework/MainFrame.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/RecordListFrame.h"
#include "reports/DetailReport.h"
#include "reports/Report.h"
#include "foundation/Status.h"
#include "platform/qt/QtDrawContext.h"
#include "platform/qt/QtUserInterface.h"
#include "reports/ReportPageWnd.h"
#include "ui/lists/RecordListView.h"
#include "ui/reports/PageView.h"
#include "ui/reports/PrintOptionsDlg.h"
#include "ui/reports/PrintPreviewFrame.h"
#include "ui/shell/AppWindows.h"
#include "tests/ui/NewProjectWindows.h"
#include "tests/support/ServiceGuard.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QFile>
#include <QPdfWriter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QHeaderView>

#include <fstream>
#include <iterator>
#include <set>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Fixture for tests that drive list windows in a freshly opened project. Helpers add test
// configurations, open their list through the View command and read rows and headings back through
// the view's model, while header clicks go in as real mouse events. Rows and columns follow two
// conventions: the Qt model and header count from 0, while the view's own calls such as
// SetRowSelected and IsRowSelected count from 1, so look at which object a number is passed to
// before changing it.
class ListWindows : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        // The list window service has to be in place before the project opens, because opening a
        // project already brings up the defect list.
        InstallServices();
        guards.Install(SetListWindowService, &lists);
        // A fatal failure inside the helper would only return from the helper. The wrapper makes
        // SetUp return as well, and the test body is then skipped instead of running without a
        // project.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("lists.ovr"));
    }
    void TearDown() override
    {
        CloseNewProject();
    }
    // Puts the record in the table first and then announces it, which is how list windows that are
    // already open get their new row. The returned pointer stays usable for the rest of the test
    // and is not deleted by the caller. The check is an EXPECT because ASSERT macros cannot be
    // used in a function that returns a value.
    CSystemConfig* AddConfig(const char* name, const char* brand, const char* model)
    {
        auto* config = new CSystemConfig(doc);
        config->SetName(name);
        config->SetBrand(brand);
        config->SetModel(model);
        EXPECT_EQ(doc->GetConfigTable()->AddRecord(config), 0u);
        doc->NotifyConfigAdded(config);
        return config;
    }
    // "Config 1000" on: every zetaEvery-th of brand Zeta, the others Acme.
    std::vector<CSystemConfig*> AddNumberedConfigs(int count, int zetaEvery)
    {
        std::vector<CSystemConfig*> configs;
        for (int i = 0; i < count; ++i) {
            // Starting at 1000 keeps the numbers at four digits, so sorting the names as text
            // gives the same order as the indexes.
            const std::string name = "Config " + std::to_string(1000 + i);
            // A remainder of zero picks Zeta, so index 0 is a Zeta: with zetaEvery 3 these are 0,
            // 3, 6 and so on. zetaEvery must not be 0.
            configs.push_back(AddConfig(name.c_str(), i % zetaEvery ? "Acme" : "Zeta", "M"));
        }
        return configs;
    }
    // Goes through the menu command and then asks the document for the window. When there is none
    // it records a failure but still returns null, so callers assert on the result before using
    // it.
    CConfigListFrame* OpenList()
    {
        EXPECT_TRUE(frame->Commands().Execute(ID_VIEW_TEST_CONFIGS));
        auto* list = dynamic_cast<CConfigListFrame*>(doc->GetListWindow(kListTestConfigs));
        EXPECT_NE(list, nullptr);
        return list;
    }
    // Takes the display texts in the model's row order, so the result shows the current sort. The
    // column counts from 0.
    static std::vector<std::string> Column(CRecordListView& view, int column)
    {
        std::vector<std::string> texts;
        QAbstractItemModel* m = view.model();
        for (int r = 0; r < m->rowCount(); ++r)
            texts.push_back(m->index(r, column).data().toString().toStdString());
        return texts;
    }
    // Each heading with its sort mark: " ^" or " v" for the primary key
    // ascending or descending, " ^^" or " vv" for the secondary.
    static std::vector<std::string> Headers(CRecordListView& view)
    {
        std::vector<std::string> texts;
        for (int c = 0; c < view.model()->columnCount(); ++c) {
            std::string text = view.model()->headerData(c, Qt::Horizontal).toString().toStdString();
            // SortMarkOf counts columns from 1, hence c + 1. The key doubles as the number of mark
            // characters: key 2, descending, on the name gives "Name vv".
            const SortMark mark = SortMarkOf(view.Columns(), c + 1);
            if (mark.key != 0)
                text += " " + std::string(size_t(mark.key), mark.descending ? 'v' : '^');
            texts.push_back(text);
        }
        return texts;
    }
    // The point is relative to the header's viewport, so a horizontally scrolled header still
    // gives the place where the section is now.
    static QPoint SectionMiddle(CRecordListView& view, int section)
    {
        QHeaderView* h = view.header();
        return {h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2};
    }
    static void Click(CRecordListView& view, int section, bool shift = false)
    {
        // Mouse events of a scroll area arrive at its viewport, so the click is sent there and not
        // to the header widget itself.
        QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier,
                          SectionMiddle(view, section));
    }
    // Right-clicks the header and picks the menu entry with the command.
    static bool PickFromColumnMenu(CRecordListView& view, int section, uint32_t command)
    {
        // The first point is in header coordinates and decides which column is meant; the second
        // is the same spot on the screen, for placing the menu.
        view.ShowColumnMenu(SectionMiddle(view, section), view.header()->mapToGlobal(SectionMiddle(view, section)));
        QMenu* menu = view.LastColumnMenu();
        if (!menu)
            return false;
        // Emitted by hand so that whatever is connected to the signal has run before the entries
        // and their enabled state are read.
        emit menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (a->data().toUInt() == command && a->isEnabled()) {
                // A disabled entry does not count as found, so a false result means no menu, no
                // such command or a greyed entry. The function returns right after the trigger and
                // does not walk the action list again, since the command may have changed the
                // columns.
                a->trigger();
                menu->hide();
                return true;
            }
        menu->hide();
        return false;
    }

    CQtListWindowService lists;
    CServiceGuards guards;  // last: ends before the doubles
};

using Rows = std::vector<std::string>;

}  // namespace

TEST_F(ListWindows, TestConfigListSortsChangesColumnsAndKeepsItsLayout)
{
    AddConfig("Lab PC", "Zeta", "Z1");
    AddConfig("Build box", "Acme", "A7");
    CSystemConfig* deleted = AddConfig("Old", "Beta", "B2");
    // Marked deleted after it was added and announced but before the list opens, so it is the
    // list's own filling that has to skip it: four records in the table, three in the title.
    deleted->SetDeleted(true);
    AddConfig("Test rig", "Acme", "A3");

    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    CRecordListView& view = *list->GetListView();
    // Checks the model's signals and indexes while rows and columns change below. In Fatal mode an
    // inconsistency ends the whole test program and not just this test.
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->GetTitle(), "Test Configs - (3 items, 0 selected)");
    EXPECT_EQ(Headers(view), (Rows{"Name", "Brand ^", "Model"}));
    // Sorted by brand, then by name; the deleted one is left out.
    EXPECT_EQ(Column(view, 0), (Rows{"Build box", "Test rig", "Lab PC"}));
    EXPECT_EQ(view.model()->index(0, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignLeft, Qt::AlignLeft);
    EXPECT_FALSE(list->Pane().Button(kCodeView)->isEnabled()) << "no editor for test configurations yet";
    EXPECT_FALSE(list->Pane().Button(kCodeDelete)->isEnabled());

    // The brand again: descending. Then the model column (direction kept),
    // Shift+click on the name for the second sort.
    Click(view, 1);
    // The click turns the whole order round, the tie-break by name included: within Acme, Test rig
    // now comes before Build box.
    EXPECT_EQ(Column(view, 0), (Rows{"Lab PC", "Test rig", "Build box"}));
    Click(view, 2);
    EXPECT_EQ(Column(view, 2), (Rows{"Z1", "A7", "A3"}));
    Click(view, 0, true);
    // The name was clicked only once, yet it is marked descending: the second key takes the
    // direction already in force.
    EXPECT_EQ(Headers(view), (Rows{"Name vv", "Brand", "Model v"}));
    EXPECT_EQ(list->GetShownList()->GetSecondarySortField(), 1);

    // Selecting a row: title and Delete follow.
    view.SetRowSelected(2, true);
    // Row 2 here is the second row, counted from 1. One selected row is enough to enable Delete,
    // which was disabled above with nothing selected.
    EXPECT_EQ(list->GetTitle(), "Test Configs - (3 items, 1 selected)");
    EXPECT_TRUE(list->Pane().Button(kCodeDelete)->isEnabled());

    // The header's menu: insert a column before the model, make it the OS
    // field's; remove the brand.
    ASSERT_TRUE(PickFromColumnMenu(view, 2, ID_INSERT_COLUMN));
    // The new column goes in before the one clicked and has no field yet. It therefore now sits at
    // section 2, the place the model had, and the next pick must address that section.
    EXPECT_EQ(Headers(view), (Rows{"Name vv", "Brand", "<not set>", "Model v"}));
    ASSERT_TRUE(PickFromColumnMenu(view, 2, kColumnFieldBase + CSystemConfig::kFieldCPUType));
    // Removing the brand comes last because it moves every later section one to the left; done
    // earlier, the new column would no longer be section 2.
    ASSERT_TRUE(PickFromColumnMenu(view, 1, ID_REMOVE_COLUMN));

    EXPECT_EQ(Headers(view), (Rows{"Name vv", "CPU Type", "Model v"}));
    // A width unlike the default of 292, so that finding it after reopening shows it was stored
    // and read back.
    view.header()->resizeSection(0, 150);

    // Close through File/Close Window and reopen from the View menu.
    list->setFocus();
    // Close Window acts on the active window, so the list has to be made active first.
    frame->MDIArea()->setActiveSubWindow(list);
    ASSERT_TRUE(frame->Commands().Execute(ID_FILE_CLOSE_WINDOW));
    EXPECT_EQ(doc->GetListWindow(kListTestConfigs), nullptr);
    // Delivers the pending deleteLater requests, which a plain run of posted events would leave
    // waiting. The closed window must be gone before its successor opens. From here on the old
    // list pointer and view reference must not be used, which is why list is assigned again and
    // the new view gets its own name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    list = OpenList();
    ASSERT_NE(list, nullptr);
    CRecordListView& again = *list->GetListView();
    EXPECT_EQ(Headers(again), (Rows{"Name vv", "CPU Type", "Model v"}));
    EXPECT_EQ(again.header()->sectionSize(0), 150);
    EXPECT_EQ(Column(again, 2), (Rows{"Z1", "A7", "A3"})) << "the stored sort is in force";

    // A record added and one removed by the document reach the rows.
    AddConfig("Spare", "Acme", "A5");
    // The added row goes straight to its sorted place: descending by model, A5 falls between A7
    // and A3.
    EXPECT_EQ(Column(again, 2), (Rows{"Z1", "A7", "A5", "A3"}));
    // RecordAt counts from 1, so this is the Z1 record in the top row.
    CDBRecord* first = list->GetShownList()->RecordAt(1);
    doc->NotifyRecordRemoved(kKindTestConfig, first);
    EXPECT_EQ(Column(again, 2), (Rows{"A7", "A5", "A3"}));
    // A record keeps a list of the windows showing it. Once the row is gone the window must have
    // taken itself off that list, or the record would go on pointing at it.
    EXPECT_EQ(first->GetWindowList().GetCount(), 0u);
    EXPECT_EQ(list->GetTitle(), "Test Configs - (3 items, 0 selected)");
}

TEST_F(ListWindows, FirstOpenedListWindowsCascadeAndSelectAllIsAlwaysOffered)
{
    std::vector<QPoint> corners;
    // Every kind is opened for the first time in a new project, so no stored position can replace
    // the computed one.
    for (uint32_t command : {ID_VIEW_TEST_CONFIGS, ID_VIEW_USER_GROUPS, ID_VIEW_FILTERS, ID_VIEW_REPORTS}) {
        ASSERT_TRUE(frame->Commands().Execute(command));
        QMdiSubWindow* window = frame->MDIArea()->activeSubWindow();
        ASSERT_NE(window, nullptr);
        // The whole frame has to lie within the visible area, not just its corner, so the last of
        // the four steps must still leave room for a full window.
        const QRect inside(QPoint(0, 0), frame->MDIArea()->viewport()->size());
        EXPECT_TRUE(inside.contains(window->geometry())) << command;
        corners.push_back(window->pos());
    }
    // Each one a step further down and right than the one before.
    for (size_t i = 1; i < corners.size(); ++i) {
        EXPECT_GT(corners[i].x(), corners[i - 1].x()) << i;
        // Equal steps in x and y keep the corners on a diagonal. The size of the step itself is
        // left open.
        EXPECT_EQ(corners[i].x() - corners[i - 1].x(), corners[i].y() - corners[i - 1].y()) << i;
    }
    // An empty list offers Select All too.
    ASSERT_EQ(doc->GetConfigTable()->GetCount(), 0u);
    // The command is routed to the active window, and after the loop that is the report list, so
    // the empty list has to be activated first. The document hands out the window interface, and
    // the dynamic_cast gets from there to the Qt window.
    frame->MDIArea()->setActiveSubWindow(dynamic_cast<QMdiSubWindow*>(doc->GetListWindow(kListTestConfigs)));
    EXPECT_TRUE(frame->Router().Update(ID_EDIT_SELECT_ALL).IsEnabled());
    EXPECT_TRUE(frame->Commands().Execute(ID_EDIT_SELECT_ALL));
}

TEST_F(ListWindows, UnreadableLayoutsOpenWithTheDefaults)
{
    AddConfig("Lab PC", "Zeta", "Z1");
    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    // Gives the stored layout something that differs from the defaults: if the altered value were
    // still accepted, the width below would come back as 111 and not 292.
    list->GetListView()->header()->resizeSection(0, 111);
    list->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::string value = settings.Get("ConfigListPos")->bytes;
    // Makes sure that the byte changed next exists and lies in the 65-byte part that follows the
    // first 22 bytes. A change of the stored format fails here first, instead of quietly altering
    // some other field.
    ASSERT_EQ(value.size(), 22u + 65u);
    // Everything else stays as the window wrote it, so the version alone is what makes the layout
    // unusable.
    value[22 + 1] = 0x03;  // version 0x0103
    settings.SetBinary("ConfigListPos", value.data(), value.size());

    list = OpenList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Headers(*list->GetListView()), (Rows{"Name", "Brand ^", "Model"}));
    EXPECT_EQ(list->GetListView()->header()->sectionSize(0), 292);
    EXPECT_TRUE(list->isVisible());
}

TEST_F(ListWindows, RemovingTheLastColumnIsRefusedWithTheWarning)
{
    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    CRecordListView& view = *list->GetListView();
    // With 1001 the call takes a column out, despite its name. The list starts with three columns,
    // so two calls leave one without any message. The third is refused but still returns true: the
    // result does not tell whether a column went, only the count does.
    ASSERT_TRUE(view.InsertColumn(1, 1001));
    ASSERT_TRUE(view.InsertColumn(1, 1001));
    EXPECT_TRUE(ui.shown.empty());
    ASSERT_TRUE(view.InsertColumn(1, 1001));
    EXPECT_TRUE(ui.Saw("Sorry, you cannot remove the last column in the list."));
    EXPECT_EQ(view.GetColumnCount(), 1);
    // The menu opens only over a column's inner part, inside the header.
    EXPECT_FALSE(view.HitColumnMenu(QPoint(2, 5)));
    // The same x as the accepted point below, so it is the height alone that rules this one out.
    EXPECT_FALSE(view.HitColumnMenu(QPoint(20, view.header()->height() + 1)));
    EXPECT_TRUE(view.HitColumnMenu(QPoint(20, 5)));
}

TEST_F(ListWindows, RefreshKeepsSelectionAndScrollAndPaintsOnlyVisibleRows)
{
    // Odd indexes are Acme and even ones Zeta. Sorted by brand and then name, the 100 Acme rows
    // come first, and configs[150] is Zeta number 75 counted from 0, which puts it in row 175.
    // That is far enough down to force the list to scroll.
    const std::vector<CSystemConfig*> configs = AddNumberedConfigs(200, 2);
    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    CRecordListView& view = *list->GetListView();
    list->resize(620, 430);
    // Lets the resize take effect, so that the scroll bar has its real range before a row is
    // scrolled to.
    QApplication::processEvents();
    CItemArray chosen(sizeof(void*), 0);
    void* item = configs[150];
    // The array holds pointers as its elements and copies each from the address it is given, so
    // the address of the pointer variable is passed and not the record itself.
    chosen.InsertItemsAt(1, kLastPosition, &item, 0);
    list->SelectRecords(chosen, true);
    const int scroll = view.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    // Flip the shown list's order under the view, then refresh with a sort.
    list->GetShownList()->SetSortDirection(2);
    // The new order moves configs[150] from row 175 to row 24, counted from 0. A refresh that
    // remembered row numbers would now have row 175 selected, which is configs[49]; the checks
    // below therefore pass only when the selection follows the record.
    list->Refresh(true);
    EXPECT_EQ(view.verticalScrollBar()->value(), scroll);
    // The caller owns the returned array. It can be null when nothing is selected, so it is
    // checked before use.
    std::unique_ptr<CItemArray> selected(list->GetSelectedRecords());
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->GetCount(), 1u);
    void* back = nullptr;
    selected->GetAt(1, &back);
    EXPECT_EQ(back, configs[150]);

    // One paint asks for the visible rows' texts only.
    const uint64_t before = view.Model().CellRequests();
    view.viewport()->repaint();
    const uint64_t asked = view.Model().CellRequests() - before;
    EXPECT_GT(asked, 0u);
    // Three columns by a generous 40 rows allows 120 requests, more than a window of this height
    // can show. Asking for all rows would take 600.
    EXPECT_LE(asked, 3u * 40u);
}

TEST_F(ListWindows, AColumnClickKeepsTheSelectionAndTheCurrentRowOnTheirRecords)
{
    const std::vector<CSystemConfig*> configs = AddNumberedConfigs(40, 3);
    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    CRecordListView& view = *list->GetListView();
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    list->resize(620, 430);
    QApplication::processEvents();
    // Reads the selection back as a set, so the checks compare which records are selected and not
    // the order they come in. A null array counts as an empty selection.
    auto selected = [&] {
        std::set<CDBRecord*> records;
        std::unique_ptr<CItemArray> items(list->GetSelectedRecords());
        for (uint32_t i = 1; items && i <= items->GetCount(); ++i) {
            void* item = nullptr;
            items->GetAt(i, &item);
            records.insert(static_cast<CDBRecord*>(item));
        }
        return records;
    };
    // Runs of rows and single rows, each set of records sorting apart.
    const std::set<CDBRecord*> chosen = {configs[1], configs[2], configs[3], configs[9], configs[20], configs[38]};
    CItemArray items(sizeof(void*), 0);
    // The set is ordered by address, so the records are handed over in no particular row order and
    // SelectRecords has to cope with that.
    for (CDBRecord* r : chosen) {
        void* item = r;
        items.InsertItemsAt(1, kLastPosition, &item, 0);
    }
    // Of the six, 3 and 9 are Zeta and the others Acme. By brand, records 1 and 2 lie side by side
    // while 3 is far below them; by name all three are neighbours. The sorts thus split and join
    // the selected runs, which a selection kept as row ranges would not survive.
    list->SelectRecords(items, false);
    // Makes this record's row the current one. It is one of the six already, and the next check
    // shows that the call leaves the other five selected.
    view.SelectRecord(configs[20]);
    ASSERT_EQ(selected(), chosen);
    const std::string title = list->GetTitle();
    EXPECT_EQ(title, "Test Configs - (40 items, 6 selected)");

    struct Step {
        const char* what;
        int section;
        const char* first;  // the name in the first row after the click
    } steps[] = {{"brand again: descending", 1, "Config 1039"},
                 {"by name, descending", 0, "Config 1039"},
                 {"by name, ascending", 0, "Config 1000"}};
    // The steps build on each other, since clicking the column already sorted by flips the
    // direction. Config 1039 leads the first step because 39 is divisible by 3, making it the last
    // Zeta. It leads the second as the highest name, and the third click turns that round.
    for (const Step& step : steps) {
        Click(view, step.section);
        QApplication::processEvents();
        EXPECT_EQ(Column(view, 0).front(), step.first) << step.what;
        EXPECT_EQ(selected(), chosen) << step.what;
        EXPECT_EQ(view.GetFocusedRecord(), configs[20]) << step.what;
        EXPECT_EQ(view.GetSelectedCount(), 6) << step.what;
        EXPECT_EQ(list->GetTitle(), title) << step.what;
        // Every selected row is drawn selected: the rows of the records.
        for (int row = 0; row < view.model()->rowCount(); ++row)
            EXPECT_EQ(view.IsRowSelected(row + 1), chosen.count(view.Model().RecordAtRow(row)) == 1)
                << step.what << ", row " << row;
    }

    // Every row selected stays one whole selection.
    view.SelectAll();
    Click(view, 0);
    QApplication::processEvents();
    EXPECT_EQ(view.GetSelectedCount(), 40);
    // The selection is a list of ranges, so a size of 1 means one range over all 40 rows.
    // Reselecting record by record could leave many small ranges that give the same count above.
    EXPECT_EQ(view.selectionModel()->selection().size(), 1);
    EXPECT_EQ(view.GetFocusedRecord(), configs[20]);
}

// Leaves a small project with test configurations where ORV_SAMPLE_PROJECT
// says, to look at the list in the real program.
TEST_F(ListWindows, SampleProject)
{
    const char* target = std::getenv("ORV_SAMPLE_PROJECT");
    if (!target)
        GTEST_SKIP() << "ORV_SAMPLE_PROJECT not set";
    AddConfig("Lab PC 3 (second floor, by the window)", "Zeta", "Z1");
    AddConfig("Build box", "Acme", "A7");
    AddConfig("Test rig", "Acme", "A3");
    AddConfig("Laptop of the support desk", "Brightline", "B12");
    AddConfig("Release server", "Zeta", "Z9");
    // The path is fetched while the document still exists. The project is then closed before the
    // copy, so that the file is not copied while it is in use.
    const std::string path = doc->GetProjectPath();
    ASSERT_TRUE(app->CloseProject());
    std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing);
}

TEST_F(ListWindows, EventListDrawsEachRowFromItsEvent)
{
    auto* person = new CUser(doc);
    person->SetFirstName("Ann");
    person->SetLastName("Lee");
    // The user gets its place in the table before its id is put into an event below; the name in
    // the owner column is looked up by that id.
    ASSERT_EQ(doc->GetUserTable()->AddRecord(person), 0u);
    std::string ann;
    person->GetDisplayName(ann);

    CDefectEvent comment(kEventComment, person->GetId(), 0xFFFFFFFF, nullptr);
    // No user has this id, so the lookup fails and the cell must stay empty rather than show a
    // number or another name.
    CDefectEvent stranger(kEventComment, 999999, 0xFFFFFFFF, nullptr);
    CEstimateEvent estimate;
    CDefectEventTable table;
    QAbstractItemModelTester tester(table.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Column 2 needs the document to turn a user id into a name, and the table has none until
    // InitColumns.
    EXPECT_EQ(table.Model().CellText(comment, 2), "") << "no owner before InitColumns";
    table.InitColumns(doc);
    EXPECT_EQ(table.Model().CellText(comment, 2), ann);
    EXPECT_EQ(table.Model().CellText(stranger, 2), "");
    EXPECT_EQ(table.Model().CellText(comment, 1), "") << "no date";
    EXPECT_EQ(table.Model().CellText(estimate, 3), "");
    std::string action;
    comment.GetActionName(action);
    EXPECT_EQ(table.Model().CellText(comment, 0), action);
    EXPECT_EQ(table.header()->sectionSize(3), 512);

    std::vector<CDefectEvent> events(5, comment);
    // The table keeps the addresses of these events and no copies, as the last check of the test
    // shows, so the vector must not grow once they have been appended.
    for (CDefectEvent& e : events)
        table.AppendEvent(&e);
    // Rows count from 1 here, which leaves 0 free to mean that nothing is selected.
    EXPECT_EQ(table.GetSelectedEvent(), 0);
    table.selectionModel()->select(table.model()->index(4, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table.selectionModel()->select(table.model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Rows 4 and 2, counted from 0, are selected in that order. The answer is the topmost one
    // counted from 1, so 3, and not the row selected first. EventAt below counts from 0 again.
    EXPECT_EQ(table.GetSelectedEvent(), 3);
    EXPECT_EQ(table.EventAt(2), &events[2]);
}

TEST_F(ListWindows, ReportFromATemplateWritesOneTextPerRecordOrNothing)
{
    AddConfig("A", "Acme", "1");
    AddConfig("B", "Acme", "2");
    AddConfig("C", "Acme", "3");
    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    const std::string tmpl = dir.Path() + "/list.rpt";
    {
        CDiskFile f(tmpl, CDiskFile::createNew);
        // Twelve bytes with a bare line feed after the first line and a bare carriage return after
        // the second. Both come out as CR LF in the report, whichever way the template ended its
        // lines. The braces close the file before the report reads it.
        f.Write("Config\nline\r", 12);
    }
    const std::string out = dir.Path() + "/report.txt";
    auto read = [](const std::string& path) {
        CDiskFile f(path, CDiskFile::readOnly);
        std::string bytes(size_t(f.GetLength()), '\0');
        f.Read(bytes.data(), uint32_t(bytes.size()));
        return bytes;
    };

    // The answers are used up in order, so the template must be queued before the output file,
    // matching the two dialogs checked below.
    files.Answer(tmpl);
    files.Answer(out);
    list->PrintReportFromTemplate();
    ASSERT_EQ(files.asked.size(), 2u);
    EXPECT_EQ(files.asked[0].request.title, "Select report template");
    EXPECT_EQ(files.asked[1].request.title, "Save Report As");
    EXPECT_EQ(files.asked[1].request.proposedName, "Untitled");
    EXPECT_EQ(read(out), "Config\r\nline\r\nConfig\r\nline\r\nConfig\r\nline\r\n");

    // Selected only, with a selection: that record alone.
    auto options = list->GetPrintOptions();
    options.selectedOnly = 1;
    list->SetPrintOptions(options);
    list->GetListView()->SetRowSelected(2, true);
    files.Answer(tmpl);
    files.Answer(out);
    list->PrintReportFromTemplate();
    // One copy of the text and not three or four: the new report replaces the old contents of the
    // file instead of being added to them.
    EXPECT_EQ(read(out), "Config\r\nline\r\n");

    // A template that cannot be read: told, and the old report stays whole.
    files.Answer(dir.Path() + "/missing.rpt");
    files.Answer(out);
    list->PrintReportFromTemplate();
    EXPECT_TRUE(ui.Saw("The report template " + dir.Path() + "/missing.rpt could not be read."));
    // The file still holds the one-record text of the run before. Had the output been opened
    // before the template was read, it would be empty by now.
    EXPECT_EQ(read(out), "Config\r\nline\r\n");
    files.Answer(tmpl);
    files.Answer(dir.Path() + "/no/such/folder/r.txt");
    list->PrintReportFromTemplate();
    EXPECT_TRUE(ui.Saw("The report file " + dir.Path() + "/no/such/folder/r.txt could not be created."));
}

TEST_F(ListWindows, PersonPickerOffersThoseGroupsIncludeAndOpenWindowsAreFound)
{
    auto* shown = new CUserGroup(doc);
    shown->SetName("Testers");
    shown->SetIncludeInPopups(1);
    auto* hidden = new CUserGroup(doc);
    hidden->SetName("Managers");
    hidden->SetIncludeInPopups(0);
    // The groups go into their table before the users are made, since each user stores the id of
    // its group.
    ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(shown), 0u);
    ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(hidden), 0u);
    struct Person {
        const char* name;
        CUserGroup* group;
        bool customer, deleted, offered;
    };
    // One row for each rule: a group that is included offers its member and one that is not hides
    // him, no group at all still offers, and a customer or a deleted user is left out, the latter
    // even though his group is included.
    const Person people[] = {
        {"Tess", shown, false, false, true},   {"Max", hidden, false, false, false},
        {"Nora", nullptr, false, false, true}, {"Carl", nullptr, true, false, false},
        {"Dora", shown, false, true, false},
    };
    CRecordList persons;
    std::vector<std::string> expected;
    uint32_t maxId = 0;
    for (const Person& p : people) {
        SCOPED_TRACE(testing::Message() << "row " << (&p - std::data(people)));
        auto* u = new CUser(doc);
        u->SetFirstName(p.name);
        // An id of 0 stands for no group.
        u->SetUserGroupId(p.group ? p.group->GetId() : 0);
        u->SetCustomerFlag(p.customer ? 1 : 0);
        ASSERT_EQ(doc->GetUserTable()->AddRecord(u), 0u);
        u->SetDeleted(p.deleted);
        void* item = u;
        persons.InsertItemsAt(1, kLastPosition, &item, 0);
        std::string name;
        u->GetName(name);
        if (p.offered)
            expected.push_back(name);
        if (std::string(p.name) == "Max")
            maxId = u->GetId();
    }
    CUserCombo combo;
    combo.Fill(&persons, false);
    std::vector<std::string> offered;
    for (int i = 0; i < combo.count(); ++i)
        offered.push_back(combo.itemText(i).toStdString());
    EXPECT_EQ(offered, expected);
    // A defect still assigned to Max keeps him when read back.
    combo.SelectById(maxId);
    // Max was not among the names offered, so the combo has to take in an id it does not list.
    // Otherwise showing such a defect and saving it again would lose the assignment.
    EXPECT_EQ(combo.GetSelectedId(), maxId);

    // Closing the project finds the open list window among the MDI children.
    ASSERT_NE(OpenList(), nullptr);
    std::vector<IListWindow*> stack;
    ASSERT_TRUE(windows->GetListWindowStack(stack));
    // The defect list opened with the project, below the one just opened.
    ASSERT_EQ(stack.size(), 2u);
    // The stack runs from the bottom window to the top one, so the newest comes last.
    EXPECT_EQ(stack[0]->GetListKind(), kListDefects);
    EXPECT_EQ(stack[1]->GetListKind(), kListTestConfigs);
}

TEST_F(ListWindows, DeleteKeepsAMarkedCopyAndDuplicateAddsRecords)
{
    CSystemConfig* lab = AddConfig("Lab PC", "Zeta", "Z1");
    AddConfig("Build box", "Acme", "A7");
    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    CRecordListView& view = *list->GetListView();
    CItemArray one(sizeof(void*), 0);
    void* item = lab;
    one.InsertItemsAt(1, kLastPosition, &item, 0);

    // Duplicate: a copy with its own id, listed; the selection stays.
    list->SelectRecords(one, false);
    // The command works on the window's selection, so the record had to be selected first. The
    // copy goes from two records to three in the table, while the selection stays on the original.
    ASSERT_TRUE(frame->Commands().Execute(ID_DUPLICATE_ITEM));
    EXPECT_EQ(doc->GetConfigTable()->GetCount(), 3u);
    EXPECT_EQ(list->GetTitle(), "Test Configs - (3 items, 1 selected)");
    std::unique_ptr<CItemArray> still(view.GetSelectedRecords());
    ASSERT_NE(still, nullptr);
    void* kept = nullptr;
    still->GetAt(1, &kept);
    EXPECT_EQ(kept, lab);

    // Delete asks first; Cancel keeps everything.
    list->SelectRecords(one, false);
    // The answer is queued before the delete starts, because the question is asked and answered
    // within that call.
    ui.Answer(IDCANCEL);
    list->OnDocUpdate(kCodeDelete, nullptr);
    EXPECT_TRUE(ui.Saw("Are you sure that you want to delete the selected items(s)? There is no undo available."));
    EXPECT_FALSE(lab->IsDeleted());
    ui.Answer(IDOK);
    list->OnDocUpdate(kCodeDelete, nullptr);
    EXPECT_TRUE(lab->IsDeleted());
    // Deleting only marks the record. It stays in the table and can be found by id, so lab is
    // still valid for the checks that follow, while the list drops from three rows to two.
    EXPECT_EQ(doc->GetConfigTable()->FindById(lab->GetId()), lab) << "kept, marked deleted";
    EXPECT_EQ(list->GetTitle(), "Test Configs - (2 items, 0 selected)");
    EXPECT_EQ(lab->GetWindowList().GetCount(), 0u);
}

TEST_F(ListWindows, ADestroyedListWindowIsForgottenByTheDocument)
{
    CSystemConfig* config = AddConfig("Lab PC", "Zeta", "Z1");
    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    // Opening the list registered the window with the record it shows; this is the entry that has
    // to disappear again below.
    EXPECT_EQ(config->GetWindowList().GetCount(), 1u);
    // There is no Close before this, so the destructor alone has to take the window off the
    // document and off its records. A pointer left behind would show in the next two checks, or
    // when the list is opened again.
    delete list;  // as when the main window goes first
    EXPECT_EQ(doc->GetListWindow(kListTestConfigs), nullptr);
    EXPECT_EQ(config->GetWindowList().GetCount(), 0u);
    EXPECT_NE(OpenList(), nullptr);
}

namespace {

// Answers the Print Options dialog that the next command opens: the
// choices it showed, then the kind clicked and the button that ends it.
struct PrintOptionsScript {
    // The fields up to shot are set by the test before Arm; those from ran on are filled in when
    // the dialog appears. Check ran first, because without a dialog the others just keep their
    // initial false.
    int clickKind = 0;  // radio id, 0: leave the kind as shown
    int button = 1;     // 1 print/save, IDC_PRINT_PREVIEW preview, 2 cancel
    std::function<void(CPrintOptionsDlg&)> alsoDo;
    QString shot;  // where to save a picture of the dialog as answered
    bool ran = false;
    bool listShown = false, detailShown = false, templateShown = false;
    bool gridChecked = false, separateChecked = false, selectedEnabled = false;

    // Call this just before the command. The command blocks in the modal dialog, and the timer
    // fires inside that dialog's event loop, so the script answers from within the call. The
    // callback uses this object, which therefore must stay alive until the command has returned.
    void Arm()
    {
        QTimer::singleShot(0, [this] {
            auto* dialog = qobject_cast<CPrintOptionsDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ran = true;
            auto radio = [&](int id) { return dialog->Controls().Get<QRadioButton>(id); };
            // The state is read before anything is clicked, so it shows what the dialog opened
            // with: the defaults, or what the window remembered from the last time.
            listShown = radio(IDC_PRINT_AS_LIST)->isChecked();
            detailShown = radio(IDC_PRINT_AS_DETAIL)->isChecked();
            templateShown = radio(IDC_PRINT_FROM_TEMPLATE)->isChecked();
            gridChecked = dialog->Controls().Get<QCheckBox>(IDC_PRINT_GRID_LINES)->isChecked();
            separateChecked = dialog->Controls().Get<QCheckBox>(IDC_PRINT_SEPARATE_PAGES)->isChecked();
            selectedEnabled = dialog->GetDlgItem(IDC_PRINT_SELECTED_ONLY)->isEnabled();
            if (clickKind)
                radio(clickKind)->click();
            // Runs after the kind is chosen, so it can set options that depend on the kind. The
            // picture follows with all answers in place, and the button comes last because it ends
            // the dialog.
            if (alsoDo)
                alsoDo(*dialog);
            if (!shot.isEmpty())
                dialog->grab().save(shot);
            dialog->Controls().Get<QPushButton>(button)->click();
        });
    }
};

}  // namespace

// A report whose settings cannot be printed (its report-on word names no
// table) is left out of the report list's detail print; the others print
// and the user is told which one failed.
TEST_F(ListWindows, ADetailPrintOfTheReportListLeavesOutADamagedReportAndNamesIt)
{
    CScriptedPrintService printer;
    // Declared after the printer and so destroyed before it: the service is taken back while the
    // object it points to still exists.
    CServiceGuard printServiceGuard(SetPrintService, &printer);
    CDetailReport* damaged = nullptr;
    for (const char* name : {"Alpha", "Broken", "Gamma"}) {
        auto* report = new CDetailReport(doc);
        report->SetName(name);
        report->SetTitle(std::string(name) + " title");
        report->SetReportOn(kReportOnUsers);
        // Added while its setting is still valid; one of the three is damaged only afterwards, so
        // the table never has to accept a bad value.
        ASSERT_EQ(doc->GetReportTable()->AddRecord(report), dbOK);
        doc->NotifyReportAdded(report);
        if (std::string(name) == "Broken")
            damaged = report;
    }
    damaged->SetReportOn(0x0101);  // as a reader without the range check left it
    ASSERT_TRUE(frame->Commands().Execute(ID_VIEW_REPORTS));
    auto* list = dynamic_cast<CRecordListFrame*>(doc->GetListWindow(kListReports));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetShownList()->GetCount(), 3u);
    const std::string named = "Record #" + std::to_string(damaged->GetId()) +
                              " (\"Broken\") could not be put in the report (error #" +
                              std::to_string(kStatusNilP) + "). It is left out.";

    PrintOptionsScript preview{.clickKind = IDC_PRINT_AS_DETAIL, .button = kPrintOptionsPreview};
    preview.Arm();
    // Forgets earlier messages, so that the comparison below covers exactly those of this print.
    ui.Clear();
    EXPECT_TRUE(frame->Commands().Execute(ID_FILE_PRINT));
    ASSERT_TRUE(preview.ran);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{named});
    const auto previews = frame->findChildren<CPrintPreviewFrame*>();
    ASSERT_EQ(previews.size(), 1);
    CReportPageWnd* page = previews.front()->GetPageWnd();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetPageCount(), 2) << "one page a report, the damaged one left out";
    // Laid out again (a resize, page setup): it is not named again.
    previews.front()->GetBar()->GetPageView()->Paginate();
    EXPECT_EQ(ui.Texts().size(), 1u);

    // Save As writes the other two.
    const std::string saved = dir.Path() + "/reports.txt";
    ASSERT_TRUE(page->SaveText(saved));
    // Opened in binary mode, so the line ends are compared as they were written on every platform.
    std::ifstream in(saved, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Name: Alpha\r\n"), std::string::npos);
    EXPECT_NE(text.find("Name: Gamma\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Broken"), std::string::npos);

    // Printed at once: the print dialog offers the two pages; named again.
    list->BringForward();
    // Messages are counted afresh for this run. The list was brought forward first because the
    // open preview would otherwise take the print command.
    ui.Clear();
    PrintOptionsScript print{.clickKind = IDC_PRINT_AS_DETAIL, .button = 1};
    print.Arm();
    EXPECT_TRUE(frame->Commands().Execute(ID_FILE_PRINT));
    ASSERT_TRUE(print.ran);
    // A single entry also shows that the preview before it did not bring up the print dialog.
    EXPECT_EQ(printer.dialogPageCounts, std::vector<int>{2});
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{named});
    // The damaged report stays in the list, for the user to mend or delete.
    EXPECT_EQ(list->GetShownList()->GetCount(), 3u);

    // ORV_SHOTS=folder: the real box over the preview, as the user sees it.
    if (std::getenv("ORV_SHOTS")) {
        CQtUserInterface real;
        // Takes the place of the recording double for the pictures only. It has to be put back
        // before this block ends, because real is destroyed there.
        SetUserInterface(&real);
        list->BringForward();
        PrintOptionsScript again{.clickKind = IDC_PRINT_AS_DETAIL, .button = kPrintOptionsPreview};
        again.Arm();
        // The message box blocks the print command, so the picture has to be taken from a timer
        // that fires while the box is up. Closing the box lets the command go on. The delay leaves
        // time for the options dialog, which is answered first.
        QTimer::singleShot(300, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                SaveShot(box, "damaged-report-left-out");
                box->close();
            }
        });
        EXPECT_TRUE(frame->Commands().Execute(ID_FILE_PRINT));
        frame->resize(1100, 800);
        SaveShot(frame.get(), "damaged-report-preview");
        SetUserInterface(&ui);
    }
}

TEST_F(ListWindows, FilePrintPreviewsPrintsToPdfAndWritesTemplateReports)
{
    CScriptedPrintService printer;
    CServiceGuard printServiceGuard(SetPrintService, &printer);
    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    // The list is open but has no rows yet. The records are added afterwards, so the command's
    // state has to follow the contents and not the state at opening.
    EXPECT_FALSE(frame->Router().Update(ID_FILE_PRINT).IsEnabled()) << "nothing to print";
    EXPECT_FALSE(frame->Router().Update(ID_EXPORT).IsEnabled());
    AddConfig("Lab PC", "Zeta", "Z1");
    AddConfig("Build box", "Acme", "A7");
    AddConfig("Laptop", "Brio", "B12");
    ASSERT_EQ(list->GetShownList()->GetCount(), 3u);
    ASSERT_TRUE(frame->Router().Update(ID_FILE_PRINT).IsEnabled());
    // Searches anew at each call, as every preview opens a window of its own and the earlier ones
    // stay. The sizes below therefore count up: one, two, then three.
    auto previews = [&] { return frame->findChildren<CPrintPreviewFrame*>(); };
    // File/Print from the list (an open preview takes it while it is active).
    auto printFromList = [&] {
        list->BringForward();
        return frame->Commands().Execute(ID_FILE_PRINT);
    };

    // Preview as detail, one test configuration a page.
    PrintOptionsScript preview{.clickKind = IDC_PRINT_AS_DETAIL, .button = kPrintOptionsPreview};
    preview.Arm();
    EXPECT_TRUE(printFromList());
    ASSERT_TRUE(preview.ran);
    EXPECT_TRUE(preview.listShown && preview.gridChecked && preview.separateChecked) << "the window's defaults";
    EXPECT_FALSE(preview.selectedEnabled);
    ASSERT_EQ(previews().size(), 1);
    CPrintPreviewFrame* shown = previews().front();
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Print Preview [Test Configs]"));
    ASSERT_NE(shown->GetPageWnd(), nullptr);
    // One page for each of the three records, because the separate pages option was on.
    EXPECT_EQ(shown->GetPageWnd()->GetPageCount(), 3);
    EXPECT_TRUE(printer.dialogPageCounts.empty()) << "a preview prints nothing";

    // As a list the three fit one page; the window remembered "detail".
    PrintOptionsScript asList{.clickKind = IDC_PRINT_AS_LIST, .button = kPrintOptionsPreview};
    asList.Arm();
    EXPECT_TRUE(printFromList());
    EXPECT_TRUE(asList.detailShown);
    ASSERT_EQ(previews().size(), 2);
    CPrintPreviewFrame* grid = nullptr;
    for (CPrintPreviewFrame* p : previews())
        if (p != shown)
            grid = p;
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetPageWnd()->GetPageCount(), 1);
    grid->resize(900, 600);
    grid->GetBar()->GetPageView()->resize(860, 520);
    QApplication::processEvents();
    if (qEnvironmentVariableIsSet("ORV_LIST_PREVIEW_PNG"))
        grid->grab().save(qEnvironmentVariable("ORV_LIST_PREVIEW_PNG"));

    // Cancel: nothing printed, the choices as they were.
    const CListPrintOptions before = list->GetPrintOptions();
    PrintOptionsScript cancel{.clickKind = IDC_PRINT_AS_DETAIL, .button = 2};
    cancel.Arm();
    printFromList();
    EXPECT_TRUE(cancel.ran);
    EXPECT_EQ(list->GetPrintOptions().printKind, before.printKind);
    EXPECT_EQ(previews().size(), 2);

    // Print as detail to a PDF through the print service.
    QTemporaryDir pdfDir;
    const QString pdfPath = pdfDir.filePath(QStringLiteral("configs.pdf"));
    auto pdf = std::make_unique<QPdfWriter>(pdfPath);
    pdf->setResolution(300);
    pdf->setPageSize(QPageSize(QPageSize::Letter));
    pdf->setPageMargins(QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch);
    // The page measurements come from the PDF itself, so the pages are laid out for the very
    // surface they are drawn on.
    printer.printer = PageOf(*pdf);
    // Called during the print and uses pdf at that moment. Once pdf has been reset below, no
    // further test step may get as far as drawing on this target.
    printer.makeTarget = [&] { return std::unique_ptr<IDrawContext>(new CQtDrawContext(*pdf)); };
    PrintOptionsScript print{.clickKind = IDC_PRINT_AS_DETAIL, .button = 1};
    print.Arm();
    EXPECT_TRUE(printFromList());
    ASSERT_TRUE(print.ran);
    EXPECT_EQ(printer.dialogPageCounts, std::vector<int>{3});
    // Destroying the writer completes the file; read any earlier, it could lack its last parts.
    pdf.reset();
    QFile file(pdfPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The character after /Page must not be an s, or the page tree's own /Pages entry would be
    // counted as well. Reading as Latin-1 turns each byte into one character, so binary parts of
    // the file do no harm.
    EXPECT_EQ(QString::fromLatin1(file.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 3);
    EXPECT_EQ(previews().size(), 2);

    // No printer: nothing is printed.
    printer.hasPrinter = false;
    PrintOptionsScript noPrinter{.button = 1};
    noPrinter.Arm();
    EXPECT_TRUE(printFromList());
    EXPECT_TRUE(noPrinter.ran && noPrinter.detailShown);
    // Still the one entry from the PDF run, so this run stopped before the print dialog.
    EXPECT_EQ(printer.dialogPageCounts.size(), 1u);
    printer.hasPrinter = true;

    // Two rows selected, "only selected", from a template: two texts.
    const std::string tmpl = dir.Path() + "/config.rpt";
    {
        CDiskFile f(tmpl, CDiskFile::createNew);
        f.Write("Config\n", 7);
    }
    const std::string out = dir.Path() + "/configs.txt";
    // Rows 1 and 3 of three are selected, leaving a gap, so the two texts below must come from the
    // selection and not from a run of rows.
    list->GetListView()->SetRowSelected(1, true);
    list->GetListView()->SetRowSelected(3, true);
    files.Answer(tmpl);
    files.Answer(out);
    PrintOptionsScript fromTemplate{.clickKind = IDC_PRINT_FROM_TEMPLATE, .button = 1, .alsoDo = [](CPrintOptionsDlg& d) {
                                        d.Controls().Get<QCheckBox>(IDC_PRINT_SELECTED_ONLY)->setChecked(true);
                                    }};
    // An unset variable gives an empty name, and the script then takes no picture.
    fromTemplate.shot = qEnvironmentVariable("ORV_PRINT_OPTIONS_PNG");
    fromTemplate.Arm();
    EXPECT_TRUE(printFromList());
    ASSERT_TRUE(fromTemplate.ran);
    EXPECT_TRUE(fromTemplate.selectedEnabled);
    EXPECT_EQ(list->GetPrintOptions().printKind, 3);
    EXPECT_TRUE(list->GetPrintOptions().selectedOnly);
    ASSERT_EQ(files.asked.size(), 2u);
    EXPECT_EQ(files.asked[0].request.title, "Select report template");
    CDiskFile written(out, CDiskFile::readOnly);
    std::string bytes(size_t(written.GetLength()), '\0');
    written.Read(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(bytes, "Config\r\nConfig\r\n");
    EXPECT_EQ(printer.dialogPageCounts.size(), 1u) << "the template run prints nothing";

    // Without a selection "only selected" cannot be reached and stays remembered.
    list->GetListView()->ClearSelection();
    PrintOptionsScript noSelection{.clickKind = IDC_PRINT_AS_LIST, .button = kPrintOptionsPreview};
    noSelection.Arm();
    EXPECT_TRUE(printFromList());
    EXPECT_TRUE(noSelection.templateShown);
    EXPECT_FALSE(noSelection.selectedEnabled);
    EXPECT_TRUE(list->GetPrintOptions().selectedOnly);
    ASSERT_EQ(previews().size(), 3);
    for (CPrintPreviewFrame* p : previews())
        if (p != shown && p != grid) {
            // The two earlier previews are skipped, which leaves the one just opened. Its band
            // holds all three records although selectedOnly is still remembered as on.
            auto* band = dynamic_cast<CReportContainerBand*>(p->GetPageWnd());
            ASSERT_NE(band, nullptr);
            EXPECT_EQ(band->GetRecords().size(), 3u) << "every record, nothing being selected";
        }
}

// An arrow never leaves the list as it was: from a row the focus made
// current without selecting it, Down selects the row it moves to, and at
// the edge, where it cannot move, the current one.
TEST_F(ListWindows, AnArrowFromAnUnselectedListSelectsARow)
{
    // Sorted by brand, Alpha comes before Zeta, so Desk PC is row 0 and Lab PC row 1, the other
    // way round from how they are added.
    AddConfig("Lab PC", "Zeta", "Z1");
    AddConfig("Desk PC", "Alpha", "A1");
    CConfigListFrame* list = OpenList();
    ASSERT_NE(list, nullptr);
    CRecordListView* view = list->GetListView();
    QItemSelectionModel* selection = view->selectionModel();
    struct Case {
        const char* name;
        int current;
        Qt::Key key;
        int selected;
    };
    // Two rows, counted from 0. Only the first case can move, from 0 to 1; in the other three the
    // current row is already at the edge and has to be selected where it is.
    for (const Case& c : {Case{"Down from the first", 0, Qt::Key_Down, 1}, Case{"Down from the last", 1, Qt::Key_Down, 1},
                          Case{"Up from the first", 0, Qt::Key_Up, 0}, Case{"End on the last", 1, Qt::Key_End, 1}}) {
        SCOPED_TRACE(c.name);
        selection->clearSelection();
        // NoUpdate moves the current row without touching the selection, which gives the state to
        // start from: a current row and nothing selected. Clearing the selection alone would leave
        // the current row of the case before.
        selection->setCurrentIndex(view->model()->index(c.current, 0), QItemSelectionModel::NoUpdate);
        QTest::keyClick(view, c.key);
        EXPECT_EQ(selection->selectedRows().size(), 1);
        EXPECT_TRUE(selection->isRowSelected(c.selected, {}));
    }
    // Ctrl moves the current row alone, as it is meant to.
    selection->clearSelection();
    selection->setCurrentIndex(view->model()->index(1, 0), QItemSelectionModel::NoUpdate);
    // Up from row 1 has somewhere to go, so the empty selection afterwards is due to Ctrl and not
    // to a key press at the edge.
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_FALSE(selection->hasSelection());
}
