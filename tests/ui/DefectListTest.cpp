// The defect list on a real shared project: what it shows to whom, how it
// follows changes in place, its filter picker, its commands on selected
// defects with scripted event dialogs, the clipboard, dropped files, and
// a second instance on the same file.
#include "UiTestSupport.h"

#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "app/DefectClipboard.h"
#include "app/MailServices.h"
#include "app/ProjectSettings.h"
#include "app/Security.h"
#include "filters/Filter.h"
#include "foundation/ItemArray.h"
#include "mail/MailQueue.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "store/DBEngine.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/TempDir.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/RecordCombo.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/DefectListFrame.h"
#include "ui/lists/DefectListRules.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>

namespace {

class CScriptedEvents : public IEventDialogService {
public:
    struct Step {
        int answer;
        uint32_t person = 0;
        int passed = -1;
    };
    int RunEventDialog(CDBDocBase&, uint16_t, CDefectEvent& event) override
    {
        kinds.push_back(event.m_type);
        if (script.empty())
            return kEventDialogCancel;
        const Step s = script.front();
        script.pop_front();
        if (s.person)
            event.m_person = s.person;
        if (auto* verify = dynamic_cast<CVerifyEvent*>(&event); verify && s.passed >= 0)
            verify->m_passed = uint8_t(s.passed);
        return s.answer;
    }
    std::deque<Step> script;
    std::vector<uint16_t> kinds;
};

class CMailCalls : public IMailService {
public:
    void DeliverQueuedMail() override { ++deliveries; }
    void NotifyNewDefect(CDBDoc&, CDefect& defect) override { added.push_back(defect.GetNumber()); }
    uint16_t NotifyAssignedUser(CDBDoc&, CUser* assigned, CDefect& defect) override
    {
        assignments.push_back(defect.GetId());
        return 0;
    }
    void NotifyDefectChanges(CDBDoc&, CDefect& defect, const std::string* text) override
    {
        changes.push_back({defect.GetId(), text ? *text : std::string()});
    }
    bool CanSendMail() override { return true; }
    void SendMail(CDBDoc&, const std::vector<uint32_t>& to, const std::string& s, const std::string& b) override
    {
        recipients = to;
        subject = s;
        body = b;
    }
    int deliveries = 0;
    std::vector<uint32_t> added, assignments;
    std::vector<std::pair<uint32_t, std::string>> changes;
    std::vector<uint32_t> recipients;
    std::string subject, body;
};

class CStartNumber : public IDefectListDialogs {
public:
    bool AskStartingNumber(int& start) override
    {
        offered = start;
        start = answer;
        return answer > 0;
    }
    int offered = 0;
    int answer = 0;
};

class CImports : public IDocumentCommandService {
public:
    bool ImportPellmarFile(CDBDoc&, const std::string& path) override
    {
        imported.push_back(path);
        return true;
    }
    std::vector<std::string> imported;
};

class DefectList : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        prefs = std::make_unique<CAppPrefs>();
        SetSettingsStore(&settings);
        SetSecretStore(&secrets);
        SetUserInterface(&ui);
        SetListWindowService(&lists);
        SetEventDialogService(&events);
        SetMailService(&mail);
        SetDefectListDialogs(&dialogs);
        SetDocumentCommandService(&imports);
        area = std::make_unique<QMdiArea>();
        area->resize(900, 600);
        SetMDIClient(area.get());
        path = dir.Path() + "/shared.ovr";
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 1));
        list = dynamic_cast<CDefectListFrame*>(doc->GetListWindow(kListDefects));
        ASSERT_NE(list, nullptr);
        list->resize(800, 400);
        list->show();
        admin = doc->GetCurrentUser();
        ASSERT_NE(admin, nullptr);
    }
    void TearDown() override
    {
        for (auto* d : {&other, &doc})
            if (*d) {
                (*d)->CloseProject();
                d->reset();
            }
        SetMDIClient(nullptr);
        area.reset();
        SetDocumentCommandService(nullptr);
        SetDefectListDialogs(nullptr);
        SetMailService(nullptr);
        SetEventDialogService(nullptr);
        SetListWindowService(nullptr);
        SetUserInterface(nullptr);
        SetSecretStore(nullptr);
        SetSettingsStore(nullptr);
        prefs.reset();
    }

    CUser* AddPerson(const char* first, const char* login = nullptr, uint32_t group = 0)
    {
        auto* person = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        person->SetFirstName(first);
        person->SetLastName("Tester");
        if (login) {
            person->SetLogin(login);
            EXPECT_TRUE(person->SetPassword("pw"));
        }
        person->SetUserGroupId(group);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(person), dbOK);
        return person;
    }
    uint32_t AddGroup(const char* name, bool ownOnly, uint32_t filter, std::vector<uint32_t> denied = {})
    {
        auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        group->SetName(name);
        group->SetOwnDefectsOnly(ownOnly ? 1 : 0);
        group->SetFilterId(filter);
        group->SetDisabledCommands(denied);
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
        return group->GetId();
    }
    // A stored filter passing the numbers from..through.
    CFilter* AddNumberFilter(const char* name, int from, int through)
    {
        auto* filter = new CFilter(doc.get());
        filter->SetName(name);
        filter->Restrictions().number = {1, from, through};
        EXPECT_EQ(doc->GetFilterTable()->AddRecord(filter), dbOK);
        doc->NotifyFilterAdded(filter);
        return filter;
    }
    // status: 1 open, 2 fixed, 5 closed, 4 passed verification.
    CDefect* AddDefect(const char* summary, uint32_t number, uint16_t status = 1, uint32_t finder = 0)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetNumber(number);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(finder);
        entry->SetComments(std::string("Seen by ") + summary + "\rtwice");
        defect->AddReportedBy(std::move(entry));
        defect->CopyFromFirstReport();
        auto event = [&](uint16_t type) {
            auto e = CDefectEvent::Create(type);
            e->m_date = 3000000000u + defect->GetEventCount();
            if (auto* v = dynamic_cast<CVerifyEvent*>(e.get()))
                v->m_passed = 1;
            defect->AddEvent(std::move(e));
        };
        if (status == 2 || status == 4)
            event(kEventFix);
        if (status == 4)
            event(kEventVerify);
        if (status == 5)
            event(kEventClose);
        EXPECT_EQ(defect->GetStatus(), status);
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        doc->NotifyDefectAdded(defect);
        return defect;
    }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        std::vector<CDBRecord*> records;
        list->GetShownRecords(records);
        for (CDBRecord* r : records)
            out.push_back(static_cast<CDefect*>(r)->GetSummary());
        return out;
    }
    void Select(std::vector<CDefect*> defects)
    {
        CItemArray items(sizeof(void*), 0);
        for (CDefect* d : defects) {
            void* item = d;
            items.InsertItemsAt(1, kLastPosition, &item, 0);
        }
        list->DeselectAll();
        list->SelectRecords(items, false);
    }
    void LogInAs(CUser* person)
    {
        doc->GetSecurity()->SetCurrentUser(person);
        doc->GetSecurity()->SetPermissionsFor(person);
        list->ResetView();
    }
    // The defect as the file holds it.
    std::unique_ptr<CDefect> Stored(CDefect* defect)
    {
        std::unique_ptr<CDefectTable> table(new CDefectTable(doc.get()));
        table->SetEngine(doc->GetEngine());
        CDBRecord* record = table->LoadRecord(defect->GetId());
        return std::unique_ptr<CDefect>(static_cast<CDefect*>(record));
    }

    std::unique_ptr<CAppPrefs> prefs;
    CMemorySettingsStore settings;
    CMemorySecretStore secrets;
    CRecordingUserInterface ui;
    CQtListWindowService lists;
    CScriptedEvents events;
    CMailCalls mail;
    CStartNumber dialogs;
    CImports imports;
    std::unique_ptr<QMdiArea> area;
    CTempDir dir;
    std::string path;
    std::unique_ptr<CDBDoc> doc, other;
    CDefectListFrame* list = nullptr;
    CUser* admin = nullptr;
};

}  // namespace

