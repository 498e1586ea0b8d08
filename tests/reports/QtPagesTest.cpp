// Pages through the Qt context: a grid page and a distribution table's page
// on an image of the paper, the PDF of a whole report, the preview frame,
// and Print Options.
#include "resources/DialogIds.h"
#include "tests/reports/ReportTestSupport.h"
#include "tests/support/MemoryStores.h"
#include "tests/ui/UiTestSupport.h"

#include "platform/LongWork.h"
#include "platform/SettingsStore.h"
#include "platform/qt/QtDrawContext.h"
#include "foundation/Dates.h"
#include "reports/CountTable.h"
#include "reports/ReportBands.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/reports/PageView.h"
#include "ui/reports/PrintOptionsDlg.h"
#include "ui/reports/PrintPreviewFrame.h"
#include "tests/support/ServiceGuard.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QMdiArea>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <sys/resource.h>

namespace {

using Records = std::vector<std::unique_ptr<CTextRecord>>;

Records Defects(size_t count)
{
    Records records;
    for (size_t i = 0; i < count; ++i)
        records.push_back(std::make_unique<CTextRecord>(std::map<uint16_t, std::string>{
            {1, std::to_string(i + 1)}, {2, "Crash when saving file " + std::to_string(i)}, {3, "Open"}}));
    return records;
}

std::unique_ptr<CListReportBand> Grid(const Records& records)
{
    auto band = std::make_unique<CListReportBand>();
    std::vector<CDBRecord*> list;
    for (const auto& r : records)
        list.push_back(r.get());
    band->Init(list, {{1, 40, "Number"}, {2, 200, "Summary"}, {3, 60, "Status"}}, "All defects");
    band->SetGridLines(true);
    return band;
}

bool Ink(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                return true;
    return false;
}

// Letter paper at 96 dpi with a quarter inch it cannot print on.
constexpr int kDpi = 96, kEdge = 24;
const QSize kPaper(816, 1056);

// Page 1 of the band laid out on that paper, drawn on an image of it.
QImage PageOne(CReportPageWnd& band, ReportEnv& env)
{
    env.printer.printer = {kPaper.width() - 2 * kEdge, kPaper.height() - 2 * kEdge, kDpi, kDpi};
    QImage image(kPaper, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.translate(kEdge, kEdge);
        CQtDrawContext dc(painter, kDpi, kDpi);
        band.Paginate(dc);
        band.DrawPageHeader(dc, 1);
        band.DrawPageBody(dc, 1);
        band.DrawPageFooter(dc, 1);
    }
    return image;
}

// Ink inside the printable rectangle and none on the edge around it.
void ExpectInkOnlyInsideThePrintableArea(const QImage& image)
{
    const QRect printable(kEdge, kEdge, kPaper.width() - 2 * kEdge, kPaper.height() - 2 * kEdge);
    EXPECT_TRUE(Ink(image, printable));
    EXPECT_FALSE(Ink(image, QRect(0, 0, kPaper.width(), kEdge)));
    EXPECT_FALSE(Ink(image, QRect(0, kPaper.height() - kEdge, kPaper.width(), kEdge)));
    EXPECT_FALSE(Ink(image, QRect(0, 0, kEdge, kPaper.height())));
    EXPECT_FALSE(Ink(image, QRect(kPaper.width() - kEdge, 0, kEdge, kPaper.height())));
}

TEST(QtPages, AGridPageInksOnlyThePrintableArea)
{
    EnsureApplication();
    ReportEnv env;
    const int dpi = kDpi, edge = kEdge;
    const Records records = Defects(30);
    auto band = Grid(records);
    const QImage image = PageOne(*band, env);
    image.save(QString::fromLocal8Bit(qgetenv("ORV_PAGE_PNG")));
    ExpectInkOnlyInsideThePrintableArea(image);
    // The grid's rows and the heading are there: ink well inside the body.
    const int top = edge + (360 + 360) * dpi / 1440;
    EXPECT_TRUE(Ink(image, QRect(edge + 360 * dpi / 1440, top, 200, 40)));
}

// A detail block places a value after its bold label: measured in the
// upright font, the label's end ran into the value.
TEST(QtPages, ALabelIsMeasuredInTheFontItIsDrawnIn)
{
    EnsureApplication();
    QImage image(kPaper, QImage::Format_RGB32);
    QPainter painter(&image);
    CQtDrawContext dc(painter, kDpi, kDpi);
    const CFontSpec fonts[4] = {CreatePointFont("Arial", 10, 0), CreatePointFont("Arial", 10, kFontBold),
                                CreatePointFont("Arial", 10, kFontItalic),
                                CreatePointFont("Arial", 10, kFontBold | kFontItalic)};
    dc.SelectFont(fonts[0]);
    CReportPageContext page(dc, fonts);
    const std::string label = "Comments: ";
    const int32_t upright = page.GetTextWidth(label, CPageContext::kStyleValue);
    EXPECT_EQ(upright, dc.GetTextWidth(label));
    EXPECT_GT(page.GetTextWidth(label, CPageContext::kStyleLabel), upright);
    // Measuring leaves the current font as it was.
    EXPECT_EQ(dc.GetTextWidth(label), upright);
}

TEST(QtPages, ADistributionTablePageInksThePrintableArea)
{
    EnsureApplication();
    ReportEnv env;
    auto band = std::make_unique<CDistributionReportBand>();
    std::vector<CCountRow> rows;
    for (uint32_t r = 0; r < 12; ++r)
        rows.push_back({{}, "Person " + std::to_string(r), {r, r * 2, r % 3}});
    band->Setup(std::move(rows), {{"Found", 66, 0}, {"Fixed", 132, 1}, {"Closed", 12, 2}}, "User Name", "By person",
                true);
    const QImage image = PageOne(*band, env);
    if (qEnvironmentVariableIsSet("ORV_COUNT_PNG"))
        image.save(qEnvironmentVariable("ORV_COUNT_PNG"));
    ExpectInkOnlyInsideThePrintableArea(image);
    // The heading line and the rows sit below the inch of the header.
    const int bodyTop = kEdge + (360 + 1440) * kDpi / 1440;
    EXPECT_TRUE(Ink(image, QRect(kEdge, bodyTop, kPaper.width() - 2 * kEdge, 200)));
}

// The file named by the variable, else one in the folder.
QString PdfPath(const QTemporaryDir& dir, const char* variable, const char* name)
{
    return qEnvironmentVariableIsSet(variable) ? qEnvironmentVariable(variable) : dir.filePath(QString::fromLatin1(name));
}

// Letter paper with a quarter inch margin as the application's printer,
// its print dialog answering with the PDF as the target.
std::unique_ptr<QPdfWriter> LetterPdf(const QString& path, ReportEnv& env)
{
    auto pdf = std::make_unique<QPdfWriter>(path);
    pdf->setResolution(600);
    pdf->setPageSize(QPageSize(QPageSize::Letter));
    pdf->setPageMargins(QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch);
    env.printer.printer = PageOf(*pdf);
    QPdfWriter* target = pdf.get();
    env.printer.makeTarget = [target] { return std::unique_ptr<IDrawContext>(new CQtDrawContext(*target)); };
    return pdf;
}

TEST(QtPages, PrintingToAPdfGivesTheBandsPages)
{
    EnsureApplication();
    ReportEnv env;
    QTemporaryDir dir;
    const QString path = PdfPath(dir, "ORV_REPORT_PDF", "report.pdf");
    auto pdf = LetterPdf(path, env);

    const Records records = Defects(200);
    auto band = Grid(records);
    CRecordingDrawContext layout;
    band->Paginate(layout);
    ASSERT_TRUE(band->Print());
    const int pages = band->GetPageCount();
    EXPECT_GT(pages, 2);
    pdf.reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), pages);
    // The job's name is the document's title (UTF-16 in the file).
    QByteArray title;
    for (char c : std::string("Orvantile - All defects"))
        title.append('\0').append(c);
    EXPECT_TRUE(bytes.contains(title));
}

