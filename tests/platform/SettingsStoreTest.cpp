/*
 * Checks the settings file from outside: what is written comes back through a second store object,
 * the file and its folders are private to the user, and damaged lines do not take good ones with
 * them. Writes go through Apply or the single-value setters and are judged by reading the file's
 * text, mode and inode. An in-memory store stands in where a write has to fail on demand or the
 * installed store is swapped.
 */
#include "platform/SettingsStore.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode and truncation put exactly these bytes in the file, carriage returns and zero
    // bytes included.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    // A failed stat is reported with its path but does not stop the test; the zeroed struct then
    // gives mode 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string AllBytes()
{
    std::string s;
    // The counter is an int because an eight-bit one would wrap from 255 to 0 and never end the
    // loop.
    for (int i = 0; i < 256; ++i)
        s += static_cast<char>(i);
    return s;
}

}  // namespace

TEST(SettingsStore, AnyBytesAndAnyTextRoundTripThroughTheFile)
{
    CTempDir dir;
    // Neither "sub" nor "deeper" exists yet, so the first write also has to create the folders.
    const std::string path = dir.File("sub/deeper/Orvantile.conf");
    // The cases cover empty values of both types, control characters, text that looks like an
    // escape, bytes that are not valid UTF-8 (a cut sequence, an encoded surrogate, an overlong
    // form), and names with an equals sign, a newline or outer spaces.
    const SettingsMap values = {
        {"Bytes", SettingValue::Binary(AllBytes().data(), 256)},
        {"Empty", SettingValue::Binary(nullptr, 0)},
        {"EmptyText", SettingValue::Text("")},
        {"Text", SettingValue::Text("line\r\nnext\\x41 =;#[ \t caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")},
        {"NotUtf8", SettingValue::Text("\xFF\xC3(\xED\xA0\x80\xC0\xAF")},
        {"AllAsText", SettingValue::Text(AllBytes())},
        {"odd=name#;[\n\\", SettingValue::Text("v")},
        {"  spaced ", SettingValue::Text("  kept  ")},
    };
    {
        CFileSettingsStore store(path);
        std::vector<SettingChange> changes;
        for (const auto& [name, value] : values)
            changes.push_back({name, value});
        ASSERT_TRUE(store.Apply(changes));
    }
    CFileSettingsStore again(path);
    EXPECT_EQ(again.ReadAll(), values);

    // The file is text: one line per value plus the heading, valid UTF-8 kept.
    const std::string text = ReadFileText(path);
    EXPECT_NE(text.find("caf\xC3\xA9"), std::string::npos);
    // Eight values and the heading make nine newlines. A newline inside a value or name that was
    // written raw would raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(values.size()) + 1);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\xFF'), std::string::npos);
}

TEST(SettingsStore, FileIsTheUsersAloneAndReplacedWhole)
{
    CTempDir dir;
    const std::string folder = dir.File("new/Quorbel Software");
    const std::string path = folder + "/Orvantile.conf";
    CFileSettingsStore store(path);
    // Asking a store whose file does not exist yet is no error; the value is just absent.
    EXPECT_FALSE(store.Exists("A"));
    ASSERT_TRUE(store.SetText("A", "1"));
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(dir.File("new")), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);

    // A file left with loose permissions is replaced by a private one.
    ::chmod(path.c_str(), 0644);
    // The length is passed along because the value ends in a zero byte, which a plain C string
    // would lose.
    ASSERT_TRUE(store.SetBinary("B", "\x01\x00", 2));
    EXPECT_EQ(ModeOf(path), 0600u);

    // Nothing but the file and its lock stays behind in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "Orvantile.conf" || name == "Orvantile.conf.lock") << name;
    }

    EXPECT_TRUE(store.Remove("A"));
    EXPECT_FALSE(store.Exists("A"));
    ASSERT_TRUE(store.Get("B"));
    EXPECT_EQ(*store.Get("B"), SettingValue::Binary("\x01\x00", 2));
}

