// The delimited export and import of 50,000 defects against SQLite doing
// the same work in the same run: its shell's CSV output of a table (rows
// stepped and written as comma-separated lines) and its .import (prepared
// inserts in one transaction). The exported files live on the folder given
// as the first argument (default /dev/shm); the projects and databases the
// import writes on the second (default /tmp, a disk), where both sides pay
// for their flushes what a user's disk asks.
#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "app/ImportBatch.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingServices.h"
#include "tests/support/RecordingUserInterface.h"
#include "app/SecurityDialogs.h"
#include "exchange/DelimitedExport.h"
#include "exchange/DelimitedImport.h"
#include "exchange/DelimitedReader.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "platform/File.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "bench/support/BenchStats.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

uint32_t kDefects = 50000;  // ORV_BENCH_DEFECTS for shorter runs

double Ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_exchange: %s failed\n", what);
        std::exit(1);
    }
}

std::string Summary(uint32_t i) { return "Defect " + std::to_string(i) + ", saving fails when \"quick\" is on"; }
std::string Description(uint32_t i) { return "Steps:\r1. open file " + std::to_string(i) + "\r2. save"; }

// The same rows as CSV the way the sqlite3 shell writes them.
double SqliteCsvExport(sqlite3* db, const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    FILE* out = std::fopen(path.c_str(), "wb");
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT number, summary, description FROM dfct", -1, &select, nullptr) == SQLITE_OK,
          "sqlite select");
    std::string line, value;
    while (sqlite3_step(select) == SQLITE_ROW) {
        line.clear();
        for (int c = 0; c < 3; ++c) {
            if (c)
                line.push_back(',');
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
            value = text ? text : "";
            if (value.find_first_of(",\"\r\n") != std::string::npos) {
                line.push_back('"');
                for (char ch : value) {
                    if (ch == '"')
                        line.push_back('"');
                    line.push_back(ch);
                }
                line.push_back('"');
            } else {
                line += value;
            }
        }
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), out);
    }
    sqlite3_finalize(select);
    std::fflush(out);
    fdatasync(fileno(out));
    std::fclose(out);
    return Ms(start);
}

