/*
 * Tests how an attachment description is stored, how names from outside are reduced to plain ones,
 * and how its file is written out and read back. The storage tests build images by hand with
 * Image, pass them through ReadImage and Written and compare bytes, so the layout they check
 * against does not come from CAttachment itself. The file tests work in a temporary directory,
 * where WriteFile and ReadFile answer 0 or 1 while SetFromFile throws. One of them swaps in a file
 * system whose writes fail and has to restore the former one before it looks at the disk.
 */
#include "model/Attachment.h"

#include "foundation/Status.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "tests/model/ImageBytes.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Bytes : CImageBytes<Bytes> {
    // The length goes into one byte, so s may hold at most 255 characters; a longer one would wrap
    // the length and put the fields after it out of step.
    Bytes& pstr(const std::string& s) { return u8(uint8_t(s.size())).raw(s); }
};

// Version 1 and 2 images of one description, written field by field.
Bytes Image(uint16_t version, const std::string& name, const std::string& storedName)
{
    Bytes b;
    // Field order is version, data kind, flags, name, type, creator, and then created, modified,
    // size and storage reference.
    b.u16(version).u16(1).u16(0x0102).pstr(name).raw("TEXT").raw("ttxt");
    // The last value, a reference of all ones, marks storage in the folder, so a description read
    // from such an image answers true to IsInFolder even when its stored name is unusable.
    b.u32(0xFFFFFFFF).u32(0xB2879080).u32(1234).u32(0xFFFFFFFF);
    // Below version 2 the image ends with the reference, and storedName is ignored.
    if (version >= 2)
        b.pstr(storedName);
    return b;
}

std::vector<uint8_t> Written(const CAttachment& a)
{
    CMemFile file;
    a.Write(file);
    return file.Bytes();
}

// The position, when asked for, is where reading stopped; comparing it with the image size shows
// whether the reader took the whole image. A status thrown by Read passes through to the caller.
CAttachment ReadImage(const std::vector<uint8_t>& image, uint64_t* position = nullptr)
{
    CAttachment a;
    CMemFile file(image);
    a.Read(file);
    if (position)
        *position = file.GetPosition();
    return a;
}

void MakeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is closed when the function returns, so the bytes are out before a test opens the
    // path again.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(AttachmentStore, NewestFormRoundTripsByteForByte)
{
    const std::vector<uint8_t> image = Image(2, "screen shot.png", "00000042.dat").b;
    uint64_t position = 0;
    CAttachment a = ReadImage(image, &position);
    EXPECT_EQ(position, image.size());
    EXPECT_EQ(a.GetDataKind(), 1);
    EXPECT_EQ(a.GetFlags(), 0x0102);
    EXPECT_EQ(a.GetFileName(), "screen shot.png");
    EXPECT_EQ(a.GetTypeCode(), FourCC("TEXT"));
    EXPECT_EQ(a.GetCreatorCode(), FourCC("ttxt"));
    EXPECT_EQ(a.GetCreated(), 0xFFFFFFFFu);
    EXPECT_EQ(a.GetModified(), 0xB2879080u);
    EXPECT_EQ(a.GetSize(), 1234u);
    EXPECT_TRUE(a.IsInFolder());
    EXPECT_EQ(a.GetStoredFileName(), "00000042.dat");
    // Writing back must give the same bytes, which checks the order and width of the fields and
    // not just their values.
    EXPECT_EQ(Written(a), image);
}

TEST(AttachmentStore, VersionOneHasNoStoredFileNameAndIsRewrittenAsTwo)
{
    CAttachment a = ReadImage(Image(1, "log.txt", "").b);
    EXPECT_EQ(a.GetStoredFileName(), "");
    EXPECT_EQ(a.GetSize(), 1234u);
    // The rewritten image has 2 as its version and gains one zero byte at the end, the length of
    // an empty stored name; the rest stays as read.
    EXPECT_EQ(Written(a), Image(2, "log.txt", "").b);
}

