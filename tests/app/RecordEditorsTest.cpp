// The editors of test configurations, persons, user groups and to-dos and
// the list-field set-up, without their windows, on real project files.
#include "app/ConfigCapture.h"
#include "app/ListSetup.h"
#include "app/PersonEditorModel.h"
#include "app/Security.h"
#include "app/TaskEditorModel.h"
#include "app/TestConfigEditorModel.h"
#include "app/UserGroupEditorModel.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/Task.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "resources/CommandIds.h"
#include "store/DBEngine.h"
#include "store/FileFormat.h"
#include "platform/FileSystem.h"
#include "tests/app/OpenTestSupport.h"
#include "tests/support/ServiceGuard.h"

#include <iterator>

namespace {


// Runs the editor models, the list set-up and the machine capture directly and checks what ends up
// in memory, in the project file and in a second instance of the same project. The fixture makes a
// fresh project with its logged-in user, a Testers group and one member who can log in. Typically
// a test builds a model on a document, calls Init with a mode and a record, changes the values,
// calls Validate or OnAdd, and reads the records back. Boxes go through the shared ui recorder, so
// it is cleared, or given an answer, before the step under test.
class RecordEditorsTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        path = dir.File("editors.ovr");
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, 1));
        admin = doc->GetCurrentUser();
        adminGroup = admin->GetUserGroupId();
        testers = AddGroup("Testers", {});
        // Needs the id in testers, so the group has to be stored first. The person gets a login
        // and a password because several tests open the project a second time as this user.
        bob = AddPerson("Bob", "Baker", "bob", testers);
    }

    // Looks the record up by id at the moment of use, so tests can hold ids and put the same
    // question to either document. The result is not checked for null.
    CUserGroup* Group(CDBDoc& d, uint32_t id) { return static_cast<CUserGroup*>(d.FindRecord(kKindUserGroup, id)); }
    CUser* Person(CDBDoc& d, uint32_t id) { return static_cast<CUser*>(d.FindRecord(kKindUser, id)); }

    // The table supplies the blank record, the setters fill it, and AddRecord stores it before the
    // id is read. The numbers in denied are command numbers, the same ones the kPerm constants
    // give.
    uint32_t AddGroup(const std::string& name, std::vector<uint32_t> denied)
    {
        auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        group->SetName(name);
        group->SetDisabledCommands(denied);
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
        return group->GetId();
    }

    // A stored person who is a member of the group on both sides.
    uint32_t AddPerson(const std::string& first, const std::string& last, const std::string& login, uint32_t group)
    {
        auto* p = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        p->SetFirstName(first);
        p->SetLastName(last);
        p->SetLogin(login);
        // Set before AddRecord, so the password is already in the file when another instance logs
        // in as this person.
        EXPECT_TRUE(p->SetPassword("pw"));
        p->SetUserGroupId(group);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(p), dbOK);
        // Group 0 means no group, so there is no member list to extend. Otherwise the person's
        // group id and the group's member list must name each other, as the group tests check both
        // sides.
        if (group)
            Group(*doc, group)->AddMember(p->GetId());
        return p->GetId();
    }

    // Gives the defect one blank reported-by entry and copies from it before storing. Severity 0
    // stands for none.
    CDefect* AddDefect(const std::string& summary, uint32_t severity = 0)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetSeverityId(severity);
        defect->AddReportedBy(std::make_unique<CReportedBy>());
        defect->CopyFromFirstReport();
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }

    // The second constructor argument chooses the kind: false edits a user, true a customer. Init
    // takes a list of records and the position to start at, counted from 1. The editor stays open
    // until the caller drops the pointer, so a test can change things around it.
    std::unique_ptr<CPersonEditorModel> EditPerson(CDBDoc& d, uint32_t id)
    {
        auto model = std::make_unique<CPersonEditorModel>(d, false);
        model->Init(kEditorModeEditRecord, BrowseList({Person(d, id)}), 1);
        return model;
    }

    std::string path;
    CUser* admin = nullptr;
    uint32_t adminGroup = 0, testers = 0, bob = 0;
};

}  // namespace

TEST(ConfigCapture, MapsEveryCodeAndThisMachinesNames)
{
    // Platform 2 appears three times with different processors, which shows that the system name
    // follows the platform code and the processor text follows the processor code.
    struct Row {
        int platform;
        uint32_t cpu;
        const char* os;
        const char* cpuText;
    } rows[] = {
        {0, 386, "Win32s", "80386"},          {1, 486, "Windows 95", "80486"},     {2, 586, "Windows NT", "Pentium"},
        {2, 4000, "Windows NT", "MIPS R4000"}, {2, 21064, "Windows NT", "Alpha 21064"},
    };
    for (const Row& r : rows) {
        // The pointer difference gives the row's index from 0, so a failure in the MIPS row is
        // reported as row 3.
        SCOPED_TRACE(testing::Message() << "row " << (&r - std::data(rows)));
        ConfigFacts facts;
        facts.platformId = r.platform;
        facts.majorVersion = 4;
        // The version text joins both numbers with a dot and does not treat them as a decimal
        // fraction: 4 and 10 give "4.10", not "4.1".
        facts.minorVersion = 10;
        facts.processorType = r.cpu;
        const CapturedConfig c = MapConfigFacts(facts);
        EXPECT_EQ(c.osName, r.os);
        EXPECT_EQ(c.osVersion, "4.10");
        EXPECT_EQ(c.cpuType, r.cpuText);
    }
    // Unknown codes: this machine's own names, or nothing.
    ConfigFacts linux;
    linux.platformId = 7;
    linux.processorType = 99;
    // The facts hold codes but no names yet, so there is nothing to fall back on. The empty result
    // shows that an unknown code is not mapped to the nearest known system.
    EXPECT_EQ(MapConfigFacts(linux).osName, "");
    EXPECT_EQ(MapConfigFacts(linux).cpuType, "");
    linux.osName = "Linux";
    linux.osRelease = "6.1.0-18-amd64";
    linux.machine = "x86_64";
    const CapturedConfig c = MapConfigFacts(linux);
    EXPECT_EQ(c.osName, "Linux");
    EXPECT_EQ(c.osVersion, "6.1.0-18-amd64");
    EXPECT_EQ(c.cpuType, "x86_64");

    // Memory rounds up to whole megabytes, past 4 GB too.
    for (auto [bytes, mb] : {std::pair<uint64_t, const char*>{25165824, "24"}, {25165825, "25"},
                             {uint64_t(64) << 30, "65536"}, {0, "0"}}) {
        // 25165824 bytes are exactly 24 times 1048576, so they give 24, and one byte more gives
        // 25. 64 shifted by 30 is 64 GB, or 65536 MB; that byte count does not fit in 32 bits, so
        // the sum has to be done in 64.
        linux.memoryBytes = bytes;
        EXPECT_EQ(MapConfigFacts(linux).ram, mb) << bytes;
    }
    // The printer: none, a name, or the name of "name,driver,port".
    for (auto [entry, on, model] : {std::tuple{"", false, ""}, {"Laser", true, "Laser"},
                                     {"Laser,PSCRIPT,LPT1:", true, "Laser"}}) {
        linux.printerEntry = entry;
        const CapturedConfig p = MapConfigFacts(linux);
        EXPECT_EQ(p.printer, on) << entry;
        EXPECT_EQ(p.printerModel, model) << entry;
    }
    // Capture fills five boxes and leaves the others.
    ConfigValues values;
    values.brand = "Acme";
    // The values start with a printer so that the empty printer entry below has something to
    // clear. Both the flag and the old model name must go, or the box would show a printer this
    // machine does not have.
    values.hasPrinter = 1;
    values.printer = "old";
    linux.printerEntry = "";
    ApplyCapture(MapConfigFacts(linux), values);
    EXPECT_EQ(values.brand, "Acme");
    EXPECT_EQ(values.hasPrinter, 0);
    EXPECT_EQ(values.printer, "");
    EXPECT_EQ(values.osName, "Linux");
}

