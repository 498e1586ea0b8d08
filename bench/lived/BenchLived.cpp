// A project that has lived. Every defect of 50,000 edited once in random
// order, so that each one's image lies at the end of the file in no order
// (as a real project holds them until its compaction): its load (LoadAll,
// in this process and in a fresh one), its open through the document, its
// backup and its compaction, against one read of the same file and against
// cp + sync of it, with the same defects freshly written beside; and Backup
// Project and Compact Project as the window runs them (the document open
// with its defect list shown, the commands with their status boxes). Then
// deletes of adjacent records one per session (each an engine of its own,
// as users of a shared project delete) and in
// other orders: the file's growth per delete at 10,000, 50,000 and 200,000
// records; the CPU time of a delete at the three sizes; a sorted block of
// 1,000 deletes against 1,000 at random, flushed; 65 deletes a session at
// the table's head, and mid-table with the record before them, over 100
// sessions, where runs of repeated slots grow until a delete rewrites the
// index; and the peak memory of opening 50,000 defects of about 1,414 and
// of 1,456 bytes, and of about 1,456 bytes with other field lengths,
// against their bytes. Also backup and compaction of a project that keeps
// attachments in its file.
// Backup, compaction and the open of the edited project run twice: quiet
// (no status box drawn) and through the program's own Qt interface
// (offscreen), whose status box shows and pumps events as in the program.
// Backup, compaction and cp + sync flush: the scratch folder is the
// system's temporary folder (ext4 here). The deletes' files never flush,
// so that their rows count the engine's own work and bytes, but for the
// row of the sorted block.
// Usage: bench_lived [defect count of the edited project [memory|edited]];
// with "memory", only the rows of peak memory; with "edited", only the
// edited project's rows.
#include "app/DBDoc.h"
#include "bench/support/BenchDisk.h"
#include "bench/support/BenchDoc.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchOpenedProject.h"
#include "bench/support/BenchProcess.h"
#include "bench/support/BenchQtInterface.h"
#include "bench/support/BenchStats.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/FourCC.h"
#include "platform/FileDialogs.h"
#include "resources/CommandIds.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingFileDialogs.h"
#include "tests/support/RecordingUserInterface.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/RecordListFrame.h"

#include <QApplication>
#include <QMdiArea>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRounds = 5;

double CpSync(const std::string& from, const std::string& to)
{
    std::filesystem::remove(to);
    return BenchTimed([&] { BenchCheck(BenchRun({"cp", from, to}) && BenchRun({"sync", "-d", to}), "cp + sync"); });
}

double LoadAll(const std::string& path, uint32_t count)
{
    CBenchDoc doc;
    CDBEngine engine;
    BenchCheck(engine.Open(path) == 0, "open");
    auto table = std::make_unique<CDefectTable>(&doc);
    table->SetEngine(&engine);
    const double t = BenchTimed([&] { table->LoadAll(false); });
    BenchCheck(table->GetCount() == count, "every defect loaded");
    table.reset();
    engine.Close();
    return t;
}

// In this (fresh) process: LoadAll of the file, its time written to out.
// Ends the process.
[[noreturn]] void MeasureFreshLoad(const char* path, uint32_t count, const char* out)
{
    const double t = LoadAll(path, count);
    FILE* file = std::fopen(out, "w");
    BenchCheck(file && std::fprintf(file, "%.9f\n", t) > 0 && std::fclose(file) == 0, "the load's time written");
    std::_Exit(0);
}

// LoadAll in a fresh process started from this program, which hands
// "--load <path> <count> <out>" to MeasureFreshLoad: a heap that no load
// grew before.
double LoadInFreshProcess(const std::string& path, uint32_t count, const std::filesystem::path& dir)
{
    const std::string out = (dir / "load-time.txt").string();
    std::filesystem::remove(out);
    std::fflush(stdout);
    BenchCheck(BenchRun({"/proc/self/exe", "--load", path, std::to_string(count), out}), "the fresh process's load");
    std::ifstream in(out);
    double t = 0;
    BenchCheck(bool(in >> t) && t > 0, "the load's time read");
    return t;
}

