// The record store against SQLite on the same rows, on a disk (/tmp):
// loading a whole kind; durable adds (in rounds, each its ratio against
// SQLite in WAL mode, then rounds against WAL alone; the flushes per add),
// updates, deletes and a bulk add,
// interleaved op by op with SQLite in rollback-journal and WAL mode
// (synchronous=FULL) and with the physical floor (the same writes and
// flushes ours made, in place in a file that does not grow); eight
// processes adding at once, their worst wait against SQLite in WAL mode
// with a busy timeout; file sizes after the adds and after compaction;
// the idle change check; the file's growth per delete at 10k, 50k and
// 200k records, deleting 10 % of them, next to the record's size
// (`bench_store delete-growth` runs that row alone).
#include "platform/FileSystem.h"
#include "store/BulkAdd.h"
#include "store/DBEngine.h"
#include "store/FourCC.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchStats.h"

#include <sqlite3.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr uint32_t kKind = FourCC("dfct");

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> Image(uint32_t seed)
{
    // About 1.5 KB, varying a little like real defects.
    std::vector<uint8_t> d(1400 + seed % 200);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& b : d) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return d;
}

// Counts the bytes read and the flushes made through the project file,
// and keeps the sizes of the writes and the flushes in their order (a
// flush as 0) for the physical floor.
uint64_t g_bytesRead = 0;
uint64_t g_syncs = 0;
std::vector<uint64_t> g_pattern;

class CCountingFile : public CDiskFile {
public:
    using CDiskFile::CDiskFile;
    uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t n) override
    {
        const uint64_t got = CDiskFile::ReadAt(offset, buffer, n);
        g_bytesRead += got;
        return got;
    }
    void WriteAt(uint64_t offset, const void* buffer, uint64_t n) override
    {
        CDiskFile::WriteAt(offset, buffer, n);
        if (n)
            g_pattern.push_back(n);
    }
    void Sync() override
    {
        ++g_syncs;
        g_pattern.push_back(0);
        CDiskFile::Sync();
    }
};

class CCountingFileSystem : public IFileSystem {
public:
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CCountingFile>(path, mode);
    }
};

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_store: %s failed\n", what);
        std::exit(1);
    }
}

void Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
        std::exit(1);
    }
}

void Report(const char* name, double ours, double theirs, uint32_t n)
{
    std::printf("%-34s ours %9.1f us  sqlite %9.1f us  ratio %.2f (%s)\n", name, ours * 1e6 / n, theirs * 1e6 / n,
                ours / theirs, ours < theirs ? "faster" : "slower");
}

uint64_t FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

sqlite3* OpenSqlite(const std::string& path, const char* journal)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
    Exec(db, (std::string("PRAGMA journal_mode=") + journal).c_str());
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db, "CREATE TABLE IF NOT EXISTS dfct (id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
    return db;
}

void Prepare(sqlite3* db, const char* sql, sqlite3_stmt*& statement)
{
    statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK || !statement) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void Bind(sqlite3_stmt* statement, uint32_t id, const std::vector<uint8_t>& image)
{
    Check(sqlite3_bind_int64(statement, 1, id) == SQLITE_OK, "sqlite bind");
    Check(sqlite3_bind_blob(statement, 2, image.data(), int(image.size()), SQLITE_TRANSIENT) == SQLITE_OK,
          "sqlite bind");
}

void Step(sqlite3_stmt* statement, const char* what)
{
    Check(sqlite3_step(statement) == SQLITE_DONE, what);
    Check(sqlite3_reset(statement) == SQLITE_OK, what);
}

// Durable times of one kind of operation, summed op by op.
struct Durable {
    double ours = 0, journal = 0, wal = 0, physical = 0;
    uint64_t syncs = 0;
    uint32_t n = 0;
    uint32_t counted = 0;  // operations whose flushes syncs holds
    // Per operation, for the spread.
    CBenchSamples oursOps, journalOps, walOps, physicalOps;

