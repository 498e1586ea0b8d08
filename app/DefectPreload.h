// The defects of the project named at the program's start, read on threads
// of their own while the windows are made: opening that project takes them
// in place of reading its defects again, when its defect table is still
// what the threads read. Anything they could not read whole (a damaged
// record, an older image, a file they could not open) leaves the defects
// to the open's own load, which tells the user as always.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "store/DBEngine.h"
#include "store/FileFormat.h"

class CDBDocBase;
class CDefect;
class CDefectTable;

class CDefectPreload {
public:
    // Starts the reading threads: builders of them at most, each with a
    // stretch of the defects; 0 picks a number for this machine, which
    // leaves small projects to fewer. growHeaps false (for measuring):
    // the builders' heaps grow as they go.
    explicit CDefectPreload(std::string path, unsigned builders = 0, bool growHeaps = true);
    // Stops the threads at their next defects and waits for them; defects
    // nobody took are freed.
    ~CDefectPreload();
    CDefectPreload(const CDefectPreload&) = delete;
    CDefectPreload& operator=(const CDefectPreload&) = delete;

    // Waits until the threads are done with the file.
    void Wait();
    // Waits at most ms milliseconds; true when the threads are done.
    bool WaitFor(uint32_t ms);
    // Frees what nobody took: the project opened was another, or its open
    // ended early.
    void Discard();
    // Once: the threads' defects into the empty table of the document whose
    // engine opened the file, made that document's, when the file is the
    // one they read (the descriptor they read through is the file at the
    // path) and its header, length, defect table and the checksums its
    // images' headers hold are unchanged since (checked holding the table
    // alone, after any log-on). False, nothing taken, when the
    // table is to be loaded as usual.
    bool TakeInto(CDBEngine& engine, CDefectTable& table, CDBDocBase& doc);
    // Whether an open took the threads' defects.
    bool WasTaken() const { return m_tookOver; }
    // The highest defect number among the defects taken.
    uint32_t HighestNumber() const { return m_highest; }

private:
    class COwner;
    void Run();
    // True when every defect was read whole.
    bool Read();
    // One builder: the defects at positions first to last, read through
    // engine, built on a heap grown ahead by about heap bytes.
    void Build(CDBEngine& engine, uint32_t first, uint32_t last, size_t heap);
    // A builder of its own for no fewer defects than this.
    static constexpr uint32_t kLeastEach = 2000;

    const std::string m_path;
    const unsigned m_builders;
    const bool m_fewPerBuilder;  // a builder for as few as one defect
    const bool m_growHeaps;
    std::unique_ptr<COwner> m_owner;  // what the defects answer to until taken
    // By position - 1. Each slot is written by the builder whose stretch holds it.
    std::vector<std::unique_ptr<CDefect>> m_defects;
    // The file read, kept open until the take so that no other file can
    // take its identity meanwhile.
    std::unique_ptr<CDiskFile> m_held;
    // The file and its defect table as the threads read them.
    CDBEngine::FileState m_file;
    dbfmt::DirEntry m_entry;
    std::vector<dbfmt::IndexEntry> m_index;
    // The record headers' checksums of the images read, by position - 1
    // (each written by the builder whose stretch holds it).
    std::vector<uint16_t> m_sums;
    // m_index's positions in file order, sorted here so that the open's
    // check does not sort them under its hold.
    std::vector<uint32_t> m_fileOrder;
    uint32_t m_highest = 0;
    bool m_ready = false;
    bool m_taken = false;     // spent: taken, refused or discarded
    bool m_tookOver = false;  // taken
    std::atomic<bool> m_stop{false};
    // What the builders share while the file is read.
    std::atomic<bool> m_failed{false};
    std::atomic<uint32_t> m_highestSeen{0};
    std::mutex m_mutex;
    std::condition_variable m_doneSignal;
    bool m_done = false;  // under m_mutex
    std::thread m_thread;
};

// The load of this start, if any (the program's entry sets it; opening a
// project asks it). The caller keeps ownership; nullptr for none.
CDefectPreload* DefectPreload();
void SetDefectPreload(CDefectPreload* preload);