TEST(ConfigCapture, ThisMachineIsDescribed)
{
    // These facts differ from one machine to the next, so the checks ask only that something was
    // found. A memory text of "0" is what zero bytes would give.
    const CapturedConfig c = MapConfigFacts(ReadMachineFacts(""));
    EXPECT_FALSE(c.osName.empty());
    EXPECT_FALSE(c.osVersion.empty());
    EXPECT_FALSE(c.cpuType.empty());
    EXPECT_NE(c.ram, "0");
}

TEST_F(RecordEditorsTest, TestConfigNamesAreTrimmedUniqueAndStoredAsTyped)
{
    CTestConfigEditorModel add(*doc);
    // Adding needs no existing record, hence the null list and position 0.
    add.Init(kEditorModeAddClose, nullptr, 0);
    add.Name() = "Lab PC";
    ASSERT_FALSE(add.OnAdd(true));  // modal: stays open
    // OnAdd returned false although the record was stored: its result tells whether the editor is
    // finished, not whether the save worked. The count is what proves the save.
    ASSERT_EQ(doc->GetConfigTable()->GetCount(), 1u);
    auto* lab = static_cast<CSystemConfig*>(doc->GetConfigTable()->RecordAt(1));

    // Names are compared without outer blanks and without regard to case, but kept as typed. "
    // lab pc " therefore clashes with the stored "Lab PC", while "  Build box " is accepted and
    // can be found with its blanks.
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {{"   ", false}, {"  lab pc ", false}, {"LAB PC", false}, {"  Build box ", true}};
    for (const Case& c : cases) {
        // A row counts as accepted when no box was shown, so messages from the row before must be
        // gone. The result of OnAdd could not tell, as it is false for a stored record too.
        ui.Clear();
        CTestConfigEditorModel m(*doc);
        m.Init(kEditorModeAddClose, nullptr, 0);
        m.Name() = c.name;
        m.OnAdd(true);
        EXPECT_EQ(ui.shown.empty(), c.accepted) << c.name;
    }
    std::string stored;
    ASSERT_NE(doc->FindRecordByName(kKindTestConfig, "  Build box "), nullptr) << "stored with its blanks";

    // Its own name (in another case) is accepted; a name change alone is a change.
    CTestConfigEditorModel edit(*doc);
    edit.Init(kEditorModeEditRecord, BrowseList({lab}), 1);
    EXPECT_FALSE(edit.HasChanged());
    edit.Name() = "lab pc";
    EXPECT_TRUE(edit.HasChanged());
    ui.Clear();
    EXPECT_TRUE(edit.Validate());
    // The two lines are parted by a lone carriage return. The text must come back exactly so,
    // without being turned into another line ending.
    edit.Values().otherHardware = "line1\rline2";
    EXPECT_TRUE(edit.OnAdd(false));
    lab->CopyName(stored);
    EXPECT_EQ(stored, "lab pc");
    lab->GetOtherHardware(stored);
    EXPECT_EQ(stored, "line1\rline2");
}

TEST_F(RecordEditorsTest, PersonValidationTable)
{
    // Has a first name but no last name, login or group. The later row with the same first name
    // and a last name is accepted, which shows that both names together must match to be a
    // duplicate.
    AddPerson("Carla", "", "", 0);
    // Each refused row breaks one rule and satisfies the others, so the expected text points to
    // that rule. Rows are validated but not stored, so no row can make a later one a duplicate.
    struct Case {
        const char* first;
        const char* last;
        const char* login;
        bool withGroup;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"  ", " ", "x", true, "Please enter a unique name"},
        {" bob", "BAKER ", "x", true, "same first and last name"},
        {"Bob", "Other", " BOB ", true, "same login name"},
        {"Bob", "Other", "newlogin", false, "Please select the user group"},
        {"Carla", "Smith", "", false, nullptr},  // same first name, other last name; no login needs no group
        {"Dora", "", "dora", true, nullptr},
    };
    for (const Case& c : cases) {
        ui.Clear();
        CPersonEditorModel m(*doc, false);
        m.Init(kEditorModeAddClose, nullptr, 0);
        m.Values().firstName = c.first;
        m.Values().lastName = c.last;
        m.Values().login = c.login;
        // Group 0 means that none was chosen. It is refused for a person with a login and accepted
        // for one without.
        m.Values().group = c.withGroup ? testers : 0;
        const bool ok = m.Validate();
        EXPECT_EQ(ok, c.refusal == nullptr) << c.first << "/" << c.login;
        // The emptiness test comes first because calling back() on an empty list is undefined.
        // Only the part of the message that names the broken rule is compared.
        if (c.refusal)
            EXPECT_TRUE(!ui.shown.empty() && ui.shown.back().text.find(c.refusal) != std::string::npos) << c.first;
    }
    // The person's own name and login are no duplicates.
    auto self = EditPerson(*doc, bob);
    self->Values().firstName = "BOB";
    EXPECT_TRUE(self->Validate());
}

