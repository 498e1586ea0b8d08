// The defect list window over 50,000 defects of a real document: opening
// it, sorting by a column of each kind, switching filters and applying one
// changed defect, each as a ratio against a reference of the same run
// (std::sort of the same keys; the filter matcher alone over every
// defect). One changed defect must cost a few comparisons and one row,
// never a refill.
// Then the window's sort at 200,000 defects by Summary and by Priority,
// from the click to the rows drawn, against std::sort of the keys the table
// orders by (the folded summary or the value's order, with the record id),
// as bench_sort makes them. The first click on a column makes its keys,
// shown apart; the clicks after it find them kept. Every click's order is
// checked against the reference's.
// Usage: bench_defectlist [defect count [sort count]]
#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "bench/support/BenchDefects.h"
#include "bench/support/BenchStats.h"
#include "filters/Filter.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingUserInterface.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/lists/ConfigListFrame.h"
#include "ui/lists/DefectListFrame.h"

#include <QApplication>
#include <QMdiArea>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int kRounds = 5;

template <class Key>
double SortKeys(const std::vector<Key>& keys, std::vector<uint32_t>* ids = nullptr)
{
    auto copy = keys;
    const double seconds = BenchTimed([&] { std::sort(copy.begin(), copy.end()); });
    if (ids) {
        ids->clear();
        for (const Key& key : copy)
            ids->push_back(key.second);
    }
    return seconds;
}

void Ratio(const char* what, const CBenchSamples& ratios)
{
    std::printf("%-30s ratio min/median/max ", what);
    ratios.Print("%6.3f / %6.3f / %6.3f\n");
}

// count defects in the document's table as loaded ones lie (shuffled
// numbers); the file is not needed to show them.
void FillDefects(CDBDoc& doc, uint32_t count, std::mt19937& random)
{
    CDefectTable& table = *doc.GetDefectTable();
    std::vector<uint32_t> numbers(count);
    for (uint32_t i = 0; i < count; ++i)
        numbers[i] = i + 1;
    std::shuffle(numbers.begin(), numbers.end(), random);
    table.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        CDefect* d = bench::MakeDefect(&doc, numbers[i], random).release();
        d->SetId(i + 1);
        void* item = d;
        table.InsertItemsAt(1, kLastPosition, &item, 0);
    }
}