    void Print(const char* name) const
    {
        std::printf("%-28s ours %7.1f us (%.2f flushes)  rollback %7.1f us  wal %7.1f us  floor %7.1f us\n", name,
                    ours * 1e6 / n, double(syncs) / counted, journal * 1e6 / n, wal * 1e6 / n, physical * 1e6 / n);
        std::printf("%-28s ours/rollback %.2f  ours/wal %.2f  ours/floor %.2f\n", "", ours / journal, ours / wal,
                    ours / physical);
        std::printf("%-28s per op min/median/max us:", "");
        oursOps.Print(" ours %.0f/%.0f/%.0f", 1e6);
        journalOps.Print("  rollback %.0f/%.0f/%.0f", 1e6);
        walOps.Print("  wal %.0f/%.0f/%.0f", 1e6);
        physicalOps.Print("  floor %.0f/%.0f/%.0f\n", 1e6);
    }
    void Add(double o, double j, double w, double p)
    {
        ours += o;
        journal += j;
        wal += w;
        physical += p;
        oursOps.Add(o);
        journalOps.Add(j);
        walOps.Add(w);
        physicalOps.Add(p);
        ++n;
        ++counted;
    }
};

// The physical floor: the writes and flushes of one of our operations
// made again, each write in place inside a file written and flushed
// beforehand, so that no flush has to record the file growing.
class CPhysical {
public:
    explicit CPhysical(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Check(m_fd >= 0, "physical file");
        std::vector<uint8_t> block(1 << 20, 0x5A);
        for (uint64_t at = 0; at < kSize; at += block.size())
            Check(::pwrite(m_fd, block.data(), block.size(), off_t(at)) == ssize_t(block.size()), "pwrite");
        Check(::fsync(m_fd) == 0, "fsync");
    }
    ~CPhysical() { ::close(m_fd); }
    void Replay(const std::vector<uint64_t>& pattern)
    {
        for (const uint64_t n : pattern) {
            if (n == 0) {
                Check(::fdatasync(m_fd) == 0, "fdatasync");
                continue;
            }
            if (m_buffer.size() < n)
                m_buffer.assign(n, 0xA5);
            if (m_at + n > kSize)
                m_at = 0;
            Check(::pwrite(m_fd, m_buffer.data(), n, off_t(m_at)) == ssize_t(n), "pwrite");
            m_at += (n + 4095) / 4096 * 4096;
        }
    }

private:
    static constexpr uint64_t kSize = 64 << 20;
    int m_fd = -1;
    uint64_t m_at = 0;
    std::vector<uint8_t> m_buffer;
};

// Eight processes adding at once to one shared file, each its own durable
// adds; the wait of every add (from its call to its return) is kept. The
// reference: the same with SQLite in WAL mode, synchronous=FULL and a busy
// timeout. Rounds alternate the sides.
class CWriters {
public:
    static constexpr int kWriters = 8;
    static constexpr int kAdds = 40;  // per writer

