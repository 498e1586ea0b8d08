#include "tests/store/EngineTestSupport.h"

#include "store/DBTable.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ServiceGuard.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace dbfmt;

namespace {

// Runs body in a child process; returns its exit status.
int RunChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Sleeps only a little real time while the engine's waits see the time
// they asked for, so contended waits stay short in the stress test.
class CFastClock : public IClock {
public:
    explicit CFastClock(IClock& real) : m_real(real) {}
    uint64_t MonotonicMs() override { return m_real.MonotonicMs() + m_extra; }
    LocalTimeFields LocalNow() override { return m_real.LocalNow(); }
    void SleepMs(uint32_t ms) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        m_extra += ms;
    }

private:
    IClock& m_real;
    uint64_t m_extra = 0;
};

// A manual clock that runs a callback after a number of sleeps.
// Runs onTime once the sleeps have added up to afterMs.
class CEventClock : public CManualClock {
public:
    void SleepMs(uint32_t ms) override
    {
        CManualClock::SleepMs(ms);
        ++sleeps;
        if (afterMs >= 0 && SleptMs() >= uint64_t(afterMs) && onTime) {
            afterMs = -1;
            onTime();
        }
    }
    int sleeps = 0;
    int64_t afterMs = -1;
    std::function<void()> onTime;
};

}  // namespace

using EngineLocks = EngineTest;

TEST_F(EngineLocks, LoginsTakeSlotsAndStaleOnesAreCleared)
{
    const std::string path = NewProject();
    CDBEngine a, b;
    ASSERT_NO_FATAL_FAILURE(OpenTwoLoggedIn(path, a, b));
    EXPECT_EQ(a.GetOwnLoginSlot(), 200);
    EXPECT_EQ(b.GetOwnLoginSlot(), 201);
    EXPECT_EQ(a.GetCurrentUser(), 1u);
    EXPECT_EQ(b.LogIn(1), uint32_t(dbAlreadyLoggedIn));
    EXPECT_EQ(b.LogOut(1), uint32_t(dbNotLoggedIn));  // only one's own login
    std::vector<uint32_t> users;
    EXPECT_EQ(b.GetLoggedInUsers(nullptr), uint32_t(dbUnknownError));
    ASSERT_EQ(b.GetLoggedInUsers(&users), 0u);
    EXPECT_EQ(users, (std::vector<uint32_t>{1, 2}));

    // A child logs in, edit-locks a record and dies without logging out.
    uint32_t id = 0;
    ASSERT_EQ(a.AddRecord(kDefects, Pattern(1, 10), id), 0u);
    EXPECT_EQ(RunChild([&] {
                  CDBEngine c;
                  if (c.Open(path) || c.LogIn(3) || c.LockRecord(kDefects, id, 3))
                      return 1;
                  bool locked = false;
                  CDBEngine d;
                  if (d.Open(path) || d.GetRecordLock(kDefects, id, locked) || !locked)
                      return 2;
                  return c.GetOwnLoginSlot() == 202 ? 0 : 3;
              }),
              0);
    auto bytes = FileBytes(path);
    EXPECT_EQ(LoadBig32(&bytes[1044 + 20 + 2 * 22]), 3u);  // still in the file
    ASSERT_EQ(a.GetLoggedInUsers(&users), 0u);
    EXPECT_EQ(users, (std::vector<uint32_t>{1, 2}));
    bytes = FileBytes(path);
    EXPECT_EQ(LoadBig32(&bytes[1044 + 20 + 2 * 22]), 0u);
    EXPECT_EQ(LoadBig32(&bytes[1044 + 8]), 2u);
    bool locked = true;
    ASSERT_EQ(b.GetRecordLock(kDefects, id, locked), 0u);
    EXPECT_FALSE(locked);
    EXPECT_EQ(b.LockRecord(kDefects, id, 2), 0u);

    ASSERT_EQ(a.LogOut(1), 0u);
    EXPECT_EQ(a.GetOwnLoginSlot(), kNoSlot);
    bool in = true;
    ASSERT_EQ(b.IsUserLoggedIn(1, in), 0u);
    EXPECT_FALSE(in);
    ASSERT_EQ(a.LogIn(1), 0u);
    EXPECT_EQ(a.GetOwnLoginSlot(), 200);
}

