// soak_shared [--seconds N] [--workers K] [--folder DIR] [--seed S]
//
// Runs K programs (4 to 6; 5 by default) on one multi-user project for N
// seconds (600), each a different user doing random work, SIGKILLs and
// starts them again, and as the administrator backs the project up and
// compacts it (with the others killed, as compaction needs the file to
// itself). At the end the project is opened fresh and checked against
// every acknowledged change: exit status 0 only when changes were
// acknowledged and none was lost, no delete undone, no live defect number
// held twice or never acknowledged, no attachment of a live defect lost, no
// imported record (by the token each carries) missing or held twice, and
// no road threw.
// Built with the benchmarks (./run bench), never run by the tests.
#include "bench/soak/SoakShared.h"

#include "app/Compaction.h"
#include "app/DBDoc.h"
#include "app/DefectNumbering.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "store/DBEngine.h"
#include "store/FourCC.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingUserInterface.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace soak {

uint64_t MonotonicMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace soak

namespace {

using soak::MonotonicMs;

struct Options {
    uint32_t seconds = 600;
    uint32_t workers = 5;
    uint32_t seed = 1;
    std::string folder;
    // A worker's own arguments.
    int worker = -1;
    std::string project;
    uint64_t stopAtMs = 0;
};

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: soak_shared [--seconds N] [--workers K] [--folder DIR] [--seed S]\n");
    std::exit(2);
}

// A word it does not know, or one without its value, ends the run before
// anything starts: a mistyped option must not start a ten-minute soak.
Options Parse(int argc, char** argv)
{
    Options o;
    if (argc % 2 == 0)
        Usage();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--seconds")
            o.seconds = uint32_t(std::stoul(value));
        else if (key == "--workers")
            o.workers = uint32_t(std::stoul(value));
        else if (key == "--seed")
            o.seed = uint32_t(std::stoul(value));
        else if (key == "--folder")
            o.folder = value;
        else if (key == "--worker")
            o.worker = std::stoi(value);
        else if (key == "--project")
            o.project = value;
        else if (key == "--stop-at")
            o.stopAtMs = std::stoull(value);
        else
            Usage();
    }
    return o;
}

void Fail(const char* what)
{
    std::fprintf(stderr, "soak: %s\n", what);
    std::exit(2);
}

// The project: a multi-user file with one person per worker, the Bug type,
// numbering on add and import, and attachments in the project file or in a
// folder beside it.
void MakeProject(const std::string& path, uint32_t workers, bool folderAttachments)
{
    CDBDoc doc;
    if (!doc.NewProject(path, 1))
        Fail("cannot make the project");
    for (uint32_t w = 1; w <= workers; ++w) {
        auto* person = static_cast<CUser*>(doc.GetUserTable()->NewRecord());
        person->SetLogin(soak::WorkerLogin(w));
        person->SetFirstName("Worker");
        person->SetLastName(std::to_string(w));
        if (!person->SetPassword(soak::kPassword) || doc.GetUserTable()->AddRecord(person) != dbOK)
            Fail("cannot add a person");
    }
    if (!doc.AddListValue(kKindType, "Bug"))
        Fail("cannot add the type");
    // Numbers at once for users' adds and every import.
    const int flags[3] = {1, 1, 1};
    ApplyDefectNumbering(doc, flags, 1, 0);
    doc.Numbering().bytes[3] = 1;
    if (doc.SaveNumberingOptions())
        Fail("cannot save the numbering options");
    if (folderAttachments) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path() / "files");
        doc.SetAttachmentsInProjectFile(false);
        doc.SetAttachmentFolderName("files");
        try {
            doc.SaveProjectInfo();
        } catch (uint32_t) {
            Fail("cannot save the attachment settings");
        }
    }
    if (!doc.CloseProject())
        Fail("cannot close the new project");
}

class CWorkers {
public:
    CWorkers(const Options& o, std::string self) : m_o(o), m_self(std::move(self)), m_pids(o.workers + 1, 0) {}

