// The report editor window on a real project: the list pane's two lists,
// the detail pane's kinds, view mode, a list report made in the editor and
// printed to a PDF, its preview, the release notes window, and trend and
// distribution reports made in the editor and viewed again.
#include "tests/ui/UiTestSupport.h"

#include "app/DBDoc.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/PrintService.h"
#include "platform/qt/QtDrawContext.h"
#include "foundation/LongText.h"
#include "model/DefectEvent.h"
#include "reports/DetailReport.h"
#include "reports/DistributionReport.h"
#include "reports/ListReportDefinition.h"
#include "reports/ReleaseNotes.h"
#include "reports/ReportBands.h"
#include "reports/ReportService.h"
#include "reports/TrendReport.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/DefectEditor.h"
#include "ui/editors/ReportEditor.h"
#include "ui/framework/ListBoxes.h"
#include "ui/framework/SmallControls.h"
#include "ui/reports/CountReportPanes.h"
#include "ui/reports/DetailReportPane.h"
#include "ui/reports/ListReportPane.h"
#include "ui/reports/PrintPreviewFrame.h"
#include "ui/reports/QtReportWindows.h"
#include "ui/reports/ReleaseNotesDlg.h"
#include "ui/reports/TextViewFrame.h"
#include "ui/shell/DocumentCommandService.h"
#include "tests/support/ServiceGuard.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QTest>
#include <QPointer>
#include <QLineEdit>
#include <QMdiArea>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// The print dialog answers with a PDF of Letter paper.
class CPdfPrintService : public IPrintService {
public:
    // The path is only stored here. The PDF file is opened when the print dialog is asked for, so
    // a test that never prints leaves no file behind.
    explicit CPdfPrintService(const QString& path) : m_path(path) {}
    bool GetPrinterPage(CPrinterPage& page) override
    {
        // The printable area in dots, then the resolution. Letter paper is 8.5 by 11 inches, and a
        // quarter inch off each side leaves 8 by 10.5; at 600 dots per inch that is 4800 by 6300.
        // RunPrintDialog repeats the same numbers and sets its writer up to match, so change them
        // together.
        page = {4800, 6300, 600, 600};
        return true;
    }
    CPrintChoice RunPrintDialog(int) override
    {
        // The writer is a member, not a local, because the context handed back in the choice draws
        // on it after this call has returned. A second dialog replaces the writer, so output from
        // the first must be complete by then.
        m_pdf = std::make_unique<QPdfWriter>(m_path);
        m_pdf->setResolution(600);
        m_pdf->setPageSize(QPageSize(QPageSize::Letter));
        m_pdf->setPageMargins(QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch);
        CPrintChoice choice;
        choice.target = std::make_unique<CQtDrawContext>(*m_pdf);
        choice.page = {4800, 6300, 600, 600};
        ++dialogs;
        return choice;
    }
    bool RunPageSetup() override { return true; }
    // Deletes the writer, which lets go of the PDF file. Call it after printing has returned and
    // before reading the file; a context still drawing on the writer would be left without its
    // device.
    void Finish() { m_pdf.reset(); }
    int dialogs = 0;

private:
    QString m_path;
    std::unique_ptr<QPdfWriter> m_pdf;
};

// Looks at one pixel in four, on even rows and columns, and stops at the first one darker than
// grey 160 of 255. Pale greys do not count as ink, and neither does a lone dark dot on an odd row
// or column. An image without pixels gives false.
bool Ink(const QImage& image)
{
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) < 160)
                return true;
    return false;
}