std::string Folded(const std::string& text)
{
    std::string key = text;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

// The defect list window over count defects: a click on the Summary and
// on the Priority column, timed until the rows are drawn, each round
// against std::sort of a copy of the keys, the sides taking turns.
void WindowSort(CQtListWindowService& lists, const char* folder, uint32_t count)
{
    CDBDoc doc;
    BenchCheck(doc.NewProject(std::string(folder) + "/sort.ovr", 0), "new project");
    std::mt19937 random(11);
    FillDefects(doc, count, random);
    CDefectTable& table = *doc.GetDefectTable();
    auto* list = dynamic_cast<CDefectListFrame*>(lists.OpenListWindow(kListDefects, doc));
    BenchCheck(list && list->GetShownList()->GetCount() == count, "the list shows every defect");
    list->showMaximized();
    list->window()->show();  // the MDI area, so that the rows paint
    QApplication::processEvents();
    CRecordListView& view = *list->GetListView();
    // A selected row and the current one, which the sort carries along.
    CDBRecord* chosen = table.RecordAt(count / 2);
    CItemArray one(sizeof(void*), 0);
    void* item = chosen;
    one.InsertItemsAt(1, kLastPosition, &item, 0);
    view.SelectRecords(one, false);
    view.SelectRecord(chosen);
    BenchCheck(view.GetSelectedCount() == 1 && view.GetFocusedRecord() == chosen, "the selection");
    CDBRecordList* priorities = doc.GetTable(kKindPriority);
    std::vector<std::pair<std::string, uint32_t>> summaryKeys;
    std::vector<std::pair<int32_t, uint32_t>> priorityKeys;
    for (uint32_t i = 1; i <= table.GetCount(); ++i) {
        auto* d = static_cast<CDefect*>(table.RecordAt(i));
        summaryKeys.emplace_back(Folded(d->GetSummary()), d->GetId());
        const auto* value =
            priorities ? dynamic_cast<const CFieldValue*>(priorities->FindById(d->GetPriorityId())) : nullptr;
        priorityKeys.emplace_back(value ? int32_t(value->GetOrder()) : -1, d->GetId());
    }
    int summarySection = -1, prioritySection = -1;
    for (int c = 1; c <= view.GetColumnCount(); ++c) {
        if (view.GetColumnId(c) == kDefectSummary)
            summarySection = c - 1;
        if (view.GetColumnId(c) == kDefectPriority)
            prioritySection = c - 1;
    }
    if (prioritySection < 0) {
        view.InsertColumn(view.GetColumnCount() + 1, int(kDefectPriority));
        prioritySection = view.GetColumnCount() - 1;
    }
    BenchCheck(summarySection >= 0 && view.GetColumnId(prioritySection + 1) == kDefectPriority, "the columns");
    QApplication::processEvents();
    // The first click on each column makes its keys; the rounds after it
    // find them kept.
    constexpr int kSortRounds = 12;
    struct Kind {
        const char* name;
        int section;
        CBenchSamples click, reference, ratio;
        double firstRatio = 0;
    } kinds[] = {{"Summary", summarySection, {}, {}, {}}, {"Priority (list)", prioritySection, {}, {}, {}}};
    CDBRecordList& shown = *list->GetShownList();
    for (int r = 0; r < kSortRounds; ++r) {
        for (Kind& k : kinds) {
            double reference = 0;
            std::vector<uint32_t> order;
            auto sortKeys = [&] {
                reference = k.section == summarySection ? SortKeys(summaryKeys, &order) : SortKeys(priorityKeys, &order);
            };
            if (r % 2 == 0)
                sortKeys();
            const uint64_t cells = view.Model().CellRequests();
            const double click = BenchTimed([&] {
                view.OnColumnClick(k.section, false);
                // Until the paint and what it set going (a column's fit) are done.
                QApplication::processEvents();
                QApplication::processEvents();
            });
            if (r % 2 != 0)
                sortKeys();
            BenchCheck(view.Model().CellRequests() > cells, "the rows drawn");
            BenchCheck(view.GetSelectedCount() == 1 && view.GetFocusedRecord() == chosen, "the selection followed");
            BenchCheck(shown.GetSortDirection() == kSortAscending && shown.GetCount() == order.size(), "the rows");
            for (uint32_t i = 0; i < order.size(); ++i)
                BenchCheck(shown.RecordAt(i + 1)->GetId() == order[i], "the sorted order");
            if (r == 0) {
                k.firstRatio = click / reference;
                continue;
            }
            k.click.Add(click);
            k.reference.Add(reference);
            k.ratio.Add(click / reference);
        }
    }
    std::printf("the window's sort at %u defects, %d rounds after the first, from the click to the rows drawn:\n",
                count, kSortRounds - 1);
    for (const Kind& k : kinds) {
        std::printf("  %-16s click %7.2f ms  std::sort of (key, id) %7.2f ms  ratio min/median/max ", k.name,
                    k.click.Median() * 1e3, k.reference.Median() * 1e3);
        k.ratio.Print("%5.2f / %5.2f / %5.2f (aim 1.5)");
        std::printf("  (first click, keys made: %.2f)\n", k.firstRatio);
    }
    std::printf("  kept keys: %.1f MB for %zu fields, %.1f bytes a defect\n",
                double(static_cast<CDefectTable&>(shown).KeptKeyBytes()) / 1e6,
                static_cast<CDefectTable&>(shown).KeptKeyFields().size(),
                double(static_cast<CDefectTable&>(shown).KeptKeyBytes()) / count);
    list->SavePlacementAndClose("DefectListPos");
    QApplication::processEvents();
    doc.CloseProject();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 50000;
    const uint32_t sortCount = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 200000;
    PrintLoadAverage("bench_defectlist");

    CRecordingUserInterface ui;
    CMemorySettingsStore settings;
    CMemorySecretStore secrets;
    SetUserInterface(&ui);
    SetSettingsStore(&settings);
    SetSecretStore(&secrets);
    CAppPrefs prefs;
    QMdiArea area;
    area.resize(1000, 700);
    SetMDIClient(&area);
    char folder[] = "/tmp/orv-bench-list-XXXXXX";
    BenchCheck(mkdtemp(folder) != nullptr, "temporary folder");
    {
        CDBDoc doc;
        BenchCheck(doc.NewProject(std::string(folder) + "/bench.ovr", 0), "new project");
        std::mt19937 random(7);
        FillDefects(doc, count, random);
        CDefectTable& table = *doc.GetDefectTable();
        auto* filter = new CFilter(&doc);
        filter->SetId(900001);
        filter->SetName("First half");
        filter->Restrictions().number = {1, 1, int32_t(count / 2)};
        void* filterItem = filter;
        doc.GetFilterTable()->InsertItemsAt(1, kLastPosition, &filterItem, 0);

        CQtListWindowService lists;
        SetListWindowService(&lists);

        // Opening: the window and its rows, against sorting (number, id).
        std::vector<std::pair<uint32_t, uint32_t>> numberKeys;
        for (uint32_t i = 1; i <= table.GetCount(); ++i) {
            auto* d = static_cast<CDefect*>(table.RecordAt(i));
            numberKeys.emplace_back(d->GetNumber(), d->GetId());
        }
        CBenchSamples openRatios;
        CDefectListFrame* list = nullptr;
        for (int r = 0; r < kRounds; ++r) {
            if (list)
                list->SavePlacementAndClose("DefectListPos");
            QApplication::processEvents();
            const double reference = SortKeys(numberKeys);
            const double open = BenchTimed([&] {
                list = dynamic_cast<CDefectListFrame*>(lists.OpenListWindow(kListDefects, doc));
            });
            openRatios.Add(open / reference);
        }
        BenchCheck(list && list->GetShownList()->GetCount() == count, "the list shows every defect");
        list->showMaximized();
        QApplication::processEvents();
        CRecordListView& view = *list->GetListView();

        // Sorting by a column of each kind: the click flips the order.
        view.InsertColumn(4, int(kDefectDateEntered));
        struct Kind {
            const char* name;
            int section;
            uint16_t field;
        } kinds[] = {{"sort by number", 1, kDefectNumber},
                     {"sort by text (summary)", 2, kDefectSummary},
                     {"sort by date (entered)", 3, kDefectDateEntered},
                     {"sort by list value (priority)", 4, kDefectPriority},
                     {"sort by status", 5, kDefectStatus}};
        for (const Kind& k : kinds) {
            std::vector<std::pair<std::string, uint32_t>> textKeys;
            std::vector<std::pair<uint32_t, uint32_t>> valueKeys;
            for (uint32_t i = 1; i <= table.GetCount(); ++i) {
                auto* d = static_cast<CDefect*>(table.RecordAt(i));
                if (k.field == kDefectNumber || k.field == kDefectDateEntered) {
                    valueKeys.emplace_back(k.field == kDefectNumber ? d->GetNumber() : d->GetDateEntered(), d->GetId());
                } else {
                    std::string text;
                    d->GetFieldText(k.field, text, nullptr);
                    textKeys.emplace_back(text, d->GetId());
                }
            }
            CBenchSamples ratios;
            for (int r = 0; r < kRounds; ++r) {
                const double reference = textKeys.empty() ? SortKeys(valueKeys) : SortKeys(textKeys);
                const double click = BenchTimed([&] { view.OnColumnClick(k.section, false); });
                ratios.Add(click / reference);
            }
            Ratio(k.name, ratios);
        }
        view.OnColumnClick(1, false);
        if (view.Columns().Sort().primaryDirection != 1)
            view.OnColumnClick(1, false);

        // Switching filters, against the matcher alone over every defect.
        CBenchSamples filterRatios;
        for (int r = 0; r < kRounds; ++r) {
            uint32_t passed = 0;
            const double reference = BenchTimed([&] {
                filter->PrepareForUse();
                for (uint32_t i = 1; i <= table.GetCount(); ++i)
                    passed += filter->Matches(*static_cast<CDefect*>(table.RecordAt(i)), 0);
            });
            const double on = BenchTimed([&] { list->SelectFilter(filter->GetId()); });
            BenchCheck(list->GetShownList()->GetCount() == passed, "the filter's rows");
            const double off = BenchTimed([&] { list->SelectFilter(0); });
            filterRatios.Add(std::max(on, off) / reference);
        }

        // One changed defect: moved far in the order, never a refill.
        int resets = 0;
        QObject::connect(&view.Model(), &QAbstractItemModel::modelAboutToBeReset, [&] { ++resets; });
        CBenchSamples changeRatios;
        uint64_t worstComparisons = 0;
        for (int r = 0; r < kRounds; ++r) {
            const double reference = SortKeys(numberKeys);
            constexpr int kChanges = 200;
            const double changes = BenchTimed([&] {
                for (int c = 0; c < kChanges; ++c) {
                    auto* d = static_cast<CDefect*>(table.RecordAt(1 + random() % count));
                    d->SetNumber(1 + random() % count);
                    list->DefectChanged(d);
                    worstComparisons = std::max(worstComparisons, list->LastPlacementComparisons());
                }
            });
            changeRatios.Add(changes / kChanges / reference);
        }

        std::printf("%u defects, %d rounds; ratios against the same run's reference\n", count, kRounds);
        Ratio("open the list (vs sort keys)", openRatios);
        Ratio("switch filter (vs matcher)", filterRatios);
        Ratio("one changed defect (vs sort)", changeRatios);
        std::printf("one changed defect: at most %llu comparisons (log2 n = %.1f), %d refills: %s\n",
                    static_cast<unsigned long long>(worstComparisons), std::log2(double(count)), resets,
                    resets == 0 && worstComparisons <= uint64_t(std::log2(double(count))) + 2 ? "within" : "BEYOND");
        list->SavePlacementAndClose("DefectListPos");
        QApplication::processEvents();
        doc.CloseProject();
        std::fflush(stdout);
        WindowSort(lists, folder, sortCount);
        SetListWindowService(nullptr);
    }
    PrintLoadAverage("bench_defectlist");
    std::filesystem::remove_all(folder);
    SetMDIClient(nullptr);
    SetSecretStore(nullptr);
    SetSettingsStore(nullptr);
    SetUserInterface(nullptr);
    return 0;
}