TEST(AttachmentStore, RunTimeFieldsAreNotStoredButCloned)
{
    CAttachment a;
    a.SetDeleteSource(true);
    a.SetSourcePath("/home/pat/log.txt");
    a.SetFileName("log.txt");
    a.SetStoredInProjectFile(77);
    // The delete flag and the source path have no place in the image, so they come back as false
    // and empty, while the reference 77 has one and survives.
    CAttachment back = ReadImage(Written(a));
    EXPECT_FALSE(back.GetDeleteSource());
    EXPECT_EQ(back.GetSourcePath(), "");
    EXPECT_EQ(back.GetStorageRef(), 77u);
    EXPECT_TRUE(back.IsInProjectFile());

    // Clone copies in memory and so carries the run-time fields as well.
    auto clone = a.Clone();
    EXPECT_TRUE(clone->GetDeleteSource());
    EXPECT_EQ(clone->GetSourcePath(), "/home/pat/log.txt");
    EXPECT_EQ(Written(*clone), Written(a));
}

TEST(AttachmentStore, DefaultsOfANewDescription)
{
    CAttachment a;
    // In order: version 2, kind 1, no flags, an empty name, question marks for both codes, zero
    // for both times, the size and the reference, and an empty stored name. The zero reference is
    // what makes IsStored false.
    EXPECT_EQ(Written(a), Bytes().u16(2).u16(1).u16(0).u8(0).raw("????").raw("????").u32(0).u32(0).u32(0).u32(0).u8(0).b);
    EXPECT_FALSE(a.IsStored());
}

TEST(AttachmentStore, DamagedImagesAreRefusedAndChangeNothing)
{
    CAttachment kept;
    kept.SetFileName("kept.txt");
    const auto keptImage = Written(kept);

    // Reads into a copy of kept, so a field changed before the exception would show as a
    // difference from keptImage. A thrown value of another type is not caught here and fails the
    // test.
    auto refuse = [&](const std::vector<uint8_t>& image, uint32_t status) {
        CAttachment a = kept;
        CMemFile file(image);
        try {
            a.Read(file);
            ADD_FAILURE() << "a damaged image was taken";
        } catch (uint32_t thrown) {
            EXPECT_EQ(thrown, status);
        }
        EXPECT_EQ(Written(a), keptImage);
    };
    // These versions lie on both sides of the known 1 and 2 and are refused for the number alone,
    // with another status than a short image gets.
    for (uint16_t version : {0, 3, 0xFFFF})
        refuse(Image(version, "x", "00000001.dat").b, kStatusAssert);
    const auto image = Image(2, "name.bin", "00000001.dat").b;
    // Cuts the image at every length from 0 to one byte short of whole, so the break falls inside
    // and between all fields. The full length is left out because it is valid.
    for (size_t n = 0; n < image.size(); ++n) {
        SCOPED_TRACE(n);
        refuse(std::vector<uint8_t>(image.begin(), image.begin() + long(n)), kStatusVersion);
    }
}

TEST(AttachmentStore, OverlongStoredNamesAreCutToTheField)
{
    // Both lengths exceed the 63 characters that are kept. The reader must still step over all 100
    // and 70 bytes, or the fields after the name would be read from the middle of it.
    Bytes b = Image(2, std::string(100, 'n'), std::string(70, 's'));
    uint64_t position = 0;
    CAttachment a = ReadImage(b.b, &position);
    EXPECT_EQ(position, b.b.size());
    EXPECT_EQ(a.GetFileName(), std::string(63, 'n'));
    EXPECT_EQ(a.GetStoredFileName().size(), 63u);
    // And never stored longer than it.
    EXPECT_EQ(Written(a)[6], 63);
}

// ---- names from outside ---------------------------------------------------------

TEST(AttachmentNames, NamesFromOutsideBecomePlainFileNames)
{
    // Both slash and backslash end a folder part and what follows the last of them is kept, so a
    // name that ends in a slash leaves nothing. One or two dots alone become empty, control
    // characters such as newline and 0x7F are dropped, and the leading dot of .profile stays.
    const std::pair<std::string, std::string> cases[] = {
        {"report.txt", "report.txt"},
        {"../../etc/passwd", "passwd"},
        {"/etc/cron.d/job", "job"},
        {"C:\\Users\\pat\\shot.png", "shot.png"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"..", ""},
        {".", ""},
        {"dir/", ""},
        {"new\nline\x7F.txt", "newline.txt"},
        {".profile", ".profile"},
    };
    for (const auto& [name, plain] : cases) {
        EXPECT_EQ(CAttachment::PlainFileName(name), plain) << name;
        CAttachment a;
        a.SetFileName(name);
        EXPECT_EQ(a.GetFileName(), plain);
    }
    // Reading does not reduce the name, so code that builds a path has to ask GetPlainFileName and
    // not GetFileName.
    CAttachment read = ReadImage(Image(2, "../../x/evil.sh", "").b);
    EXPECT_EQ(read.GetFileName(), "../../x/evil.sh");  // kept as stored
    EXPECT_EQ(read.GetPlainFileName(), "evil.sh");      // but never used so
}

