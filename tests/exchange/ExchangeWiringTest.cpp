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

#include <gtest/gtest.h>

#include <QApplication>

namespace {

class CRecordingExchange : public IExchangeService {
public:
    struct Call {
        std::string what;
        std::vector<CDBRecord*> records;
        bool given = false;
        uint32_t kind = 0;
        std::vector<CDBRecord*> shown;
    };
    bool CanExport() override { return true; }
    bool CanImport() override { return true; }
    void Export(CDBDoc&, const std::vector<CDBRecord*>* records, uint32_t kind,
                const std::vector<CDBRecord*>* shown) override
    {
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
        SetListWindowService(&lists);
        SetExchangeService(&exchange);
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("wiring.ovr"));
    }
    void TearDown() override
    {
        CloseNewProject();
        SetExchangeService(nullptr);
        SetListWindowService(nullptr);
        SetKeyboardState(nullptr);
    }

    CQtListWindowService lists;
    CRecordingExchange exchange;
};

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
        doc->NotifyConfigAdded(configs[i]);
    }
    QApplication::processEvents();
    ASSERT_TRUE(frame->Router().Update(ID_EXPORT).IsEnabled());
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));  // nothing selected: none given
    CItemArray chosen(sizeof(void*), 0);
    void* item = configs[1];
    chosen.InsertItemsAt(1, kLastPosition, &item, 0);
    list->SelectRecords(chosen, true);
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));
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
    SetKeyboardState(&keys);
    ASSERT_TRUE(frame->Commands().Execute(ID_EXPORT));
    ASSERT_EQ(exchange.calls.size(), 1u);
    EXPECT_EQ(exchange.calls[0].what, "Export");
    EXPECT_EQ(exchange.calls[0].kind, kKindTestConfig);
}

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

}  // namespace
