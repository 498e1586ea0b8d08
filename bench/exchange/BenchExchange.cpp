// The delimited export and import of 50,000 defects against SQLite doing
// the same work in the same run, in rounds whose first side takes turns.
// Export: every field of whole defects (texts, persons, lists, events)
// through the Export's own road, against the real sqlite3 shell writing
// the same texts with -csv from a table, its output flushed as ours is;
// every round both files are read back and must hold the same rows.
// Import: number, summary and description of every defect from a CSV file
// into a new project, against the real sqlite3 shell's .import of the same
// file into a new database; every round both are read back (the project
// opened again through the document) and every field of every row must be
// the file's. The export's files live on the folder given as the first
// argument (default /tmp, ext4 here); the projects and databases the
// import writes on the second (default /tmp, a disk), where both sides pay
// for their flushes what a user's disk asks. Load (the open of the
// exported project through the document), export and import also run
// through the program's own Qt interface (offscreen), whose status boxes
// show and pump events as in the program, beside the quiet road.
#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingServices.h"
#include "tests/support/RecordingUserInterface.h"
#include "app/SecurityDialogs.h"
#include "bench/support/BenchDefects.h"
#include "bench/support/BenchDisk.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchQtInterface.h"
#include "bench/support/BenchStats.h"
#include "exchange/DelimitedExport.h"
#include "exchange/DelimitedImport.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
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

// SQL's quoting of an identifier.
std::string Identifier(const std::string& name)
{
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The real shell, its output flushed to the disk as the export's is.
double SqliteShellCsv(const std::string& db, const std::string& path)
{
    const std::string command = "sqlite3 -csv -header '" + db + "' 'SELECT * FROM dfct' > '" + path + "'";
    const auto start = std::chrono::steady_clock::now();
    Check(std::system(command.c_str()) == 0, "the sqlite3 shell");
    const int fd = ::open(path.c_str(), O_RDONLY);
    Check(fd >= 0 && ::fdatasync(fd) == 0, "flushing the shell's output");
    ::close(fd);
    return Ms(start);
}

// A CSV file's rows as RFC 4180 reads them, fields exact.
std::vector<std::vector<std::string>> CsvRows(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (i + 1 < bytes.size() && bytes[i + 1] == '"')
                field += bytes[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

// The real shell's .import of the CSV file into a new table of a new
// database (the shell wraps the inserts in one transaction).
double SqliteShellImport(const std::string& dbPath, const std::string& csv)
{
    std::filesystem::remove(dbPath);
    const std::string command = "sqlite3 '" + dbPath +
                                "' 'CREATE TABLE imp (number TEXT, summary TEXT, description TEXT)' "
                                "'.import --csv " + csv + " imp'";
    const auto start = std::chrono::steady_clock::now();
    Check(std::system(command.c_str()) == 0, "the sqlite3 shell's .import");
    return Ms(start);
}

using Rows = std::vector<std::vector<std::string>>;

// Rows in the order of their first field taken as a number.
Rows ByNumber(Rows rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::strtoul(a.front().c_str(), nullptr, 10) < std::strtoul(b.front().c_str(), nullptr, 10);
    });
    return rows;
}

// What the import stored, read back from the database.
Rows SqliteRows(const std::string& dbPath)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "sqlite open");
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT number, summary, description FROM imp", -1, &select, nullptr) ==
              SQLITE_OK,
          "sqlite select");
    Rows rows;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < 3; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
            row.emplace_back(text ? std::string(text, size_t(sqlite3_column_bytes(select, c))) : std::string());
        }
    }
    Check(rc == SQLITE_DONE && sqlite3_finalize(select) == SQLITE_OK && sqlite3_close(db) == SQLITE_OK,
          "sqlite rows");
    return ByNumber(std::move(rows));
}

