// The defect list on a real shared project: what it shows to whom, how it
// follows changes in place, its filter picker, its commands on selected
// defects with scripted event dialogs, the clipboard, dropped files, and
// a second instance on the same file.
#include "tests/ui/UiTestSupport.h"

#include "app/AppPrefs.h"
#include "app/Compaction.h"
#include "app/DBDoc.h"
#include "app/DefectClipboard.h"
#include "app/MailServices.h"
#include "app/ProjectSettings.h"
#include "app/Security.h"
#include "filters/Filter.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "mail/MailQueue.h"
#include "mail/Notifications.h"
#include "model/Attachment.h"
#include "model/AttachmentStore.h"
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
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/RecordCombo.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/DefectListFrame.h"
#include "ui/lists/DefectListRules.h"

#include <QClipboard>
#include <set>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Stands in for the event dialogs. Each call takes one step from the front of script, edits the
// event as a user would and returns the step's answer. An empty script answers Cancel, so a dialog
// a test did not plan for changes nothing, yet it still leaves its type in kinds.
class CScriptedEvents : public IEventDialogService {
public:
    // person 0 and passed -1 mean "leave the event as it came". A step such as {kEventDialogOK}
    // therefore just accepts the dialog, while {answer, 0, 1} also marks a verification as passed.
    struct Step {
        int answer;
        uint32_t person = 0;
        int passed = -1;
    };
    int RunEventDialog(CDBDocBase&, uint16_t, CDefectEvent& event) override
    {
        // Recorded before the script is looked at, so an unplanned dialog shows up when a test
        // compares kinds.
        kinds.push_back(event.m_type);
        if (script.empty())
            return kEventDialogCancel;
        // Copied, not referenced: pop_front destroys the front element while s is still read
        // below.
        const Step s = script.front();
        script.pop_front();
        if (s.person)
            event.m_person = s.person;
        // passed reaches verify events alone; for another event type the cast gives null and the
        // value is ignored.
        if (auto* verify = dynamic_cast<CVerifyEvent*>(&event); verify && s.passed >= 0)
            verify->m_passed = uint8_t(s.passed);
        return s.answer;
    }
    std::deque<Step> script;
    std::vector<uint16_t> kinds;
};

// Runs a hook when a box with the text is shown (once), then answers.
class CHookedUserInterface : public CRecordingUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int defaultAnswer = 0) override
    {
        // An empty hookText is found in any text, so a hook set without one runs at the next box.
        if (hook && text.find(hookText) != std::string::npos) {
            // The hook is moved out and cleared before it runs, so a box shown from inside the
            // hook cannot start it again. The assignment is needed because a moved-from
            // std::function is not guaranteed to be empty.
            auto run = std::move(hook);
            hook = nullptr;
            run();
        }
        // The answer is fetched after the hook has run, so whatever the hook does falls between
        // the question appearing and the user's reply.
        return CRecordingUserInterface::MessageBox(text, icon, buttons, defaultAnswer);
    }
    std::string hookText;
    std::function<void()> hook;
};