// Seventy days of six states: a trend table of more than one row page.
std::unique_ptr<CTrendReportBand> Trend()
{
    std::vector<CCountRow> rows;
    std::vector<CCountColumn> columns;
    for (const char* state : {"Open", "Fixed", "Verify Failed", "Verify Passed", "Closed", "Re-opened"})
        columns.push_back({state, 0, uint32_t(columns.size() + 1)});
    for (uint32_t day = 0; day < 70; ++day) {
        CCountRow row{{}, DateText(DateToSeconds(2026, 1, 1, 0, 0, 0) + day * 86400), {}};
        for (CCountColumn& column : columns) {
            row.counts.push_back((day * 7 + column.key * 3) % 11);
            column.total += row.counts.back();
        }
        rows.push_back(std::move(row));
    }
    auto band = std::make_unique<CTrendReportBand>();
    band->Setup(std::move(rows), std::move(columns), "Date", "Defect status by day", true);
    return band;
}

// Files this process writes stop growing at a size, as on a disk that is
// full: a write past it fails instead of raising the signal.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~CFileSizeLimit()
    {
        (void)setrlimit(RLIMIT_FSIZE, &m_before);  // the limit it had; nothing else to do if refused
        std::signal(SIGXFSZ, m_signal);
    }
    bool Ok() const { return m_ok; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_ok = false;
};

