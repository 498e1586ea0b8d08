// Make Multi-User and Make Single-User driven into a failure at each of
// their writes and flushes, and ended at each write: every run leaves a
// project that opens as the program said it would, single-user and as it
// was, or multi-user with the administrator able to log on.
#include "tests/app/OpenTestSupport.h"

#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "app/DocCommands.h"
#include "app/Security.h"
#include "app/SecurityDialogs.h"
#include "resources/CommandIds.h"
#include "tests/support/CrashFileSystem.h"

#include "store/FileFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char kInUseText[] =
    "Cannot open the project file. It is a single-user project, and another instance of Orvantile has it open.";

const char kHeldSharedText[] =
    "Cannot open the project file. It is a multi-user project, but the instance of Orvantile that has it open could "
    "not make its file shared, so no other instance can open it until that one closes it.";

const char kNobodyLoggedInText[] =
    "The project is a multi-user project now, and nobody is logged in. Choose File > Log In User to log in.";

// Exit codes of the child instance.
constexpr int kChildOpened = 0;
constexpr int kChildRefusedInUse = 3;
constexpr int kChildOther = 4;

int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Another instance in a process of its own, on the file in ORV_MODE_CHILD:
// from the wall time ORV_MODE_CHILD_AT (ms) when given, logged on as
// ORV_MODE_CHILD_LOGIN (no password) when given, held open until the file
// ORV_MODE_CHILD_STOP exists when given.
TEST(ModeSwitchChild, Opens)
{
    const char* path = std::getenv("ORV_MODE_CHILD");
    if (!path)
        GTEST_SKIP() << "runs only as a child process";
    const char* login = std::getenv("ORV_MODE_CHILD_LOGIN");
    const char* stop = std::getenv("ORV_MODE_CHILD_STOP");
    if (const char* at = std::getenv("ORV_MODE_CHILD_AT"))
        while (WallMs() < std::atoll(at))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    CChildServices services;
    int code = kChildOther;
    {
        CAppPrefs prefs;
        prefs.m_backgroundMail = 0;
        CDBDoc d;
        const auto start = std::chrono::steady_clock::now();
        const bool opened = d.OpenProject(path, login, login ? "" : nullptr);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (opened && (!login || d.GetCurrentUser())) {
            code = kChildOpened;
            std::printf("opened and logged on in %lld ms\n", static_cast<long long>(took));
            for (int i = 0; stop && i < 3000 && !std::filesystem::exists(stop); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (!opened && services.ui.Texts() == std::vector<std::string>{kInUseText}) {
            code = kChildRefusedInUse;
            std::printf("told the project is in use after %lld ms\n", static_cast<long long>(took));
        } else {
            for (const std::string& text : services.ui.Texts())
                std::printf("said: %s\n", text.c_str());
        }
        d.CloseProject();
    }
    std::fflush(stdout);
    std::_Exit(code);
}

pid_t StartChild(const std::string& path, const char* login, const std::string& stop = "", int64_t at = 0)
{
    const char* binary = std::getenv("ORV_TEST_BINARY");
    const std::string self = binary ? binary : "/proc/self/exe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("ORV_MODE_CHILD", path.c_str(), 1);
        if (login)
            ::setenv("ORV_MODE_CHILD_LOGIN", login, 1);
        if (!stop.empty())
            ::setenv("ORV_MODE_CHILD_STOP", stop.c_str(), 1);
        if (at)
            ::setenv("ORV_MODE_CHILD_AT", std::to_string(at).c_str(), 1);
        ::execl(self.c_str(), self.c_str(), "--gtest_filter=ModeSwitchChild.Opens", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    return pid;
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Whether some instance holds the file lock byte.
bool FileLockTaken(const std::string& path)
{
    std::unique_ptr<CDiskFile> file = FileSystem().Open(path, CDiskFile::readOnly);
    return file->IsByteLockedByOther(dbfmt::kLockByteBase + dbfmt::kFileLockByte);
}

struct Switch {
    const char* name;
    uint16_t from;               // the seed's mode
    bool adminGroup;             // the seed has an "Administration" group (single-user seeds)
    bool deletedGroup = false;   // and one marked deleted, which is no group
    bool customerLogin = false;  // the only login is a customer's, kept from a transfer
};

const Switch kSwitches[] = {
    {"to multi-user, nobody with a login", 0, false},
    {"to multi-user into the group there", 0, true},
    {"to single-user", 1, false},
    {"to multi-user, the only login a customer's", 0, false, false, true},
    {"to multi-user past a deleted Administration group", 0, false, true},
};

class ModeSwitchTest : public ProjectTest {
public:
    // A project of the switch's starting mode with one defect.
    void MakeSeed(const Switch& s)
    {
        seed = dir.File("seed.ovr");
        std::filesystem::remove(seed);
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->NewProject(seed, s.from));
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary("kept");
        ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        if (s.adminGroup || s.deletedGroup) {
            auto* group = static_cast<CUserGroup*>(doc->GetUserGroupTable()->NewRecord());
            group->SetName("Administration");
            ASSERT_EQ(doc->GetUserGroupTable()->AddRecord(group), dbOK);
            if (s.deletedGroup) {
                ASSERT_EQ(doc->GetUserGroupTable()->DeleteRecord(group, true), dbOK);
            }
        }
        if (s.customerLogin) {
            auto* customer = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
            customer->SetFirstName("Acme");
            customer->SetLogin("acme");
            customer->SetCustomerFlag(1);
            ASSERT_EQ(doc->GetUserTable()->AddRecord(customer), dbOK);
        }
        doc->CloseProject();
        doc.reset();
        work = dir.File("work.ovr");
    }

    // A seed of the mode whose access type says the other, as a switch
    // that ended between its two writes leaves it.
    void MakeDisagreeingSeed(uint16_t mode)
    {
        MakeSeed({"", mode, false});
        CDBEngine e;
        ASSERT_EQ(e.Open(seed), 0u);
        ASSERT_EQ(e.SetLockingEnabled(mode ? 0 : 1), 0u);
    }

    bool OpenWork()
    {
        std::filesystem::remove(work);
        std::filesystem::copy_file(seed, work);
        doc = std::make_unique<CDBDoc>();
        return doc->OpenProject(work, "admin", "");
    }

    struct Run {
        uint16_t said = 0;      // the mode the program was left in
        uint64_t openWrites = 0, openSyncs = 0;  // before the switch
        uint64_t writes = 0, syncs = 0;          // of the switch
    };
    // Opens the work file through fs, switches and closes.
    Run RunSwitch(CCrashFileSystem& fs)
    {
        CServiceGuard fsGuard(SetFileSystem, &fs);
        Run run;
        EXPECT_TRUE(OpenWork());
        run.openWrites = fs.Writes();
        run.openSyncs = fs.Syncs();
        ui.Clear();
        doc->OnCommand(ID_TOGGLE_SINGLE_USER);
        run.said = doc->GetSecurityMode();
        run.writes = fs.Writes() - run.openWrites;
        run.syncs = fs.Syncs() - run.openSyncs;
        doc->CloseProject();
        doc.reset();
        return run;
    }

    // What a fresh open of the work file finds, against the mode the
    // program was left in; empty when it holds. A failure that was said
    // also leaves a single-user project without what the switch added.
    std::string Check(const Switch& s, uint16_t said, bool saidFailed)
    {
        ui.Clear();
        dialogs.logons = 0;
        doc = std::make_unique<CDBDoc>();
        std::string text;
        if (!doc->OpenProject(work, "admin", "")) {
            text = "does not open";
        } else if (doc->GetSecurityMode() != said) {
            text = "opens in mode " + std::to_string(doc->GetSecurityMode()) + ", the program said " +
                   std::to_string(said);
        } else if (doc->GetAccessMode() != said) {
            text = "its access type disagrees with its mode";
        } else if (doc->GetDefectTable()->GetCount() != 1) {
            text = "its defect is lost";
        } else if (said == 1 && (!doc->GetCurrentUser() || !doc->IsAllowed(61))) {
            text = "the administrator cannot administer it";
        } else if (said == 1 && (!doc->GetCurrentUser()->GetUserGroup() ||
                                 doc->GetCurrentUser()->GetUserGroup()->IsDeleted())) {
            text = "the administrator is in no live group";
        } else if (saidFailed && s.from == 0 && doc->GetUserTable()->GetCount() != (s.customerLogin ? 1u : 0u)) {
            text = "an administrator is left in the single-user project";
        } else if (saidFailed && s.from == 0 &&
                   doc->GetUserGroupTable()->GetCount() != unsigned(s.adminGroup) + unsigned(s.deletedGroup)) {
            text = "a group is left in the single-user project";
        } else if (said == 0 && dialogs.logons != 0) {
            text = "asks for a log-on";
        } else if (!ui.Texts().empty()) {
            text = "says " + ui.Texts().front();
        }
        doc->CloseProject();
        doc.reset();
        return text;
    }

    std::string seed, work;
};

TEST_F(ModeSwitchTest, AFailedWriteOrFlushLeavesTheModeThatWasSaid)
{
    for (const Switch& s : kSwitches) {
        SCOPED_TRACE(s.name);
        MakeSeed(s);
        const uint16_t target = s.from == 0 ? 1 : 0;
        CCrashFileSystem counter;
        const Run whole = RunSwitch(counter);
        ASSERT_EQ(whole.said, target);
        EXPECT_TRUE(ui.Texts().empty());
        ASSERT_EQ(Check(s, target, false), "");

        int failed = 0, switched = 0, loggedOnAfter = 0;
        for (auto mode : {CCrashFileSystem::Mode::fail, CCrashFileSystem::Mode::failSync}) {
            const bool flush = mode == CCrashFileSystem::Mode::failSync;
            const uint64_t count = flush ? whole.syncs : whole.writes;
            for (uint64_t n = 1; n <= count; ++n) {
                SCOPED_TRACE(testing::Message() << (flush ? "flush " : "write ") << n << " of " << count);
                CCrashFileSystem fs(mode, (flush ? whole.openSyncs : whole.openWrites) + n);
                const Run run = RunSwitch(fs);
                EXPECT_EQ(fs.Failures(), 1u);
                const std::vector<std::string> texts = ui.Texts();
                if (run.said == s.from) {
                    ++failed;
                    // A failure is said (after the system's own words for a
                    // failed write), and that the mode stayed.
                    ASSERT_FALSE(texts.empty());
                    EXPECT_LE(texts.size(), 2u) << testing::PrintToString(texts);
                    EXPECT_EQ(texts.back().rfind("Error ", 0), 0u) << texts.back();
                } else if (s.from == 0) {
                    ++loggedOnAfter;
                    // Going shared, only the log-on after the commit: the
                    // switch stands and says nothing else.
                    ASSERT_FALSE(texts.empty());
                    EXPECT_LE(texts.size(), 3u) << testing::PrintToString(texts);
                    for (const std::string& text : texts)
                        EXPECT_EQ(text.find("stays"), std::string::npos) << text;
                } else {
                    ++switched;
                    // Only the access type's write failed: said, with the
                    // state the file is in.
                    EXPECT_LE(texts.size(), 2u) << testing::PrintToString(texts);
                    for (const std::string& text : texts) {
                        if (text.rfind("Error ", 0) == 0) {
                            EXPECT_NE(text.find("The project is a single-user project now; the next open of the "
                                                "project sets the access type to match."),
                                      std::string::npos)
                                << text;
                        }
                    }
                }
                EXPECT_EQ(Check(s, run.said, run.said == s.from), "");
            }
        }
        // Going shared, the commit is the last write of the switch, the
        // log-on's follow; going single-user, the access type follows it.
        EXPECT_GT(failed, 0);
        EXPECT_EQ(switched > 0, s.from == 1);
        EXPECT_EQ(loggedOnAfter > 0, s.from == 0);
        std::printf("%s: %llu writes, %llu flushes; %d failures left it as it was, %d came after the switch, %d "
                    "in the log-on after it\n",
                    s.name, (unsigned long long)whole.writes, (unsigned long long)whole.syncs, failed, switched,
                    loggedOnAfter);
    }
}

TEST_F(ModeSwitchTest, AProgramEndedAtAnyWriteLeavesAProjectSomeoneCanOpen)
{
    for (const Switch& s : kSwitches) {
        SCOPED_TRACE(s.name);
        MakeSeed(s);
        CCrashFileSystem counter;
        const Run whole = RunSwitch(counter);
        std::set<uint16_t> modes;
        for (uint64_t n = 1; n <= whole.writes; ++n) {
            SCOPED_TRACE(testing::Message() << "ended at write " << n << " of " << whole.writes);
            std::filesystem::remove(work);
            std::filesystem::copy_file(seed, work);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                CCrashFileSystem fs(CCrashFileSystem::Mode::stop, whole.openWrites + n);
                CServiceGuard fsGuard(SetFileSystem, &fs);  // the child ends with _exit
                auto inChild = std::make_unique<CDBDoc>();
                if (inChild->OpenProject(work, "admin", ""))
                    inChild->OnCommand(ID_TOGGLE_SINGLE_USER);
                ::_exit(1);  // not reached: one of the switch's writes ends the child
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), CCrashFileSystem::kCrashExit);
            // Whichever mode the file holds, it opens in it and works.
            uint16_t found = 2;
            {
                CDBDoc look;
                if (look.OpenProject(work, "admin", ""))
                    found = look.GetSecurityMode();
                look.CloseProject();
            }
            ASSERT_NE(found, 2) << "does not open";
            modes.insert(found);
            EXPECT_EQ(Check(s, found, false), "");
        }
        EXPECT_EQ(modes.size(), 2u) << "the ends fell before and after the commit";
    }
}

// A file whose access type disagrees with its mode, as a switch that ended
// between its two writes leaves it: the open sets the access type of the
// mode, single-user only while no other instance has the file open (a
// single-user project opens in one instance), and says nothing.
TEST_F(ModeSwitchTest, TheOpenSetsAnAccessTypeThatDisagreesWithTheMode)
{
    const std::string inUse = kInUseText;
    for (const uint16_t mode : {uint16_t(0), uint16_t(1)}) {
        SCOPED_TRACE(mode ? "multi-user with single-user access" : "single-user with shared access");
        ASSERT_NO_FATAL_FAILURE(MakeDisagreeingSeed(mode));
        if (mode == 0) {
            CDBEngine other;  // another instance that opened the shared file
            ASSERT_EQ(other.Open(seed), 0u);
            ui.Clear();
            doc = std::make_unique<CDBDoc>();
            EXPECT_FALSE(doc->OpenProject(seed, nullptr, nullptr));
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{inUse});
            doc.reset();
        }
        ui.Clear();
        dialogs.logons = 0;
        doc = std::make_unique<CDBDoc>();
        ASSERT_TRUE(doc->OpenProject(seed, "admin", ""));
        EXPECT_TRUE(ui.Texts().empty()) << ui.Texts().front();
        EXPECT_EQ(doc->GetSecurityMode(), mode);
        EXPECT_EQ(doc->GetAccessMode(), mode);
        EXPECT_EQ(dialogs.logons, 0);
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), 1u);
        if (mode == 0) {
            // Another instance waits for the single-user open, then gives up
            // and says why.
            ui.Clear();
            other = std::make_unique<CDBDoc>();
            EXPECT_FALSE(other->OpenProject(seed, nullptr, nullptr));
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{inUse});
            other.reset();
            CDBDocBase::SetCurrent(doc.get());
        } else {
            // Repaired to shared, the file lock of the repair goes with it:
            // another instance writes while this one is open.
            EXPECT_FALSE(FileLockTaken(seed));
            CDBEngine second;
            ASSERT_EQ(second.Open(seed), 0u);
            uint32_t id = 0;
            EXPECT_EQ(second.AddRecord(dbfmt::kMessagesKind, std::vector<uint8_t>(40, 'm'), id), 0u);
        }
        doc->CloseProject();
        doc.reset();
        CDBEngine e;
        ASSERT_EQ(e.Open(seed), 0u);
        EXPECT_EQ(e.IsLockingEnabled(), mode);
    }
}