// Records the mail requests made by the commands instead of sending anything. Merging is the
// exception: it is passed on to the real notification code, so its mail must be looked for in the
// SMTP queue and not in these vectors.
class CMailCalls : public IMailService {
public:
    void DeliverQueuedMail() override { ++deliveries; }
    // added holds defect numbers, whereas assignments and changes hold record ids; the two must
    // not be compared with each other.
    void NotifyNewDefect(CDBDoc&, CDefect& defect) override { added.push_back(defect.GetNumber()); }
    uint16_t NotifyAssignedUser(CDBDoc&, CUser* assigned, CDefect& defect) override
    {
        assignments.push_back(defect.GetId());
        return 0;
    }
    void NotifyDefectChanges(CDBDoc&, CDefect& defect, const std::string* text) override
    {
        // A null text is kept as an empty string, so a test cannot tell the two apart.
        changes.push_back({defect.GetId(), text ? *text : std::string()});
    }
    // The leading :: picks the free function. Without it the name would resolve to this method and
    // recurse without end.
    void NotifyDefectsMerged(CDBDoc& doc, CDefect& target, const std::string& text) override
    {
        ::NotifyDefectsMerged(doc, target, text);
    }
    bool CanSendMail() override { return true; }
    void SendMail(CDBDoc&, const std::vector<uint32_t>& to, const std::string& s, const std::string& b) override
    {
        // Overwrites the previous mail, so these three fields describe the latest SendMail call.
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

// Answers the question for the first number of a renumbering. offered keeps what the list proposed
// and answer is what the user types; the initial answer 0 returns false, which is a cancelled
// dialog.
class CStartNumber : public IDefectListDialogs {
public:
    bool AskStartingNumber(int& start) override
    {
        // Runs at most once, because exchange empties the member before the call. It runs before
        // the answer is given, which lets a test change the shared file while the dialog is open.
        if (hook)
            std::exchange(hook, nullptr)();
        offered = start;
        start = answer;
        return answer > 0;
    }
    int offered = 0;
    int answer = 0;
    std::function<void()> hook;
};

// Takes the place of the editor windows and notes the mode, the defects to browse and the starting
// position. The browse array is owned by the call and freed when it returns, so the summaries are
// copied out here.
class CRecordingEditors : public IEditorService {
public:
    void OpenEditor(EditorKind kind, CDBDocBase&, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override
    {
        modes.push_back(mode);
        browsed.clear();
        // Positions in a CItemArray start at 1. A null browse leaves browsed empty, since the loop
        // condition tests the pointer before it asks for the count.
        for (uint32_t i = 1; browse && i <= browse->GetCount(); ++i) {
            void* item = nullptr;
            browse->GetAt(i, &item);
            browsed.push_back(static_cast<CDefect*>(static_cast<CDBRecord*>(item))->GetSummary());
        }
        start = index;
    }
    bool HasEditor(EditorKind kind) override { return kind == EditorKind::Defect; }
    std::vector<uint16_t> modes;
    std::vector<std::string> browsed;
    uint32_t start = 0;
};

// Notes the path and reports success without opening the file, so tests can drop a made-up report
// whose content would not survive a real import.
class CImports : public IDocumentCommandService {
public:
    bool ImportPellmarFile(CDBDoc&, const std::string& path) override
    {
        imported.push_back(path);
        return true;
    }
    std::vector<std::string> imported;
};

// Each test gets a new project file in its own temporary folder, opened by doc with its defect
// list shown, and doubles in place of the services the list calls. The helpers add records through
// the tables and then tell the document, as the windows learn of changes by those notifications.
// Tests that need a second user open the same file again as other.
class DefectList : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        prefs = std::make_unique<CAppPrefs>();
        guards.Install(SetSettingsStore, &settings);
        guards.Install(SetSecretStore, &secrets);
        guards.Install(SetUserInterface, &ui);
        guards.Install(SetListWindowService, &lists);
        guards.Install(SetEventDialogService, &events);
        guards.Install(SetMailService, &mail);
        guards.Install(SetDefectListDialogs, &dialogs);
        guards.Install(SetDocumentCommandService, &imports);
        area = std::make_unique<QMdiArea>();
        area->resize(900, 600);
        // The MDI area is installed before the project's list window is asked for below, so the
        // client is there when the frame is made.
        guards.Install(SetMDIClient, area.get());
        path = dir.Path() + "/shared.ovr";
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 1));
        // dynamic_cast gives null when the window is missing or of another class; the assertion
        // then stops the test before list is used.
        list = dynamic_cast<CDefectListFrame*>(doc->GetListWindow(kListDefects));
        ASSERT_NE(list, nullptr);
        list->resize(800, 400);
        list->show();
        admin = doc->GetCurrentUser();
        ASSERT_NE(admin, nullptr);
    }
    void TearDown() override
    {
        // The queue is reached through a free function and is not a member of the fixture, so mail
        // left in it would turn up in the next test.
        SmtpQueue().DeleteAll();
        // TearDown also runs when an assertion in SetUp failed, and many tests open no second
        // instance, so either pointer may be null. The second instance is closed first, and both
        // go while the MDI client is still installed.
        for (auto* d : {&other, &doc})
            if (*d) {
                (*d)->CloseProject();
                d->reset();
            }
        // Taken out of the service before the area is deleted. Left to the destructor of guards,
        // the service would point at a deleted widget in between.
        guards.Restore(SetMDIClient);
        area.reset();
        prefs.reset();
    }

    // Stores a person named "<first> Tester", which dialogs and mails write as "Tester, Bob".
    // Without a login he gets no password either and serves as a reporter or mail recipient; group
    // 0 puts him in no group.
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
    // Stores a group and returns its id for AddPerson. filter 0 sets no group filter, and denied
    // lists the permissions its members lack, such as kPermAddDefects.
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
        // Announced after it has been stored, so a list that reacts to the notification finds the
        // filter in its table with an id.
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
        // The comment has two lines joined by a bare carriage return, the line end used in stored
        // text. The reply test relies on this to see both lines quoted.
        entry->SetComments(std::string("Seen by ") + summary + "\rtwice");
        defect->AddReportedBy(std::move(entry));
        defect->CopyFromFirstReport();
        auto event = [&](uint16_t type) {
            auto e = CDefectEvent::Create(type);
            // The count is read before the event is added, so the first event is dated 3000000000
            // and the next one second later. A fix therefore comes before its verification. The u
            // suffix matters: the value is above the range of a signed 32-bit int.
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
        // Nothing sets the status directly; it follows from the events added above. A wrong recipe
        // for a status fails here and not in some later check of the list.
        EXPECT_EQ(defect->GetStatus(), status);
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        doc->NotifyDefectAdded(defect);
        return defect;
    }
    // The summaries in row order, so that one comparison checks which defects are listed and how
    // they are sorted. A test that adds two defects with the same summary has to fetch the records
    // instead.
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
        // The array holds pointers, one per element, and InsertItemsAt takes the address of the
        // element. That is why each pointer is first put into a local void pointer.
        CItemArray items(sizeof(void*), 0);
        for (CDefect* d : defects) {
            void* item = d;
            items.InsertItemsAt(1, kLastPosition, &item, 0);
        }
        // Clears the earlier selection so that the defects passed are the whole selection
        // afterwards.
        list->DeselectAll();
        list->SelectRecords(items, false);
    }
    void LogInAs(CUser* person)
    {
        // Switches the user without a password check. The user and his permissions are set before
        // the view is rebuilt, since the rebuild decides which rows he may see.
        doc->GetSecurity()->SetCurrentUser(person);
        doc->GetSecurity()->SetPermissionsFor(person);
        list->ResetView();
    }
    // The defect as the file holds it.
    std::unique_ptr<CDefect> Stored(CDefect* defect)
    {
        std::unique_ptr<CDefectTable> table(new CDefectTable(doc.get()));
        // A new table on the same engine has to read the record from the file, so changes made to
        // the caller's object but never written do not show up.
        table->SetEngine(doc->GetEngine());
        // The record is handed to the caller's unique_ptr. If the table owned it too, it would be
        // deleted when the table goes out of scope and again by the caller.
        table->SetOwnsRecords(false);
        CDBRecord* record = table->LoadRecord(defect->GetId());
        return std::unique_ptr<CDefect>(static_cast<CDefect*>(record));
    }

    // Opens the project a second time, as another user with his own document, engine and record
    // objects. Pointers from doc mean nothing in other; ids are what the two share.
    void OpenOtherAsBob()
    {
        // A test may have made Bob already; adding him again would give two people one login.
        if (!bob)
            bob = AddPerson("Bob", "bob");
        other = std::make_unique<CDBDoc>();
        // A failed ASSERT leaves this helper and not the test that called it, so the test goes on
        // to use other although the project did not open.
        ASSERT_TRUE(other->OpenProject(path, "bob", "pw"));
    }
    // The mail queued for SMTP, oldest first.
    std::vector<std::unique_ptr<CMailMessage>> TakeSmtpMail()
    {
        std::vector<std::unique_ptr<CMailMessage>> out;
        // The queue is drained, so a second call returns only what was queued after the first.
        SmtpQueue().SetActive(true);
        while (auto m = SmtpQueue().TakeFirst())
            out.push_back(std::move(m));
        return out;
    }
    // A person who gets mail about defect changes. AddPerson has already stored the record without
    // the address, which is why it is updated afterwards. The group limits which defects he is
    // told about.
    CUser* AddWatcher(const char* first, const char* address, uint32_t group = 0)
    {
        CUser* person = AddPerson(first, nullptr, group);
        person->SetEmailType(1);
        person->SetEmailAddress(address);
        person->SetNotifyFlags(2);
        EXPECT_EQ(doc->GetUserTable()->UpdateRecord(person), dbOK);
        return person;
    }
    // Reads the shared last-number counter as stored. After numbering up to 22 it reads 22, and
    // the next defect would get 23.
    uint32_t Counter()
    {
        uint32_t value = 0;
        EXPECT_EQ(doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, value), 0u);
        return value;
    }

    std::unique_ptr<CAppPrefs> prefs;
    CUser* bob = nullptr;
    CMemorySettingsStore settings;
    CMemorySecretStore secrets;
    CHookedUserInterface ui;
    CQtListWindowService lists;
    CScriptedEvents events;
    CMailCalls mail;
    CStartNumber dialogs;
    CImports imports;
    std::unique_ptr<QMdiArea> area;
    // Declared before doc and other: members are destroyed in reverse order, so the documents have
    // let go of the project file by the time its folder is removed.
    CTempDir dir;
    std::string path;
    std::unique_ptr<CDBDoc> doc, other;
    // Not owned here; list and admin both come from doc and must not be used once it has been
    // closed.
    CDefectListFrame* list = nullptr;
    CUser* admin = nullptr;
    CServiceGuards guards;  // last: ends before the doubles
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
    // Reported by me and numbered 3, so it passes both the own-only rule and the filter 1 to 10.
    // Its deletion alone can keep it out.
    CDefect* gone = AddDefect("gone", 3, 1, me->GetId());
    gone->SetDeleted(true);
    // The cases below call the rule directly and not through a list window, so the test prepares
    // the filter itself.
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
    for (const Case& c : cases) {
        EXPECT_EQ(DefectPassesList(*c.defect, c.filter, c.user), c.shown) << c.what;
        // The fill's rule over many defects keeps the same ones, in order.
        std::vector<CDefect*> run = {mine, c.defect, theirs, gone, c.defect};
        // c.defect is in the run twice on purpose. For "filter passes" the run is mine, mine,
        // theirs, gone, mine, and the three entries for mine must stay: the bulk rule must neither
        // drop repeats nor change the order.
        std::vector<CDefect*> kept;
        for (CDefect* d : run)
            if (DefectPassesList(*d, c.filter, c.user))
                kept.push_back(d);
        KeepDefectsPassingList(run, c.filter, c.user);
        EXPECT_EQ(run, kept) << c.what;
    }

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
    // The cases build on one another. After a has become 5 the numbers are 5, 20, 30, 40; b goes
    // to 21 and keeps its row, then to 35 and passes c. c leaves at 60, beyond the filter's 50,
    // and returns at 25 between a and b.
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
    // d is never the defect being changed, so its selection has to survive each move of the
    // others. That is what the loop checks.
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
        // At most three other rows are listed, so a binary search for the new place needs two
        // comparisons; the bound allows one more.
        EXPECT_LE(list->LastPlacementComparisons(), 3u);
    }
    // An empty list takes a defect that now passes as its only row.
    list->SelectFilter(AddNumberFilter("Hundreds", 100, 199)->GetId());
    EXPECT_TRUE(Shown().empty());
    // a was left at 5 by the cases above and enters the range 100 to 199 here, while b, c and d
    // stay outside it.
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
    // With the range moved from 1..10 to 10..20, defect 1 drops out and defect 12 comes in, though
    // the selected filter id is unchanged.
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
    // The test sends the update for a filter choice itself, after setting the picker, so that the
    // list reads the picker's new value.
    list->OnDocUpdate(kCodeFilterChoice, nullptr);
    EXPECT_EQ(Shown().size(), 2u);
    EXPECT_EQ(doc->GetListSettings().defectListFilter, 0u);
    // A remembered id of somebody else's private filter filters nothing.
    CUser* carol = AddPerson("Carol", "carol");
    CFilter* hers = AddNumberFilter("Hers", 11, 99);
    hers->SetShareMode(kSharePrivate);
    hers->SetOwnerId(carol->GetId());
    // Applied, this filter would leave just "twelve". Both rows staying shows that it was refused,
    // because it is private to Carol and admin is logged in.
    list->SelectFilter(hers->GetId());
    EXPECT_EQ(Shown().size(), 2u);
    EXPECT_EQ(picker->GetSelectedId(), 0u);
    EXPECT_EQ(list->GetCurrentFilter(), nullptr);
}

