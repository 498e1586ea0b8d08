// The ways in to the exchange: File > Export and File > Import of the
// document, and the Export operation of a list window, through the real
// main frame, document and list window.
#include "app/DBDoc.h"
#include "tests/support/FixedKeyboardState.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/RecordingUserInterface.h"
#include "app/OrvantileApp.h"
#include "tests/support/RecordingServices.h"
#include "foundation/ItemArray.h"
#include "model/SystemConfig.h"
#include "platform/FileDialogs.h"
#include "platform/Keyboard.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "resources/CommandIds.h"
#include "ui/framework/MainFrame.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/shell/AppWindows.h"
#include "tests/ui/NewProjectWindows.h"
#include "filters/Filter.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "reports/DetailReport.h"
#include "reports/ReportService.h"
#include "tests/support/FileBytes.h"
#include "ui/exchange/ExchangeWindows.h"
#include "ui/exchange/ExportDialog.h"
#include "ui/lists/DefectListFrame.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>

namespace {

// Checks what reaches the exchange service, and what lands in the file, when the export and import
// commands run. The tests come in two groups: one puts a recording double in the service's place
// and compares the calls it stored, the other uses the real service, works the Export dialog from
// a timer and compares the text written. Both fixtures install their services before they open the
// project and close it again in TearDown. The list window a test opens decides which kind of
// record is exported.
class CRecordingExchange : public IExchangeService {
public:
    // Holds copies of the pointer lists, so a call can be examined after the caller's vectors are
    // gone. The records themselves stay with the document.
    struct Call {
        std::string what;
        std::vector<CDBRecord*> records;
        // Tells a null list from an empty one, since records is empty in both cases.
        bool given = false;
        uint32_t kind = 0;
        std::vector<CDBRecord*> shown;
    };
    bool CanExport() override { return true; }
    bool CanImport() override { return true; }
    void Export(CDBDoc&, const std::vector<CDBRecord*>* records, uint32_t kind,
                const std::vector<CDBRecord*>* shown) override
    {
        // The braces fill Call in the order of its fields. A null shown is stored as an empty list
        // and, unlike records, leaves no flag behind.
        calls.push_back({"Export", records ? *records : std::vector<CDBRecord*>{}, records != nullptr, kind,
                         shown ? *shown : std::vector<CDBRecord*>{}});
    }
    void ExportComments(CDBDoc&, const std::vector<CDBRecord*>* defects) override
    {
        calls.push_back({"Comments", defects ? *defects : std::vector<CDBRecord*>{}, defects != nullptr, 0, {}});
    }
    void Import(CDBDoc&) override { calls.push_back({"Import", {}, false, 0, {}}); }
    std::vector<Call> calls;
};

class ExchangeWiring : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        guards.Install(SetListWindowService, &lists);
        guards.Install(SetExchangeService, &exchange);
        // A fatal failure inside a called function ends only that function. The wrapper makes it
        // end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("wiring.ovr"));
    }
    void TearDown() override
    {
        CloseNewProject();
    }

    CQtListWindowService lists;
    CRecordingExchange exchange;
    CServiceGuards guards;  // last: ends before the doubles
};

// Runs the same command twice in one window: without a selection the service gets a null list,
// with one record selected it gets just that record.
TEST_F(ExchangeWiring, ListWindowExportGivesItsSelectionAndKind)
{
    ASSERT_TRUE(frame->Commands().Execute(ID_VIEW_TEST_CONFIGS));
    auto* list = dynamic_cast<CConfigListFrame*>(doc->GetListWindow(kListTestConfigs));
    ASSERT_NE(list, nullptr);
    CSystemConfig* configs[2];
    for (int i = 0; i < 2; ++i) {
        configs[i] = new CSystemConfig(doc);
        configs[i]->SetName(i ? "Second" : "First");
        ASSERT_EQ(doc->GetConfigTable()->AddRecord(configs[i]), 0u);
        // The list window is already open at this point, so the document has to announce each
        // record added to the table behind it.
        doc->NotifyConfigAdded(configs[i]);
    }
    QApplication::processEvents();
    ASSERT_TRUE(frame->Router().Update(ID_EXPORT).IsEnabled());
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));  // nothing selected: none given
    // The elements are pointer-sized, so the insert takes the address of a variable that holds the
    // record pointer, not the record's own address.
    CItemArray chosen(sizeof(void*), 0);
    void* item = configs[1];
    chosen.InsertItemsAt(1, kLastPosition, &item, 0);
    list->SelectRecords(chosen, true);
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));
    // Fatal on purpose, because the lines below index calls[0] and calls[1].
    ASSERT_EQ(exchange.calls.size(), 2u);
    EXPECT_EQ(exchange.calls[0].what, "Export");
    EXPECT_FALSE(exchange.calls[0].given);
    EXPECT_EQ(exchange.calls[0].kind, kKindTestConfig);
    EXPECT_TRUE(exchange.calls[1].given);
    EXPECT_EQ(exchange.calls[1].records, std::vector<CDBRecord*>{configs[1]});
}

