// Renumber Defects over a whole list, as the window runs it: the defect
// list open on a real project file with every row selected, the command
// given to the window, the program's own Qt interface offscreen showing
// its status box, every defect written to the file. The figure is the
// time per defect at 50,000 against the time per defect at 1,000 in the
// same round: a renumbering that costs more than its records shows as a
// ratio well above 1. The file's flushes are left out (see CRenumberedList).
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
CUnflushedFileSystem g_unflushed;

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
    explicit CRenumberedList(uint32_t count) : m_count(count)
    {
        char pattern[] = "/tmp/orv-bench-renumber-XXXXXX";
        BenchCheck(mkdtemp(pattern) != nullptr, "temporary folder");
        m_dir = pattern;
        const std::string path = (m_dir / "bench.ovr").string();
        bench::MakeProjectFile(path, count, 11, [](uint32_t, const std::vector<uint8_t>&) {});
        SetFileSystem(&g_unflushed);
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
    double Renumber()
    {
        CRecordListView& view = *m_list->GetListView();
        view.OnColumnClick(2, false);
        view.SelectAll();
        QApplication::processEvents();
        const double seconds = BenchTimed([&] { BenchCheck(m_list->OnCommand(ID_RENUMBER_DEFECTS), "the command"); });
        // The first in summary order holds #1 now.
        auto* first = static_cast<CDefect*>(m_list->GetShownList()->RecordAt(1));
        BenchCheck(first && first->GetNumber() == 1, "renumbered in the list's order");
        QApplication::processEvents();
        return seconds;
    }
    uint32_t Count() const { return m_count; }

private:
    CQtListWindowService m_lists;
    std::filesystem::path m_dir;
    CDBDoc m_doc;
    uint32_t m_count;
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
        CRenumberedList small(kSmall);
        CRenumberedList big(large);
        SetListWindowService(nullptr);
        CBenchSamples ratios, smallSeconds, bigSeconds;
        for (int r = 0; r < kRounds; ++r) {
            const double s = small.Renumber();
            const double b = big.Renumber();
            smallSeconds.Add(s);
            bigSeconds.Add(b);
            ratios.Add((b / large) / (s / kSmall));
        }
        std::printf("Renumber Defects of the whole list in the window, %d rounds\n", kRounds);
        std::printf("%-38s s min/median/max ", ("renumber " + std::to_string(kSmall) + " defects").c_str());
        smallSeconds.Print("%7.3f / %7.3f / %7.3f\n");
        std::printf("%-38s s min/median/max ", ("renumber " + std::to_string(large) + " defects").c_str());
        bigSeconds.Print("%7.3f / %7.3f / %7.3f\n");
        std::printf("%-38s ratio min/median/max ", "per defect, large vs small");
        ratios.Print("%6.3f / %6.3f / %6.3f\n");
    }
    SetFileSystem(nullptr);
    SetMDIClient(nullptr);
    SetSecretStore(nullptr);
    SetSettingsStore(nullptr);
    SetDefectListDialogs(nullptr);
    SetUserInterface(nullptr);
    return 0;
}