TEST_F(DefectList, RowsDrawClosedDefectsGreyAndTheStateIcons)
{
    const QPalette palette = list->palette();
    CDefect* open = AddDefect("open", 1, 1);
    CDefect* passed = AddDefect("passed", 2, 4);
    CDefect* closed = AddDefect("closed", 3, 5);
    const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    // greyPassed says whether a defect that passed verification is drawn like a closed one. A
    // closed defect is grey with either setting, and a selected row uses the highlight colour even
    // when it is closed.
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
    // The delegate hands back pointers to shared icons, so comparing addresses is enough to tell
    // which icon was chosen.
    const QIcon* left = nullptr;
    const QIcon* right = nullptr;
    open->SetNew(true);
    open->SetAssignedToMe(true);
    CDefectRowDelegate::StateIcons(*open, left, right);
    EXPECT_EQ(left, &CDefectListView::NewIcon());
    EXPECT_EQ(right, &CDefectListView::MineIcon());
    // Closed and assigned to the user at once: both want the right-hand place, and the closed icon
    // wins.
    closed->SetChanged(true);
    closed->SetAssignedToMe(true);
    CDefectRowDelegate::StateIcons(*closed, left, right);
    EXPECT_EQ(left, &CDefectListView::ChangedIcon());
    EXPECT_EQ(right, &CDefectListView::ClosedIcon());
    // The rows paint without a fault, with the icon column first.
    EXPECT_EQ(list->DefectView()->GetColumnId(1), kDefectIconField);
    // grab paints the window into a pixmap, which runs the row delegate on all three kinds of
    // defect without needing a visible screen.
    EXPECT_FALSE(list->grab().isNull());
}

TEST_F(DefectList, MergeKeepsTheLowestNumberWritesItFirstAndMails)
{
    // With SMTP enabled and a watcher on file, the merge has someone to write to and its mail can
    // be taken from the queue below.
    prefs->m_mail.m_enableSMTP = 1;
    AddWatcher("Wendy", "wendy@example.com");
    CDefect* seven = AddDefect("seven", 7);
    CDefect* three = AddDefect("three", 3);
    CDefect* twelve = AddDefect("twelve", 12);
    Select({seven, three});
    list->MergeDefects();
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().answer, IDCANCEL);  // Cancel is the default: nothing merged
    EXPECT_EQ(Shown().size(), 3u);

    // Selected out of number order on purpose: the kept defect must be #3 because of its number,
    // not because of its place in the selection.
    Select({twelve, seven, three});
    ui.Answer(IDOK);
    list->MergeDefects();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"three"}));
    EXPECT_TRUE(seven->IsDeleted());
    EXPECT_TRUE(twelve->IsDeleted());
    // One report of its own plus one from each merged defect. The next line checks that the file
    // agrees with the object in memory.
    ASSERT_EQ(three->GetReportedByCount(), 3);
    EXPECT_EQ(Stored(three)->GetReportedByCount(), 3);
    EXPECT_TRUE(Stored(seven)->IsDeleted());
    auto mails = TakeSmtpMail();
    ASSERT_EQ(mails.size(), 1u);
    // The mail lists the merged numbers in ascending order although #12 was selected first. The
    // reports follow the same order: #3 keeps its own as the first, #7 becomes the second and #12
    // the third.
    EXPECT_NE(mails[0]->GetBody().find("merged into defect #3: 7, 12\r"), std::string::npos) << mails[0]->GetBody();
    EXPECT_NE(mails[0]->GetBody().find("Defect #7 has become reported by #2\r"), std::string::npos);
    EXPECT_NE(mails[0]->GetBody().find("Defect #12 has become reported by #3\r"), std::string::npos);

    // One defect is not a merge.
    Select({three});
    list->MergeDefects();
    EXPECT_EQ(ui.shown.back().text, "You must select two or more defects to merge.");
}

TEST_F(DefectList, MergeWithAnUnnumberedDefectKeepsTheNumberedOneAndAFailedWriteKeepsTheSources)
{
    OpenOtherAsBob();
    CDefect* none = AddDefect("none", 0);
    CDefect* five = AddDefect("five", 5);
    CDefect* six = AddDefect("six", 6);
    list->Reload();
    // An unnumbered defect has number 0, which a plain search for the lowest number would pick. #5
    // must be kept instead, or the merged defect would lose its number.
    Select({none, five});
    ui.Answer(IDOK);
    list->MergeDefects();
    EXPECT_TRUE(none->IsDeleted());
    EXPECT_FALSE(five->IsDeleted());
    EXPECT_EQ(five->GetReportedByCount(), 2);

    // Another user takes the kept defect just after the question: nothing
    // is merged nor deleted.
    Select({five, six});
    ui.Answer(IDOK);
    ui.hookText = "Warning! After merging";
    // Runs while the question is on screen, after the selection has been accepted, so the lock is
    // first met when the kept defect is written. That write must come before any deletion, or #6
    // would be gone without its report having been saved in #5.
    ui.hook = [&] { EXPECT_EQ(other->GetEngine()->LockRecord(kKindDefect, five->GetId(), bob->GetId()), dbOK); };
    list->MergeDefects();
    EXPECT_FALSE(six->IsDeleted());
    EXPECT_FALSE(Stored(six)->IsDeleted());
    // Still the two reports left by the merge with the unnumbered defect: the refused merge must
    // not leave a third one in memory or in the file.
    EXPECT_EQ(five->GetReportedByCount(), 2);
    EXPECT_EQ(Stored(five)->GetReportedByCount(), 2);
    EXPECT_TRUE(ui.Saw("Cannot merge because one or more defects are in use by another user.\n\n#5"));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"five", "six"}));
}