    void Start(uint32_t w, uint64_t stopAtMs)
    {
        const pid_t pid = ::fork();
        if (pid < 0)
            Fail("fork");
        if (pid == 0) {
            const std::string worker = std::to_string(w);
            const std::string seed = std::to_string(m_o.seed * 7919u + w * 104729u + uint32_t(MonotonicMs()));
            const std::string stop = std::to_string(stopAtMs);
            ::execl(m_self.c_str(), m_self.c_str(), "--worker", worker.c_str(), "--folder", m_o.folder.c_str(),
                    "--project", Project().c_str(), "--seed", seed.c_str(), "--stop-at", stop.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_pids[w] = pid;
        ++m_starts;
    }
    void Kill(uint32_t w)
    {
        if (m_pids[w] <= 0)
            return;
        ::kill(m_pids[w], SIGKILL);
        int status = 0;
        ::waitpid(m_pids[w], &status, 0);
        m_pids[w] = 0;
        ++m_kills;
    }
    void KillAll()
    {
        for (uint32_t w = 1; w <= m_o.workers; ++w)
            Kill(w);
    }
    // A worker that ended on its own (it could not open): started again.
    void Reap(uint64_t stopAtMs)
    {
        for (uint32_t w = 1; w <= m_o.workers; ++w) {
            int status = 0;
            if (m_pids[w] > 0 && ::waitpid(m_pids[w], &status, WNOHANG) == m_pids[w]) {
                m_pids[w] = 0;
                ++m_exits;
                Start(w, stopAtMs);
            }
        }
    }
    std::string Project() const { return m_o.folder + "/shared.ovr"; }
    uint64_t Kills() const { return m_kills; }
    uint64_t Starts() const { return m_starts; }
    uint64_t Exits() const { return m_exits; }

private:
    const Options& m_o;
    std::string m_self;
    std::vector<pid_t> m_pids;
    uint64_t m_kills = 0, m_starts = 0, m_exits = 0;
};

// The administrator's backup while the others work: the copy must open and
// hold every defect readable.
bool BackUp(const std::string& project, const std::string& target)
{
    CDBEngine engine;
    if (engine.Open(project) != dbOK)
        return false;
    if (engine.BackupProjectFile(target) != dbOK)
        return false;
    engine.Close();
    CDBEngine copy;
    bool ok = copy.Open(target) == dbOK;
    uint32_t count = 0;
    ok = ok && copy.GetRecordCount(kKindDefect, count) == dbOK;
    std::vector<uint8_t> image;
    for (uint32_t i = 1; ok && i <= count; ++i) {
        uint32_t id = 0;
        ok = copy.ReadRecordAt(kKindDefect, i, image, id) == dbOK;
    }
    copy.Close();
    std::filesystem::remove(target);
    return ok;
}

// The administrator's compaction, with nobody else in the file.
bool Compact(const std::string& project)
{
    CDBDoc doc;
    if (!doc.OpenProject(project, "admin", ""))
        return false;
    const bool ok = CompactProject(doc) == 0;
    (void)doc.CloseProject();  // nothing is edited
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o = Parse(argc, argv);
    if (o.worker > 0)
        return soak::RunWorker(o.folder, o.project, uint32_t(o.worker), o.seed, o.stopAtMs);

    if (o.workers < 1 || o.workers > 16)
        Fail("--workers must be 1 to 16");
    if (o.folder.empty()) {
        char pattern[] = "/tmp/orv-soak-XXXXXX";
        if (!::mkdtemp(pattern))
            Fail("temporary folder");
        o.folder = pattern;
    }
    std::filesystem::create_directories(o.folder);
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        Fail("cannot find this program");

    CMemorySettingsStore settings;
    CMemorySecretStore secrets;
    CRecordingUserInterface ui;
    SetSettingsStore(&settings);
    SetSecretStore(&secrets);
    SetUserInterface(&ui);

    CWorkers workers(o, self);
    const std::string project = workers.Project();
    const bool folderAttachments = o.seed % 2 == 1;
    MakeProject(project, o.workers, folderAttachments);
    std::printf("soak: %u workers on %s for %u s, attachments in %s\n", o.workers, project.c_str(), o.seconds,
                folderAttachments ? "a folder" : "the project file");
    std::fflush(stdout);

    const uint64_t start = MonotonicMs();
    const uint64_t end = start + uint64_t(o.seconds) * 1000;
    // Workers stop on their own a little after the end if the supervisor dies.
    const uint64_t stopAt = end + 60000;
    for (uint32_t w = 1; w <= o.workers; ++w)
        workers.Start(w, stopAt);
    std::mt19937 random(o.seed);
    uint64_t backups = 0, backupFailures = 0, compactions = 0, compactionFailures = 0;
    uint64_t nextBackup = start + 15000, nextCompaction = start + 60000;
    while (MonotonicMs() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + random() % 2500));
        workers.Reap(stopAt);
        // One program killed at a random moment of its work, then started again.
        if (random() % 3 == 0) {
            const uint32_t w = 1 + random() % o.workers;
            workers.Kill(w);
            workers.Start(w, stopAt);
        }
        const uint64_t now = MonotonicMs();
        if (now >= nextBackup) {
            const bool ok = BackUp(project, o.folder + "/backup.ovr");
            ++(ok ? backups : backupFailures);
            nextBackup = now + 10000 + random() % 10000;
        }
        if (now >= nextCompaction && now + 10000 < end) {
            workers.KillAll();
            const bool ok = Compact(project);
            ++(ok ? compactions : compactionFailures);
            for (uint32_t w = 1; w <= o.workers; ++w)
                workers.Start(w, stopAt);
            nextCompaction = now + 45000 + random() % 30000;
        }
        if ((now - start) / 60000 != (MonotonicMs() - start) / 60000 || random() % 40 == 0) {
            std::printf("soak: %llu s, %llu kills\n", (unsigned long long)((MonotonicMs() - start) / 1000),
                        (unsigned long long)workers.Kills());
            std::fflush(stdout);
        }
    }
    workers.KillAll();
    const soak::CheckResult r = soak::CheckProject(o.folder, project);
    std::printf("soak: %u workers, %llu s\n", o.workers, (unsigned long long)((MonotonicMs() - start) / 1000));
    std::printf("  programs started %llu, killed with SIGKILL %llu, ended on their own %llu\n",
                (unsigned long long)workers.Starts(), (unsigned long long)workers.Kills(),
                (unsigned long long)workers.Exits());
    std::printf("  backups %llu (failed %llu), compactions %llu (failed %llu)\n", (unsigned long long)backups,
                (unsigned long long)backupFailures, (unsigned long long)compactions,
                (unsigned long long)compactionFailures);
    std::printf("  fresh open: %s, live defects %llu\n", r.opened ? "opened" : "FAILED",
                (unsigned long long)r.liveDefects);
    std::printf("  acknowledged changes %llu, lost %llu, deletes undone %llu, duplicate live numbers %llu\n",
                (unsigned long long)r.acknowledged, (unsigned long long)r.lost, (unsigned long long)r.deletesUndone,
                (unsigned long long)r.duplicateNumbers);
    std::printf("  roads that threw instead of answering %llu\n", (unsigned long long)r.thrown);
    std::printf("  numbers never acknowledged %llu, attachments of live defects read %llu, lost %llu\n",
                (unsigned long long)r.numbersLost, (unsigned long long)r.attachmentsRead,
                (unsigned long long)r.attachmentsLost);
    std::printf("  acknowledged imports missing %llu, imported records held twice %llu\n",
                (unsigned long long)r.importsLost, (unsigned long long)r.importsTwice);
    SetUserInterface(nullptr);
    SetSecretStore(nullptr);
    SetSettingsStore(nullptr);
    // A run that acknowledged nothing proved nothing; a road that threw is a fault.
    const bool clean = r.opened && r.acknowledged > 0 && r.thrown == 0 && r.lost == 0 && r.deletesUndone == 0 &&
                       r.duplicateNumbers == 0 && r.numbersLost == 0 && r.attachmentsLost == 0 &&
                       r.importsLost == 0 && r.importsTwice == 0 && backupFailures == 0 && compactionFailures == 0;
    return clean ? 0 : 1;
}
