// Crashes and failed writes at every write of a scripted run of changes:
// the file left behind must open, load every table, hold every acknowledged
// change and show each change in flight either whole or not at all.
#include "tests/store/EngineTestSupport.h"
#include "store/BulkAdd.h"
#include "tests/support/CrashFileSystem.h"
#include "tests/support/ServiceGuard.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t kAttachments = FourCC("atch");
constexpr uint32_t kProducts = FourCC("prod");

using Table = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
using State = std::map<uint32_t, Table>;  // a kind present iff its table exists

struct Step {
    const char* name;
    std::function<uint32_t(CDBEngine&)> act;
    std::function<void(State&)> model;
    // The states a crash may leave part way, in order (a bulk add's group
    // lands table by table).
    std::vector<std::function<void(State&)>> between = {};
};

void Add(State& s, uint32_t kind, uint32_t id, std::vector<uint8_t> data)
{
    s[kind].emplace_back(id, std::move(data));
}

void Replace(State& s, uint32_t kind, uint32_t id, std::vector<uint8_t> data)
{
    for (auto& [i, d] : s[kind])
        if (i == id)
            d = std::move(data);
}

void Remove(State& s, uint32_t kind, uint32_t id)
{
    auto& t = s[kind];
    std::erase_if(t, [id](const auto& e) { return e.first == id; });
}

uint32_t AddExpecting(CDBEngine& e, uint32_t kind, const std::vector<uint8_t>& data, uint32_t expected)
{
    uint32_t id = 0;
    if (const uint32_t s = e.AddRecord(kind, data, id))
        return s;
    return id == expected ? 0u : uint32_t(dbUnknownError);
}

constexpr uint32_t kSeedDefects = 126;
// The seed's block deleted in ascending order: the ids from the first up
// to the end are deleted, and their slots repeat the record before them
// (46 slots, 552 bytes: across a sector boundary).
constexpr uint32_t kLongRunFirst = 25;
constexpr uint32_t kLongRunEnd = 70;
constexpr uint32_t kLongRunLive = kLongRunFirst - 1;

std::vector<uint8_t> SeedData(uint32_t i) { return Pattern(i, 20 + i % 40); }

// Files whose flushes cost nothing, for the checks of what a file holds.
class CNoFlushFile : public CDiskFile {
public:
    using CDiskFile::CDiskFile;
    void Sync() override {}
    void StartWriteback(uint64_t, uint64_t) override {}
};

class CNoFlushFileSystem : public IFileSystem {
public:
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CNoFlushFile>(path, mode);
    }
};

// What a run of steps leaves after crashes, failed writes and power
// losses, checked against the states the steps' models give.
class CrashRun : public EngineTest {
protected:
    void SetUp() override { workPath = Path("work.ovr"); }

    void FreshWorkFile()
    {
        std::filesystem::remove(workPath);
        std::filesystem::copy_file(seedPath, workPath);
    }

    // Runs the steps; ack is called after each one that succeeded and
    // failed with the status of the first one that did not. Returns the
    // number acknowledged.
    size_t RunSteps(const std::function<void(size_t)>& ack, const std::function<void(uint32_t)>& failed = {})
    {
        CDBEngine e;
        size_t done = 0;
        for (const Step& step : steps) {
            if (const uint32_t s = step.act(e)) {
                if (failed)
                    failed(s);
                break;
            }
            ++done;
            ack(done);
        }
        return done;
    }

    // The table contents as stored, or a failure text.
    static std::string LoadAll(CDBEngine& e, State& out)
    {
        out.clear();
        for (uint32_t kind : {kDefects, kPersons, kAttachments, kProducts}) {
            if (!e.FindTable(kind))
                continue;
            Table& t = out[kind];
            // As the record tables load: in exclusive mode.
            if (const uint32_t s = e.BeginExclusive(kind))
                return "exclusive " + std::to_string(s);
            uint32_t count = 0;
            uint32_t s = e.GetRecordCount(kind, count);
            if (s)
                return "count " + std::to_string(s);
            for (uint32_t p = 1; p <= count && s == 0; ++p) {
                std::vector<uint8_t> data;
                uint32_t id = 0;
                s = e.ReadRecordAt(kind, p, data, id);
                if (s)
                    return "read " + std::to_string(s) + " at " + std::to_string(p);
                t.emplace_back(id, std::move(data));
            }
            e.EndExclusive();
        }
        // The messages load too.
        uint32_t count = 0;
        if (const uint32_t s = e.GetRecordCount(FourCC("msgs"), count))
            return "messages " + std::to_string(s);
        for (uint32_t p = 1; p <= count; ++p) {
            std::vector<uint8_t> data;
            uint32_t id = 0;
            if (const uint32_t s = e.ReadRecordAt(FourCC("msgs"), p, data, id))
                return "message read " + std::to_string(s);
        }
        return "";
    }

