/*
 * Drives the document's menu and toolbar commands through OnUpdateCommand and OnCommand, as a
 * user's clicks would, and checks what they leave in the model, in the project file and on the
 * screen. Dialogs, file choosers, editors, list windows and the command service are replaced by
 * doubles: a test first scripts their answers, then runs a command, then reads what they recorded.
 * Message boxes go to the base fixture's recorder, where ui.Answer must be called before the
 * command that asks. Where storage matters, the project is closed and reopened, or read by a
 * second CDBEngine, so that the file and not the memory is compared. Later tests cover moves of
 * the attachment folder, with failing writes and other instances, then clipboard data and file
 * imports.
 */
#include "tests/app/OpenTestSupport.h"

#include "app/DefectClipboard.h"
#include "app/DocCommands.h"
#include "app/ProjectTemplate.h"
#include "app/ListSetup.h"
#include "app/OptionsSheet.h"
#include "app/ProjectInfo.h"
#include "app/Security.h"
#include "model/Attachment.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/ReportedBy.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "foundation/ItemArray.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"
#include "store/DBRecordList.h"
#include "foundation/WarningBox.h"
#include "resources/CommandIds.h"
#include "tests/support/CrashFileSystem.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/ServiceGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

namespace {

// Plays the user in the command dialogs: a test sets the fields below beforehand, and each method
// hands them back at once. A return of true stands for a dialog that was confirmed, false for one
// that was dismissed or that refused its input.
class CScriptedCommandDialogs : public IDocumentCommandDialogs {
public:
    bool RunDefectNumbering(int flags[3], uint32_t& next) override
    {
        // Counted before the answer is decided, so a dismissed dialog counts as run too; a test of
        // refused permissions needs the count to stay 0.
        ++numberingRuns;
        shownNext = next;
        if (!numberingOk)
            return false;
        // A negative entry keeps the flag the caller passed in. With newFlags {-1, 0, -1} only the
        // second flag changes, to 0.
        for (int i = 0; i < 3; ++i)
            flags[i] = newFlags[i] < 0 ? flags[i] : newFlags[i];
        // A newNext of 0 keeps the proposed number, which lets a test change the flags alone.
        next = newNext ? newNext : next;
        return true;
    }
    bool RunGoToDefect(int& number) override
    {
        number = goTo;
        return true;
    }
    bool RunFindDefects(FindRequest& request) override
    {
        request = find;
        return true;
    }
    bool RunAttachmentSettings(CAttachmentSettingsLogic& logic) override
    {
        // Runs before the folder check, at the moment when a real dialog would still be up, so a
        // test can change the world between the command's start and the settings being applied.
        if (whileAttachmentSettingsAreUp)
            whileAttachmentSettingsAreUp();
        // Mirrors a press of OK: the logic's own check decides, and on refusal its choice and
        // folder stay as they were because the assignments below are not reached.
        if (!logic.CheckFolder(attachChoice, attachFolder))
            return false;
        logic.m_choice = attachChoice;
        logic.m_folder = attachFolder;
        return true;
    }
    int numberingRuns = 0;
    bool numberingOk = true;
    // The next number as the command proposed it, taken before the script replaces it.
    uint32_t shownNext = 0;
    int newFlags[3] = {-1, -1, -1};
    // 0 stands for a number the user left alone.
    uint32_t newNext = 0;
    int goTo = 0;
    FindRequest find;
    int attachChoice = 0;
    std::string attachFolder;
    // Empty by default. A test that sets it must clear it before running the command again, or it
    // runs a second time.
    std::function<void()> whileAttachmentSettingsAreUp;
};

// Offers every command and records what it is handed.
class CRecordingCommandService : public IDocumentCommandService {
public:
    // One switch for all commands: false plays a program in which no subsystem can act on them.
    bool Offers(uint32_t) override { return offers; }
    void Run(uint32_t id, CDBDoc&) override { ran.push_back(id); }
    bool ImportPellmarFile(CDBDoc&, const std::string& path) override
    {
        imported.push_back(path);
        return true;
    }
    // The paths handed to the single-file import, in order; the import reports success for each.
    std::vector<std::string> imported;
    bool offers = true;
    std::vector<uint32_t> ran;
};

// Opens nothing and keeps two parallel lists, one entry per editor asked for. The browse list
// belongs to the call and ends with it, so only its length is kept.
class CRecordingEditors : public IEditorService {
public:
    void OpenEditor(EditorKind, CDBDocBase&, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t) override
    {
        modes.push_back(mode);
        // An editor opened without a browse list is recorded as 0, which keeps counts and modes
        // the same length.
        counts.push_back(browse ? browse->GetCount() : 0);
    }
    std::vector<uint16_t> modes;
    std::vector<uint32_t> counts;
};

// Allows a window for every kind of list, so that a list command's enabling depends on permissions
// and not on which windows the test support knows.
class CAllListWindows : public CTestListWindows {
public:
    bool CanOpen(uint32_t) override { return true; }
};

// A fixture whose doubles are members: they live exactly as long as one test, and a script left
// over from one test cannot reach the next.
class DocCommandsTest : public ProjectTest {
public:
    // The base sets up first, so that the doubles installed here are the ones in place when the
    // test body runs.
    void SetUp() override
    {
        ProjectTest::SetUp();
        guards.Install(SetDocumentCommandDialogs, &commandDialogs);
        guards.Install(SetDocumentCommandService, &service);
        guards.Install(SetEditorService, &editors);
        guards.Install(SetListWindowService, &windows);
        guards.Install(SetFileDialogs, &files);
    }
    // The debug menu switch is not part of the fixture and would stay on for later tests, where
    // Merge Records would then be enabled against their expectations.
    void TearDown() override
    {
        ProjectTest::TearDown();
        SetDebugMenuOn(false);
    }

    // Makes an empty project in the test's folder and leaves its full name in path for reopening.
    // Mode 0 is single-user, 1 multi-user. The assertion ends only this helper, not the calling
    // test. A test that calls it more than once closes and resets the previous document first and
    // uses another name, since the file of the earlier round is still there.
    void NewDoc(uint16_t mode, const std::string& name = "p.ovr")
    {
        path = dir.File(name);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(path, mode));
    }
    CDocumentCommands& Cmd() { return doc->Commands(); }
    // Asks for a command's state as a menu does when it drops down. The expectation on the return
    // value tells a command that nobody handles from one that is handled and disabled; without it
    // both could look alike.
    bool Enabled(uint32_t id)
    {
        CCmdUI ui(id);
        EXPECT_TRUE(doc->OnUpdateCommand(ui)) << id;
        return ui.IsEnabled();
    }
    // Stores a defect with one report entry. The deleted mark is set before the add, so the record
    // is in the file as marked but not purged, which is the state compaction and the numbering
    // have to deal with. foundBy becomes the entry's reporter, which decides whether a user
    // limited to their own defects sees it.
    CDefect* AddDefect(uint32_t number, const std::string& summary, bool deleted = false, uint32_t foundBy = 0)
    {
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary(summary);
        defect->SetNumber(number);
        auto entry = std::make_unique<CReportedBy>();
        entry->SetReporterId(foundBy);
        defect->AddReportedBy(std::move(entry));
        defect->SetDeleted(deleted);
        EXPECT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        return defect;
    }
    // The login doubles as the first name, and no password is set, so the user logs in with an
    // empty one. Group 0 leaves the user in no group.
    CUser* AddUser(const std::string& login, uint32_t group)
    {
        auto* user = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        user->SetFirstName(login);
        user->SetLogin(login);
        user->SetUserGroupId(group);
        EXPECT_EQ(doc->GetUserTable()->AddRecord(user), dbOK);
        return user;
    }
    // A group is defined by what it denies: permissions outside the list are granted, so an empty
    // list makes a group that may do everything.
    uint32_t AddGroup(const std::string& name, const std::vector<uint32_t>& denied)
    {
        auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
        group->SetName(name);
        group->SetDisabledCommands(denied);
        EXPECT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
        return group->GetId();
    }
    // Logs in a user whose group denies the permission.
    void LogInDenied(uint32_t permission)
    {
        // The group is made first, as the argument of the inner call, because the user needs its
        // id. The new log-in replaces the current user, and the tests use this to see what happens
        // to windows already open.
        AddUser("bob", AddGroup("Limited", {permission}));
        ASSERT_EQ(doc->LogInUser("bob", ""), 0);
    }
    // Reads the last number given out, not the next one. A failed read is reported and yields 0.
    uint32_t Counter()
    {
        uint32_t value = 0;
        EXPECT_EQ(doc->ReadCounter(kKindMisc, kMiscLastDefectNumber, value), 0u);
        return value;
    }
    // The whole file as raw bytes, zeros included, so it can be searched for text that must not be
    // there. A file that cannot be opened gives an empty string, so a test that looks for absent
    // text has to know that the file exists.
    static std::string Bytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // Some tests point this at copies of their own and open those, so it is the file last worked
    // on and not always the one NewDoc made.
    std::string path;
    CScriptedCommandDialogs commandDialogs;
    CRecordingCommandService service;
    CRecordingEditors editors;
    CAllListWindows windows;
    CRecordingFileDialogs files;
    CServiceGuards guards;  // last: ends before the doubles
};

// One row ties a command to one permission. A command that needs two permissions has two rows, as
// ID_CREATE_RELEASE_NOTES has with 46 and 2.
struct RuleCase {
    uint32_t command;
    uint32_t permission;  // 0: no permission of its own
    // False for commands that only make sense with several users, and for Merge Records, which the
    // debug menu has to bring in.
    bool singleUser;      // enabled in a single-user project
};

