// Start-up: launching the program with a project of 50,000 defects up to
// the defect list's rows painted, against the load alone (opening the file
// and loading its defects sorted, in a fresh process as the launch has it;
// the same in this process's warm heap is shown too); and the launch with
// an empty project. The program signals its first idle moment after the
// defect list painted its rows through ORV_READY_FD ('r'; 'w' would be a
// main window without a defect list, which fails the run) and ends. The
// launches share settings of their own (the first of each project is not
// timed) and show their windows on an X server of the benchmark's own
// (Xvfb), as on a desktop; the sides take turns going first. The same for
// the project with every defect edited once in random order (its images
// lie at the end of the file in no order, as a lived-in project's do).
// Beside them, the start's read of the defects alone in a fresh process,
// its builders' heaps grown ahead against grown as they go.
// Usage: bench_startup [defect count]
#include "app/Counters.h"
#include "app/DefectPreload.h"
#include "app/DBDoc.h"
#include "app/ProjectSettings.h"
#include "bench/support/BenchDefects.h"
#include "bench/support/BenchDoc.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchStats.h"
#include "model/DefectTable.h"
#include "platform/FileSystem.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingUserInterface.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRounds = 5;

// A new project as the program makes it, then the defects added straight
// to its file (without a flush per defect).
void MakeProject(const std::string& path, uint32_t count)
{
    {
        CDBDoc doc;
        BenchCheck(doc.NewProject(path, 0), "new project");
        doc.CloseProject();
    }
    if (count == 0)
        return;
    CUnflushedFileSystem unflushed;
    SetFileSystem(&unflushed);
    {
        CBenchDoc doc;
        CDBEngine engine;
        BenchCheck(engine.Open(path) == 0 && engine.Lock(true) == 0, "open");
        std::mt19937 random(11);
        std::vector<uint8_t> image;
        for (uint32_t i = 1; i <= count; ++i) {
            BenchCheck(bench::MakeDefect(&doc, i, random)->SaveToBuffer(image), "image");
            uint32_t id = 0;
            BenchCheck(engine.AddRecord(kKindDefect, image, id) == 0, "add");
        }
        // The counter stands at the last number given, as in any project.
        BenchCheck(WriteCounter(engine, kKindMisc, kMiscLastDefectNumber, count, 0) == 0, "counter");
        BenchCheck(engine.Unlock(true) == 0, "unlock");
        engine.Close();
    }
    SetFileSystem(nullptr);
    ::sync();
}

// Opening the file and loading every defect sorted, timed; the count is
// checked after.
double TimedLoad(CDBEngine& engine, CDefectTable& table, const std::string& path, uint32_t count)
{
    const double t = BenchTimed([&] {
        BenchCheck(engine.Open(path) == 0, "open");
        table.SetEngine(&engine);
        table.LoadAll(true);
    });
    BenchCheck(table.GetCount() == count, "loaded");
    return t;
}

// The load alone, in a fresh process as the launch gets it: opening the
// file and loading every defect sorted. Prints the seconds.
int TimeLoad(const char* path, uint32_t count)
{
    CRecordingUserInterface ui;
    SetUserInterface(&ui);
    CBenchDoc doc;
    CDBEngine engine;
    auto table = std::make_unique<CDefectTable>(&doc);
    const double t = TimedLoad(engine, *table, path, count);
    std::printf("%.9f\n", t);
    std::fflush(stdout);
    std::_Exit(0);  // no teardown: the launch is not timed to its end either
}