TEST_F(DefectList, WorkflowActionsChainThroughTheirDialogs)
{
    bob = AddPerson("Bob", "bob");
    CDefect* a = AddDefect("a", 1);
    CDefect* b = AddDefect("b", 2);
    // Assigning one unassigned defect and one already Bob's mails Bob once.
    CDefect* bobs = AddDefect("bob's", 3);
    // Dated after the events AddDefect makes, so it counts as the latest one.
    bobs->AddEvent(std::make_unique<CAssignEvent>(bob->GetId(), 3100000000u, nullptr));
    Select({a, bobs});
    events.script = {{kEventDialogOK, bob->GetId()}};
    list->OnWorkflow(ID_DEFECT_ASSIGN);
    // Both defects get the assign event and a change notice, but only a changes hands. For the
    // other one Bob is both the old and the new assignee, as the text checked below shows.
    EXPECT_EQ(mail.assignments, (std::vector<uint32_t>{a->GetId()}));
    ASSERT_EQ(mail.changes.size(), 2u);
    EXPECT_EQ(mail.changes[1].second,
              "The following fields changed:\r\rDefect assignment:  [Tester, Bob] to [Tester, Bob]");
    // Emptied so that the positions checked in the next part count from its own first notice.
    mail.changes.clear();
    mail.assignments.clear();
    events.kinds.clear();

    // Fix, then "Save && Assign": the assign dialog for the same defects.
    Select({a, b});
    // The first step answers the fix dialog and the second the assign dialog it leads to; a
    // missing second step would have cancelled the assignment.
    events.script = {{kEventDialogSaveAndAssign}, {kEventDialogOK, bob->GetId()}};
    list->OnWorkflow(ID_DEFECT_FIX);
    EXPECT_EQ(events.kinds, (std::vector<uint16_t>{kEventFix, kEventAssign}));
    for (CDefect* d : {a, b}) {
        EXPECT_EQ(d->GetStatus(), 2);
        EXPECT_EQ(d->GetAssignedToId(), bob->GetId());
        // a has three events: its first assignment, the fix and the second assignment. b has the
        // last two.
        EXPECT_EQ(Stored(d)->GetEventCount(), d == a ? 3u : 2u);
    }
    // Two notices for the fix, then two for the assignment, so position 2 is the first of the
    // assignments. It says "not assigned" and a is mailed to Bob again, because the fix in between
    // ended the earlier assignment.
    ASSERT_EQ(mail.changes.size(), 4u);
    EXPECT_EQ(mail.changes[2].second,
              "The following fields changed:\r\rDefect assignment:  [not assigned] to [Tester, Bob]");
    EXPECT_EQ(mail.assignments, (std::vector<uint32_t>{a->GetId(), b->GetId()}));

    // A failed verification with "Save && Assign" goes on to Assign; a
    // passed one with "Save && Release" to the release notes.
    struct Case {
        int passed;
        int answer;
        std::vector<uint16_t> kinds;
    } cases[] = {
        {0, kEventDialogSaveAndAssign, {kEventVerify, kEventAssign}},
        {1, kEventDialogSaveAndRelease, {kEventVerify, kEventReleaseNotes}},
        {1, kEventDialogSaveAndAssign, {kEventVerify}},
    };
    for (const Case& c : cases) {
        CDefect* d = AddDefect("fixed", 10, 2);
        Select({d});
        events.kinds.clear();
        // The second step cancels the follow-up dialog, so that dialog leaves its type in kinds
        // but adds no event. In the third case no follow-up opens and the step stays unused until
        // script is set again.
        events.script = {{c.answer, 0, c.passed}, {kEventDialogCancel}};
        list->OnWorkflow(ID_DEFECT_VERIFY);
        EXPECT_EQ(events.kinds, c.kinds) << c.passed << " " << c.answer;
        // The fix and the verification. The verification is saved in all three cases, also where
        // its answer leads to no further dialog.
        EXPECT_EQ(d->GetEventCount(), 2u);
    }

    // Cancel changes nothing; an answer the action does not take is a Cancel.
    const uint32_t before = a->GetEventCount();
    Select({a});
    for (int answer : {kEventDialogCancel, kEventDialogSaveAndRelease}) {
        events.script = {{answer}};
        list->OnWorkflow(ID_DEFECT_COMMENT);
    }
    EXPECT_EQ(a->GetEventCount(), before);
    EXPECT_EQ(Stored(a)->GetEventCount(), before);
}

TEST_F(DefectList, DefectsOpenInAnEditorOrLockedByAnotherUserAreSkippedAndNamed)
{
    OpenOtherAsBob();
    CDefect* a = AddDefect("a", 1);
    CDefect* b = AddDefect("b", 2);
    CDefect* c = AddDefect("c", 3);
    list->Reload();
    // The two reasons for skipping, one of each kind: a is open in an editor of this instance, and
    // c is locked by Bob through his own engine. b is free and must still get its comment.
    a->SetBeingEdited(true);
    ASSERT_EQ(other->GetEngine()->LockRecord(kKindDefect, c->GetId(), bob->GetId()), dbOK);
    Select({a, b, c});
    // One step is enough: the dialog is shown once for all the defects that remain.
    events.script = {{kEventDialogOK}};
    list->OnWorkflow(ID_DEFECT_COMMENT);
    EXPECT_TRUE(ui.Saw("One or more defects will not be commented because they are in use by another user or "
                       "open in an editor window.\n\n#1, #3"))
        << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(a->GetEventCount(), 0u);
    EXPECT_EQ(b->GetEventCount(), 1u);
    EXPECT_EQ(c->GetEventCount(), 0u);
    // Open here alone, it is said to be so.
    ui.Clear();
    Select({a, b});
    events.script = {{kEventDialogOK}};
    list->OnWorkflow(ID_DEFECT_COMMENT);
    EXPECT_TRUE(ui.Saw("One or more defects will not be commented because they are open in an editor window.\n\n#1"))
        << ::testing::PrintToString(ui.Texts());
    list->MergeDefects();
    EXPECT_TRUE(ui.Saw("Cannot merge because one or more defects are open in an editor window.\n\n#1"));
    a->SetBeingEdited(false);
    // Merge refuses the whole merge.
    Select({b, c});
    // No answer has been queued, and the merge question defaults to Cancel. Seeing the refusal
    // therefore shows that locks are checked before the user has agreed to anything.
    list->MergeDefects();
    EXPECT_TRUE(ui.Saw("Cannot merge because one or more defects are in use by another user.\n\n#3"));
    EXPECT_FALSE(c->IsDeleted());
}

TEST_F(DefectList, NumberingAndRenumberingUseTheCounterUnderTheFileLock)
{
    prefs->m_mail.m_enableSMTP = 1;
    AddWatcher("Wendy", "wendy@example.com");
    CUser* own = AddWatcher("Olga", "olga@example.com", AddGroup("Own only", true, 0));
    // The counter holds the last number used, so the next two defects get 21 and 22.
    ASSERT_EQ(doc->WriteCounter(kKindMisc, kMiscLastDefectNumber, 20), 0u);
    CDefect* p = AddDefect("p", 0);
    CDefect* q = AddDefect("q", 7, 1, own->GetId());
    CDefect* r = AddDefect("r", 0);
    Select({p, r});
    list->OnAssignNumbers();
    // Consecutive numbers from the counter, in the order of the rows.
    EXPECT_EQ(std::minmax(p->GetNumber(), r->GetNumber()), std::minmax(21u, 22u));
    EXPECT_EQ(Stored(r)->GetNumber(), r->GetNumber());
    EXPECT_EQ(mail.added, (std::vector<uint32_t>{21, 22}));
    // p and r were both 0, so their rows tied and either may have come first. The test follows
    // whichever got 21.
    CDefect* first = p->GetNumber() == 21 ? p : r;
    CDefect* second = first == p ? r : p;
    // Both have numbers by now, so there is nothing left to assign.
    Select({p, q});
    EXPECT_FALSE(list->IsCommandEnabled(ID_ASSIGN_DEFECT_NUMBERS));

    // A defect the filter hides still holds its number.
    CDefect* hidden = AddDefect("hidden", 11);
    list->SelectFilter(AddNumberFilter("Not eleven", 12, 99)->GetId());
    const std::vector<std::string> filtered = Shown();
    EXPECT_EQ(std::count(filtered.begin(), filtered.end(), "hidden"), 0);
    // The filter goes before the selection is made, since 12 to 99 also hides q, which is #7.
    list->SelectFilter(0);
    list->Reload();
    Select({p, q, r});
    dialogs.answer = 10;
    ui.Answer(IDOK);  // the clash question
    // The rows go in the order #7, #21, #22. q takes 10; 11 belongs to hidden and is stepped over,
    // so the others get 12 and 13.
    list->OnRenumber();
    // The proposal is one past the counter, which numbering had left at 22.
    EXPECT_EQ(dialogs.offered, 23);
    EXPECT_TRUE(ui.Saw("Renumbering will result in duplicate defect numbers. When duplicate numbers are "
                       "encountered, the next available number will be used."));
    EXPECT_EQ(q->GetNumber(), 10u);
    EXPECT_EQ(first->GetNumber(), 12u);
    EXPECT_EQ(second->GetNumber(), 13u);
    EXPECT_EQ(hidden->GetNumber(), 11u);
    EXPECT_EQ(Counter(), 22u);  // not lowered to 13
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().text, "3 defects were renumbered.");
    EXPECT_EQ(ui.shown.back().icon, MsgIcon::information);
    // Each recipient hears only of the defects his group lets him see.
    auto mails = TakeSmtpMail();
    // Keeps the renumbering mails and drops whatever else the steps above have queued.
    std::erase_if(mails, [](auto& m) { return m->GetBody().find("renumbered") == std::string::npos; });
    ASSERT_EQ(mails.size(), 2u);
    // The order of the two mails is not fixed. After the swap the first is the one that names all
    // three defects.
    if (mails[0]->GetBody().find("#21") == std::string::npos)
        std::swap(mails[0], mails[1]);
    EXPECT_NE(mails[0]->GetBody().find("    #7 is now 10\r    #21 is now 12\r    #22 is now 13\r"),
              std::string::npos)
        << mails[0]->GetBody();
    EXPECT_EQ(mails[0]->GetRecipientCount(), 1u);
    // Olga's group shows her just the defects she found, and q, the former #7, is the only one of
    // the three.
    EXPECT_NE(mails[1]->GetBody().find("renumbered:\r    #7 is now 10\r"), std::string::npos) << mails[1]->GetBody();
    EXPECT_EQ(mails[1]->GetBody().find("#21"), std::string::npos);

    // A defect another user added just now, not yet loaded here, clashes too.
    OpenOtherAsBob();
    auto* theirs = static_cast<CDefect*>(other->GetDefectTable()->NewRecord());
    theirs->SetSummary("theirs");
    theirs->SetNumber(41);
    // Written through the second instance without a refresh of doc, so the number 41 is in the
    // file but not in doc's table. The clash can be found only by looking at the file, which moves
    // q on to 42.
    ASSERT_EQ(other->GetDefectTable()->AddRecord(theirs), dbOK);
    Select({q});
    dialogs.answer = 41;
    ui.Answer(IDOK);
    list->OnRenumber();
    EXPECT_EQ(q->GetNumber(), 42u);
    EXPECT_EQ(Counter(), 42u);

    // Another instance moves the counter past the last number used while
    // the starting number is asked for: it is never moved back.
    Select({q});
    dialogs.answer = 45;
    // Raises the counter to 50 after the command has begun but before it knows the starting
    // number. q becomes 45, and a command that wrote its own last number would pull the counter
    // back to 45.
    dialogs.hook = [&] { EXPECT_EQ(other->RaiseCounter(kKindMisc, kMiscLastDefectNumber, 50), 0u); };
    list->OnRenumber();
    EXPECT_EQ(q->GetNumber(), 45u);
    EXPECT_EQ(Counter(), 50u);
    // The opposite case: 70 is above the counter's 50, so this time it has to rise.
    Select({q});
    dialogs.answer = 70;
    list->OnRenumber();
    EXPECT_EQ(Counter(), 70u);
}

