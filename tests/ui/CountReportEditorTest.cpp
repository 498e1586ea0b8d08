// Trend and distribution definitions made in the report editor on a real
// project, as the user picks their settings, and opened again to view.
#include "UiTestSupport.h"
#include "app/DBDoc.h"
#include "foundation/ItemArray.h"
#include "reports/DistributionReport.h"
#include "reports/ReportService.h"
#include "reports/TrendReport.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "store/DBRecordList.h"
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/DefectEditor.h"
#include "ui/editors/ReportEditor.h"
#include "ui/reports/CountReportPanes.h"
#include "ui/reports/QtReportWindows.h"
#include "ui/shell/DocumentCommandService.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// A fixture that opens a new project with the real editor and report services in place, and drives
// the editor's controls by their ids, so that settings take the same path as a user's choices.
class CountReportEditor : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        SetEditorService(&editors);
        SetReportService(&reports);
        SetReportWindowService(&previews);
        SetDocumentCommandService(&commands);
        // A fatal failure inside a called function only returns from that function; the wrapper
        // makes it stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("counts.ovr", 1100, 900, [](CNewProjectWindows&) {}));
    }
    void TearDown() override
    {
        // The answer is set before the project closes, so a question about unsaved changes is met
        // with No. The services are taken away only after the close, because windows may use them
        // until then.
        ui.Answer(IDNO);
        CloseNewProject();
        SetDocumentCommandService(nullptr);
        SetReportWindowService(nullptr);
        SetReportService(nullptr);
        SetEditorService(nullptr);
    }
    // The command reports only that it was handled, so the new window is found as the active one
    // in the main window's area. The result is null when there is no such area or the active
    // window is no report editor, and callers must check it.
    CReportFrame* Created(uint32_t command)
    {
        EXPECT_TRUE(doc->OnCommand(command));
        QMdiSubWindow* active = MDIClient() ? MDIClient()->activeSubWindow() : nullptr;
        return dynamic_cast<CReportFrame*>(active);
    }
    static void Name(CReportForm& form, const char* name, const char* title)
    {
        form.Controls().Get<QLineEdit>(IDC_REPORT_NAME)->setText(QString::fromUtf8(name));
        form.Controls().Get<QLineEdit>(IDC_REPORT_TITLE)->setText(QString::fromUtf8(title));
    }
    // Setting the index in code does not make Qt send activated, which it keeps for a choice by
    // the user, so the signal is sent by hand. The index counts from 0.
    static void Choose(CFormPane& pane, int id, int index)
    {
        auto* combo = pane.Controls().Get<QComboBox>(id);
        ASSERT_NE(combo, nullptr) << id;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static void Click(CFormPane& pane, int id)
    {
        auto* button = pane.Controls().Get<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // The editor takes its records from a browse list, here with the one record as its only item.
    // Items are pointers, hence the element size and the address of item instead of the record.
    CReportFrame* OpenOn(uint16_t mode, CDBRecord* record)
    {
        auto* browse = new CItemArray(sizeof(void*), 0);
        void* item = record;
        browse->InsertItemsAt(1, kLastPosition, &item, 0);
        return OpenReportEditor(*doc, mode, browse, 1, true, 0);
    }

    // These outlive TearDown, which clears the pointers to them first.
    CQtEditorService editors;
    CReportService reports;
    CQtReportWindowService previews;
    CShellDocumentCommandService commands;
};

TEST_F(CountReportEditor, ATrendReportMadeInTheEditorKeepsItsChoices)
{
    CReportFrame* frame = Created(ID_CREATE_REPORT_TREND);
    ASSERT_NE(frame, nullptr);
    auto* pane = dynamic_cast<CTrendReportPane*>(frame->Form().Pane());
    ASSERT_NE(pane, nullptr);
    Click(*pane, IDC_TREND_STATE_BY_FIELD);
    Choose(*pane, IDC_TREND_STATE, 1);  // Fixed
    Choose(*pane, IDC_TREND_FIELD, 1);  // Priority
    Choose(*pane, IDC_TREND_UNIT, 2);   // Months
    Click(*pane, IDC_TREND_TOTALS);     // off
    Name(frame->Form(), "Fixes", "Fixes by priority");
    // When the variable names a file, a picture of the editor is saved there; nothing is checked.
    // Pending events run first, so that the window is painted.
    if (const char* shot = std::getenv("ORV_TREND_EDITOR_PNG")) {
        QCoreApplication::processEvents();
        frame->grab().save(QString::fromLocal8Bit(shot));
    }
    frame->Form().Click(IDC_EDITOR_ADD);
    ASSERT_EQ(doc->GetReportTable()->GetCount(), 1u);
    auto* report = dynamic_cast<CTrendReport*>(doc->GetReportTable()->RecordAt(1));
    ASSERT_NE(report, nullptr);
    // Settings not assigned here keep their defaults, so the comparison also catches a choice that
    // changed something else. Stored choices count from 1 and combo rows from 0: row 1 is stored
    // as 2, and the months in row 2 as 3.
    CTrendSettings expected;
    expected.reportOn = kTrendStateByField;
    expected.stateChoice = 2;
    expected.fieldChoice = 2;
    expected.unit = 3;
    expected.includeTotals = 0;
    EXPECT_EQ(report->Settings(), expected);
    EXPECT_EQ(report->GetTitle(), "Fixes by priority");
    frame->Close();

    // The QPointer turns null if the window is deleted, so a stale pointer cannot pass the check
    // below.
    QPointer<CReportFrame> view = OpenOn(kEditorModeViewRecord, report);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetTitle(), "View Trend Report");
    auto* shown = dynamic_cast<CTrendReportPane*>(view->Form().Pane());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Controls().Get<QComboBox>(IDC_TREND_STATE)->currentIndex(), 1);
    EXPECT_EQ(shown->Controls().Get<QComboBox>(IDC_TREND_UNIT)->currentIndex(), 2);
    // Viewing must disable every control of the pane, so the loop takes the ids from the pane
    // itself and also covers controls added later.
    for (int id : shown->Controls().Ids())
        EXPECT_FALSE(shown->GetDlgItem(id)->isEnabled()) << id;
    view->Close();
}

TEST_F(CountReportEditor, ADistributionReportMadeInTheEditorKeepsItsChoices)
{
    CReportFrame* frame = Created(ID_CREATE_REPORT_DISTRIBUTION);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "Add Distribution Report");
    auto* pane = dynamic_cast<CDistributionReportPane*>(frame->Form().Pane());
    ASSERT_NE(pane, nullptr);
    Click(*pane, IDC_DIST_BY_FIELD);
    Choose(*pane, IDC_DIST_FOUND_BY_FIELD, 5);  // Test Configuration
    Name(frame->Form(), "Configs", "Defects by configuration");
    frame->Form().Click(IDC_EDITOR_ADD);
    ASSERT_EQ(doc->GetReportTable()->GetCount(), 1u);
    auto* report = dynamic_cast<CDistributionReport*>(doc->GetReportTable()->RecordAt(1));
    ASSERT_NE(report, nullptr);
    CDistributionSettings expected;
    expected.reportOn = kDistributionByField;
    // Row 5 of the combo, counted from 0, is stored as 6.
    expected.foundByField = 6;
    EXPECT_EQ(report->Settings(), expected);
    frame->Close();
}

}  // namespace