// The open's repair of an access type that disagrees with the mode, its
// write failing: the engine stays as the file is, and the user is told
// what the project is now.
TEST_F(ModeSwitchTest, AnAccessTypeRepairThatCannotBeWrittenLeavesTheFileAsItIsAndSaysSo)
{
    const std::string mismatch = "Warning: Security settings and database access type mismatch. Database could "
                                 "become corrupt if accessed by more than one user!";
    const std::string staysShared = "The project is a single-user project now; the next open of the project sets "
                                    "the access type to match.";
    for (const uint16_t mode : {uint16_t(1), uint16_t(0)}) {
        SCOPED_TRACE(mode ? "multi-user with single-user access" : "single-user with shared access");
        ASSERT_NO_FATAL_FAILURE(MakeDisagreeingSeed(mode));
        {
            CCrashFileSystem fs(CCrashFileSystem::Mode::fail, 1);  // the repair is the open's first write
            CServiceGuard fsGuard(SetFileSystem, &fs);
            ui.Clear();
            doc = std::make_unique<CDBDoc>();
            ASSERT_TRUE(doc->OpenProject(seed, "admin", ""));
            EXPECT_EQ(fs.Failures(), 1u);
            EXPECT_EQ(doc->GetSecurityMode(), mode);
            EXPECT_EQ(doc->GetAccessMode(), mode ? 0 : 1) << "the engine as the file is";
            const std::vector<std::string> texts = ui.Texts();
            const bool told = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                return mode ? t == mismatch : t.find(staysShared) != std::string::npos;
            });
            EXPECT_TRUE(told) << testing::PrintToString(texts);
            // A second instance is told what is true of the project.
            ui.Clear();
            other = std::make_unique<CDBDoc>();
            EXPECT_FALSE(other->OpenProject(seed, "admin", ""));
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{mode ? kHeldSharedText : kInUseText});
            other.reset();
            CDBDocBase::SetCurrent(doc.get());
            doc->CloseProject();
            doc.reset();
        }
        CDBEngine e;
        ASSERT_EQ(e.Open(seed), 0u);
        EXPECT_EQ(e.IsLockingEnabled(), mode ? 0 : 1);
    }
}