TEST_F(RecordEditorsTest, PasswordBoxAndHiddenLogin)
{
    auto m = EditPerson(*doc, bob);
    EXPECT_TRUE(m->LoginShown());
    EXPECT_EQ(m->Values().password, "") << "the box starts empty";
    EXPECT_EQ(m->Values().login, "bob");
    // The password box is empty although a password is stored. That difference must not count as a
    // change, or closing an untouched editor would look like unsaved work.
    EXPECT_FALSE(m->HasChanged());
    // An empty box keeps the stored verifier.
    m->Values().phone[0] = "555";
    ASSERT_TRUE(m->OnAdd(false));
    EXPECT_TRUE(Person(*doc, bob)->CheckPassword("pw"));
    // A typed one replaces it.
    m = EditPerson(*doc, bob);
    m->Values().password = "new secret";
    EXPECT_TRUE(m->HasChanged());
    ASSERT_TRUE(m->OnAdd(false));
    EXPECT_TRUE(Person(*doc, bob)->CheckPassword("new secret"));
    EXPECT_FALSE(Person(*doc, bob)->CheckPassword("pw"));

    // Without "Edit User Login" the boxes are hidden and never stored.
    Group(*doc, adminGroup)->SetDisabledCommands({kPermEditUserLogin});
    ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(Group(*doc, adminGroup)), dbOK);
    // The denial is put on the current user's own group, stored, and then taken up by the
    // document. All three steps must come before the next editor is built, so that it starts under
    // the new limits.
    doc->RefreshPermissions();
    m = EditPerson(*doc, bob);
    EXPECT_FALSE(m->LoginShown());
    // Fills the values although the boxes are hidden. This shows that the save itself leaves login
    // and password alone; otherwise the empty login would replace the stored one. The phone number
    // makes the record worth saving.
    m->Values().login = "";
    m->Values().password = "ignored";
    m->Values().phone[1] = "777";
    ASSERT_TRUE(m->OnAdd(false));
    std::string login;
    Person(*doc, bob)->GetLogin(login);
    EXPECT_EQ(login, "bob");
    EXPECT_TRUE(Person(*doc, bob)->CheckPassword("new secret"));
}

TEST_F(RecordEditorsTest, GroupChangesNeedEditUserGroupsAndNeverOnesOwn)
{
    const uint32_t qa = AddGroup("QA", {});
    // Own group: refused even for an administrator.
    auto own = EditPerson(*doc, admin->GetId());
    EXPECT_FALSE(own->GroupEditable());
    // Sets the value past the disabled box, so Validate has to refuse on its own account and
    // cannot rely on the window.
    own->Values().group = qa;
    EXPECT_FALSE(own->Validate());
    EXPECT_TRUE(ui.Saw("You cannot change your own user group."));

    // Moving Bob from Testers to QA updates both member lists.
    auto move = EditPerson(*doc, bob);
    // The person's editor changes three records here: the person, the group left and the group
    // joined. The checks below read each of them.
    move->Values().group = qa;
    ASSERT_TRUE(move->OnAdd(false));
    EXPECT_EQ(Person(*doc, bob)->GetUserGroupId(), qa);
    EXPECT_FALSE(Group(*doc, testers)->IsMember(bob));
    EXPECT_TRUE(Group(*doc, qa)->IsMember(bob));
    // Saving without a group change touches no group.
    auto same = EditPerson(*doc, bob);
    same->Values().email = "bob@example.org";
    ASSERT_TRUE(same->OnAdd(false));
    EXPECT_TRUE(Group(*doc, qa)->IsMember(bob));

    // A group open in an editor cannot follow: the person's change is undone.
    CUserGroupEditorModel groupEditor(*doc);
    groupEditor.Init(kEditorModeEditRecord, BrowseList({Group(*doc, testers)}), 1);
    ASSERT_TRUE(groupEditor.LockHeld());
    ui.Clear();
    auto blocked = EditPerson(*doc, bob);
    blocked->Values().group = testers;
    blocked->OnAdd(false);
    // A move done by halves would leave the person and the member lists in disagreement. All three
    // places must still show QA: the person's group id, the member list of QA and that of Testers.
    EXPECT_EQ(Person(*doc, bob)->GetUserGroupId(), qa);
    EXPECT_TRUE(Group(*doc, qa)->IsMember(bob));
    EXPECT_FALSE(Group(*doc, testers)->IsMember(bob));
    EXPECT_TRUE(ui.Saw("The user group \"Testers\" is being edited and could not be updated. The user's group was "
                       "not changed."));
    // Ends the edit of Testers, so the refusal checked next can come only from the missing
    // permission.
    groupEditor.OnClose(false);

    // Without "Edit User Groups" a group change is refused.
    Group(*doc, adminGroup)->SetDisabledCommands({kPermEditUserGroup});
    ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(Group(*doc, adminGroup)), dbOK);
    doc->RefreshPermissions();
    auto denied = EditPerson(*doc, bob);
    EXPECT_FALSE(denied->GroupEditable());
    denied->Values().group = testers;
    ui.Clear();
    EXPECT_FALSE(denied->Validate());
    EXPECT_TRUE(ui.Saw("You do not have permission to use \"Edit User Groups\"."));
}

TEST_F(RecordEditorsTest, ADeniedCommandStopsWorkingInTheOtherInstanceAtOnce)
{
    other = std::make_unique<CDBDoc>();
    ASSERT_TRUE(other->OpenProject(path, "bob", "pw"));
    // Testers was created with no denials, so the command is allowed at first. Without this check
    // the later refusal would prove nothing.
    ASSERT_TRUE(other->IsAllowed(kPermAddTestConfig));

    CUserGroupEditorModel editor(*doc);
    ASSERT_TRUE(editor.SecurityShown());
    editor.Init(kEditorModeEditRecord, BrowseList({Group(*doc, testers)}), 1);
    // The array is indexed by command number minus one, so command 1 sits at place 0. A 0 denies
    // the command and a 1 allows it.
    editor.Values().allowed[kPermAddTestConfig - 1] = 0;
    ASSERT_TRUE(editor.OnAdd(false));

    // The other instance's next refresh reads the message and the group.
    other->OnRefresh();
    EXPECT_FALSE(other->IsAllowed(kPermAddTestConfig));
    // A neighbouring command stays allowed, so the refresh took over the one denial and did not
    // simply shut everything.
    EXPECT_TRUE(other->IsAllowed(kPermViewTestConfig));
}

