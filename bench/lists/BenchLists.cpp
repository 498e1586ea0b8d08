// A list view over 50,000 defects: filling it and re-sorting it on a column
// click, each against std::sort of the same keys (folded summary, record
// id) in the same run; and one paint of a screen of rows, counted in the
// cell texts the view asks for (it must not ask for every row's).
// Usage: bench_lists [defect count]
#include "bench/support/BenchProject.h"
#include "platform/UserInterface.h"
#include "tests/support/RecordingUserInterface.h"
#include "ui/lists/RecordListView.h"

#include <QApplication>
#include <QHeaderView>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class CDefectColumnsView : public CRecordListView {
public:
    void InitDefaultColumns() override
    {
        AddColumn({kDefectNumber, 60, 20, 200, kFormatRight, "Number"});
        AddColumn({kDefectSummary, 400, 20, 800, kFormatLeft, "Summary"});
        AddColumn({kDefectAssignedTo, 140, 20, 400, kFormatLeft, "Assigned To"});
    }
};

double ReferenceSort(const std::vector<std::pair<std::string, uint32_t>>& keys, int runs)
{
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        auto copy = keys;
        const auto start = Clock::now();
        std::sort(copy.begin(), copy.end());
        best = std::min(best, Seconds(start));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 50000;
    CRecordingUserInterface ui;
    SetUserInterface(&ui);
    {
        Project project(count);
        constexpr int kRuns = 5;
        std::vector<std::pair<std::string, uint32_t>> keys;
        for (CDBRecord* record : project.initial)
            keys.emplace_back(Folded(static_cast<const CDefect*>(record)->GetSummary()), record->GetId());
        const double reference = ReferenceSort(keys, kRuns);

        CDefectColumnsView view;
        view.resize(800, 600);
        view.InitDefaultColumns();
        view.show();
        QApplication::processEvents();

        // Fill: the rows of a fresh shown list, sorted by summary.
        double fill = 1e9;
        std::unique_ptr<CDefectTable> shown;
        for (int r = 0; r < kRuns; ++r) {
            view.SetRecordList(nullptr);
            shown = std::make_unique<CDefectTable>(&project.doc);
            shown->SetOwnsRecords(false);
            shown->SetPrimarySortField(kDefectSummary);
            shown->SetSecondarySortField(kNoSortField);
            const auto start = Clock::now();
            shown->Reserve(uint32_t(project.initial.size()));
            for (CDBRecord* record : project.initial)
                Append(*shown, record);
            shown->Sort();
            view.SetRecordList(shown.get());
            fill = std::min(fill, Seconds(start));
        }

        // A click on the summary column: the direction flips, rows follow.
        double click = 1e9;
        for (int r = 0; r < kRuns; ++r) {
            view.selectionModel()->select(view.model()->index(10, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            const auto start = Clock::now();
            view.OnColumnClick(1, false);
            click = std::min(click, Seconds(start));
        }

        // One paint of the visible rows.
        QApplication::processEvents();
        const uint64_t before = view.Model().CellRequests();
        view.viewport()->repaint();
        const uint64_t asked = view.Model().CellRequests() - before;
        const int rowHeight = std::max(1, view.sizeHintForRow(0));
        const int visibleRows = view.viewport()->height() / rowHeight + 1;
        const int bound = visibleRows * view.model()->columnCount();

        std::printf("%u defects; best of %d runs; std::sort of (summary, id) %.2f ms\n", count, kRuns,
                    reference * 1e3);
        std::printf("fill the view          %7.2f ms  ratio %5.2f\n", fill * 1e3, fill / reference);
        std::printf("re-sort on a click     %7.2f ms  ratio %5.2f\n", click * 1e3, click / reference);
        std::printf("one paint              %llu cell texts for %d visible rows x %d columns (bound %d): %s\n",
                    static_cast<unsigned long long>(asked), visibleRows, view.model()->columnCount(), bound,
                    asked <= uint64_t(bound) ? "within" : "BEYOND");
        view.SetRecordList(nullptr);
    }
    SetUserInterface(nullptr);
    return 0;
}
