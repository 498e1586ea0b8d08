/*
 * Runs a mail session against a test provider library and compares the calls the provider writes
 * down, as text, with those expected. The fixture opens the same library and takes three functions
 * from it: one sets the results of later calls and empties the record, one returns the record, one
 * counts the buffers not yet freed. A test therefore sets results before a step and reads the
 * record after it, and puts the session in an inner scope where the record must also show what its
 * destruction does.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "mail/MailMessage.h"
#include "mail/MapiSession.h"
#include "platform/DynamicLibrary.h"
#include "tests/support/TempDir.h"

namespace {

// The provider the session loads is the same loaded library as this handle
// (one file, one instance), so the test reads its record through it.
class MapiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_handle = dlopen(ORV_TEST_MAPI_PROVIDER, RTLD_NOW);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        reset = reinterpret_cast<void (*)(uint32_t, uint32_t, uint32_t, const char*)>(dlsym(m_handle, "OrvTestReset"));
        log = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "OrvTestLog"));
        outstanding = reinterpret_cast<int (*)()>(dlsym(m_handle, "OrvTestOutstanding"));
        reset(0, 0, 0, nullptr);
    }
    // Runs when the sessions of the test body are already gone; until then this handle keeps the
    // library loaded, so the record can be read after a session has let go of it.
    void TearDown() override { dlclose(m_handle); }

    std::string Log() const { return log(); }

    void* m_handle = nullptr;
    // The numbers are the results that Initialize, Logon and SendMail give, 0 being success; the
    // text is the one address that ResolveName fails to find.
    void (*reset)(uint32_t, uint32_t, uint32_t, const char*) = nullptr;
    const char* (*log)() = nullptr;
    int (*outstanding)() = nullptr;
};

// Setting the mode after the copy gives exactly these bits, whatever the umask. An existing target
// makes copy_file throw, so a name serves once per folder.
std::string CopyOf(const CTempDir& dir, const std::string& name, mode_t mode)
{
    const std::string path = dir.File(name);
    std::filesystem::copy_file(ORV_TEST_MAPI_PROVIDER, path);
    chmod(path.c_str(), mode);
    return path;
}

}  // namespace

TEST_F(MapiTest, LoadRefusesProvidersThatCannotBeTrusted)
{
    CTempDir dir;
    std::ofstream(dir.File("notes.txt")) << "not a library";
    struct Case {
        const char* what;
        std::string path;
    };
    // 0775 and 0757 each add one write bit to the 0755 that loads at the end, so that bit alone
    // decides those two cases.
    std::vector<Case> cases = {
        {"no provider set", ""},
        {"a relative path", "libprovider.so"},
        {"a folder", dir.Path()},
        {"a missing file", dir.File("missing.so")},
        {"a file that is no library", dir.File("notes.txt")},
        {"a group-writable file", CopyOf(dir, "group.so", 0775)},
        {"a file anyone may write", CopyOf(dir, "world.so", 0757)},
        {"a provider without MAPIFreeBuffer", ORV_TEST_MAPI_PARTIAL_PROVIDER},
    };
    // Only root can give a file to another user, so the case is left out for others.
    if (getuid() == 0) {
        const std::string other = CopyOf(dir, "other.so", 0755);
        ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
        cases.push_back({"a file of another user", other});
    }
    for (const Case& c : cases) {
        CMapiSession session(c.path);
        EXPECT_FALSE(session.Load()) << c.what;
        CMailMessage message;
        message.AddRecipient("Bob", "bob@example.org");
        EXPECT_FALSE(session.Logon("", "")) << c.what;
        EXPECT_FALSE(session.SendMessage(message)) << c.what;
    }
    EXPECT_EQ(Log(), "") << "no refused provider was called";

    // The real provider in a trusted copy loads.
    CMapiSession copy(CopyOf(dir, "trusted.so", 0755));
    EXPECT_TRUE(copy.Load());
}

// A provider still loaded under the descriptor number the next load gets
// is not taken for the file just checked.
TEST_F(MapiTest, AChangedProviderIsTheFileChecked)
{
    CMapiSession first(ORV_TEST_MAPI_PROVIDER);
    ASSERT_TRUE(first.Load());
    CMapiSession changed(ORV_TEST_MAPI_PARTIAL_PROVIDER);
    EXPECT_FALSE(changed.Load()) << "the partial provider lacks MAPIFreeBuffer";
    // Opened directly, the library loads and has MAPILogon, so the refusal above comes from the
    // missing function, and the lookup does not fall back on the complete provider that the first
    // session still holds.
    CDynamicLibrary partial;
    ASSERT_TRUE(partial.Open(ORV_TEST_MAPI_PARTIAL_PROVIDER));
    EXPECT_EQ(partial.Symbol("MAPIFreeBuffer"), nullptr);
    EXPECT_NE(partial.Symbol("MAPILogon"), nullptr);
}

TEST_F(MapiTest, FailedInitializeUnloadsWithoutUninitialize)
{
    reset(5, 0, 0, nullptr);
    {
        // The session is destroyed before the record is read, so the single line expected also
        // shows that the destructor calls nothing after a failed Initialize.
        CMapiSession session(ORV_TEST_MAPI_PROVIDER);
        EXPECT_FALSE(session.Load());
        EXPECT_EQ(session.GetLastError(), 5u);
    }
    EXPECT_EQ(Log(), "Initialize null\n");
}

TEST_F(MapiTest, SessionLogsOnSendsAndLogsOff)
{
    {
        CMapiSession session(ORV_TEST_MAPI_PROVIDER);
        ASSERT_TRUE(session.Load());
        EXPECT_TRUE(session.Logoff()) << "without a session";
        // An empty profile name: the default profile, no logon dialog.
        ASSERT_TRUE(session.Logon("", "pw"));
        // Logging on again logs off first.
        ASSERT_TRUE(session.Logon("Work", "pw2"));

        CMailMessage message;
        message.SetSender("Ann", "ann@example.com");
        message.SetSubject("Subject");
        message.SetBody("line 1\rline 2\r");
        message.AddRecipient("Bob", "bob@example.org");
        message.AddRecipient("Nobody", "unknown@example.org");
        message.AddRecipient("Carl", "carl@example.org");
        reset(0, 0, 0, "unknown@example.org");
        EXPECT_TRUE(session.SendMessage(message));
        EXPECT_EQ(outstanding(), 0) << "every resolved buffer freed";
        const std::string sent = Log();
        // Each \r of the body arrives as \r\n. The unresolved recipient does not stop the mail:
        // its slot stays between the other two, with class 0 and nulls. Two of three names were
        // resolved, hence two FreeBuffer lines, and they follow SendMail, which still reads those
        // names.
        EXPECT_EQ(sent,
                  "ResolveName 77 parent 0 \"bob@example.org\" flags 8\n"
                  "ResolveName 77 parent 0 \"unknown@example.org\" flags 8\n"
                  "ResolveName 77 parent 0 \"carl@example.org\" flags 8\n"
                  "SendMail 77 parent 0 flags 1 subject \"Subject\" note \"line 1\r\nline 2\r\n\" type null date 16 "
                  "conversation null mflags 1 from {class 0 name \"ann@example.com\" address \"\"} files 0"
                  " to {class 1 name \"Resolved bob@example.org\" address \"SMTP:bob@example.org\"}"
                  " to {class 0 name null address null}"
                  " to {class 1 name \"Resolved carl@example.org\" address \"SMTP:carl@example.org\"}\n"
                  "FreeBuffer\nFreeBuffer\n");

        reset(0, 0, 19, nullptr);
        EXPECT_FALSE(session.SendMessage(message));
        EXPECT_EQ(session.GetLastError(), 19u);
        reset(0, 0, 0, nullptr);
        EXPECT_TRUE(session.Logoff());
        EXPECT_FALSE(session.IsLoggedOn());
        // Succeeds again, yet the record below has a single Logoff: the second call does not reach
        // the provider. Uninitialize comes from the destructor.
        EXPECT_TRUE(session.Logoff());
    }
    EXPECT_EQ(Log(), "Logoff 77\nUninitialize\n");
}

TEST_F(MapiTest, LogonFlagsAndFailures)
{
    CMapiSession session(ORV_TEST_MAPI_PROVIDER);
    ASSERT_TRUE(session.Load());
    reset(0, 0, 0, nullptr);
    ASSERT_TRUE(session.Logon("", "pw"));
    ASSERT_TRUE(session.Logon("Work", "pw2"));
    EXPECT_EQ(Log(),
              "Logon parent 0 profile null password \"pw\" flags 64\n"
              "Logoff 77\n"
              "Logon parent 0 profile \"Work\" password \"pw2\" flags 1\n");
    reset(0, 3, 0, nullptr);
    ASSERT_TRUE(session.Logoff());
    // The logoff before it leaves no session, so IsLoggedOn shows what the failed logon did. Of
    // the 80 characters 63 are passed on.
    EXPECT_FALSE(session.Logon(std::string(80, 'p'), "pw"));
    EXPECT_EQ(session.GetLastError(), 3u);
    EXPECT_FALSE(session.IsLoggedOn());
    EXPECT_NE(Log().find("profile \"" + std::string(63, 'p') + "\""), std::string::npos) << "cut to 63";
}

TEST_F(MapiTest, ProfileNamesAndTheDefault)
{
    CMapiSession session(ORV_TEST_MAPI_PROVIDER);
    ASSERT_TRUE(session.Load());
    std::vector<std::string> names;
    ASSERT_TRUE(session.GetProfileNames(names));
    EXPECT_EQ(names, (std::vector<std::string>{"Work", "Home", "Travel"}));
    std::string name;
    ASSERT_TRUE(session.GetDefaultProfile(name));
    EXPECT_EQ(name, "Home");
    EXPECT_EQ(outstanding(), 0);
    EXPECT_NE(Log().find("AdminProfiles 20\n"), std::string::npos);
}
