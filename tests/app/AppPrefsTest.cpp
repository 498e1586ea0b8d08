/*
 * Tests how CAppPrefs loads, saves and limits its fields, mostly against real settings and secret
 * files in a temporary folder. The fixture installs both stores as the process-wide services, so a
 * CAppPrefs is made without naming a store and reaches them through the guards. A typical test
 * changes one object or the stored values, then loads and checks what arrives. Tests of failed
 * writes install memory stores over the file ones for their own duration. The last test needs no
 * store: it checks which object the global pointer names.
 */
#include "app/AppPrefs.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

// Puts the low byte first by shifting, so the expected bytes do not depend on the machine: Le32(1)
// is 01 00 00 00. The brace list keeps the zero bytes, where a C string would end at the first.
std::string Le32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string Le16(uint16_t v)
{
    return std::string{char(v), char(v >> 8)};
}

// The size is passed along with the pointer because the bytes may contain zeros.
SettingValue Bin(const std::string& bytes)
{
    return SettingValue::Binary(bytes.data(), bytes.size());
}

// Real files in a scratch folder, installed as the program's services.
class AppPrefsTest : public testing::Test {
protected:
    AppPrefsTest()
        : m_settings(m_dir.File("Quorbel Software/Orvantile.conf")),
          m_secrets(m_dir.File("Quorbel Software/Orvantile.secrets"))
    {
    }
    std::string SettingsBytes() { return ReadFileText(m_settings.Path()); }

    // The order of these members matters: the constructor asks m_dir for both paths, so it comes
    // first. The guards come last and are therefore destroyed first, while the stores they were
    // given still exist.
    CTempDir m_dir;
    CFileSettingsStore m_settings;
    CFileSecretStore m_secrets;
    CServiceGuard<ISettingsStore> m_settingsGuard{SetSettingsStore, &m_settings};
    CServiceGuard<ISecretStore> m_secretsGuard{SetSecretStore, &m_secrets};
};

}  // namespace