TEST_F(EngineLocks, SixtyFourLoginsAtMost)
{
    const std::string path = NewProject();
    std::vector<std::unique_ptr<CDBEngine>> engines;
    for (uint32_t i = 1; i <= 64; ++i) {
        engines.push_back(std::make_unique<CDBEngine>());
        ASSERT_EQ(engines.back()->Open(path), 0u);
        ASSERT_EQ(engines.back()->LogIn(i), 0u) << i;
    }
    EXPECT_EQ(engines.back()->GetOwnLoginSlot(), 263);
    const auto before = FileBytes(path);
    CDBEngine extra;
    ASSERT_EQ(extra.Open(path), 0u);
    EXPECT_EQ(extra.LogIn(65), uint32_t(dbLoginTableFull));
    EXPECT_EQ(extra.GetOwnLoginSlot(), kNoSlot);
    EXPECT_EQ(FileBytes(path), before);
    // Readers still see the directory past the lock bytes.
    ASSERT_EQ(extra.AddTable(kPersons), 0u);
    engines[10]->Close();
    EXPECT_EQ(extra.LogIn(65), 0u);
    EXPECT_EQ(extra.GetOwnLoginSlot(), 210);
}

TEST_F(EngineLocks, RecordEditLocks)
{
    const std::string path = NewProject();
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    CDBEngine a, b;
    ASSERT_NO_FATAL_FAILURE(OpenTwoLoggedIn(path, a, b));
    ASSERT_EQ(a.LockRecord(kDefects, 5, 1), 0u);
    EXPECT_EQ(a.LockRecord(kDefects, 5, 1), uint32_t(dbRecordLocked));
    EXPECT_EQ(b.LockRecord(kDefects, 5, 2), uint32_t(dbRecordLocked));
    bool locked = false;
    DBRecordLockInfo info;
    ASSERT_EQ(b.GetRecordLock(kDefects, 5, locked, &info), 0u);
    EXPECT_TRUE(locked);
    EXPECT_EQ(info.slot, 200);
    EXPECT_EQ(info.userId, 1u);
    EXPECT_NE(info.time, 0u);
    EXPECT_EQ(b.UnlockRecord(kDefects, 5), uint32_t(dbRecordLocked));  // not b's
    ASSERT_EQ(a.UnlockRecord(kDefects, 5), 0u);
    EXPECT_EQ(a.UnlockRecord(kDefects, 5), 0u);  // no entry is no error
    const auto b1 = FileBytes(path);
    EXPECT_EQ(LoadBig32(&b1[4936]), FourCC("????"));
    EXPECT_EQ(LoadBig32(&b1[4936 + 14]), 0xFFFFFFFFu);
    ASSERT_EQ(b.GetRecordLock(kDefects, 5, locked), 0u);
    EXPECT_FALSE(locked);

    // UnlockUserRecords frees every entry of that user id, live or not,
    // and no other user's.
    ASSERT_EQ(a.LockRecord(kDefects, 6, 1), 0u);
    ASSERT_EQ(a.LockRecord(kDefects, 7, 1), 0u);
    ASSERT_EQ(b.LockRecord(kDefects, 8, 2), 0u);
    EXPECT_EQ(b.UnlockUserRecords(1), 0u);
    for (uint32_t id : {6u, 7u}) {
        ASSERT_EQ(b.GetRecordLock(kDefects, id, locked), 0u);
        EXPECT_FALSE(locked) << id;
    }
    ASSERT_EQ(a.GetRecordLock(kDefects, 8, locked), 0u);
    EXPECT_TRUE(locked);
    EXPECT_EQ(b.UnlockRecord(kDefects, 8), 0u);

    // Full table of live locks.
    for (uint32_t i = 1; i <= 128; ++i)
        ASSERT_EQ(b.LockRecord(kPersons, i, 2), 0u) << i;
    EXPECT_EQ(a.LockRecord(kPersons, 999, 1), uint32_t(dbRecordLocked));
    a.Close();  // a's slot is free again
    ASSERT_EQ(b.LockRecord(kDefects, 6, 2), uint32_t(dbRecordLocked));  // still full of b's live locks
    EXPECT_EQ(b.UnlockUserRecords(2), 0u);
    ASSERT_EQ(b.GetRecordLock(kPersons, 1, locked), 0u);
    EXPECT_FALSE(locked);
}

