// Renumber Defects over a whole list, as the window runs it: the defect
// list open on a real project file with every row selected, the command
// given to the window, the program's own Qt interface offscreen showing
// its status box, every defect written to the file. The figure is the
// time per defect at 50,000 against the time per defect at 1,000 in the
// same round: a renumbering that costs more than its records shows as a
// ratio well above 1. Those rows leave the file's flushes out (see
// CRenumberedList); a second project of the large size keeps them, and
// its rows give the time with flushes against the same renumbering
// without, by Summary and for a descending swap (every move one of a
// pair), with the flushes made per defect.
// Usage: bench_renumber [large count]
//        bench_renumber --make <path> [count]: only leaves such a project
//        file at path, for timing the command by hand in the real window.
#include "app/AppPrefs.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchOpenedProject.h"
#include "bench/support/BenchQtInterface.h"
#include "bench/support/BenchStats.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "resources/CommandIds.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/DefectListFrame.h"

#include <QApplication>
#include <QMdiArea>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr int kRounds = 3;
constexpr uint32_t kSmall = 1000;

// A project file whose flushes are counted, and made or left out.
class CCountedFile : public CDiskFile {
public:
    CCountedFile(const std::string& path, OpenMode mode, bool flush, uint64_t& syncs)
        : CDiskFile(path, mode), m_flush(flush), m_syncs(syncs)
    {
    }
    void Sync() override
    {
        ++m_syncs;
        if (m_flush)
            CDiskFile::Sync();
    }
    void StartWriteback(uint64_t offset, uint64_t length) override
    {
        if (m_flush)
            CDiskFile::StartWriteback(offset, length);
    }

private:
    bool m_flush;
    uint64_t& m_syncs;
};

class CCountedFileSystem : public IFileSystem {
public:
    explicit CCountedFileSystem(bool flush) : m_flush(flush) {}
    std::unique_ptr<CDiskFile> Open(const std::string& path, CDiskFile::OpenMode mode) override
    {
        return std::make_unique<CCountedFile>(path, mode, m_flush, syncs);
    }
    uint64_t syncs = 0;

private:
    bool m_flush;
};

CCountedFileSystem g_unflushed(false);
CCountedFileSystem g_flushed(true);

class CStartAtOne : public IDefectListDialogs {
public:
    bool AskStartingNumber(int& start) override
    {
        start = 1;
        return true;
    }
};

// One project with its defect list open, every row selected. Its file is
// written without flushes: they cost the same per defect at any size, and
// on a shared disk they would hide what grows with the table.
class CRenumberedList {
public:
    CRenumberedList(uint32_t count, CCountedFileSystem& files) : m_count(count), m_files(files)
    {
        char pattern[] = "/tmp/orv-bench-renumber-XXXXXX";
        BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
        m_dir = pattern;
        const std::string path = (m_dir / "bench.ovr").string();
        CUnflushedFileSystem made;
        SetFileSystem(&made);
        bench::MakeProjectFile(path, count, 11, [](uint32_t, const std::vector<uint8_t>&) {});
        SetFileSystem(&m_files);
        BenchCheck(m_doc.OpenProject(path, nullptr, nullptr), "open the project");
        BenchCheck(m_doc.GetDefectTable()->GetCount() == count, "every defect loaded");
        m_list = dynamic_cast<CDefectListFrame*>(m_lists.OpenListWindow(kListDefects, m_doc));
        BenchCheck(m_list && m_list->GetShownList()->GetCount() == count, "the list shows every defect");
        m_list->showMaximized();
        QApplication::processEvents();
    }
    ~CRenumberedList()
    {
        m_list->SavePlacementAndClose("DefectListPos");
        QApplication::processEvents();
        (void)m_doc.CloseProject();  // the run's file goes with its folder
        std::filesystem::remove_all(m_dir);
    }
    CRenumberedList(const CRenumberedList&) = delete;
    CRenumberedList& operator=(const CRenumberedList&) = delete;

