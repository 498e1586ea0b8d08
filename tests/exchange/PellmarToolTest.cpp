/*
 * Builds imitation executables with a settings block somewhere inside and checks that the tool
 * finds the block, reads it, edits its names and texts and writes it back. One helper lays out the
 * block for a given version and size, another surrounds it with filler, and the fixture writes the
 * result to a temporary folder. Tests of saving compare the file byte by byte, since everything
 * outside the block must stay as it was. Messages go to a recording interface, which also supplies
 * the answers to questions.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "exchange/PellmarTool.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/CrashFileSystem.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "platform/UserInterface.h"
#include "tests/exchange/PellmarBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ServiceGuard.h"

namespace {

// A settings block of the given version and size.
std::vector<uint8_t> Block(uint16_t version, uint32_t size, const std::vector<std::vector<std::string>>& lists,
                           const std::string& title = "Tool", const std::string& prefix = "BUG",
                           const std::string& instructions = "Send it.\rThanks.")
{
    CPlm b("P*L*", version);
    // The sixth list exists from version 2 on. Names given for it are silently not written in
    // older blocks, which lets one set of lists serve all versions.
    const int count = version >= 2 ? 6 : 5;
    for (int i = 0; i < count; ++i) {
        const auto& names = i < int(lists.size()) ? lists[i] : std::vector<std::string>{};
        // The number before a list's count is 0 for even and 1 for odd lists, so the tests can
        // tell a value read from the block from a default.
        b.U16(uint16_t(i % 2)).U16(uint16_t(names.size()));
        for (const std::string& name : names)
            b.P(name);
    }
    if (version >= 3)
        b.P(title).P(prefix).P(instructions);
    std::vector<uint8_t> bytes = b.Bytes();
    // Pads with zeros so that the end mark fills the last four bytes: at 4096 the contents may
    // take 4092. Longer contents would be cut here without notice, so the lists given have to fit.
    bytes.resize(size - 4, 0);
    bytes.insert(bytes.end(), {'E', '*', 'L', '*'});
    return bytes;
}

// An executable: filler bytes, the block at offset, more filler.
std::vector<uint8_t> Executable(const std::vector<uint8_t>& block, size_t offset, size_t after = 5000)
{
    std::vector<uint8_t> exe(offset + block.size() + after);
    // The filler changes from byte to byte, so a save that shifts or alters bytes outside the
    // block shows in the comparison.
    for (size_t i = 0; i < exe.size(); ++i)
        exe[i] = uint8_t(i * 7 + 3);
    std::copy(block.begin(), block.end(), exe.begin() + long(offset));
    return exe;
}

class PellmarToolTest : public ::testing::Test {
protected:
    std::string Write(const std::vector<uint8_t>& bytes, mode_t mode = 0755)
    {
        // The old file is removed first, so neither its mode nor a write protection carries over.
        // The mode is set after writing, which still works for 0444 and does not depend on the
        // process's umask.
        const std::string path = dir.File("pellmar.exe");
        ::unlink(path.c_str());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ::chmod(path.c_str(), mode);
        return path;
    }
    // Lets the tests see whether a save left a temporary file behind. If listing fails the result
    // is empty, and that does not pass either, since one file is expected.
    std::vector<std::string> FolderFiles()
    {
        std::vector<std::string> names;
        std::string error;
        ListRegularFiles(dir.Path(), names, error);
        return names;
    }

    CTempDir dir;
    CRecordingUserInterface ui;
    // Declared after the interface it installs and therefore destroyed before it, so the service
    // does not point to an object that is gone.
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

TEST_F(PellmarToolTest, FindingTheBlock)
{
    const std::vector<std::vector<std::string>> lists = {{"Bug"}};
    struct Case {
        const char* name;
        std::vector<uint8_t> exe;
        uint64_t offset;
        uint32_t size;
    };
    std::vector<uint8_t> falseStart = Executable(Block(3, 4096, lists), 9000);
    std::copy_n("P*L*", 4, falseStart.begin() + 100);  // no end marker after it
    // At offset 8190 the four bytes of the start mark occupy 8190 to 8193 and so lie on both sides
    // of 8192; a search that looked at windows separately would miss it. In the case at the start
    // the file is the block and nothing else.
    const Case cases[] = {
        {"4096", Executable(Block(3, 4096, lists), 1000), 1000, 4096},
        {"8192", Executable(Block(3, 8192, lists), 1000), 1000, 8192},
        {"across the window boundary", Executable(Block(3, 8192, lists), 8190), 8190, 8192},
        {"at the start", Executable(Block(3, 4096, lists), 0, 0), 0, 4096},
        {"after a false start", falseStart, 9000, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PellmarBlockPlace place;
        ASSERT_TRUE(FindPellmarBlock(Write(c.exe), place));
        EXPECT_EQ(place.offset, c.offset);
        EXPECT_EQ(place.size, c.size);
    }
    PellmarBlockPlace place;
    EXPECT_FALSE(FindPellmarBlock(Write(std::vector<uint8_t>(20000, 'x')), place));
    EXPECT_FALSE(FindPellmarBlock(dir.File("missing.exe"), place));
    // A file that may only be read is still searched.
    EXPECT_TRUE(FindPellmarBlock(Write(Executable(Block(3, 4096, lists), 10), 0444), place));
}

TEST_F(PellmarToolTest, BlockVersions)
{
    const std::vector<std::vector<std::string>> lists = {{"Bug", "Wish"}, {"High"}, {}, {"1.0"}, {"Often"},
                                                         {"Core"}};
    CPellmarCustomizer tool;
    // A version 0 block is accepted but its lists are not used: the names "Bug" and "Wish" are in
    // the file, yet five default types come out.
    ASSERT_TRUE(tool.Load(Write(Executable(Block(0, 4096, lists), 64))));
    EXPECT_EQ(tool.Names(0).size(), 5u) << "version 0: the default names";
    EXPECT_EQ(tool.Names(0)[3], "Cosmetic");
    EXPECT_EQ(tool.Names(1).size(), 4u);
    EXPECT_EQ(tool.Names(4).back(), "I Didn't Try");
    EXPECT_TRUE(tool.Names(2).empty());
    EXPECT_EQ(tool.Settings().custom[0], 1u);

    // From version 1 the names come from the block, while title and instructions keep their
    // defaults until version 3 supplies them.
    ASSERT_TRUE(tool.Load(Write(Executable(Block(1, 4096, lists), 64))));
    EXPECT_EQ(tool.Names(0), (std::vector<std::string>{"Bug", "Wish"}));
    EXPECT_EQ(tool.Names(4), std::vector<std::string>{"Often"});
    EXPECT_TRUE(tool.Names(5).empty()) << "version 1 has no Component list";
    EXPECT_EQ(tool.Settings().title, "Pellmar");
    EXPECT_EQ(tool.Settings().instructions.rfind("After saving the bug report, please send it via e-mail", 0), 0u);
    EXPECT_EQ(tool.Settings().custom[1], 1u);

    ASSERT_TRUE(tool.Load(Write(Executable(Block(2, 4096, lists), 64))));
    EXPECT_EQ(tool.Names(5), std::vector<std::string>{"Core"});
    EXPECT_EQ(tool.Settings().title, "Pellmar");

    ASSERT_TRUE(tool.Load(Write(Executable(Block(3, 8192, lists), 64))));
    EXPECT_EQ(tool.Settings().title, "Tool");
    EXPECT_EQ(tool.Settings().prefix, "BUG");
    EXPECT_EQ(tool.Settings().instructions, "Send it.\rThanks.");
    EXPECT_EQ(tool.Settings().custom[0], 0u);
    EXPECT_EQ(tool.Settings().custom[1], 1u);

    // Names that run past the end marker make the block unusable.
    std::vector<uint8_t> runaway = Block(3, 4096, {});
    // The count follows four bytes of mark, two of version and two of the list's first number, so
    // it starts at 8. Its high byte comes first: 0x7F00 asks for 32,512 names, far more than 4096
    // bytes can hold. Loading still succeeds, with the default names and no message.
    runaway[8] = 0x7F;  // the Type list's count
    ASSERT_TRUE(tool.Load(Write(Executable(runaway, 64))));
    EXPECT_EQ(tool.Names(0).size(), 5u);
    EXPECT_TRUE(ui.Texts().empty());

    EXPECT_FALSE(tool.Load(Write(std::vector<uint8_t>(100, 0))));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The executable you selected is not a Pellmar application."});
    EXPECT_EQ(tool.Names(0).size(), 5u) << "a failed load changes nothing";
    EXPECT_EQ(tool.GetPlace().offset, 64u);
}

TEST_F(PellmarToolTest, SavingRewritesOnlyTheBlock)
{
    for (uint32_t size : {4096u, 8192u}) {
        SCOPED_TRACE(size);
        // Starts from version 1, so saving has to convert the block as well as change it, and
        // within the same size.
        const std::vector<uint8_t> before = Executable(Block(1, size, {{"Bug"}}), 3000);
        const std::string path = Write(before, 0751);
        CPellmarCustomizer tool;
        ASSERT_TRUE(tool.Load(path));
        // Blanks around a name are removed before it is stored; the second customizer reads back
        // "Editor".
        ASSERT_TRUE(tool.AddName(2, "  Editor  "));
        tool.SetTexts("My Tool", "ED", "Line one\r\nLine two");
        ASSERT_TRUE(tool.Save());
        const std::vector<uint8_t> after = ReadBytes(path);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 3000, after.begin()));
        EXPECT_TRUE(std::equal(before.begin() + 3000 + size, before.end(), after.begin() + 3000 + size));
        EXPECT_EQ(after[3004], 0);
        EXPECT_EQ(after[3005], 3) << "written as version 3";
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // 0751 is an unlikely default, so finding it again means the mode was carried over from
        // the old file.
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        CPellmarCustomizer again;
        ASSERT_TRUE(again.Load(path));
        EXPECT_EQ(again.GetPlace().size, size);
        EXPECT_EQ(again.Names(2), std::vector<std::string>{"Editor"});
        EXPECT_EQ(again.Names(0), std::vector<std::string>{"Bug"});
        EXPECT_EQ(again.Settings().instructions, "Line one\rLine two");
        EXPECT_EQ(FolderFiles(), std::vector<std::string>{"pellmar.exe"});
    }
}

TEST_F(PellmarToolTest, ASaveThatCannotBeDoneLeavesTheFile)
{
    const std::vector<uint8_t> before = Executable(Block(3, 4096, {{"Bug"}}), 500);
    const std::string path = Write(before);
    CPellmarCustomizer tool;
    ASSERT_TRUE(tool.Load(path));
    // Ten names of 61 bytes and sixty of 62 make 4330 bytes, more than the whole block of 4096.
    // Adding them succeeds; the size is judged when saving.
    for (int i = 0; tool.Names(3).size() < 70; ++i)
        ASSERT_TRUE(tool.AddName(3, std::string(60, 'v') + std::to_string(i)));
    EXPECT_FALSE(tool.Save());
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The lists and texts do not fit into the Pellmar application's "
                                                   "settings block. Remove some names and try again."});
    EXPECT_EQ(ReadBytes(path), before);

    // Loading again discards the seventy names. Otherwise the save would stop at the size check
    // and not reach the failing file system.
    ASSERT_TRUE(tool.Load(path));
    ASSERT_TRUE(tool.AddName(3, "2.0"));
    CCrashFileSystem failing(CCrashFileSystem::Mode::fail, 2);
    CServiceGuard fileSystemGuard(SetFileSystem, &failing);
    ui.Clear();
    EXPECT_FALSE(tool.Save());
    // The real file system returns before the file and folder are examined, so the checks do not
    // run into the simulated failure.
    fileSystemGuard.Restore();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The Pellmar application could not be updated: Input/output error"});
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"pellmar.exe"});
}

TEST_F(PellmarToolTest, NamesStayUniqueAndCut)
{
    CPellmarCustomizer tool;
    ASSERT_TRUE(tool.Load(Write(Executable(Block(0, 4096, {}), 64))));
    const std::string refusal = "An item with that name already exists, please enter a unique name.";
    EXPECT_FALSE(tool.AddName(0, "cosmetic"));
    // Blanks and case are ignored in the comparison, so this equals the default name at index 3.
    // Renaming index 3 itself is allowed, because an entry is not compared with itself.
    EXPECT_FALSE(tool.EditName(0, 0, " COSMETIC "));
    EXPECT_TRUE(tool.EditName(0, 3, "cosmetic")) << "a name may change its own case";
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{refusal, refusal}));
    // 62 letters and one of two bytes make 64. The cut drops the last letter whole and leaves 62
    // bytes, not 63 with half a letter at the end.
    ASSERT_TRUE(tool.AddName(2, std::string(62, 'n') + "\xC3\xA9"));
    EXPECT_EQ(tool.Names(2).back(), std::string(62, 'n'));
    // Deleting asks first. Cancel leaves the name in place, which is why the same index can be
    // deleted after the second answer.
    ui.Answer(IDCANCEL);
    EXPECT_FALSE(tool.DeleteName(2, 0));
    ui.Answer(IDOK);
    EXPECT_TRUE(tool.DeleteName(2, 0));
    EXPECT_TRUE(tool.Names(2).empty());
    tool.SetTexts(std::string(300, 't'), "", "");
    EXPECT_EQ(tool.Settings().title.size(), 255u);
}

}  // namespace
