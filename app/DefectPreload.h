// The defects of the project named at the program's start, read on a
// thread of their own while the windows are made: opening that project
// takes them in place of reading its defects again, when its defect table
// is still what the thread read. Anything the thread could not read whole
// (a damaged record, an older image, a file it could not open) leaves the
// defects to the open's own load, which tells the user as always.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "store/FileFormat.h"

class CDBDocBase;
class CDBEngine;
class CDefect;
class CDefectTable;

class CDefectPreload {
public:
    // Starts the thread.
    explicit CDefectPreload(std::string path);
    // Stops the thread at its next defect and waits for it; defects nobody
    // took are freed.
    ~CDefectPreload();
    CDefectPreload(const CDefectPreload&) = delete;
    CDefectPreload& operator=(const CDefectPreload&) = delete;

    // Waits until the thread is done with the file.
    void Wait();
    // Waits at most ms milliseconds; true when the thread is done.
    bool WaitFor(uint32_t ms);
    // Frees what nobody took: the project opened was another, or its open
    // ended early.
    void Discard();
    // Once: the thread's defects into the empty table of the document that
    // opened the file at path, when the file is the one the thread read and
    // its defect table unchanged since (checked holding the table alone).
    // False, nothing taken, when the table is to be loaded as usual.
    bool TakeInto(const std::string& path, CDBEngine& engine, CDefectTable& table, CDBDocBase& doc);
    // Whether an open took the thread's defects.
    bool WasTaken() const { return m_tookOver; }

private:
    class COwner;
    void Run();
    // True when every defect was read whole.
    bool Read();

    const std::string m_path;
    std::unique_ptr<COwner> m_owner;  // what the defects answer to until taken
    std::vector<std::unique_ptr<CDefect>> m_defects;
    // Per defect: it holds records of its own that answer to its owner.
    std::vector<uint8_t> m_holdsRecords;
    std::optional<FileIdentity> m_identity;
    // The defect table's state as the thread read it.
    dbfmt::DirEntry m_entry;
    std::vector<dbfmt::IndexEntry> m_index;
    bool m_ready = false;
    bool m_taken = false;     // spent: taken, refused or discarded
    bool m_tookOver = false;  // taken
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_doneSignal;
    bool m_done = false;  // under m_mutex
    std::thread m_thread;
};

// The load of this start, if any (the program's entry sets it; opening a
// project asks it). The caller keeps ownership; nullptr for none.
CDefectPreload* DefectPreload();
void SetDefectPreload(CDefectPreload* preload);