// An instance that died holding an edit lock leaves the entry with its
// login slot; the next login on that slot must not bring it back to life.
TEST_F(EngineLocks, DeadHoldersLockIsFreeAfterTheNextLoginOnItsSlot)
{
    const std::string path = NewProject();
    CDBEngine a, b;
    ASSERT_NO_FATAL_FAILURE(OpenTwoLoggedIn(path, a, b));
    const uint16_t deadSlot = a.GetOwnLoginSlot();
    ASSERT_EQ(a.LockRecord(kDefects, 5, 1), 0u);
    ASSERT_EQ(b.LockRecord(kDefects, 9, 2), 0u);
    a.Close();  // as if killed: no logout, the entry stays

    CDBEngine c;
    ASSERT_EQ(c.Open(path), 0u);
    ASSERT_EQ(c.LogIn(1), 0u);
    ASSERT_EQ(c.GetOwnLoginSlot(), deadSlot);
    bool locked = true;
    ASSERT_EQ(b.GetRecordLock(kDefects, 5, locked), 0u);
    EXPECT_FALSE(locked);
    EXPECT_EQ(c.LockRecord(kDefects, 5, 1), 0u);
    EXPECT_EQ(b.LockRecord(kDefects, 5, 2), uint32_t(dbRecordLocked));
    // The live holder's lock on another slot stays.
    ASSERT_EQ(c.GetRecordLock(kDefects, 9, locked), 0u);
    EXPECT_TRUE(locked);
}

TEST_F(EngineLocks, SingleUserFileUnchangedByLoginsAndEditLocks)
{
    const std::string path = NewProject(0);
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    const auto before = FileBytes(path);
    bool flag = true;
    std::vector<uint32_t> users{42};
    EXPECT_EQ(e.LogIn(1), 0u);
    EXPECT_EQ(e.LockRecord(kDefects, 1, 1), 0u);
    EXPECT_EQ(e.GetRecordLock(kDefects, 1, flag), 0u);
    EXPECT_FALSE(flag);
    EXPECT_EQ(e.IsUserLoggedIn(1, flag), 0u);
    EXPECT_FALSE(flag);
    EXPECT_EQ(e.GetLoggedInUsers(&users), 0u);
    EXPECT_EQ(users, std::vector<uint32_t>{42});
    EXPECT_EQ(e.UnlockRecord(kDefects, 1), 0u);
    EXPECT_EQ(e.UnlockUserRecords(1), 0u);
    EXPECT_EQ(e.RefreshLoginTable(), 0u);
    EXPECT_EQ(e.BeginExclusive(kDefects), 0u);
    EXPECT_FALSE(e.IsExclusive());
    EXPECT_EQ(e.LogOut(1), 0u);
    e.Close();
    EXPECT_EQ(FileBytes(path), before);
    CDBEngine closed;
    EXPECT_EQ(closed.LogIn(1), uint32_t(dbNoFile));
    EXPECT_EQ(closed.LockRecord(kDefects, 1, 1), uint32_t(dbNoFile));
}