// Every command of the document with its permission, and the answer in a
// single-user project (which grants all permissions).
const RuleCase kRules[] = {
    {ID_PROJECT_INFO, 27, true},          {ID_SET_PASSWORD, 37, true},
    {ID_LOGIN_USER, 0, false},            {ID_BACKUP_PROJECT, 48, true},
    {ID_ATTACHMENT_SETTINGS, 60, true},   {ID_TOGGLE_SINGLE_USER, 61, true},
    {ID_COMPACT_PROJECT, 36, true},       {ID_DEFECT_NUMBERING, 64, true},
    {ID_SAVE_PROJECT_TEMPLATE, 67, true}, {ID_SHOW_ACTIVE_USERS, 30, false},
    {ID_MERGE_RECORDS, 0, false},         {ID_GOTO_DEFECT, 2, true},
    {ID_FIND_DEFECTS, 2, true},           {ID_TB_FIND_DEFECTS, 2, true},
    {ID_TB_DEFECT_LIST, 2, true},         {ID_TB_CUSTOMER_LIST, 57, true},
    {ID_TB_USER_LIST, 6, true},           {ID_TB_USER_GROUP_LIST, 10, true},
    {ID_TB_CONFIG_LIST, 15, true},        {ID_TB_FILTER_LIST, 19, true},
    {ID_TB_REPORT_LIST, 23, true},        {ID_TB_TASK_LIST, 43, true},
    {ID_VIEW_DEFECTS, 0, true},           {ID_CREATE_DEFECT, 1, true},
    {ID_CREATE_CUSTOMER, 56, true},       {ID_CREATE_USER, 5, true},
    {ID_CREATE_USER_GROUP, 9, true},      {ID_CREATE_TEST_CONFIG, 14, true},
    {ID_CREATE_FILTER, 18, true},         {ID_CREATE_TODO, 42, true},
    {ID_CREATE_REPORT_TREND, 22, true},   {ID_CONFIGURE_DISPOSITIONS, 29, true},
    {ID_CREATE_RELEASE_NOTES, 46, true},  {ID_IMPORT, 1, true},
    {ID_EXPORT, 2, true},                 {ID_LOAD_PELLMAR_FILES, 1, true},
    {ID_AUTO_LOAD_PELLMAR, 1, true},      {ID_CUSTOMIZE_PELLMAR, 28, true},
    {ID_EMAIL_TEMPLATES, 28, true},       {ID_REFRESH, 0, false},
    // The release notes are the defects' text: View Defects too.
    {ID_CREATE_RELEASE_NOTES, 2, true},
};

}  // namespace

// Works through the reasons a command can be disabled although a single-user project grants every
// permission: the mode, a missing service, no way to send mail, the debug switch. The steps build
// on each other, since services taken away stay away until set again.
TEST_F(DocCommandsTest, UpdateRulesSingleUserAndWithoutServices)
{
    NewDoc(0);
    for (const RuleCase& c : kRules)
        EXPECT_EQ(Enabled(c.command), c.singleUser) << c.command;
    // A command whose subsystem cannot act yet is disabled, not silent.
    service.offers = false;
    // The permissions are all granted here, so only the service's answer can have disabled these.
    for (uint32_t id : {ID_CREATE_DEFECT, ID_GOTO_DEFECT, ID_EXPORT, ID_LOAD_PELLMAR_FILES})
        EXPECT_FALSE(Enabled(id)) << id;
    // Takes the fixture's window double out again before the test ends; View Defects has no
    // permission of its own, so what disables it is the lack of windows to open.
    guards.Restore(SetListWindowService);
    EXPECT_FALSE(Enabled(ID_VIEW_DEFECTS));
    // Send Mail needs a way to send.
    service.offers = true;
    // Both ways of sending are switched off, then one on: either is needed, and SMTP alone is
    // enough.
    prefs->m_mail.m_enableMAPI = prefs->m_mail.m_enableSMTP = 0;
    EXPECT_FALSE(Enabled(ID_SEND_MAIL));
    prefs->m_mail.m_enableSMTP = 1;
    EXPECT_TRUE(Enabled(ID_SEND_MAIL));
    // Merge Records was disabled in the loop above, with the same project and user; the switch
    // alone makes the difference.
    SetDebugMenuOn(true);
    EXPECT_TRUE(Enabled(ID_MERGE_RECORDS));
    // The menu item names the mode it switches to, so a single-user project offers multi-user. An
    // item without a text would compare as empty and fail.
    CCmdUI toggle(ID_TOGGLE_SINGLE_USER);
    doc->OnUpdateCommand(toggle);
    EXPECT_EQ(toggle.GetText().value_or(""), "&Make Multi-User");
}

// Starts with the project's first user, who may do everything, then denies one permission at a
// time. A row checks its own command only, so a command bound to the wrong permission would stay
// enabled and fail here.
TEST_F(DocCommandsTest, UpdateRulesFollowEachPermissionInAMultiUserProject)
{
    NewDoc(1);
    // The rows marked false for a single-user project, such as Log In User and Show Active Users,
    // are enabled here; only Merge Records stays off.
    for (const RuleCase& c : kRules)
        EXPECT_EQ(Enabled(c.command), c.command != ID_MERGE_RECORDS) << c.command;
    for (const RuleCase& c : kRules) {
        // Permission 0 means that there is nothing to deny.
        if (!c.permission)
            continue;
        // The records go straight to the tables, which do not ask for permissions: after the row
        // for ID_CREATE_USER the current user lacks permission 5, and the next row's user is still
        // added.
        AddUser("u" + std::to_string(c.command), AddGroup("g" + std::to_string(c.command), {c.permission}));
        ASSERT_EQ(doc->LogInUser(("u" + std::to_string(c.command)).c_str(), ""), 0);
        EXPECT_FALSE(Enabled(c.command)) << c.command;
        // Has to hold for every limited user, since logging in as somebody else is the way out of
        // a limited log-in.
        EXPECT_TRUE(Enabled(ID_LOGIN_USER));
    }
    CCmdUI toggle(ID_TOGGLE_SINGLE_USER);
    doc->OnUpdateCommand(toggle);
    EXPECT_EQ(toggle.GetText().value_or(""), "&Make Single-User");
}

// A command can arrive without its menu state having been asked, from a shortcut for instance, so
// disabling is not enough. OnCommand is called directly here, past the update step.
TEST_F(DocCommandsTest, HandlersAskTheirPermissionAgainWhenRun)
{
    NewDoc(1);
    // The permissions of the commands run below, as kRules gives them. Number 22 covers the report
    // command.
    const uint32_t none = AddGroup("Nothing", {1, 2, 22, 36, 48, 60, 61, 64, 67});
    AddUser("bob", none);
    ASSERT_EQ(doc->LogInUser("bob", ""), 0);
    // OnCommand must return true even for a refused command: it was handled, and doing nothing is
    // the handling.
    for (uint32_t id : {ID_BACKUP_PROJECT, ID_SAVE_PROJECT_TEMPLATE, ID_DEFECT_NUMBERING, ID_COMPACT_PROJECT,
                        ID_TOGGLE_SINGLE_USER, ID_ATTACHMENT_SETTINGS, ID_CREATE_DEFECT, ID_CREATE_REPORT_LIST,
                        ID_GOTO_DEFECT, ID_MERGE_RECORDS})
        EXPECT_TRUE(doc->OnCommand(id)) << id;
    // Each double stands for a different first step a handler could have taken: a file chooser, a
    // dialog, the service, an editor. The refusal itself is silent as well, so no box may appear.
    EXPECT_TRUE(files.asked.empty());
    EXPECT_EQ(commandDialogs.numberingRuns, 0);
    EXPECT_TRUE(service.ran.empty());
    EXPECT_TRUE(editors.modes.empty());
    EXPECT_TRUE(ui.shown.empty());
    // Making the project single-user would have been the most far-reaching of these commands, and
    // it leaves a trace in the mode.
    EXPECT_EQ(doc->GetSecurityMode(), 1);
}

// Covers one window per kind of list, and its closing when the next user may not see the list.
TEST_F(DocCommandsTest, ViewCommandsOpenOneWindowAndCloseItWhenRefused)
{
    NewDoc(1);
    doc->OnCommand(ID_VIEW_USERS);
    doc->OnCommand(ID_TB_USER_LIST);
    doc->OnCommand(ID_VIEW_WORKBOOK);
    // The View menu and the toolbar command lead to the same kind of window, so the second must
    // find the first one and not open another.
    EXPECT_EQ(std::count(windows.opened.begin(), windows.opened.end(), kListUsers), 1);
    // The pointers are taken while both windows are open, because afterwards the document no
    // longer gives out the closed one. The double can still be read once closed.
    CTestListWindow* users = windows.Find(kListUsers);
    CTestListWindow* workbook = windows.Find(kListWorkbook);
    ASSERT_TRUE(users && workbook);
    // The new user may not see users: the window closes, placement kept;
    // the workbook, which the new user may see, stays.
    LogInDenied(6);
    EXPECT_EQ(doc->GetListWindow(kListUsers), nullptr);
    EXPECT_EQ(users->closedAs, "UserListPos");
    EXPECT_EQ(doc->GetListWindow(kListWorkbook), workbook);
    // Asking for the window again must fail too; the count of opened windows stays 1, so it was
    // not opened and closed again at once.
    doc->OnCommand(ID_VIEW_USERS);
    EXPECT_EQ(doc->GetListWindow(kListUsers), nullptr);
    EXPECT_EQ(std::count(windows.opened.begin(), windows.opened.end(), kListUsers), 1);
}