double OpenProject(const std::string& path, uint32_t count, CQtUserInterface* qt = nullptr)
{
    std::optional<CBenchSink> round;  // quiet: the services' recording sink, as before
    if (qt)
        round.emplace(qt);
    CDBDoc doc;
    const double t = BenchTimed([&] { BenchCheck(doc.OpenProject(path, nullptr, nullptr), "open the project"); });
    BenchCheck(doc.GetDefectTable()->GetCount() == count, "every defect opened");
    BenchCheck(doc.CloseProject(), "close");
    return t;
}

uint32_t StoredDefects(const std::string& path)
{
    CDBEngine engine;
    BenchCheck(engine.Open(path) == 0, "open the copy");
    uint32_t count = 0;
    BenchCheck(engine.GetRecordCount(kKindDefect, count) == 0, "count");
    std::vector<uint8_t> image;
    for (uint32_t p = 1; p <= count; ++p) {
        uint32_t id = 0;
        BenchCheck(engine.ReadRecordAt(kKindDefect, p, image, id) == 0, "every record of the copy reads");
    }
    return count;
}

// One round of cp + sync, backup and compaction of a file, the order
// turned every other round so that no side always finds the disk busy with
// the one before; with a Qt interface, each copy also through it.
struct CopyTimes {
    double cpSync = 0, backup = 0, compaction = 0, backupQt = 0, compactionQt = 0;
    std::string backupPath, compactedPath;
};

CopyTimes TimeCopies(const std::string& from, const std::filesystem::path& dir, int round,
                     CQtUserInterface* qt = nullptr)
{
    CopyTimes t;
    t.backupPath = (dir / "backup.ovr").string();
    t.compactedPath = (dir / "work.ovr").string();
    const std::string copy = (dir / "copy.ovr").string();
    auto backupRound = [&](CQtUserInterface* shown, double& time) {
        const CBenchSink sink(shown);
        CDBEngine engine;
        BenchCheck(engine.Open(from) == 0, "open to back up");
        std::filesystem::remove(t.backupPath);
        time = BenchTimed([&] { BenchCheck(engine.BackupProjectFile(t.backupPath) == 0, "backup"); });
    };
    auto compactRound = [&](CQtUserInterface* shown, double& time) {
        std::filesystem::copy_file(from, t.compactedPath, std::filesystem::copy_options::overwrite_existing);
        ::sync();  // the copy's own writing is not the compaction's
        const CBenchSink sink(shown);
        CDBEngine engine;
        BenchCheck(engine.Open(t.compactedPath) == 0, "open to compact");
        time = BenchTimed([&] { BenchCheck(engine.CompactProjectFile() == 0, "compaction"); });
    };
    if (round % 2 == 0) {
        t.cpSync = CpSync(from, copy);
        backupRound(nullptr, t.backup);
        if (qt)
            backupRound(qt, t.backupQt);
        compactRound(nullptr, t.compaction);
        if (qt)
            compactRound(qt, t.compactionQt);
    } else {
        if (qt)
            compactRound(qt, t.compactionQt);
        compactRound(nullptr, t.compaction);
        if (qt)
            backupRound(qt, t.backupQt);
        backupRound(nullptr, t.backup);
        t.cpSync = CpSync(from, copy);
    }
    return t;
}

// Backup Project and Compact Project as the window runs them: the project
// open in the document with its defect list shown, each command through
// the document (the file dialog answered at once), its status box and its
// last message through the program's Qt interface, timed from the command
// until it returns (the box closed, the message answered at once).
struct WindowCommandTimes {
    double backup = 0, compaction = 0;
};