TEST(SettingsStore, ChangesThatChangeNothingLeaveThePrivateFileAsItIs)
{
    CTempDir dir;
    const std::string path = dir.File("Orvantile.conf");
    CFileSettingsStore store(path);
    ASSERT_TRUE(store.SetText("A", "1"));
    // The inode number tells the two ways of saving apart: a file replaced by a new one gets a
    // different number, an untouched one keeps it.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_TRUE(store.SetText("A", "1"));
    EXPECT_TRUE(store.Remove("Missing"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced

    // A loose file is still replaced by a private one.
    ::chmod(path.c_str(), 0644);
    // The value is the same as before, so the loose mode alone has to cause the rewrite.
    EXPECT_TRUE(store.SetText("A", "1"));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(store.Get("A"), SettingValue::Text("1"));
}

TEST(SettingsStore, DamagedLinesAreSkippedAndTheRestKept)
{
    CTempDir dir;
    const std::string path = dir.File("Orvantile.conf");
    // The length is needed because of the zero byte in third place: four odd bytes, seven letters
    // and the newline make 12.
    const std::string binaryLine("\xFF\xFE\x00\x01garbage\n", 12);
    // Three names survive. "Good" mixes upper and lower case hex and ends in a carriage return,
    // the later "Dup" wins, and "Last" has no newline. Dropped are lines with no equals sign, no
    // name, an odd number of digits, letters that are not hex, an unknown type, and a wrong or cut
    // escape.
    WriteBytes(path, "Good=bin:0a0B\r\n"
                     "no equals sign\n"
                     "=bin:00\n"
                     "Odd=bin:0\n"
                     "Hex=bin:zz\n"
                     "Type=dword:1\n"
                     "Esc=sz:bad\\q\n"
                     "Esc2=sz:cut\\x4\n"
                     + binaryLine +
                     "[Section]\n"
                     "; note\n"
                     "Dup=sz:first\n"
                     "Dup=sz:second\n"
                     "Last=sz:no newline");

    CFileSettingsStore store(path);
    const SettingsMap expected = {
        {"Good", SettingValue::Binary("\x0a\x0b", 2)},
        {"Dup", SettingValue::Text("second")},
        {"Last", SettingValue::Text("no newline")},
    };
    EXPECT_EQ(store.ReadAll(), expected);
    // Writing keeps what could be read and drops the rest.
    ASSERT_TRUE(store.SetText("New", "x"));
    SettingsMap after = expected;
    after["New"] = SettingValue::Text("x");
    EXPECT_EQ(store.ReadAll(), after);

    // Arbitrary bytes never crash the reader.
    std::string noise;
    // The bytes come from a formula, so a failure can be repeated with the same input.
    for (int i = 0; i < 4096; ++i)
        noise += static_cast<char>((i * 7919) ^ (i >> 3));
    EXPECT_NO_THROW(CFileSettingsStore::Parse(noise));
}

TEST(SettingsStore, AWriteThatCannotBeMadeChangesNothing)
{
    CTempDir dir;
    WriteBytes(dir.File("plain"), "not a folder");
    // The parent of this path is a plain file, so neither the folder nor the settings file can be
    // made.
    CFileSettingsStore blocked(dir.File("plain/Orvantile.conf"));
    EXPECT_FALSE(blocked.SetText("A", "1"));
    EXPECT_TRUE(blocked.ReadAll().empty());

    CMemorySettingsStore memory;
    // One write is allowed, and SetText uses it up. The Apply that follows is refused as a whole:
    // were its removal of "A" carried out alone, the map would be empty instead of holding one
    // value.
    memory.m_writesLeft = 1;
    EXPECT_TRUE(memory.SetText("A", "1"));
    EXPECT_FALSE(memory.Apply({{"A", std::nullopt}, {"B", SettingValue::Text("2")}}));
    EXPECT_EQ(memory.m_values.size(), 1u);
}

TEST(SettingsStore, DefaultPathFollowsXdgConfigHomeAndTheServiceIsReplaceable)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The variable has to be set by the environment the tests run in; the rest of the test builds
    // on it.
    ASSERT_TRUE(xdg);
    EXPECT_EQ(DefaultSettingsPath(), std::string(xdg) + "/Quorbel Software/Orvantile.conf");

    CMemorySettingsStore memory;
    CServiceGuard memoryGuard(SetSettingsStore, &memory);
    EXPECT_TRUE(SettingsStore().SetText("A", "1"));
    // After the restore the value is still in the memory store but not in the one now installed,
    // so the write went to the replacement alone.
    memoryGuard.Restore();
    EXPECT_EQ(memory.m_values.size(), 1u);
    EXPECT_FALSE(SettingsStore().Exists("A"));
}