// Attachment Settings with another instance on the file, in either mode:
// shared and not logged in, or single-user after the one failure that
// leaves the file shared. Refused, nothing asked.
TEST_F(ModeSwitchTest, AttachmentSettingsAreRefusedWhileAnotherInstanceHasTheProjectOpen)
{
    for (const uint16_t mode : {uint16_t(1), uint16_t(0)}) {
        SCOPED_TRACE(mode ? "multi-user" : "single-user, its access type left shared");
        MakeSeed({"", 1, false});
        CCrashFileSystem counter;
        uint64_t lastWrite = 0;
        if (mode == 0) {
            const Run whole = RunSwitch(counter);
            ASSERT_EQ(whole.said, 0);
            lastWrite = whole.openWrites + whole.writes;  // the access type follows the mode
        }
        CCrashFileSystem fs(CCrashFileSystem::Mode::fail, mode == 0 ? lastWrite : ~uint64_t(0));
        CServiceGuard fsGuard(SetFileSystem, &fs);
        ASSERT_TRUE(OpenWork());
        if (mode == 0) {
            ui.Clear();
            doc->OnCommand(ID_TOGGLE_SINGLE_USER);
            ASSERT_EQ(doc->GetSecurityMode(), 0);
            ASSERT_EQ(doc->GetAccessMode(), 1);
        }
        CDBEngine other;
        ASSERT_EQ(other.Open(work), 0u);
        ui.Clear();
        doc->OnCommand(ID_ATTACHMENT_SETTINGS);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Cannot change attachment settings while another instance of "
                                                       "Orvantile has the project open."});
        other.Close();
        doc->CloseProject();
        doc.reset();
    }
}