    void Round(const std::filesystem::path& dir, int round)
    {
        const std::string ovr = (dir / ("writers" + std::to_string(round) + ".ovr")).string();
        const std::string sql = (dir / ("writers" + std::to_string(round) + ".sqlite")).string();
        {
            CDBEngine e;
            Check(e.Create(ovr, 1) == 0 && e.AddTable(kKind) == 0, "writers create");
        }
        sqlite3* db = OpenSqlite(sql, "WAL");
        Check(sqlite3_close(db) == SQLITE_OK, "sqlite close");
        auto ours = [&] { return Run([&](int writer, std::vector<double>& waits) {
            CDBEngine e;
            Check(e.Open(ovr) == 0, "writer open");
            Ready();
            for (int i = 0; i < kAdds; ++i) {
                const auto image = Image(uint32_t(writer * 1000 + i));
                uint32_t id = 0;
                const auto t0 = Clock::now();
                Check(e.AddRecord(kKind, image, id) == 0, "writer add");
                waits.push_back(Seconds(t0));
            }
        }); };
        auto theirs = [&] { return Run([&](int writer, std::vector<double>& waits) {
            sqlite3* c = nullptr;
            Check(sqlite3_open(sql.c_str(), &c) == SQLITE_OK, "sqlite writer open");
            Exec(c, "PRAGMA busy_timeout=300000");
            Exec(c, "PRAGMA synchronous=FULL");
            sqlite3_stmt* statement = nullptr;
            Prepare(c, "INSERT INTO dfct (id, data) VALUES (?, ?)", statement);
            Ready();
            for (int i = 0; i < kAdds; ++i) {
                const uint32_t id = uint32_t(1 + writer * 1000 + i);
                const auto image = Image(id);
                const auto t0 = Clock::now();
                Bind(statement, id, image);
                Step(statement, "sqlite writer insert");
                waits.push_back(Seconds(t0));
            }
            Check(sqlite3_finalize(statement) == SQLITE_OK && sqlite3_close(c) == SQLITE_OK, "sqlite writer close");
        }); };
        if (round % 2 == 0) {
            Keep(ours(), m_ours);
            Keep(theirs(), m_theirs);
        } else {
            Keep(theirs(), m_theirs);
            Keep(ours(), m_ours);
        }
    }

