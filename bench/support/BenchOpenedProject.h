// A project file as the program makes it, with whole defects added straight
// to it (no flush per defect), then opened through the document as a user
// opens it: the defects measured are the ones the open loaded, lying in
// memory as loaded defects lie.
#pragma once

#include "app/Counters.h"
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
#include "store/DBEngine.h"
#include "tests/support/MemoryStores.h"

#include "platform/UserInterface.h"
#include "tests/support/RecordingUserInterface.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

extern char** environ;

namespace bench {

// A new project as the program makes it, then count whole defects added
// straight to its file; each stored image is handed to onImage (id, bytes).
// words scales the defects' texts (MakeDefect); 0 makes the other shape
// (kOtherShape).
template <typename F>
void MakeProjectFile(const std::string& path, uint32_t count, uint32_t seed, F onImage, double words = 1.0)
{
    {
        CDBDoc doc;
        BenchCheck(doc.NewProject(path, 0), "new project");
        BenchCheck(doc.CloseProject(), "close the new project");
    }
    CUnflushedFileSystem unflushed;
    SetFileSystem(&unflushed);
    {
        CBenchDoc doc;
        CDBEngine engine;
        BenchCheck(engine.Open(path) == 0 && engine.Lock(true) == 0, "open");
        std::mt19937 random(seed);
        std::vector<uint8_t> image;
        for (uint32_t i = 1; i <= count; ++i) {
            const auto defect =
                words > 0 ? MakeDefect(&doc, i, random, words) : MakeDefect(&doc, i, random, 1.0, kOtherShape);
            BenchCheck(defect->SaveToBuffer(image), "image");
            uint32_t id = 0;
            BenchCheck(engine.AddRecord(kKindDefect, image, id) == 0, "add");
            onImage(id, image);
        }
        // The counter stands at the last number given, as in any project.
        BenchCheck(WriteCounter(engine, kKindMisc, kMiscLastDefectNumber, count, 0) == 0, "counter");
        BenchCheck(engine.Unlock(true) == 0, "unlock");
        engine.Close();
    }
    SetFileSystem(nullptr);
    ::sync();  // written back before anything is timed
}

class COpenedProject {
public:
    explicit COpenedProject(uint32_t count, uint32_t seed = 11)
    {
        SetSettingsStore(&m_settings);
        SetSecretStore(&m_secrets);
        char pattern[] = "/tmp/orv-bench-opened-XXXXXX";
        BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
        m_dir = pattern;
        m_path = (m_dir / "bench.ovr").string();
        MakeProjectFile(m_path, count, seed, [](uint32_t, const std::vector<uint8_t>&) {});
        m_doc = std::make_unique<CDBDoc>();
        BenchCheck(m_doc->OpenProject(m_path, nullptr, nullptr), "open the project");
        BenchCheck(m_doc->GetDefectTable()->GetCount() == count, "every defect loaded");
    }
    ~COpenedProject()
    {
        if (m_doc)
            (void)m_doc->CloseProject();  // nothing is edited: nothing to settle
        m_doc.reset();
        std::filesystem::remove_all(m_dir);
        SetSecretStore(nullptr);
        SetSettingsStore(nullptr);
    }
    COpenedProject(const COpenedProject&) = delete;
    COpenedProject& operator=(const COpenedProject&) = delete;

    CDBDoc& Doc() { return *m_doc; }
    CDefectTable& Defects() { return *m_doc->GetDefectTable(); }

private:
    CMemorySettingsStore m_settings;
    CMemorySecretStore m_secrets;
    std::filesystem::path m_dir;
    std::string m_path;
    std::unique_ptr<CDBDoc> m_doc;
};

inline uint64_t StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::strtoull(line.c_str() + n + 1, nullptr, 10);
    return 0;
}

// A benchmark's user interface, settings and secrets: recorded and kept
// in memory, so that nothing it does asks or writes outside the run.
struct QuietServices {
    CRecordingUserInterface ui;
    CMemorySettingsStore settings;
    CMemorySecretStore secrets;
    QuietServices()
    {
        SetUserInterface(&ui);
        SetSettingsStore(&settings);
        SetSecretStore(&secrets);
    }
};

// In this (fresh) process: the peak resident memory that opening the
// project through the document (every table loaded, the defects sorted)
// adds, against the live defect records' bytes. Ends the process.
[[noreturn]] inline void MeasureOpenMemory(const char* path, uint64_t liveBytes)
{
    QuietServices services;
    const uint64_t before = StatusKb("VmRSS:");
    CDBDoc doc;
    BenchCheck(doc.OpenProject(path, nullptr, nullptr), "open the project");
    const uint64_t peak = StatusKb("VmHWM:");
    const struct mallinfo2 heap = mallinfo2();
    const double added = double(peak - before) * 1024.0;
    const uint32_t count = doc.GetDefectTable()->GetCount();
    std::printf("peak memory opening %u defects of %.0f bytes: %.1f MB over %.1f MB of live records, ratio %.2f "
                "(the heap holds %.1f MB in use)\n",
                count, count ? double(liveBytes) / count : 0.0, added / 1e6, double(liveBytes) / 1e6,
                added / double(liveBytes), double(heap.uordblks + heap.hblkhd) / 1e6);
    std::fflush(stdout);
    std::_Exit(0);  // measured: the teardown is not what is asked about
}

// The same in a fresh process started from this program, which hands
// "--memory <path> <bytes>" to MeasureOpenMemory.
inline void OpenMemoryInFreshProcess(const std::string& path, uint64_t liveBytes)
{
    std::string self = "/proc/self/exe", flag = "--memory", file = path, live = std::to_string(liveBytes);
    char* args[] = {self.data(), flag.data(), file.data(), live.data(), nullptr};
    std::fflush(stdout);
    pid_t pid = 0;
    BenchCheck(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) == 0, "spawn");
    int status = 0;
    BenchCheck(::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "memory run");
}

}  // namespace bench