// After Make Single-User the project is this instance's alone, as after
// the open of a single-user file: another instance's open waits and gives
// up, and succeeds once the project is closed.
TEST_F(ModeSwitchTest, AfterMakeSingleUserNoOtherInstanceOpensTheProject)
{
    MakeSeed({"", 1, false});
    ASSERT_TRUE(OpenWork());
    ASSERT_FALSE(ui.statusTexts.empty());
    ASSERT_NE(ui.statusTexts.back().find("assigned to you"), std::string::npos) << ui.statusTexts.back();
    doc->OnCommand(ID_TOGGLE_SINGLE_USER);
    ASSERT_EQ(doc->GetSecurityMode(), 0);
    ASSERT_EQ(doc->GetAccessMode(), 0);
    // Nobody's assignments are counted any more, as after a single-user open.
    EXPECT_EQ(ui.statusTexts.back(), "Ready");
    {
        CDBEngine second;
        EXPECT_NE(second.Open(work), 0u);
    }
    auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
    defect->SetSummary("added single-user");
    ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
    doc->FollowAssignedCount();
    EXPECT_EQ(ui.statusTexts.back(), "Ready");
    doc->CloseProject();
    doc.reset();
    CDBEngine second;
    ASSERT_EQ(second.Open(work), 0u);
    EXPECT_EQ(second.IsLockingEnabled(), 0);
}

