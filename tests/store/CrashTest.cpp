// Crashes and failed writes at every write of a scripted run of changes:
// the file left behind must open, load every table, hold every acknowledged
// change and show each change in flight either whole or not at all.
#include "EngineTestSupport.h"
#include "tests/support/CrashFileSystem.h"
#include "tests/support/ServiceGuard.h"
#include "platform/FileSystem.h"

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

std::vector<uint8_t> SeedData(uint32_t i) { return Pattern(i, 20 + i % 40); }

// The parameter is the file's access type: shared (1) or single-user (0).
class Crash : public EngineTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        seedPath = Path("seed.ovr");
        sourcePath = Path("source.bin");
        {
            std::ofstream out(sourcePath, std::ios::binary);
            const auto bytes = Pattern(77, 5000);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        CDBEngine e;
        ASSERT_EQ(e.Create(seedPath, GetParam()), 0u);
        for (uint32_t kind : {kDefects, kPersons, kAttachments})
            ASSERT_EQ(e.AddTable(kind), 0u);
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
        e.Close();

        // The run: the index grows at its 129th entry, updates of the same
        // and another size, deletes in the middle and at the top, both write
        // modes, edit locks, a message, a new table, an attachment, a
        // compaction and changes after it.
        const std::string source = sourcePath;
        steps = {
            {"open", [this](CDBEngine& e) { return e.Open(workPath); }, [](State&) {}},
            {"login", [](CDBEngine& e) { return e.LogIn(1); }, [](State&) {}},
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
            {"add after given id", [](CDBEngine& e) { return AddExpecting(e, kDefects, Pattern(501, 33), 501); },
             [](State& s) { Add(s, kDefects, 501, Pattern(501, 33)); }},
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
            {"logout", [](CDBEngine& e) { return e.LogOut(1); }, [](State&) {}},
        };
        steps.insert(steps.end(), more.begin(), more.end());
        for (const Step& step : steps) {
            states.push_back(states.back());
            step.model(states.back());
        }
        workPath = Path("work.ovr");
    }

    void FreshWorkFile()
    {
        std::filesystem::remove(workPath);
        std::filesystem::copy_file(seedPath, workPath);
    }

    // Runs the steps; ack is called after each one that succeeded. Returns
    // the number acknowledged.
    size_t RunSteps(const std::function<void(size_t)>& ack)
    {
        CDBEngine e;
        size_t done = 0;
        for (const Step& step : steps) {
            if (step.act(e) != 0)
                break;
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
            uint32_t count = 0;
            if (const uint32_t s = e.GetRecordCount(kind, count))
                return "count " + std::to_string(s);
            for (uint32_t p = 1; p <= count; ++p) {
                std::vector<uint8_t> data;
                uint32_t id = 0;
                if (const uint32_t s = e.ReadRecordAt(kind, p, data, id))
                    return "read " + std::to_string(s) + " at " + std::to_string(p);
                t.emplace_back(id, std::move(data));
            }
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

    // Checks the file left after `acked` acknowledged steps; "" when sound.
    std::string Check(const std::string& path, size_t acked)
    {
        State stored;
        {
            CDBEngine e;
            if (const uint32_t s = e.Open(path))
                return "open " + std::to_string(s);
            if (const std::string failure = LoadAll(e, stored); !failure.empty())
                return failure;
            const bool old = stored == states[acked];
            const bool next = acked + 1 < states.size() && stored == states[acked + 1];
            if (!old && !next)
                return "contents differ after " + std::to_string(acked) + " steps";
            if (next)
                ++acked;
            // Logins and edit locks left by the dead instance are free, and
            // the next change mends what the crash left.
            if (const uint32_t s = e.LogIn(1))
                return "login " + std::to_string(s);
            if (const uint32_t s = e.LockRecord(kDefects, 8, 1))
                return "lock " + std::to_string(s);
            uint32_t id = 0;
            if (const uint32_t s = e.AddRecord(kDefects, Pattern(4242, 12), id))
                return "add " + std::to_string(s);
            stored = states[acked];
            Add(stored, kDefects, id, Pattern(4242, 12));
        }
        CDBEngine e;
        State again;
        if (const uint32_t s = e.Open(path))
            return "reopen " + std::to_string(s);
        if (const std::string failure = LoadAll(e, again); !failure.empty())
            return "after mending: " + failure;
        if (again != stored)
            return "contents differ after mending";
        return "";
    }

    // One child process per write: it runs the steps through the double,
    // which ends it (or fails the write) at that write.
    void EveryWrite(CCrashFileSystem::Mode mode, uint64_t writes, int& states, int& failures)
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
                RunSteps([&](size_t) {
                    const char byte = 1;
                    (void)!::write(pipeFds[1], &byte, 1);
                });
                ::_exit(0);  // after a failed step or the last one; nothing is closed
            }
            ::close(pipeFds[1]);
            size_t acked = 0;
            char buffer[64];
            for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;)
                if (n > 0)
                    acked += size_t(n);
            ::close(pipeFds[0]);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            const std::string failure = Check(workPath, acked);
            ++states;
            if (!failure.empty()) {
                ++failures;
                ADD_FAILURE() << "write " << at << " (" << (acked < steps.size() ? steps[acked].name : "end")
                              << "): " << failure;
            }
        }
    }

    std::string seedPath, sourcePath, workPath;
    std::vector<Step> steps;
    std::vector<State> states;  // states[k]: after k steps
};