// A project without log-ins would lock everybody out when it becomes multi-user, so the switch
// makes an administrator. The two rounds differ in whether the group for that person is there
// already.
TEST_F(DocCommandsTest, MakeMultiUserWithoutLoginsCreatesTheAdministrator)
{
    for (bool groupExists : {false, true}) {
        SCOPED_TRACE(testing::Message() << "groupExists " << groupExists);
        NewDoc(0, groupExists ? "b.ovr" : "a.ovr");
        uint32_t existing = 0;
        // The name is in capitals on purpose: the group has to be found and used, not a second one
        // made beside it, which the count of 1 below confirms for both rounds.
        if (groupExists)
            existing = AddGroup("ADMINISTRATION", {});
        // The new administrator's password comes from the secret store under this name, so it has
        // to be there before the command runs.
        ASSERT_TRUE(secrets.Set(kSecretDefaultAdminPassword, "Start1"));
        doc->OnCommand(ID_TOGGLE_SINGLE_USER);
        EXPECT_EQ(doc->GetSecurityMode(), 1);
        // The stored mode and the engine's locking must change together, since from now on others
        // may open the file as well.
        EXPECT_EQ(doc->GetEngine()->IsLockingEnabled(), 1);
        auto* admin = static_cast<CUser*>(doc->FindRecordByName(kKindUser, "Project Admin"));
        ASSERT_NE(admin, nullptr);
        std::string login;
        admin->GetLogin(login);
        EXPECT_EQ(login, "admin");
        // Set as "Start1" and accepted as "start1": the check does not tell capitals from small
        // letters.
        EXPECT_TRUE(admin->CheckPassword("start1"));
        ASSERT_NE(admin->GetUserGroupId(), 0u);
        if (groupExists)
            EXPECT_EQ(admin->GetUserGroupId(), existing);
        EXPECT_EQ(doc->GetUserGroupTable()->GetCount(), 1u);
        auto* group = static_cast<CUserGroup*>(doc->FindRecord(kKindUserGroup, admin->GetUserGroupId()));
        ASSERT_NE(group, nullptr);
        // Membership is kept on both sides, in the user's group id and in the group's member list,
        // so both are checked.
        EXPECT_TRUE(group->IsMember(admin->GetId()));
        doc->CloseProject();
        doc.reset();
        // The mode is stored.
        doc = std::make_unique<CDBDoc>();
        // The reopen needs the name and the password, so it also shows that the administrator was
        // written to the file and not only made in memory.
        ASSERT_TRUE(doc->OpenProject(path, "admin", "Start1"));
        EXPECT_EQ(doc->GetSecurityMode(), 1);
        doc->CloseProject();
        doc.reset();
    }
}

// A locked keyring asks for each read, and a read may fail (its prompt
// dismissed) where the next one answers: the administrator's password is
// read once, and the log-in that follows uses what the person was made with.
TEST_F(DocCommandsTest, MakeMultiUserReadsTheAdministratorsPasswordOnceForThePersonAndTheLogIn)
{
    // A secret store whose reads of one name follow a script, an empty entry being a read that
    // fails. Other names go to the ordinary store, so they neither use up the script nor count as
    // reads.
    class CFlakyKeyring : public CMemorySecretStore {
    public:
        std::optional<std::string> Get(const std::string& name) override
        {
            if (name != kSecretDefaultAdminPassword)
                return CMemorySecretStore::Get(name);
            if (answers.empty())
                return std::nullopt;
            std::optional<std::string> next = answers.front();
            // Each read uses up its answer, so a second read gets the next one. This is what makes
            // reading twice visible.
            answers.erase(answers.begin());
            ++reads;
            return next;
        }
        std::vector<std::optional<std::string>> answers;
        int reads = 0;
    };
    // The answers to a first and a possible second read, and the password the administrator must
    // have, which depends on the first alone.
    struct Case {
        std::optional<std::string> first, second;
        const char* made;  // the administrator's password
    };
    // Each case would go wrong in its own way if the log-in read again. In the first, the person
    // has an empty password and the log-in would try "Start1"; in the second, the person has
    // "Start1" and the log-in would have nothing; in the third, the two passwords differ.
    for (const Case& c : {Case{std::nullopt, "Start1", ""}, Case{"Start1", std::nullopt, "Start1"},
                          Case{"Start1", "Other2", "Start1"}}) {
        SCOPED_TRACE(testing::Message() << "first " << c.first.value_or("(fails)") << ", second "
                                        << c.second.value_or("(fails)"));
        CFlakyKeyring keyring;
        keyring.answers = {c.first, c.second};
        SetSecretStore(&keyring);
        // Puts the fixture's store back at the end of every round, also when an assertion leaves
        // the test early. Declared after the keyring, it is destroyed before it, so the program is
        // not left with a pointer to a store that is gone.
        struct Back {
            CMemorySecretStore& secrets;
            ~Back() { SetSecretStore(&secrets); }
        } back{secrets};
        // Gives each case a file of its own: a when the first read fails, b when the second does,
        // c when both answer.
        NewDoc(0, c.first ? (c.second ? "c.ovr" : "b.ovr") : "a.ovr");
        ui.Clear();
        // Only the reads made by the switch itself are to be counted.
        keyring.reads = 0;
        doc->OnCommand(ID_TOGGLE_SINGLE_USER);
        EXPECT_EQ(doc->GetSecurityMode(), 1);
        EXPECT_EQ(keyring.reads, 1);
        auto* admin = static_cast<CUser*>(doc->FindRecordByName(kKindUser, "Project Admin"));
        ASSERT_NE(admin, nullptr);
        EXPECT_TRUE(admin->CheckPassword(c.made));
        EXPECT_EQ(doc->GetCurrentUser(), admin) << "logged in as the administrator";
        // A read that fails is no reason for a box: the person is made with an empty password and
        // logged in with it.
        EXPECT_TRUE(ui.Texts().empty()) << ::testing::PrintToString(ui.Texts());
        doc->CloseProject();
        doc.reset();
        doc = std::make_unique<CDBDoc>();
        // What was stored has to match what was used for the log-in, so the reopen takes the same
        // password.
        EXPECT_TRUE(doc->OpenProject(path, "admin", c.made));
        doc->CloseProject();
        doc.reset();
    }
}

// With a log-in present nobody has to be created, but a user without a group needs a decision.
// Either answer lets the switch go ahead; only the grouping depends on it.
TEST_F(DocCommandsTest, MakeMultiUserWithLoginsAsksBeforeGroupingTheGroupless)
{
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(testing::Message() << "answer " << answer);
        NewDoc(0, answer == IDNO ? "n.ovr" : "y.ovr");
        CUser* ann = AddUser("ann", 0);
        ui.Clear();
        ui.Answer(answer);
        // The log-on box comes up during the command, so its answer is prepared beforehand.
        dialogs.logins = {"ann", ""};
        doc->OnCommand(ID_TOGGLE_SINGLE_USER);
        EXPECT_EQ(doc->GetSecurityMode(), 1);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(doc->GetCurrentUser(), ann);  // through the log-on box
        EXPECT_EQ(doc->GetUserTable()->GetCount(), 1u);  // nobody created
        // Yes makes one group and puts ann in it, No leaves both as they were: the group count is
        // then 0, and her group id too.
        EXPECT_EQ(ann->GetUserGroupId() != 0, answer == IDYES);
        EXPECT_EQ(doc->GetUserGroupTable()->GetCount(), answer == IDYES ? 1u : 0u);
        doc->CloseProject();
        doc.reset();
    }
}

// Three commands that need the project to themselves, run while a second document has it open as
// bob. Each must name its own action in its refusal.
TEST_F(DocCommandsTest, ModeSwitchAndCompactionAreRefusedWhileOthersAreLoggedIn)
{
    NewDoc(1);
    AddUser("bob", 0);
    other = std::make_unique<CDBDoc>();
    ASSERT_TRUE(other->OpenProject(path, "bob", ""));
    ui.Clear();
    doc->OnCommand(ID_TOGGLE_SINGLE_USER);
    doc->OnCommand(ID_COMPACT_PROJECT);
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    // The texts are compared as one list in the order of the commands, so an additional box from
    // one of them would fail too.
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "Cannot change to single user until all other users log out.",
                              "Cannot compact the project file while other users are logged in. Ask all other users "
                              "to log out and try again.",
                              "Cannot change attachment settings until all other users log out."}));
    EXPECT_EQ(doc->GetSecurityMode(), 1);
}

// Not knowing who is logged in has to count as somebody being logged in. If a failed read passed
// for an empty list, these commands would change a file that others are using.
TEST_F(DocCommandsTest, WhatNeedsTheProjectAloneIsRefusedWhenTheLoginsCannotBeRead)
{
    NewDoc(1);
    AddDefect(2, "gone", true);
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    // Another copy holds the file: the login table cannot be read in time.
    CDBEngine holder;
    ASSERT_EQ(holder.Open(path), 0u);
    ASSERT_EQ(holder.Lock(false), 0u);
    // The reason comes first and the usual refusal follows in the same box, so the user learns
    // that the log-ins could not be read and not just that others are there.
    const std::string unread = "Error 1024 occured while reading which users are logged in.\n\n";
    struct Case {
        uint32_t command;
        std::string refusal;
    };
    for (const Case& c :
         {Case{ID_COMPACT_PROJECT, "Cannot compact the project file while other users are logged in. Ask all other "
                                   "users to log out and try again."},
          Case{ID_TOGGLE_SINGLE_USER, "Cannot change to single user until all other users log out."},
          Case{ID_ATTACHMENT_SETTINGS, "Cannot change attachment settings until all other users log out."}}) {
        ui.Clear();
        doc->OnCommand(c.command);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{unread + c.refusal}) << c.command;
    }
    // List values follow the same rule as the three commands, though this is a question and not a
    // command.
    EXPECT_FALSE(MayConfigureListValues(*doc));
    (void)holder.Unlock(false);
    // The second engine has to be gone before the last part, which shows that the refusals came
    // from the held file alone.
    holder.Close();
    EXPECT_EQ(doc->GetSecurityMode(), 1);
    // The marked defect still counts in the table. It drops to 0 only after the compaction at the
    // end.
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 1u) << "nothing purged";
    // Free again: compaction goes ahead.
    ui.Clear();
    // The refused attempts must leave no state behind that blocks a later one.
    doc->OnCommand(ID_COMPACT_PROJECT);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The project file has been compacted."});
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 0u);
}

// Compaction also removes the records marked as deleted. The count is taken twice, from the table
// in memory and from the engine, because one could be updated without the other.
TEST_F(DocCommandsTest, CompactionPurgesMarkedRecordsAndReports)
{
    NewDoc(0);
    AddDefect(1, "kept");
    AddDefect(2, "gone", true);
    ui.Clear();
    doc->OnCommand(ID_COMPACT_PROJECT);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The project file has been compacted."});
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::information);
    EXPECT_EQ(ui.statusTexts.back(), "Ready");
    EXPECT_EQ(doc->GetDefectTable()->GetCount(), 1u);
    uint32_t count = 0;
    EXPECT_EQ(doc->GetEngine()->GetRecordCount(kKindDefect, count), 0u);
    EXPECT_EQ(count, 1u);
    // Nothing to purge still compacts.
    ui.Clear();
    // Calls the handler directly, on a project the first run has already emptied of marked
    // records.
    doc->OnCompactProject();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The project file has been compacted."});
}

