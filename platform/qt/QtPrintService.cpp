/*
 * Joins page layout and printing to the one QPrinter that a callback supplies. GetPrinterPage
 * readies the printer and describes its page, NewLayoutContext measures at that page's resolution
 * without drawing, and RunPrintDialog returns the page, the range and a drawing target together.
 */
#include "platform/qt/QtPrintService.h"

#include <QPrinterInfo>

#include "platform/qt/QtDrawContext.h"
#include "platform/qt/QtPrinting.h"

#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

CQtPrintService::CQtPrintService(std::function<QPrinter&()> printer, std::function<bool()> pageSetup,
                                 std::function<QWidget*()> parent)
    : m_printer(std::move(printer)), m_pageSetup(std::move(pageSetup)), m_parent(std::move(parent))
{
}

bool CQtPrintService::GetPrinterPage(CPrinterPage& page)
{
    // The -1 keeps the orientation the printer already has.
    if (!PreparePrinterPage(Printer(), -1, m_parent ? m_parent() : nullptr))
        return false;
    page = PageOf(Printer());
    return true;
}

std::unique_ptr<IDrawContext> CQtPrintService::NewLayoutContext(const CPrinterPage& page)
{
    return NewMeasuringContext(page.dpiX, page.dpiY);
}

CPrintChoice CQtPrintService::RunPrintDialog(int pageCount)
{
    CPrintChoice choice;
    QPrintDialog dialog(&Printer(), m_parent ? m_parent() : nullptr);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // A count below 1 is raised to 1, so 0 pages still gives the valid range 1 to 1.
    dialog.setMinMax(1, pageCount < 1 ? 1 : pageCount);
    dialog.setFromTo(1, pageCount < 1 ? 1 : pageCount);
    // The printer keeps its range between dialogs, so each run starts again from all pages.
    Printer().setPrintRange(QPrinter::AllPages);
    if (dialog.exec() != QDialog::Accepted)
        return choice;
    // The dialog wrote its result into the printer, so the callback must return that same printer
    // here.
    if (Printer().printRange() == QPrinter::PageRange) {
        choice.from = Printer().fromPage();
        choice.to = Printer().toPage();
    }
    choice.page = PageOf(Printer());
    choice.target = std::make_unique<CQtDrawContext>(Printer());
    return choice;
}

bool CQtPrintService::RunPageSetup()
{
    return m_pageSetup && m_pageSetup();
}

int CQtPrintService::ScreenDpiX()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Adding 0.5 rounds to the nearest whole number: 95.6 becomes 96.
    return screen ? int(screen->logicalDotsPerInchX() + 0.5) : 96;
}

int CQtPrintService::ScreenDpiY()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? int(screen->logicalDotsPerInchY() + 0.5) : 96;
}

std::string CQtPrintService::DefaultPrinterEntry()
{
    return QPrinterInfo::defaultPrinterName().toStdString();
}