TEST(AttachmentNames, OnlyNumberedFolderFilesAreUsed)
{
    // The accepted form is eight digits and .dat in lower case with nothing before or after; seven
    // or nine digits, a letter among them or a folder part make it fail.
    EXPECT_TRUE(CAttachment::IsFolderFileName("00000001.dat"));
    EXPECT_TRUE(CAttachment::IsFolderFileName("99999999.dat"));
    for (const char* bad : {"", "0000001.dat", "000000001.dat", "0000000a.dat", "00000001.DAT", "00000001.da",
                            "../00001.dat", "/tmp/1.dat", "00000001.dat/"})
        EXPECT_FALSE(CAttachment::IsFolderFileName(bad)) << bad;

    // Numbers are padded with zeros to eight digits, which gives the range 1 to 99999999. 0 and
    // 100000000, which would need a ninth digit, give an empty name.
    EXPECT_EQ(CAttachment::FolderFileName(1), "00000001.dat");
    EXPECT_EQ(CAttachment::FolderFileName(2), "00000002.dat");
    EXPECT_EQ(CAttachment::FolderFileName(99999999), "99999999.dat");
    EXPECT_EQ(CAttachment::FolderFileName(0), "");
    EXPECT_EQ(CAttachment::FolderFileName(100000000), "");

    CAttachment a;
    std::string path = "untouched";
    // Nothing is stored yet, so there is no path to give.
    EXPECT_FALSE(a.GetFolderFilePath("/p/att/", path));
    EXPECT_FALSE(a.SetStoredInFolder("../../home/pat/.bashrc"));
    EXPECT_FALSE(a.IsStored());
    EXPECT_TRUE(a.SetStoredInFolder("00000007.dat"));
    EXPECT_TRUE(a.GetFolderFilePath("/p/att/", path));
    // Folder and name are joined without a separator, so the folder has to bring its own slash at
    // the end; an empty folder is refused.
    EXPECT_EQ(path, "/p/att/00000007.dat");
    EXPECT_FALSE(a.GetFolderFilePath("", path));

    // A stored name read from a file that is no folder file name is refused.
    CAttachment evil = ReadImage(Image(2, "x", "../../../etc/passwd").b);
    // IsInFolder is true even with an unusable name, so callers must go by the result of
    // GetFolderFilePath, which leaves path untouched when it refuses this name.
    EXPECT_TRUE(evil.IsInFolder());
    path = "untouched";
    EXPECT_FALSE(evil.GetFolderFilePath("/p/att/", path));
    EXPECT_EQ(path, "untouched");

    // 0 means not stored and kAttachmentInFolder means the folder, so neither can be the reference
    // of an entry in the project file.
    EXPECT_FALSE(a.SetStoredInProjectFile(0));
    EXPECT_FALSE(a.SetStoredInProjectFile(kAttachmentInFolder));
    EXPECT_TRUE(a.SetStoredInProjectFile(12));
    // Moving to the project file drops the folder name 00000007.dat set above.
    EXPECT_EQ(a.GetStoredFileName(), "");
    a.ClearStorage();
    EXPECT_FALSE(a.IsStored());
}

// ---- files ----------------------------------------------------------------------------