TEST_P(Crash, EveryWriteOfARunStoppedTornOrFailed)
{
    // The number of writes of a whole run.
    FreshWorkFile();
    CCrashFileSystem counter;
    CServiceGuard counterGuard(SetFileSystem, &counter);
    ASSERT_EQ(RunSteps([](size_t) {}), steps.size());
    counterGuard.Restore();
    const uint64_t writes = counter.Writes();
    ASSERT_GT(writes, steps.size());
    ASSERT_EQ(Check(workPath, steps.size()), "");

    int states = 0, failures = 0;
    for (auto mode : {CCrashFileSystem::Mode::stop, CCrashFileSystem::Mode::tear, CCrashFileSystem::Mode::fail})
        EveryWrite(mode, writes, states, failures);
    std::printf("crash test (%s): %llu writes, each stopped, torn and failed: %d states checked, %d failures\n",
                GetParam() ? "shared" : "single-user", (unsigned long long)writes, states, failures);
}

// A power loss keeps what was flushed and any subset of the writes since.
TEST_P(Crash, PowerLossKeepsFlushedWritesAndAnySubsetOfTheRest)
{
    FreshWorkFile();
    const auto seed = FileBytes(workPath);
    CCrashFileSystem journal(CCrashFileSystem::Mode::journal);
    CServiceGuard journalGuard(SetFileSystem, &journal);
    std::vector<size_t> ackedAt;  // journal length when each step was acknowledged
    ASSERT_EQ(RunSteps([&](size_t) { ackedAt.push_back(journal.Journal().size()); }), steps.size());
    journalGuard.Restore();
    const auto& events = journal.Journal();

    using Image = std::vector<uint8_t>;
    auto apply = [](Image& image, const CCrashFileSystem::Event& w) {
        if (w.kind == CCrashFileSystem::Event::truncate) {
            image.resize(w.offset);
            return;
        }
        if (image.size() < w.offset + w.bytes.size())
            image.resize(w.offset + w.bytes.size());
        std::copy(w.bytes.begin(), w.bytes.end(), image.begin() + ptrdiff_t(w.offset));
    };
    std::map<std::string, Image> durable{{workPath, seed}};
    std::map<std::string, std::vector<size_t>> pending;  // event numbers per file
    std::mt19937 random(13);
    const std::string lost = Path("lost.ovr");
    int states = 0, failures = 0;

    auto crashHere = [&](size_t position) {
        std::vector<size_t> all;
        for (const auto& [path, list] : pending)
            all.insert(all.end(), list.begin(), list.end());
        std::sort(all.begin(), all.end());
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
            for (int r = 0; r < 8; ++r) {
                std::vector<bool> keep(m);
                for (size_t i = 0; i < m; ++i)
                    keep[i] = random() & 1;
                subsets.push_back(keep);
            }
        }
        const size_t acked = size_t(std::count_if(ackedAt.begin(), ackedAt.end(), [&](size_t a) { return a <= position; }));
        for (const auto& keep : subsets) {
            std::map<std::string, Image> files = durable;
            for (size_t i = 0; i < m; ++i)
                if (keep[i])
                    apply(files[events[all[i]].path], events[all[i]]);
            const Image& project = files[workPath];
            {
                std::ofstream out(lost, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(project.data()), std::streamsize(project.size()));
            }
            ++states;
            const std::string failure = Check(lost, acked);
            if (!failure.empty()) {
                ++failures;
                ADD_FAILURE() << "power loss at event " << position << " ("
                              << (acked < steps.size() ? steps[acked].name : "end") << "): " << failure;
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
                apply(durable[ev.path], events[w]);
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
    std::printf("power-loss test (%s): %zu journal events, %d states checked, %d failures\n",
                GetParam() ? "shared" : "single-user", events.size(), states, failures);
}

INSTANTIATE_TEST_SUITE_P(Files, Crash, ::testing::Values(uint16_t(1), uint16_t(0)),
                         [](const auto& test) { return test.param ? std::string("shared") : std::string("singleUser"); });

}  // namespace