// Make Multi-User lets others in at once, whatever the instance that ran it
// does next, and that user goes on logged in: as the administrator the
// switch made, with the login kept from before the project was made
// single-user in this run, or as the person the log-on box names; a cancel
// is told in words.
TEST_F(ModeSwitchTest, MakeMultiUserLetsASecondInstanceInWhileTheSwitchingOneIsOpen)
{
    struct Case {
        const char* name;
        uint16_t seedMode;      // 1: made single-user here first, then back
        bool withLogin;         // a person "ann" who can log on
        const char* logOnAs;    // the log-on box's answer; nullptr: cancelled or not shown
        const char* loggedIn;   // who works after the switch; "" nobody
    };
    const Case cases[] = {
        {"a single-user project without logins", 0, false, nullptr, "admin"},
        {"made single-user earlier in the run", 1, false, nullptr, "admin"},
        {"with a login, the log-on answered", 0, true, "ann", "ann"},
        {"with a login, the log-on cancelled", 0, true, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSeed({"", c.seedMode, false});
        ASSERT_TRUE(OpenWork());
        if (c.seedMode == 1) {
            doc->OnCommand(ID_TOGGLE_SINGLE_USER);
            ASSERT_EQ(doc->GetSecurityMode(), 0);
        }
        if (c.withLogin) {
            auto* ann = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
            ann->SetFirstName("Ann");
            ann->SetLogin("ann");
            ASSERT_EQ(doc->GetUserTable()->AddRecord(ann), dbOK);
        }
        ASSERT_TRUE(FileLockTaken(work)) << "a single-user project is held";
        ui.Clear();
        dialogs.logons = 0;
        dialogs.logins.clear();
        if (c.logOnAs)
            dialogs.logins = {c.logOnAs, ""};
        doc->OnCommand(ID_TOGGLE_SINGLE_USER);
        const auto switched = std::chrono::steady_clock::now();
        ASSERT_EQ(doc->GetSecurityMode(), 1);
        EXPECT_EQ(doc->GetAccessMode(), 1);
        EXPECT_EQ(dialogs.logons, c.withLogin ? 1 : 0);
        std::string login;
        if (doc->GetCurrentUser())
            doc->GetCurrentUser()->GetLogin(login);
        EXPECT_EQ(login, c.loggedIn);
        if (*c.loggedIn) {
            EXPECT_TRUE(doc->IsAllowed(kPermAddDefects));
        } else {
            ASSERT_FALSE(ui.Texts().empty());
            EXPECT_EQ(ui.Texts().back(), kNobodyLoggedInText);
        }
        for (const std::string& text : ui.Texts())
            EXPECT_EQ(text.rfind("Error", 0), std::string::npos) << text;
        EXPECT_FALSE(FileLockTaken(work)) << "after the switch";

        // Writes after the switch let the lock go as well.
        auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        bob->SetFirstName("Bob");
        bob->SetLogin("bob");
        ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
        auto* defect = static_cast<CDefect*>(doc->GetDefectTable()->NewRecord());
        defect->SetSummary("after the switch");
        ASSERT_EQ(doc->GetDefectTable()->AddRecord(defect), dbOK);
        EXPECT_FALSE(FileLockTaken(work)) << "after an add";

        // A second instance, a process of its own, opens and logs on while
        // this one keeps the project open.
        const pid_t child = StartChild(work, "bob");
        ASSERT_EQ(ExitCodeOf(child), kChildOpened);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - switched).count();
        std::printf("%s: a second process opened and logged on %lld ms after the switch\n", c.name,
                    static_cast<long long>(took));

        // What another instance adds now, one timer check shows (the
        // application's tick runs it while timer work is allowed).
        {
            CDBDoc second;
            ASSERT_TRUE(second.OpenProject(work, "bob", ""));
            auto* theirs = static_cast<CDefect*>(second.GetDefectTable()->NewRecord());
            theirs->SetSummary("added by another instance");
            ASSERT_EQ(second.GetDefectTable()->AddRecord(theirs), dbOK);
            second.CloseProject();
        }
        const uint32_t before = doc->GetDefectTable()->GetCount();
        AdvanceSeconds(600);
        if (doc->m_timerWorkAllowed)
            doc->OnTimerCheck();
        EXPECT_EQ(doc->GetDefectTable()->GetCount(), before + 1);
        doc->CloseProject();
        doc.reset();
    }
}

