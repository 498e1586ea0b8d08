// Loading every defect of a project into defect objects (CDefectTable's
// LoadAll) against SQLite rows of the same images turned into the same
// objects, and against one pread of the whole project file; at 10,000,
// 50,000 and 200,000 defects so the growth shows. Then the peak memory of
// opening the project through the document against the bytes of its live
// defect records, measured in a fresh process. The files are in the page
// cache: this is the load after the first.
// Usage: bench_load [defect count]
#include "bench/support/BenchDoc.h"
#include "bench/support/BenchOpenedProject.h"
#include "bench/support/BenchProcess.h"
#include "bench/support/BenchStats.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "tests/support/RecordingUserInterface.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRounds = 6;  // each of the three sides first twice

void SqlOk(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "bench_load: %s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        std::exit(1);
    }
}

void Exec(sqlite3* db, const char* sql)
{
    SqlOk(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

struct Project {
    std::filesystem::path dir;
    std::string ovr, sql;
    uint64_t liveBytes = 0;
    uint32_t count = 0;
};

Project Build(uint32_t count)
{
    Project p;
    char pattern[] = "/tmp/orv-bench-load-XXXXXX";
    p.dir = mkdtemp(pattern);
    p.ovr = (p.dir / "load.ovr").string();
    p.sql = (p.dir / "load.sqlite").string();
    p.count = count;

    sqlite3* db = nullptr;
    SqlOk(sqlite3_open(p.sql.c_str(), &db), db, "sqlite open");
    Exec(db, "CREATE TABLE dfct (id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    SqlOk(sqlite3_prepare_v2(db, "INSERT INTO dfct (id, data) VALUES (?, ?)", -1, &insert, nullptr), db, "prepare");
    bench::MakeProjectFile(p.ovr, count, 7, [&](uint32_t id, const std::vector<uint8_t>& image) {
        p.liveBytes += image.size();
        SqlOk(sqlite3_bind_int64(insert, 1, id), db, "bind");
        SqlOk(sqlite3_bind_blob(insert, 2, image.data(), int(image.size()), SQLITE_TRANSIENT), db, "bind");
        BenchCheck(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        SqlOk(sqlite3_reset(insert), db, "reset");
    });
    SqlOk(sqlite3_finalize(insert), db, "finalize");
    Exec(db, "COMMIT");
    SqlOk(sqlite3_close(db), nullptr, "close");
    ::sync();
    return p;
}

// Every defect through the table, as opening a project loads them.
double LoadOurs(const Project& p, uint64_t& check)
{
    CBenchDoc doc;
    CDBEngine engine;
    BenchCheck(engine.Open(p.ovr) == 0, "open");
    auto table = std::make_unique<CDefectTable>(&doc);
    table->SetEngine(&engine);
    const double t = BenchTimed([&] { table->LoadAll(false); });
    BenchCheck(table->GetCount() == p.count, "all loaded");
    check = 0;
    for (uint32_t i = 1; i <= table->GetCount(); ++i)
        check += table->RecordAt(i)->GetId() + static_cast<CDefect*>(table->RecordAt(i))->GetSummary().size();
    table.reset();
    engine.Close();
    return t;
}

// The same objects from SQLite's rows: a prepared statement, codes checked.
double LoadSqlite(const Project& p, uint64_t& check)
{
    CBenchDoc doc;
    sqlite3* db = nullptr;
    SqlOk(sqlite3_open_v2(p.sql.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "sqlite open");
    auto table = std::make_unique<CDefectTable>(&doc);
    const double t = BenchTimed([&] {
        sqlite3_stmt* select = nullptr;
        SqlOk(sqlite3_prepare_v2(db, "SELECT id, data FROM dfct ORDER BY id", -1, &select, nullptr), db, "prepare");
        table->Reserve(p.count);
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(select, 1));
            const int size = sqlite3_column_bytes(select, 1);
            CDBRecord* record = table->CreateRecordFromData(data, uint32_t(size));
            BenchCheck(record, "defect from row");
            record->SetId(uint32_t(sqlite3_column_int64(select, 0)));
            void* item = record;
            table->InsertItemsAt(1, kLastPosition, &item, 0);
        }
        BenchCheck(rc == SQLITE_DONE, "sqlite rows");
        SqlOk(sqlite3_finalize(select), db, "finalize");
    });
    BenchCheck(table->GetCount() == p.count, "all rows");
    check = 0;
    for (uint32_t i = 1; i <= table->GetCount(); ++i)
        check += table->RecordAt(i)->GetId() + static_cast<CDefect*>(table->RecordAt(i))->GetSummary().size();
    table.reset();
    SqlOk(sqlite3_close(db), nullptr, "close");
    return t;
}

// The floor: the whole file in one read into a new buffer.
double LoadPread(const Project& p)
{
    return BenchReadWhole(p.ovr);
}

void Run(uint32_t count, bool memory)
{
    const Project p = Build(count);
    std::printf("%u defects, %.0f bytes stored on average\n", count, double(p.liveBytes) / count);
    CBenchSamples ours, sqlite, pread, toSqlite, toPread;
    for (int r = 0; r < kRounds; ++r) {
        // The three sides take turns going first, so drift falls on each.
        uint64_t checkOurs = 0, checkTheirs = 0;
        double o = 0, s = 0, f = 0;
        for (int k = 0; k < 3; ++k) {
            switch ((r + k) % 3) {
            case 0: o = LoadOurs(p, checkOurs); break;
            case 1: s = LoadSqlite(p, checkTheirs); break;
            default: f = LoadPread(p); break;
            }
        }
        BenchCheck(checkOurs == checkTheirs, "same defects");
        ours.Add(o);
        sqlite.Add(s);
        pread.Add(f);
        toSqlite.Add(o / s);
        toPread.Add(o / f);
    }
    ours.Print("  LoadAll            %7.1f / %7.1f / %7.1f ms (min/median/max)\n", 1e3);
    sqlite.Print("  SQLite to objects  %7.1f / %7.1f / %7.1f ms\n", 1e3);
    pread.Print("  one pread          %7.1f / %7.1f / %7.1f ms\n", 1e3);
    std::printf("  per defect: LoadAll %.2f us, SQLite %.2f us\n", ours.Median() * 1e6 / count,
                sqlite.Median() * 1e6 / count);
    toSqlite.Print("load into defects vs SQLite rows into defects  ratio %.2f / %.2f / %.2f\n");
    toPread.Print("load into defects vs one pread of the file      ratio %.2f / %.2f / %.2f\n");
    if (memory)
        bench::OpenMemoryInFreshProcess(p.ovr, p.liveBytes);
    std::filesystem::remove_all(p.dir);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--memory") == 0)
        bench::MeasureOpenMemory(argv[2], std::strtoull(argv[3], nullptr, 10));
    bench::QuietServices services;
    PrintLoadAverage("bench_load");
    const std::vector<uint32_t> sizes = BenchSizes(argc, argv);
    for (uint32_t count : sizes)
        Run(count, count == 50000 || sizes.size() == 1);
    PrintLoadAverage("bench_load");
    SetSecretStore(nullptr);
    SetSettingsStore(nullptr);
    SetUserInterface(nullptr);
    return 0;
}
