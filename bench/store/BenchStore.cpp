// The record store against SQLite on the same rows: loading a whole kind,
// single durable adds and updates, and the idle change check.
#include "platform/FileSystem.h"
#include "store/DBEngine.h"
#include "store/FourCC.h"

#include <sqlite3.h>

#include <chrono>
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

// Counts the bytes read through the project file.
uint64_t g_bytesRead = 0;

class CCountingFile : public CDiskFile {
public:
    using CDiskFile::CDiskFile;
    uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t n) override
    {
        const uint64_t got = CDiskFile::ReadAt(offset, buffer, n);
        g_bytesRead += got;
        return got;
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

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t records = argc > 1 ? uint32_t(std::atoi(argv[1])) : 50000;
    const uint32_t durable = argc > 2 ? uint32_t(std::atoi(argv[2])) : 300;
    char pattern[] = "/tmp/orv-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::string ovr = (dir / "bench.ovr").string();
    const std::string sql = (dir / "bench.sqlite").string();
    CCountingFileSystem counting;
    SetFileSystem(&counting);

    std::printf("bench_store: %u records of about 1.5 KB, %u durable writes\n", records, durable);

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

    sqlite3* db = nullptr;
    Check(sqlite3_open(sql.c_str(), &db) == SQLITE_OK, "sqlite open");
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db, "CREATE TABLE dfct (id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO dfct (id, data) VALUES (?, ?)", -1, &insert, nullptr);
    Exec(db, "BEGIN");
    for (uint32_t i = 1; i <= records; ++i) {
        const auto d = Image(i);
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_blob(insert, 2, d.data(), int(d.size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");

    // Loading every record of the kind, as the record tables do.
    uint64_t checksumOurs = 0, checksumTheirs = 0;
    auto start = Clock::now();
    {
        CDBEngine reader;
        Check(reader.Open(ovr) == 0, "reader open");
        Check(reader.BeginExclusive(kKind) == 0, "exclusive");
        uint32_t count = 0;
        Check(reader.GetRecordCount(kKind, count) == 0 && count == records, "count");
        std::vector<uint8_t> data;
        for (uint32_t p = 1; p <= count; ++p) {
            uint32_t id = 0;
            Check(reader.ReadRecordAt(kKind, p, data, id) == 0, "read");
            checksumOurs += data.size() + data[0];
        }
        reader.EndExclusive();
    }
    const double loadOurs = Seconds(start);
    start = Clock::now();
    {
        sqlite3* rdb = nullptr;
        Check(sqlite3_open(sql.c_str(), &rdb) == SQLITE_OK, "sqlite reader");
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(rdb, "SELECT id, data FROM dfct ORDER BY id", -1, &select, nullptr);
        std::vector<uint8_t> data;
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(select, 1));
            data.assign(p, p + sqlite3_column_bytes(select, 1));
            checksumTheirs += data.size() + data[0];
        }
        sqlite3_finalize(select);
        sqlite3_close(rdb);
    }
    const double loadTheirs = Seconds(start);
    Check(checksumOurs == checksumTheirs, "same rows");

    // Single durable adds: one flush each (ours) vs autocommit with synchronous=FULL.
    start = Clock::now();
    for (uint32_t i = 0; i < durable; ++i) {
        uint32_t id = 0;
        Check(engine.AddRecord(kKind, Image(records + 1 + i), id) == 0, "durable add");
    }
    const double addOurs = Seconds(start);
    start = Clock::now();
    for (uint32_t i = 0; i < durable; ++i) {
        const auto d = Image(records + 1 + i);
        sqlite3_bind_int64(insert, 1, records + 1 + i);
        sqlite3_bind_blob(insert, 2, d.data(), int(d.size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite durable insert");
        sqlite3_reset(insert);
    }
    const double addTheirs = Seconds(start);

    // Updates of the same size (rewritten in place) and of another size (appended).
    auto updates = [&](int grow) {
        const auto t0 = Clock::now();
        for (uint32_t i = 0; i < durable; ++i) {
            const uint32_t id = 1 + (i * 7919) % records;
            auto d = Image(id + 1000000);
            d.resize(1400 + id % 200 + grow);
            Check(engine.UpdateRecord(kKind, id, d) == 0, "update");
        }
        return Seconds(t0);
    };
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE dfct SET data = ? WHERE id = ?", -1, &update, nullptr);
    auto sqlUpdates = [&](int grow) {
        const auto t0 = Clock::now();
        for (uint32_t i = 0; i < durable; ++i) {
            const uint32_t id = 1 + (i * 7919) % records;
            auto d = Image(id + 1000000);
            d.resize(1400 + id % 200 + grow);
            sqlite3_bind_blob(update, 1, d.data(), int(d.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(update, 2, id);
            Check(sqlite3_step(update) == SQLITE_DONE, "sqlite update");
            sqlite3_reset(update);
        }
        return Seconds(t0);
    };
    const double updOurs = updates(0);
    const double updTheirs = sqlUpdates(0);
    const double growOurs = updates(1);
    const double growTheirs = sqlUpdates(1);

    // Idle change check.
    CDBEngine watcher;
    Check(watcher.Open(ovr) == 0, "watcher");
    watcher.HasChanged();
    const uint64_t before = g_bytesRead;
    constexpr int kChecks = 10000;
    start = Clock::now();
    for (int i = 0; i < kChecks; ++i)
        Check(!watcher.HasChanged(), "idle check");
    const double idle = Seconds(start);
    const double bytesPerCheck = double(g_bytesRead - before) / kChecks;
    // The reference: reading SQLite's change counter page header (100 bytes).
    start = Clock::now();
    for (int i = 0; i < kChecks; ++i)
        Exec(db, "PRAGMA data_version");
    const double idleTheirs = Seconds(start);

    Report("load every record of a kind", loadOurs, loadTheirs, records);
    Report("add one record, flushed", addOurs, addTheirs, durable);
    Report("update, same size (in place)", updOurs, updTheirs, durable);
    Report("update, another size (appended)", growOurs, growTheirs, durable);
    Report("idle HasChanged vs data_version", idle, idleTheirs, kChecks);
    std::printf("idle HasChanged reads %.0f bytes per check\n", bytesPerCheck);

    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_close(db);
    engine.Close();
    watcher.Close();
    SetFileSystem(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