TEST_F(DefectList, VisibilityFollowsDeletionFilterAndTheUsersGroup)
{
    CFilter* low = AddNumberFilter("Low", 1, 10);
    const uint32_t ownGroup = AddGroup("Own", true, 0);
    const uint32_t lowGroup = AddGroup("Low only", false, low->GetId());
    CUser* me = AddPerson("Me", "me", ownGroup);
    CUser* limited = AddPerson("Lim", "lim", lowGroup);
    CDefect* mine = AddDefect("mine", 5, 1, me->GetId());
    CDefect* theirs = AddDefect("theirs", 20, 1, admin->GetId());
    CDefect* gone = AddDefect("gone", 3, 1, me->GetId());
    gone->SetDeleted(true);
    low->PrepareForUse();
    struct Case {
        const char* what;
        CDefect* defect;
        const CFilterBase* filter;
        CUser* user;
        bool shown;
    } cases[] = {
        {"deleted", gone, nullptr, nullptr, false},
        {"no login", theirs, nullptr, nullptr, true},
        {"filter passes", mine, low, nullptr, true},
        {"filter fails", theirs, low, nullptr, false},
        {"own only, found by me", mine, nullptr, me, true},
        {"own only, found by another", theirs, nullptr, me, false},
        {"group filter passes", mine, nullptr, limited, true},
        {"group filter fails", theirs, nullptr, limited, false},
        {"group filter and window filter", mine, low, limited, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefectPassesList(*c.defect, c.filter, c.user), c.shown) << c.what;

    // Through the window: whatever the filter, the own-only user sees his own.
    LogInAs(me);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"mine"}));
    LogInAs(admin);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"mine", "theirs"}));
}