// Holds the services that the editor, reports, previews and menu commands go through, and installs
// them around a newly made, empty project. The static helpers below drive a form as a user would
// and read its lists back, with rows counted from 1.
class ReportEditorWindow : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        // The services go in before the project is opened, so nothing opened with it can run
        // against an earlier service.
        guards.Install(SetEditorService, &editors);
        guards.Install(SetReportService, &reports);
        guards.Install(SetReportWindowService, &previews);
        guards.Install(SetDocumentCommandService, &commands);
        // An ASSERT inside a called function only leaves that function. The wrapper makes a
        // project that failed to open end SetUp too, before a test uses doc.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("reports.ovr", 1100, 900, [](CNewProjectWindows&) {}));
    }
    void TearDown() override
    {
        // Set before closing, so that a question about unsaved input raised on the way out is
        // answered with No and stores nothing.
        ui.Answer(IDNO);
        CloseNewProject();
    }

    // A new report has no record to browse, hence the null list and zero count; the type alone
    // decides which pane the form gets.
    CReportFrame* OpenNew(uint16_t type) { return OpenReportEditor(*doc, kEditorModeAddReset, nullptr, 0, type); }
    CReportFrame* OpenOn(uint16_t mode, CDBRecord* record)
    {
        // A browse list of one record, with 1 as the position in it. The type is passed as 0
        // because the record itself tells which kind of report to show.
        return OpenReportEditor(*doc, mode, BrowseList({record}), 1, 0);
    }
    // A missing field fails the test but only leaves this helper, so the calling test runs on
    // without the text.
    static void SetText(CReportForm& form, int id, const char* text)
    {
        auto* edit = form.Controls().Get<QLineEdit>(id);
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromUtf8(text));
    }
    // Returns the ids from the top row down, so comparing the result checks the order as well as
    // the contents.
    static std::vector<uint32_t> Ids(const CAdvListbox& list)
    {
        std::vector<uint32_t> ids;
        for (int i = 1; i <= list.GetCount(); ++i)
            ids.push_back(list.GetItemId(i));
        return ids;
    }
    // Replaces the selection instead of adding to it. The order of the given rows has no effect:
    // {5, 2, 9} marks the same three rows as {2, 5, 9}.
    static void Select(CAdvListbox& list, std::vector<int> rows)
    {
        list.clearSelection();
        for (int r : rows)
            list.SetItemMark(r, 1);
    }
    static std::vector<int> Selected(const CAdvListbox& list)
    {
        std::vector<int> rows;
        for (int i = 1; i <= list.GetCount(); ++i)
            if (list.IsSelected(i))
                rows.push_back(i);
        return rows;
    }
    // As the user picks it.
    static void Choose(QComboBox& combo, int index)
    {
        // Setting the index from code never emits activated, which Qt keeps for a choice made by
        // the user. It is emitted by hand so that a pane listening for it reacts. The index counts
        // from 0, unlike the rows of the list boxes.
        combo.setCurrentIndex(index);
        emit combo.activated(index);
    }
    static void Press(CFormPane& pane, int id)
    {
        auto* button = pane.Controls().Get<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        // Qt ignores click() on a disabled button, so pressing one that is off changes nothing and
        // reports no failure here.
        button->click();
    }
    // An id the pane does not have gives false as well, the same answer as a disabled control.
    static bool IsEnabled(CFormPane& pane, int id)
    {
        QWidget* w = pane.GetDlgItem(id);
        return w && w->isEnabled();
    }
    // Adds a defect that has only a summary set and returns it for further changes. The check is
    // an EXPECT because ASSERT needs a function that returns void.
    CDefect* AddDefect(const std::string& summary)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }
    // Adds a user, or a customer when the flag is set. Both kinds live in the same table, and the
    // flag is what the detail pane sorts them by.
    void AddPerson(const char* first, bool customer)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName("Person");
        person->SetCustomerFlag(customer ? 1 : 0);
        ASSERT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
    }

    CQtEditorService editors;
    CReportService reports;
    CQtReportWindowService previews;
    CShellDocumentCommandService commands;
    CServiceGuards guards;  // last: ends before the doubles
};

// A refused save puts the focus in the field its warning names, from OK
// and from Escape's save question alike; the name is left as typed.
TEST_F(ReportEditorWindow, ARefusedSaveFocusesTheFieldItsWarningNames)
{
    const std::string noTitle = "Please enter a title for this report. The title appears at the top of the report "
                                "when it is displayed or printed.";
    const std::string noName = "Please enter a unique name for this report to disinguish it from other reports.";
    // One refused save: the name and title to type, the field that must get the focus, and the
    // warning. The warning is a reference to one of the two strings above, which outlive the
    // cases.
    struct Case {
        const char* name;
        const char* title;
        int field;
        const std::string& warning;
    };
    // Each case leaves exactly one of the two fields empty, so only one warning can apply and the
    // focus has one right place to go.
    const Case cases[] = {{"Weekly", "", IDC_REPORT_TITLE, noTitle}, {"", "Weekly", IDC_REPORT_NAME, noName}};
    const uint32_t before = doc->GetReportTable()->GetCount();
    for (bool escape : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(escape ? "Escape, Yes: " : "OK: ") + c.warning);
            // A QPointer turns null when its window is deleted. That lets the check after the
            // refused save tell a window that stayed from one that is gone, without touching freed
            // memory.
            QPointer<CReportFrame> frame = OpenNew(kReportDetail);
            ASSERT_FALSE(frame.isNull());
            CReportForm& form = frame->Form();
            SetText(form, IDC_REPORT_NAME, c.name);
            SetText(form, IDC_REPORT_TITLE, c.title);
            ui.Clear();
            if (escape) {
                // Escape with typed input asks whether to save. Yes leads into the same save that
                // OK starts, and so to the same warning.
                ui.Answer(IDYES);
                QTest::keyClick(form.Controls().Get<QLineEdit>(IDC_REPORT_NAME), Qt::Key_Escape);
            } else {
                form.Click(IDC_EDITOR_ADD);
            }
            ASSERT_FALSE(ui.Texts().empty());
            // The last message is compared because the Escape path shows its save question first
            // and the warning after it.
            EXPECT_EQ(ui.Texts().back(), c.warning);
            ASSERT_FALSE(frame.isNull()) << "the window stays";
            EXPECT_EQ(form.focusWidget(), form.GetDlgItem(c.field));
            EXPECT_EQ(form.Controls().Get<QLineEdit>(IDC_REPORT_NAME)->text().toStdString(), c.name);
            // The input is still unsaved, so closing may ask again; No lets the window go without
            // another attempt to save.
            ui.Answer(IDNO);
            frame->Close();
            // Qt puts off a deleteLater until an event loop runs, and the test has none. Sending
            // the deferred deletes by hand removes the closed window before the next pass opens
            // its own.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    // Four passes, two cases by two ways of saving, and not one of them may have added a record.
    EXPECT_EQ(doc->GetReportTable()->GetCount(), before);
}