// The dialog deals in the next number, the file keeps the last one given out, so each value is
// converted by one: with 12 stored the dialog shows 13, and 500 entered is stored as 499.
TEST_F(DocCommandsTest, DefectNumbering)
{
    NewDoc(0);
    AddDefect(7, "seven");
    AddDefect(12, "deleted, not purged", true);
    ASSERT_EQ(doc->WriteCounter(kKindMisc, kMiscLastDefectNumber, 12), 0u);
    struct Case {
        uint32_t next;
        uint32_t counterAfter;
        bool refused;
    };
    // 13 is accepted, since it is above 12, and leaves the counter at 12. 10 is above the live
    // defect 7 but refused, because 12 is taken by a defect that is deleted and not purged; the
    // counter then keeps its value. The last case shows that a refusal does not affect the next
    // attempt.
    for (const Case& c : {Case{500, 499, false}, Case{13, 12, false}, Case{10, 12, true}, Case{14, 13, false}}) {
        // Set back for each round, because the shown number is expected to be 13 every time.
        ASSERT_EQ(doc->WriteCounter(kKindMisc, kMiscLastDefectNumber, 12), 0u);
        ui.Clear();
        commandDialogs.newNext = c.next;
        doc->OnCommand(ID_DEFECT_NUMBERING);
        EXPECT_EQ(commandDialogs.shownNext, 13u);
        EXPECT_EQ(Counter(), c.counterAfter) << c.next;
        EXPECT_EQ(ui.Saw("You must enter a defect number that is higher than the highest defect number."),
                  c.refused);
    }
    // Flags only: item 8 is written, the counter stays.
    ASSERT_EQ(doc->WriteCounter(kKindMisc, kMiscLastDefectNumber, 12), 0u);
    // Taken before the change, for the one byte that the command must carry over.
    const std::vector<uint8_t> before = Item(path, kKindMisc, kMiscNumbering);
    // Back to "leave it alone", or the last case's 14 would be entered again.
    commandDialogs.newNext = 0;
    commandDialogs.newFlags[1] = 0;
    doc->OnCommand(ID_DEFECT_NUMBERING);
    EXPECT_EQ(Counter(), 12u);
    // The last byte is compared with its earlier value; the others are spelled out, with the
    // second flag now off.
    EXPECT_EQ(Item(path, kKindMisc, kMiscNumbering), (std::vector<uint8_t>{0, 1, 1, 0, 1, before[5]}));
}

// A template is meant to be passed on, so the test plants something of each kind that must not go
// along: a defect, a counter, a user's password and a mailbox password. It then looks for them
// both through the engine and in the raw bytes.
TEST_F(DocCommandsTest, ProjectTemplateHoldsNoDefectsCountersOrSecrets)
{
    NewDoc(1);
    CUser* admin = doc->GetCurrentUser();
    ASSERT_TRUE(admin->SetPassword("AdminPass"));
    // The password is set on the record in memory; without this update the file would hold nothing
    // to leak, and the search below would prove nothing.
    ASSERT_EQ(doc->GetUserTable()->UpdateRecord(admin), dbOK);
    AddDefect(5, "a defect");
    ASSERT_EQ(doc->WriteCounter(kKindMisc, kMiscLastDefectNumber, 5), 0u);
    doc->MailImport().server = "pop.example";
    doc->MailImport().password = "Pop3Secret";
    ASSERT_EQ(doc->SaveSettings2(), 0u);
    const std::string target = dir.File("t.ovr");
    files.Answer(target);
    ui.Answer(IDOK);  // the passwords stay out
    doc->OnCommand(ID_SAVE_PROJECT_TEMPLATE);
    ASSERT_TRUE(std::filesystem::exists(target));
    // The counters are reset in the template only. Resetting them in the open project would give
    // out numbers a second time.
    EXPECT_EQ(Counter(), 5u);  // the open project's counter is untouched
    CDBEngine t;
    ASSERT_EQ(t.Open(target), 0u);
    // Starts at 1, so a call that succeeds without setting it would not pass for an empty table.
    uint32_t count = 1;
    EXPECT_EQ(t.GetRecordCount(kKindDefect, count), 0u);
    EXPECT_EQ(count, 0u);
    for (uint32_t item : {kMiscAttachmentFile, kMiscImportSequence, kMiscLastDefectNumber}) {
        SCOPED_TRACE(testing::Message() << "item " << item);
        std::vector<uint8_t> data;
        EXPECT_EQ(t.ReadRecord(kKindMisc, item, data), 0u);
        // The items are present with four zero bytes, not missing, so that a project made from the
        // template starts its counting from zero.
        EXPECT_EQ(data, std::vector<uint8_t>(4, 0));
    }
    t.Close();
    const std::string bytes = Bytes(target);
    // The server name shows that the mail settings did get into the template, which gives weight
    // to the password not being found next to it.
    EXPECT_NE(bytes.find("pop.example"), std::string::npos);
    EXPECT_EQ(bytes.find("Pop3Secret"), std::string::npos);
    // crypt's yescrypt hashes begin with these characters, so the search covers the users'
    // password hashes, whatever the rest of the text.
    EXPECT_EQ(bytes.find("$y$"), std::string::npos);

    // An existing target is refused; a template that fails leaves nothing.
    ui.Clear();
    // The file made above is the obstacle here. The function is called directly, which leaves the
    // choice of an existing name to its own check.
    EXPECT_NE(SaveProjectTemplate(*doc, target), 0u);
    EXPECT_TRUE(ui.Texts().at(0).find("already exists") != std::string::npos);
    // The question about the passwords answered with Cancel stops the save, and no half-made file
    // may remain.
    ui.Answer(IDCANCEL);
    EXPECT_NE(SaveProjectTemplate(*doc, dir.File("u.ovr")), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("u.ovr")));
}

// Only the last extension is taken off the proposed name, so "a.b.ovr" gives "a.b"; a name that
// merely begins with a dot is kept whole, since nothing would be left of it.
TEST_F(DocCommandsTest, BackupProposesTheTitleAndRefusesTheProjectItself)
{
    EXPECT_EQ(BackupDefaultName("Alpha.ovr"), "Alpha");
    EXPECT_EQ(BackupDefaultName("a.b.ovr"), "a.b");
    EXPECT_EQ(BackupDefaultName(".hidden"), ".hidden");
    NewDoc(0, "Alpha.ovr");
    // The answers are used in order: the first backup is pointed at the open project itself, the
    // second at a new file.
    files.Answer(path);
    files.Answer(dir.File("copy.bak"));
    doc->OnCommand(ID_BACKUP_PROJECT);
    doc->OnCommand(ID_BACKUP_PROJECT);
    ASSERT_EQ(files.asked.size(), 2u);
    EXPECT_EQ(files.asked[0].request.proposedName, "Alpha");
    EXPECT_EQ(files.asked[0].request.defaultExtension, "bak");
    ASSERT_EQ(ui.shown.size(), 2u);
    // A backup over its own source would destroy the project, so the first attempt ends in a
    // warning and the second, with another name, goes through.
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::exclamation);
    // Done: said with the information icon.
    EXPECT_EQ(ui.shown[1].text, "The project file was backed up to " + dir.File("copy.bak") + ".");
    EXPECT_EQ(ui.shown[1].icon, MsgIcon::information);
    EXPECT_TRUE(std::filesystem::exists(dir.File("copy.bak")));
}

// A backup or a compaction that the disk cannot hold says so in one box:
// what failed, and the system's words why.
TEST_F(DocCommandsTest, AFullDiskIsToldInTheFailuresOwnBox)
{
    // A file that can be created but takes no data, which is how a full disk shows itself. It
    // carries the system's error number, from which the box gets its words.
    class CFullFile : public CDiskFile {
    public:
        explicit CFullFile(const std::string& path) : CDiskFile(path, createNew) {}
        void WriteAt(uint64_t, const void*, uint64_t) override
        {
            throw CFileException(CFileException::diskFull, ENOSPC, GetPath());
        }
    };
    // New files take no byte.
    class CFullDisk : public IFileSystem {
    public:
        std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
        {
            // Files that exist are opened as usual, so the project itself stays usable; only the
            // new file that a backup or a compaction writes runs into the full disk.
            if (mode != CDiskFile::createNew)
                return IFileSystem::Open(path, mode);
            return std::make_unique<CFullFile>(path);
        }
    } full;
    NewDoc(0);
    AddDefect(1, "kept");
    const std::string because = "\n\n" + std::string(std::strerror(ENOSPC)) + ".";
    // Installed after the project and its defect are made, since making them needs a file that can
    // be written.
    CServiceGuard<IFileSystem> fullGuard(SetFileSystem, &full);
    const auto oneBox = [&](const std::string& failed) {
        // An assertion in a lambda leaves only the lambda; it is here to keep the next line from
        // reading a box that is not there.
        ASSERT_EQ(ui.shown.size(), 1u) << ::testing::PrintToString(ui.Texts());
        const std::string& text = ui.shown[0].text;
        EXPECT_EQ(text.rfind("Error ", 0), 0u) << text;
        EXPECT_NE(text.find(" occured while " + failed), std::string::npos) << text;
        // Compares the end of the text. The minimum keeps the start position from falling below
        // zero when the text is shorter than the expected ending; the comparison then simply
        // fails.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), because.size())), because) << text;
        EXPECT_EQ(ui.shown[0].icon, MsgIcon::exclamation);
    };
    ui.Clear();
    files.Answer(dir.File("copy.bak"));
    doc->OnCommand(ID_BACKUP_PROJECT);
    oneBox("backing up the file.");
    ui.Clear();
    doc->OnCommand(ID_COMPACT_PROJECT);
    oneBox("compacting the file.");
    // The ordinary files are back before the last check, which is about the warning box alone.
    fullGuard.Restore();
    // Nothing is left over for a later warning.
    ui.Clear();
    WarningBox("Error 5 occured while doing something else.");
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Error 5 occured while doing something else."});
}