TEST_F(EngineLocks, LockWaitsWhileAnotherIsExclusive)
{
    const std::string path = NewProject();
    CDBEngine a, b;
    ASSERT_EQ(a.Open(path), 0u);
    ASSERT_EQ(b.Open(path), 0u);
    uint32_t id = 0;
    ASSERT_EQ(b.AddRecord(kDefects, Pattern(1, 10), id), 0u);
    CEventClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    ASSERT_EQ(a.BeginExclusive(kDefects), 0u);
    EXPECT_TRUE(a.IsExclusive());
    EXPECT_EQ(a.GetExclusiveSlot(), 0);
    EXPECT_TRUE(b.IsFileBusy());
    // a reads on without the file lock while b waits.
    std::vector<uint8_t> data;
    uint32_t at = 0;
    ASSERT_EQ(a.ReadRecordAt(kDefects, 1, data, at), 0u);
    clock.afterMs = 3300;
    clock.onTime = [&] { a.EndExclusive(); };
    ASSERT_EQ(b.AddRecord(kDefects, Pattern(2, 10), id), 0u);
    // Taken within a step of the release, not a half-second poll later.
    EXPECT_GE(clock.SleptMs(), 3300u);
    EXPECT_LE(clock.SleptMs(), 3300u + kDBWaitLastStepMs);
    EXPECT_GT(ui.idleCalls, 30u);
    EXPECT_FALSE(a.IsExclusive());

    // Nobody ends it: busy after 300 seconds.
    ASSERT_EQ(a.BeginExclusive(kDefects), 0u);
    const uint64_t start = clock.SleptMs();
    EXPECT_EQ(b.AddRecord(kDefects, Pattern(3, 10), id), uint32_t(dbBusy));
    EXPECT_GE(clock.SleptMs() - start, 300000u);
    EXPECT_LT(clock.SleptMs() - start, 302000u);
    a.EndExclusive();
    uint32_t count = 0;
    ASSERT_EQ(b.GetRecordCount(kDefects, count), 0u);
    EXPECT_EQ(count, 2u);
}

// A waiter that has waited long takes its turn: newcomers see the file
// busy and let it have the lock first, however often they would win the
// race for it.
TEST_F(EngineLocks, ALongWaiterGoesBeforeNewcomers)
{
    const std::string path = NewProject();
    CDBEngine a, b, c;
    ASSERT_EQ(a.Open(path), 0u);
    ASSERT_EQ(b.Open(path), 0u);
    ASSERT_EQ(c.Open(path), 0u);
    CEventClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    ASSERT_EQ(a.Lock(true), 0u);
    EXPECT_FALSE(c.IsFileBusy());
    bool busyForNewcomer = false;
    clock.afterMs = kDBTurnAfterMs + 50;
    clock.onTime = [&] {
        busyForNewcomer = c.IsFileBusy();
        EXPECT_EQ(a.Unlock(false), 0u);
    };
    uint32_t id = 0;
    ASSERT_EQ(b.AddRecord(kDefects, Pattern(1, 10), id), 0u);
    EXPECT_TRUE(busyForNewcomer);
    EXPECT_LE(clock.SleptMs(), kDBTurnAfterMs + 50 + kDBWaitFirstStepMs);
    EXPECT_FALSE(c.IsFileBusy()) << "the turn ends with the wait";
}

