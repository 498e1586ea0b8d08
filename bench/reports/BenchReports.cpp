// A list report of eight columns over 50,000 defects laid out and printed
// to a PDF file, in pages per second, against a plain QPainter loop on
// QPdfWriter that draws the same texts at the same places in the same run.
// Then the peak memory of the layout at 5,000 and 50,000 records: it grows
// with the records, since no page's drawing is held.
// Then a list report's selection and sort over the same number of defects
// (bench/reports/ListReportSelection.cpp), and last the trend and
// distribution tables against SQLite (bench/reports/BenchCounting.cpp).
// Usage: bench_reports [defect count]; bench_reports counting [defect count]
#include "bench/reports/BenchCounting.h"
#include "platform/PrintService.h"
#include "platform/qt/QtDrawContext.h"
#include "reports/ReportBands.h"
#include "store/DBRecord.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

// bench/reports/ListReportSelection.cpp
void BenchListReportSelection(uint32_t count);

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a run cannot distort the result.
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The highest resident size of the process so far, in kilobytes on Linux. It never falls when
// memory is freed, so of two measurements the smaller load has to run first.
long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const char* const kSummaries[] = {"Crash when saving the report", "Printing fails on the second page",
                                  "Import of mail loses attachments", "Filter dialog forgets the last choice",
                                  "List window sorts wrong after refresh"};
const char* const kPeople[] = {"Ann Archer", "Bob Baker", "Carla Cole", "Dev Dunn", "Eve Evans"};

// A record without a table whose texts follow from its number alone, so the report and the
// reference loop get the same strings at little cost.
class CBenchRecord : public CDBRecord {
public:
    explicit CBenchRecord(uint32_t n) : CDBRecord(nullptr), m_n(n) {}
    bool GetFieldText(uint16_t field, std::string& text, CLongText*) const override
    {
        // The cases match the field ids in kColumns. Record 7 gives summary 2 of the list counted
        // from 0, "Open", Carla Cole, Eve Evans, "High" and "1.0.7". Any other field returns false
        // and leaves text as it was.
        switch (field) {
        case 1: text = std::to_string(m_n); return true;
        case 2: text = kSummaries[m_n % 5]; return true;
        case 3: text = m_n % 3 ? "Open" : "Fixed"; return true;
        case 4: text = kPeople[m_n % 5]; return true;
        case 5: text = kPeople[(m_n + 2) % 5]; return true;
        case 6: text = m_n % 2 ? "High" : "Low"; return true;
        case 7: text = "03/04/26"; return true;
        case 8: text = "1.0." + std::to_string(m_n % 40); return true;
        default: return false;
        }
    }

private:
    uint32_t m_n;
};

// Stands in for the platform's printing, so that a report prints into a PDF with no dialog. It
// keeps only a reference to the writer, which must live as long as anything may print.
class CPdfPrinter : public IPrintService {
public:
    explicit CPdfPrinter(QPdfWriter& pdf) : m_pdf(pdf) {}
    bool GetPrinterPage(CPrinterPage& page) override
    {
        page = PageOf(m_pdf);
        return true;
    }
    CPrintChoice RunPrintDialog(int) override
    {
        // Answers at once with a new draw context on the same writer; the choice owns that
        // context.
        CPrintChoice choice;
        choice.page = PageOf(m_pdf);
        choice.target = std::make_unique<CQtDrawContext>(m_pdf);
        return choice;
    }
    bool RunPageSetup() override { return false; }

private:
    QPdfWriter& m_pdf;
};

// The report and the reference both get their writer here, so resolution, page size and margins
// are equal and the two times can be compared.
std::unique_ptr<QPdfWriter> Pdf(const QString& path)
{
    auto pdf = std::make_unique<QPdfWriter>(path);
    pdf->setResolution(600);
    pdf->setPageSize(QPageSize(QPageSize::Letter));
    pdf->setPageMargins(QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch);
    return pdf;
}