// A backup or a compaction whose rename took while the flush of its folder
// failed is done: told so, with the durability warning in words, and the
// project goes on in the compacted file.
TEST_F(DocCommandsTest, AFolderFlushFailingAfterTheRenameIsToldAsDoneWithAWarning)
{
    // Fails each flush of a folder while the files' own writes and flushes work. The rename has
    // then taken place, and only its surviving a power loss is in doubt.
    class CUnflushedFolders : public IFileSystem {
    public:
        void SyncFolder(const std::string& path) override
        {
            ++failed;
            throw CFileException(CFileException::hardIO, EIO, PathDirectory(path));
        }
        int failed = 0;
    } unflushed;
    NewDoc(0);
    AddDefect(1, "kept");
    AddDefect(2, "gone", true);
    CServiceGuard<IFileSystem> unflushedGuard(SetFileSystem, &unflushed);
    ui.Clear();
    files.Answer(dir.File("copy.bak"));
    doc->OnCommand(ID_BACKUP_PROJECT);
    // A single box that says both things. Told as a failure, it would lead the user to distrust a
    // backup that is there.
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{
                              "The project file was backed up to " + dir.File("copy.bak") +
                              ", but the system could not confirm that the folder holding the backup was written to "
                              "disk. Until it is, a power loss could lose the backup."});
    EXPECT_TRUE(std::filesystem::exists(dir.File("copy.bak")));
    ui.Clear();
    doc->OnCommand(ID_COMPACT_PROJECT);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{
                              "The project file was compacted, but the system could not confirm that the folder "
                              "holding it was written to disk. Until it is, a power loss could bring back the file "
                              "as it was before."});
    EXPECT_EQ(ui.statusTexts.back(), "Ready");
    // One failed flush at least for each of the two commands, which shows that both took the path
    // under test.
    EXPECT_GE(unflushed.failed, 2);
    unflushedGuard.Restore();
    // Later changes go to the compacted file.
    ui.Clear();
    // Positions start at 1, and with the marked defect purged "kept" is the only one left.
    CDefect* kept = static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(1));
    ASSERT_NE(kept, nullptr);
    kept->SetReference("edited");
    EXPECT_EQ(doc->GetDefectTable()->UpdateRecord(kept), dbOK);
    AddDefect(3, "after");
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{});
    ASSERT_TRUE(doc->CloseProject());
    doc.reset();
    CDBEngine engine;
    // Opened by name, so this reads the file the rename put in place. Had the document gone on
    // writing to the old file, the defect added after the compaction would be missing.
    ASSERT_EQ(engine.Open(path), dbOK);
    uint32_t count = 0;
    EXPECT_EQ(engine.GetRecordCount(kKindDefect, count), dbOK);
    // "kept" and "after"; the marked defect went in the compaction.
    EXPECT_EQ(count, 2u);
}

// Both commands must treat a defect the user may not see like one that does not exist, or the
// message would give its existence away.
TEST_F(DocCommandsTest, GoToAndFindSkipWhatTheUserMayNotSee)
{
    NewDoc(1);
    const uint32_t adminId = doc->GetCurrentUser()->GetId();
    AddDefect(1, "Crash on start", false, adminId);
    AddDefect(2, "crash when deleted", true, adminId);
    AddDefect(3, "Another CRASH", false, 999);
    struct GoCase {
        int number;
        bool opens;
    };
    // Number 2 is there but marked as deleted, number 4 was never made, and both get the same
    // message. Number 3, reported by somebody else, opens for a user without limits.
    for (const GoCase& c : {GoCase{1, true}, GoCase{2, false}, GoCase{3, true}, GoCase{4, false}}) {
        ui.Clear();
        editors.modes.clear();
        commandDialogs.goTo = c.number;
        doc->OnCommand(ID_GOTO_DEFECT);
        EXPECT_EQ(editors.modes.size(), c.opens ? 1u : 0u) << c.number;
        EXPECT_EQ(ui.Saw("Defect number " + std::to_string(c.number) + " does not exist."), !c.opens);
    }
    commandDialogs.find = {"crash", 1, 3};
    doc->OnCommand(ID_FIND_DEFECTS);
    // Defects 1 and 3 match, in different capitals; the deleted one contains the word too and is
    // left out.
    EXPECT_EQ(editors.counts.back(), 2u);
    EXPECT_EQ(editors.modes.back(), kEditorModeEdit);

    // A group that sees its own defects only, without the right to edit.
    const uint32_t ownGroup = AddGroup("Own", {3});
    AddUser("own", ownGroup);
    // Set on the group before the log-in below, so it is in force from the new user's first
    // command on.
    static_cast<CUserGroup*>(doc->FindRecord(kKindUserGroup, ownGroup))->SetOwnDefectsOnly(1);
    ASSERT_EQ(doc->LogInUser("own", ""), 0);
    const uint32_t ownId = doc->GetCurrentUser()->GetId();
    // The one defect this user may see, since its reporter is the user.
    AddDefect(4, "my crash", false, ownId);
    ui.Clear();
    commandDialogs.goTo = 1;
    doc->OnCommand(ID_GOTO_DEFECT);
    // Defect 1 opened for the administrator above; for this user the text is the same as for a
    // number that was never given out.
    EXPECT_TRUE(ui.Saw("Defect number 1 does not exist."));
    doc->OnCommand(ID_FIND_DEFECTS);
    // Three undeleted defects contain the word by now, and one of them is the user's own.
    EXPECT_EQ(editors.counts.back(), 1u);
    EXPECT_EQ(editors.modes.back(), kEditorModeView);  // "Open to edit" without the right views

    // No match: said in the status bar and a box, not only by a sound.
    commandDialogs.find = {"no such words", 1, 1};
    ui.Clear();
    doc->OnCommand(ID_FIND_DEFECTS);
    EXPECT_EQ(ui.statusTexts.back(), "No defect contains \"no such words\".");
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "No defect contains \"no such words\".");
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::information);
}

// The stored values start at 1 and the list positions at 0, so the two functions are each other's
// reverse within the list. A value or position outside it must not reach the preferences or the
// list box.
TEST_F(DocCommandsTest, OptionListIndexes)
{
    struct Case {
        uint32_t stored;
        int count;
        uint32_t defaultValue;
        int index;
    };
    // A stored 2 is position 1. 0 and 42 are not in the list and give the default 2, so position 1
    // again. The mail list has one entry more: 10 is its last, position 9, and 11 falls back to
    // the default.
    for (const Case& c : {Case{2, kDBCheckChoices, 2, 1}, Case{9, kDBCheckChoices, 2, 8}, Case{0, kDBCheckChoices, 2, 1},
                          Case{42, kDBCheckChoices, 2, 1}, Case{9, kPellmarCheckChoices, 9, 8},
                          Case{10, kMailCheckChoices, 10, 9}, Case{11, kMailCheckChoices, 10, 9}})
        EXPECT_EQ(ListIndexOf(c.stored, c.count, c.defaultValue), c.index) << c.stored;
    EXPECT_EQ(ValueOfListIndex(7, kDBCheckChoices, 2), 8u);
    EXPECT_EQ(ValueOfListIndex(-1, kDBCheckChoices, 5), 5u);  // no selection keeps the value
    // Position 9 would be the tenth entry of a list that has nine, so the value passed as default
    // is kept.
    EXPECT_EQ(ValueOfListIndex(9, kDBCheckChoices, 5), 5u);
}

// The options sheet gets only the fact that a password is stored, not the password. An empty box
// therefore means "unchanged" when the values are stored, and not "remove it".
TEST_F(DocCommandsTest, OptionsStoreOnlyTypedPasswordsAndSwitchTheMailThread)
{
    NewDoc(0);
    prefs->m_mail.m_mapiPassword = "OldMapi";
    doc->MailImport().password = "OldPop";
    COptionValues values;
    FillOptions(values, *prefs, doc.get());
    EXPECT_TRUE(values.mapiPasswordStored);
    EXPECT_TRUE(values.mapiPasswordTyped.empty());
    EXPECT_TRUE(values.pop3PasswordStored);
    EXPECT_TRUE(values.assignPage);
    EXPECT_FALSE(values.userPage);
    // No selection in the list: the stored interval must stay at 2.
    values.dbCheckIndex = -1;
    // Emptied just before storing, so that the single "Start" expected below comes from the
    // options.
    mail.calls.clear();
    values.backgroundMail = 1;
    values.fontFace[0] = "";
    values.fontSizeIndex[0] = 3;
    StoreOptions(values, *prefs, doc.get());
    EXPECT_EQ(prefs->m_mail.m_mapiPassword, "OldMapi");
    // Nothing was typed, so both passwords are still the old ones, although every other value was
    // written.
    EXPECT_EQ(doc->GetMailImport().password, "OldPop");
    EXPECT_EQ(prefs->m_dbCheckTime, 2);
    EXPECT_EQ(mail.calls, std::vector<std::string>{"Start"});
    std::string face;
    uint16_t size = 0;
    doc->GetReportFont(3, face, size);
    EXPECT_EQ(face, "Arial");
    EXPECT_EQ(size, 12);
    values.pop3PasswordTyped = "NewPop";
    values.backgroundMail = 0;
    StoreOptions(values, *prefs, doc.get());
    // The typed password goes to the secret store under a name that belongs to this project.
    EXPECT_EQ(secrets.Get(doc->POP3SecretName()).value_or(""), "NewPop");
    EXPECT_EQ(mail.calls.back(), "Stop");
}