    // How the file left after `acked` acknowledged steps compares: "" when
    // sound. A failure status other than dbMaybeStored must leave the
    // state before the failed step; *next tells whether the step in flight
    // is in the file.
    std::string Check(const std::string& path, size_t acked, uint32_t failure = 0, bool* next = nullptr)
    {
        // What is checked is what the file holds, not how soon it is durable.
        CNoFlushFileSystem noFlush;
        CServiceGuard noFlushGuard(SetFileSystem, &noFlush);
        State stored;
        {
            CDBEngine e;
            if (const uint32_t s = e.Open(path))
                return "open " + std::to_string(s);
            if (const std::string text = LoadAll(e, stored); !text.empty())
                return text;
            const bool old = stored == states[acked];
            const bool isNext = acked + 1 < states.size() && stored == states[acked + 1];
            const State* part = nullptr;
            if (acked < between.size())
                for (const State& b : between[acked])
                    if (stored == b)
                        part = &b;
            if (next)
                *next = !old && (isNext || part);
            if (!old && !isNext && !part)
                return "contents differ after " + std::to_string(acked) + " steps";
            if (!old && failure != 0 && failure != dbMaybeStored)
                return "status " + std::to_string(failure) + " but the change is in the file";
            const State base = old ? states[acked] : isNext ? states[acked + 1] : *part;
            // Logins and edit locks left by the dead instance are free, and
            // the next change mends what the crash left.
            if (const uint32_t s = e.LogIn(1))
                return "login " + std::to_string(s);
            if (const uint32_t s = e.LockRecord(kDefects, 8, 1))
                return "lock " + std::to_string(s);
            uint32_t id = 0;
            if (const uint32_t s = e.AddRecord(kDefects, Pattern(4242, 12), id))
                return "add " + std::to_string(s);
            // No id an acknowledged step stored is given again, also one
            // deleted since.
            for (size_t k = 0; k <= acked && k < states.size(); ++k)
                for (const auto& [given, data] : states[k][kDefects])
                    if (given >= id)
                        return "id " + std::to_string(given) + " given again";
            stored = base;
            Add(stored, kDefects, id, Pattern(4242, 12));
        }
        CDBEngine e;
        State again;
        if (const uint32_t s = e.Open(path))
            return "reopen " + std::to_string(s);
        if (const std::string text = LoadAll(e, again); !text.empty())
            return "after mending: " + text;
        if (again != stored)
            return "contents differ after mending";
        return "";
    }

