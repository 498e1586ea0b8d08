// A list report on defects over the whole table, sorted by Priority then
// Summary: the report's one collection and stable sort against the same
// defects put one by one in sorted place in a table, as a sorted result
// table fills, in the same run. Both orders must agree.
#include "bench/support/BenchProject.h"
#include "bench/support/BenchStats.h"
#include "reports/ListReportDefinition.h"

#include <cstdio>

void BenchListReportSelection(uint32_t count)
{
    bench::Project project(count, bench::DefectFill::SortFields);
    CListReport report(&project.doc);
    report.SetFieldIds({5, 2});  // Priority, Summary

    std::vector<CDBRecord*> collected;
    const double ours = BenchTimed([&] { collected = report.CollectRecords(0); });

    CDefectTable sorted(&project.doc);
    sorted.SetOwnsRecords(false);
    sorted.SetPrimarySortField(5);
    sorted.SetSecondarySortField(2);
    const double insertions = BenchTimed([&] {
        for (uint32_t i = 1; i <= project.defects.GetCount(); ++i)
            sorted.InsertSorted(project.defects.RecordAt(i));
    });
    BenchCheck(collected.size() == sorted.GetCount(), "the same defects");
    for (uint32_t i = 0; i < collected.size(); ++i)
        BenchCheck(collected[i] == sorted.RecordAt(i + 1), "the same order");

    std::printf("list report on %u defects by priority and summary\n", count);
    std::printf("collect and sort once: %.3f s\n", ours);
    std::printf("sorted insertions:     %.3f s\n", insertions);
    std::printf("ratio collect / insertions time: %.2f\n", ours / insertions);
}