TEST_F(AppPrefsTest, FirstRunWritesEveryDefaultWithItsLayout)
{
    CAppPrefs prefs;
    ASSERT_TRUE(prefs.Load());
    // The whole map is compared, so widths count as well as values: flags take four bytes, the
    // interval indexes two. An extra entry fails too, which is how the absence of WindowPos and of
    // both passwords is checked.
    const SettingsMap expected = {
        {"OpenLastFile", Bin(Le32(1))},
        {"StrikeClosedDefects", Bin(Le32(1))},
        {"DBCheckTime", Bin(Le16(2))},
        {"LastOpenFile", SettingValue::Text("")},
        {"AutoLogin", Bin(Le32(0))},
        {"LastUserName", SettingValue::Text("")},
        {"FullPathInTitleBar", Bin(Le32(0))},
        {"PellmarCheckTime", Bin(Le16(9))},
        {"PellmarAfterImport", Bin(Le16(1))},
        {"PellmarSrcPath", SettingValue::Text("")},
        {"PellmarDstPath", SettingValue::Text("")},
        {"AckPellmarSubmitter", Bin(Le32(0))},
        {"AssignPellmarImportSeqNum", Bin(Le32(1))},
        {"SMTPHost", SettingValue::Text("")},
        {"EMailReturnAddress", SettingValue::Text("")},
        {"MAPIProfile", SettingValue::Text("")},
        {"MAPIProvider", SettingValue::Text("")},
        {"EnableMAPI", Bin(Le32(0))},
        {"EnableSMTP", Bin(Le32(0))},
        {"BackgroundMail", Bin(Le32(1))},
        {"PromptToBackupQueues", Bin(Le32(1))},
    };
    EXPECT_EQ(m_settings.ReadAll(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(m_settings.Path().c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits; 0600 lets only the owner read
    // and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A second start finds the entries present and must leave them exactly as they are.
    CAppPrefs again;
    EXPECT_TRUE(again.Load());
    EXPECT_EQ(m_settings.ReadAll(), expected);
    EXPECT_EQ(again.m_openLastFile, 1u);
    EXPECT_EQ(again.m_pellmarCheckTime, 9u);
    EXPECT_EQ(again.m_addPellmarListValues, 1u);
    EXPECT_FALSE(again.OpenWindowPosBlob());

    // A first run whose defaults cannot be written answers what Save answers.
    CMemorySettingsStore refusing;
    // The store is empty, so Load has defaults to write, and with no writes left the first one
    // fails.
    refusing.m_writesLeft = 0;
    CServiceGuard refusingGuard(SetSettingsStore, &refusing);
    CAppPrefs failing;
    EXPECT_FALSE(failing.Load());
}

TEST_F(AppPrefsTest, EveryValueRoundTripsAndThePasswordsStayOutOfTheSettings)
{
    {
        // The block ends this object before the next is made, so what back holds can only have
        // come from the stores.
        CAppPrefs prefs;
        ASSERT_TRUE(prefs.Load());
        // Each value set here differs from its first-run default (DBCheckTime 2 becomes 5,
        // BackgroundMail 1 becomes 0), so a field that Save or Load skipped would show.
        prefs.m_openLastFile = 0;
        prefs.m_strikeClosedDefects = 0;
        prefs.SetLastOpenFile("/srv/projects/caf\xC3\xA9.ovr");
        prefs.m_dbCheckTime = 5;
        prefs.m_autoLogin = 1;
        prefs.SetLastLogon("Robin", "Tr0ub4dor&3");
        prefs.m_pellmarCheckTime = 3;
        prefs.m_pellmarAfterImport = 2;
        prefs.m_ackPellmarSubmitter = 1;
        prefs.SetPellmarSrcPath("/in");
        prefs.SetPellmarDstPath("/out");
        prefs.m_fullPathInTitleBar = 1;
        prefs.m_mail.m_smtpHost = "smtp.example";
        prefs.m_mail.m_mapiPassword = "MapiSecret9";
        prefs.m_mail.m_mapiProfile = "Work";
        prefs.m_mail.m_enableMAPI = 1;
        prefs.m_mail.m_enableSMTP = 1;
        prefs.m_backgroundMail = 0;
        prefs.m_promptToBackupQueues = 0;
        prefs.m_mail.m_eMailReturnAddress = "bugs@example";
        prefs.m_assignPellmarImportSeqNum = 0;
        ASSERT_TRUE(prefs.Save());
    }
    // The raw file is searched rather than single keys, so a password stored under another name is
    // found too. "Password" covers both LastPassword and MAPIPassword.
    const std::string bytes = SettingsBytes();
    EXPECT_EQ(bytes.find("Tr0ub4dor"), std::string::npos);
    EXPECT_EQ(bytes.find("MapiSecret9"), std::string::npos);
    EXPECT_EQ(bytes.find("Password"), std::string::npos);
    EXPECT_EQ(m_secrets.Get("LastPassword"), "Tr0ub4dor&3");
    EXPECT_EQ(m_settings.Get("DBCheckTime"), Bin(Le16(5)));

    CAppPrefs back;
    ASSERT_TRUE(back.Load());
    std::string user, password, path;
    back.GetLastLogon(&user, &password);
    EXPECT_EQ(user, "Robin");
    EXPECT_EQ(password, "Tr0ub4dor&3");
    back.GetLastOpenFile(path);
    EXPECT_EQ(path, "/srv/projects/caf\xC3\xA9.ovr");
    EXPECT_EQ(back.m_openLastFile, 0u);
    EXPECT_EQ(back.m_strikeClosedDefects, 0u);
    EXPECT_EQ(back.m_dbCheckTime, 5u);
    EXPECT_EQ(back.m_autoLogin, 1u);
    EXPECT_EQ(back.m_pellmarCheckTime, 3u);
    EXPECT_EQ(back.m_pellmarAfterImport, 2u);
    EXPECT_EQ(back.m_ackPellmarSubmitter, 1u);
    EXPECT_STREQ(back.m_pellmarSrcPath, "/in");
    EXPECT_STREQ(back.m_pellmarDstPath, "/out");
    EXPECT_EQ(back.m_fullPathInTitleBar, 1u);
    const CMailPrefs mail = back.GetMailPrefs();
    EXPECT_EQ(mail.m_smtpHost, "smtp.example");
    EXPECT_EQ(mail.m_mapiPassword, "MapiSecret9");
    EXPECT_EQ(mail.m_mapiProfile, "Work");
    EXPECT_EQ(mail.m_enableMAPI, 1u);
    EXPECT_EQ(mail.m_enableSMTP, 1u);
    EXPECT_EQ(mail.m_eMailReturnAddress, "bugs@example");
    EXPECT_EQ(back.m_backgroundMail, 0u);
    EXPECT_EQ(back.m_promptToBackupQueues, 0u);
    EXPECT_EQ(back.m_assignPellmarImportSeqNum, 0u);

    // An emptied password leaves the secret store too.
    back.SetLastLogon("Robin", "");
    // Save has to act on an empty password as well; skipping it would leave the old one to be
    // loaded next time.
    ASSERT_TRUE(back.Save());
    EXPECT_FALSE(m_secrets.Get("LastPassword"));
}

TEST_F(AppPrefsTest, PasswordsLeftInTheSettingsByEarlierVersionsMoveToTheSecretStore)
{
    CAppPrefs first;
    ASSERT_TRUE(first.Load());
    // Two cases are planted: a text password, which Load must carry over, and a binary one, which
    // it cannot use. Both entries must leave the settings, but only the first reaches its field.
    ASSERT_TRUE(m_settings.SetText("LastPassword", "OldClearText"));
    ASSERT_TRUE(m_settings.SetBinary("MAPIPassword", "\x01\x02\x03\x04", 4));  // encrypted elsewhere

    CAppPrefs prefs;
    ASSERT_TRUE(prefs.Load());
    std::string user, password;
    prefs.GetLastLogon(&user, &password);
    EXPECT_EQ(password, "OldClearText");
    EXPECT_EQ(prefs.m_mail.m_mapiPassword, "");
    EXPECT_EQ(m_secrets.Get("LastPassword"), "OldClearText");
    EXPECT_EQ(SettingsBytes().find("OldClearText"), std::string::npos);
    EXPECT_FALSE(m_settings.Exists("LastPassword"));
    EXPECT_FALSE(m_settings.Exists("MAPIPassword"));
}

TEST_F(AppPrefsTest, ValuesThatDoNotFitTheirFieldLeaveIt)
{
    CAppPrefs prefs;
    ASSERT_TRUE(prefs.Load());
    // One misfit of each sort: 64 characters are one too many where 63 fit, four bytes meet a
    // two-byte field, two bytes a four-byte one, and binary data stands where text is expected.
    ASSERT_TRUE(m_settings.Apply({
        {"SMTPHost", SettingValue::Text(std::string(64, 'h'))},
        {"EMailReturnAddress", SettingValue::Text(std::string(63, 'e'))},
        {"DBCheckTime", Bin(Le32(4))},
        {"AutoLogin", Bin(Le16(1))},
        {"MAPIProfile", Bin("Work")},
    }));
    // These marks tell a field that was left alone from one reset to its empty default. The
    // numeric fields still hold 2 and 0 from the first Load.
    prefs.m_mail.m_smtpHost = "previous";
    prefs.m_mail.m_mapiProfile = "kept";
    ASSERT_TRUE(prefs.Load());
    EXPECT_EQ(prefs.m_mail.m_smtpHost, "previous");
    EXPECT_EQ(prefs.m_mail.m_eMailReturnAddress, std::string(63, 'e'));
    EXPECT_EQ(prefs.m_dbCheckTime, 2u);
    EXPECT_EQ(prefs.m_autoLogin, 0u);
    EXPECT_EQ(prefs.m_mail.m_mapiProfile, "kept");
}

TEST_F(AppPrefsTest, SettersCutAtACharacterBoundary)
{
    CAppPrefs prefs;
    // A path is never cut (a cut path can name another file): 254 bytes and
    // a two-byte character do not fit 255, and nothing is remembered.
    EXPECT_TRUE(prefs.SetLastOpenFile("/p/a.ovr"));
    EXPECT_FALSE(prefs.SetLastOpenFile((std::string(254, 'a') + "\xC3\xA9").c_str()));
    // The refusal also forgets "/p/a.ovr", set just before.
    EXPECT_EQ(std::strlen(prefs.m_lastOpenFile), 0u);
    EXPECT_TRUE(prefs.SetLastOpenFile(std::string(255, 'a').c_str()));
    // 253 bytes and a three-byte character make 256, one over 255. Cutting at 255 would leave two
    // bytes of that character, so all of it goes and 253 remain.
    prefs.SetPellmarSrcPath((std::string(253, 'a') + "\xE2\x82\xAC").c_str());
    EXPECT_EQ(std::strlen(prefs.m_pellmarSrcPath), 253u);
    // The name is 62 + 2 = 64 bytes against a limit of 63, so it drops to 62; the password has
    // one-byte characters and is cut at exactly 63.
    prefs.SetLastLogon((std::string(62, 'u') + "\xC3\xA9").c_str(), std::string(70, 'p').c_str());
    EXPECT_EQ(std::strlen(prefs.m_lastUserName), 62u);
    EXPECT_EQ(std::strlen(prefs.m_lastPassword), 63u);

    // A missing argument changes nothing.
    prefs.SetLastLogon(nullptr, "x");
    EXPECT_EQ(std::strlen(prefs.m_lastPassword), 63u);
    std::string user = "untouched";
    prefs.GetLastLogon(&user, nullptr);
    EXPECT_EQ(user, "untouched");
}

TEST_F(AppPrefsTest, LastOpenFileAndPellmarFolderAnswers)
{
    CAppPrefs prefs;
    std::string path = "old";
    // The answers are 1 for no remembered path, 0 for a file that is there and 2 for one that is
    // gone. With 1 the argument is emptied; with 2 it still receives the path.
    EXPECT_EQ(prefs.GetLastOpenFile(path), 1);
    EXPECT_EQ(path, "");

    const std::string file = m_dir.File("project.ovr");
    // The temporary stream closes at the end of the statement, so the file exists before it is
    // looked up.
    std::ofstream(file) << "x";
    prefs.SetLastOpenFile(file.c_str());
    EXPECT_EQ(prefs.GetLastOpenFile(path), 0);
    std::remove(file.c_str());
    path.clear();
    EXPECT_EQ(prefs.GetLastOpenFile(path), 2);
    EXPECT_EQ(path, file);
    prefs.SetLastOpenFile(nullptr);
    EXPECT_EQ(prefs.GetLastOpenFile(path), 1);

    std::string folder = "left alone";
    // Unlike GetLastOpenFile, this leaves the argument as it was when nothing is set.
    EXPECT_EQ(prefs.GetPellmarDstPath(folder), 1);
    EXPECT_EQ(folder, "left alone");
    prefs.SetPellmarDstPath("/drop");
    EXPECT_EQ(prefs.GetPellmarDstPath(folder), 0);
    EXPECT_EQ(folder, "/drop");
}

TEST_F(AppPrefsTest, CheckIntervalsByIndex)
{
    CAppPrefs prefs;
    // No Load has run, so these come from the constructor's indexes.
    EXPECT_EQ(prefs.GetDBCheckSeconds(), 30u);
    EXPECT_EQ(prefs.GetPellmarCheckSeconds(), 0xFFFFFFFFu);
    const uint32_t table[] = {0, 10, 30, 60, 120, 300, 600, 1800, 3600, 0xFFFFFFFF};
    for (uint16_t i = 0; i < 10; ++i) {
        prefs.m_dbCheckTime = prefs.m_pellmarCheckTime = i;
        EXPECT_EQ(prefs.GetDBCheckSeconds(), table[i]);
        EXPECT_EQ(prefs.GetPellmarCheckSeconds(), table[i]);
    }
    // Outside the table: the default interval of each.
    prefs.m_dbCheckTime = prefs.m_pellmarCheckTime = 10;
    // 10 is the first index past the ten entries.
    EXPECT_EQ(prefs.GetDBCheckSeconds(), 30u);
    EXPECT_EQ(prefs.GetPellmarCheckSeconds(), 0xFFFFFFFFu);
    prefs.m_dbCheckTime = 0xFFFF;
    EXPECT_EQ(prefs.GetDBCheckSeconds(), 30u);
}

TEST_F(AppPrefsTest, WindowListBlobIsWrittenOnlyWhenThereIsOne)
{
    CAppPrefs prefs;
    ASSERT_TRUE(prefs.Load());
    EXPECT_FALSE(prefs.OpenWindowPosBlob());
    EXPECT_FALSE(m_settings.Exists("WindowPos"));

    const uint8_t blob[6] = {2, 0, 't', 'c', 'f', 'd'};
    prefs.SetWindowPosBlob(blob, 6);
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(m_settings.Get("WindowPos"), SettingValue::Binary(blob, 6));

    CAppPrefs back;
    ASSERT_TRUE(back.Load());
    auto stream = back.OpenWindowPosBlob();
    ASSERT_TRUE(stream);
    // The buffer is larger than the blob, so Read must return the six bytes there are, not the
    // eight asked for.
    uint8_t read[8] = {};
    EXPECT_EQ(stream->Read(read, 8), 6u);
    EXPECT_EQ(std::memcmp(read, blob, 6), 0);

    // No blob: the stored value stays as it was.
    back.SetWindowPosBlob(nullptr, 0);
    EXPECT_FALSE(back.OpenWindowPosBlob());
    ASSERT_TRUE(back.Save());
    EXPECT_EQ(m_settings.Get("WindowPos"), SettingValue::Binary(blob, 6));
}

TEST_F(AppPrefsTest, AFailedSecretEndsTheSavingWhereItStands)
{
    CMemorySettingsStore settings;
    CMemorySecretStore secrets;
    CServiceGuard settingsGuard(SetSettingsStore, &settings);
    CServiceGuard secretsGuard(SetSecretStore, &secrets);
    CAppPrefs prefs;
    ASSERT_TRUE(prefs.Load());
    // Emptied so that whatever is found below was written by this Save and not by Load.
    settings.m_values.clear();
    prefs.SetLastLogon("Robin", "pw");
    secrets.m_failWrites = true;
    EXPECT_FALSE(prefs.Save());
    // LastUserName is written before the password and FullPathInTitleBar after it, so the pair
    // shows where Save stopped. What was already written is not taken back; a later Save writes
    // everything.
    EXPECT_TRUE(settings.m_values.count("LastUserName"));
    EXPECT_FALSE(settings.m_values.count("FullPathInTitleBar"));
    secrets.m_failWrites = false;
    EXPECT_TRUE(prefs.Save());
    EXPECT_EQ(secrets.m_secrets["LastPassword"], "pw");
    EXPECT_TRUE(settings.m_values.count("PromptToBackupQueues"));
}

TEST(AppPrefs, FirstObjectIsTheProgramsPreferences)
{
    // Holds only while no other CAppPrefs is alive, so no test may leave one behind.
    ASSERT_EQ(gAppPrefs, nullptr);
    {
        CAppPrefs first;
        CAppPrefs second;
        // The second object does not take the pointer over. It is destroyed first, and the pointer
        // is cleared by the time both are gone.
        EXPECT_EQ(gAppPrefs, &first);
    }
    EXPECT_EQ(gAppPrefs, nullptr);
}