// An editor open in another instance asks its kind's Edit permission as
// the file has it when OK saves, under the file lock the save takes: a
// person's is Edit Users, a customer's Edit Customers.
TEST_F(RecordEditorsTest, AnOpenEditorsSaveAsksItsOwnEditPermissionAsTheFileHasIt)
{
    const uint32_t carl = AddPerson("Carl", "Cole", "carl", testers);
    const uint32_t acme = AddPerson("Acme", "", "", 0);
    // The flag is set after AddPerson has stored the record, so a second write is needed before
    // the other instance can read this person as a customer.
    Person(*doc, acme)->SetCustomerFlag(1);
    ASSERT_EQ(doc->GetUserTable()->UpdateRecord(Person(*doc, acme)), dbOK);
    // The refusal is shown while the lock the save took is held.
    struct CLockWatchingUserInterface : CRecordingUserInterface {
        int MessageBox(const std::string& text, MsgIcon icon, MsgButtons buttons, int answer) override
        {
            lockHeld.push_back(FileLockHeldByOther());
            return CRecordingUserInterface::MessageBox(text, icon, buttons, answer);
        }
        bool FileLockHeldByOther() const
        {
            // Opens the file afresh so that the question comes from a separate handle, for which a
            // lock taken by the save belongs to someone else.
            std::unique_ptr<CDiskFile> file = FileSystem().Open(path, CDiskFile::readOnly);
            return file->IsByteLockedByOther(dbfmt::kLockByteBase + dbfmt::kFileLockByte);
        }
        std::string path;
        std::vector<bool> lockHeld;
    } watching;
    watching.path = path;
    // Declared after the watcher, so it is destroyed before it and the object outlives its use as
    // the user interface.
    CServiceGuard<IUserInterface> watchingGuard(SetUserInterface, &watching);
    // Each row takes away one permission and expects only the editor of that kind to be refused.
    // The other editor shows that the two permissions are not mixed up.
    struct Case {
        uint32_t denied;
        const char* name;
        bool personSaved, customerSaved;
    } cases[] = {
        {kPermEditUser, "Edit Users", false, true},
        {kPermEditCustomer, "Edit Customers", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        other = std::make_unique<CDBDoc>();
        ASSERT_TRUE(other->OpenProject(path, "bob", "pw"));
        // Both editors are opened before the permission is taken away. They pass whatever is asked
        // at opening, which leaves the check at saving as the one that can refuse.
        auto person = EditPerson(*other, carl);
        auto customer = std::make_unique<CPersonEditorModel>(*other, true);
        customer->Init(kEditorModeEditRecord, BrowseList({Person(*other, acme)}), 1);
        ASSERT_TRUE(person->LockHeld());
        ASSERT_TRUE(customer->LockHeld());
        person->Values().email = "carl@example.org";
        customer->Values().email = "desk@acme.example";

        // Here the permission goes while the editors are open there.
        CUserGroupEditorModel group(*doc);
        group.Init(kEditorModeEditRecord, BrowseList({Group(*doc, testers)}), 1);
        // Testers still holds the denial of the row before, so everything is allowed again first.
        // Without this the second row would deny both permissions and neither editor could save.
        group.Values().allowed.fill(1);
        group.Values().allowed[c.denied - 1] = 0;
        ASSERT_TRUE(group.OnAdd(false));

        // Clears away whatever the group's save may have shown, so that just the two saves below
        // are recorded. The lock notes belong to the derived class and are cleared separately.
        watching.Clear();
        watching.lockHeld.clear();
        // The other instance has not been refreshed since the denial was stored, so OnAdd itself
        // has to find it in the file.
        EXPECT_EQ(person->OnAdd(false), c.personSaved);
        EXPECT_EQ(customer->OnAdd(false), c.customerSaved);
        // Two saves give exactly one message: the refused one speaks and the allowed one stays
        // silent.
        EXPECT_EQ(watching.Texts(), std::vector<std::string>{"You do not have permission to use \"" +
                                                             std::string(c.name) +
                                                             "\". Your changes were not saved."});
        EXPECT_EQ(watching.lockHeld, std::vector<bool>{true}) << "asked under the save's file lock";
        // Both models were built on the other document, so they must be gone before it is closed
        // and destroyed.
        person.reset();
        customer.reset();
        other->CloseProject();
        other.reset();
        // Brings the address saved by the other instance into this document, where the checks read
        // it.
        doc->OnRefresh();
        const auto email = [&](uint32_t id) {
            std::string text;
            Person(*doc, id)->GetEmailAddress(text);
            return text;
        };
        EXPECT_EQ(email(carl) == "carl@example.org", c.personSaved);
        EXPECT_EQ(email(acme) == "desk@acme.example", c.customerSaved);
        // Empties both addresses before the next row. The first row saves the customer's address
        // and the second expects it not to be saved, so an address left over would make the second
        // row fail.
        Person(*doc, carl)->SetEmailAddress("");
        Person(*doc, acme)->SetEmailAddress("");
        ASSERT_EQ(doc->GetUserTable()->UpdateRecord(Person(*doc, carl)), dbOK);
        ASSERT_EQ(doc->GetUserTable()->UpdateRecord(Person(*doc, acme)), dbOK);
    }
}

// A limit another instance stored counts from the moment it is stored: a
// copy's check (a preview's Print, a text window's Save As) catches up with
// the file before it answers, and F5 follows what it hears.
TEST_F(RecordEditorsTest, ALimitStoredElsewhereIsHeardByTheCopysCheckAndFollowedByF5)
{
    other = std::make_unique<CDBDoc>();
    ASSERT_TRUE(other->OpenProject(path, "bob", "pw"));
    // Init loads the group as it stands, so a call adds its denial to those made before. Denying
    // the second command leaves the first one denied.
    const auto deny = [&](uint32_t command) {
        CUserGroupEditorModel group(*doc);
        group.Init(kEditorModeEditRecord, BrowseList({Group(*doc, testers)}), 1);
        group.Values().allowed[command - 1] = 0;
        ASSERT_TRUE(group.OnAdd(false));
    };
    // The generation is a mark to compare with later, and its own value does not matter. The first
    // comparison shows that nothing counts as changed until a limit is stored.
    const uint32_t made = other->LimitsGeneration();
    EXPECT_FALSE(other->LimitsChangedSince(made));
    deny(kPermViewTestConfig);
    EXPECT_TRUE(other->LimitsChangedSince(made)) << "stored there, nothing heard here before the check";
    EXPECT_FALSE(other->IsAllowed(kPermViewTestConfig));

    const uint32_t before = other->LimitsGeneration();
    deny(kPermViewTask);
    // In contrast to LimitsChangedSince, IsAllowed answers from what this instance has already
    // heard. It still says yes after the denial is stored, until the refresh command runs.
    ASSERT_TRUE(other->IsAllowed(kPermViewTask)) << "not heard yet";
    other->OnCommand(ID_REFRESH);
    EXPECT_FALSE(other->IsAllowed(kPermViewTask));
    EXPECT_NE(other->LimitsGeneration(), before) << "F5 followed the change";
}

TEST_F(RecordEditorsTest, GroupCommandSecurityRoundTrip)
{
    CUserGroupEditorModel add(*doc);
    add.Init(kEditorModeAddReset, nullptr, 0);
    add.InitNewRecord();
    // A reference into the model, so edits here are what OnAdd will save. It is not used after
    // OnAdd, which empties the values for the next group; the checks there ask the model again.
    GroupValues& v = add.Values();
    EXPECT_EQ(v.includeInPopups, 1);
    EXPECT_EQ(v.filterId, 0u);
    EXPECT_EQ(v.ownDefectsOnly, 0);
    v.name = "Reviewers";
    // Command 31 is at place 30. The commands are denied in the order 31, 56, 26, 44 and the
    // stored list is expected in rising order, so it does not depend on the order of clicks.
    for (uint32_t command : {31u, 56u, 26u, 44u})  // across four categories
        v.allowed[command - 1] = 0;
    // Marked as denied like the others, yet absent from the list compared below: the save drops
    // it.
    v.allowed[kCommandSetOwnPassword - 1] = 0;  // never denied
    v.members = {bob};
    ASSERT_FALSE(add.OnAdd(false));  // add and reset
    // OnAdd returned false because this mode keeps the editor open for another group, so the
    // stored record is looked up by name to prove the save.
    auto* reviewers = static_cast<CUserGroup*>(doc->FindRecordByName(kKindUserGroup, "Reviewers"));
    ASSERT_NE(reviewers, nullptr);
    EXPECT_EQ(reviewers->GetDisabledCommands(), (std::vector<uint32_t>{26, 31, 44, 56}));
    // Membership on both sides: Bob left Testers for the new group.
    EXPECT_TRUE(reviewers->IsMember(bob));
    EXPECT_EQ(Person(*doc, bob)->GetUserGroupId(), reviewers->GetId());
    EXPECT_FALSE(Group(*doc, testers)->IsMember(bob));

    // The second new group starts clean.
    for (uint8_t allowed : add.Values().allowed)
        EXPECT_EQ(allowed, 1);
    EXPECT_TRUE(add.Values().members.empty());
    add.Values().name = "Second";
    add.OnAdd(false);
    EXPECT_TRUE(static_cast<CUserGroup*>(doc->FindRecordByName(kKindUserGroup, "Second"))->GetDisabledCommands().empty());

    // Loading shows the denials. Bob logs in, and a user in no group would
    // be denied nothing: the editor keeps him. A member without a login
    // leaves.
    const uint32_t eve = AddPerson("Eve", "Ek", "", reviewers->GetId());
    CUserGroupEditorModel edit(*doc);
    edit.Init(kEditorModeEditRecord, BrowseList({reviewers}), 1);
    EXPECT_EQ(edit.Values().allowed[31 - 1], 0);
    EXPECT_EQ(edit.Values().allowed[32 - 1], 1);
    edit.RemoveMembers({bob, eve});
    ui.Clear();
    // The save is refused as a whole, not just for the member who must stay: one unacceptable
    // removal holds back the other as well.
    EXPECT_FALSE(edit.OnAdd(false));
    EXPECT_TRUE(ui.Saw("A user who logs in always belongs to a user group, so these users stay in this group: "
                       "Baker, Bob. To move a user, add the user to the other group's \"Users in Group\", or choose "
                       "the group in the user's editor."));
    EXPECT_EQ(Person(*doc, bob)->GetUserGroupId(), reviewers->GetId());
    EXPECT_TRUE(reviewers->IsMember(bob));
    // Puts back the member with a login. The other removal is still in the working copy, so this
    // save takes out eve alone and her group id becomes 0.
    edit.AddMembers({bob});
    ASSERT_TRUE(edit.OnAdd(false));
    EXPECT_EQ(Person(*doc, eve)->GetUserGroupId(), 0u);
    EXPECT_FALSE(reviewers->IsMember(eve));
    EXPECT_TRUE(reviewers->IsMember(bob));
}

TEST_F(RecordEditorsTest, GroupValidationAndMissingMembers)
{
    for (auto [name, ok] : {std::pair{"   ", false}, {" testers ", false}, {"Testers2", true}}) {
        CUserGroupEditorModel m(*doc);
        m.Init(kEditorModeAddClose, nullptr, 0);
        m.Values().name = name;
        EXPECT_EQ(m.Validate(), ok) << name;
    }
    // A member id with no person leaves the working copy, not the record.
    Group(*doc, testers)->SetMembers({bob, 9999});
    CUserGroupEditorModel m(*doc);
    m.Init(kEditorModeViewRecord, BrowseList({Group(*doc, testers)}), 1);
    EXPECT_EQ(m.Values().members, std::vector<uint32_t>{bob});
    EXPECT_TRUE(Group(*doc, testers)->IsMember(9999));

    // Saving keeps the members' order; a new member goes first.
    const uint32_t cy = AddPerson("Cy", "Cole", "cy", testers);  // newest first: cy, bob
    const uint32_t di = AddPerson("Di", "Dunn", "di", 0);
    // Replaces the list outright. This drops the id that has no person and fixes the order that
    // the loop compares.
    Group(*doc, testers)->SetMembers({cy, bob});
    // Saves twice and checks after each save, so an order that turns round shows at once and one
    // that changes only on a repeated save shows in the second pass.
    for (int save = 0; save < 2; ++save) {
        CUserGroupEditorModel e(*doc);
        e.Init(kEditorModeEditRecord, BrowseList({Group(*doc, testers)}), 1);
        ASSERT_TRUE(e.OnAdd(false));
        EXPECT_EQ(Group(*doc, testers)->GetMembers(), (std::vector<uint32_t>{cy, bob})) << save;
    }
    CUserGroupEditorModel e(*doc);
    e.Init(kEditorModeEditRecord, BrowseList({Group(*doc, testers)}), 1);
    // The new member is placed before the others, whose order stays as it was: cy, bob becomes di,
    // cy, bob.
    e.AddMembers({di});
    ASSERT_TRUE(e.OnAdd(false));
    EXPECT_EQ(Group(*doc, testers)->GetMembers(), (std::vector<uint32_t>{di, cy, bob}));
    EXPECT_EQ(Person(*doc, di)->GetUserGroupId(), testers);

    // Through a group editor too, nobody moves out of their own group.
    CUserGroupEditorModel own(*doc);
    own.Init(kEditorModeEditRecord, BrowseList({Group(*doc, adminGroup)}), 1);
    own.RemoveMembers({admin->GetId()});
    ui.Clear();
    EXPECT_FALSE(own.OnAdd(false));
    EXPECT_TRUE(ui.Saw("You cannot change your own user group."));
    EXPECT_TRUE(Group(*doc, adminGroup)->IsMember(admin->GetId()));
    // The refused editor is still open on this group. It is closed before the same record is
    // changed and stored directly below.
    own.OnClose(false);

    // Without "See Security Tab" a save leaves the stored security alone.
    Group(*doc, testers)->SetDisabledCommands({5});
    Group(*doc, testers)->SetOwnDefectsOnly(1);
    ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(Group(*doc, testers)), dbOK);
    Group(*doc, adminGroup)->SetDisabledCommands({kPermSeeSecurityTab});
    ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(Group(*doc, adminGroup)), dbOK);
    // Done after both groups are stored and before the model is built, because the model is asked
    // whether it shows the security part even before Init.
    doc->RefreshPermissions();
    CUserGroupEditorModel plain(*doc);
    EXPECT_FALSE(plain.SecurityShown());
    plain.Init(kEditorModeEditRecord, BrowseList({Group(*doc, testers)}), 1);
    // Would lift the denial of command 5 and clear the flag if these values were saved. Both must
    // survive, while the changed description gives the save something to write.
    plain.Values().allowed.fill(1);
    plain.Values().ownDefectsOnly = 0;
    plain.Values().description = "renamed";
    ASSERT_TRUE(plain.OnAdd(false));
    EXPECT_EQ(Group(*doc, testers)->GetDisabledCommands(), std::vector<uint32_t>{5});
    EXPECT_EQ(Group(*doc, testers)->GetOwnDefectsOnly(), 1);
}

