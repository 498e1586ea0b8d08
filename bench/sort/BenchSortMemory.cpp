// The peak memory of opening 50,000 defects of about 1,414 bytes through
// the document, and of opening them and sorting by summary, whose text
// keys are the largest a field keeps, each in a fresh process against the
// live records' bytes.
#include "bench/sort/BenchSortMemory.h"

#include "bench/support/BenchOpenedProject.h"

namespace bench {

[[noreturn]] void MeasureSortMemory(const char* path, uint64_t liveBytes, uint16_t field)
{
    QuietServices services;
    const uint64_t before = StatusKb("VmRSS:");
    CDBDoc doc;
    BenchCheck(doc.OpenProject(path, nullptr, nullptr), "open the project");
    CDefectTable& table = *doc.GetDefectTable();
    if (field != kNoSortField) {
        table.SetPrimarySortField(field);
        table.SetSecondarySortField(kNoSortField);
        table.Sort();
        for (uint32_t i = 2; i <= table.GetCount(); ++i)
            BenchCheck(table.CompareItems(table.RecordAt(i - 1), table.RecordAt(i)) <= 0, "the sorted order");
    }
    const uint64_t peak = StatusKb("VmHWM:");
    const double added = double(peak - before) * 1024.0;
    std::vector<uint16_t> kept = table.KeptKeyFields();
    std::printf("peak memory opening %u defects%s: %.1f MB over %.1f MB of live records, ratio %.3f (aim 1.6), "
                "%zu field(s) kept in %.1f MB\n",
                table.GetCount(), field == kNoSortField ? "" : " and sorting by summary", added / 1e6,
                double(liveBytes) / 1e6, added / double(liveBytes), kept.size(),
                double(table.KeptKeyBytes()) / 1e6);
    std::fflush(stdout);
    std::_Exit(0);  // measured: the teardown is not what is asked about
}

void SortMemory(uint32_t count)
{
    char pattern[] = "/tmp/orv-bench-sort-memory-XXXXXX";
    BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
    const std::filesystem::path dir = pattern;
    const std::string path = (dir / "memory.ovr").string();
    uint64_t live = 0;
    MakeProjectFile(path, count, 7, [&](uint32_t, const std::vector<uint8_t>& image) { live += image.size(); }, 0.85);
    for (const uint16_t field : {kNoSortField, uint16_t(kDefectSummary)}) {
        std::string self = "/proc/self/exe", flag = "--sort-memory", file = path, bytes = std::to_string(live),
                    which = std::to_string(field);
        char* args[] = {self.data(), flag.data(), file.data(), bytes.data(), which.data(), nullptr};
        std::fflush(stdout);
        pid_t pid = 0;
        BenchCheck(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) == 0, "spawn");
        int status = 0;
        BenchCheck(::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "memory run");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace bench
