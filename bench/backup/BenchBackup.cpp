// Backup and compaction of a 100 MB project against copying the same file
// with cp (and cp then a flush of the copy), all in one run, the sides
// taking turns. Every backup and every compacted file is read back record
// by record and must hold the source's records, ids and bytes, and no
// others; the backup of a compacted project is that project byte for byte.
// Anything timed here flushes, so the scratch folder should be on ext4
// (the default, the system's temporary folder, is here). Backup and
// compaction run twice a round: quiet (no status box drawn) and through the
// program's own Qt interface (offscreen), whose status box shows and pumps
// events as in the program.
// Usage: bench_backup [scratch folder]
#include "bench/support/BenchDisk.h"
#include "bench/support/BenchProcess.h"
#include "bench/support/BenchQtInterface.h"
#include "bench/support/BenchStats.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "store/DBEngine.h"
#include "store/FourCC.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> Bytes(uint32_t seed, uint32_t size)
{
    std::vector<uint8_t> d(size);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& b : d) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return d;
}

void Check(uint32_t status, const char* what)
{
    if (status) {
        std::fprintf(stderr, "%s failed: %u\n", what, status);
        std::exit(1);
    }
}

// About 100 MB: 20000 defects of about 1.5 KB (every second one updated, so
// it leaves an old copy behind), persons, and 55 attachments of 1 MB.
void BuildProject(const std::string& path)
{
    CDBEngine e;
    Check(e.Create(path, 1), "create");
    Check(e.AddTable(FourCC("dfct")), "table");
    Check(e.AddTable(FourCC("user")), "table");
    Check(e.AddTable(FourCC("atch")), "table");
    e.Close();
    Check(e.Open(path), "open");
    Check(e.Lock(true), "lock");
    for (uint32_t i = 1; i <= 20000; ++i) {
        uint32_t id = 0;
        Check(e.AddRecord(FourCC("dfct"), Bytes(i, 1400 + i % 200), id), "add");
        if (i % 2 == 0)
            Check(e.UpdateRecord(FourCC("dfct"), id, Bytes(i + 7, 1450 + i % 200)), "update");
    }
    for (uint32_t i = 1; i <= 300; ++i) {
        uint32_t id = 0;
        Check(e.AddRecord(FourCC("user"), Bytes(i, 900), id), "add");
    }
    for (uint32_t i = 1; i <= 55; ++i) {
        uint32_t id = 0;
        Check(e.AddRecord(FourCC("atch"), Bytes(i, 1 << 20), id), "add");
    }
    Check(e.Unlock(true), "unlock");
}

// With durable, the copy is also flushed to the disk, as backup and
// compaction flush their new file once at the end.
double TimeCp(const std::string& from, const std::string& to, bool durable = false)
{
    std::filesystem::remove(to);
    const auto start = Clock::now();
    if (!BenchRun({"cp", from, to}) || (durable && !BenchRun({"sync", "-d", to}))) {
        std::fprintf(stderr, "cp failed\n");
        std::exit(1);
    }
    return Seconds(start);
}

constexpr uint32_t kKinds[] = {FourCC("dfct"), FourCC("user"), FourCC("atch")};

// Every record of each kind, by id, as the source holds it.
using Records = std::vector<std::vector<std::pair<uint32_t, std::vector<uint8_t>>>>;

Records ReadAll(const std::string& path)
{
    CDBEngine e;
    Check(e.Open(path), "open to read back");
    Records records;
    for (const uint32_t kind : kKinds) {
        std::vector<uint32_t> ids;
        Check(e.GetRecordIds(kind, 1, 0xFFFFFFFFu, ids), "ids");
        uint32_t count = 0;
        Check(e.GetRecordCount(kind, count), "count");
        BenchCheck(count == ids.size(), "one index entry per record");
        auto& table = records.emplace_back();
        for (const uint32_t id : ids) {
            std::vector<uint8_t> data;
            Check(e.ReadRecord(kind, id, data), "read back");
            table.emplace_back(id, std::move(data));
        }
    }
    return records;
}