TEST_F(RecordEditorsTest, TasksKeepTheirKindAndGetTheirAssignee)
{
    CTaskEditorModel add(*doc);
    add.Init(kEditorModeAddClose, nullptr, 0);
    add.InitNewRecord();
    add.SetTaskKind(kTaskKindReminder);
    std::string title;
    add.GetEditModeText(title);
    EXPECT_EQ(title, "Add To Do");
    EXPECT_NE(add.Values().dateEntered, kDateNotSet);
    EXPECT_EQ(add.Values().priority, 0u);
    add.Values().summary = "  ";
    EXPECT_FALSE(add.Validate());
    EXPECT_TRUE(ui.Saw("Please enter a short summary about this task."));
    add.Values().summary = "write notes";
    add.Values().done = true;
    add.OnAdd(true);
    // Positions count from 1, so the record at the table's count is the last one, here the task
    // just added.
    auto* task = static_cast<CTaskRecord*>(doc->GetTaskTable()->RecordAt(doc->GetTaskTable()->GetCount()));
    EXPECT_EQ(task->GetStatus(), kTaskStatusDone);
    // The test chose no assignee, so the save filled in the current user.
    EXPECT_EQ(task->GetAssignedId(), admin->GetId());

    // A notification opened for editing stays one; its assignee stays.
    task->SetKind(kTaskKindNotification);
    task->SetAssignedId(bob);
    ASSERT_EQ(doc->GetTaskTable()->UpdateRecord(task), dbOK);
    CTaskEditorModel edit(*doc);
    edit.Init(kEditorModeEditRecord, BrowseList({task}), 1);
    edit.GetEditModeText(title);
    EXPECT_EQ(title, "Edit !!! Notification !!!");
    edit.Values().summary = "";
    ui.Clear();
    EXPECT_FALSE(edit.Validate());
    EXPECT_TRUE(ui.Saw("Please enter a short summary about this notification."));
    edit.Values().summary = "read";
    // Clearing the mark takes a finished record back to open, so the done box works in both
    // directions.
    edit.Values().done = false;
    ASSERT_TRUE(edit.OnAdd(false));
    EXPECT_EQ(task->GetKind(), kTaskKindNotification);
    EXPECT_EQ(task->GetStatus(), kTaskStatusOpen);
    EXPECT_EQ(task->GetAssignedId(), bob);
}