// Two instances opening at the same moment a single-user project whose
// file is still shared (a failed Make Single-User leaves it so): one
// opens, the other is told the project is in use, in words.
TEST_F(ModeSwitchTest, OfTwoInstancesOpeningASharedFileSingleUserProjectAtOnceOneOpens)
{
    ASSERT_NO_FATAL_FAILURE(MakeDisagreeingSeed(0));
    const std::string stop = dir.File("stop");
    constexpr int kRounds = 12;
    int oneOpened = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::filesystem::remove(stop);
        std::filesystem::remove(work);
        std::filesystem::copy_file(seed, work);
        const int64_t at = WallMs() + 400;
        const pid_t children[2] = {StartChild(work, nullptr, stop, at), StartChild(work, nullptr, stop, at)};
        ASSERT_GT(children[0], 0);
        ASSERT_GT(children[1], 0);
        // The refused one ends first; the one that opened holds the project
        // until told to close it.
        int codes[2] = {-2, -2};
        int first = -1;
        for (int i = 0; first < 0 && i < 3000; ++i) {
            for (int k = 0; k < 2 && first < 0; ++k) {
                int status = 0;
                if (::waitpid(children[k], &status, WNOHANG) == children[k]) {
                    codes[k] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    first = k;
                }
            }
            if (first < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ofstream(stop) << "";
        ASSERT_GE(first, 0) << "neither ended";
        codes[1 - first] = ExitCodeOf(children[1 - first]);
        EXPECT_EQ(codes[first], kChildRefusedInUse);
        EXPECT_EQ(codes[1 - first], kChildOpened);
        oneOpened += codes[first] == kChildRefusedInUse && codes[1 - first] == kChildOpened;
    }
    std::printf("%d of %d rounds: one opened, the other was told the project is in use\n", oneOpened, kRounds);
    // The one that opened made the file single-user, as its mode says.
    CDBEngine e;
    ASSERT_EQ(e.Open(work), 0u);
    EXPECT_EQ(e.IsLockingEnabled(), 0);
}

}  // namespace