// A print to a PDF file that fails, by a page refused, by a throw inside
// the loop or by a disk that fills, leaves no cut file where the user
// asked for the whole, and ends its status box and the long work; one that
// succeeds keeps its file.
TEST(QtPages, APrintToAFileThatFailsLeavesNoCutFile)
{
    EnsureApplication();
    // Counts the long work as the real sink does; a text can fail to be made.
    struct CCountingUserInterface : CRecordingUserInterface {
        StatusBoxId CreateStatusBox(const std::string& text) override
        {
            BeginLongWork();
            return CRecordingUserInterface::CreateStatusBox(text);
        }
        void SetStatusBoxText(StatusBoxId box, const std::string& text) override
        {
            if (!throwAt.empty() && text.rfind(throwAt, 0) == 0)
                throw std::bad_alloc();
            CRecordingUserInterface::SetStatusBoxText(box, text);
        }
        void DestroyStatusBox(StatusBoxId box) override
        {
            CRecordingUserInterface::DestroyStatusBox(box);
            EndLongWork();
        }
        std::string throwAt;
    };
    // The printer's own context; pages past the last good one are refused.
    struct CFailingTarget : CQtDrawContext {
        CFailingTarget(QPrinter& printer, int goodPages, bool* cutSeen)
            : CQtDrawContext(printer), m_path(printer.outputFileName()), m_good(goodPages), m_cutSeen(cutSeen)
        {
        }
        bool StartPage() override
        {
            if (++m_started <= m_good)
                return CQtDrawContext::StartPage();
            *m_cutSeen = QFile::exists(m_path);
            return false;
        }
        QString m_path;
        int m_good, m_started = 0;
        bool* m_cutSeen;
    };
    ReportEnv env;
    CCountingUserInterface ui;
    CServiceGuard<IUserInterface> uiGuard(SetUserInterface, &ui);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    env.printer.printer = PageOf(printer);
    const Records records = Defects(200);
    auto band = Grid(records);
    CRecordingDrawContext layout;
    band->Paginate(layout);
    ASSERT_GT(band->GetPageCount(), 2);

    struct Case {
        const char* what;
        int goodPages;
        std::string throwAt;
        bool printed;
        rlim_t diskFullAt = RLIM_INFINITY;
    } cases[] = {
        {"page 2 refused", 1, "", false},
        {"a text that cannot be made", 99, "Printing 2 of ", false},
        {"every page printed", 99, "", true},
        // Last: the printer it leaves prints no more in this test.
        {"the disk full part way", 99, "", false, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.Clear();
        ui.throwAt = c.throwAt;
        bool cutSeen = false;
        env.printer.makeTarget = [&] {
            return std::unique_ptr<IDrawContext>(new CFailingTarget(printer, c.goodPages, &cutSeen));
        };
        if (!c.throwAt.empty()) {
            EXPECT_THROW((void)band->Print(), std::bad_alloc);
        } else if (c.diskFullAt != RLIM_INFINITY) {
            bool printed = true;
            {
                CFileSizeLimit full(c.diskFullAt);
                ASSERT_TRUE(full.Ok());
                printed = band->Print();
            }
            EXPECT_FALSE(printed);
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The print job could not be finished."});
        } else {
            EXPECT_EQ(band->Print(), c.printed);
        }
        EXPECT_EQ(QFile::exists(path), c.printed);
        EXPECT_TRUE(ui.openStatusBoxes.empty());
        EXPECT_FALSE(LongWorkRunning());
        if (c.goodPages == 1) {
            EXPECT_TRUE(cutSeen) << "the file was begun before the page failed";
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Page 2 of " + std::to_string(band->GetPageCount()) +
                                                           " could not be printed."});
        }
        if (c.printed)
            EXPECT_GT(QFileInfo(path).size(), 1000);
    }
}