// .import: the file's records split and inserted through one prepared
// statement inside one transaction.
double SqliteImport(const std::string& dbPath, const std::string& csv)
{
    std::filesystem::remove(dbPath);
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    Check(sqlite3_open(dbPath.c_str(), &db) == SQLITE_OK, "sqlite open");
    Check(sqlite3_exec(db, "CREATE TABLE imp (number TEXT, summary TEXT, description TEXT); BEGIN", nullptr,
                       nullptr, nullptr) == SQLITE_OK,
          "sqlite create");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO imp VALUES (?, ?, ?)", -1, &insert, nullptr);
    CDiskFile file(csv, CDiskFile::readOnly);
    CDelimitedReader reader(file, {});
    CDelimitedLine line;
    line.SetDelimiter(',');
    std::string record, field;
    while (reader.Next(record) == CDelimitedReader::kRecord) {
        line.Load(record, true);
        for (int c = 1; c <= 3; ++c) {
            line.NextField(field);
            sqlite3_bind_text(insert, c, field.data(), int(field.size()), SQLITE_TRANSIENT);
        }
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite commit");
    sqlite3_close(db);
    return Ms(start);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string base = argc > 1 ? argv[1] : "/dev/shm";
    const std::string importBase = argc > 2 ? argv[2] : "/tmp";
    if (const char* n = std::getenv("ORV_BENCH_DEFECTS"))
        kDefects = uint32_t(std::max(1, std::atoi(n)));
    const std::string folder = base + "/orv-bench-exchange-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string importFolder = importBase + "/orv-bench-import-" + std::to_string(getpid());
    std::filesystem::create_directories(importFolder);

    CRecordingUserInterface ui;
    SetUserInterface(&ui);
    CMemorySecretStore secrets;
    SetSecretStore(&secrets);
    CMemorySettingsStore settings;
    SetSettingsStore(&settings);
    CScriptedDocumentDialogs dialogs;
    SetDocumentDialogs(&dialogs);
    CAppPrefs prefs;

    double oursExport = 0, sqliteExport = 0, oursImport = 0, sqliteImport = 0;
    constexpr int kExportRounds = 5;
    std::vector<double> exportRatios;
    constexpr int kImportRounds = 5;
    std::vector<double> importRatios;
    {
        CDBDoc doc;
        Check(doc.NewProject(folder + "/bench.ovr", 0), "new project");
        doc.Numbering().bytes[3] = 0;
        CDefectTable* table = doc.GetDefectTable();
        sqlite3* db = nullptr;
        Check(sqlite3_open((folder + "/ref.db").c_str(), &db) == SQLITE_OK, "sqlite open");
        Check(sqlite3_exec(db, "CREATE TABLE dfct (number TEXT, summary TEXT, description TEXT); BEGIN", nullptr,
                           nullptr, nullptr) == SQLITE_OK,
              "sqlite create");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO dfct VALUES (?, ?, ?)", -1, &insert, nullptr);
        // Made in one bulk add: the export is what is measured here.
        auto batch = std::make_unique<CImportBatch>(doc);
        for (uint32_t i = 1; i <= kDefects; ++i) {
            auto* d = static_cast<CDefect*>(table->NewRecord());
            d->SetNumber(i);
            d->SetSummary(Summary(i));
            auto entry = std::make_unique<CReportedBy>();
            entry->SetComments(Description(i));
            d->AddReportedBy(std::move(entry));
            d->CopyFromFirstReport();
            Check(table->AddRecord(d) == dbOK, "add defect");
            const std::string n = std::to_string(i), s = Summary(i), t = Description(i);
            sqlite3_bind_text(insert, 1, n.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, s.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, t.c_str(), -1, SQLITE_TRANSIENT);
            Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite commit");
        Check(batch->Commit() == dbOK, "commit");
        batch.reset();

        const std::vector<FieldListEntry> fields = {MakeFieldListEntry(kKindDefect, kDefectNumber, 1, "Number"),
                                                    MakeFieldListEntry(kKindDefect, kDefectSummary, 1, "Summary"),
                                                    MakeFieldListEntry(kKindDefect, kDefectDescription, 1, "Description")};
        const std::string ours = folder + "/ours.csv";
        // Rounds interleaved, the ratio of each round kept.
        for (int round = 0; round < kExportRounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            Check(ExportRecords(doc, ours, kKindDefect, fields, ',', false, false, nullptr), "export");
            const double o = Ms(start);
            const double q = SqliteCsvExport(db, folder + "/sqlite.csv");
            exportRatios.push_back(o / q);
            oursExport += o / kExportRounds;
            sqliteExport += q / kExportRounds;
        }
        sqlite3_close(db);

        // The same rows into a second, empty project (numbers kept), on a
        // disk, rounds interleaved with SQLite's .import on the same disk.
        std::vector<FieldListEntry> rows = {MakeFieldListEntry(kKindDefect, kDefectNumber, 1, "Number"),
                                            MakeFieldListEntry(kKindDefect, kDefectSummary, 1, "Summary"),
                                            MakeFieldListEntry(kKindDefect, kDefectDescription, 1, "Description")};
        ImportOptions options;
        options.delimiter = ',';
        for (int round = 0; round < kImportRounds; ++round) {
            auto ourSide = [&] {
                const std::string target = importFolder + "/target" + std::to_string(round) + ".ovr";
                CDBDoc project;
                Check(project.NewProject(target, 0), "new project");
                const auto start = std::chrono::steady_clock::now();
                const ImportResult r = ImportTextFile(project, ours, rows, options, kDefects);
                const double ms = Ms(start);
                Check(r.imported == kDefects, "import count");
                project.CloseProject();
                std::filesystem::remove(target);
                return ms;
            };
            auto theirSide = [&] {
                const double ms = SqliteImport(importFolder + "/imp.db", ours);
                std::filesystem::remove(importFolder + "/imp.db");
                return ms;
            };
            double o = 0, q = 0;
            if (round % 2 == 0) {
                o = ourSide();
                q = theirSide();
            } else {
                q = theirSide();
                o = ourSide();
            }
            importRatios.push_back(o / q);
            oursImport += o / kImportRounds;
            sqliteImport += q / kImportRounds;
        }
        doc.CloseProject();
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(importFolder);
    std::printf("bench_exchange: %u defects, exported on %s, imported on %s\n", kDefects, base.c_str(),
                importBase.c_str());
    PrintLoadAverage("bench_exchange");
    std::sort(exportRatios.begin(), exportRatios.end());
    std::printf("export: ours %8.1f ms  sqlite csv %8.1f ms (means of %d rounds)  ours/sqlite min %5.2f median "
                "%5.2f max %5.2f (goal <= 1)\n",
                oursExport, sqliteExport, kExportRounds, exportRatios.front(), exportRatios[exportRatios.size() / 2],
                exportRatios.back());
    std::sort(importRatios.begin(), importRatios.end());
    std::printf("import: ours %8.1f ms  sqlite .import %8.1f ms (means of %d rounds)  ours/sqlite min %5.2f median "
                "%5.2f max %5.2f (goal <= 2)\n",
                oursImport, sqliteImport, kImportRounds, importRatios.front(), importRatios[importRatios.size() / 2],
                importRatios.back());
    SetDocumentDialogs(nullptr);
    SetSettingsStore(nullptr);
    SetSecretStore(nullptr);
    SetUserInterface(nullptr);
    return 0;
}