// Renumbering many rows: the list takes them in one go, each row where its
// new number sorts it and those the filter no longer passes gone, with no
// refill and the selection on its records.
TEST_F(DefectList, RenumberingManyRowsPlacesThemInOneGo)
{
    // The temporary string lives until the end of the whole call expression, so the pointer from
    // c_str stays valid while AddDefect runs.
    for (int n = 1; n <= 12; ++n)
        AddDefect((n < 10 ? "s0" + std::to_string(n) : "s" + std::to_string(n)).c_str(), uint32_t(n));
    list->SelectFilter(AddNumberFilter("Up to 10", 1, 10)->GetId());
    CRecordListView& view = *list->GetListView();
    // What a click does depends on the current sort, so the column is clicked until the wanted
    // order is reached, three times at most. The assertion after it fails if that was not enough.
    for (int i = 0; i < 3 && !(view.Columns().Sort().primary == 2 && view.Columns().Sort().primaryDirection == 2); ++i)
        view.OnColumnClick(1, false);
    ASSERT_EQ(Shown(), (std::vector<std::string>{"s10", "s09", "s08", "s07", "s06", "s05", "s04", "s03", "s02", "s01"}));
    view.SelectAll();
    // A refill announces itself as a model reset. The count staying at 0 shows that rows were
    // moved and removed one by one in the existing model.
    int resets = 0;
    QObject counting;  // ends the connection before the counter goes
    QObject::connect(&view.Model(), &QAbstractItemModel::modelAboutToBeReset, &counting, [&] { ++resets; });
    dialogs.answer = 5;
    ui.Answer(IDOK);  // #11 and #12 clash
    // #11 and #12 are hidden by the filter but still hold their numbers, so s10 to s05 take 5 to
    // 10 and s04 gets 13. The sort is by descending number, which puts s05, now 10, on top.
    list->OnRenumber();
    // s10..s05 took 5..10, s04..s01 13..16, past the filter.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"s05", "s06", "s07", "s08", "s09", "s10"}));
    // Of the ten selected rows four left the list, and the six that stayed are still selected.
    EXPECT_EQ(list->GetSelectedCount(), 6);
    EXPECT_EQ(resets, 0);
    EXPECT_NE(list->windowTitle().toStdString().find("(6 items, 6 selected)"), std::string::npos)
        << list->windowTitle().toStdString();

    // All twelve from 1 in the reverse of their order: every move is one
    // of a swap, each passing through a number past the others.
    list->SelectFilter(0);
    for (int i = 0; i < 3 && !(view.Columns().Sort().primary == 2 && view.Columns().Sort().primaryDirection == 2); ++i)
        view.OnColumnClick(1, false);
    view.SelectAll();
    resets = 0;  // the filter's change refilled the list
    const std::vector<std::string> before = Shown();
    ASSERT_EQ(before.size(), 12u);
    // The twelve rows now hold 5 to 16, so the wanted 1 to 12 overlaps numbers of other rows in
    // the selection. No answer is queued because all the holders are being renumbered themselves,
    // which is not a clash with an outsider.
    dialogs.answer = 1;
    list->OnRenumber();
    std::vector<std::string> reversed(before.rbegin(), before.rend());
    EXPECT_EQ(Shown(), reversed);
    std::set<uint32_t> numbers;
    std::vector<CDBRecord*> rows;
    list->GetShownRecords(rows);
    for (CDBRecord* row : rows)
        numbers.insert(static_cast<CDefect*>(row)->GetNumber());
    // Twelve different numbers with 12 as the highest are exactly 1 to 12, so the swaps neither
    // left a duplicate nor a row on a passing number.
    EXPECT_EQ(numbers.size(), 12u);
    EXPECT_EQ(*numbers.rbegin(), 12u);
    EXPECT_EQ(Counter(), 16u);  // what the swaps passed through is given back
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(list->GetSelectedCount(), 12);
}

TEST_F(DefectList, DuplicateNeverCopiesTheNumber)
{
    OpenOtherAsBob();
    ASSERT_EQ(doc->WriteCounter(kKindMisc, kMiscLastDefectNumber, 30), 0u);
    CDefect* numbered = AddDefect("numbered", 4);
    list->Reload();
    Select({numbered});
    list->OnDuplicate();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"numbered", "numbered"}));
    std::vector<CDBRecord*> rows;
    list->GetShownRecords(rows);
    // The counter was 30, so the copy gets 31 and sorts after the original's 4.
    EXPECT_EQ(static_cast<CDefect*>(rows[1])->GetNumber(), 31u);
    // The counter is held by another instance: the copy stays unnumbered.
    ASSERT_EQ(other->GetEngine()->LockRecord(kKindMisc, kMiscLastDefectNumber, bob->GetId()), dbOK);
    Select({numbered});
    list->OnDuplicate();
    list->GetShownRecords(rows);
    ASSERT_EQ(rows.size(), 3u);
    // Unnumbered, the copy sorts before 4 and 31. The message names #4, the original, because the
    // copy has no number to be named by.
    EXPECT_EQ(static_cast<CDefect*>(rows[0])->GetNumber(), 0u);
    EXPECT_TRUE(ui.Saw("The defect number counter could not be read: the copies of these defects are not "
                       "numbered: #4"));
}