TEST(QtPages, ATrendTablePrintsOnePdfPagePerPageItLaysOut)
{
    EnsureApplication();
    ReportEnv env;
    QTemporaryDir dir;
    const QString path = PdfPath(dir, "ORV_TREND_PDF", "trend.pdf");
    auto pdf = LetterPdf(path, env);
    auto band = Trend();
    ASSERT_TRUE(band->Print());
    EXPECT_GE(band->GetRowPages(), 2);
    EXPECT_EQ(band->GetColumnPages(), 1);
    pdf.reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(file.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))),
              band->GetPageCount());
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        area = std::make_unique<QMdiArea>();
        area->resize(1000, 800);
        area->show();
        guards.Install(SetMDIClient, area.get());
    }
    void TearDown() override
    {
        for (QMdiSubWindow* w : area->subWindowList())
            delete w;
        area.reset();
    }
    ReportEnv env;
    CMemorySettingsStore settings;
    std::unique_ptr<QMdiArea> area;
    CServiceGuards guards;  // last: ends before the doubles
};

TEST_F(Preview, GreyAroundAWhitePageAndNextPreviousClamp)
{
    CServiceGuard settingsStoreGuard(SetSettingsStore, &settings);
    const Records records = Defects(120);
    auto band = Grid(records);
    CReportPageWnd* page = band.get();
    CPrintPreviewFrame* frame = OpenPrintPreview(nullptr, "Print Preview [Defects]", std::move(band));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Print Preview [Defects]"));
    EXPECT_EQ(env.ui.statusBoxTexts, std::vector<std::string>{"Preparing report ..."});
    EXPECT_TRUE(env.ui.openStatusBoxes.empty());
    frame->resize(900, 700);
    QApplication::processEvents();
    CPageView* view = frame->GetBar()->GetPageView();
    ASSERT_GT(page->GetPageCount(), 2);

    const QImage shot = view->viewport()->grab().toImage();
    shot.save(QString::fromLocal8Bit(qgetenv("ORV_PREVIEW_PNG")));
    // The page is 11520 twips wide: 768 pixels at 96 dpi, from the left edge.
    const int pageRight = int(page->GetPageWidth() * view->DpiX() / 1440);
    ASSERT_LT(pageRight + 10, shot.width());
    EXPECT_EQ(shot.pixelColor(pageRight + 8, 20), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(pageRight / 2, 10), QColor(Qt::white));

    QPushButton* previous = frame->GetBar()->GetButton(1305);
    QPushButton* next = frame->GetBar()->GetButton(1306);
    ASSERT_TRUE(previous && next);
    EXPECT_EQ(next->toolTip(), QStringLiteral("Next Page"));
    previous->click();
    EXPECT_EQ(page->GetScrollY(), 0);
    for (int i = 0; i < page->GetPageCount() + 2; ++i)
        next->click();
    EXPECT_EQ(page->GetScrollY(), page->GetDocHeight() - page->GetPageHeight());
    EXPECT_EQ(view->verticalScrollBar()->value(), page->GetScrollY());
    for (int i = 0; i < page->GetPageCount() + 2; ++i)
        previous->click();
    EXPECT_EQ(page->GetScrollY(), 0);

    // The scroll bar's Bottom reaches the end of the document.
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(page->GetScrollY(), view->verticalScrollBar()->maximum());
    EXPECT_GT(page->GetScrollY(), page->GetDocHeight() - page->GetPageHeight());
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(page->GetScrollY(), 0);

    // Print from the preview lays the pages out again and keeps the view.
    next->click();
    ASSERT_TRUE(frame->GetBar()->GetButton(1303));
    frame->GetBar()->GetButton(1303)->click();
    EXPECT_EQ(env.printer.dialogPageCounts.size(), 1u);
    EXPECT_EQ(page->GetScrollY(), page->GetPageHeight());
}