TEST_F(EngineLocks, ManyProcessesChangingAtOnce)
{
    const std::string path = NewProject();
    constexpr int kChildren = 4;
    constexpr int kAdds = 40;
    constexpr int kDeletes = 10;
    // Every record names its seed; the rest of its bytes follow from it.
    auto image = [](uint32_t seed, uint32_t size) {
        auto d = Pattern(seed, size);
        StoreBig32(d.data(), seed);
        return d;
    };
    auto intact = [&](const std::vector<uint8_t>& d) { return d.size() >= 4 && d == image(LoadBig32(d.data()), uint32_t(d.size())); };
    std::vector<pid_t> pids;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            CFastClock fast(Clock());
            CServiceGuard fastGuard(SetClock, &fast);
            CDBEngine e;
            if (e.Open(path) || e.LogIn(100 + c))
                _exit(1);
            std::vector<std::pair<uint32_t, std::vector<uint8_t>>> mine;
            int deletes = 0;
            for (int i = 0; i < kAdds; ++i) {
                const uint32_t seed = uint32_t(c * 10000 + i * 10);
                uint32_t id = 0;
                auto d = image(seed, 200 + 37 * ((c + i) % 5));
                if (e.AddRecord(kDefects, d, id))
                    _exit(2);
                mine.emplace_back(id, d);
                if (i % 2 == 1) {
                    auto& victim = mine[size_t(i) / 2];
                    auto u = image(seed + 1, uint32_t(victim.second.size() + (i % 4 == 1 ? 0 : 13)));
                    if (e.UpdateRecord(kDefects, victim.first, u))
                        _exit(3);
                    victim.second = u;
                }
                if (i % 3 == 2 && deletes < kDeletes) {
                    if (e.DeleteRecord(kDefects, mine.front().first))
                        _exit(4);
                    mine.erase(mine.begin());
                    ++deletes;
                }
                if (i % 5 == 4) {
                    // A whole-table read as the record tables do it.
                    if (e.BeginExclusive(kDefects))
                        _exit(5);
                    uint32_t count = 0;
                    if (e.GetRecordCount(kDefects, count))
                        _exit(6);
                    for (uint32_t p = 1; p <= count; ++p) {
                        std::vector<uint8_t> d2;
                        uint32_t rid = 0;
                        if (e.ReadRecordAt(kDefects, p, d2, rid) || !intact(d2))
                            _exit(7);
                    }
                    e.EndExclusive();
                }
            }
            for (auto& [id, d] : mine) {
                std::vector<uint8_t> back;
                if (e.ReadRecord(kDefects, id, back) || back != d)
                    _exit(8);
            }
            (void)e.LogOut(100 + c);
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    uint32_t count = 0;
    ASSERT_EQ(e.GetRecordCount(kDefects, count), 0u);
    EXPECT_EQ(count, uint32_t(kChildren * (kAdds - kDeletes)));
    std::set<uint32_t> ids;
    for (uint32_t p = 1; p <= count; ++p) {
        std::vector<uint8_t> d;
        uint32_t id = 0;
        ASSERT_EQ(e.ReadRecordAt(kDefects, p, d, id), 0u) << p;
        EXPECT_TRUE(intact(d)) << p;
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
    }
    EXPECT_EQ(e.GetDirectory().entries[1].nextId, uint32_t(kChildren * kAdds + 1));
    std::vector<uint32_t> users;
    ASSERT_EQ(e.GetLoggedInUsers(&users), 0u);
    EXPECT_TRUE(users.empty());
}