// The seconds a fresh process of this program run with flag prints.
double InNewProcess(const char* option, const std::string& path, const std::string& value)
{
    int fds[2];
    BenchCheck(::pipe(fds) == 0, "pipe");
    std::string self = "/proc/self/exe", flag = option, file = path, n = value;
    char* argv[] = {self.data(), flag.data(), file.data(), n.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    BenchCheck(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) == 0, "spawn");
    ::close(fds[1]);
    char text[64] = {};
    const ssize_t got = ::read(fds[0], text, sizeof text - 1);
    ::close(fds[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    BenchCheck(::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && got > 0,
               option);
    return std::strtod(text, nullptr);
}

double LoadAlone(const std::string& path, uint32_t count)
{
    return InNewProcess("--load", path, std::to_string(count));
}

double ReadAlone(const std::string& path, bool growHeaps)
{
    return InNewProcess("--read", path, growHeaps ? "1" : "0");
}

// The start's read alone, in a fresh process as the launch gets it.
// Prints the seconds.
int TimeRead(const char* path, bool growHeaps)
{
    CRecordingUserInterface ui;
    SetUserInterface(&ui);
    const auto start = BenchClock::now();
    CDefectPreload preload(path, 0, growHeaps);
    preload.Wait();
    std::printf("%.9f\n", BenchSeconds(start));
    std::fflush(stdout);
    std::_Exit(0);
}

double LoadInProcess(const std::string& path, uint32_t count)
{
    CBenchDoc doc;
    CDBEngine engine;
    auto table = std::make_unique<CDefectTable>(&doc);
    const double t = TimedLoad(engine, *table, path, count);
    table.reset();
    engine.Close();
    return t;
}

// The X server's process, ended also when a failed check exits.
pid_t g_xServer = 0;

void EndXServer()
{
    if (g_xServer <= 0)
        return;
    ::kill(g_xServer, SIGTERM);
    int status = 0;
    (void)::waitpid(g_xServer, &status, 0);  // its exit status tells nothing the figures need
    g_xServer = 0;
}

// A virtual X server on a display number it picks itself; ends with the
// benchmark.
class CVirtualDisplay {
public:
    CVirtualDisplay()
    {
        int fds[2];
        BenchCheck(::pipe(fds) == 0, "pipe");
        std::string program = "Xvfb", displayFd = "-displayfd", fd = std::to_string(fds[1]), screen = "-screen",
                    zero = "0", size = "1280x1024x24", noTcp = "-nolisten", tcp = "tcp";
        char* argv[] = {program.data(), displayFd.data(), fd.data(), screen.data(), zero.data(), size.data(),
                        noTcp.data(), tcp.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool started = posix_spawnp(&g_xServer, "Xvfb", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        BenchCheck(started, "starting Xvfb");
        std::atexit(EndXServer);
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        BenchCheck(!number.empty(), "Xvfb's display (is the xvfb package installed?)");
        m_display = ":" + number;
    }
    ~CVirtualDisplay() { EndXServer(); }
    const std::string& Name() const { return m_display; }

private:
    std::string m_display;
};

// Spawn to the ready byte.
double Launch(const std::string& path, const std::filesystem::path& home, const CVirtualDisplay& display)
{
    for (const char* sub : {"config", "cache", "data", "run"})
        std::filesystem::create_directories(home / sub);
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    int fds[2];
    BenchCheck(::pipe(fds) == 0, "pipe");
    std::vector<std::string> env;
    auto replaced = [](const std::string& entry) {
        for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=",
                                 "QT_QPA_PLATFORM=", "ORV_READY_FD=", "DISPLAY=", "WAYLAND_DISPLAY="})
            if (entry.rfind(name, 0) == 0)
                return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e))
            env.emplace_back(*e);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("DISPLAY=" + display.Name());
    env.push_back("ORV_READY_FD=" + std::to_string(fds[1]));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string app = ORV_APP_PATH;
    std::string file = path;
    char* argv[] = {app.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = BenchClock::now();
    pid_t pid = 0;
    BenchCheck(posix_spawn(&pid, app.c_str(), &actions, nullptr, argv, envp.data()) == 0, "spawn");
    ::close(fds[1]);
    char byte = 0;
    const bool ready = ::read(fds[0], &byte, 1) == 1;
    const double t = BenchSeconds(start);
    ::close(fds[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    BenchCheck(::waitpid(pid, &status, 0) == pid, "wait");
    BenchCheck(ready && byte == 'r', "ready signal after the defect list's rows painted (did the project open?)");
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0)
        return TimeLoad(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)));
    if (argc == 4 && std::strcmp(argv[1], "--read") == 0)
        return TimeRead(argv[2], std::strcmp(argv[3], "1") == 0);
    const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 50000;
    CRecordingUserInterface ui;
    SetUserInterface(&ui);
    CMemorySecretStore secrets;
    SetSecretStore(&secrets);
    CMemorySettingsStore settings;
    SetSettingsStore(&settings);
    PrintLoadAverage("bench_startup");

    char pattern[] = "/tmp/orv-bench-start-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::string empty = (dir / "empty.ovr").string();
    const std::string full = (dir / "full.ovr").string();
    const std::string edited = (dir / "edited.ovr").string();
    MakeProject(empty, 0);
    MakeProject(full, count);
    std::filesystem::copy_file(full, edited);
    EditEveryRecord(edited, kKindDefect, 3);

    // A user who has run the program before: its settings are there, and
    // the first launch of each project is not timed.
    const CVirtualDisplay display;
    Launch(empty, dir / "home", display);
    Launch(full, dir / "home", display);
    Launch(edited, dir / "home", display);
    CBenchSamples emptyLaunch, fullLaunch, load, warmLoad, ratio, editedLaunch, editedLoad, editedRatio;
    for (int r = 0; r < kRounds; ++r) {
        emptyLaunch.Add(Launch(empty, dir / "home", display));
        double l = 0, f = 0;
        if (r % 2 == 0) {
            l = LoadAlone(full, count);
            f = Launch(full, dir / "home", display);
        } else {
            f = Launch(full, dir / "home", display);
            l = LoadAlone(full, count);
        }
        load.Add(l);
        warmLoad.Add(LoadInProcess(full, count));
        fullLaunch.Add(f);
        ratio.Add(f / l);
        double el = 0, ef = 0;
        if (r % 2 == 0) {
            ef = Launch(edited, dir / "home", display);
            el = LoadAlone(edited, count);
        } else {
            el = LoadAlone(edited, count);
            ef = Launch(edited, dir / "home", display);
        }
        editedLoad.Add(el);
        editedLaunch.Add(ef);
        editedRatio.Add(ef / el);
    }
    // The heaps grown ahead or not, on both projects, sides in turn.
    CBenchSamples readGrown, readAsItGoes, readRatio, editedGrown, editedAsItGoes, editedReadRatio;
    for (int r = 0; r < kRounds; ++r) {
        for (const std::string* project : {&full, &edited}) {
            const bool first = r % 2 == 0;
            const double a = ReadAlone(*project, first);
            const double b = ReadAlone(*project, !first);
            const double grown = first ? a : b, asItGoes = first ? b : a;
            (project == &full ? readGrown : editedGrown).Add(grown);
            (project == &full ? readAsItGoes : editedAsItGoes).Add(asItGoes);
            (project == &full ? readRatio : editedReadRatio).Add(asItGoes / grown);
        }
    }
    std::printf("bench_startup: %u defects, %d rounds, on Xvfb %s\n", count, kRounds, display.Name().c_str());
    emptyLaunch.Print("  launch, empty project        %7.1f / %7.1f / %7.1f ms (min/median/max)\n", 1e3);
    fullLaunch.Print("  launch, full project         %7.1f / %7.1f / %7.1f ms\n", 1e3);
    load.Print("  the load alone (new process) %7.1f / %7.1f / %7.1f ms\n", 1e3);
    warmLoad.Print("  the load in a warm heap      %7.1f / %7.1f / %7.1f ms\n", 1e3);
    ratio.Print("launch to the defect list's rows painted vs the load alone  ratio %.2f / %.2f / %.2f\n");
    editedLaunch.Print("  launch, edited project       %7.1f / %7.1f / %7.1f ms\n", 1e3);
    editedLoad.Print("  its load alone (new process) %7.1f / %7.1f / %7.1f ms\n", 1e3);
    editedRatio.Print("launch of the edited project vs its load alone               ratio %.2f / %.2f / %.2f (aim 1.2)\n");
    readGrown.Print("  the start's read alone, heaps grown ahead (new process)    %7.1f / %7.1f / %7.1f ms\n", 1e3);
    readAsItGoes.Print("  the same, heaps grown as they go                           %7.1f / %7.1f / %7.1f ms\n", 1e3);
    readRatio.Print("the read's heaps as they go vs grown ahead, full project      ratio %.2f / %.2f / %.2f\n");
    editedGrown.Print("  the edited project's read, heaps grown ahead               %7.1f / %7.1f / %7.1f ms\n", 1e3);
    editedAsItGoes.Print("  the same, heaps grown as they go                           %7.1f / %7.1f / %7.1f ms\n", 1e3);
    editedReadRatio.Print("the read's heaps as they go vs grown ahead, edited project    ratio %.2f / %.2f / %.2f\n");
    PrintLoadAverage("bench_startup");

    if (std::getenv("ORV_BENCH_KEEP"))
        std::printf("kept %s\n", dir.c_str());
    else
        std::filesystem::remove_all(dir);
    SetSettingsStore(nullptr);
    SetSecretStore(nullptr);
    SetUserInterface(nullptr);
    return 0;
}