    void Print() const
    {
        std::printf("%d writers adding at once, %d durable adds each, worst wait per round (ms):\n", kWriters, kAdds);
        m_ours.worst.Print("  ours   worst min/median/max %.0f/%.0f/%.0f", 1e3);
        m_ours.p99.Print("  p99 %.0f/%.0f/%.0f", 1e3);
        m_ours.median.Print("  median %.1f/%.1f/%.1f (goal: worst <= 500)\n", 1e3);
        m_theirs.worst.Print("  sqlite worst min/median/max %.0f/%.0f/%.0f", 1e3);
        m_theirs.p99.Print("  p99 %.0f/%.0f/%.0f", 1e3);
        m_theirs.median.Print("  median %.1f/%.1f/%.1f (WAL, busy timeout)\n", 1e3);
    }

private:
    struct Figures {
        CBenchSamples worst, p99, median;
    };
    static void Keep(std::vector<double> waits, Figures& f)
    {
        std::sort(waits.begin(), waits.end());
        f.worst.Add(waits.back());
        f.p99.Add(waits[waits.size() * 99 / 100]);
        f.median.Add(waits[waits.size() / 2]);
    }
    // Each writer in its own process; they start together once all are
    // ready, and send their waits back.
    template <class Body>
    std::vector<double> Run(Body&& body)
    {
        int ready[2], go[2], back[2];
        Check(::pipe(ready) == 0 && ::pipe(go) == 0 && ::pipe(back) == 0, "pipes");
        std::vector<pid_t> children;
        for (int w = 0; w < kWriters; ++w) {
            const pid_t child = ::fork();
            Check(child >= 0, "fork");
            if (child == 0) {
                m_ready = ready[1];
                m_go = go[0];
                std::vector<double> waits;
                body(w, waits);
                const ssize_t bytes = ssize_t(waits.size() * sizeof(double));
                Check(::write(back[1], waits.data(), size_t(bytes)) == bytes, "write waits");
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(back[1]);
        for (int w = 0; w < kWriters; ++w) {
            char c = 0;
            Check(::read(ready[0], &c, 1) == 1, "ready");
        }
        const std::string start(kWriters, 'g');
        Check(::write(go[1], start.data(), start.size()) == ssize_t(start.size()), "go");
        std::vector<double> all;
        double value = 0;
        while (::read(back[0], &value, sizeof value) == ssize_t(sizeof value))
            all.push_back(value);
        for (pid_t child : children) {
            int status = 0;
            Check(::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0, "writer");
        }
        for (int fd : {ready[0], ready[1], go[0], go[1], back[0]})
            ::close(fd);
        Check(all.size() == size_t(kWriters * kAdds), "all waits");
        return all;
    }
    // In a writer: tells that it is ready and waits for the start.
    static void Ready()
    {
        const char c = 'r';
        Check(::write(m_ready, &c, 1) == 1, "ready");
        char g = 0;
        Check(::read(m_go, &g, 1) == 1, "go");
    }

    static inline int m_ready = -1;
    static inline int m_go = -1;
    Figures m_ours, m_theirs;
};

// The file's growth per delete: a project of n records (bulk added), 10 %
// of them deleted one by one in a random order, the file's length before
// and after; the reference is the stored size of one record.
void DeleteGrowth(const std::filesystem::path& dir)
{
    CUnflushedFileSystem unflushed;
    IFileSystem* before = &FileSystem();
    SetFileSystem(&unflushed);
    for (const uint32_t n : {10000u, 50000u, 200000u}) {
        const std::string path = (dir / ("growth" + std::to_string(n) + ".ovr")).string();
        CDBEngine engine;
        Check(engine.Create(path, 1) == 0 && engine.AddTable(kKind) == 0, "growth create");
        uint64_t recordBytes = 0;
        {
            CBulkAdd bulk(engine, nullptr);
            for (uint32_t i = 1; i <= n; ++i) {
                uint32_t id = 0;
                const auto image = Image(i);
                recordBytes += image.size() + 20;  // with its record header
                Check(engine.AddRecord(kKind, image, id) == 0 && id == i, "growth add");
                Check(bulk.CommitIfDue() == dbOK, "growth commit");
            }
            Check(bulk.Commit() == dbOK, "growth commit");
        }
        std::vector<uint32_t> ids(n);
        std::iota(ids.begin(), ids.end(), 1u);
        std::mt19937 random(n);
        std::shuffle(ids.begin(), ids.end(), random);
        ids.resize(n / 10);
        const uint64_t start = FileSize(path);
        const auto t0 = Clock::now();
        for (const uint32_t id : ids)
            Check(engine.DeleteRecord(kKind, id) == 0, "growth delete");
        const double seconds = Seconds(t0);
        const uint64_t end = FileSize(path);
        uint32_t count = 0;
        Check(engine.GetRecordCount(kKind, count) == 0 && count == n - n / 10, "growth count");
        for (const uint32_t id : {ids.front(), ids.back()}) {
            std::vector<uint8_t> data;
            Check(engine.ReadRecord(kKind, id, data) == dbNoRecord, "growth deleted");
        }
        engine.Close();
        const double perDelete = double(end - start) / double(ids.size());
        const double record = double(recordBytes) / n;
        std::printf("growth per delete, %6u records, %5zu deleted: %8.1f bytes  record %6.0f bytes  ratio %.3f  "
                    "(%.0f us per delete without flushes)\n",
                    n, ids.size(), perDelete, record, perDelete / record, seconds * 1e6 / double(ids.size()));
        std::filesystem::remove(path);
    }
    SetFileSystem(before);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "delete-growth") == 0) {
        char growthPattern[] = "/tmp/orv-bench-XXXXXX";
        const std::filesystem::path growthDir = mkdtemp(growthPattern);
        PrintLoadAverage("bench_store delete-growth");
        DeleteGrowth(growthDir);
        std::filesystem::remove_all(growthDir);
        return 0;
    }
    const uint32_t records = argc > 1 ? uint32_t(std::atoi(argv[1])) : 50000;
    const uint32_t durable = argc > 2 ? uint32_t(std::atoi(argv[2])) : 300;
    char pattern[] = "/tmp/orv-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::string ovr = (dir / "bench.ovr").string();
    const std::string sql = (dir / "bench.sqlite").string();
    const std::string walPath = (dir / "bench-wal.sqlite").string();
    CCountingFileSystem counting;
    SetFileSystem(&counting);