TEST(PrintOptions, ControlsFollowThePrintKind)
{
    EnsureApplication();
    struct Case {
        int kind;
        bool grid, separate, preview;
        const char* ok;
    } cases[] = {
        {0, true, false, true, "&Print"},
        {1, false, true, true, "&Print"},
        {2, false, false, false, "&Save"},
        {-1, false, false, false, "&Save"},
    };
    for (const Case& c : cases) {
        for (bool hasSelection : {false, true}) {
            CPrintOptionsDlg dialog;
            dialog.m_printKind = c.kind;
            dialog.m_selectedOnly = 1;
            dialog.m_hasSelection = hasSelection;
            ASSERT_TRUE(dialog.OnInitDialog());
            EXPECT_EQ(dialog.GetDlgItem(IDC_PRINT_GRID_LINES)->isEnabled(), c.grid) << c.kind;
            EXPECT_EQ(dialog.GetDlgItem(IDC_PRINT_SEPARATE_PAGES)->isEnabled(), c.separate) << c.kind;
            EXPECT_EQ(dialog.GetDlgItem(IDC_PRINT_PREVIEW)->isEnabled(), c.preview) << c.kind;
            EXPECT_EQ(dialog.Controls().Get<QPushButton>(1)->text().toStdString(), c.ok) << c.kind;
            EXPECT_EQ(dialog.Controls().Get<QPushButton>(IDC_PRINT_PREVIEW)->text(), QStringLiteral("Pre&view"));
            EXPECT_EQ(dialog.GetDlgItem(IDC_PRINT_SELECTED_ONLY)->isEnabled(), hasSelection);
            // Clicking a kind swaps the boxes; the selection box stays as it was.
            dialog.Controls().Get<QRadioButton>(IDC_PRINT_AS_LIST)->click();
            EXPECT_TRUE(dialog.GetDlgItem(IDC_PRINT_GRID_LINES)->isEnabled());
            EXPECT_FALSE(dialog.GetDlgItem(IDC_PRINT_SEPARATE_PAGES)->isEnabled());
            dialog.Controls().Get<QRadioButton>(IDC_PRINT_FROM_TEMPLATE)->click();
            EXPECT_EQ(dialog.Controls().Get<QPushButton>(1)->text(), QStringLiteral("&Save"));
            EXPECT_FALSE(dialog.GetDlgItem(IDC_PRINT_PREVIEW)->isEnabled());
            dialog.Controls().Get<QRadioButton>(IDC_PRINT_AS_DETAIL)->click();
            EXPECT_EQ(dialog.Controls().Get<QPushButton>(1)->text(), QStringLiteral("&Print"));
            EXPECT_TRUE(dialog.GetDlgItem(IDC_PRINT_PREVIEW)->isEnabled());
            EXPECT_EQ(dialog.GetDlgItem(IDC_PRINT_SELECTED_ONLY)->isEnabled(), hasSelection);
            // Preview stores the choices and ends with IDC_PRINT_PREVIEW.
            QTimer::singleShot(0, &dialog, [&] {
                dialog.Controls().Get<QRadioButton>(IDC_PRINT_AS_DETAIL)->click();
                dialog.Controls().Get<QPushButton>(IDC_PRINT_PREVIEW)->click();
            });
            EXPECT_EQ(dialog.DoModal(), kPrintOptionsPreview);
            EXPECT_EQ(dialog.m_printKind, 1);
            EXPECT_EQ(dialog.m_selectedOnly, hasSelection ? 1 : 0);
        }
    }
}

TEST_F(Preview, ATrendTableShowsItsFirstPageInkedWhereTheTableIs)
{
    CServiceGuard settingsStoreGuard(SetSettingsStore, &settings);
    auto band = Trend();
    CReportPageWnd* page = band.get();
    CPrintPreviewFrame* frame = OpenPrintPreview(nullptr, "Print Preview [Daily]", std::move(band));
    ASSERT_NE(frame, nullptr);
    frame->resize(900, 1100);
    QApplication::processEvents();
    CPageView* view = frame->GetBar()->GetPageView();
    EXPECT_GE(page->GetPageCount(), 2);
    const QImage shot = view->viewport()->grab().toImage();
    if (qEnvironmentVariableIsSet("ORV_TREND_PREVIEW_PNG"))
        shot.save(qEnvironmentVariable("ORV_TREND_PREVIEW_PNG"));
    // Title, heading line and rows, all on the white page.
    const int pageRight = int(page->GetPageWidth() * view->DpiX() / 1440);
    const int bodyTop = int((page->GetTopMargin() + 1440) * view->DpiY() / 1440);
    EXPECT_TRUE(Ink(shot, QRect(0, 0, pageRight, bodyTop)));
    EXPECT_TRUE(Ink(shot, QRect(0, bodyTop, pageRight, 200)));
}

}  // namespace