// Tab goes from the name to the title: a space typed for the title never
// toggles Share, which follows the title.
TEST_F(ReportEditorWindow, TabGoesFromTheNameToTheTitleThenShare)
{
    QPointer<CReportFrame> frame = OpenNew(kReportList);
    ASSERT_FALSE(frame.isNull());
    CReportForm& form = frame->Form();
    auto* share = form.Controls().Get<QAbstractButton>(IDC_REPORT_SHARE);
    ASSERT_NE(share, nullptr);
    share->show();  // as a shared project's editor shows it
    // Compared with later instead of a fixed value, so the test holds whichever way the box
    // starts.
    const bool shared = share->isChecked();
    QWidget* name = form.GetDlgItem(IDC_REPORT_NAME);
    name->setFocus();
    // Focus reaches the widget through window activation events. Without this turn the focus check
    // below could still see no widget or the old one.
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), name);
    QTest::keyClick(name, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.GetDlgItem(IDC_REPORT_TITLE));
    // The keys go to whichever widget has the focus, not to the title by name. Had Tab landed on
    // Share, the space in "Open defects" would have toggled it.
    QTest::keyClicks(QApplication::focusWidget(), "Open defects");
    EXPECT_EQ(form.Controls().Get<QLineEdit>(IDC_REPORT_TITLE)->text().toStdString(), "Open defects");
    EXPECT_EQ(share->isChecked(), shared);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), share);
    ui.Answer(IDNO);
    frame->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Follows fields as they move between the two lists. A field is in one list at a time, so the
// checks compare ids on one side with the count on the other.
TEST_F(ReportEditorWindow, TheListPanesTwoLists)
{
    CReportFrame* frame = OpenNew(kReportList);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "Add List Report");
    auto* pane = dynamic_cast<CListReportPane*>(frame->Form().Pane());
    ASSERT_NE(pane, nullptr);
    CItemToTrackListbox& available = *pane->Available();
    CItemToTrackListbox& fields = *pane->InReport();
    ASSERT_EQ(available.GetCount(), kDefectColumnCount);
    EXPECT_FALSE(IsEnabled(*pane, IDC_LRP_ADD));

    // Add moves the selection to the end in list order; Add is then off.
    Select(available, {5, 2, 9});
    // In a list nobody has touched, row and id are the same number, so rows 2, 5 and 9 carry the
    // ids 2, 5 and 9.
    EXPECT_TRUE(IsEnabled(*pane, IDC_LRP_ADD));
    Press(*pane, IDC_LRP_ADD);
    EXPECT_EQ(Ids(fields), (std::vector<uint32_t>{2, 5, 9}));
    EXPECT_EQ(available.GetCount(), kDefectColumnCount - 3);
    EXPECT_FALSE(IsEnabled(*pane, IDC_LRP_ADD));

    // Up and Down move the selected rows and keep them selected.
    Select(fields, {2, 3});
    // Rows 2 and 3 hold the ids 5 and 9. Up moves both one row higher as a block, past the 2,
    // which turns 2, 5, 9 into 5, 9, 2. The selection follows the ids to rows 1 and 2, so the
    // button can be pressed again without selecting anew.
    EXPECT_TRUE(IsEnabled(*pane, IDC_LRP_UP));
    Press(*pane, IDC_LRP_UP);
    EXPECT_EQ(Ids(fields), (std::vector<uint32_t>{5, 9, 2}));
    EXPECT_EQ(Selected(fields), (std::vector<int>{1, 2}));
    Press(*pane, IDC_LRP_UP);  // the first cannot go higher
    // With the block already at the top, the selected rows must not trade places with each other
    // either.
    EXPECT_EQ(Ids(fields), (std::vector<uint32_t>{5, 9, 2}));
    Press(*pane, IDC_LRP_DOWN);
    EXPECT_EQ(Ids(fields), (std::vector<uint32_t>{2, 5, 9}));
    EXPECT_EQ(Selected(fields), (std::vector<int>{2, 3}));

    // Remove puts them back in number order.
    Select(fields, {1, 3});
    // Rows 1 and 3 are the ids 2 and 9, which leaves 5 alone in the report. The available list is
    // then one short of full, and sorted ids show that the two went back to their own places and
    // not to the end.
    Press(*pane, IDC_LRP_REMOVE);
    EXPECT_EQ(Ids(fields), (std::vector<uint32_t>{5}));
    const std::vector<uint32_t> back = Ids(available);
    EXPECT_EQ(back.size(), size_t(kDefectColumnCount - 1));
    EXPECT_TRUE(std::is_sorted(back.begin(), back.end()));

    // Another kind starts both lists again.
    auto* kind = pane->Controls().Get<QComboBox>(IDC_LRP_KIND);
    ASSERT_NE(kind, nullptr);
    // The kind's constant serves as the index in the combo box, so the constants and the box's
    // entries must keep the same order.
    Choose(*kind, kReportOnUsers);
    EXPECT_EQ(available.GetCount(), 8);
    EXPECT_EQ(fields.GetCount(), 0);
    // isVisibleTo asks whether the control would show if the pane did. The answer does not depend
    // on the window really being on screen.
    EXPECT_FALSE(pane->GetDlgItem(IDC_LRP_FILTER)->isVisibleTo(pane));

    // No fields: the message, and the editor stays with the input.
    SetText(frame->Form(), IDC_REPORT_NAME, "People");
    // Name and title are filled in so that the empty field list is the only thing left to refuse.
    SetText(frame->Form(), IDC_REPORT_TITLE, "All people");
    ui.Clear();
    frame->Form().Click(IDC_EDITOR_ADD);
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "You must add at least one field to the 'Fields in report' list to save this report."}));
    EXPECT_EQ(doc->GetReportTable()->GetCount(), 0u);
    EXPECT_EQ(frame->Form().Controls().Get<QLineEdit>(IDC_REPORT_NAME)->text(), QStringLiteral("People"));
    frame->Close();
}