TEST_F(DefectList, DuplicateMergeDeleteAndCompactionLeaveEveryAttachmentItsData)
{
    CDefectTable* table = doc->GetDefectTable();
    // The data is stored first, so that the attachment can refer to it when the defect's record is
    // written.
    auto attach = [&](CDefect* defect, const std::string& name, const std::string& bytes) {
        auto attachment = std::make_unique<CAttachment>();
        attachment->SetFileName(name);
        attachment->SetSize(uint32_t(bytes.size()));
        EXPECT_EQ(StoreAttachmentData(*doc, *doc->GetEngine(), *attachment, std::vector<uint8_t>(bytes.begin(), bytes.end())),
                  dbOK);
        defect->GetReportedBy(1)->AddAttachment(std::move(attachment));
        EXPECT_EQ(table->UpdateRecord(defect), dbOK);
    };
    // Finds the live defects through the table and not the list, so a copy and its original with
    // the same summary are both counted.
    auto summaries = [&](const std::string& summary) {
        std::vector<CDefect*> found;
        for (uint32_t i = 1; i <= table->GetCount(); ++i)
            if (auto* d = static_cast<CDefect*>(table->RecordAt(i)); !d->IsDeleted() && d->GetSummary() == summary)
                found.push_back(d);
        return found;
    };
    // What a fresh reader of the file finds in the live defect's attachments.
    auto readBack = [&](const std::string& summary) {
        std::vector<std::string> texts;
        // An engine of its own opens the file, so the result depends on what is stored and not on
        // records or caches held by doc. Data that cannot be read gives "unreadable", which makes
        // the comparison fail with a visible reason.
        CDBEngine engine;
        EXPECT_EQ(engine.Open(path), 0u);
        CDefectTable defects(doc.get());
        defects.SetEngine(&engine);
        defects.LoadAll(false);
        for (uint32_t i = 1; i <= defects.GetCount(); ++i) {
            auto* d = static_cast<CDefect*>(defects.RecordAt(i));
            if (d->IsDeleted() || d->GetSummary() != summary)
                continue;
            for (int e = 1; e <= d->GetReportedByCount(); ++e)
                for (uint32_t k = 1; k <= d->GetReportedBy(e)->GetAttachmentCount(); ++k) {
                    std::vector<uint8_t> bytes;
                    const DBStatus status =
                        ReadStoredAttachmentBytes(*doc, engine, *d->GetReportedBy(e)->GetAttachment(k), bytes);
                    texts.push_back(status == dbOK ? std::string(bytes.begin(), bytes.end()) : "unreadable");
                }
        }
        return texts;
    };
    const std::string folder = dir.Path() + "/files";
    // The project file goes first, because the second round switches the project to a folder and
    // does not switch it back. The prefix P or F and the separate numbers keep the defects of the
    // two rounds apart.
    for (const bool inFolder : {false, true}) {
        SCOPED_TRACE(inFolder ? "attachments folder" : "project file");
        const std::string m = inFolder ? "F" : "P";
        if (inFolder) {
            std::filesystem::create_directories(folder);
            doc->SetAttachmentsInProjectFile(false);
            doc->SetAttachmentFolderName("files");
            doc->SaveProjectInfo();
        }
        CDefect* one = AddDefect((m + "one").c_str(), inFolder ? 11 : 1);
        CDefect* two = AddDefect((m + "two").c_str(), inFolder ? 12 : 2);
        attach(one, "one.txt", m + " first");
        attach(two, "two.txt", m + " second");
        list->Reload();
        Select({two});
        // Copies two before it is merged away. The copy has to own its data, since the merge and
        // compaction below dispose of the original.
        list->OnDuplicate();
        ASSERT_EQ(summaries(m + "two").size(), 2u);
        Select({one, two});
        ui.Answer(IDOK);
        list->MergeDefects();
        ASSERT_TRUE(two->IsDeleted());

        // As an earlier version left them: two defects naming one data.
        CDefect* three = AddDefect((m + "three").c_str(), inFolder ? 13 : 3);
        attach(three, "three.txt", m + " third");
        CDefect* four = AddDefect((m + "four").c_str(), inFolder ? 14 : 4);
        // Cloning the attachment without storing data again makes four refer to the data of three.
        // Deleting three and compacting must then leave the data, because four still names it.
        four->GetReportedBy(1)->AddAttachment(three->GetReportedBy(1)->GetAttachment(1)->Clone());
        ASSERT_EQ(table->UpdateRecord(four), dbOK);
        list->Reload();
        Select({three});
        ui.Answer(IDOK);
        list->OnDelete();
        ASSERT_TRUE(three->IsDeleted());

        // Frees the deleted defects and the data nobody names any more; the damage a wrongly
        // shared attachment would do shows from here on.
        ASSERT_EQ(CompactProject(*doc), 0u);
        EXPECT_EQ(readBack(m + "one"), (std::vector<std::string>{m + " first", m + " second"}));
        EXPECT_EQ(readBack(m + "two"), (std::vector<std::string>{m + " second"}));
        EXPECT_EQ(readBack(m + "four"), (std::vector<std::string>{m + " third"}));
        // The merged defect's own data went with it; what stays is named.
        if (inFolder) {
            // Four pieces of data remain in each round: the first and second texts in one, the
            // second again in the copy of two, and the third in four. More would mean that data of
            // a deleted defect was left behind.
            size_t files = 0;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                files += entry.is_regular_file() ? 1 : 0;
            EXPECT_EQ(files, 4u);
        } else {
            uint32_t records = 0;
            ASSERT_EQ(doc->GetEngine()->GetRecordCount(kKindAttachment, records), dbOK);
            EXPECT_EQ(records, 4u);
        }
    }
}

TEST_F(DefectList, CompactionRefillsTheListOnlyWhenItFreedRecords)
{
    CDefect* a = AddDefect("a", 1);
    CDefect* b = AddDefect("b", 2);
    CDefect* c = AddDefect("c", 3);
    list->Reload();
    Select({b});
    int refills = 0;
    QObject counting;  // ends the connection before the counter goes
    QObject::connect(list->GetListView()->model(), &QAbstractItemModel::modelAboutToBeReset, &counting,
                     [&] { ++refills; });
    // Nothing deleted: the rows stay as they were.
    ASSERT_EQ(CompactProject(*doc), 0u);
    EXPECT_EQ(refills, 0);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "b", "c"}));
    std::unique_ptr<CItemArray> selected(list->GetListView()->GetSelectedRecords());
    ASSERT_TRUE(selected && selected->GetCount() == 1u);
    void* item = nullptr;
    selected->GetAt(1, &item);
    // The selected item is the same object as before, so compaction neither replaced the record
    // nor lost the selection.
    EXPECT_EQ(item, b);
    // A deleted defect is freed: the list shows what is left.
    Select({c});
    ui.Answer(IDOK);
    list->OnDelete();
    // Deleting only marks the record in the file; compaction below is what frees it. After that, c
    // must no longer be used.
    ASSERT_TRUE(Stored(c)->IsDeleted());
    ASSERT_EQ(CompactProject(*doc), 0u);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "b"}));
    // A surviving defect is still the same object in the table, so pointers to it held elsewhere
    // stay good.
    EXPECT_EQ(doc->GetDefectTable()->FindById(a->GetId()), a);
}

TEST_F(DefectList, DeleteRemovesRowsOnlyForDefectsDeletedInTheFile)
{
    CDefect* a = AddDefect("a", 1);
    CDefect* b = AddDefect("b", 2);
    Select({a, b});
    list->OnDelete();  // Cancel is the default
    EXPECT_EQ(Shown().size(), 2u);
    ui.Answer(IDOK);
    list->OnDelete();
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(Stored(a)->IsDeleted());
    EXPECT_TRUE(Stored(b)->IsDeleted());
}

TEST_F(DefectList, CopyPutsTheSelectionOnTheClipboardInTheProgramsFormat)
{
    CDefect* a = AddDefect("Crash on save", 1);
    AddDefect("other", 2);
    list->DeselectAll();
    list->OnCopy();  // nothing selected: nothing written
    Select({a});
    list->OnCopy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QByteArray bytes = data->data(QString::fromUtf8(kDefectClipboardFormat));
    // Guards the reads of single bytes 4 to 7 below.
    ASSERT_GE(bytes.size(), 8);
    // The length is given because the literal starts with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(bytes.left(4), QByteArray("\0\0\0\1", 4));
    // The id is stored high byte first. The casts keep a byte above 127 from being sign-extended
    // and spoiling the upper bits.
    const uint32_t id = (uint8_t(bytes[4]) << 24) | (uint8_t(bytes[5]) << 16) | (uint8_t(bytes[6]) << 8) | uint8_t(bytes[7]);
    EXPECT_EQ(id, a->GetId());
    // Texts are written as a length byte and then the characters: 13 for "Crash on save", so the
    // next field starts at 8 + 14 = 22. The literal is split because the C of "Crash" is a hex
    // digit and would be read as part of the \x escape.
    EXPECT_EQ(bytes.mid(8, 14), QByteArray("\x0d" "Crash on save"));
    EXPECT_EQ(bytes.mid(22, 10), QByteArray("\x09<not set>"));
    EXPECT_TRUE(list->IsCommandEnabled(ID_EDIT_PASTE));
}