    std::printf("bench_store: %u records of about 1.5 KB, %u durable writes\n", records, durable);
    PrintLoadAverage("bench_store");

    // Build both stores in one transaction each.
    CDBEngine engine;
    Check(engine.Create(ovr, 1) == 0 && engine.AddTable(kKind) == 0, "create");
    engine.Close();
    Check(engine.Open(ovr) == 0, "open");
    {
        CBulkAdd bulk(engine, nullptr);
        for (uint32_t i = 1; i <= records; ++i) {
            uint32_t id = 0;
            Check(engine.AddRecord(kKind, Image(i), id) == 0, "add");
            Check(bulk.CommitIfDue() == dbOK, "commit");
        }
        Check(bulk.Commit() == dbOK, "commit");
    }

    sqlite3* db = OpenSqlite(sql, "DELETE");
    sqlite3* wal = OpenSqlite(walPath, "WAL");
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* walInsert = nullptr;
    Prepare(db, "INSERT INTO dfct (id, data) VALUES (?, ?)", insert);
    Prepare(wal, "INSERT INTO dfct (id, data) VALUES (?, ?)", walInsert);
    for (sqlite3* d : {db, wal}) {
        sqlite3_stmt* statement = d == db ? insert : walInsert;
        Exec(d, "BEGIN");
        for (uint32_t i = 1; i <= records; ++i) {
            const auto image = Image(i);
            Bind(statement, i, image);
            Step(statement, "sqlite insert");
        }
        Exec(d, "COMMIT");
    }
    Exec(wal, "PRAGMA wal_checkpoint(TRUNCATE)");
    const uint64_t oursBuilt = FileSize(ovr);
    const uint64_t sqlBuilt = FileSize(sql);