// The copy read back record by record: the source's ids, each with the
// source's bytes.
void CheckCopy(const std::string& path, const Records& source, const char* what)
{
    BenchCheck(ReadAll(path) == source, what);
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    CDiskFile file(path, CDiskFile::readOnly);
    std::vector<uint8_t> bytes(file.Length());
    BenchCheck(file.ReadAt(0, bytes.data(), bytes.size()) == bytes.size(), "reading a file back");
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path scratch =
        std::filesystem::path(argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string()) /
        ("orv-bench-backup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const std::string project = (scratch / "project.ovr").string();
    const std::string work = (scratch / "work.ovr").string();
    const std::string copy = (scratch / "copy.ovr").string();
    const std::string backup = (scratch / "backup.bak").string();
    CBenchQt qt("bench_backup");
    BuildProject(project);
    const double megabytes = double(std::filesystem::file_size(project)) / (1 << 20);

    const Records source = ReadAll(project);
    for (const auto& table : source)
        BenchCheck(!table.empty(), "records of every kind in the source");
    PrintLoadAverage("bench_backup");
    CBenchSamples cp, cpSync, backupTime, compactTime, backupToCp, backupToCpSync, compactToCp, compactToCpSync;
    CBenchSamples backupQt, compactQt, backupQtToQuiet, compactQtToQuiet, backupQtToCpSync, compactQtToCpSync;
    uint64_t compactedSize = 0;
    TimeCp(project, copy);  // warms the page cache
    auto timeBackup = [&](const std::string& from, IUserInterface* shown = nullptr) {
        const CBenchSink sink(shown);
        CDBEngine e;
        Check(e.Open(from), "open");
        std::filesystem::remove(backup);
        const auto start = Clock::now();
        Check(e.BackupProjectFile(backup), "backup");
        return Seconds(start);
    };
    auto timeCompaction = [&](IUserInterface* shown = nullptr) {
        std::filesystem::copy_file(project, work, std::filesystem::copy_options::overwrite_existing);
        ::sync();  // the copy's own writing is not the compaction's
        const CBenchSink sink(shown);
        CDBEngine e;
        Check(e.Open(work), "open");
        Check(e.LogIn(1), "login");
        const auto start = Clock::now();
        Check(e.CompactProjectFile(), "compact");
        return Seconds(start);
    };
    constexpr int kRounds = 7;
    for (int round = 0; round < kRounds; ++round) {
        // The order turns every round, so that no side always finds the
        // disk busy with the one before.
        double c = 0, cs = 0, b = 0, t = 0, bq = 0, tq = 0;
        auto backupChecked = [&](double& time, IUserInterface* shown) {
            time = timeBackup(project, shown);
            CheckCopy(backup, source, "every record of the backup read back equal to the source's");
        };
        auto compactionChecked = [&](double& time, IUserInterface* shown) {
            time = timeCompaction(shown);
            CheckCopy(work, source, "every record of the compacted file read back equal to the source's");
        };
        if (round % 2 == 0) {
            c = TimeCp(project, copy);
            cs = TimeCp(project, copy, true);
            backupChecked(b, nullptr);
            backupChecked(bq, qt.UI());
            compactionChecked(t, nullptr);
            compactionChecked(tq, qt.UI());
        } else {
            compactionChecked(tq, qt.UI());
            compactionChecked(t, nullptr);
            backupChecked(bq, qt.UI());
            backupChecked(b, nullptr);
            cs = TimeCp(project, copy, true);
            c = TimeCp(project, copy);
        }
        backupQt.Add(bq);
        compactQt.Add(tq);
        backupQtToQuiet.Add(bq / b);
        compactQtToQuiet.Add(tq / t);
        backupQtToCpSync.Add(bq / cs);
        compactQtToCpSync.Add(tq / cs);
        cp.Add(c);
        cpSync.Add(cs);
        backupTime.Add(b);
        backupToCp.Add(b / c);
        backupToCpSync.Add(b / cs);
        compactTime.Add(t);
        compactToCp.Add(t / c);
        compactToCpSync.Add(t / cs);
        compactedSize = std::filesystem::file_size(work);
    }
    // A backup holds every record of its source, read back the same; the
    // backup of a backup (a compact file nobody is logged in to) is its
    // source byte for byte.
    timeBackup(project);
    std::filesystem::rename(backup, copy);
    timeBackup(copy);
    BenchCheck(FileBytes(backup) == FileBytes(copy), "the backup equal to its compact source byte for byte");
    std::printf("project: %.1f MB, compacted to %.1f MB, on %s (%s)\n", megabytes, double(compactedSize) / (1 << 20),
                scratch.parent_path().c_str(), FileSystemKind(scratch.string()).c_str());
    std::printf("%d rounds, min / median / max; each ratio taken within its round\n", kRounds);
    cp.Print("cp:              %.3f / %.3f / %.3f s\n");
    cpSync.Print("cp + sync:       %.3f / %.3f / %.3f s\n");
    backupTime.Print("backup:          %.3f / %.3f / %.3f s\n");
    backupToCp.Print("  ratio to cp %.2f / %.2f / %.2f");
    backupToCpSync.Print(", to cp + sync %.2f / %.2f / %.2f\n");
    compactTime.Print("compaction:      %.3f / %.3f / %.3f s\n");
    compactToCp.Print("  ratio to cp %.2f / %.2f / %.2f");
    compactToCpSync.Print(", to cp + sync %.2f / %.2f / %.2f\n");
    backupQt.Print("backup, Qt:      %.3f / %.3f / %.3f s\n");
    backupQtToQuiet.Print("  ratio to quiet %.2f / %.2f / %.2f (aim 1.2)");
    backupQtToCpSync.Print(", to cp + sync %.2f / %.2f / %.2f\n");
    compactQt.Print("compaction, Qt:  %.3f / %.3f / %.3f s\n");
    compactQtToQuiet.Print("  ratio to quiet %.2f / %.2f / %.2f (aim 1.2)");
    compactQtToCpSync.Print(", to cp + sync %.2f / %.2f / %.2f\n");
    PrintLoadAverage("bench_backup");
    std::filesystem::remove_all(scratch);
    return 0;
}