const std::vector<CReportColumn> kColumns = {{1, 40, "Number"},  {2, 200, "Summary"},  {3, 60, "Status"},
                                             {4, 100, "Assigned to"}, {5, 100, "Found by"}, {6, 50, "Priority"},
                                             {7, 70, "Entered"}, {8, 60, "Version"}};

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QGuiApplication is constructed, which reads the variable. It lets the bench
    // run without a display, and a platform already set by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "counting")
        return RunCountingBench(argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 50000, 7);
    const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 50000;
    QTemporaryDir dir;

    // Memory: the layout alone at a tenth of the records, then at all.
    for (uint32_t n : {count / 10, count}) {
        // Owns the records, while list holds plain pointers to them for the band. Growth of the
        // vector moves the owning pointers and not the records, so the pointers in list stay
        // valid.
        std::vector<std::unique_ptr<CBenchRecord>> records;
        std::vector<CDBRecord*> list;
        for (uint32_t i = 1; i <= n; ++i) {
            records.push_back(std::make_unique<CBenchRecord>(i));
            list.push_back(records.back().get());
        }
        auto pdf = Pdf(dir.filePath(QStringLiteral("layout.pdf")));
        CPdfPrinter printer(*pdf);
        SetPrintService(&printer);
        CListReportBand band;
        band.Init(list, kColumns, "All defects");
        CQtDrawContext measure(*pdf);
        band.Paginate(measure);
        std::printf("layout of %u records: %d pages, peak memory %ld kB\n", n, band.GetPageCount(), PeakKb());
        // The printer and its writer end with this pass of the loop, so the service must not point
        // to them any longer.
        SetPrintService(nullptr);
    }

    std::vector<std::unique_ptr<CBenchRecord>> records;
    std::vector<CDBRecord*> list;
    for (uint32_t i = 1; i <= count; ++i) {
        records.push_back(std::make_unique<CBenchRecord>(i));
        list.push_back(records.back().get());
    }

    // The report: layout and printing.
    auto pdf = Pdf(dir.filePath(QStringLiteral("report.pdf")));
    CPdfPrinter printer(*pdf);
    SetPrintService(&printer);
    CListReportBand band;
    band.Init(list, kColumns, "All defects");
    auto start = Clock::now();
    band.Print();
    // Taken right after Print, so the time covers layout and printing but not the building of the
    // records.
    const double reportSeconds = Seconds(start);
    const int pages = band.GetPageCount();
    pdf.reset();
    // The printer's writer is gone by now, so the service is taken out before anything can ask it
    // for a page.
    SetPrintService(nullptr);

    // The reference: the same texts at the same places, straight to QPainter.
    const std::vector<int32_t> widths = band.GetWidths();
    const auto ranges = band.GetColumnPageRanges();
    const int32_t rowHeight = band.GetRowHeight(), perPage = band.GetRowsPerPage();
    const int32_t pageHeight = band.GetPageHeight();
    auto reference = Pdf(dir.filePath(QStringLiteral("reference.pdf")));
    start = Clock::now();
    {
        QPainter painter(reference.get());
        // Turns units of 1/1440 inch into the writer's 600 dots per inch: 360 units become 150
        // dots, a quarter inch. The font size of 200 below is in the same units, which makes 10
        // points.
        painter.scale(600.0 / 1440, 600.0 / 1440);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(200);
        font.setHintingPreference(QFont::PreferNoHinting);
        std::string text;
        for (int p = 1; p <= pages; ++p) {
            // The writer starts with its first page open, so a new one is begun only from page 2
            // on.
            if (p > 1)
                reference->newPage();
            // Pages run across the column ranges first and then down the records. With two ranges
            // and 40 rows a page, page 3 shows range 0 again and starts at record 40, counted from
            // 0.
            const auto [first, last] = ranges[size_t(p - 1) % ranges.size()];
            const int64_t firstRecord = int64_t((p - 1) / int(ranges.size())) * perPage;
            font.setItalic(true);
            painter.setFont(font);
            painter.drawText(QPointF(360, 360), QStringLiteral("All defects"));
            font.setItalic(false);
            painter.setFont(font);
            painter.drawText(QPointF(5000, pageHeight - 680), QString::number(p));
            int32_t bottom = 720 + rowHeight;
            int32_t x = 360;
            for (size_t c = first; c < last; ++c) {
                painter.drawText(QPointF(x + 40, bottom - 40), QString::fromStdString(kColumns[c].heading));
                x += widths[c];
            }
            // Leaves a quarter row between the headings and the first record: with a row height of
            // 280, bottom goes from 1000 to 1350.
            bottom += rowHeight / 4 + rowHeight;
            // The last page may be only partly full: with 100 records and 40 a page, it runs from
            // 80 to 99.
            for (int64_t r = firstRecord; r < std::min<int64_t>(count, firstRecord + perPage); ++r) {
                x = 360;
                for (size_t c = first; c < last; ++c) {
                    list[size_t(r)]->GetFieldText(uint16_t(kColumns[c].fieldId), text, nullptr);
                    painter.drawText(QPointF(x + 40, bottom - 40), QString::fromStdString(text));
                    x += widths[c];
                }
                bottom += rowHeight;
            }
        }
    }
    // The painter's block has ended by here, as a painter has to finish before the device it draws
    // on is destroyed.
    reference.reset();
    const double referenceSeconds = Seconds(start);

    std::printf("%u records, %d pages\n", count, pages);
    std::printf("report:    %.3f s, %.0f pages/s\n", reportSeconds, pages / reportSeconds);
    std::printf("reference: %.3f s, %.0f pages/s\n", referenceSeconds, pages / referenceSeconds);
    // Above 1, the report took longer than the plain loop for the same pages; 3 s against 2 s
    // gives 1.50.
    std::printf("ratio report / reference time: %.2f\n", reportSeconds / referenceSeconds);
    BenchListReportSelection(count);
    return RunCountingBench(count, 7);
}
