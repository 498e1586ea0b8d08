// A file system double for crash tests: it counts the writes made through
// every file it opens (and renames), and at a chosen write ends the
// process before it, ends it after half of it, fails it, or lets it land
// and loses every later write and flush without a word. It can also
// keep a journal of every write, flush and rename, from which the states a
// power loss may leave are rebuilt.
#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <string>
#include <vector>

class CCrashFileSystem : public IFileSystem {
public:
    enum class Mode {
        count,   // only count
        stop,    // the process ends at the chosen write, before it
        tear,    // the first half of the chosen write lands (cut at a 4-byte word), then the process ends
        fail,    // the chosen write fails with EIO; later writes succeed
        failSync,  // the chosen flush (counted apart) fails with EIO; later ones succeed
        failFrom,  // the chosen write and every later write and flush fail: a disk that died
        journal, // every write, flush and rename is kept in the journal
        // The chosen write lands; every later write and flush is lost and
        // reported done: an instance that died right after it, as the others
        // see it, while the test goes on in this process.
        cutAfter,
        // The chosen write is lost and reported done, later writes land,
        // and the process ends at the next flush: a power loss that kept
        // the later writes of one flush interval without that one.
        dropThenStop,
    };
    // The exit status of a process that the double ended.
    static constexpr int kCrashExit = 77;

    struct Event {
        enum Kind { write, truncate, sync, rename } kind;
        std::string path;   // the name the file was opened under; for a rename, its source
        std::string target; // a rename's target
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };

    explicit CCrashFileSystem(Mode mode = Mode::count, uint64_t at = 0) : m_mode(mode), m_at(at) {}

    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override;
    bool Rename(const std::string& from, const std::string& to) override;
    void RenameNoReplace(const std::string& from, const std::string& to) override;

    // A new choice for the files already open through the double too, for
    // instance the m_at-th write from now: Arm(mode, Writes() + n).
    void Arm(Mode mode, uint64_t at)
    {
        m_mode = mode;
        m_at = at;
    }

    uint64_t Writes() const { return m_writes; }
    // Moves the chosen write (for one counted from now: Writes() + n).
    void SetAt(uint64_t at) { m_at = at; }
    // Whether the cut has come: later writes and flushes are lost.
    bool IsCut() const { return m_mode == Mode::cutAfter && m_writes >= m_at && m_at != 0; }
    uint64_t Syncs() const { return m_syncs; }
    uint64_t Failures() const { return m_failures; }
    const std::vector<Event>& Journal() const { return m_journal; }

    // Called by the files: true when the write is to go ahead (landing says
    // how much of it lands, of a refused one too).
    bool BeforeWrite(const std::string& path, uint64_t offset, const void* data, uint64_t n, uint64_t& landing,
                     bool truncate = false);
    // Called by the files before a flush: false when it is to fail.
    bool BeforeSync();
    void AfterSync(const std::string& path);

private:
    Mode m_mode;
    uint64_t m_at;  // 1-based number of the chosen write
    uint64_t m_writes = 0;
    uint64_t m_syncs = 0;
    uint64_t m_failures = 0;
    bool m_dropped = false;
    std::vector<Event> m_journal;
};