    // Temporary copies that a killed backup or compaction left.
    size_t CopiesLeft() const
    {
        size_t n = 0;
        for (const auto& f : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = f.path().filename().string();
            n += name.rfind("work.ovr.", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
        }
        return n;
    }

    // What a failed write or flush returned against what a reopen found.
    struct Outcomes {
        std::map<std::string, int> rows;  // "<mode>: <status> -> <found>"
        void Add(const char* mode, uint32_t status, bool next)
        {
            if (status == 0)
                ++rows[std::string(mode) + ": every step acknowledged -> every change found"];
            else
                ++rows[std::string(mode) + ": returned " + std::to_string(status) + " -> found " +
                       (next ? "the change" : "the state before it")];
        }
        void Print() const
        {
            for (const auto& [row, n] : rows)
                std::printf("  %-60s %5d\n", row.c_str(), n);
        }
    };

    // One child process per write (or flush): it runs the steps through
    // the double, which ends it (or fails the write) at that write.
    void EveryWrite(CCrashFileSystem::Mode mode, uint64_t writes, int& checked, int& failures,
                    Outcomes* outcomes = nullptr)
    {
        for (uint64_t at = 1; at <= writes; ++at) {
            FreshWorkFile();
            int pipeFds[2];
            ASSERT_EQ(::pipe(pipeFds), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipeFds[0]);
                CCrashFileSystem fs(mode, at);
                CServiceGuard fsGuard(SetFileSystem, &fs);  // the child ends with _exit
                RunSteps(
                    [&](size_t) {
                        const uint8_t byte = 1;
                        (void)!::write(pipeFds[1], &byte, 1);
                    },
                    [&](uint32_t status) {
                        const uint8_t bytes[5] = {0xFF, uint8_t(status >> 24), uint8_t(status >> 16),
                                                  uint8_t(status >> 8), uint8_t(status)};
                        (void)!::write(pipeFds[1], bytes, sizeof bytes);
                    });
                ::_exit(0);  // after a failed step or the last one; nothing is closed
            }
            ::close(pipeFds[1]);
            std::vector<uint8_t> got;
            uint8_t buffer[64];
            for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;)
                if (n > 0)
                    got.insert(got.end(), buffer, buffer + n);
            ::close(pipeFds[0]);
            size_t acked = 0;
            uint32_t failure = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                if (got[i] == 1) {
                    ++acked;
                } else if (got[i] == 0xFF && i + 4 < got.size()) {
                    failure = LoadBig32(&got[i + 1]);
                    i += 4;
                }
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            bool next = false;
            std::string text = Check(workPath, acked, failure, &next);
            if (text.empty() && CopiesLeft() != 0)
                text = "a temporary copy is left after the open";
            ++checked;
            if (outcomes)
                outcomes->Add(mode == CCrashFileSystem::Mode::fail ? "failed write" : "failed flush", failure, next);
            if (!text.empty()) {
                ++failures;
                ADD_FAILURE() << "write " << at << " (" << (acked < steps.size() ? steps[acked].name : "end")
                              << "): " << text;
            }
        }
    }

    // A power loss keeps what was flushed and any choice of the writes
    // since. With a piece size, each write since is cut at multiples of it
    // (512-byte sectors, 4 KiB pages) and any piece may land without those
    // before it.
    void PowerLoss(uint64_t piece, int& checked, int& failures, size_t& eventCount)
    {
        FreshWorkFile();
        const auto seed = FileBytes(workPath);
        CCrashFileSystem journal(CCrashFileSystem::Mode::journal);
        CServiceGuard journalGuard(SetFileSystem, &journal);
        std::vector<size_t> ackedAt;  // journal length when each step was acknowledged
        ASSERT_EQ(RunSteps([&](size_t) { ackedAt.push_back(journal.Journal().size()); }), steps.size());
        journalGuard.Restore();
        const auto& events = journal.Journal();
        eventCount = events.size();

        using Image = std::vector<uint8_t>;
        // One piece of a write: the event and the byte range inside it.
        struct Piece {
            size_t event;
            uint64_t from, to;
        };
        auto apply = [&](Image& image, const Piece& p) {
            const CCrashFileSystem::Event& w = events[p.event];
            if (w.kind == CCrashFileSystem::Event::truncate) {
                image.resize(w.offset);
                return;
            }
            const uint64_t end = w.offset + p.to;
            if (image.size() < end)
                image.resize(end);
            std::copy(w.bytes.begin() + ptrdiff_t(p.from), w.bytes.begin() + ptrdiff_t(p.to),
                      image.begin() + ptrdiff_t(w.offset + p.from));
        };
        auto piecesOf = [&](size_t event) {
            const CCrashFileSystem::Event& w = events[event];
            std::vector<Piece> out;
            const uint64_t n = w.bytes.size();
            if (piece == 0 || w.kind == CCrashFileSystem::Event::truncate || n == 0) {
                out.push_back({event, 0, n});
                return out;
            }
            for (uint64_t from = 0; from < n;) {
                const uint64_t boundary = (w.offset + from) / piece * piece + piece;
                const uint64_t to = std::min(n, boundary - w.offset);
                out.push_back({event, from, to});
                from = to;
            }
            return out;
        };
        std::map<std::string, Image> durable{{workPath, seed}};
        std::map<std::string, std::vector<size_t>> pending;  // event numbers per file
        std::mt19937 random(13);
        const std::string lost = Path("lost.ovr");

        auto crashHere = [&](size_t position) {
            std::vector<size_t> writes;
            for (const auto& [path, list] : pending)
                writes.insert(writes.end(), list.begin(), list.end());
            std::sort(writes.begin(), writes.end());
            std::vector<Piece> all;
            std::vector<std::pair<size_t, size_t>> ranges;  // pieces of each write
            for (size_t w : writes) {
                const auto ps = piecesOf(w);
                ranges.emplace_back(all.size(), all.size() + ps.size());
                all.insert(all.end(), ps.begin(), ps.end());
            }
            std::vector<std::vector<bool>> subsets;
            const size_t m = all.size();
            if (m <= 5) {
                for (uint32_t bits = 0; bits < (1u << m); ++bits) {
                    std::vector<bool> keep(m);
                    for (size_t i = 0; i < m; ++i)
                        keep[i] = (bits >> i) & 1;
                    subsets.push_back(keep);
                }
            } else {
                subsets.push_back(std::vector<bool>(m, false));
                subsets.push_back(std::vector<bool>(m, true));
                for (size_t i = 0; i < m; ++i) {
                    std::vector<bool> only(m, false), without(m, true);
                    only[i] = true;
                    without[i] = false;
                    subsets.push_back(only);
                    subsets.push_back(without);
                }
                // The later pieces of one write without its earlier ones,
                // with every other write kept or dropped.
                for (const auto& [first, end] : ranges)
                    for (size_t k = first + 1; k < end; ++k)
                        for (bool others : {true, false}) {
                            std::vector<bool> keep(m, others);
                            for (size_t i = first; i < end; ++i)
                                keep[i] = i >= k;
                            subsets.push_back(keep);
                        }
                for (int r = 0; r < 8; ++r) {
                    std::vector<bool> keep(m);
                    for (size_t i = 0; i < m; ++i)
                        keep[i] = random() & 1;
                    subsets.push_back(keep);
                }
            }
            const size_t acked =
                size_t(std::count_if(ackedAt.begin(), ackedAt.end(), [&](size_t a) { return a <= position; }));
            for (const auto& keep : subsets) {
                std::map<std::string, Image> files = durable;
                for (size_t i = 0; i < m; ++i)
                    if (keep[i])
                        apply(files[events[all[i].event].path], all[i]);
                const Image& project = files[workPath];
                {
                    std::ofstream out(lost, std::ios::binary | std::ios::trunc);
                    out.write(reinterpret_cast<const char*>(project.data()), std::streamsize(project.size()));
                }
                ++checked;
                const std::string text = Check(lost, acked);
                if (!text.empty()) {
                    ++failures;
                    ADD_FAILURE() << "power loss at event " << position << " ("
                                  << (acked < steps.size() ? steps[acked].name : "end") << "), pieces of " << piece
                                  << ": " << text;
                }
            }
        };

        for (size_t i = 0; i < events.size(); ++i) {
            const auto& ev = events[i];
            switch (ev.kind) {
            case CCrashFileSystem::Event::write:
            case CCrashFileSystem::Event::truncate:
                pending[ev.path].push_back(i);
                break;
            case CCrashFileSystem::Event::sync:
                crashHere(i);
                for (size_t w : pending[ev.path])
                    for (const Piece& p : piecesOf(w))
                        apply(durable[ev.path], p);
                pending.erase(ev.path);
                break;
            case CCrashFileSystem::Event::rename:
                // Renames are followed by a flush of their folder.
                durable[ev.target] = durable[ev.path];
                durable.erase(ev.path);
                if (pending.count(ev.path)) {
                    pending[ev.target] = pending[ev.path];
                    pending.erase(ev.path);
                }
                break;
            }
        }
        crashHere(events.size());
    }

    // The states after k steps, and those part way through step k.
    void BuildStates(State first)
    {
        states.assign(1, std::move(first));
        between.clear();
        for (const Step& step : steps) {
            between.emplace_back();
            State part = states.back();
            for (const auto& stage : step.between) {
                stage(part);
                between.back().push_back(part);
            }
            states.push_back(states.back());
            step.model(states.back());
        }
    }

    std::string seedPath, workPath;
    std::vector<Step> steps;
    std::vector<State> states;                // states[k]: after k steps
    std::vector<std::vector<State>> between;  // between[k]: part way through step k
};