TEST_F(DefectList, ReplyToSubmitterNamesEachReporterOnceAndKeepsTheSubjectOnOneLine)
{
    prefs->m_mail.m_enableSMTP = 1;
    CUser* carol = AddPerson("Carol");
    // The line break in the summary would start a new header line if it reached the mail's
    // subject. The subject expected below has it removed and the text around it joined.
    CDefect* a = AddDefect("Crash\r\nBcc: evil@example.com", 1, 1, carol->GetId());
    CDefect* b = AddDefect("Hang", 2, 1, carol->GetId());
    Select({a, b});
    list->OnReplyToSubmitter();
    EXPECT_EQ(mail.recipients, (std::vector<uint32_t>{carol->GetId()}));
    EXPECT_EQ(mail.subject, "Re: CrashBcc: evil@example.com, etc.");
    // The stored carriage returns come out as CR LF, with each line of the report quoted by a
    // leading ">".
    EXPECT_NE(mail.body.find(">Seen by Hang\r\n>twice\r\n>\r\n"), std::string::npos) << mail.body;
    prefs->m_mail.m_enableSMTP = 0;
    EXPECT_FALSE(list->IsCommandEnabled(ID_REPLY_TO_SUBMITTER));
}

TEST_F(DefectList, ANotherInstancesChangeAppearsAfterItsRefreshInPlace)
{
    AddDefect("a", 1);
    CDefect* b = AddDefect("b", 2);
    AddDefect("c", 3);
    OpenOtherAsBob();
    auto* theirs = dynamic_cast<CDefectListFrame*>(other->GetListWindow(kListDefects));
    ASSERT_NE(theirs, nullptr);
    std::vector<CDBRecord*> rows;
    theirs->GetShownRecords(rows);
    ASSERT_EQ(rows.size(), 3u);
    CItemArray keep(sizeof(void*), 0);
    void* first = rows[0];
    keep.InsertItemsAt(1, kLastPosition, &first, 0);
    // The second instance gets a selection of its own, on "a", which the incoming change to
    // another defect must not disturb.
    theirs->SelectRecords(keep, false);

    Select({b});
    events.script = {{kEventDialogOK}};
    list->OnWorkflow(ID_DEFECT_CLOSE);
    b->SetNumber(9);
    ASSERT_TRUE(doc->GetDefectTable()->UpdateRecord(b) == dbOK);
    // The record was written directly through the table, so the message that tells other instances
    // of the change is posted here by hand.
    doc->PostRecordMessage(kMsgRecordChanged, kKindDefect, b->GetId());
    other->OnRefresh();
    theirs->GetShownRecords(rows);
    ASSERT_EQ(rows.size(), 3u);
    // b went from 2 to 9 and so moved from the middle to the end, behind "c" with 3. Its status
    // and number arrive with the same refresh.
    EXPECT_EQ(static_cast<CDefect*>(rows[2])->GetSummary(), "b");
    EXPECT_EQ(static_cast<CDefect*>(rows[2])->GetStatus(), 5);
    EXPECT_EQ(static_cast<CDefect*>(rows[2])->GetNumber(), 9u);
    std::unique_ptr<CItemArray> selected(theirs->GetSelectedRecords());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->GetCount(), 1u);
}

// A click on a column keeps its sort keys for the next clicks: after an
// edit, an add, a delete and another instance's change, a click orders the
// rows as a fresh sort of them does.
TEST_F(DefectList, ClicksAfterEditsAddsDeletesAndAnotherInstancesChangesOrderAsAFreshSort)
{
    std::vector<CDefect*> defects;
    uint32_t number = 0;
    // Gives the numbers 1, 6, 3, 8, 5, 2, 7, 4: each of 1 to 8 once, as 5 and 8 share no factor.
    // The order by number therefore differs from the order of adding and from the order by
    // summary.
    for (const char* summary : {"pear", "Apple", "fig", "apple pie", "kiwi", "Date", "banana", "cherry"})
        defects.push_back(AddDefect(summary, 1 + (number++ * 5) % 8));
    // Column ids are asked for from 1, while the click takes a section counted from 0. The result
    // -1 means that the column is not shown.
    auto section = [](CRecordListView& view, uint16_t field) {
        for (int c = 1; c <= view.GetColumnCount(); ++c)
            if (view.GetColumnId(c) == field)
                return c - 1;
        return -1;
    };
    // Clicks the column and checks the rows against the comparison's sort
    // of them from another order.
    auto click = [&](CDefectListFrame& window, uint16_t field, const char* what) {
        SCOPED_TRACE(what);
        CRecordListView& view = *window.GetListView();
        ASSERT_GE(section(view, field), 0);
        view.OnColumnClick(section(view, field), false);
        std::vector<CDBRecord*> rows;
        window.GetShownRecords(rows);
        CDBRecordList& shown = *window.GetShownList();
        CDefectTable fresh(window.GetDocument());
        // The records belong to the document, so this table must not delete them when it goes.
        fresh.SetOwnsRecords(false);
        fresh.SetPrimarySortField(shown.GetPrimarySortField());
        fresh.SetSecondarySortField(shown.GetSecondarySortField());
        fresh.SetSortDirection(shown.GetSortDirection());
        // Filled back to front, so the expected order comes from the sort itself and not from rows
        // that were already in place.
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
            void* item = *r;
            fresh.InsertItemsAt(1, kLastPosition, &item, 0);
        }
        fresh.SortWith(CompareItemsCallback, &fresh);
        std::vector<CDBRecord*> expected;
        for (uint32_t i = 1; i <= fresh.GetCount(); ++i)
            expected.push_back(fresh.RecordAt(i));
        EXPECT_EQ(rows, expected);
        // Checks that the click really left its sort keys behind. Without kept keys the later
        // clicks would sort afresh and prove nothing about stale ones.
        const std::vector<uint16_t> kept = static_cast<CDefectTable&>(shown).KeptKeyFields();
        EXPECT_NE(std::find(kept.begin(), kept.end(), field), kept.end());
    };
    click(*list, kDefectSummary, "summary");
    click(*list, kDefectNumber, "number");

    // An edit of the summary while the rows are by number: its row stays.
    defects[0]->SetSummary("aardvark");
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defects[0]), dbOK);
    // The rows are by number at this point, so nothing moves, but the key kept for "pear" is out
    // of date. If it were used again, the next click on the summary would still sort the row as
    // "pear".
    doc->NotifyDefectChanged(defects[0], true);
    click(*list, kDefectSummary, "after an edit");

    AddDefect("Blueberry", 20);
    click(*list, kDefectNumber, "after an add, by number");
    click(*list, kDefectSummary, "after an add, by summary");

    Select({defects[3], defects[5]});
    ui.Answer(IDOK);
    list->OnDelete();
    // Eight defects, plus Blueberry, less the two just deleted, make seven.
    ASSERT_EQ(Shown().size(), defects.size() - 1);
    click(*list, kDefectNumber, "after a delete, by number");
    click(*list, kDefectSummary, "after a delete, by summary");

    OpenOtherAsBob();
    auto* theirs = dynamic_cast<CDefectListFrame*>(other->GetListWindow(kListDefects));
    ASSERT_NE(theirs, nullptr);
    click(*theirs, kDefectSummary, "their summary");
    click(*theirs, kDefectNumber, "their number");
    defects[1]->SetSummary("zucchini");
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defects[1]), dbOK);
    doc->PostRecordMessage(kMsgRecordChanged, kKindDefect, defects[1]->GetId());
    other->OnRefresh();
    // The keys kept by the second window's own clicks must have been renewed by the refresh,
    // though the edit was made in the other document.
    click(*theirs, kDefectSummary, "after another instance's change");
}

