/*
 * Every file opened here holds a reference to the one double, so writes to different files run on
 * a single count and the double must outlive them. Before touching the disk a file asks
 * BeforeWrite, which counts the write, then lets it go ahead, refuses it or throws, and sets how
 * many bytes land. The file carries that out and ends the process on a refusal. Flushes have their
 * own count and never reach the disk.
 */
#include "tests/support/CrashFileSystem.h"

#include <cerrno>
#include <unistd.h>

namespace {

class CCrashFile : public CDiskFile {
public:
    CCrashFile(const std::string& path, OpenMode mode, CCrashFileSystem& fs) : CDiskFile(path, mode), m_fs(fs) {}

    void WriteAt(uint64_t offset, const void* buffer, uint64_t n) override
    {
        // Returning normally makes the caller believe the write landed; BeforeWrite is still
        // called so that Writes() keeps counting.
        if (m_fs.IsCut()) {
            (void)m_fs.BeforeWrite(GetPath(), offset, buffer, n, n);  // counted, lost
            return;
        }
        uint64_t landing = n;
        // A refused write may still land in part, so the landing bytes go out before the exit.
        // _exit runs no destructors, so nothing is tidied up on the way, as in a kill.
        if (!m_fs.BeforeWrite(GetPath(), offset, buffer, n, landing)) {
            if (landing)
                CDiskFile::WriteAt(offset, buffer, landing);
            ::_exit(CCrashFileSystem::kCrashExit);
        }
        if (landing)
            CDiskFile::WriteAt(offset, buffer, landing);
    }
    void Truncate(uint64_t length) override
    {
        // A truncation has no bytes to count, so landing serves as a flag here: dropThenStop sets
        // it to 0 and the file keeps its length.
        uint64_t landing = 1;  // 0 once dropped
        if (m_fs.IsCut())
            return;
        if (!m_fs.BeforeWrite(GetPath(), length, nullptr, 0, landing, true))
            ::_exit(CCrashFileSystem::kCrashExit);
        if (landing)
            CDiskFile::Truncate(length);
    }
    void Sync() override
    {
        if (m_fs.IsCut())
            return;
        if (!m_fs.BeforeSync())
            throw CFileException(CFileException::hardIO, EIO, GetPath());
        // An ended process loses nothing the system holds, and power losses
        // are rebuilt from the journal: the flush itself is not needed.
        m_fs.AfterSync(GetPath());
    }
    void StartWriteback(uint64_t, uint64_t) override {}

private:
    CCrashFileSystem& m_fs;
};

}  // namespace

std::unique_ptr<CDiskFile> CCrashFileSystem::Open(const std::string& path, CDiskFile::OpenMode mode)
{
    return std::make_unique<CCrashFile>(path, mode, *this);
}

bool CCrashFileSystem::BeforeWrite(const std::string& path, uint64_t offset, const void* data, uint64_t n,
                                   uint64_t& landing, bool truncate)
{
    ++m_writes;
    if (m_mode == Mode::journal) {
        Event e{truncate ? Event::truncate : Event::write, path, {}, offset, {}};
        if (n)
            e.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
        m_journal.push_back(std::move(e));
        return true;
    }
    if (m_mode == Mode::failFrom && m_writes >= m_at) {
        ++m_failures;
        throw CFileException(CFileException::hardIO, EIO, path);
    }
    // The count is raised before this test, so the first write is number 1 and an m_at of 0
    // matches none.
    if (m_writes != m_at)
        return true;
    switch (m_mode) {
    case Mode::stop:
        landing = 0;
        return false;
    case Mode::tear:
        // Integer division rounds down to whole words: 10 bytes give 5, then 1 word, so 4 land;
        // under 8 bytes nothing lands.
        landing = n / 2 / 4 * 4;
        return false;
    case Mode::fail:
        ++m_failures;
        throw CFileException(CFileException::hardIO, EIO, path);
    case Mode::dropThenStop:
        m_dropped = true;
        landing = 0;
        return true;
    default:
        return true;
    }
}

bool CCrashFileSystem::BeforeSync()
{
    ++m_syncs;
    if (m_mode == Mode::dropThenStop && m_dropped)
        ::_exit(kCrashExit);
    // failSync compares the flush count with m_at, failFrom the write count, so flushes before the
    // chosen write still succeed.
    if ((m_mode == Mode::failSync && m_syncs == m_at) || (m_mode == Mode::failFrom && m_writes >= m_at)) {
        ++m_failures;
        return false;
    }
    return true;
}

void CCrashFileSystem::AfterSync(const std::string& path)
{
    if (m_mode == Mode::journal)
        m_journal.push_back(Event{Event::sync, path, {}, 0, {}});
}

bool CCrashFileSystem::Rename(const std::string& from, const std::string& to)
{
    uint64_t landing = 0;
    if (m_mode == Mode::journal)
        m_journal.push_back(Event{Event::rename, from, to, 0, {}});
    else if (!BeforeWrite(to, 0, nullptr, 0, landing))
        ::_exit(kCrashExit);
    // The count must still stand at m_at: a rename after the lost write has raised it and is
    // carried out.
    if (m_mode == Mode::dropThenStop && m_dropped && m_writes == m_at)
        return true;  // the rename is the write lost
    return IFileSystem::Rename(from, to);
}

void CCrashFileSystem::RenameNoReplace(const std::string& from, const std::string& to)
{
    uint64_t landing = 0;
    if (m_mode == Mode::journal)
        m_journal.push_back(Event{Event::rename, from, to, 0, {}});
    else if (!BeforeWrite(to, 0, nullptr, 0, landing))
        ::_exit(kCrashExit);
    IFileSystem::RenameNoReplace(from, to);
}