TEST(AttachmentFiles, SetFromFileDescribesTheFile)
{
    CTempDir dir;
    const std::string path = dir.File("notes from pat.txt");
    MakeFile(path, std::vector<uint8_t>(321, 'x'));

    CAttachment a;
    // The delete flag and the reference are set first so that the checks below can show
    // SetFromFile clearing what belonged to the earlier file.
    a.SetDeleteSource(true);
    a.SetStoredInProjectFile(5);
    a.SetFromFile(path);
    EXPECT_EQ(a.GetSourcePath(), path);
    EXPECT_EQ(a.GetFileName(), "notes from pat.txt");
    EXPECT_EQ(a.GetSize(), 321u);
    EXPECT_EQ(a.GetDataKind(), kAttachmentDataPlain);
    EXPECT_EQ(a.GetTypeCode(), kAttachmentUnknownCode);
    EXPECT_EQ(a.GetCreatorCode(), kAttachmentUnknownCode);
    // The time depends on the run, so the checks just rule out 0 and all ones.
    EXPECT_NE(a.GetModified(), 0u);
    EXPECT_NE(a.GetModified(), 0xFFFFFFFFu);
    EXPECT_FALSE(a.IsStored());
    EXPECT_FALSE(a.GetDeleteSource());

    CAttachment missing;
    missing.SetFileName("before");
    EXPECT_THROW(missing.SetFromFile(dir.File("no such file")), CFileException);
    EXPECT_EQ(missing.GetFileName(), "before");
}

// Puts the two fork lengths of a MacBinary header over a running pattern. total must be at least
// 91, since the second length fills bytes 87 to 90.
std::vector<uint8_t> MacBinary(uint32_t dataFork, uint32_t resourceFork, size_t total)
{
    std::vector<uint8_t> data(total);
    // Steps of 7 run through 256 different values before they repeat, so a copy that starts at 0
    // instead of 128 cannot match by chance.
    for (size_t i = 0; i < total; ++i)
        data[i] = uint8_t(i * 7);
    auto put = [&](size_t at, uint32_t v) {
        // High byte first: 1000 is 0x3E8 and becomes 00 00 03 E8.
        data[at] = uint8_t(v >> 24);
        data[at + 1] = uint8_t(v >> 16);
        data[at + 2] = uint8_t(v >> 8);
        data[at + 3] = uint8_t(v);
    };
    put(83, dataFork);
    put(87, resourceFork);
    return data;
}

TEST(AttachmentFiles, WriteFileTakesTheMacBinaryHeaderOffOnlyWhenItIsOne)
{
    // offset and length name the part of data that must arrive in the file. The 128-byte header
    // comes off when the kind is MacBinary, the resource fork is 0, the data fork is not 0 and 128
    // plus the data fork fits into the data. A fork of 1001 in 1128 bytes would need 1129, so
    // everything is written; a fork of 1000 in 1178 bytes fits and the last 50 are dropped.
    struct Case {
        const char* what;
        uint16_t kind;
        std::vector<uint8_t> data;
        size_t offset;
        size_t length;
    } cases[] = {
        {"data fork alone", kAttachmentDataMacBinary, MacBinary(1000, 0, 128 + 1000 + 50), 128, 1000},
        {"data fork filling the rest", kAttachmentDataMacBinary, MacBinary(1000, 0, 1128), 128, 1000},
        {"with a resource fork", kAttachmentDataMacBinary, MacBinary(1000, 10, 1138), 0, 1138},
        {"data fork longer than the data", kAttachmentDataMacBinary, MacBinary(1001, 0, 1128), 0, 1128},
        {"empty data fork", kAttachmentDataMacBinary, MacBinary(0, 0, 500), 0, 500},
        {"shorter than a header", kAttachmentDataMacBinary, std::vector<uint8_t>(127, 1), 0, 127},
        {"plain bytes", kAttachmentDataPlain, MacBinary(1000, 0, 1128), 0, 1128},
    };
    CTempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAttachment a;
        a.SetDataKind(c.kind);
        const std::string path = dir.File("out" + std::to_string(++n));
        const std::vector<uint8_t> given = c.data;
        ASSERT_EQ(a.WriteFile(path, c.data.data(), uint32_t(c.data.size())), 0);
        EXPECT_EQ(ReadFileBytes(path), std::vector<uint8_t>(c.data.begin() + long(c.offset),
                                                        c.data.begin() + long(c.offset + c.length)));
        // The header must be skipped and not removed in place, since the data belongs to the
        // caller.
        EXPECT_EQ(c.data, given);
    }
}