// Una is no customer and must not appear once the kind is Customers; she is there to show that the
// list leaves people out.
TEST_F(ReportEditorWindow, TheDetailPaneListsTheChosenKindOnly)
{
    AddPerson("Una", false);
    AddPerson("Cora", true);
    AddPerson("Carl", true);
    CReportFrame* frame = OpenNew(kReportDetail);
    ASSERT_NE(frame, nullptr);
    auto* pane = dynamic_cast<CDetailReportPane*>(frame->Form().Pane());
    ASSERT_NE(pane, nullptr);
    // The kind a new pane starts with is narrowed by a filter. Customers are narrowed by All or
    // Selected instead, so the two sets of controls take turns being visible.
    EXPECT_TRUE(pane->GetDlgItem(IDC_DRP_FILTER)->isVisibleTo(pane));
    EXPECT_FALSE(pane->GetDlgItem(IDC_DRP_ALL_ITEMS)->isVisibleTo(pane));
    Choose(*pane->Controls().Get<QComboBox>(IDC_DRP_KIND), kReportOnCustomers);
    auto* all = pane->Controls().Get<QAbstractButton>(IDC_DRP_ALL_ITEMS);
    auto* some = pane->Controls().Get<QAbstractButton>(IDC_DRP_SELECTED_ITEMS);
    EXPECT_EQ(all->text(), QStringLiteral("All Customers"));
    EXPECT_EQ(some->text(), QStringLiteral("Selected Customers"));
    EXPECT_FALSE(pane->GetDlgItem(IDC_DRP_FILTER)->isVisibleTo(pane));
    // All is the starting choice, and the list of people has no use until Selected is picked.
    EXPECT_FALSE(pane->Items()->isVisibleTo(pane));
    some->click();
    EXPECT_TRUE(pane->Items()->isVisibleTo(pane));
    std::vector<std::string> names;
    for (int i = 1; i <= pane->Items()->GetCount(); ++i)
        names.push_back(pane->Items()->GetItemText(i));
    ASSERT_EQ(names.size(), 2u);
    // Only the first names are searched for, so neither the order of the rows nor the way a full
    // name is written matters.
    for (const std::string& n : names)
        EXPECT_TRUE(n.find("Cora") != std::string::npos || n.find("Carl") != std::string::npos) << n;

    // Check one and save: the definition chose that customer.
    pane->Items()->SetChecked(2, true);
    SetText(frame->Form(), IDC_REPORT_NAME, "Customers");
    SetText(frame->Form(), IDC_REPORT_TITLE, "One customer");
    frame->Form().Click(IDC_EDITOR_ADD);
    ASSERT_EQ(doc->GetReportTable()->GetCount(), 1u);
    auto* saved = dynamic_cast<CDetailReport*>(doc->GetReportTable()->RecordAt(1));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetReportOn(), kReportOnCustomers);
    EXPECT_FALSE(saved->GetAllItems());
    EXPECT_EQ(saved->GetChosenIds().size(), 1u);
    // The form is ready for the next one.
    EXPECT_TRUE(frame->Form().Controls().Get<QLineEdit>(IDC_REPORT_NAME)->text().isEmpty());
    frame->Close();
}