WindowCommandTimes TimeWindowCommands(const std::string& from, const std::filesystem::path& dir,
                                      CQtUserInterface& qt, uint32_t count)
{
    const std::string work = (dir / "window.ovr").string(), backup = (dir / "window.bak").string();
    std::filesystem::copy_file(from, work, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(backup);
    ::sync();  // the copy's own writing is not the commands'
    WindowCommandTimes t;
    const CBenchSink sink(&qt);
    CRecordingFileDialogs files;
    SetFileDialogs(&files);
    QMdiArea area;
    area.resize(1000, 700);
    SetMDIClient(&area);
    CQtListWindowService lists;
    SetListWindowService(&lists);
    {
        CDBDoc doc;
        BenchCheck(doc.OpenProject(work, nullptr, nullptr), "open the project");
        auto* list = dynamic_cast<CRecordListFrame*>(lists.OpenListWindow(kListDefects, doc));
        BenchCheck(list != nullptr, "the defect list");
        area.show();
        QApplication::processEvents();
        files.Answer(backup);
        t.backup = BenchTimed([&] { doc.OnCommand(ID_BACKUP_PROJECT); });
        BenchCheck(std::filesystem::exists(backup) && files.script.empty(), "Backup Project");
        t.compaction = BenchTimed([&] { doc.OnCommand(ID_COMPACT_PROJECT); });
        BenchCheck(doc.GetDefectTable()->GetCount() == count && doc.GetEngine()->IsOpen(), "Compact Project");
        QApplication::processEvents();
        list->SavePlacementAndClose("DefectListPos");
        QApplication::processEvents();
        BenchCheck(doc.CloseProject(), "close");
    }
    SetListWindowService(nullptr);
    SetMDIClient(nullptr);
    SetFileDialogs(nullptr);
    return t;
}

void Edited(uint32_t count, CQtUserInterface& qt)
{
    char pattern[] = "/tmp/orv-bench-lived-XXXXXX";
    BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
    const std::filesystem::path dir = pattern;
    const std::string fresh = (dir / "fresh.ovr").string(), edited = (dir / "edited.ovr").string();
    bench::MakeProjectFile(fresh, count, 7, [](uint32_t, const std::vector<uint8_t>&) {});
    std::filesystem::copy_file(fresh, edited);
    EditEveryRecord(edited, kKindDefect, 3);
    std::printf("%u defects: fresh file %.1f MB, every defect edited once in random order %.1f MB, on %s\n", count,
                double(std::filesystem::file_size(fresh)) / 1e6, double(std::filesystem::file_size(edited)) / 1e6,
                FileSystemKind(dir.string()).c_str());
    CBenchSamples loadEdited, loadFresh, readEdited, openEdited, backupEdited, compactEdited, cpEdited;
    CBenchSamples toReadEdited, toReadFresh, openToRead, backupToCp, compactToCp, loadFreshProcess, freshProcessToRead;
    CBenchSamples openQt, backupQt, compactQt, openQtToQuiet, backupQtToQuiet, compactQtToQuiet, backupQtToCp,
        compactQtToCp;
    CBenchSamples backupWindow, compactWindow, backupWindowToCp, compactWindowToCp;
    (void)BenchReadWhole(edited);  // in the page cache like the rest
    for (int r = 0; r < kRounds; ++r) {
        const double re = BenchReadWhole(edited);
        const double le = LoadAll(edited, count);
        const double rf = BenchReadWhole(fresh);
        const double lf = LoadAll(fresh, count);
        const double rp = BenchReadWhole(edited);
        const double lp = LoadInFreshProcess(edited, count, dir);
        loadFreshProcess.Add(lp);
        freshProcessToRead.Add(lp / rp);
        const double oe = OpenProject(edited, count);
        const double oq = OpenProject(edited, count, &qt);
        openQt.Add(oq);
        openQtToQuiet.Add(oq / oe);
        readEdited.Add(re);
        loadEdited.Add(le);
        loadFresh.Add(lf);
        openEdited.Add(oe);
        toReadEdited.Add(le / re);
        toReadFresh.Add(lf / rf);
        openToRead.Add(oe / re);

        const CopyTimes times = TimeCopies(edited, dir, r, &qt);
        const double b = times.backup, c = times.cpSync, k = times.compaction;
        const double bq = times.backupQt, kq = times.compactionQt;
        BenchCheck(StoredDefects(times.backupPath) == count && StoredDefects(times.compactedPath) == count,
                   "every defect copied");
        backupQt.Add(bq);
        compactQt.Add(kq);
        backupQtToQuiet.Add(bq / b);
        compactQtToQuiet.Add(kq / k);
        backupQtToCp.Add(bq / c);
        compactQtToCp.Add(kq / c);
        cpEdited.Add(c);
        // The commands as the window runs them, beside a cp + sync of their own.
        const std::string copy = (dir / "copy.ovr").string();
        double windowCp = 0;
        WindowCommandTimes w;
        if (r % 2 == 0) {
            windowCp = CpSync(edited, copy);
            w = TimeWindowCommands(edited, dir, qt, count);
        } else {
            w = TimeWindowCommands(edited, dir, qt, count);
            windowCp = CpSync(edited, copy);
        }
        backupWindow.Add(w.backup);
        compactWindow.Add(w.compaction);
        backupWindowToCp.Add(w.backup / windowCp);
        compactWindowToCp.Add(w.compaction / windowCp);
        backupEdited.Add(b);
        compactEdited.Add(k);
        backupToCp.Add(b / c);
        compactToCp.Add(k / c);
    }
    std::printf("  %d rounds, min / median / max; each ratio taken within its round\n", kRounds);
    readEdited.Print("  one read of the edited file       %7.1f / %7.1f / %7.1f ms\n", 1e3);
    loadEdited.Print("  LoadAll, edited                   %7.1f / %7.1f / %7.1f ms\n", 1e3);
    loadFresh.Print("  LoadAll, fresh                    %7.1f / %7.1f / %7.1f ms\n", 1e3);
    loadFreshProcess.Print("  LoadAll, edited, fresh process    %7.1f / %7.1f / %7.1f ms\n", 1e3);
    openEdited.Print("  OpenProject, edited               %7.1f / %7.1f / %7.1f ms\n", 1e3);
    cpEdited.Print("  cp + sync of the edited file      %7.1f / %7.1f / %7.1f ms\n", 1e3);
    backupEdited.Print("  backup, edited                    %7.1f / %7.1f / %7.1f ms\n", 1e3);
    compactEdited.Print("  compaction, edited                %7.1f / %7.1f / %7.1f ms\n", 1e3);
    openQt.Print("  OpenProject, Qt interface         %7.1f / %7.1f / %7.1f ms\n", 1e3);
    backupQt.Print("  backup, Qt interface              %7.1f / %7.1f / %7.1f ms\n", 1e3);
    compactQt.Print("  compaction, Qt interface          %7.1f / %7.1f / %7.1f ms\n", 1e3);
    backupWindow.Print("  Backup Project in the window      %7.1f / %7.1f / %7.1f ms\n", 1e3);
    compactWindow.Print("  Compact Project in the window     %7.1f / %7.1f / %7.1f ms\n", 1e3);
    toReadEdited.Print("load of the edited file vs one read of it      ratio %.2f / %.2f / %.2f (aim 2)\n");
    toReadFresh.Print("load of the fresh file vs one read of it       ratio %.2f / %.2f / %.2f\n");
    freshProcessToRead.Print("load of the edited file in a fresh process vs one read of it  ratio %.2f / %.2f / %.2f (aim 2)\n");
    openToRead.Print("open of the edited project vs one read of it   ratio %.2f / %.2f / %.2f\n");
    backupToCp.Print("backup of the edited file vs cp + sync         ratio %.2f / %.2f / %.2f (aim 1.2)\n");
    compactToCp.Print("compaction of the edited file vs cp + sync     ratio %.2f / %.2f / %.2f (aim 1.5)\n");
    backupQtToCp.Print("backup, Qt interface vs cp + sync             ratio %.2f / %.2f / %.2f (aim 1.2)\n");
    compactQtToCp.Print("compaction, Qt interface vs cp + sync         ratio %.2f / %.2f / %.2f (aim 1.5)\n");
    backupWindowToCp.Print("Backup Project in the window vs cp + sync     ratio %.2f / %.2f / %.2f (aim 1.2)\n");
    compactWindowToCp.Print("Compact Project in the window vs cp + sync    ratio %.2f / %.2f / %.2f (aim 1.5)\n");
    openQtToQuiet.Print("open, Qt interface vs quiet                   ratio %.2f / %.2f / %.2f (aim 1.2)\n");
    backupQtToQuiet.Print("backup, Qt interface vs quiet                 ratio %.2f / %.2f / %.2f (aim 1.2)\n");
    compactQtToQuiet.Print("compaction, Qt interface vs quiet             ratio %.2f / %.2f / %.2f (aim 1.2)\n");
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
}

// ---- attachments in the file ----

// The defects of a fresh project and one attachment of 8 to 72 KB for
// every twentieth, kept in the file: backup and compaction against cp + sync.
void AttachmentsInFile(uint32_t count)
{
    char pattern[] = "/tmp/orv-bench-attached-XXXXXX";
    BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
    const std::filesystem::path dir = pattern;
    const std::string project = (dir / "attached.ovr").string();
    bench::MakeProjectFile(project, count, 5, [](uint32_t, const std::vector<uint8_t>&) {});
    const uint32_t attachments = count / 20;
    {
        CUnflushedFileSystem unflushed;
        SetFileSystem(&unflushed);
        CDBEngine engine;
        BenchCheck(engine.Open(project) == 0 && engine.Lock(true) == 0, "open to attach");
        if (!engine.FindTable(kKindAttachment))
            BenchCheck(engine.AddTable(kKindAttachment) == 0, "attachment table");
        std::mt19937 random(17);
        std::vector<uint8_t> data;
        for (uint32_t i = 0; i < attachments; ++i) {
            data.resize((8 + random() % 65) * 1024);
            for (auto& b : data)
                b = uint8_t(random());
            uint32_t id = 0;
            BenchCheck(engine.AddRecord(kKindAttachment, data, id) == 0, "attach");
        }
        BenchCheck(engine.Unlock(true) == 0, "unlock");
        engine.Close();
        SetFileSystem(nullptr);
        ::sync();
    }
    std::printf("%u defects and %u attachments of 8-72 KB in the file: %.1f MB, on %s\n", count, attachments,
                double(std::filesystem::file_size(project)) / 1e6, FileSystemKind(dir.string()).c_str());
    CBenchSamples cp, backup, compaction, backupToCp, compactToCp;
    (void)BenchReadWhole(project);
    for (int r = 0; r < kRounds; ++r) {
        const CopyTimes t = TimeCopies(project, dir, r);
        BenchCheck(StoredDefects(t.backupPath) == count && StoredDefects(t.compactedPath) == count,
                   "every defect copied");
        cp.Add(t.cpSync);
        backup.Add(t.backup);
        compaction.Add(t.compaction);
        backupToCp.Add(t.backup / t.cpSync);
        compactToCp.Add(t.compaction / t.cpSync);
    }
    std::printf("  %d rounds, min / median / max; each ratio taken within its round\n", kRounds);
    cp.Print("  cp + sync                         %7.1f / %7.1f / %7.1f ms\n", 1e3);
    backup.Print("  backup                            %7.1f / %7.1f / %7.1f ms\n", 1e3);
    compaction.Print("  compaction                        %7.1f / %7.1f / %7.1f ms\n", 1e3);
    backupToCp.Print("backup with attachments vs cp + sync           ratio %.2f / %.2f / %.2f (aim 1.2)\n");
    compactToCp.Print("compaction with attachments vs cp + sync       ratio %.2f / %.2f / %.2f (aim 1.5)\n");
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
}

// ---- deletes ----

constexpr uint32_t kRecords = FourCC("dfct");
constexpr uint32_t kImageSize = 200;  // the growth is the index's, whatever the records' size

void MakeRecords(const std::string& path, uint32_t count)
{
    CUnflushedFileSystem unflushed;
    SetFileSystem(&unflushed);
    {
        CDBEngine engine;
        BenchCheck(engine.Create(path, 1) == 0 && engine.AddTable(kRecords) == 0, "create");
        engine.Close();
        BenchCheck(engine.Open(path) == 0 && engine.Lock(true) == 0, "open");
        const std::vector<uint8_t> image(kImageSize, 0x5A);
        for (uint32_t i = 1; i <= count; ++i) {
            uint32_t id = 0;
            BenchCheck(engine.AddRecord(kRecords, image, id) == 0 && id == i, "add");
        }
        BenchCheck(engine.Unlock(true) == 0, "unlock");
        engine.Close();
    }
    SetFileSystem(nullptr);
}

// The file's growth per delete: each id deleted by an engine of its own
// (open, delete, close) or all by one.
double GrowthPerDelete(const std::string& seed, const std::string& work, uint32_t count,
                       const std::vector<uint32_t>& ids, bool sessions)
{
    std::filesystem::copy_file(seed, work, std::filesystem::copy_options::overwrite_existing);
    const uint64_t before = std::filesystem::file_size(work);
    CUnflushedFileSystem unflushed;
    SetFileSystem(&unflushed);
    {
        CDBEngine engine;
        for (const uint32_t id : ids) {
            if (sessions || !engine.IsOpen())
                BenchCheck(engine.Open(work) == 0, "open to delete");
            BenchCheck(engine.DeleteRecord(kRecords, id) == 0, "delete");
            if (sessions)
                engine.Close();
        }
        engine.Close();
        BenchCheck(engine.Open(work) == 0, "open after the deletes");
        uint32_t left = 0;
        BenchCheck(engine.GetRecordCount(kRecords, left) == 0, "count");
        engine.Close();
        SetFileSystem(nullptr);
        BenchCheck(left + ids.size() == count, "every delete done, no other record gone");
    }
    return double(std::filesystem::file_size(work) - before) / double(ids.size());
}

// Sessions of deletes, each an engine of its own: the file's growth in
// the first session and in each later one, on average.
void SessionGrowth(const std::string& seed, const std::string& work, const char* what,
                   const std::function<std::vector<uint32_t>(uint32_t)>& idsOf, uint32_t sessions)
{
    std::filesystem::copy_file(seed, work, std::filesystem::copy_options::overwrite_existing);
    CUnflushedFileSystem unflushed;
    SetFileSystem(&unflushed);
    uint64_t size = std::filesystem::file_size(work);
    const uint64_t start = size;
    uint64_t first = 0;
    for (uint32_t s = 0; s < sessions; ++s) {
        CDBEngine engine;
        BenchCheck(engine.Open(work) == 0, "open to delete");
        for (const uint32_t id : idsOf(s))
            BenchCheck(engine.DeleteRecord(kRecords, id) == 0, "delete");
        engine.Close();
        const uint64_t now = std::filesystem::file_size(work);
        if (s == 0)
            first = now - size;
        size = now;
    }
    SetFileSystem(nullptr);
    std::printf("  %-34s first session %9llu bytes, later ones %9.1f bytes a session (%u sessions: %.1f MB to "
                "%.1f MB)\n",
                what, (unsigned long long)first, double(size - start - first) / double(sessions - 1), sessions,
                double(start) / 1e6, double(size) / 1e6);
    std::fflush(stdout);
}

double CpuSeconds()
{
    timespec t {};
    BenchCheck(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0, "CPU clock");
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The CPU time of one delete, deletes spread over the table by one engine.
double CpuPerDelete(const std::string& seed, const std::string& work, uint32_t count, uint32_t seedNumber)
{
    std::filesystem::copy_file(seed, work, std::filesystem::copy_options::overwrite_existing);
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= count; ++id)
        ids.push_back(id);
    std::mt19937 random(seedNumber);
    std::shuffle(ids.begin(), ids.end(), random);
    ids.resize(2000);
    CUnflushedFileSystem unflushed;
    SetFileSystem(&unflushed);
    CDBEngine engine;
    BenchCheck(engine.Open(work) == 0, "open to delete");
    // The first delete finds the marks: a cost of the session, not of a delete.
    BenchCheck(engine.DeleteRecord(kRecords, ids.back()) == 0, "delete");
    ids.pop_back();
    const double start = CpuSeconds();
    for (const uint32_t id : ids)
        BenchCheck(engine.DeleteRecord(kRecords, id) == 0, "delete");
    const double t = (CpuSeconds() - start) / double(ids.size());
    engine.Close();
    SetFileSystem(nullptr);
    return t;
}

// The time of a delete with real flushes: one engine deletes the ids in
// their order, as the defect list deletes a selection.
double FlushedPerDelete(const std::string& seed, const std::string& work, const std::vector<uint32_t>& ids)
{
    std::filesystem::copy_file(seed, work, std::filesystem::copy_options::overwrite_existing);
    ::sync();  // the copy's own writing is not the deletes'
    CDBEngine engine;
    BenchCheck(engine.Open(work) == 0, "open to delete");
    const double t = BenchTimed([&] {
        for (const uint32_t id : ids)
            BenchCheck(engine.DeleteRecord(kRecords, id) == 0, "delete");
    });
    engine.Close();
    return t / double(ids.size());
}

// A sorted block of deletes against the same count at random, flushed.
void FlushedDeletes(const std::string& seed, const std::string& work, uint32_t count)
{
    constexpr uint32_t kBlock = 1000;
    constexpr int kFlushedRounds = 3;
    std::vector<uint32_t> ascending, descending, randomIds;
    for (uint32_t i = 0; i < kBlock; ++i) {
        ascending.push_back(count / 3 + i);
        descending.push_back(count / 3 + kBlock - 1 - i);
    }
    CBenchSamples asc, desc, rnd, ascToRandom, descToRandom;
    for (int r = 0; r < kFlushedRounds; ++r) {
        randomIds.clear();
        for (uint32_t id = 1; id <= count; ++id)
            randomIds.push_back(id);
        std::mt19937 random(uint32_t(r + 11));
        std::shuffle(randomIds.begin(), randomIds.end(), random);
        randomIds.resize(kBlock);
        const double a = FlushedPerDelete(seed, work, ascending);
        const double d = FlushedPerDelete(seed, work, descending);
        const double x = FlushedPerDelete(seed, work, randomIds);
        asc.Add(a);
        desc.Add(d);
        rnd.Add(x);
        ascToRandom.Add(a / x);
        descToRandom.Add(d / x);
    }
    std::printf("a delete with real flushes, %u deletes by one engine among %u records (%d rounds):\n", kBlock, count,
                kFlushedRounds);
    asc.Print("  adjacent, ascending   %7.3f / %7.3f / %7.3f ms\n", 1e3);
    desc.Print("  adjacent, descending  %7.3f / %7.3f / %7.3f ms\n", 1e3);
    rnd.Print("  at random             %7.3f / %7.3f / %7.3f ms\n", 1e3);
    ascToRandom.Print("ascending block vs at random, per delete   ratio %.2f / %.2f / %.2f (aim 2)\n");
    descToRandom.Print("descending block vs at random, per delete  ratio %.2f / %.2f / %.2f\n");
    std::fflush(stdout);
}

void Deletes()
{
    char pattern[] = "/tmp/orv-bench-deletes-XXXXXX";
    BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
    const std::filesystem::path dir = pattern;
    const std::string work = (dir / "work.ovr").string();
    constexpr uint32_t kDeletes = 100;
    std::printf("deletes of %u records, the file's growth per delete (bytes; aim below 1,000):\n", kDeletes);
    std::printf("  %-8s %12s %12s %12s %12s %12s\n", "records", "ascending", "descending", "random", "asc, one",
                "random, one");
    std::printf("  %-8s %12s %12s %12s %12s %12s\n", "", "sessions", "sessions", "sessions", "session", "session");
    CBenchSamples cpuRatio;
    std::vector<CBenchSamples> cpu(3);
    const uint32_t sizes[] = {10000, 50000, 200000};
    std::vector<std::string> seeds;
    for (size_t s = 0; s < 3; ++s) {
        const uint32_t count = sizes[s];
        const std::string seed = (dir / ("seed" + std::to_string(count) + ".ovr")).string();
        MakeRecords(seed, count);
        seeds.push_back(seed);
        std::vector<uint32_t> ascending, descending, randomIds;
        const uint32_t from = count / 3;
        for (uint32_t i = 0; i < kDeletes; ++i) {
            ascending.push_back(from + i);
            descending.push_back(from + kDeletes - 1 - i);
        }
        for (uint32_t id = 1; id <= count; ++id)
            randomIds.push_back(id);
        std::mt19937 random(count);
        std::shuffle(randomIds.begin(), randomIds.end(), random);
        randomIds.resize(kDeletes);
        std::printf("  %-8u %12.1f %12.1f %12.1f %12.1f %12.1f\n", count, GrowthPerDelete(seed, work, count, ascending, true),
                    GrowthPerDelete(seed, work, count, descending, true),
                    GrowthPerDelete(seed, work, count, randomIds, true),
                    GrowthPerDelete(seed, work, count, ascending, false),
                    GrowthPerDelete(seed, work, count, randomIds, false));
        std::fflush(stdout);
    }
    for (int r = 0; r < kRounds; ++r) {
        double t[3];
        for (size_t s = 0; s < 3; ++s) {
            t[s] = CpuPerDelete(seeds[s], work, sizes[s], uint32_t(r + 1));
            cpu[s].Add(t[s]);
        }
        cpuRatio.Add(t[2] / t[0]);
    }
    std::printf("CPU time of a delete (one engine, 2,000 deletes at random, files that never flush):\n");
    for (size_t s = 0; s < 3; ++s) {
        std::printf("  %6u records  ", sizes[s]);
        cpu[s].Print("%6.2f / %6.2f / %6.2f us\n", 1e6);
    }
    cpuRatio.Print("CPU per delete at 200,000 vs at 10,000      ratio %.2f / %.2f / %.2f (aim 1.5)\n");
    std::fflush(stdout);
    FlushedDeletes(seeds[1], work, sizes[1]);
    // Long runs of repeated slots, whose deletes rewrite the index, session
    // after session (aim: 0 bytes in the later sessions).
    constexpr uint32_t kEach = 65, kSessions = 100;
    std::printf("%u deletes a session among %u records, the file's growth:\n", kEach, sizes[1]);
    SessionGrowth(seeds[1], work, "at the head",
                  [](uint32_t s) {
                      std::vector<uint32_t> ids;
                      for (uint32_t i = 0; i < kEach; ++i)
                          ids.push_back(1 + s * kEach + i);
                      return ids;
                  },
                  kSessions);
    SessionGrowth(seeds[1], work, "mid-table, then the one before",
                  [&](uint32_t s) {
                      const uint32_t before = sizes[1] / 3 + s * (kEach + 5);
                      std::vector<uint32_t> ids;
                      for (uint32_t i = 1; i <= kEach; ++i)
                          ids.push_back(before + i);
                      ids.push_back(before);
                      return ids;
                  },
                  kSessions);
    std::filesystem::remove_all(dir);
}

// ---- memory ----

// words scales the defects' texts: 0.85 makes images of about 1,414 bytes,
// 0.883 about 1,456; 0 makes the other shape, about 1,456 bytes with other
// field lengths.
void Memory(uint32_t count, double words)
{
    char pattern[] = "/tmp/orv-bench-memory-XXXXXX";
    BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
    const std::filesystem::path dir = pattern;
    const std::string path = (dir / "small.ovr").string();
    uint64_t live = 0;
    bench::MakeProjectFile(path, count, 7, [&](uint32_t, const std::vector<uint8_t>& image) { live += image.size(); },
                           words);
    std::printf("in a fresh process (aim 1.5)%s: ", words > 0 ? "" : ", the other shape");
    bench::OpenMemoryInFreshProcess(path, live);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--memory") == 0)
        bench::MeasureOpenMemory(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (argc == 5 && std::strcmp(argv[1], "--load") == 0) {
        bench::QuietServices services;
        MeasureFreshLoad(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    }
    const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 50000;
    bench::QuietServices services;
    CBenchQt qt("bench_lived");
    PrintLoadAverage("bench_lived");
    const bool memoryOnly = argc > 2 && std::strcmp(argv[2], "memory") == 0;
    const bool editedOnly = argc > 2 && std::strcmp(argv[2], "edited") == 0;
    if (!memoryOnly) {
        Edited(count, *qt.UI());
        if (!editedOnly) {
            AttachmentsInFile(count);
            Deletes();
        }
    }
    if (!editedOnly) {
        Memory(count, 0.85);
        Memory(count, 0.883);
        Memory(count, 0);
    }
    PrintLoadAverage("bench_lived");
    SetSecretStore(nullptr);
    SetSettingsStore(nullptr);
    SetUserInterface(nullptr);
    return 0;
}