    // Loading every record of the kind's raw bytes, as the record tables
    // read them (bench_load measures the load into defect objects).
    auto loadOurs = [&](uint64_t& checksum) {
        CDBEngine reader;
        Check(reader.Open(ovr) == 0, "reader open");
        Check(reader.BeginExclusive(kKind) == 0, "exclusive");
        uint32_t count = 0;
        Check(reader.GetRecordCount(kKind, count) == 0 && count == records, "count");
        std::vector<uint8_t> data;
        for (uint32_t p = 1; p <= count; ++p) {
            uint32_t id = 0;
            Check(reader.ReadRecordAt(kKind, p, data, id) == 0, "read");
            checksum += data.size() + data[0];
        }
        reader.EndExclusive();
    };
    auto loadTheirs = [&](uint64_t& checksum) {
        sqlite3* rdb = nullptr;
        Check(sqlite3_open(sql.c_str(), &rdb) == SQLITE_OK, "sqlite reader");
        sqlite3_stmt* select = nullptr;
        Prepare(rdb, "SELECT id, data FROM dfct ORDER BY id", select);
        std::vector<uint8_t> data;
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(select, 1));
            data.assign(p, p + sqlite3_column_bytes(select, 1));
            checksum += data.size() + data[0];
        }
        Check(rc == SQLITE_DONE, "sqlite rows");
        Check(sqlite3_finalize(select) == SQLITE_OK, "sqlite finalize");
        Check(sqlite3_close(rdb) == SQLITE_OK, "sqlite close");
    };
    CBenchSamples loadRatio;
    double loadOurs1 = 0, loadTheirs1 = 0;
    for (int r = 0; r < 5; ++r) {
        uint64_t checksumOurs = 0, checksumTheirs = 0;
        double o = 0, t = 0;
        if (r % 2 == 0) {
            o = BenchTimed([&] { loadOurs(checksumOurs); });
            t = BenchTimed([&] { loadTheirs(checksumTheirs); });
        } else {
            t = BenchTimed([&] { loadTheirs(checksumTheirs); });
            o = BenchTimed([&] { loadOurs(checksumOurs); });
        }
        Check(checksumOurs == checksumTheirs, "same rows");
        loadRatio.Add(o / t);
        loadOurs1 += o / 5;
        loadTheirs1 += t / 5;
    }

    // Durable single changes, op by op: ours, SQLite with a rollback
    // journal, SQLite with WAL, and the physical limit for our flushes.
    CPhysical physical((dir / "physical.bin").string());
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* walUpdate = nullptr;
    Prepare(db, "UPDATE dfct SET data = ? WHERE id = ?", update);
    Prepare(wal, "UPDATE dfct SET data = ? WHERE id = ?", walUpdate);
    auto timed = [](auto&& body) {
        const auto t0 = Clock::now();
        body();
        return Seconds(t0);
    };
    // One of our operations timed, then its writes and flushes again as the
    // physical floor.
    auto ours = [&](Durable& d, auto&& body) {
        const uint64_t syncsBefore = g_syncs;
        g_pattern.clear();
        const double o = timed(body);
        d.syncs += g_syncs - syncsBefore;
        const std::vector<uint64_t> writes = g_pattern;
        return std::pair{o, timed([&] { physical.Replay(writes); })};
    };
    Durable adds, same, grown, deletes, bulk;
    // Rounds of durable adds, op by op: ours, then SQLite with a rollback
    // journal, then SQLite in WAL mode (synchronous=FULL); each round's
    // ratio of the summed times against WAL is kept.
    constexpr uint32_t kAddRounds = 5;
    CBenchSamples addRatio;
    uint32_t addId = records;
    for (uint32_t round = 0; round < kAddRounds; ++round) {
        double oursRound = 0, walRound = 0;
        for (uint32_t i = 0; i < durable; ++i) {
            const uint32_t id = ++addId;
            const auto image = Image(id);
            const auto [o, p] = ours(adds, [&] {
                uint32_t got = 0;
                Check(engine.AddRecord(kKind, image, got) == 0 && got == id, "durable add");
            });
            double sides[2] = {};
            for (sqlite3_stmt* statement : {insert, walInsert}) {
                sides[statement == insert ? 0 : 1] = timed([&] {
                    Bind(statement, id, image);
                    Step(statement, "sqlite durable insert");
                });
            }
            adds.Add(o, sides[0], sides[1], p);
            oursRound += o;
            walRound += sides[1];
        }
        addRatio.Add(oursRound / walRound);
    }
    // Then rounds against SQLite in WAL mode alone, the side that goes
    // first taking turns by round: the rollback journal's flushes and its
    // file's removal stay out of both sides' time.
    CBenchSamples addRatioAlone;
    const uint32_t aloneFrom = addId + 1;
    for (uint32_t round = 0; round < kAddRounds; ++round) {
        double oursRound = 0, walRound = 0;
        for (uint32_t i = 0; i < durable; ++i) {
            const uint32_t id = ++addId;
            const auto image = Image(id);
            const auto oursSide = [&] {
                const uint64_t before = g_syncs;
                oursRound += timed([&] {
                    uint32_t got = 0;
                    Check(engine.AddRecord(kKind, image, got) == 0 && got == id, "durable add");
                });
                adds.syncs += g_syncs - before;
                ++adds.counted;
            };
            const auto walSide = [&] {
                walRound += timed([&] {
                    Bind(walInsert, id, image);
                    Step(walInsert, "sqlite durable insert");
                });
            };
            if (round % 2 == 0) {
                oursSide();
                walSide();
            } else {
                walSide();
                oursSide();
            }
        }
        addRatioAlone.Add(oursRound / walRound);
    }
    // The rollback-journal file gets those rows too, untimed, in one go.
    Exec(db, "BEGIN");
    for (uint32_t id = aloneFrom; id <= addId; ++id) {
        Bind(insert, id, Image(id));
        Step(insert, "sqlite insert");
    }
    Exec(db, "COMMIT");
    const uint32_t added = addId - records;
    // The adds read back as they were given, by a fresh open.
    {
        CDBEngine reader;
        Check(reader.Open(ovr) == 0, "reader open");
        std::vector<uint8_t> data;
        for (uint32_t id = records + 1; id <= records + added; ++id)
            Check(reader.ReadRecord(kKind, id, data) == 0 && data == Image(id), "durable add read back");
        uint32_t count = 0;
        Check(reader.GetRecordCount(kKind, count) == 0 && count == records + added, "durable add count");
        reader.Close();
    }
    // Updates of the same size and of another size.
    for (int grow : {0, 1}) {
        Durable& d = grow ? grown : same;
        for (uint32_t i = 0; i < durable; ++i) {
            const uint32_t id = 1 + (i * 7919) % records;
            auto image = Image(id + 1000000 + uint32_t(grow));
            image.resize(1400 + id % 200 + size_t(grow));
            const auto [o, p] = ours(d, [&] { Check(engine.UpdateRecord(kKind, id, image) == 0, "update"); });
            double sides[2] = {};
            for (sqlite3_stmt* statement : {update, walUpdate}) {
                sides[statement == update ? 0 : 1] = timed([&] {
                    Check(sqlite3_bind_blob(statement, 1, image.data(), int(image.size()), SQLITE_TRANSIENT) ==
                                  SQLITE_OK,
                          "sqlite bind");
                    Check(sqlite3_bind_int64(statement, 2, id) == SQLITE_OK, "sqlite bind");
                    Step(statement, "sqlite update");
                    Check(sqlite3_changes(statement == update ? db : wal) == 1, "sqlite update row");
                });
            }
            d.Add(o, sides[0], sides[1], p);
        }
    }
    // Deletes from the middle of the table (marks, and now and then the
    // index rewritten into new space).
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* walRemove = nullptr;
    Prepare(db, "DELETE FROM dfct WHERE id = ?", remove);
    Prepare(wal, "DELETE FROM dfct WHERE id = ?", walRemove);
    for (uint32_t i = 0; i < durable; ++i) {
        const uint32_t id = 2 + (i * 104729) % (records - 2);
        uint32_t size = 0;
        if (engine.GetRecordSize(kKind, id, &size) != 0)
            continue;  // deleted already
        const auto [o, p] = ours(deletes, [&] { Check(engine.DeleteRecord(kKind, id) == 0, "delete"); });
        double sides[2] = {};
        for (sqlite3_stmt* statement : {remove, walRemove}) {
            sides[statement == remove ? 0 : 1] = timed([&] {
                Check(sqlite3_bind_int64(statement, 1, id) == SQLITE_OK, "sqlite bind");
                Step(statement, "sqlite delete");
            });
        }
        deletes.Add(o, sides[0], sides[1], p);
    }
    // Bulk adds of 1000 records, against one transaction of 1000 inserts.
    constexpr uint32_t kGroup = 1000;
    uint32_t nextId = records + added + 1;
    for (int round = 0; round < 10; ++round, nextId += kGroup) {
        const auto [o, p] = ours(bulk, [&] {
            CBulkAdd group(engine, nullptr);
            for (uint32_t i = 0; i < kGroup; ++i) {
                uint32_t got = 0;
                Check(engine.AddRecord(kKind, Image(nextId + i), got) == 0 && got == nextId + i, "bulk add");
            }
            Check(group.Commit() == dbOK, "bulk commit");
        });
        double sides[2] = {};
        for (sqlite3* d : {db, wal}) {
            sqlite3_stmt* statement = d == db ? insert : walInsert;
            sides[d == db ? 0 : 1] = timed([&] {
                Exec(d, "BEGIN");
                for (uint32_t i = 0; i < kGroup; ++i) {
                    Bind(statement, nextId + i, Image(nextId + i));
                    Step(statement, "sqlite bulk insert");
                }
                Exec(d, "COMMIT");
            });
        }
        bulk.Add(o, sides[0], sides[1], p);
    }

    CWriters writers;
    for (int round = 0; round < 3; ++round)
        writers.Round(dir, round);

    // File sizes: after the adds, and compacted against a vacuumed SQLite file.
    Check(engine.CompactProjectFile() == 0, "compact");
    const uint64_t oursCompacted = FileSize(ovr);
    Exec(db, "VACUUM");
    const uint64_t sqlCompacted = FileSize(sql);

    // Idle change check.
    CDBEngine watcher;
    Check(watcher.Open(ovr) == 0, "watcher");
    watcher.HasChanged();
    const uint64_t before = g_bytesRead;
    constexpr int kChecks = 10000;
    auto start = Clock::now();
    for (int i = 0; i < kChecks; ++i)
        Check(!watcher.HasChanged(), "idle check");
    const double idle = Seconds(start);
    const double bytesPerCheck = double(g_bytesRead - before) / kChecks;
    // The reference: reading SQLite's change counter page header (100 bytes).
    sqlite3_stmt* dataVersion = nullptr;
    Prepare(db, "PRAGMA data_version", dataVersion);
    start = Clock::now();
    for (int i = 0; i < kChecks; ++i) {
        Check(sqlite3_step(dataVersion) == SQLITE_ROW, "data_version");
        Check(sqlite3_reset(dataVersion) == SQLITE_OK, "data_version");
    }
    const double idleTheirs = Seconds(start);
    Check(sqlite3_finalize(dataVersion) == SQLITE_OK, "sqlite finalize");

    Report("raw load of every record (mean)", loadOurs1, loadTheirs1, records);
    loadRatio.Print("raw load ratio %.2f / %.2f / %.2f (min/median/max of 5 rounds)\n");
    adds.Print("durable add");
    addRatio.Print("durable add / sqlite FULL+WAL  %.2f / %.2f / %.2f (min/median/max of ");
    std::printf("%u rounds of %u interleaved with both SQLite modes; aim <= 1.20)\n", kAddRounds, durable);
    addRatioAlone.Print("  against WAL alone            %.2f / %.2f / %.2f (");
    std::printf("%u rounds of %u, the first side by turns)\n", kAddRounds, durable);
    std::printf("durable add flushes per add     %.2f (aim <= 2.00)\n", double(adds.syncs) / adds.counted);
    same.Print("durable update, same size");
    grown.Print("durable update, other size");
    deletes.Print("durable delete");
    bulk.Print("bulk add of 1000 (per group)");
    writers.Print();
    Report("idle HasChanged vs data_version", idle, idleTheirs, kChecks);
    std::printf("idle HasChanged reads %.0f bytes per check\n", bytesPerCheck);
    std::printf("file after %u adds: ours %.1f MB  sqlite %.1f MB  ratio %.2f\n", records, oursBuilt / 1e6,
                sqlBuilt / 1e6, double(oursBuilt) / double(sqlBuilt));
    std::printf("file compacted:      ours %.1f MB  sqlite %.1f MB  ratio %.2f (after %u durable changes and %u "
                "bulk adds)\n",
                oursCompacted / 1e6, sqlCompacted / 1e6, double(oursCompacted) / double(sqlCompacted), added + 3 * durable,
                10 * kGroup);

    DeleteGrowth(dir);

    for (sqlite3_stmt* statement : {insert, walInsert, update, walUpdate, remove, walRemove})
        Check(sqlite3_finalize(statement) == SQLITE_OK, "sqlite finalize");
    Check(sqlite3_close(db) == SQLITE_OK && sqlite3_close(wal) == SQLITE_OK, "sqlite close");
    engine.Close();
    watcher.Close();
    SetFileSystem(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