TEST_F(ReportEditorWindow, ViewModeDisablesEveryControlAndOKCloses)
{
    // The report is built in code and added to the table, so the view can be tested without going
    // through the add form.
    auto* report = new CListReport(doc);
    report->SetName("Seen");
    report->SetTitle("Seen report");
    // Stored out of number order on purpose: the pane must show 2 before 1, as saved, and not sort
    // the fields.
    report->SetFieldIds({2, 1});
    ASSERT_EQ(doc->GetReportTable()->AddRecord(report), dbOK);
    QPointer<CReportFrame> frame = OpenOn(kEditorModeViewRecord, report);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "View List Report");
    auto* pane = dynamic_cast<CListReportPane*>(frame->Form().Pane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(Ids(*pane->InReport()), (std::vector<uint32_t>{2, 1}));
    for (int id : {IDC_LRP_KIND, IDC_LRP_FILTER, IDC_LRP_AVAILABLE, IDC_LRP_FIELDS, IDC_LRP_GRID, IDC_LRP_ADD,
                   IDC_LRP_REMOVE, IDC_LRP_UP, IDC_LRP_DOWN})
        EXPECT_FALSE(IsEnabled(*pane, id)) << id;
    Select(*pane->InReport(), {1});
    EXPECT_FALSE(IsEnabled(*pane, IDC_LRP_UP));
    EXPECT_FALSE(IsEnabled(frame->Form(), IDC_REPORT_NAME));
    EXPECT_FALSE(IsEnabled(frame->Form(), IDC_REPORT_TITLE));
    frame->Form().Click(IDC_EDITOR_ADD);
    QCoreApplication::processEvents();
    // The closed window may be deleted already or only hidden and waiting for deletion; either
    // counts as closed.
    EXPECT_TRUE(frame.isNull() || !frame->isVisible());
}

TEST_F(ReportEditorWindow, ADetailReportInViewModeShowsItsSettingsDisabled)
{
    AddPerson("Una", false);
    AddPerson("Vic", false);
    auto* report = new CDetailReport(doc);
    report->SetName("Team");
    report->SetTitle("The team");
    report->SetReportOn(kReportOnUsers);
    report->SetAllItems(false);
    report->SetSeparatePages(false);
    // Vic was added last, so the last row is his. Counting from the end works however many users
    // the project came with.
    const uint32_t vic = doc->GetUserTable()->RecordAt(doc->GetUserTable()->GetCount())->GetId();
    report->SetChosenItems({vic});
    ASSERT_EQ(doc->GetReportTable()->AddRecord(report), dbOK);
    QPointer<CReportFrame> frame = OpenOn(kEditorModeViewRecord, report);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "View Detail Report");
    auto* pane = dynamic_cast<CDetailReportPane*>(frame->Form().Pane());
    ASSERT_NE(pane, nullptr);
    for (int id : {IDC_DRP_KIND, IDC_DRP_FILTER, IDC_DRP_ALL_ITEMS, IDC_DRP_SELECTED_ITEMS, IDC_DRP_LIST, IDC_DRP_ALL,
                   IDC_DRP_NONE, IDC_DRP_PAGE_BREAK})
        EXPECT_FALSE(IsEnabled(*pane, id)) << id;
    EXPECT_EQ(pane->Controls().Get<QComboBox>(IDC_DRP_KIND)->currentIndex(), kReportOnUsers);
    EXPECT_TRUE(pane->Controls().Get<QAbstractButton>(IDC_DRP_SELECTED_ITEMS)->isChecked());
    EXPECT_FALSE(pane->Controls().Get<QAbstractButton>(IDC_DRP_PAGE_BREAK)->isChecked());
    // Compares ids, not row numbers, so the check holds wherever Vic stands in the list.
    EXPECT_EQ(pane->Items()->GetCheckedIds(), (std::vector<uint32_t>{vic}));
    frame->Form().Click(IDC_EDITOR_ADD);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame.isNull() || !frame->isVisible());
}