    // Seconds for one renumbering of every defect from 1, in the summary
    // order (flipped each round, so that numbers move each time).
    double Renumber() { return RenumberBy(2, 0); }
    // The same in the order of the numbers, highest first: every defect
    // swaps its number with another's.
    double RenumberSwapped() { return RenumberBy(1, 2); }
    // The flushes of the file so far.
    uint64_t Syncs() const { return m_files.syncs; }

private:
    // direction 0: the column's next order.
    double RenumberBy(int section, int direction)
    {
        CRecordListView& view = *m_list->GetListView();
        if (direction == 0) {
            view.OnColumnClick(section, false);
        } else {
            for (int i = 0; i < 3 && !(view.Columns().Sort().primary == 2 &&
                                       view.Columns().Sort().primaryDirection == direction);
                 ++i)
                view.OnColumnClick(section, false);
        }
        view.SelectAll();
        QApplication::processEvents();
        const double seconds = BenchTimed([&] { BenchCheck(m_list->OnCommand(ID_RENUMBER_DEFECTS), "the command"); });
        // The first in the list's order holds #1 now.
        auto* first = static_cast<CDefect*>(m_list->GetShownList()->RecordAt(direction == 2 ? m_count : 1));
        BenchCheck(first && first->GetNumber() == 1, "renumbered in the list's order");
        QApplication::processEvents();
        return seconds;
    }

public:
    uint32_t Count() const { return m_count; }

private:
    CQtListWindowService m_lists;
    std::filesystem::path m_dir;
    CDBDoc m_doc;
    uint32_t m_count;
    CCountedFileSystem& m_files;
    CDefectListFrame* m_list = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    CBenchQt qt("bench_renumber");
    if (argc >= 3 && std::strcmp(argv[1], "--make") == 0) {
        CRecordingUserInterface quiet;
        CMemorySettingsStore settings;
        CMemorySecretStore secrets;
        SetUserInterface(&quiet);
        SetSettingsStore(&settings);
        SetSecretStore(&secrets);
        const uint32_t count = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 50000;
        bench::MakeProjectFile(argv[2], count, 11, [](uint32_t, const std::vector<uint8_t>&) {});
        SetSecretStore(nullptr);
        SetSettingsStore(nullptr);
        SetUserInterface(nullptr);
        return 0;
    }
    const uint32_t large = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 50000;
    PrintLoadAverage("bench_renumber");
    SetUserInterface(qt.UI());
    CMemorySettingsStore settings;
    CMemorySecretStore secrets;
    SetSettingsStore(&settings);
    SetSecretStore(&secrets);
    CAppPrefs prefs;
    CStartAtOne start;
    SetDefectListDialogs(&start);
    QMdiArea area;
    area.resize(1000, 700);
    SetMDIClient(&area);
    {
        CRenumberedList small(kSmall, g_unflushed);
        CRenumberedList big(large, g_unflushed);
        CRenumberedList flushed(large, g_flushed);
        SetListWindowService(nullptr);
        CBenchSamples ratios, smallSeconds, bigSeconds, flushedSeconds, flushedRatios;
        CBenchSamples swapSeconds, flushedSwapSeconds, swapRatios;
        double summarySyncs = 0, swapSyncs = 0;
        for (int r = 0; r < kRounds; ++r) {
            const double s = small.Renumber();
            const double b = big.Renumber();
            uint64_t syncs = flushed.Syncs();
            const double f = flushed.Renumber();
            summarySyncs = double(flushed.Syncs() - syncs) / large;
            smallSeconds.Add(s);
            bigSeconds.Add(b);
            flushedSeconds.Add(f);
            ratios.Add((b / large) / (s / kSmall));
            flushedRatios.Add(f / b);
            const double w = big.RenumberSwapped();
            syncs = flushed.Syncs();
            const double fw = flushed.RenumberSwapped();
            swapSyncs = double(flushed.Syncs() - syncs) / large;
            swapSeconds.Add(w);
            flushedSwapSeconds.Add(fw);
            swapRatios.Add(fw / w);
        }
        std::printf("Renumber Defects of the whole list in the window, %d rounds\n", kRounds);
        auto row = [](const std::string& name, const char* unit, CBenchSamples& samples, const char* format) {
            std::printf("%-44s %s min/median/max ", name.c_str(), unit);
            samples.Print(format);
        };
        const std::string size = std::to_string(large);
        row("renumber " + std::to_string(kSmall) + " defects", "s", smallSeconds, "%7.3f / %7.3f / %7.3f\n");
        row("renumber " + size + " defects", "s", bigSeconds, "%7.3f / %7.3f / %7.3f\n");
        row("per defect, large vs small", "ratio", ratios, "%6.3f / %6.3f / %6.3f\n");
        row("renumber " + size + " by Summary, flushes on", "s", flushedSeconds, "%7.3f / %7.3f / %7.3f\n");
        row("  against flushes made free (aim: 3)", "ratio", flushedRatios, "%6.3f / %6.3f / %6.3f\n");
        row("renumber " + size + " swapped, flushes off", "s", swapSeconds, "%7.3f / %7.3f / %7.3f\n");
        row("renumber " + size + " swapped, flushes on", "s", flushedSwapSeconds, "%7.3f / %7.3f / %7.3f\n");
        row("  against flushes made free (aim: 3)", "ratio", swapRatios, "%6.3f / %6.3f / %6.3f\n");
        std::printf("%-44s by Summary %.4f, swapped %.4f\n", "flushes per defect (last round)", summarySyncs, swapSyncs);
    }
    SetFileSystem(nullptr);
    SetMDIClient(nullptr);
    SetSecretStore(nullptr);
    SetSettingsStore(nullptr);
    SetDefectListDialogs(nullptr);
    SetUserInterface(nullptr);
    return 0;
}