namespace {

// The log-on box runs the hook first, as if another instance acted while
// the box was up.
class CHookedLogon : public CScriptedDocumentDialogs {
public:
    bool RunLogon(CDBDoc& doc, CLogonLogic& logic) override
    {
        if (atLogon)
            std::exchange(atLogon, nullptr)();
        return CScriptedDocumentDialogs::RunLogon(doc, logic);
    }
    std::function<void()> atLogon;
};

const char kRefusedWhileOpenText[] = "Cannot change to single user while another instance of Orvantile has the "
                                     "project open. Ask the others to close the project and try again.";

}  // namespace

class ModeSwitchWithOthers : public ModeSwitchTest {
public:
    // A multi-user work file with bob, who logs on without a password.
    void MakeSharedWork()
    {
        MakeSeed({"", 1, false});
        ASSERT_TRUE(OpenWork());
        auto* bob = static_cast<CUser*>(doc->GetUserTable()->NewRecord());
        bob->SetFirstName("Bob");
        bob->SetLogin("bob");
        ASSERT_EQ(doc->GetUserTable()->AddRecord(bob), dbOK);
    }
    CHookedLogon logon;
    CServiceGuard<IDocumentDialogs> logonGuard{SetDocumentDialogs, &logon};
};

// Make Single-User (and Compact Project) while another instance sits at its
// log-on box, not yet logged in: refused in words, the file stays shared,
// and that instance then logs on at once.
TEST_F(ModeSwitchWithOthers, MakeSingleUserIsRefusedWhileAnotherInstanceIsAtItsLogOnBox)
{
    ASSERT_NO_FATAL_FAILURE(MakeSharedWork());
    logon.logins = {"bob", ""};
    logon.atLogon = [&] {
        CDBDocBase::SetCurrent(doc.get());
        ui.Clear();
        doc->OnCommand(ID_TOGGLE_SINGLE_USER);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{kRefusedWhileOpenText});
        EXPECT_EQ(doc->GetSecurityMode(), 1);
        EXPECT_EQ(doc->GetAccessMode(), 1);
        EXPECT_FALSE(FileLockTaken(work));
        ui.Clear();
        doc->OnCommand(ID_COMPACT_PROJECT);
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Cannot compact the project file while another instance of "
                                                       "Orvantile has it open. Ask the others to close the project "
                                                       "and try again."});
        ui.Clear();
    };
    const uint64_t before = clock.SleptMs();
    other = std::make_unique<CDBDoc>();
    ASSERT_TRUE(other->OpenProject(work, nullptr, nullptr));
    EXPECT_EQ(logon.logons, 1);
    ASSERT_NE(other->GetCurrentUser(), nullptr);
    EXPECT_TRUE(ui.Texts().empty()) << ui.Texts().front();
    EXPECT_LT(clock.SleptMs() - before, 1000u) << "no wait";
    std::printf("the second instance logged on after %llu ms of waits\n",
                static_cast<unsigned long long>(clock.SleptMs() - before));

    // Once it has gone, the switch goes through.
    other->CloseProject();
    other.reset();
    CDBDocBase::SetCurrent(doc.get());
    ui.Clear();
    doc->OnCommand(ID_TOGGLE_SINGLE_USER);
    EXPECT_EQ(doc->GetSecurityMode(), 0);
    EXPECT_TRUE(FileLockTaken(work));
}