TEST_F(DefectList, AChangedDefectMovesInPlaceAndOtherRowsKeepTheirSelection)
{
    CFilter* low = AddNumberFilter("Up to 50", 1, 50);
    list->SelectFilter(low->GetId());
    CDefect* a = AddDefect("a", 10);
    CDefect* b = AddDefect("b", 20);
    CDefect* c = AddDefect("c", 30);
    CDefect* d = AddDefect("d", 40);
    struct Case {
        const char* what;
        CDefect* defect;
        uint32_t number;
        std::vector<std::string> rows;
    } cases[] = {
        {"listed, moved to the end", a, 45, {"b", "c", "d", "a"}},
        {"listed, moved to the front", a, 5, {"a", "b", "c", "d"}},
        {"listed, same place", b, 21, {"a", "b", "c", "d"}},
        {"listed, moved past one", b, 35, {"a", "c", "b", "d"}},
        {"listed to hidden", c, 60, {"a", "b", "d"}},
        {"absent to the middle", c, 25, {"a", "c", "b", "d"}},
    };
    b->SetNumber(20);
    Select({b, d});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.defect->SetNumber(k.number);
        doc->NotifyDefectChanged(k.defect, true);
        std::vector<std::string> rows = Shown();
        EXPECT_EQ(rows, k.rows);
        std::unique_ptr<CItemArray> selected(list->GetSelectedRecords());
        ASSERT_NE(selected, nullptr);
        std::vector<CDBRecord*> s;
        for (uint32_t i = 1; i <= selected->GetCount(); ++i) {
            void* item = nullptr;
            selected->GetAt(i, &item);
            s.push_back(static_cast<CDBRecord*>(item));
        }
        EXPECT_NE(std::find(s.begin(), s.end(), d), s.end());
        EXPECT_LE(list->LastPlacementComparisons(), 3u);
    }
    // An empty list takes a defect that now passes as its only row.
    list->SelectFilter(AddNumberFilter("Hundreds", 100, 199)->GetId());
    EXPECT_TRUE(Shown().empty());
    a->SetNumber(150);
    doc->NotifyDefectChanged(a, true);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a"}));
}

TEST_F(DefectList, FilterPickerChoicesAreRememberedAndFollowTheFilters)
{
    AddDefect("one", 1);
    AddDefect("twelve", 12);
    CFilter* low = AddNumberFilter("Low", 1, 10);
    CSharedRecordCombo* picker = list->Pane().FilterPicker();
    ASSERT_EQ(picker->itemText(0), "Not Filtered");
    list->SelectFilter(low->GetId());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(doc->GetListSettings().defectListFilter, low->GetId());
    // The current filter changed in its editor: rebuilt at once.
    low->Restrictions().number = {1, 10, 20};
    doc->NotifyFilterChanged(low, false);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"twelve"}));
    // Deleted: back to every defect, remembered as 0.
    low->SetDeleted(true);
    doc->NotifyFilterChanged(low, false);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"one", "twelve"}));
    EXPECT_EQ(picker->GetSelectedId(), 0u);
    EXPECT_EQ(doc->GetListSettings().defectListFilter, 0u);
    // Not Filtered chosen in the picker is stored as 0.
    CFilter* high = AddNumberFilter("High", 11, 99);
    list->SelectFilter(high->GetId());
    picker->SelectById(0);
    list->OnDocUpdate(kCodeFilterChoice, nullptr);
    EXPECT_EQ(Shown().size(), 2u);
    EXPECT_EQ(doc->GetListSettings().defectListFilter, 0u);
}

TEST_F(DefectList, RowsDrawClosedDefectsGreyAndTheStateIcons)
{
    const QPalette palette = list->palette();
    CDefect* open = AddDefect("open", 1, 1);
    CDefect* passed = AddDefect("passed", 2, 4);
    CDefect* closed = AddDefect("closed", 3, 5);
    const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    struct Case {
        CDefect* defect;
        bool selected;
        bool greyPassed;
        QColor ink;
    } cases[] = {
        {open, false, true, text},
        {closed, false, false, grey},
        {passed, false, false, text},
        {passed, false, true, grey},
        {closed, true, true, palette.color(QPalette::Active, QPalette::HighlightedText)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDefectRowDelegate::Ink(*c.defect, c.selected, c.greyPassed, palette, QPalette::Active), c.ink)
            << c.defect->GetSummary() << c.selected << c.greyPassed;
    const QIcon* left = nullptr;
    const QIcon* right = nullptr;
    open->SetNew(true);
    open->SetAssignedToMe(true);
    CDefectRowDelegate::StateIcons(*open, left, right);
    EXPECT_EQ(left, &CDefectListView::NewIcon());
    EXPECT_EQ(right, &CDefectListView::MineIcon());
    closed->SetChanged(true);
    closed->SetAssignedToMe(true);
    CDefectRowDelegate::StateIcons(*closed, left, right);
    EXPECT_EQ(left, &CDefectListView::ChangedIcon());
    EXPECT_EQ(right, &CDefectListView::ClosedIcon());
    // The rows paint without a fault, with the icon column first.
    EXPECT_EQ(list->DefectView()->GetColumnId(1), kDefectIconField);
    EXPECT_FALSE(list->grab().isNull());
}