// The parameter is the file's access type: shared (1) or single-user (0).
class Crash : public CrashRun, public ::testing::WithParamInterface<uint16_t> {
protected:
    void SetUp() override
    {
        CrashRun::SetUp();
        seedPath = Path("seed.ovr");
        sourcePath = Path("source.bin");
        {
            std::ofstream out(sourcePath, std::ios::binary);
            const auto bytes = Pattern(77, 5000);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        // The seed is built without flushes: only the run is checked.
        CNoFlushFileSystem noFlush;
        CServiceGuard noFlushGuard(SetFileSystem, &noFlush);
        CDBEngine e;
        ASSERT_EQ(e.Create(seedPath, GetParam()), 0u);
        for (uint32_t kind : {kDefects, kPersons, kAttachments}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind);
            ASSERT_EQ(e.AddTable(kind), 0u);
        }
        e.Close();
        ASSERT_EQ(e.Open(seedPath), 0u);
        ASSERT_EQ(e.Lock(true), 0u);
        states.assign(1, State{});
        State& s = states[0];
        s[kDefects];
        s[kPersons];
        s[kAttachments];
        for (uint32_t i = 1; i <= kSeedDefects; ++i) {
            ASSERT_EQ(AddExpecting(e, kDefects, SeedData(i), i), 0u);
            Add(s, kDefects, i, SeedData(i));
        }
        ASSERT_EQ(AddExpecting(e, kPersons, Pattern(900, 300), 1), 0u);
        Add(s, kPersons, 1, Pattern(900, 300));
        ASSERT_EQ(e.Unlock(true), 0u);
        // A block deleted in ascending order: its slots repeat the record
        // before it, a run longer than a sector.
        for (uint32_t id = kLongRunFirst; id < kLongRunEnd; ++id) {
            ASSERT_EQ(e.DeleteRecord(kDefects, id), 0u);
            Remove(s, kDefects, id);
        }
        e.Close();

        // The run: the index grows at its 129th entry, updates of the same
        // and another size, deletes in the middle and at the top, both write
        // modes, edit locks, a message, a new table, an attachment, a
        // compaction and changes after it.
        const std::string source = sourcePath;
        steps = {
            {"open", [this](CDBEngine& e) { return e.Open(workPath); }, [](State&) {}},
            {"login", [](CDBEngine& e) { return e.LogIn(1); }, [](State&) {}},
            // The record the long run repeats: the run changes in place,
            // a sector at a time, across the sector boundary.
            {"delete a run longer than a sector",
             [](CDBEngine& e) { return e.DeleteRecord(kDefects, kLongRunLive); },
             [](State& s) { Remove(s, kDefects, kLongRunLive); }},
        };
        for (uint32_t id = kSeedDefects + 1; id <= kSeedDefects + 3; ++id)
            steps.push_back({"add", [id](CDBEngine& e) { return AddExpecting(e, kDefects, Pattern(id, 50), id); },
                             [id](State& s) { Add(s, kDefects, id, Pattern(id, 50)); }});
        const std::vector<Step> more = {
            {"update same size", [](CDBEngine& e) { return e.UpdateRecord(kDefects, 5, Pattern(1005, 25)); },
             [](State& s) { Replace(s, kDefects, 5, Pattern(1005, 25)); }},
            {"update larger", [](CDBEngine& e) { return e.UpdateRecord(kDefects, 6, Pattern(1006, 90)); },
             [](State& s) { Replace(s, kDefects, 6, Pattern(1006, 90)); }},
            {"delete middle", [](CDBEngine& e) { return e.DeleteRecord(kDefects, 10); },
             [](State& s) { Remove(s, kDefects, 10); }},
            {"delete last", [](CDBEngine& e) { return e.DeleteRecord(kDefects, kSeedDefects + 3); },
             [](State& s) { Remove(s, kDefects, kSeedDefects + 3); }},
            {"replace under id",
             [](CDBEngine& e) { return e.WriteRecord(kDefects, Pattern(1020, 70).data(), 70, 20, dbWriteReplace); },
             [](State& s) { Replace(s, kDefects, 20, Pattern(1020, 70)); }},
            {"write new id",
             [](CDBEngine& e) { return e.WriteRecord(kDefects, Pattern(1500, 40).data(), 40, 500, dbWriteReplace); },
             [](State& s) { Add(s, kDefects, 500, Pattern(1500, 40)); }},
            // An id below the next one comes back at the end: a power loss
            // inside its add must not leave it counted without its image.
            {"write a deleted id again",
             [](CDBEngine& e) { return e.WriteRecord(kDefects, Pattern(1010, 30).data(), 30, 10, dbWriteReplace); },
             [](State& s) { Add(s, kDefects, 10, Pattern(1010, 30)); }},
            {"add after given id", [](CDBEngine& e) { return AddExpecting(e, kDefects, Pattern(501, 33), 501); },
             [](State& s) { Add(s, kDefects, 501, Pattern(501, 33)); }},
            // Its directory entry still waits for a flush: the next id the
            // delete takes from the index must not go with the count word.
            {"delete the add just made", [](CDBEngine& e) { return e.DeleteRecord(kDefects, 501); },
             [](State& s) { Remove(s, kDefects, 501); }},
            {"lock record", [](CDBEngine& e) { return e.LockRecord(kDefects, 7, 1); }, [](State&) {}},
            {"unlock record", [](CDBEngine& e) { return e.UnlockRecord(kDefects, 7); }, [](State&) {}},
            {"lock record held", [](CDBEngine& e) { return e.LockRecord(kDefects, 8, 1); }, [](State&) {}},
            {"message", [](CDBEngine& e) { return e.PostUserMessage(1, 1002, 4, "abcd"); }, [](State&) {}},
            {"add table",
             [](CDBEngine& e) {
                 if (const uint32_t s = e.Lock(true))
                     return s;
                 const uint32_t added = e.AddTable(kProducts);
                 const uint32_t unlocked = e.Unlock(added == 0);
                 return added ? added : unlocked;
             },
             [](State& s) { s[kProducts]; }},
            {"add to new table", [](CDBEngine& e) { return AddExpecting(e, kProducts, Pattern(3000, 64), 1); },
             [](State& s) { Add(s, kProducts, 1, Pattern(3000, 64)); }},
            {"attach file",
             [source](CDBEngine& e) {
                 uint32_t id = 0;
                 const uint32_t s = e.AddRecordFromFile(kAttachments, source, id);
                 return s ? s : id == 1 ? 0u : uint32_t(dbUnknownError);
             },
             [](State& s) { Add(s, kAttachments, 1, Pattern(77, 5000)); }},
            {"compact", [](CDBEngine& e) { return e.CompactProjectFile(); }, [](State&) {}},
            {"add after compaction", [](CDBEngine& e) { return AddExpecting(e, kDefects, Pattern(502, 41), 502); },
             [](State& s) { Add(s, kDefects, 502, Pattern(502, 41)); }},
            {"update after compaction", [](CDBEngine& e) { return e.UpdateRecord(kDefects, 1, Pattern(2001, 10)); },
             [](State& s) { Replace(s, kDefects, 1, Pattern(2001, 10)); }},
            // Deletes of a block in ascending order: a slot alone, then runs
            // of two whose dead slot joins the record before the block
            // (after an update it names that record's image first).
            {"delete a block's first", [](CDBEngine& engine) { return engine.DeleteRecord(kDefects, 80); },
             [](State& st) { Remove(st, kDefects, 80); }},
            {"update the record a mark repeats",
             [](CDBEngine& engine) { return engine.UpdateRecord(kDefects, 81, Pattern(2081, 44)); },
             [](State& st) { Replace(st, kDefects, 81, Pattern(2081, 44)); }},
            {"delete a run of two", [](CDBEngine& engine) { return engine.DeleteRecord(kDefects, 81); },
             [](State& st) { Remove(st, kDefects, 81); }},
            {"delete a run of three", [](CDBEngine& engine) { return engine.DeleteRecord(kDefects, 82); },
             [](State& st) { Remove(st, kDefects, 82); }},
            {"delete a run of four", [](CDBEngine& engine) { return engine.DeleteRecord(kDefects, 83); },
             [](State& st) { Remove(st, kDefects, 83); }},
            {"delete a run of five", [](CDBEngine& engine) { return engine.DeleteRecord(kDefects, 84); },
             [](State& st) { Remove(st, kDefects, 84); }},
            // Deletes at the table's head, where no record comes before:
            // runs of one to three, each slot taking the next id.
            {"delete the first record", [](CDBEngine& engine) { return engine.DeleteRecord(kDefects, 1); },
             [](State& st) { Remove(st, kDefects, 1); }},
            {"delete a run of two at the head", [](CDBEngine& engine) { return engine.DeleteRecord(kDefects, 2); },
             [](State& st) { Remove(st, kDefects, 2); }},
            {"delete a run of three at the head", [](CDBEngine& engine) { return engine.DeleteRecord(kDefects, 3); },
             [](State& st) { Remove(st, kDefects, 3); }},
            // A group that deletes a stored record moves the index at its
            // commit, into the place the last move left.
            {"bulk delete and add",
             [](CDBEngine& engine) {
                 CBulkAdd bulk(engine, nullptr);
                 if (const uint32_t failed = engine.DeleteRecord(kDefects, 90))
                     return failed;
                 if (const uint32_t failed = AddExpecting(engine, kDefects, Pattern(503, 27), 503))
                     return failed;
                 return uint32_t(bulk.Commit());
             },
             [](State& st) {
                 Remove(st, kDefects, 90);
                 Add(st, kDefects, 503, Pattern(503, 27));
             }},
            // A stored record's update, adds to its table and to another
            // whose records it may name, as one group: the named table's
            // adds land first, then the update, then its own table's adds.
            {"bulk add",
             [](CDBEngine& e) {
                 CBulkAdd bulk(e, nullptr, kDefects);
                 if (const uint32_t s = e.UpdateRecord(kDefects, 7, Pattern(2007, 33)))
                     return s;
                 for (uint32_t id = 504; id <= 506; ++id)
                     if (const uint32_t s = AddExpecting(e, kDefects, Pattern(id, 20 + id % 9), id))
                         return s;
                 if (const uint32_t s = AddExpecting(e, kPersons, Pattern(902, 80), 2))
                     return s;
                 return uint32_t(bulk.Commit());
             },
             [](State& s) {
                 Replace(s, kDefects, 7, Pattern(2007, 33));
                 for (uint32_t id = 504; id <= 506; ++id)
                     Add(s, kDefects, id, Pattern(id, 20 + id % 9));
                 Add(s, kPersons, 2, Pattern(902, 80));
             },
             {[](State& s) { Add(s, kPersons, 2, Pattern(902, 80)); },
              [](State& s) { Replace(s, kDefects, 7, Pattern(2007, 33)); }}},
            // Stored records changed in one group that must land whole
            // (numbers moved in a cycle): none of the changes without the others.
            {"bulk changes landing whole",
             [](CDBEngine& e) {
                 CBulkAdd bulk(e, nullptr, kDefects);
                 bulk.CommitWhole();
                 for (uint32_t id = 100; id <= 103; ++id)
                     if (const uint32_t s = e.UpdateRecord(kDefects, id, Pattern(2000 + id, 18 + id % 7)))
                         return s;
                 return uint32_t(bulk.Commit());
             },
             [](State& s) {
                 for (uint32_t id = 100; id <= 103; ++id)
                     Replace(s, kDefects, id, Pattern(2000 + id, 18 + id % 7));
             }},
            // In a later session the group's move goes into the place the
            // last move left, which that move's index names.
            {"reopen",
             [this](CDBEngine& e) {
                 e.Close();
                 const uint32_t opened = e.Open(workPath);
                 return opened ? opened : uint32_t(e.LogIn(1));
             },
             [](State&) {}},
            {"bulk delete in a later session",
             [](CDBEngine& engine) {
                 CBulkAdd bulk(engine, nullptr);
                 if (const uint32_t failed = engine.DeleteRecord(kDefects, 91))
                     return failed;
                 return uint32_t(bulk.Commit());
             },
             [](State& st) { Remove(st, kDefects, 91); }},
            // The next id raised past every record: an id below it written
            // at the end has no index to prove it new.
            {"raise the next id", [](CDBEngine& e) { return e.RaiseNextId(kDefects, 5000); }, [](State&) {}},
            {"write an id below the raised one",
             [](CDBEngine& e) { return e.WriteRecord(kDefects, Pattern(4000, 30).data(), 30, 4000, dbWriteReplace); },
             [](State& s) { Add(s, kDefects, 4000, Pattern(4000, 30)); }},
            {"logout", [](CDBEngine& e) { return e.LogOut(1); }, [](State&) {}},
        };
        steps.insert(steps.end(), more.begin(), more.end());
        BuildStates(states[0]);
    }