// An instance at its log-on box meets a file another instance made
// single-user meanwhile (an instance that did not ask who else had it
// open), held or closed again since; or opens a project another instance
// holds single-user. Told in words within the few seconds an open waits,
// never after the long wait for a busy file; nothing of the project is
// left open, and the file is not written as a shared one.
TEST_F(ModeSwitchWithOthers, ALogOnOrOpenThatMeetsAFileHeldAloneIsToldAtOnce)
{
    struct Case {
        const char* name;
        bool atLogon;      // else the open of a project held single-user
        bool holderCloses;  // the holder closes the file before the log-on's OK
        std::string text;
    };
    const Case cases[] = {
        {"at the log-on box, the file held", true, false, LogonRefusalText(kLoginFileHeldAlone)},
        {"at the log-on box, the holder closed it again", true, true, LogonRefusalText(kLoginFileHeldAlone)},
        {"an open of a project held single-user", false, false, kInUseText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(MakeSharedWork());
        CDBEngine holder;  // an instance that opened the shared file, then took it single-user
        if (c.atLogon) {
            doc->CloseProject();
            doc.reset();
            ASSERT_EQ(holder.Open(work), 0u);
            logon.logins = {"bob", "", "bob", ""};
            logon.atLogon = [&] {
                ASSERT_EQ(holder.Lock(true), 0u);
                ASSERT_EQ(holder.SetLockingEnabled(0), 0u);
                if (c.holderCloses)
                    holder.Close();
            };
        } else {
            doc->OnCommand(ID_TOGGLE_SINGLE_USER);
            ASSERT_EQ(doc->GetAccessMode(), 0);
        }
        const uint64_t lengthBefore = std::filesystem::file_size(work);
        ui.Clear();
        const uint64_t before = clock.SleptMs();
        other = std::make_unique<CDBDoc>();
        EXPECT_FALSE(other->OpenProject(work, nullptr, nullptr));
        const uint64_t waited = clock.SleptMs() - before;
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(other->GetEngine(), nullptr);
        EXPECT_LE(waited, uint64_t(kDBSingleUserWaitTicks) * 1000 / 60 + 100);
        std::printf("%s: told after %llu ms of waits\n", c.name, static_cast<unsigned long long>(waited));
        if (c.atLogon) {
            EXPECT_EQ(logon.logins.size(), 2u) << "the box closed at the first OK";
            EXPECT_EQ(std::filesystem::file_size(work), lengthBefore) << "nothing written";
        }
        other.reset();
        holder.Close();
        if (doc) {
            doc->CloseProject();
            doc.reset();
        }
        // Left single-user, whole: the next open has it alone.
        CDBEngine e;
        ASSERT_EQ(e.Open(work), 0u);
        EXPECT_EQ(e.IsLockingEnabled(), 0);
    }
}