// The folder must be a plain name beside the project, so separators of either kind, the two dot
// names, an empty name and one that is too long are refused, each with one box. Only a name that
// passes leads to the question whether to create it.
TEST_F(DocCommandsTest, AttachmentFolderNamesAreCheckedBeforeAnythingIsMade)
{
    NewDoc(0);
    CAttachmentSettingsLogic logic(*doc, 0, "");
    for (const std::string& bad : {std::string(), std::string("a/b"), std::string(".."), std::string("."),
                                   std::string("a\\b"), std::string(65, 'x')}) {
        ui.Clear();
        EXPECT_FALSE(logic.CheckFolder(1, bad)) << bad;
        EXPECT_EQ(ui.shown.size(), 1u);
    }
    EXPECT_TRUE(logic.CheckFolder(0, "a/b"));  // the project-file choice checks nothing
    ui.Clear();
    // The folder is made on the answer to the question, so Cancel leaves the disk as it was and
    // the check fails.
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(logic.CheckFolder(1, "files"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("files")));
    ui.Answer(IDOK);
    EXPECT_TRUE(logic.CheckFolder(1, "files"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("files")));
    ui.Answer(IDOK);
    EXPECT_TRUE(logic.CheckFolder(1, std::string(64, 'x')));  // all the project information keeps
    // The limit is the project information's bytes, and the message says
    // what counts: 33 accented letters are 66 of them.
    std::string accented;
    // The letter is two bytes in UTF-8, so 33 of them look short enough and are still too long.
    for (int i = 0; i < 33; ++i)
        accented += "\xC3\xA9";
    for (const std::string& tooLong : {std::string(65, 'x'), accented}) {
        ui.Clear();
        EXPECT_FALSE(logic.CheckFolder(1, tooLong));
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The directory name is too long. It can be at most 64 "
                                                       "characters long, and a character outside plain ASCII (an "
                                                       "accented letter, for instance) counts as two to four of "
                                                       "them."});
    }
    ui.Answer(IDOK);
    // Two bytes less are exactly one letter: 32 letters, 64 bytes, the longest name that passes.
    EXPECT_TRUE(logic.CheckFolder(1, accented.substr(2)));
    EXPECT_EQ(logic.NoteFor(1), 1007u);
    EXPECT_EQ(logic.NoteFor(0), 1005u);
}