// Only the defect list turns Shift into the comment export (the defect list
// window itself is not built yet; the test configuration list stands in).
TEST_F(ExchangeWiring, ShiftOutsideTheDefectListStillExports)
{
    ASSERT_TRUE(frame->Commands().Execute(ID_VIEW_TEST_CONFIGS));
    QApplication::processEvents();
    KeyModifiers shift;
    shift.shift = true;
    CFixedKeyboardState keys(shift);
    // Declared after keys and therefore destroyed before it, so the service does not outlast the
    // object it points to.
    CServiceGuard keyboardGuard(SetKeyboardState, &keys);
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));
    ASSERT_EQ(exchange.calls.size(), 1u);
    EXPECT_EQ(exchange.calls[0].what, "Export");
    EXPECT_EQ(exchange.calls[0].kind, kKindTestConfig);
}

// With no list window open, Export falls back to the defect kind and gives no list of records.
TEST_F(ExchangeWiring, DocumentCommandsWithoutAListWindow)
{
    ASSERT_TRUE(frame->Router().Update(ID_IMPORT).IsEnabled());
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));
    ASSERT_TRUE(frame->Commands().Execute(ID_IMPORT));
    ASSERT_EQ(exchange.calls.size(), 2u);
    EXPECT_EQ(exchange.calls[0].what, "Export");
    EXPECT_FALSE(exchange.calls[0].given);
    EXPECT_EQ(exchange.calls[0].kind, kKindDefect);
    EXPECT_EQ(exchange.calls[1].what, "Import");
}

// The Export dialog as a list window opens it, with the real exchange
// service: what a window without a selection exports.
class ListExport : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        guards.Install(SetListWindowService, &lists);
        guards.Install(SetExchangeService, &exchange);
        guards.Install(SetReportService, &reports);
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("lists.ovr"));
    }
    void TearDown() override
    {
        CloseNewProject();
    }
    // File > Export in the active window; in the dialog it opens, the kind
    // at kindPosition (when given) and only the field named field ticked.
    std::string Export(const std::string& field, int kindPosition = -1, std::vector<std::string>* names = nullptr)
    {
        // Each call writes to a new name, out1.txt, then out2.txt, so the text read back cannot
        // come from an earlier export.
        const std::string path = dir.File("out" + std::to_string(++exports) + ".txt");
        bool opened = false;
        // Must be set before the command runs: the modal dialog holds up Execute, and the timer
        // fires in the dialog's own event loop. The captured locals are still alive then, as
        // Execute has not returned.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CExportDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            opened = true;
            // Callers leave the list without a selection, so there is nothing this box could
            // restrict the export to.
            EXPECT_FALSE(dialog->SelectedOnly()->isEnabled());
            if (kindPosition >= 0) {
                dialog->KindBox()->setCurrentIndex(kindPosition);
                // Qt sends activated only for a choice made by the user, not for setCurrentIndex,
                // so it is emitted by hand.
                emit dialog->KindBox()->activated(kindPosition);
            }
            // Comes after the change of kind, so the entries are those of the kind chosen. Names
            // receives every entry in order, ticked or not.
            for (FieldListEntry& e : dialog->Session().Settings().entries) {
                e.flag = field == e.name;
                if (names)
                    names->push_back(e.name);
            }
            // The path has to be ready before accept lets the export go on.
            files.Answer(path);
            dialog->accept();
        });
        EXPECT_TRUE(frame->Commands().Execute(ID_EXPORT));
        // Catches the case where the dialog never came up, or where the ASSERT in the timer left
        // only the lambda.
        EXPECT_TRUE(opened);
        return ReadFileText(path);
    }
    CDefect* AddDefect(uint32_t number, const std::string& summary)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetNumber(number);
        defect->SetSummary(summary);
        CLongText notes;
        notes.SetString("about " + summary);
        defect->AddEvent(std::make_unique<CCommentEvent>(0, kDateNotSet, &notes));
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        doc->NotifyDefectAdded(defect);
        return defect;
    }
    void AddPerson(const std::string& name, bool customer)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(name);
        person->SetCustomerFlag(customer ? 1 : 0);
        ASSERT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        doc->NotifyUserAdded(person);
    }

    CQtListWindowService lists;
    CQtExchangeService exchange;
    CReportService reports;
    int exports = 0;
    CServiceGuards guards;  // last: ends before the doubles
};