TEST(AttachmentFiles, ExtractedFilesAreNewAndNotExecutable)
{
    CTempDir dir;
    CAttachment a;
    a.SetDataKind(kAttachmentDataPlain);
    const std::vector<uint8_t> data = {1, 2, 3};
    const std::string path = dir.File("new.bin");
    // With the mask at 0 the bits on disk are the ones the file was created with; a mask could
    // clear an execute bit and hide it. The call in between uses EXPECT because an ASSERT would
    // return with the mask still at 0.
    const mode_t old = umask(0);
    EXPECT_EQ(a.WriteFile(path, data.data(), 3), 0);
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);

    // An existing file is never overwritten.
    const std::string existing = dir.File("existing.txt");
    MakeFile(existing, {'k', 'e', 'e', 'p'});
    EXPECT_EQ(a.WriteFile(existing, data.data(), 3), 1);
    EXPECT_EQ(ReadFileBytes(existing), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // Nor a link planted where the file would go.
    const std::string target = dir.File("target.txt");
    MakeFile(target, {'t'});
    ASSERT_EQ(symlink(target.c_str(), dir.File("link.bin").c_str()), 0);
    // The link itself counts as an existing file, so the call fails and does not write through to
    // the target.
    EXPECT_EQ(a.WriteFile(dir.File("link.bin"), data.data(), 3), 1);
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'t'}));

    EXPECT_EQ(a.WriteFile(dir.File("no dir/x"), data.data(), 3), 1);
    // A null pointer is an error when bytes are announced, but with length 0 it is accepted and an
    // empty file is made.
    EXPECT_EQ(a.WriteFile(dir.File("null.bin"), nullptr, 3), 1);
    EXPECT_EQ(a.WriteFile(dir.File("empty.bin"), nullptr, 0), 0);
    EXPECT_TRUE(ReadFileBytes(dir.File("empty.bin")).empty());
}

// Files that fail on their first write.
class CFailingWrites : public IFileSystem {
public:
    // Construction goes through CDiskFile unchanged and just Write is replaced, so the failure
    // comes after the file has been opened.
    class CFailingFile : public CDiskFile {
    public:
        using CDiskFile::CDiskFile;
        void Write(const void*, uint32_t) override
        {
            throw CFileException(CFileException::diskFull, ENOSPC, GetPath());
        }
    };
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CFailingFile>(path, mode);
    }
};

TEST(AttachmentFiles, AFailedWriteLeavesNoFileBehind)
{
    CTempDir dir;
    CFailingWrites failing;
    CServiceGuard failingGuard(SetFileSystem, &failing);
    CAttachment a;
    const std::vector<uint8_t> data(10, 9);
    const std::string path = dir.File("half.bin");
    EXPECT_EQ(a.WriteFile(path, data.data(), 10), 1);
    // Exists below has to be answered by the former file system, so the guard is undone first.
    failingGuard.Restore();
    EXPECT_FALSE(FileSystem().Exists(path));
}

TEST(AttachmentFiles, ReadFileTakesExactlyTheRecordedSize)
{
    CTempDir dir;
    const std::string path = dir.File("source.bin");
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    MakeFile(path, bytes);

    CAttachment a;
    a.SetFromFile(path);
    std::vector<uint8_t> data;
    // 99 makes it visible that ReadFile sets the size itself.
    uint32_t size = 99;
    EXPECT_EQ(a.ReadFile(data, size), 0);
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(data, bytes);

    // The file grew: the recorded size is read.
    a.SetSize(100);
    EXPECT_EQ(a.ReadFile(data, size), 0);
    EXPECT_EQ(data, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));

    // The file shrank: a short read is an error.
    a.SetSize(301);
    // 301 bytes are asked of a file of 300. None of those that could be read are handed out: data
    // is emptied and size becomes 0.
    EXPECT_EQ(a.ReadFile(data, size), 1);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(size, 0u);
    // A huge recorded size of a small file allocates nothing.
    a.SetSize(0xFFFFFFF0u);
    EXPECT_EQ(a.ReadFile(data, size), 1);

    a.SetSourcePath(dir.File("gone.bin"));
    // A size of 1 replaces the huge one, which leaves the missing file as the reason for the
    // error.
    a.SetSize(1);
    EXPECT_EQ(a.ReadFile(data, size), 1);
    EXPECT_TRUE(data.empty());
}

}  // namespace