// The file in the folder belongs to no defect here, so it can only come along if the folder itself
// is renamed rather than its attachments copied one by one.
TEST_F(DocCommandsTest, RenamingTheFolderTakesItsFilesAlong)
{
    NewDoc(0);
    std::filesystem::create_directory(dir.File("old"));
    std::ofstream(dir.File("old/00000001.dat")) << "data";
    doc->SetAttachmentsInProjectFile(false);
    doc->SetAttachmentFolderName("old");
    commandDialogs.attachChoice = 1;
    commandDialogs.attachFolder = "new";
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    EXPECT_EQ(doc->GetAttachmentFolderName(), "new");
    EXPECT_TRUE(std::filesystem::exists(dir.File("new/00000001.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("old")));
    // A taken name is refused and nothing changes; a change of case is kept.
    std::filesystem::create_directory(dir.File("taken"));
    // A folder of this name is there already, and renaming over it would mix two sets of files.
    commandDialogs.attachFolder = "taken";
    ui.Clear();
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    EXPECT_EQ(doc->GetAttachmentFolderName(), "new");
    EXPECT_EQ(ui.shown.size(), 1u);
    // A name that differs only in its capitals is a real change, so it is carried out and stored.
    commandDialogs.attachFolder = "NEW";
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    EXPECT_EQ(doc->GetAttachmentFolderName(), "NEW");
    EXPECT_TRUE(std::filesystem::exists(dir.File("NEW/00000001.dat")));
}

namespace {

// A defect whose one attachment is stored where the project says.
CDefect* AddDefectWithAttachment(CDBDoc& doc, const std::string& bytes)
{
    auto attachment = std::make_unique<CAttachment>();
    attachment->SetFileName("notes.txt");
    // The bytes are stored before the defect is added, because storing them fills in where the
    // attachment is, and the record has to be written with that. The document's setting at this
    // moment decides between project file and folder, so tests set it first.
    EXPECT_EQ(StoreAttachmentData(doc, *doc.GetEngine(), *attachment, std::vector<uint8_t>(bytes.begin(), bytes.end())),
              dbOK);
    auto* defect = static_cast<CDefect*>(doc.GetDefectTable()->NewRecord());
    defect->SetSummary("with a file");
    auto entry = std::make_unique<CReportedBy>();
    entry->AddAttachment(std::move(attachment));
    defect->AddReportedBy(std::move(entry));
    EXPECT_EQ(doc.GetDefectTable()->AddRecord(defect), dbOK);
    return defect;
}

}  // namespace

// Moves one attachment from the folder into the project file, then tries to move it to a folder
// that is not there. The settings may change only together with the files, or the attachments
// would be looked for in the wrong place.
TEST_F(DocCommandsTest, AttachmentsMoveFromWhereTheyAreAndTheSettingsFollowOnlyAMoveThatWorked)
{
    NewDoc(0);
    std::filesystem::create_directory(dir.File("att"));
    doc->SetAttachmentsInProjectFile(false);
    doc->SetAttachmentFolderName("att");
    CDefect* defect = AddDefectWithAttachment(*doc, "data");
    CAttachment* attachment = defect->GetReportedBy(1)->GetAttachment(1);
    ASSERT_TRUE(std::filesystem::exists(dir.File("att/00000001.dat")));

    // The project-file choice with a name in the (disabled) folder box: the
    // files come from the folder they are in, whose name stays.
    commandDialogs.attachChoice = 0;
    commandDialogs.attachFolder = "typed";
    ui.Clear();
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Attachments are now stored in the database."});
    EXPECT_TRUE(attachment->IsInProjectFile());
    std::vector<uint8_t> data;
    ASSERT_EQ(doc->GetEngine()->ReadRecord(kKindAttachment, attachment->GetStorageRef(), data), dbOK);
    EXPECT_EQ(std::string(data.begin(), data.end()), "data");
    // The file in the folder goes away once its bytes are in the project file, so there are not
    // two copies.
    EXPECT_FALSE(std::filesystem::exists(dir.File("att/00000001.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("typed")));
    EXPECT_TRUE(doc->GetAttachmentsInProjectFile());
    // The typed name is ignored with this choice; taken over, it would have hidden where the files
    // had come from.
    EXPECT_EQ(doc->GetAttachmentFolderName(), "att");

    // To a folder that went away meanwhile: nothing moves, nothing changes.
    ui.Clear();
    // Called past the dialog, whose check would have offered to make the folder. It plays a folder
    // that was deleted after the dialog was closed.
    ApplyAttachmentSettings(*doc, 0, 1, "gone");
    EXPECT_EQ(ui.Texts().at(0), "Attachments directory " + dir.File("gone") + " does not exist. Cannot continue.");
    EXPECT_TRUE(attachment->IsInProjectFile());
    EXPECT_TRUE(doc->GetAttachmentsInProjectFile());
    EXPECT_EQ(doc->GetAttachmentFolderName(), "att");

    // What the settings say is what a fresh open of the project reads.
    doc->CloseProject();
    doc = std::make_unique<CDBDoc>();
    // A single-user project opens without a log-in, hence the null name and password.
    ASSERT_TRUE(doc->OpenProject(path, nullptr, nullptr));
    EXPECT_TRUE(doc->GetAttachmentsInProjectFile());
    EXPECT_EQ(doc->GetAttachmentFolderName(), "att");
}

// Attachment Settings asks again whether another instance has the project
// open as the settings are applied (one may have opened while the dialog
// was up), and keeps others out while the attachments move.
TEST_F(DocCommandsTest, AttachmentSettingsAskAgainWhenAppliedAndKeepOthersOutUntilDone)
{
    // Multi-user, since another instance has to be able to open the file in the first place.
    NewDoc(1);
    std::filesystem::create_directory(dir.File("att"));
    CDefect* defect = AddDefectWithAttachment(*doc, "data");
    CAttachment* attachment = defect->GetReportedBy(1)->GetAttachment(1);
    ASSERT_TRUE(attachment->IsInProjectFile());
    commandDialogs.attachChoice = 1;
    commandDialogs.attachFolder = "att";

    CDBEngine other;
    // The other instance opens while the dialog is up: too late for a check made when the command
    // starts, so only the second check, made as the settings are applied, can find it.
    commandDialogs.whileAttachmentSettingsAreUp = [&] { ASSERT_EQ(other.Open(path), 0u); };
    ui.Clear();
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Cannot change attachment settings while another instance of "
                                                   "Orvantile has the project open."});
    EXPECT_TRUE(attachment->IsInProjectFile());
    EXPECT_TRUE(doc->GetAttachmentsInProjectFile());
    other.Close();

    // Alone: an instance that opens during the move is refused, in words.
    struct COpenDuringMove : CRecordingUserInterface {
        StatusBoxId CreateStatusBox(const std::string& text) override
        {
            // The hook is taken out before it is called, so it runs once even if more status boxes
            // follow.
            if (std::function<void()> f = std::exchange(onBox, nullptr))
                f();
            return CRecordingUserInterface::CreateStatusBox(text);
        }
        std::function<void()> onBox;
    } moveUi;
    CServiceGuard<IUserInterface> moveUiGuard(SetUserInterface, &moveUi);
    bool tried = false;
    moveUi.onBox = [&] {
        tried = true;
        CDBEngine late;
        // The refusal must carry its reason as well as the code, since the message to the user is
        // chosen by it.
        EXPECT_EQ(late.Open(path), uint32_t(dbBusy));
        EXPECT_EQ(late.OpenRefusedBecause(), CDBEngine::OpenRefusal::takenAlone);
    };
    // Cleared, or the first engine would be opened again and the move refused as before.
    commandDialogs.whileAttachmentSettingsAreUp = nullptr;
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    // The expectations in the hook count only if it ran; a move that showed no status box would
    // pass without having tested anything.
    EXPECT_TRUE(tried);
    EXPECT_TRUE(attachment->IsInFolder());
    EXPECT_FALSE(doc->GetAttachmentsInProjectFile());
    EXPECT_EQ(OpenFailureText(kOpenTakenAlone, path).find('#'), std::string::npos);
    // Done, the project is shared again.
    ASSERT_EQ(other.Open(path), 0u);
}

// Whatever Attachment Settings did with the file held alone, the project
// is shared again when it is done: another instance opens it.
TEST_F(DocCommandsTest, AfterAttachmentSettingsAnotherInstanceOpensTheProject)
{
    // The cases run on one project and build on each other: the first renames the folder, the
    // second asks for the name it already has, the third finds the folder gone. Success, no change
    // and failure must all give the file back.
    NewDoc(1);
    std::filesystem::create_directory(dir.File("att"));
    doc->SetAttachmentsInProjectFile(false);
    doc->SetAttachmentFolderName("att");
    // Written out now, so that the file and the document agree before the first command.
    ASSERT_NO_THROW(doc->SaveProjectInfo());
    AddDefectWithAttachment(*doc, "data");
    struct Case {
        const char* what;
        std::string folder;
    } cases[] = {
        {"the folder renamed", "renamed"},
        {"nothing changed", "renamed"},
        {"the folder gone, so nothing changed", "again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Moved away under another name, so that the attempt fails at a missing folder.
        if (std::string(c.what).find("gone") != std::string::npos)
            std::filesystem::rename(dir.File("renamed"), dir.File("elsewhere"));
        commandDialogs.attachChoice = 1;
        commandDialogs.attachFolder = c.folder;
        doc->OnCommand(ID_ATTACHMENT_SETTINGS);
        // Lives for one round only. Kept open, it would be the other instance that makes the next
        // round's command refuse.
        CDBEngine other;
        EXPECT_EQ(other.Open(path), 0u);
    }
    // Still the name from the first round: the failed change to "again" was not stored.
    EXPECT_EQ(doc->GetAttachmentFolderName(), "renamed");
}

// A change in capitals alone looks like the same folder, but where names differ in case it can be
// the name of another one. Such a rename has to be refused like any taken name, and both folders
// must keep their files.
TEST_F(DocCommandsTest, AFolderRenamedInCaseAloneNeverLandsOnAnotherFolder)
{
    NewDoc(0);
    std::filesystem::create_directory(dir.File("att"));
    doc->SetAttachmentsInProjectFile(false);
    doc->SetAttachmentFolderName("att");
    ASSERT_NO_THROW(doc->SaveProjectInfo());
    AddDefectWithAttachment(*doc, "data");
    // Another folder of that spelling beside the project (names differ in case here).
    std::filesystem::create_directory(dir.File("ATT"));
    std::ofstream(dir.File("ATT/other.txt")) << "other";

    commandDialogs.attachChoice = 1;
    commandDialogs.attachFolder = "ATT";
    ui.Clear();
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{dir.File("ATT") + " already exists. Choose a name that is not in "
                                                                      "use to rename the attachments directory."});
    // Past the dialog too, the rename never replaces the other folder.
    ui.Clear();
    // Called past the dialog's check, so that the rename itself has to refuse. It plays a folder
    // that appeared after the check.
    ApplyAttachmentSettings(*doc, 1, 1, "ATT");
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The attachments directory could not be renamed to " +
                                                   dir.File("ATT") + ". The attachment settings were not changed."});
    EXPECT_EQ(doc->GetAttachmentFolderName(), "att");
    EXPECT_EQ(Bytes(dir.File("att/00000001.dat")), "data");
    EXPECT_EQ(Bytes(dir.File("ATT/other.txt")), "other");

    // With the other folder gone the change of case renames the folder.
    std::filesystem::remove_all(dir.File("ATT"));
    ui.Clear();
    // The script still holds "ATT", so this is the same request as before with the obstacle
    // removed.
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(doc->GetAttachmentFolderName(), "ATT");
    EXPECT_EQ(Bytes(dir.File("ATT/00000001.dat")), "data");
    EXPECT_FALSE(std::filesystem::exists(dir.File("att")));
}

namespace {

// Every attachment's bytes as a fresh open finds them, read where it says
// it is; a name for one that cannot be read.
std::vector<std::string> AttachmentBytes(CDBDoc& doc)
{
    // Sorted at the end, so that callers compare contents and not the order of the defects; they
    // have to list what they expect in alphabetical order.
    std::vector<std::string> found;
    // The folder's name is relative to the project file, so a project copied with its folder is
    // read from the copy.
    const std::string folder = PathJoin(PathDirectory(doc.GetEngine()->GetFullPath()), doc.GetAttachmentFolderName());
    for (uint32_t i = 1; i <= doc.GetDefectTable()->GetCount(); ++i) {
        auto* defect = static_cast<CDefect*>(doc.GetDefectTable()->RecordAt(i));
        for (int e = 1; e <= defect->GetReportedByCount(); ++e)
            for (uint32_t k = 1; k <= defect->GetReportedBy(e)->GetAttachmentCount(); ++k) {
                const CAttachment& a = *defect->GetReportedBy(e)->GetAttachment(k);
                std::vector<uint8_t> data;
                // Each attachment says for itself where it is, whatever the project's setting.
                // After a move that stopped halfway the two can differ.
                if (a.IsInProjectFile()) {
                    if (doc.GetEngine()->ReadRecord(kKindAttachment, a.GetStorageRef(), data) != dbOK)
                        data.clear();
                } else if (a.IsInFolder()) {
                    std::ifstream in(folder + "/" + a.GetStoredFileName(), std::ios::binary);
                    data.assign(std::istreambuf_iterator<char>(in), {});
                }
                // Empty data counts as lost, so the attachments used with this need at least one
                // byte. The text then names the file and cannot match an expected content.
                found.push_back(data.empty() ? "lost " + a.GetStoredFileName()
                                             : std::string(data.begin(), data.end()));
            }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

// Attachment Settings through partial moves (a write failing at each place
// of the first move in turn), folder changes and repeats, each step
// followed by a reopen: every attachment is found, with its bytes.
TEST_F(DocCommandsTest, EveryAttachmentIsFoundAfterPartialMovesFolderChangesAndRepeats)
{
    // One use of Attachment Settings. Each step starts from a freshly opened project and is
    // followed by a check of all attachments.
    struct Step {
        int choice;  // 0 the project file, 1 the folder
        const char* folder;
        bool fails;  // a write of the step fails: the first failing step's each in turn, a later one's third
    };
    struct Sequence {
        const char* name;
        bool startInFolder;  // in folder "A" at the start
        std::vector<Step> steps;
    };
    const Sequence sequences[] = {
        {"a partial move, then another folder", false, {{1, "A", true}, {1, "B", false}}},
        {"a partial move, then the same folder again", false, {{1, "A", true}, {1, "A", false}}},
        {"a partial move, the project file chosen, then another folder", false,
         {{1, "A", true}, {0, "", false}, {1, "B", false}}},
        {"partial moves into two folders, then a third", false, {{1, "A", true}, {1, "B", true}, {1, "C", false}}},
        {"a partial move into the project file, a new name, the project file again", true,
         {{0, "", true}, {1, "B", false}, {0, "", false}}},
        {"a partial move into the project file, then a partial move into a new folder", true,
         {{0, "", true}, {1, "B", true}, {1, "B", false}}},
    };
    // In alphabetical order, as AttachmentBytes returns them, and not in the order of the numbers.
    const std::vector<std::string> all = {"one", "three", "two"};

    // The seed: three defects with an attachment each, in the project file
    // or in folder "A".
    for (const bool inFolder : {false, true}) {
        // Each starting state is built once and copied for every run, because a sequence is run
        // once for each write that can fail.
        const std::string seedDir = dir.File(inFolder ? "seedA" : "seed");
        std::filesystem::create_directory(seedDir);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(seedDir + "/p.ovr", 0));
        if (inFolder) {
            std::filesystem::create_directory(seedDir + "/A");
            doc->SetAttachmentsInProjectFile(false);
            doc->SetAttachmentFolderName("A");
            ASSERT_NO_THROW(doc->SaveProjectInfo());
        }
        for (const std::string& bytes : all)
            AddDefectWithAttachment(*doc, bytes);
        doc->CloseProject();
        doc.reset();
    }

    int runs = 0;
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        int splits = 0;  // runs whose failure left the attachments in both places
        const std::string seedDir = dir.File(sequence.startInFolder ? "seedA" : "seed");
        // Runs the sequence on a fresh copy, the first failing step failing at
        // its failAt-th write (0: counts that step's writes instead).
        auto run = [&](uint64_t failAt, uint64_t* counted) {
            // A directory of its own for each run, so that nothing a failed move left behind is
            // found by the next.
            const std::string runDir = dir.File("run" + std::to_string(++runs));
            std::filesystem::copy(seedDir, runDir, std::filesystem::copy_options::recursive);
            path = runDir + "/p.ovr";
            // Lives for one run and is installed before the first open, so the writes of all its
            // steps are counted in one series.
            CCrashFileSystem fs;
            CServiceGuard fsGuard(SetFileSystem, &fs);
            // True until the first failing step has been through. That step fails at failAt, later
            // ones at their third write.
            bool firstFailure = true;
            for (size_t n = 0; n < sequence.steps.size(); ++n) {
                const Step& step = sequence.steps[n];
                SCOPED_TRACE(testing::Message() << "step " << n + 1);
                doc = std::make_unique<CDBDoc>();
                ASSERT_TRUE(doc->OpenProject(path, nullptr, nullptr));
                const uint64_t before = fs.Writes();
                // The place is given as a count from the start of the run, hence the addition:
                // with 40 writes done and failAt 2 the 42nd fails. In the counting run failAt is 0
                // and the first failing step is left to succeed, so all its writes are seen.
                if (step.fails && (!firstFailure || failAt))
                    fs.Arm(CCrashFileSystem::Mode::fail, before + (firstFailure ? failAt : 3));
                commandDialogs.attachChoice = step.choice;
                commandDialogs.attachFolder = step.folder;
                ui.Clear();
                doc->OnCommand(ID_ATTACHMENT_SETTINGS);
                // Back to plain counting before the project is closed and reopened, so that a
                // failure still pending cannot hit the check instead of the step.
                fs.Arm(CCrashFileSystem::Mode::count, 0);
                if (step.fails && firstFailure && counted)
                    *counted = fs.Writes() - before;
                // Kept before the flag is updated, because the check after the reopen needs to
                // know which step this was.
                const bool firstFailing = firstFailure && step.fails;
                firstFailure = firstFailure && !step.fails;
                doc->CloseProject();
                // Reopened, every attachment is found where it says it is.
                doc = std::make_unique<CDBDoc>();
                ASSERT_TRUE(doc->OpenProject(path, nullptr, nullptr));
                EXPECT_EQ(AttachmentBytes(*doc), all) << testing::PrintToString(ui.Texts());
                if (firstFailing) {
                    // Holds at most two values. Both being present means that some attachments are
                    // in the folder and some in the project file, so the move did stop halfway.
                    std::set<bool> places;
                    for (uint32_t i = 1; i <= doc->GetDefectTable()->GetCount(); ++i)
                        places.insert(static_cast<CDefect*>(doc->GetDefectTable()->RecordAt(i))
                                          ->GetReportedBy(1)
                                          ->GetAttachment(1)
                                          ->IsInFolder());
                    splits += places.size() == 2;
                }
                doc->CloseProject();
                doc.reset();
            }
        };
        uint64_t writes = 0;
        run(0, &writes);
        // With fewer writes there would be too few places at which the move could stop between its
        // attachments.
        ASSERT_GT(writes, 3u);
        for (uint64_t at = 1; at <= writes; ++at) {
            SCOPED_TRACE(testing::Message() << "write " << at << " of " << writes << " fails");
            run(at, nullptr);
            // An assertion inside run leaves only the lambda, so without this the loop would go on
            // with a project in an unknown state.
            if (HasFatalFailure())
                return;
        }
        // Makes sure that the failures produced real partial moves. If every failing write undid
        // or prevented the whole move, the sequence would pass without having tested its subject.
        EXPECT_GE(splits, 2);
    }
}

// Attachments left in the folder by a move that stopped keep the folder's
// name from changing until they can go along: the settings stay, and the
// message names them.
TEST_F(DocCommandsTest, AFolderChangeThatCannotTakeEveryAttachmentAlongIsRefused)
{
    // Builds what a stopped move into the project file leaves: one attachment in folder A, the
    // setting on the project file, and a second attachment there.
    NewDoc(0);
    std::filesystem::create_directory(dir.File("A"));
    doc->SetAttachmentsInProjectFile(false);
    doc->SetAttachmentFolderName("A");
    AddDefectWithAttachment(*doc, "data");
    // New attachments go to the project file again, as after a move there
    // that stopped.
    doc->SetAttachmentsInProjectFile(true);
    ASSERT_NO_THROW(doc->SaveProjectInfo());
    AddDefectWithAttachment(*doc, "other");
    // The folder is out of reach but not lost, so the command has to refuse and say whose files
    // are in it.
    std::filesystem::rename(dir.File("A"), dir.File("A.away"));
    commandDialogs.attachChoice = 1;
    commandDialogs.attachFolder = "B";
    const std::string names = "\"with a file\" (notes.txt)";

    ui.Clear();
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    ASSERT_EQ(ui.Texts().size(), 2u);  // after the question that made B
    EXPECT_EQ(ui.Texts()[1], "The attachments directory " + dir.File("A") + " cannot be found, but it holds "
                             "attachments of these defects:\n\n" + names + "\n\nRestore it to change the "
                             "attachments directory. The attachment settings were not changed.");
    // Had the name changed to B, the attachment in A could not be found even after A came back.
    EXPECT_EQ(doc->GetAttachmentFolderName(), "A");

    // Back, but B holds another file of that name.
    std::filesystem::rename(dir.File("A.away"), dir.File("A"));
    // B was made by the first attempt, so no question comes this time. The file has the name that
    // the attachment from A would get.
    std::ofstream(dir.File("B/00000001.dat")) << "not ours";
    ui.Clear();
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"These attachments stay in " + dir.File("A") + ", since they "
                                                   "could not be copied to " + dir.File("B") + ":\n\n" + names +
                                                   "\n\nThe attachment settings were not changed."});
    EXPECT_EQ(doc->GetAttachmentFolderName(), "A");
    EXPECT_EQ(Bytes(dir.File("A/00000001.dat")), "data");
    // The file that was there first is not overwritten, and the original in A is not removed
    // either.
    EXPECT_EQ(Bytes(dir.File("B/00000001.dat")), "not ours");

    // The same bytes there (a copy an ended run left) count as carried;
    // the rest moves, and A goes once empty.
    std::ofstream(dir.File("B/00000001.dat"), std::ios::trunc) << "data";
    ui.Clear();
    // Prepared for the question that follows a move out of the project file.
    ui.Answer(IDNO);  // no compaction
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    EXPECT_EQ(doc->GetAttachmentFolderName(), "B");
    EXPECT_FALSE(doc->GetAttachmentsInProjectFile());
    EXPECT_FALSE(std::filesystem::exists(dir.File("A")));
    doc->CloseProject();
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, nullptr, nullptr));
    // Both are found after a reopen, the one from A and the one that came out of the project file.
    EXPECT_EQ(AttachmentBytes(*doc), (std::vector<std::string>{"data", "other"}));
}