// Adders and openers on one shared file, some killed at any moment, also
// inside an add or an open: every add a process was told stored stays, once,
// with its bytes. An open's check of the last add runs under the file lock
// beside live writers and so must never drop an add that committed.
TEST_F(EngineLocks, AcknowledgedAddsStayWhileProcessesAreKilledAndOthersOpen)
{
    const std::string path = NewProject();
    {
        CDBEngine e;
        ASSERT_EQ(e.Open(path), 0u);
        ASSERT_TRUE(e.HasRecordHeaders()) << "the adds should commit in one flush";
    }
    auto image = [](uint32_t seed, uint32_t size) {
        auto d = Pattern(seed, size);
        StoreBig32(d.data(), seed);
        return d;
    };
    auto sizeOf = [](uint32_t seed) { return 8 + seed * 7919u % 700; };
    auto intact = [&](const std::vector<uint8_t>& d) {
        return d.size() >= 4 && d == image(LoadBig32(d.data()), uint32_t(d.size()));
    };
    // Children write 16-byte messages (atomic on a pipe): {kStored, id,
    // seed, size} once an add returned 0, {kSeen, id, seed, size} for a
    // record an opener read, {what failed, status, 0, 0} otherwise.
    enum : uint32_t { kStored = 1, kSeen, kAddFailed, kOpenFailed, kCountFailed, kCountFell, kTailBroken, kLoginFailed };
    int acks[2], stop[2];
    ASSERT_EQ(::pipe(acks), 0);
    ASSERT_EQ(::pipe(stop), 0);  // its end of file tells the children to stop
    ASSERT_EQ(::fcntl(acks[0], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(::fcntl(stop[0], F_SETFL, O_NONBLOCK), 0);

    auto spawn = [&](bool adder, uint32_t user) {
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        ::close(acks[0]);
        ::close(stop[1]);
        auto say = [&](uint32_t what, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
            uint8_t m[16];
            StoreBig32(m, what);
            StoreBig32(m + 4, a);
            StoreBig32(m + 8, b);
            StoreBig32(m + 12, c);
            (void)!::write(acks[1], m, sizeof m);  // the parent sees a lost message as a lost add
        };
        auto stopped = [&] {
            char c;
            return ::read(stop[0], &c, 1) == 0;
        };
        CFastClock fast(Clock());
        CServiceGuard fastGuard(SetClock, &fast);  // the child ends with _exit
        CDBEngine e;
        if (adder) {
            if (const uint32_t s = e.Open(path))
                say(kOpenFailed, s), _exit(1);
            if (const uint32_t s = e.LogIn(user))
                say(kLoginFailed, s), _exit(1);
            for (uint32_t i = 0; !stopped(); ++i) {
                const uint32_t seed = user * 100000 + i;
                uint32_t id = 0;
                if (const uint32_t s = e.AddRecord(kDefects, image(seed, sizeOf(seed)), id))
                    say(kAddFailed, s), _exit(1);
                say(kStored, id, seed, sizeOf(seed));
            }
            (void)e.LogOut(user);  // the file's logins are not under test
            _exit(0);
        }
        // An opener: the same engine opens the file again and again; an
        // add that committed never leaves the count, and the last record
        // it reads stays as read.
        uint32_t seen = 0;
        while (!stopped()) {
            if (const uint32_t s = e.Open(path))
                say(kOpenFailed, s), _exit(1);
            uint32_t count = 0;
            if (const uint32_t s = e.GetRecordCount(kDefects, count))
                say(kCountFailed, s), _exit(1);
            if (count < seen)
                say(kCountFell, count), _exit(1);
            seen = count;
            std::vector<uint8_t> d;
            uint32_t id = 0;
            if (count > 0) {
                if (const uint32_t s = e.ReadRecordAt(kDefects, count, d, id); s != 0 || !intact(d))
                    say(kTailBroken, s), _exit(1);
                say(kSeen, id, LoadBig32(d.data()), uint32_t(d.size()));
            }
            e.Close();
        }
        _exit(0);
    };

    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    struct Child {
        pid_t pid;
        bool adder;
    };
    std::vector<Child> children;
    // A failed assertion leaves no child running.
    struct Reaper {
        std::vector<Child>& children;
        ~Reaper()
        {
            for (Child& c : children)
                if (c.pid > 0) {
                    ::kill(c.pid, SIGKILL);
                    (void)::waitpid(c.pid, nullptr, 0);  // only to reap it
                }
        }
    } reaper{children};
    uint32_t nextUser = 100;
    for (int i = 0; i < 6; ++i) {
        const bool adder = i < 4;
        children.push_back({spawn(adder, adder ? nextUser++ : 0), adder});
        ASSERT_GT(children.back().pid, 0);
    }
    using Made = std::pair<uint32_t, uint32_t>;  // seed, size
    std::map<uint32_t, Made> acked, seen;
    std::vector<uint8_t> pending;
    auto drain = [&] {
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(acks[0], buffer, sizeof buffer)) > 0;)
            pending.insert(pending.end(), buffer, buffer + n);
        size_t at = 0;
        for (; at + 16 <= pending.size(); at += 16) {
            const uint32_t what = LoadBig32(&pending[at]), a = LoadBig32(&pending[at + 4]);
            const Made made{LoadBig32(&pending[at + 8]), LoadBig32(&pending[at + 12])};
            if (what == kStored)
                EXPECT_TRUE(acked.emplace(a, made).second) << "id " << a << " acknowledged twice";
            else if (what == kSeen)
                EXPECT_TRUE(seen.emplace(a, made).first->second == made) << "id " << a << " read with two contents";
            else
                ADD_FAILURE() << "a child failed: "
                              << (what == kAddFailed     ? "add"
                                  : what == kOpenFailed  ? "open"
                                  : what == kCountFailed ? "count"
                                  : what == kCountFell   ? "the count fell to"
                                  : what == kTailBroken  ? "the last record read back"
                                                         : "login")
                              << ", " << a;
        }
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(at));
    };
    int killedAdders = 0, killedOpeners = 0;
    for (int round = 0; round < 60; ++round) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 25000));
        drain();
        Child& victim = children[rng() % children.size()];
        ASSERT_EQ(::kill(victim.pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(victim.pid, &status, 0), victim.pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "a child ended by itself: status " << status;
        ++(victim.adder ? killedAdders : killedOpeners);
        victim.pid = spawn(victim.adder, victim.adder ? nextUser++ : 0);
        ASSERT_GT(victim.pid, 0);
    }
    ::close(stop[1]);
    for (Child& c : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(c.pid, &status, 0), c.pid);
        c.pid = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    ::close(acks[1]);
    drain();
    EXPECT_TRUE(pending.empty());
    ::close(acks[0]);
    ::close(stop[0]);

    CDBEngine e;
    ASSERT_EQ(e.Open(path), 0u);
    uint32_t count = 0;
    ASSERT_EQ(e.GetRecordCount(kDefects, count), 0u);
    std::map<uint32_t, std::vector<uint8_t>> stored;
    for (uint32_t p = 1; p <= count; ++p) {
        std::vector<uint8_t> d;
        uint32_t id = 0;
        ASSERT_EQ(e.ReadRecordAt(kDefects, p, d, id), 0u) << "position " << p << " of " << count;
        EXPECT_TRUE(intact(d)) << "id " << id;
        EXPECT_TRUE(stored.emplace(id, std::move(d)).second) << "id " << id << " stored twice";
    }
    std::vector<uint8_t> past;
    uint32_t pastId = 0;
    EXPECT_EQ(e.ReadRecordAt(kDefects, count + 1, past, pastId), uint32_t(dbBadPosition));
    uint32_t highest = 0;
    for (const auto& [id, made] : acked) {
        highest = std::max(highest, id);
        const auto it = stored.find(id);
        if (it == stored.end())
            ADD_FAILURE() << "acknowledged add " << id << " is gone";
        else
            EXPECT_TRUE(it->second == image(made.first, made.second)) << "id " << id << " holds other bytes";
    }
    // Also an add whose process was killed before it was told: once
    // another read it, it stands.
    for (const auto& [id, made] : seen) {
        const auto it = stored.find(id);
        if (it == stored.end())
            ADD_FAILURE() << "add " << id << " that an opener read is gone";
        else
            EXPECT_TRUE(it->second == image(made.first, made.second)) << "id " << id << " changed since an opener read it";
    }
    ASSERT_EQ(e.LogIn(1), 0u);
    uint32_t id = 0;
    ASSERT_EQ(e.AddRecord(kDefects, image(7, 40), id), 0u);
    EXPECT_GT(id, highest);
    EXPECT_TRUE(stored.empty() || id > stored.rbegin()->first);
    // Not an aim, only to show the run did what it is for.
    std::printf("  %zu adds acknowledged, %u stored, %zu read by openers; %d adders and %d openers killed\n",
                acked.size(), count, seen.size(), killedAdders, killedOpeners);
}