TEST_F(ListExport, TheFilteredDefectListAndTheCustomerListExportWhatTheyShow)
{
    AddDefect(1, "one");
    AddDefect(150, "one fifty");
    AddDefect(160, "one sixty");
    auto* hundreds = new CFilter(doc);
    hundreds->SetName("Hundreds");
    // The bounds 100 and 199 let 150 and 160 through and hold back 1.
    hundreds->Restrictions().number = {1, 100, 199};
    ASSERT_EQ(doc->GetFilterTable()->AddRecord(hundreds), dbOK);
    doc->NotifyFilterAdded(hundreds);
    ASSERT_TRUE(frame->Commands().Execute(ID_VIEW_DEFECTS));
    auto* list = dynamic_cast<CDefectListFrame*>(doc->GetListWindow(kListDefects));
    ASSERT_NE(list, nullptr);
    // Selects by id, so the filter has to be in the table first.
    list->SelectFilter(hundreds->GetId());
    QApplication::processEvents();
    EXPECT_EQ(Export("Summary"), "Summary\r\none fifty\r\none sixty\r\n");

    // Shift: the comments of the defects shown.
    KeyModifiers shift;
    shift.shift = true;
    CFixedKeyboardState keys(shift);
    CServiceGuard keyboardStateGuard(SetKeyboardState, &keys);
    // The Export helper is not used here, as it expects an Export dialog to come up. The file
    // answer alone is enough.
    files.Answer(dir.File("comments.txt"));
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));
    // Ends the fixed Shift before the customer list is exported below.
    keyboardStateGuard.Restore();
    EXPECT_EQ(ReadFileText(dir.File("comments.txt")),
              "150\tUnknown\t\\??\tabout one fifty\r\n160\tUnknown\t\\??\tabout one sixty\r\n");

    AddPerson("Uma", false);
    AddPerson("Cora", true);
    ASSERT_TRUE(frame->Commands().Execute(ID_VIEW_CUSTOMERS));
    QApplication::processEvents();
    EXPECT_EQ(Export("Name"), "Name\r\nCora\r\n");
}

// Owner 4242 stands for somebody other than the user logged on, so sharing alone decides whether a
// filter or report is exported.
TEST_F(ListExport, PrivateFiltersAndReportsOfOthersStayOut)
{
    for (auto [name, share] : {std::pair{"Everyone's", kSharePublic}, std::pair{"Someone's own", kSharePrivate}}) {
        SCOPED_TRACE(name);
        auto* filter = new CFilter(doc);
        filter->SetName(name);
        filter->SetOwnerId(4242);
        filter->SetShareMode(share);
        ASSERT_EQ(doc->GetFilterTable()->AddRecord(filter), dbOK);
        doc->NotifyFilterAdded(filter);
        auto* report = new CDetailReport(doc);
        report->SetName(std::string(name) + " report");
        // The comma and the quotes make the export quote the field and double the inner quotes.
        report->SetTitle("Title, \"quoted\"");
        report->SetOwnerId(4242);
        // Reports have sharing constants of their own, so the filter's mode is translated.
        report->SetSharing(share == kSharePublic ? kReportSharingPublic : kReportSharingPrivate);
        ASSERT_EQ(doc->GetReportTable()->AddRecord(report), dbOK);
    }
    ASSERT_TRUE(frame->Commands().Execute(ID_VIEW_FILTERS));
    QApplication::processEvents();
    EXPECT_EQ(Export("Name"), "Name\r\nEveryone's\r\n");
    // Another kind from the same dialog: all of it that the user may see,
    // with the report list's fields.
    std::vector<std::string> names;
    // Position 5 in the kind box is the reports. Both carry the same title, so the single row
    // shows that one of the two was held back.
    EXPECT_EQ(Export("Title", 5, &names), "Title\r\n\"Title, \"\"quoted\"\"\"\r\n");
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Title", "Type", "Owner", "Access"}));
}

}  // namespace