// A new name that reaches the folder already there (a link to it here; a
// name differing in case where names ignore case): that folder takes the
// attachments, and it stays.
TEST_F(DocCommandsTest, ANewNameOfTheSameFolderTakesTheAttachments)
{
    NewDoc(0);
    std::filesystem::create_directory(dir.File("A"));
    // The link is relative, so B leads to A in the same directory. Two names for one folder are
    // thereby available where names differ in case.
    std::filesystem::create_directory_symlink("A", dir.File("B"));
    doc->SetAttachmentFolderName("A");
    ASSERT_NO_THROW(doc->SaveProjectInfo());
    AddDefectWithAttachment(*doc, "data");
    commandDialogs.attachChoice = 1;
    commandDialogs.attachFolder = "B";
    ui.Clear();
    ui.Answer(IDNO);  // no compaction
    doc->OnCommand(ID_ATTACHMENT_SETTINGS);
    // Removing the old folder after the move would delete the attachments just stored, since the
    // new name leads to the same place.
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("A")));
    EXPECT_EQ(doc->GetAttachmentFolderName(), "B");
    EXPECT_FALSE(doc->GetAttachmentsInProjectFile());
    doc->CloseProject();
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, nullptr, nullptr));
    EXPECT_EQ(AttachmentBytes(*doc), (std::vector<std::string>{"data"}));
}

// The count stands in front of the defects, so it has to be right before they are written. A
// reader that was told 3 for two defects would run past the end.
TEST_F(DocCommandsTest, ClipboardDataCountsOnlyTheDefectsItWrites)
{
    NewDoc(0);
    CDefect* a = AddDefect(1, "first");
    CDefect* b = AddDefect(2, "second");
    CMemFile out;
    // 9999 is the id of no defect and is left out, both from the data and from the count.
    ASSERT_TRUE(WriteDefectClipboardData(out, *doc, {a->GetId(), 9999, b->GetId()}));
    CMemFile in(out.Bytes());
    uint32_t count = 0;
    ASSERT_TRUE(ReadLong(in, count, true));
    EXPECT_EQ(count, 2u);
    for (CDefect* d : {a, b}) {
        uint32_t id = 0;
        ASSERT_TRUE(ReadLong(in, id, true));
        EXPECT_EQ(id, d->GetId());
        // One byte more than the longest text read, for the closing zero.
        char text[256];
        ASSERT_TRUE(ReadPString(in, text, 255, true));
        EXPECT_EQ(std::string(text), d->GetSummary());
        ASSERT_TRUE(ReadPString(in, text, 255, true));
        EXPECT_EQ(std::string(text), "<not set>");  // type
        for (int field = 0; field < 5; ++field)     // priority, product, component, reference, severity
            ASSERT_TRUE(ReadPString(in, text, 255, true));
        uint32_t entered = 0;
        // The last number and text of a defect are read only to reach the start of the next one.
        ASSERT_TRUE(ReadLong(in, entered, true));
        ASSERT_TRUE(ReadPString(in, text, 255, true));
    }
    uint8_t extra = 0;
    // Nothing may follow the last defect; a successful read here would mean that the layout read
    // above is not the one written.
    EXPECT_FALSE(ReadByte(in, extra, true));
}

TEST_F(DocCommandsTest, PellmarLoadsRefuseLongPathsAndAutoLoadChimes)
{
    // Finds as many files as the test says, without a folder to look into.
    class CFolderMail : public CRecordingMail {
    public:
        uint32_t ImportPellmarFolder(CDBDoc&, const std::string&, const std::string&, uint16_t) override
        {
            return found;
        }
        uint32_t found = 0;
    } folderMail;
    // Replaces the fixture's mail service by one that ends with this test, so it has to be put
    // back before the test is over.
    SetMailService(&folderMail);
    NewDoc(0);
    files.Answer(dir.File("one.plm"));
    // A path above the allowed length. Cut to fit, it would name a different file, so it must not
    // reach the import at all.
    files.Answer("/" + std::string(300, 'x') + ".plm");
    doc->OnCommand(ID_LOAD_PELLMAR_FILES);
    doc->OnCommand(ID_LOAD_PELLMAR_FILES);
    EXPECT_EQ(service.imported, std::vector<std::string>{dir.File("one.plm")});
    EXPECT_EQ(ui.shown.size(), 1u);  // the long path, refused rather than cut

    doc->OnCommand(ID_AUTO_LOAD_PELLMAR);
    EXPECT_EQ(ui.statusTexts.back(), "No Pellmar files were found.");
    // The sound announces new defects, so a search that finds none says so in the status bar only.
    EXPECT_TRUE(sound.played.empty());
    folderMail.found = 2;
    doc->OnCommand(ID_AUTO_LOAD_PELLMAR);
    EXPECT_EQ(ui.statusTexts.back(), "2 Pellmar files were added to the defect list.");
    EXPECT_EQ(sound.played, std::vector<uint32_t>{kNewAssignmentSound});
    // The document is closed first, while the service it may still call is in place; only then
    // does the fixture's own come back.
    doc->CloseProject();
    doc.reset();
    SetMailService(&mail);
}

// The list stays open when another user logs in who may see it, but what it shows was worked out
// for the previous user, so it has to be told to start afresh.
TEST_F(DocCommandsTest, LogInUserResetsTheListWindows)
{
    NewDoc(1);
    AddUser("bob", 0);
    // The defect list is already open in a new project, so the window checked below existed before
    // the log-in.
    ASSERT_NE(doc->GetListWindow(kListDefects), nullptr);
    dialogs.logins = {"bob", ""};
    doc->OnCommand(ID_LOGIN_USER);
    std::string login;
    doc->GetCurrentUser()->GetLogin(login);
    EXPECT_EQ(login, "bob");
    const auto& calls = windows.Find(kListDefects)->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ResetView"), calls.end());
}