// Two openers that each hold the open byte and both want the file alone (a
// single-user project on a shared file): one gets it and makes the file
// single-user, the other sees that and gives up at once.
TEST_F(EngineLocks, OfTwoOpenersWantingTheFileAloneOneGetsIt)
{
    const std::string path = NewProject();
    CDBEngine a;
    ASSERT_EQ(a.Open(path), 0u);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        CDBEngine b;
        const bool open = b.Open(path) == 0;
        char c = 0;
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1 || !open)
            _exit(2);
        const bool won = b.TakeFileAloneAmongOpeners(kDBSingleUserWaitTicks);
        if (won && (b.Lock(true) != 0 || b.SetLockingEnabled(0) != 0))
            _exit(3);
        // Open, as the winner of an open stays, until the other is done.
        b.ShareFileAgain();
        if (::read(go[0], &c, 1) != 1)
            _exit(2);
        _exit(won ? 1 : 0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    const bool won = a.TakeFileAloneAmongOpeners(kDBSingleUserWaitTicks);
    if (won) {
        EXPECT_EQ(a.Lock(true), 0u);
        EXPECT_EQ(a.SetLockingEnabled(0), 0u);
        a.ShareFileAgain();
    }
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const int childWon = WEXITSTATUS(status);
    ASSERT_LE(childWon, 1) << "the child failed";
    EXPECT_NE(won, childWon == 1) << "exactly one of them has the file alone";
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
}