namespace {

// Reads the names by position, which counts from 1, so comparing the result checks order as well
// as content.
std::vector<std::string> Names(const CListSetup& setup)
{
    std::vector<std::string> names;
    for (int i = 1; i <= setup.Count(); ++i)
        names.push_back(setup.NameAt(i));
    return names;
}

// Answers the re-assign box with the named value.
CListSetup::ChooseReplacement Choose(const std::string& name, int* asked = nullptr)
{
    return [name, asked](const std::vector<CFieldValue*>& candidates, uint32_t& chosen) {
        if (asked)
            ++*asked;
        for (CFieldValue* v : candidates) {
            std::string n;
            v->GetName(n);
            if (n == name)
                chosen = v->GetId();
        }
        return chosen != 0;
    };
}

}  // namespace

TEST_F(RecordEditorsTest, ListValuesAddEditAndOrder)
{
    CListSetup products(*doc, *FindListFieldSpec(ID_CONFIGURE_PRODUCTS));
    EXPECT_EQ(products.Title(), "Set Up Product");
    // Products may become empty.
    while (products.Count()) {
        ui.Answer(IDOK);
        ASSERT_TRUE(products.Delete(1, nullptr));
    }
    EXPECT_TRUE(products.Add("  Orvantile  "));
    EXPECT_EQ(products.ValueAt(1)->GetOrder(), 1u);
    EXPECT_EQ(products.NameAt(1), "Orvantile") << "trimmed";
    struct Case {
        const char* name;
        bool added;
    } adds[] = {{"ORVANTILE", false}, {" orvantile ", false}, {"   ", false}, {"Reports", true}, {"Mail", true}};
    for (const Case& c : adds)
        EXPECT_EQ(products.Add(c.name), c.added) << c.name;
    EXPECT_EQ(Names(products), (std::vector<std::string>{"Orvantile", "Reports", "Mail"}));

    // Rename returns false both for a refused name and for one that changes nothing, so false does
    // not by itself mean an error.
    EXPECT_FALSE(products.Rename(2, "REPORTS")) << "its own name in another case changes nothing";
    EXPECT_FALSE(products.Rename(2, " mail")) << "another value's name";
    EXPECT_FALSE(products.Rename(2, "  "));
    EXPECT_TRUE(products.Rename(2, " Printing "));
    EXPECT_EQ(products.NameAt(2), "Printing");

    // Move returns the new position, or 0 when the value is already at that end of the list.
    // Moving position 3 up returns 2 and swaps "Printing" with "Mail".
    EXPECT_EQ(products.Move(1, -1), 0);
    EXPECT_EQ(products.Move(3, +1), 0);
    EXPECT_EQ(products.Move(3, -1), 2);
    EXPECT_EQ(Names(products), (std::vector<std::string>{"Orvantile", "Mail", "Printing"}));
    // The stored order numbers must be kept in step with the positions, 1 to 3 without a gap, so
    // that the reopened project shows the same sequence.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(products.ValueAt(i)->GetOrder(), uint32_t(i));

    // What the file holds after reopening.
    doc->CloseProject();
    // Destroys the document that products was built on, so the steps below use reread instead.
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
    CListSetup reread(*doc, *FindListFieldSpec(ID_CONFIGURE_PRODUCTS));
    EXPECT_EQ(Names(reread), (std::vector<std::string>{"Orvantile", "Mail", "Printing"}));
    // Two long names that agree in the bytes a value keeps are one name.
    const std::string longName(300, 'x');
    EXPECT_TRUE(reread.Add(longName));
    // The longer name differs in its 301st character, but 255 are kept. After the cut both are the
    // same 255 letters, so the comparison has to be made on the cut name.
    EXPECT_FALSE(reread.Add(longName + "y"));
    EXPECT_EQ(reread.NameAt(4), std::string(255, 'x'));
}

