/*
 * Exercises the disk file, the in-memory file and the path helpers, with real files in a temporary
 * directory made afresh by each test that needs one. The lock tests ask through a second handle on
 * the same path, or from another process, because a handle does not report its own locks. In each
 * of them the file is created first, since the shared and read-only opens expect it to exist.
 */
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

TEST(DiskFile, PositionedReadWriteAndLengthFromFstat)
{
    CTempDir dir;
    CDiskFile a(dir.File("f"), CDiskFile::createNew);
    const uint8_t data[] = {1, 2, 3, 4, 5};
    a.WriteAt(0x100000000ull, data, 5);  // past 4 GiB: a sparse 64-bit offset
    EXPECT_EQ(a.Length(), 0x100000005ull);

    CDiskFile b(dir.File("f"), CDiskFile::readWriteShared);
    uint8_t back[8] = {};
    // Eight bytes are asked for, but the file ends at 0x100000005, so five come back and back[4]
    // is the last byte written.
    EXPECT_EQ(b.ReadAt(0x100000000ull, back, 8), 5u);  // short only at the end
    EXPECT_EQ(back[4], 5);
    b.Truncate(3);
    EXPECT_EQ(a.Length(), 3u);  // the other handle sees it at once
}

TEST(DiskFile, CreateNewRefusesAnExistingFileAndOpenReportsMissingOnes)
{
    CTempDir dir;
    { CDiskFile f(dir.File("f"), CDiskFile::createNew); }
    try {
        CDiskFile again(dir.File("f"), CDiskFile::createNew);
        // FAIL() returns from the test instead of throwing, so the handler below cannot swallow
        // it.
        FAIL();
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::alreadyExists);
    }
    try {
        CDiskFile missing(dir.File("nope"), CDiskFile::readOnly);
        FAIL();
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
}

TEST(DiskFile, TwoHandlesInOneProcessExcludeEachOther)
{
    CTempDir dir;
    CDiskFile a(dir.File("f"), CDiskFile::createNew);
    CDiskFile b(dir.File("f"), CDiskFile::readWriteShared);

    EXPECT_TRUE(a.TryLockByte(128));
    EXPECT_FALSE(a.IsByteLockedByOther(128));  // its own lock is not seen
    EXPECT_TRUE(b.IsByteLockedByOther(128));
    EXPECT_FALSE(b.TryLockByte(128));
    // The false argument asks for a shared lock, which is refused as well because a holds the byte
    // exclusively.
    EXPECT_FALSE(b.TryLockByte(128, false));
    EXPECT_TRUE(b.TryLockByte(129));  // other bytes are free

    a.UnlockByte(128);
    EXPECT_FALSE(b.IsByteLockedByOther(128));
    EXPECT_TRUE(b.TryLockByte(128));

    // A range is taken when any byte of it is, shared locks too; only by others.
    EXPECT_TRUE(a.TryLockByte(278, false));
    // The second argument is a length: 20 bytes from 259 end at 278, the locked byte, while 19 end
    // at 277 and a range from 279 starts just after it.
    EXPECT_TRUE(b.IsByteLockedByOther(259, 20));
    EXPECT_FALSE(b.IsByteLockedByOther(259, 19));
    EXPECT_FALSE(b.IsByteLockedByOther(279, 20));
    EXPECT_FALSE(a.IsByteLockedByOther(259, 20));
    a.UnlockByte(278);
    EXPECT_FALSE(b.IsByteLockedByOther(259, 20));

    // Shared locks coexist but exclude an exclusive one.
    EXPECT_TRUE(a.TryLockByte(300, false));
    EXPECT_TRUE(b.TryLockByte(300, false));
    a.UnlockByte(300);
    // a has given up its own shared lock, but b still holds one, and that alone refuses the
    // exclusive request.
    EXPECT_FALSE(a.TryLockByte(300));
}

TEST(DiskFile, ClosingAnotherHandleKeepsOurLocks)
{
    CTempDir dir;
    CDiskFile a(dir.File("f"), CDiskFile::createNew);
    ASSERT_TRUE(a.TryLockByte(10));
    {
        CDiskFile other(dir.File("f"), CDiskFile::readOnly);
    }  // a classic per-process lock would be dropped here
    CDiskFile b(dir.File("f"), CDiskFile::readWriteShared);
    EXPECT_TRUE(b.IsByteLockedByOther(10));
}

TEST(DiskFile, ForkedChildsLockIsGoneOnceItExits)
{
    // Closed again before the fork, so that child and parent each open the path themselves and
    // share no inherited handle.
    CTempDir dir;
    { CDiskFile f(dir.File("f"), CDiskFile::createNew); }
    // Two pipes order the processes: ready tells the parent how the child's lock attempt went, and
    // release keeps the child alive, holding the lock, until the parent has looked.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        CDiskFile child(dir.File("f"), CDiskFile::readWriteShared);
        const char ok = child.TryLockByte(5) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);  // no unlock, no close: the kernel must drop the lock
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    CDiskFile parent(dir.File("f"), CDiskFile::readWriteShared);
    EXPECT_TRUE(parent.IsByteLockedByOther(5));
    EXPECT_FALSE(parent.TryLockByte(5));
    (void)!::write(release[1], "x", 1);
    // The parent waits before asking again, as the lock is sure to be gone only once the child has
    // ended.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_FALSE(parent.IsByteLockedByOther(5));
    EXPECT_TRUE(parent.TryLockByte(5));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

TEST(MemFile, BehavesLikeAFile)
{
    CMemFile m;
    m.Write("abc", 3);
    m.Seek(1, CFile::begin);
    m.Write("XYZ", 3);
    // XYZ overwrites b and c and adds one byte, so the length grows from 3 to 4, not to 6.
    EXPECT_EQ(m.GetLength(), 4u);
    m.SeekToBegin();
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 4u);
    EXPECT_STREQ(buf, "aXYZ");
    EXPECT_EQ(m.Read(buf, 8), 0u);
    m.Seek(10, CFile::begin);  // a write past the end fills with zeros
    // With the length at 4 and the position at 10, bytes 4 to 9 become zeros and q lands at 10,
    // giving 11 bytes.
    m.Write("q", 1);
    EXPECT_EQ(m.GetLength(), 11u);
    EXPECT_EQ(m.Bytes()[5], 0);
    // The position is 11 after the write, so going back 20 would land before the start.
    EXPECT_THROW(m.Seek(-20, CFile::current), CFileException);
}

TEST(FileSystem, UniqueFilesBesideAPathNeverCollide)
{
    CTempDir dir;
    auto a = FileSystem().CreateUniqueBeside(dir.File("p.ovr"), ".tmp");
    auto b = FileSystem().CreateUniqueBeside(dir.File("p.ovr"), ".tmp");
    EXPECT_NE(a->GetPath(), b->GetPath());
    EXPECT_EQ(PathDirectory(a->GetPath()), dir.Path());
    // Only the last extension is dropped; earlier dots belong to the title.
    EXPECT_EQ(PathTitle("/x/y/my.project.ovr"), "my.project");
    EXPECT_EQ(PathFileName("/x/y/z.ovr"), "z.ovr");
    EXPECT_EQ(PathDirectory("z.ovr"), "");
}