TEST_F(DefectList, DroppedFilesAreClassifiedAndNeedTheRightToAddDefects)
{
    auto write = [&](const std::string& name, const std::string& bytes) {
        const std::string p = dir.Path() + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return QString::fromStdString(p);
    };
    // The length 10 is passed so that the zero byte inside the text is written as well; a plain
    // literal would end after "pmar".
    const QString report = write("report.plm", std::string("pmar\0\1rest", 10));
    // Upper-case extension and bare line feeds here, lower case and CR LF in the next file: both
    // must be taken as mail.
    const QString lfMail = write("mail.TXT", "From: Zed <zed@example.com>\nSubject: Printer jams\n\nIt jams.\nOften.\n");
    const QString crlfMail = write("crlf.txt", "From: Zed <zed@example.com>\r\nSubject: Scanner\r\n\r\nNo.\r\n");
    // Looks like mail and has .txt in its name, but the last extension decides, so it counts as
    // neither kind.
    const QString notText = write("notes.txt.doc", "From: x\n\n");
    // Has the right extension and a mail header, then a zero byte. It gets a message of its own,
    // unlike a file with a wrong extension.
    const QString binary = write("bin.txt", std::string("Subject: x\n\0\1", 13));

    auto drop = [&](const QStringList& paths) {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls.push_back(QUrl::fromLocalFile(p));
        mime->setUrls(urls);
        // In a Qt scroll area drag and drop events go to the viewport, not to the view around it.
        QWidget* target = list->DefectView()->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        const bool accepted = enter.isAccepted();
        // Sent even when the drag was not accepted, so a test can also see that a drop after a
        // refusal imports nothing.
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        // Qt's drag and drop events do not own the mime data, so it is deleted here once both have
        // been handled.
        delete mime;
        return accepted;
    };

    // Without "Add Customers" the unknown sender becomes no customer.
    const uint32_t group = AddGroup("No customers", false, 0, {kPermAddCustomers});
    CUser* clerk = AddPerson("Clerk", "clerk", group);
    LogInAs(clerk);
    // Counted after the clerk has been added, so any further person could only come from the mails
    // of the unknown Zed.
    const uint32_t persons = doc->GetUserTable()->GetCount();
    EXPECT_TRUE(drop({report, lfMail, crlfMail, notText}));
    EXPECT_EQ(imports.imported, (std::vector<std::string>{report.toStdString()}));
    EXPECT_EQ(doc->GetUserTable()->GetCount(), persons);
    std::vector<std::string> shown = Shown();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Printer jams"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Scanner"), shown.end());
    EXPECT_TRUE(ui.Saw("One of the files you dropped on the defect list was not a Pellmar or text file."));
    EXPECT_GE(mail.deliveries, 1);
    // Only the text after the blank line becomes the comment, and its line feeds are stored as
    // carriage returns.
    std::vector<CDBRecord*> rows;
    list->GetShownRecords(rows);
    for (CDBRecord* r : rows)
        if (static_cast<CDefect*>(r)->GetSummary() == "Printer jams")
            EXPECT_EQ(static_cast<CDefect*>(r)->GetReportedBy(1)->GetComments().GetString(), "It jams.\rOften.\r");

    ui.Clear();
    // Two files have a wrong extension, so they share one message in the plural; the binary text
    // file has its own. That makes exactly two boxes.
    drop({binary, notText, write("picture.png", "PNG")});
    EXPECT_TRUE(ui.Saw("The file " + binary.toStdString() +
                       " contains NUL bytes, so it is not a text file. It was not imported."));
    EXPECT_TRUE(ui.Saw("Some of the files you dropped on the defect list were not Pellmar or text files."));
    EXPECT_EQ(ui.Texts().size(), 2u) << ::testing::PrintToString(ui.Texts());

    // Without "Add Defects" the drop is refused.
    const uint32_t readers = AddGroup("Readers", false, 0, {kPermAddDefects});
    LogInAs(AddPerson("Reader", "reader", readers));
    ui.Clear();
    imports.imported.clear();
    EXPECT_FALSE(drop({report}));
    EXPECT_TRUE(imports.imported.empty());
}

TEST_F(DefectList, RefreshKeepsTheHorizontalPositionAtTheTopOfTheList)
{
    for (uint32_t i = 1; i <= 5; ++i)
        AddDefect("row", i);
    CRecordListView& view = *list->GetListView();
    area->show();
    // Narrower than the columns together, so that there is something to scroll sideways; the
    // events are then processed for the scroll bar to get its range.
    list->resize(300, 300);
    QCoreApplication::processEvents();
    ASSERT_GT(view.horizontalScrollBar()->maximum(), 20);
    // Ten short of the end, so neither a reset to 0 nor a jump to the maximum can pass for a kept
    // position.
    const int x = view.horizontalScrollBar()->maximum() - 10;
    view.horizontalScrollBar()->setValue(x);
    ASSERT_EQ(view.verticalScrollBar()->value(), 0);
    list->Refresh(true);
    EXPECT_EQ(view.horizontalScrollBar()->value(), x);
}

TEST_F(DefectList, RelativeFilterPeriodsMoveOnWhenTheDayChanges)
{
    CManualClock clock;
    clock.SetLocal({2026, 3, 9, 23, 0, 0, 1});
    // Declared after the clock, so the former clock is back in place before this one is destroyed.
    CServiceGuard<IClock> clockGuard(SetClock, &clock);
    auto* today = new CFilter(doc.get());
    today->SetName("Entered today");
    today->Restrictions().dates[kFilterDateEntered] = {kFilterDatePeriod, kDateNotSet, kDateNotSet, 1, 1, 1};
    ASSERT_EQ(doc->GetFilterTable()->AddRecord(today), dbOK);
    doc->NotifyFilterAdded(today);
    list->SelectFilter(today->GetId());
    CDefect* d = AddDefect("late", 1);
    // Entered at 8:00 on 10 March while the clock still says 9 March, so the filter for today must
    // not pass it yet.
    d->SetDateEntered(DateToSeconds(2026, 3, 10, 8, 0, 0));
    doc->NotifyDefectChanged(d, true);
    EXPECT_TRUE(Shown().empty());
    // Past midnight the same change finds it entered today.
    clock.SetLocal({2026, 3, 10, 9, 0, 0, 2});
    // Nothing but the clock has changed since the last notification. The row can appear only if
    // the period is worked out again, not kept from when the filter was selected.
    doc->NotifyDefectChanged(d, true);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"late"}));
}

TEST_F(DefectList, OpeningBrowsesTheListOrTheSelectionAndDoubleClickFollowsTheRightToEdit)
{
    CRecordingEditors editors;
    CServiceGuard<IEditorService> guard(SetEditorService, &editors);
    AddDefect("a", 1);
    CDefect* b = AddDefect("b", 2);
    CDefect* c = AddDefect("c", 3);
    CDefect* d = AddDefect("d", 4);
    Select({c});
    list->OnView();
    EXPECT_EQ(editors.browsed, (std::vector<std::string>{"a", "b", "c", "d"}));
    // With one defect selected the whole list can be browsed, starting at that defect's row, the
    // third.
    EXPECT_EQ(editors.start, 3u);
    Select({b, c, d});
    list->OnEdit();
    EXPECT_EQ(editors.browsed, (std::vector<std::string>{"b", "c", "d"}));
    // With several selected just those are browsed, starting at the first of them.
    EXPECT_EQ(editors.start, 1u);
    // Enter or a double-click: edit only with the right and the preference.
    struct Case {
        bool doubleClickEdits;
        bool mayEdit;
        uint16_t mode;
    } cases[] = {{true, true, kEditorModeEdit}, {false, true, kEditorModeView}, {true, false, kEditorModeView}};
    for (const Case& k : cases) {
        // The right to edit is taken away through the group: a viewer's group denies
        // kPermEditDefects, an editor's group denies nothing.
        const uint32_t group = AddGroup(k.mayEdit ? "Editors" : "Viewers", false, 0,
                                        k.mayEdit ? std::vector<uint32_t>{} : std::vector<uint32_t>{kPermEditDefects});
        LogInAs(AddPerson("Someone", k.mayEdit ? "editor" : "viewer", group));
        doc->SetDoubleClickEdits(k.doubleClickEdits);
        // Selected after the login, because LogInAs rebuilds the view.
        Select({b});
        list->OnDocUpdate(kCodeOpen, nullptr);
        EXPECT_EQ(editors.modes.back(), k.mode) << k.doubleClickEdits << k.mayEdit;
    }
}