// What the import stored, read back from the project opened again: the
// fields' texts as the program shows them.
Rows ProjectRows(const std::string& path, const std::vector<FieldListEntry>& fields)
{
    CDBDoc doc;
    Check(doc.OpenProject(path, nullptr, nullptr), "opening the imported project");
    Rows rows;
    CDefectTable* table = doc.GetDefectTable();
    std::string text;
    CLongText longText;
    for (uint32_t i = 1; i <= table->GetCount(); ++i) {
        auto& row = rows.emplace_back();
        for (const FieldListEntry& f : fields) {
            longText.Empty();
            table->RecordAt(i)->GetFieldText(uint16_t(f.field), text, &longText);
            row.push_back(text.empty() ? longText.GetString() : text);
        }
    }
    Check(doc.CloseProject(), "closing the imported project");
    return ByNumber(std::move(rows));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string base = argc > 1 ? argv[1] : "/dev/shm";
    if (const char* n = std::getenv("ORV_BENCH_DEFECTS"))
        kDefects = uint32_t(std::max(1, std::atoi(n)));
    const std::string folder = base + "/orv-bench-exchange-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string importBase = argc > 2 ? argv[2] : "/tmp";
    const std::string importFolder = importBase + "/orv-bench-import-" + std::to_string(getpid());
    std::filesystem::create_directories(importFolder);

    CBenchQt qt("bench_exchange");
    CRecordingUserInterface ui;
    SetUserInterface(&ui);
    CMemorySecretStore secrets;
    SetSecretStore(&secrets);
    CMemorySettingsStore settings;
    SetSettingsStore(&settings);
    CScriptedDocumentDialogs dialogs;
    SetDocumentDialogs(&dialogs);
    CAppPrefs prefs;

    constexpr int kImportRounds = 5;
    CBenchSamples importRatios, oursImport, sqliteImport;
    constexpr int kExportRounds = 5;
    constexpr int kLoadRounds = 5;
    CBenchSamples exportRatios, oursExport, sqliteExport;
    CBenchSamples exportQt, exportQtToQuiet, exportQtToSqlite, importQt, importQtToQuiet, importQtToSqlite;
    CBenchSamples loadQuiet, loadQt, loadQtToQuiet;
    const std::string exportBase = argc > 1 ? argv[1] : "/tmp";
    const std::string exportFolder = exportBase + "/orv-bench-export-" + std::to_string(getpid());
    std::filesystem::create_directories(exportFolder);
    PrintLoadAverage("bench_exchange");
    {
        // Whole defects with their persons, built without a flush per add.
        CDBDoc doc;
        CUnflushedFileSystem unflushed;
        SetFileSystem(&unflushed);
        Check(doc.NewProject(exportFolder + "/bench.ovr", 0), "new project");
        doc.Numbering().bytes[3] = 0;
        CUserTable* people = doc.GetUserTable();
        std::vector<uint32_t> personIds;
        for (const char* last : bench::kLastNames)
            for (const char* first : bench::kFirstNames) {
                auto* person = static_cast<CUser*>(people->NewRecord());
                person->SetFirstName(first);
                person->SetLastName(last);
                Check(people->AddRecord(person) == dbOK, "add person");
                personIds.push_back(person->GetId());
            }
        CDefectTable* table = doc.GetDefectTable();
        std::mt19937 random(42);
        for (uint32_t i = 1; i <= kDefects; ++i) {
            CDefect* d = bench::MakeDefect(&doc, i, random).release();
            d->SetSummary(Summary(i) + " " + d->GetSummary());
            CReportedBy* entry = d->GetReportedBy(1);
            entry->SetComments(Description(i) + "\r" + entry->GetComments().GetString());
            d->SetEnteredById(personIds[d->GetEnteredById() % personIds.size()]);
            Check(table->AddRecord(d) == dbOK, "add defect");
        }
        SetFileSystem(nullptr);

        // The same texts in a table of the reference, one column a field.
        std::vector<FieldListEntry> fields;
        for (uint16_t position = 1; position <= table->GetFieldCount(); ++position) {
            FieldDescriptor info;
            table->GetFieldInfo(position, info);
            fields.push_back(MakeFieldListEntry(kKindDefect, info.field, 1, info.name));
        }
        const std::string dbPath = exportFolder + "/ref.db";
        sqlite3* db = nullptr;
        Check(sqlite3_open(dbPath.c_str(), &db) == SQLITE_OK, "sqlite open");
        std::string create = "CREATE TABLE dfct (", insertSql = "INSERT INTO dfct VALUES (";
        for (size_t c = 0; c < fields.size(); ++c) {
            create += (c ? ", " : "") + Identifier(fields[c].name) + " TEXT";
            insertSql += c ? ", ?" : "?";
        }
        Check(sqlite3_exec(db, (create + "); BEGIN").c_str(), nullptr, nullptr, nullptr) == SQLITE_OK,
              "sqlite create");
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, (insertSql + ")").c_str(), -1, &insert, nullptr) == SQLITE_OK, "sqlite insert");
        std::string text;
        CLongText longText;
        for (uint32_t i = 1; i <= table->GetCount(); ++i) {
            for (size_t c = 0; c < fields.size(); ++c) {
                longText.Empty();
                table->RecordAt(i)->GetFieldText(uint16_t(fields[c].field), text, &longText);
                const std::string value = text.empty() ? longText.GetString() : text;
                sqlite3_bind_text(insert, int(c + 1), value.data(), int(value.size()), SQLITE_TRANSIENT);
            }
            Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite commit");
        sqlite3_close(db);

        // Rounds interleaved, the first side taking turns, the ratio of each
        // round kept and both files read back every round.
        const std::string ours = exportFolder + "/ours.csv";
        const std::string theirs = exportFolder + "/sqlite.csv";
        const std::string oursQt = exportFolder + "/ours-qt.csv";
        for (int round = 0; round < kExportRounds; ++round) {
            double o = 0, oq = 0, q = 0;
            auto ourSide = [&](const std::string& path, IUserInterface* shown) {
                const CBenchSink sink(shown ? shown : &ui);
                const auto start = std::chrono::steady_clock::now();
                Check(ExportRecords(doc, path, kKindDefect, fields, ',', true, false, nullptr), "export");
                return Ms(start);
            };
            if (round % 2 == 0) {
                o = ourSide(ours, nullptr);
                oq = ourSide(oursQt, qt.UI());
                q = SqliteShellCsv(dbPath, theirs);
            } else {
                q = SqliteShellCsv(dbPath, theirs);
                oq = ourSide(oursQt, qt.UI());
                o = ourSide(ours, nullptr);
            }
            const auto ourRows = CsvRows(ours);
            Check(ourRows.size() == kDefects + 1 && ourRows.front().size() == fields.size(), "the export's rows");
            Check(ourRows == CsvRows(theirs), "the same rows as the sqlite3 shell's");
            Check(ourRows == CsvRows(oursQt), "the same rows through the Qt interface");
            exportRatios.Add(o / q);
            oursExport.Add(o);
            sqliteExport.Add(q);
            exportQt.Add(oq);
            exportQtToQuiet.Add(oq / o);
            exportQtToSqlite.Add(oq / q);
        }
        std::printf("bench_exchange: export of %u defects, %zu fields (%.1f MB) on %s (%s)\n", kDefects, fields.size(),
                    double(std::filesystem::file_size(ours)) / 1e6, exportBase.c_str(),
                    FileSystemKind(exportFolder).c_str());

        // Number, summary and description into a second, empty project
        // (numbers kept).
        const std::string importInput = folder + "/import.csv";
        const std::vector<FieldListEntry> importFields = {
            MakeFieldListEntry(kKindDefect, kDefectNumber, 1, "Number"),
            MakeFieldListEntry(kKindDefect, kDefectSummary, 1, "Summary"),
            MakeFieldListEntry(kKindDefect, kDefectDescription, 1, "Description")};
        Check(ExportRecords(doc, importInput, kKindDefect, importFields, ',', false, false, nullptr), "export");
        std::vector<FieldListEntry> rows = {MakeFieldListEntry(kKindDefect, kDefectNumber, 1, "Number"),
                                            MakeFieldListEntry(kKindDefect, kDefectSummary, 1, "Summary"),
                                            MakeFieldListEntry(kKindDefect, kDefectDescription, 1, "Description")};
        ImportOptions options;
        options.delimiter = ',';
        const Rows expected = ByNumber(CsvRows(importInput));
        Check(expected.size() == kDefects && expected.front().size() == 3, "the import file's rows");
        for (int round = 0; round < kImportRounds; ++round) {
            auto ourSide = [&](IUserInterface* shown) {
                const std::string target = importFolder + "/target" + std::to_string(round) + ".ovr";
                double ms = 0;
                {
                    const CBenchSink sink(shown ? shown : &ui);
                    CDBDoc project;
                    Check(project.NewProject(target, 0), "new project");
                    const auto start = std::chrono::steady_clock::now();
                    const ImportResult r = ImportTextFile(project, importInput, rows, options, kDefects);
                    ms = Ms(start);
                    Check(r.imported == kDefects && r.refusedCount == 0, "import count");
                    Check(project.CloseProject(), "closing the project imported into");
                }
                Check(ProjectRows(target, rows) == expected, "every field of the imported defects read back");
                std::filesystem::remove(target);
                return ms;
            };
            auto theirSide = [&] {
                const std::string imported = importFolder + "/imp.db";
                const double ms = SqliteShellImport(imported, importInput);
                Check(SqliteRows(imported) == expected, "every field of the shell's rows read back");
                std::filesystem::remove(imported);
                return ms;
            };
            double o = 0, oq = 0, q = 0;
            if (round % 2 == 0) {
                o = ourSide(nullptr);
                oq = ourSide(qt.UI());
                q = theirSide();
            } else {
                q = theirSide();
                oq = ourSide(qt.UI());
                o = ourSide(nullptr);
            }
            importRatios.Add(o / q);
            oursImport.Add(o);
            sqliteImport.Add(q);
            importQt.Add(oq);
            importQtToQuiet.Add(oq / o);
            importQtToSqlite.Add(oq / q);
        }
        Check(doc.CloseProject(), "closing the exported project");

        // The exported project opened again, quiet and through the Qt
        // interface, the first side taking turns.
        auto load = [&](IUserInterface* shown) {
            const CBenchSink sink(shown ? shown : &ui);
            CDBDoc project;
            const auto start = std::chrono::steady_clock::now();
            Check(project.OpenProject(exportFolder + "/bench.ovr", nullptr, nullptr), "opening the project");
            const double ms = Ms(start);
            Check(project.GetDefectTable()->GetCount() == kDefects, "every defect loaded");
            Check(project.CloseProject(), "closing the project");
            return ms;
        };
        (void)load(nullptr);  // its file in the page cache like the rest
        for (int round = 0; round < kLoadRounds; ++round) {
            double o = 0, oq = 0;
            if (round % 2 == 0) {
                o = load(nullptr);
                oq = load(qt.UI());
            } else {
                oq = load(qt.UI());
                o = load(nullptr);
            }
            loadQuiet.Add(o);
            loadQt.Add(oq);
            loadQtToQuiet.Add(oq / o);
        }
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(exportFolder);
    std::filesystem::remove_all(importFolder);
    oursExport.Print("export: ours %8.1f / %8.1f / %8.1f ms  ");
    sqliteExport.Print("sqlite3 -csv %8.1f / %8.1f / %8.1f ms  ");
    exportRatios.Print("ours/sqlite3 %5.2f / %5.2f / %5.2f (min / median / max of 5 rounds; goal <= 1)\n");
    std::printf("bench_exchange: import of %u defects on %s (%s)\n", kDefects, importBase.c_str(),
                FileSystemKind(importBase).c_str());
    oursImport.Print("import: ours %8.1f / %8.1f / %8.1f ms  ");
    sqliteImport.Print("sqlite3 .import %8.1f / %8.1f / %8.1f ms  ");
    importRatios.Print("ours/sqlite3 .import %5.2f / %5.2f / %5.2f (min / median / max of 5 rounds; goal <= 2)\n");
    std::printf("bench_exchange: through the Qt interface (offscreen), min / median / max of 5 rounds, each ratio "
                "taken within its round\n");
    exportQt.Print("export, Qt: %8.1f / %8.1f / %8.1f ms  ");
    exportQtToSqlite.Print("ratio to sqlite3 -csv %5.2f / %5.2f / %5.2f (goal <= 1)  ");
    exportQtToQuiet.Print("to quiet %5.2f / %5.2f / %5.2f (aim 1.2)\n");
    importQt.Print("import, Qt: %8.1f / %8.1f / %8.1f ms  ");
    importQtToSqlite.Print("ratio to sqlite3 .import %5.2f / %5.2f / %5.2f (goal <= 2)  ");
    importQtToQuiet.Print("to quiet %5.2f / %5.2f / %5.2f (aim 1.2)\n");
    loadQuiet.Print("load of the exported project: quiet %8.1f / %8.1f / %8.1f ms  ");
    loadQt.Print("Qt %8.1f / %8.1f / %8.1f ms  ");
    loadQtToQuiet.Print("ratio %5.2f / %5.2f / %5.2f (aim 1.2)\n");
    SetDocumentDialogs(nullptr);
    SetSettingsStore(nullptr);
    SetSecretStore(nullptr);
    SetUserInterface(nullptr);
    return 0;
}