// Takes one report the whole way: made through the menu command, saved, printed to a PDF, drawn
// into an image and previewed.
TEST_F(ReportEditorWindow, AListReportMadeInTheEditorPrintsAndPreviews)
{
    for (const char* s : {"Crash on save", "Slow start", "Wrong colour", "Lost window"})
        AddDefect(s);
    ASSERT_TRUE(doc->OnCommand(ID_CREATE_REPORT_LIST));
    // The command returns no window, so the editor it opened is found as the active one in the
    // main window's document area.
    QMdiSubWindow* active = MDIClient() ? MDIClient()->activeSubWindow() : nullptr;
    auto* frame = dynamic_cast<CReportFrame*>(active);
    ASSERT_NE(frame, nullptr);
    auto* pane = dynamic_cast<CListReportPane*>(frame->Form().Pane());
    ASSERT_NE(pane, nullptr);
    Select(*pane->Available(), {1, 2, 6});  // No., Summary, Status
    Press(*pane, IDC_LRP_ADD);
    pane->Controls().Get<QAbstractButton>(IDC_LRP_GRID)->setChecked(true);
    SetText(frame->Form(), IDC_REPORT_NAME, "All defects");
    SetText(frame->Form(), IDC_REPORT_TITLE, "Every defect of the project");
    // Writes a picture of the window when the environment variable names a file, and does nothing
    // otherwise. The similar blocks further down work the same way, and no check depends on them.
    if (const char* shot = std::getenv("ORV_REPORT_EDITOR_PNG"))
        frame->grab().save(QString::fromLocal8Bit(shot));
    frame->Form().Click(IDC_EDITOR_ADD);
    ASSERT_EQ(doc->GetReportTable()->GetCount(), 1u);
    auto* report = dynamic_cast<CListReport*>(doc->GetReportTable()->RecordAt(1));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->GetFieldIds(), (std::vector<uint32_t>{1, 2, 6}));
    EXPECT_TRUE(report->GetGridLines());
    frame->Close();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    CPdfPrintService printer(path);
    // Declared after the printer, so it ends first and takes the printer out of service before the
    // printer is destroyed.
    CServiceGuard printGuard(SetPrintService, &printer);
    report->Print();
    printer.Finish();
    EXPECT_EQ(printer.dialogs, 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Counts page objects in the raw PDF. The character after "/Page" must not be an s, so "/Type
    // /Page" counts but the page tree's "/Type /Pages" does not. Latin-1 maps each byte to one
    // character, which lets binary data be searched as text.
    EXPECT_GE(QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 1);

    // The same output drawn on paper has ink: the pages are not blank.
    auto page = report->Generate(0);
    auto* band = dynamic_cast<CListReportBand*>(page.get());
    ASSERT_NE(band, nullptr);
    // One record for each of the four defects, since the report has no filter set.
    EXPECT_EQ(band->GetRecords().size(), 4u);
    // Letter paper at 96 dots per inch: 8.5 by 96 is 816 and 11 by 96 is 1056. The context below
    // gets the same resolution.
    QImage paper(816, 1056, QImage::Format_RGB32);
    paper.fill(Qt::white);
    {
        QPainter painter(&paper);
        CQtDrawContext dc(painter, 96, 96);
        // Pages are numbered from 1, and the split into pages is worked out with this context
        // before page 1 is drawn. The painter ends with the block, so the drawing is finished when
        // Ink reads the image.
        band->Paginate(dc);
        band->DrawPageHeader(dc, 1);
        band->DrawPageBody(dc, 1);
        band->DrawPageFooter(dc, 1);
    }
    EXPECT_TRUE(Ink(paper));

    // Preview: a preview frame titled with the report's name.
    report->Preview();
    auto* preview = dynamic_cast<CPrintPreviewFrame*>(MDIClient()->activeSubWindow());
    ASSERT_NE(preview, nullptr);
    EXPECT_NE(preview->GetTitle().find("All defects"), std::string::npos) << preview->GetTitle();
    if (const char* shot = std::getenv("ORV_REPORT_PREVIEW_PNG")) {
        preview->resize(900, 700);
        QCoreApplication::processEvents();
        preview->grab().save(QString::fromLocal8Bit(shot));
    }
    preview->Close();
}