    std::string sourcePath;
};


TEST_P(Crash, EveryWriteOfARunStoppedTornOrFailed)
{
    // The number of writes and flushes of a whole run.
    FreshWorkFile();
    CCrashFileSystem counter;
    CServiceGuard counterGuard(SetFileSystem, &counter);
    ASSERT_EQ(RunSteps([](size_t) {}), steps.size());
    counterGuard.Restore();
    const uint64_t writes = counter.Writes();
    const uint64_t syncs = counter.Syncs();
    ASSERT_GT(writes, steps.size());
    ASSERT_EQ(Check(workPath, steps.size()), "");

    int checked = 0, failures = 0;
    Outcomes outcomes;
    for (auto mode : {CCrashFileSystem::Mode::stop, CCrashFileSystem::Mode::tear, CCrashFileSystem::Mode::fail})
        EveryWrite(mode, writes, checked, failures, mode == CCrashFileSystem::Mode::fail ? &outcomes : nullptr);
    EveryWrite(CCrashFileSystem::Mode::failSync, syncs, checked, failures, &outcomes);
    std::printf("crash test (%s): %llu writes, each stopped, torn and failed, and %llu flushes, each failed: %d "
                "states checked, %d failures\n",
                GetParam() ? "shared" : "single-user", (unsigned long long)writes, (unsigned long long)syncs,
                checked, failures);
    std::printf("what a failed write or flush returned -> what a reopen found:\n");
    outcomes.Print();
}