TEST_F(RecordEditorsTest, DeleteRulesPerList)
{
    // The only priority stays; the only product may go.
    CListSetup priorities(*doc, *FindListFieldSpec(ID_CONFIGURE_PRIORITIES));
    // Deletes from the end until one value is left. The next deletion is tried without a queued
    // answer, as the refusal must come before any question.
    while (priorities.Count() > 1) {
        ui.Answer(IDOK);
        ASSERT_TRUE(priorities.Delete(priorities.Count(), nullptr));
    }
    EXPECT_FALSE(priorities.Delete(1, nullptr));
    EXPECT_TRUE(ui.Saw("Sorry, this field cannot be deleted. You must leave at least one field name in the list."));
    CListSetup products(*doc, *FindListFieldSpec(ID_CONFIGURE_PRODUCTS));
    products.Add("Only");
    // A new value goes to the end, so the count is also the position of the one just added.
    const int count = products.Count();
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(products.Delete(count, nullptr)) << "cancelled";
    ui.Answer(IDOK);
    EXPECT_TRUE(products.Delete(count, nullptr));
    EXPECT_EQ(products.Count(), count - 1);

    // A component in use becomes none without asking.
    CListSetup components(*doc, *FindListFieldSpec(ID_CONFIGURE_COMPONENTS));
    components.Add("UI");
    CDefect* d = AddDefect("uses UI");
    d->SetComponentId(components.ValueAt(1)->GetId());
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(d), dbOK);
    ui.Answer(IDOK);
    EXPECT_TRUE(components.Delete(1, nullptr));
    // The pointer leads to the record in memory, so the deletion has to clear the reference here
    // too. A reference left behind would name a value that no longer exists.
    EXPECT_EQ(d->GetComponentId(), 0u);
}

TEST_F(RecordEditorsTest, DeletingASeverityRewritesExactlyItsDefectsAndTellsTheOthers)
{
    CListSetup severities(*doc, *FindListFieldSpec(ID_CONFIGURE_SEVERITIES));
    ASSERT_GE(severities.Count(), 2);
    // The ids are read before the deletion, because afterwards position 1 belongs to another
    // value.
    const uint32_t gone = severities.ValueAt(1)->GetId();
    const std::string keepName = severities.NameAt(2);
    const uint32_t keep = severities.ValueAt(2)->GetId();
    for (int i = 0; i < 3; ++i)
        AddDefect("uses it", gone);
    AddDefect("other", keep);
    AddDefect("none", 0);
    other = std::make_unique<CDBDoc>();
    ASSERT_TRUE(other->OpenProject(path, "bob", "pw"));

    // Refused while another user is logged in.
    ui.Clear();
    EXPECT_FALSE(MayConfigureListValues(*doc));
    EXPECT_TRUE(ui.Saw("Cannot configure field value names while other users are logged in. Ask all other users "
                       "to log out and try again."));
    // Lets the other instance take in everything written so far, so that the refresh further down
    // is about the deletion.
    other->OnRefresh();

    ui.Clear();
    ui.Answer(IDOK);
    int asked = 0;
    // Delete does not repeat the check for other users; that is a separate question asked
    // beforehand. It therefore goes ahead with the second instance open, which lets the test watch
    // the changes arrive there.
    ASSERT_TRUE(severities.Delete(1, Choose(keepName, &asked)));
    EXPECT_EQ(asked, 1);
    // The progress text counts all the defects, not just those that change: three use the value,
    // one uses another and one has none, which makes 5.
    EXPECT_EQ(ui.statusBoxTexts.back(), "Updating defect 5 of 5...");
    EXPECT_TRUE(std::find(ui.statusBoxTexts.begin(), ui.statusBoxTexts.end(), "Updating defect 1 of 5...") !=
                ui.statusBoxTexts.end());
    EXPECT_TRUE(ui.openStatusBoxes.empty());
    int moved = 0;
    for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i) {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i));
        EXPECT_NE(defect->GetSeverityId(), gone);
        // The comparison yields 0 or 1, so the sum counts the defects that had the deleted
        // severity and now have the chosen one. Three were created, so three must be found.
        moved += defect->GetSummary() == "uses it" && defect->GetSeverityId() == keep;
    }
    EXPECT_EQ(moved, 3);
    // The other instance hears of each rewritten defect.
    other->OnRefresh();
    int seen = 0;
    for (uint32_t i = 1; i <= other->GetDefectTable()->GetCount(); ++i) {
        auto* defect = static_cast<CDefect*>(other->GetDefectTable()->RecordAt(i));
        seen += defect->GetSeverityId() == keep && defect->GetSummary() == "uses it";
    }
    EXPECT_EQ(seen, 3);
}