TEST_F(ReportEditorWindow, TheReleaseNotesDialogShowsAndStoresTheSettings)
{
    // Declared before the dialog, which writes its answers back into this same object; it has to
    // live as long as the dialog uses it.
    ReleaseNotesSettings settings;
    settings.fromVersion = "1.0";
    settings.onlySelected = true;
    settings.newestFirst = true;
    CReleaseNotesDlg dialog;
    dialog.SetSettings(*doc, settings, false);
    // Called directly, so the controls are filled without showing the dialog and waiting for an
    // answer.
    ASSERT_TRUE(dialog.OnInitDialog());
    auto* only = dialog.Controls().Get<QAbstractButton>(IDC_RN_ONLY_SELECTED);
    ASSERT_NE(only, nullptr);
    // Nothing selected in the defect list: the box is off and cannot be set.
    EXPECT_FALSE(only->isEnabled());
    EXPECT_FALSE(only->isChecked());
    EXPECT_TRUE(dialog.Controls().Get<QAbstractButton>(IDC_RN_NEWEST_FIRST)->isChecked());
    EXPECT_EQ(dialog.Controls().Get<QLineEdit>(IDC_RN_PREFIX)->text(), QStringLiteral("- "));
    auto* filter = dialog.Controls().Get<QComboBox>(IDC_RN_FILTER);
    auto* product = dialog.Controls().Get<QComboBox>(IDC_RN_PRODUCT);
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(filter->currentText(), QStringLiteral("Not Filtered"));
    EXPECT_EQ(product->currentText(), QStringLiteral("All Products"));
    if (const char* shot = std::getenv("ORV_RELEASE_NOTES_DIALOG_PNG")) {
        dialog.adjustSize();
        dialog.grab().save(QString::fromLocal8Bit(shot));
    }
    dialog.Controls().Get<QLineEdit>(IDC_RN_THROUGH)->setText(QString(40, QLatin1Char('9')));
    dialog.StoreControls();
    // Forty digits were typed and 31 are kept: a longer version is cut, not refused.
    EXPECT_EQ(settings.throughVersion, std::string(31, '9'));
    EXPECT_EQ(settings.fromVersion, "1.0");
    // The setting came in as true, but the box was forced off because nothing is selected, and
    // storing writes back what the box shows.
    EXPECT_FALSE(settings.onlySelected);
    // Id 0 stands for the first choices seen above, "Not Filtered" and "All Products".
    EXPECT_EQ(settings.filterId, 0u);
    EXPECT_EQ(settings.productId, 0u);
}

TEST_F(ReportEditorWindow, TheReleaseNotesWindowSavesTheSameBytes)
{
    CDefect* defect = AddDefect("Notes");
    // A bare carriage return separates the lines inside a long text. The generated notes turn it
    // into a carriage return and line feed, as the expected string shows.
    CLongText body("Fixed the crash\rwhen saving");
    defect->AddEvent(std::make_unique<CReleaseNotesEvent>(0, 0, &body, "1.2"));
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defect), dbOK);
    ReleaseNotesSettings settings;
    CMemFile text;
    GenerateReleaseNotes(*doc, settings, text, 0, nullptr);
    const std::string expected(text.Bytes().begin(), text.Bytes().end());
    // The prefix goes before the first line of a note only; "when saving" continues the same note
    // and gets none.
    EXPECT_EQ(expected, "version 1.2\r\n--------------\r\n- Fixed the crash\r\nwhen saving\r\n");
    CTextViewFrame* window = ShowReleaseNotes(*doc, text);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), "Release Notes");
    const std::string path = dir.Path() + "/notes.txt";
    // The answer for the file dialog is set before SaveAs asks for it.
    files.Answer(path);
    ASSERT_TRUE(window->TextView().SaveAs());
    // Binary mode keeps the line ends as written. Text mode on Windows would turn each "\r\n" into
    // "\n" and the comparison would fail.
    std::ifstream in(path, std::ios::binary);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), expected);
    window->Close();
}