// A power loss keeps what was flushed and any subset of the rest.
TEST_P(Crash, PowerLossKeepsFlushedWritesAndAnySubsetOfTheRest)
{
    int checked = 0, failures = 0;
    size_t events = 0;
    PowerLoss(0, checked, failures, events);
    std::printf("power-loss test (%s): %zu journal events, %d states checked, %d failures\n",
                GetParam() ? "shared" : "single-user", events, checked, failures);
}

INSTANTIATE_TEST_SUITE_P(Files, Crash, ::testing::Values(uint16_t(1), uint16_t(0)),
                         [](const auto& test) { return test.param ? std::string("shared") : std::string("singleUser"); });

// Deletes, updates and adds at index slots that lie across sector and page
// boundaries, in a file with record headers and in one without. The
// parameter is the file's version.
class TornSectors : public CrashRun, public ::testing::WithParamInterface<uint16_t> {
protected:
    static constexpr uint32_t kSeed = 400;

    // The stored slots of the defect index: ids, and where each slot lies.
    struct Slots {
        uint64_t index = 0;
        std::vector<uint32_t> ids;
        uint64_t At(size_t slot) const { return index + 20 + 12 * slot; }
    };
    static Slots ReadSlots(const std::string& path, CDBEngine& e)
    {
        Slots slots;
        for (const auto& entry : e.GetDirectory().entries)
            if (entry.kind == kDefects)
                slots.index = entry.indexOffset;
        const auto bytes = FileBytes(path);
        const uint32_t count = LoadBig32(&bytes[slots.index + 8]);
        for (uint32_t i = 0; i < count; ++i)
            slots.ids.push_back(LoadBig32(&bytes[slots.At(i)]));
        return slots;
    }
    static bool Across(uint64_t offset, uint64_t size, uint64_t unit)
    {
        return offset / unit != (offset + size - 1) / unit;
    }
    // The first slot (from `from` on, its id unique among the slots) that
    // the test picks.
    static uint32_t IdWhere(const Slots& s, const std::function<bool(size_t)>& test, size_t from = 0)
    {
        for (size_t i = from; i + 1 < s.ids.size(); ++i)
            if ((i == 0 || s.ids[i - 1] != s.ids[i]) && s.ids[i] != s.ids[i + 1] && test(i))
                return s.ids[i];
        return 0;
    }

