// The record store against SQLite on the same rows: loading a whole kind;
// durable adds and updates, interleaved op by op with SQLite in
// rollback-journal and WAL mode (synchronous=FULL) and with the physical
// limit (as many fdatasync calls as ours made, on the same file system);
// file sizes after the adds and after compaction; the idle change check.
#include "platform/FileSystem.h"
#include "store/DBEngine.h"
#include "store/FourCC.h"
#include "bench/support/BenchStats.h"

#include <sqlite3.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

// Counts the bytes read and the flushes made through the project file.
uint64_t g_bytesRead = 0;
uint64_t g_syncs = 0;

class CCountingFile : public CDiskFile {
public:
    using CDiskFile::CDiskFile;
    uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t n) override
    {
        const uint64_t got = CDiskFile::ReadAt(offset, buffer, n);
        g_bytesRead += got;
        return got;
    }
    void Sync() override
    {
        ++g_syncs;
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
    // Per operation, for the spread.
    CBenchSamples oursOps, journalOps, walOps, physicalOps;

    void Print(const char* name) const
    {
        std::printf("%-28s ours %7.1f us (%.2f flushes)  rollback %7.1f us  wal %7.1f us  physical %7.1f us\n", name,
                    ours * 1e6 / n, double(syncs) / n, journal * 1e6 / n, wal * 1e6 / n, physical * 1e6 / n);
        std::printf("%-28s ours/rollback %.2f  ours/wal %.2f  ours/physical %.2f\n", "", ours / journal, ours / wal,
                    ours / physical);
        std::printf("%-28s per op min/median/max us:", "");
        oursOps.Print(" ours %.0f/%.0f/%.0f", 1e6);
        journalOps.Print("  rollback %.0f/%.0f/%.0f", 1e6);
        walOps.Print("  wal %.0f/%.0f/%.0f", 1e6);
        physicalOps.Print("  physical %.0f/%.0f/%.0f\n", 1e6);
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
    }
};

// The physical limit: one appended block and one fdatasync per flush.
class CPhysical {
public:
    explicit CPhysical(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Check(m_fd >= 0, "physical file");
    }
    ~CPhysical() { ::close(m_fd); }
    void Flushes(uint64_t count, size_t bytes)
    {
        std::vector<uint8_t> block(bytes, 0x5A);
        for (uint64_t i = 0; i < count; ++i) {
            Check(::pwrite(m_fd, block.data(), block.size(), off_t(m_end)) == ssize_t(block.size()), "pwrite");
            m_end += block.size();
            Check(::fdatasync(m_fd) == 0, "fdatasync");
        }
    }

private:
    int m_fd = -1;
    uint64_t m_end = 0;
};

}  // namespace

int main(int argc, char** argv)
{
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
    Check(engine.Lock(true) == 0, "lock");
    for (uint32_t i = 1; i <= records; ++i) {
        uint32_t id = 0;
        Check(engine.AddRecord(kKind, Image(i), id) == 0, "add");
    }
    Check(engine.Unlock(true) == 0, "unlock");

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
    Durable adds, same, grown;
    for (uint32_t i = 0; i < durable; ++i) {
        const uint32_t id = records + 1 + i;
        const auto image = Image(id);
        const uint64_t syncsBefore = g_syncs;
        const double o = timed([&] {
            uint32_t got = 0;
            Check(engine.AddRecord(kKind, image, got) == 0 && got == id, "durable add");
        });
        const uint64_t syncs = g_syncs - syncsBefore;
        adds.syncs += syncs;
        double sides[2] = {};
        for (sqlite3_stmt* statement : {insert, walInsert}) {
            sides[statement == insert ? 0 : 1] = timed([&] {
                Bind(statement, id, image);
                Step(statement, "sqlite durable insert");
            });
        }
        const double p = timed([&] { physical.Flushes(syncs, image.size()); });
        adds.Add(o, sides[0], sides[1], p);
    }
    // Updates of the same size and of another size.
    for (int grow : {0, 1}) {
        Durable& d = grow ? grown : same;
        for (uint32_t i = 0; i < durable; ++i) {
            const uint32_t id = 1 + (i * 7919) % records;
            auto image = Image(id + 1000000 + uint32_t(grow));
            image.resize(1400 + id % 200 + size_t(grow));
            const uint64_t syncsBefore = g_syncs;
            const double o = timed([&] { Check(engine.UpdateRecord(kKind, id, image) == 0, "update"); });
            const uint64_t syncs = g_syncs - syncsBefore;
            d.syncs += syncs;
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
            const double p = timed([&] { physical.Flushes(syncs, image.size()); });
            d.Add(o, sides[0], sides[1], p);
        }
    }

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
    same.Print("durable update, same size");
    grown.Print("durable update, other size");
    Report("idle HasChanged vs data_version", idle, idleTheirs, kChecks);
    std::printf("idle HasChanged reads %.0f bytes per check\n", bytesPerCheck);
    std::printf("file after %u adds: ours %.1f MB  sqlite %.1f MB  ratio %.2f\n", records, oursBuilt / 1e6,
                sqlBuilt / 1e6, double(oursBuilt) / double(sqlBuilt));
    std::printf("file compacted:      ours %.1f MB  sqlite %.1f MB  ratio %.2f (after %u durable changes)\n",
                oursCompacted / 1e6, sqlCompacted / 1e6, double(oursCompacted) / double(sqlCompacted), 3 * durable);

    for (sqlite3_stmt* statement : {insert, walInsert, update, walUpdate})
        Check(sqlite3_finalize(statement) == SQLITE_OK, "sqlite finalize");
    Check(sqlite3_close(db) == SQLITE_OK && sqlite3_close(wal) == SQLITE_OK, "sqlite close");
    engine.Close();
    watcher.Close();
    SetFileSystem(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