TEST_F(ReportEditorWindow, ATrendReportMadeInTheEditorKeepsItsChoices)
{
    ASSERT_TRUE(doc->OnCommand(ID_CREATE_REPORT_TREND));
    auto* frame = dynamic_cast<CReportFrame*>(MDIClient()->activeSubWindow());
    ASSERT_NE(frame, nullptr);
    auto* pane = dynamic_cast<CTrendReportPane*>(frame->Form().Pane());
    ASSERT_NE(pane, nullptr);
    Press(*pane, IDC_TREND_STATE_BY_FIELD);
    Choose(*pane->Controls().Get<QComboBox>(IDC_TREND_STATE), 1);  // Fixed
    Choose(*pane->Controls().Get<QComboBox>(IDC_TREND_FIELD), 1);  // Priority
    Choose(*pane->Controls().Get<QComboBox>(IDC_TREND_UNIT), 2);   // Months
    // A click toggles the box, which starts checked, so one press turns the totals off.
    Press(*pane, IDC_TREND_TOTALS);  // off
    SetText(frame->Form(), IDC_REPORT_NAME, "Fixes");
    SetText(frame->Form(), IDC_REPORT_TITLE, "Fixes by priority");
    if (const char* shot = std::getenv("ORV_TREND_EDITOR_PNG")) {
        QCoreApplication::processEvents();
        frame->grab().save(QString::fromLocal8Bit(shot));
    }
    // The period's boxes: text that is no date and a period that ends before
    // it starts are refused; without dates the editor asks, and No keeps it
    // open.
    auto typeDate = [&](int id, const std::string& text) {
        pane->Controls().Get<CDateEdit>(id)->setText(QString::fromStdString(text));
    };
    typeDate(IDC_TREND_FROM, "soon");
    ui.Clear();
    frame->Form().Click(IDC_EDITOR_ADD);
    ASSERT_EQ(ui.shown.size(), 1u);
    // rfind from position 0 gives 0 only when the text starts with the phrase. The rest of the
    // message is an example date and is left unchecked.
    EXPECT_EQ(ui.shown[0].text.rfind("\"soon\" is not a date. Type a date such as ", 0), 0u) << ui.shown[0].text;
    // DateText writes the dates in the form the editor reads, so the test does not fix one date
    // format. The tenth to the first of March runs backwards.
    typeDate(IDC_TREND_FROM, DateText(DateToSeconds(2026, 3, 10, 0, 0, 0)));
    typeDate(IDC_TREND_THROUGH, DateText(DateToSeconds(2026, 3, 1, 0, 0, 0)));
    ui.Clear();
    frame->Form().Click(IDC_EDITOR_ADD);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The period ends before it starts. Type a \"through\" date on or "
                                                   "after the first date."});
    typeDate(IDC_TREND_FROM, "");
    typeDate(IDC_TREND_THROUGH, "");
    ui.Clear();
    ui.Answer(IDNO);
    frame->Form().Click(IDC_EDITOR_ADD);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "The period has no dates: the report will run from the day the first defect was "
                                "found to the last day with an event. Save it without dates?");
    EXPECT_EQ(ui.shown[0].buttons, MsgButtons::yesNo);
    // None of the three attempts so far, two refused and one answered with No, may have left a
    // record.
    EXPECT_EQ(doc->GetReportTable()->GetCount(), 0u);
    ui.Clear();
    ui.Answer(IDYES);
    frame->Form().Click(IDC_EDITOR_ADD);
    ASSERT_EQ(doc->GetReportTable()->GetCount(), 1u);
    auto* report = dynamic_cast<CTrendReport*>(doc->GetReportTable()->RecordAt(1));
    ASSERT_NE(report, nullptr);
    // Starts from the default settings and changes only what was picked, so the comparison also
    // catches a setting the editor altered by itself. The saved choices count from 1 and the combo
    // boxes from 0: index 1 is stored as 2, and the unit's index 2 as 3.
    CTrendSettings expected;
    expected.reportOn = kTrendStateByField;
    expected.stateChoice = 2;
    expected.fieldChoice = 2;
    expected.unit = 3;
    expected.includeTotals = 0;
    EXPECT_EQ(report->Settings(), expected);
    EXPECT_EQ(report->GetTitle(), "Fixes by priority");
    frame->Close();

    // The record belongs to the document's table and outlives the editor that made it, so it can
    // be opened again here.
    QPointer<CReportFrame> view = OpenOn(kEditorModeViewRecord, report);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetTitle(), "View Trend Report");
    auto* shown = dynamic_cast<CTrendReportPane*>(view->Form().Pane());
    ASSERT_NE(shown, nullptr);
    // The way back must take the 1 off again: the stored 2 shows as index 1 and the stored 3 as
    // index 2.
    EXPECT_EQ(shown->Controls().Get<QComboBox>(IDC_TREND_STATE)->currentIndex(), 1);
    EXPECT_EQ(shown->Controls().Get<QComboBox>(IDC_TREND_UNIT)->currentIndex(), 2);
    // Goes through the ids the pane itself registered, so a control added later is covered without
    // a change here.
    for (int id : shown->Controls().Ids())
        EXPECT_FALSE(shown->GetDlgItem(id)->isEnabled()) << id;
    view->Close();
}

TEST_F(ReportEditorWindow, ADistributionReportMadeInTheEditorKeepsItsChoices)
{
    ASSERT_TRUE(doc->OnCommand(ID_CREATE_REPORT_DISTRIBUTION));
    auto* frame = dynamic_cast<CReportFrame*>(MDIClient()->activeSubWindow());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "Add Distribution Report");
    auto* pane = dynamic_cast<CDistributionReportPane*>(frame->Form().Pane());
    ASSERT_NE(pane, nullptr);
    // Picks the by-field kind first, as the combo box set next belongs to it.
    Press(*pane, IDC_DIST_BY_FIELD);
    Choose(*pane->Controls().Get<QComboBox>(IDC_DIST_FOUND_BY_FIELD), 5);  // Test Configuration
    SetText(frame->Form(), IDC_REPORT_NAME, "Configs");
    SetText(frame->Form(), IDC_REPORT_TITLE, "Defects by configuration");
    frame->Form().Click(IDC_EDITOR_ADD);
    ASSERT_EQ(doc->GetReportTable()->GetCount(), 1u);
    auto* report = dynamic_cast<CDistributionReport*>(doc->GetReportTable()->RecordAt(1));
    ASSERT_NE(report, nullptr);
    CDistributionSettings expected;
    expected.reportOn = kDistributionByField;
    // Counted from 1 like the trend choices: index 5 in the box is stored as 6.
    expected.foundByField = 6;
    EXPECT_EQ(report->Settings(), expected);
    frame->Close();
}

}  // namespace