    void SetUp() override
    {
        CrashRun::SetUp();
        const uint16_t version = GetParam();
        seedPath = Path("seed.ovr");
        // A filler record before the last growth moves the index until one
        // slot's offset and size words lie across a page boundary. The
        // seed is built without flushes: only the run is checked.
        CNoFlushFileSystem noFlush;
        CServiceGuard noFlushGuard(SetFileSystem, &noFlush);
        for (uint32_t filler = 0;; filler += 4) {
            ASSERT_LT(filler, 64u) << "no index layout puts a pointer across a page";
            std::filesystem::remove(seedPath);
            {
                CDBEngine e;
                ASSERT_EQ(e.Create(seedPath, 1), 0u);
                ASSERT_EQ(e.AddTable(kDefects), 0u);
                ASSERT_EQ(e.AddTable(kPersons), 0u);
            }
            if (version != dbfmt::kVersionNew)
                PatchBig16(seedPath, 4, version);
            CDBEngine e;
            ASSERT_EQ(e.Open(seedPath), 0u);
            ASSERT_EQ(e.Lock(true), 0u);
            states.assign(1, State{});
            State& s = states[0];
            s[kDefects];
            s[kPersons];
            for (uint32_t i = 1; i <= kSeed; ++i) {
                if (i == 257) {
                    ASSERT_EQ(AddExpecting(e, kPersons, Pattern(900, 40 + filler), 1), 0u);
                    Add(s, kPersons, 1, Pattern(900, 40 + filler));
                }
                ASSERT_EQ(AddExpecting(e, kDefects, SeedData(i), i), 0u);
                Add(s, kDefects, i, SeedData(i));
            }
            ASSERT_EQ(e.Unlock(true), 0u);
            const Slots slots = ReadSlots(seedPath, e);
            if (IdWhere(slots, [&](size_t i) { return Across(slots.At(i) + 4, 8, 4096); }) != 0) {
                // A block deleted in ascending order: a run of repeated
                // slots longer than a sector.
                for (uint32_t id = 345; id < 390; ++id) {
                    ASSERT_EQ(e.DeleteRecord(kDefects, id), 0u);
                    Remove(s, kDefects, id);
                }
                break;
            }
        }

        // The steps' targets depend on where the slots lie at the time:
        // found in a run of the steps on a copy.
        struct Target {
            const char* name;
            std::function<uint32_t(const Slots&)> pick;
            std::function<uint32_t(CDBEngine&, uint32_t)> act;
            std::function<void(State&, uint32_t)> model;
        };
        auto update = [](uint32_t seed, uint32_t size) {
            return std::pair{
                std::function<uint32_t(CDBEngine&, uint32_t)>([seed, size](CDBEngine& e, uint32_t id) {
                    return uint32_t(e.UpdateRecord(kDefects, id, Pattern(seed + id, size)));
                }),
                std::function<void(State&, uint32_t)>(
                    [seed, size](State& s, uint32_t id) { Replace(s, kDefects, id, Pattern(seed + id, size)); })};
        };
        auto remove = std::pair{std::function<uint32_t(CDBEngine&, uint32_t)>(
                                    [](CDBEngine& e, uint32_t id) { return uint32_t(e.DeleteRecord(kDefects, id)); }),
                                std::function<void(State&, uint32_t)>(
                                    [](State& s, uint32_t id) { Remove(s, kDefects, id); })};
        auto pointerAcross = [](uint64_t unit) {
            return [unit](const Slots& s) {
                return IdWhere(s, [&](size_t i) {
                    return Across(s.At(i) + 4, 8, unit) && (unit == 4096 || !Across(s.At(i) + 4, 8, 4096));
                });
            };
        };
        // The record of the first run of repeated slots from a slot on.
        auto runFrom = [](size_t from) {
            return [from](const Slots& s) {
                for (size_t i = from; i + 1 < s.ids.size(); ++i)
                    if (s.ids[i] == s.ids[i + 1])
                        return s.ids[i];
                return uint32_t(0);
            };
        };
        const auto page = update(7000, 77), sector = update(8000, 91), again = update(9000, 91),
                   moved = update(10000, 60);
        std::vector<Target> targets = {
            // First: an update that moves the index (in a file without
            // record headers) drops the marks.
            {"delete, a run longer than a sector", runFrom(340), remove.first, remove.second},
            {"update, pointer across a page", pointerAcross(4096), page.first, page.second},
            {"update, pointer across a sector", pointerAcross(512), sector.first, sector.second},
            {"update same size, pointer across a sector", pointerAcross(512), again.first, again.second},
            {"delete, slot inside a sector",
             [](const Slots& s) { return IdWhere(s, [&](size_t i) { return !Across(s.At(i), 12, 512); }, 20); },
             remove.first, remove.second},
            {"delete, the record the mark repeats",
             [](const Slots& s) {
                 for (size_t i = 0; i + 1 < s.ids.size(); ++i)
                     if (s.ids[i] == s.ids[i + 1])
                         return s.ids[i];
                 return IdWhere(s, [](size_t) { return true; }, 20);
             },
             remove.first, remove.second},
            {"delete, slot across a sector",
             [](const Slots& s) { return IdWhere(s, [&](size_t i) { return Across(s.At(i), 12, 512); }); },
             remove.first, remove.second},
            // A block deleted slot by slot: a slot alone, then runs of two to
            // five, each changed in place; later, a second block.
            {"delete, a block's first slot",
             [](const Slots& s) { return IdWhere(s, [](size_t) { return true; }, 300); }, remove.first,
             remove.second},
            {"delete, a run of two", runFrom(300), remove.first, remove.second},
            {"delete, a run of three", runFrom(300), remove.first, remove.second},
            {"delete, a run of four", runFrom(300), remove.first, remove.second},
            {"delete, a run of five", runFrom(300), remove.first, remove.second},
            {"delete, slot inside a sector after the runs",
             [](const Slots& s) { return IdWhere(s, [&](size_t i) { return !Across(s.At(i), 12, 512); }, 300); },
             remove.first, remove.second},
            {"delete, the last slot", [](const Slots& s) { return s.ids.back(); }, remove.first, remove.second},
            {"update, pointer across a sector after the runs", pointerAcross(512), moved.first, moved.second},
            {"delete, slot across a sector next to a mark",
             [](const Slots& s) {
                 return IdWhere(s, [&](size_t i) { return Across(s.At(i), 12, 512); }, 250);
             },
             remove.first, remove.second},
            {"delete, a second block's first slot",
             [](const Slots& s) { return IdWhere(s, [](size_t) { return true; }, 200); }, remove.first,
             remove.second},
            {"delete, a second run of two", runFrom(200), remove.first, remove.second},
            {"delete, a second run of three", runFrom(200), remove.first, remove.second},
            {"delete, a second run of four", runFrom(200), remove.first, remove.second},
            {"delete, a second run of five", runFrom(200), remove.first, remove.second},
        };
        steps = {
            {"open", [this](CDBEngine& e) { return e.Open(workPath); }, [](State&) {}},
            {"login", [](CDBEngine& e) { return e.LogIn(1); }, [](State&) {}},
        };
        FreshWorkFile();
        CDBEngine dry;
        ASSERT_EQ(dry.Open(workPath), 0u);
        for (const Target& t : targets) {
            const uint32_t id = t.pick(ReadSlots(workPath, dry));
            ASSERT_NE(id, 0u) << t.name;
            ASSERT_EQ(t.act(dry, id), 0u) << t.name;
            steps.push_back({t.name, [act = t.act, id](CDBEngine& e) { return act(e, id); },
                             [model = t.model, id](State& s) { model(s, id); }});
        }
        dry.Close();
        // Adds whose new slots lie across sector boundaries, and a replace.
        for (uint32_t n = 0; n < 6; ++n)
            steps.push_back({"add", [n](CDBEngine& e) { return AddExpecting(e, kDefects, Pattern(800 + n, 30 + n), kSeed + 1 + n); },
                             [n](State& s) { Add(s, kDefects, kSeed + 1 + n, Pattern(800 + n, 30 + n)); }});
        steps.push_back({"replace under id",
                         [](CDBEngine& e) { return uint32_t(e.WriteRecord(kDefects, Pattern(1030, 45).data(), 45, 30, dbWriteReplace)); },
                         [](State& s) { Replace(s, kDefects, 30, Pattern(1030, 45)); }});
        BuildStates(states[0]);
    }
};

TEST_P(TornSectors, PowerLossWithWritesCutAtSectorsAndPages)
{
    for (uint64_t piece : {uint64_t(512), uint64_t(4096)}) {
        int checked = 0, failures = 0;
        size_t events = 0;
        PowerLoss(piece, checked, failures, events);
        std::printf("split-write power-loss test (version %u, %llu-byte pieces): %zu journal events, %d states "
                    "checked, %d failures\n",
                    unsigned(GetParam()), (unsigned long long)piece, events, checked, failures);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, TornSectors, ::testing::Values(uint16_t(358), uint16_t(357)),
                         [](const auto& test) { return test.param == 358 ? std::string("withRecordHeaders") : std::string("withoutRecordHeaders"); });

}  // namespace