TEST_F(RecordEditorsTest, ADeletedResolutionNeverComesBackAndReproducibleLevelsFollowEntries)
{
    CListSetup resolutions(*doc, *FindListFieldSpec(ID_CONFIGURE_RESOLUTIONS));
    const uint32_t gone = resolutions.ValueAt(1)->GetId();
    const std::string keepName = resolutions.NameAt(2);
    const uint32_t keep = resolutions.ValueAt(2)->GetId();
    CDefect* fixed = AddDefect("fixed");
    // The deleted value is held in two events, the fix and the close. The defect's own resolution
    // is not set here but follows from them, as the check below shows, so a rewrite that missed
    // the events could bring the value back.
    fixed->AddEvent(std::make_unique<CFixEvent>(admin->GetId(), 100000, nullptr, 1.0, 0, 0, gone, "1.0"));
    fixed->AddEvent(std::make_unique<CCloseEvent>(admin->GetId(), 200000, nullptr, gone));
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(fixed), dbOK);
    ASSERT_EQ(fixed->GetResolutionId(), gone);

    // Not while the defect is open in an editor here.
    fixed->SetBeingEdited(true);
    ui.Answer(IDOK);
    EXPECT_FALSE(resolutions.Delete(1, Choose(keepName)));
    EXPECT_TRUE(ui.Saw("A defect that uses this name is open in an editor. Close the editor and try again."));
    fixed->SetBeingEdited(false);

    ui.Answer(IDOK);
    ASSERT_TRUE(resolutions.Delete(1, Choose(keepName)));
    // Reopening makes the resolution come from the file, where a value left in an event would show
    // up again.
    doc->CloseProject();
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
    auto* reread = static_cast<CDefect*>(doc->FindRecordByName(kKindDefect, "fixed"));
    // If the lookup by name does not find the defect, the table is walked and the summaries are
    // compared.
    if (!reread)
        for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i)
            if (auto* d = static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i)); d->GetSummary() == "fixed")
                reread = d;
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->GetResolutionId(), keep);
    EXPECT_EQ(reread->GetCloseResolutionId(), keep);
    for (uint32_t i = 1; i <= reread->GetEventCount(); ++i) {
        // Events share one list, so the cast picks out the kinds that hold a resolution and leaves
        // the others alone.
        if (auto* fix = dynamic_cast<CFixEvent*>(reread->GetEvent(i)))
            EXPECT_EQ(fix->m_resolution, keep);
        if (auto* close = dynamic_cast<CCloseEvent*>(reread->GetEvent(i)))
            EXPECT_EQ(close->m_resolution, keep);
    }

    // Reproducible levels live in the reported-by entries.
    CListSetup levels(*doc, *FindListFieldSpec(ID_CONFIGURE_REPRODUCIBLE));
    const uint32_t level = levels.ValueAt(1)->GetId();
    const std::string otherLevel = levels.NameAt(2);
    auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
    defect->SetSummary("two reports");
    for (int i = 0; i < 2; ++i) {
        auto entry = std::make_unique<CReportedBy>();
        // The first entry gets a level that stays and the second the one to be deleted. The
        // deletion therefore has to look through all entries, not just the first report, which
        // CopyFromFirstReport uses.
        entry->SetReproducedId(i == 1 ? level : levels.ValueAt(2)->GetId());
        defect->AddReportedBy(std::move(entry));
    }
    defect->CopyFromFirstReport();
    ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
    ui.Answer(IDOK);
    ASSERT_TRUE(levels.Delete(1, Choose(otherLevel)));
    for (int e = 1; e <= defect->GetReportedByCount(); ++e)
        EXPECT_NE(defect->GetReportedBy(e)->GetReproducedId(), level);
}

TEST_F(RecordEditorsTest, AFailedDefectRewriteKeepsTheValue)
{
    CListSetup types(*doc, *FindListFieldSpec(ID_CONFIGURE_TYPES));
    const uint32_t gone = types.ValueAt(1)->GetId();
    const std::string keepName = types.NameAt(2);
    CDefect* defect = AddDefect("typed");
    defect->SetTypeId(gone);
    ASSERT_EQ(doc->GetDefectTable()->UpdateRecord(defect), dbOK);
    const int before = types.Count();
    // Another user holds the file's lock past every retry: the rewrite fails.
    CDBEngine blocker;
    ASSERT_EQ(blocker.Open(path), 0u);
    ASSERT_EQ(blocker.Lock(false), 0u);
    // The answers are used in order: OK confirms the deletion, and Cancel is there for the next
    // box, which comes up while the file stays locked.
    ui.Answer(IDOK);
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(types.Delete(1, Choose(keepName)));
    // Releases the lock and closes the second engine before the project is torn down.
    EXPECT_EQ(blocker.Unlock(false), 0u);
    blocker.Close();
    EXPECT_TRUE(ui.Saw("1 defect could not be updated. The name was not deleted."));
    // The value may go only after every defect that uses it has been rewritten. One failure
    // therefore keeps it in the list, as the defect in the file still refers to it.
    EXPECT_EQ(types.Count(), before);
    EXPECT_EQ(defect->GetTypeId(), gone) << "memory matches the file";
}
