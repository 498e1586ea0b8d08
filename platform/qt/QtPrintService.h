// The print service over a QPrinter: its page through PreparePrinterPage,
// the print dialog with a page range, and Page Setup.
#pragma once

#include <functional>

#include "platform/PrintService.h"

class QPrinter;
class QWidget;

class CQtPrintService : public IPrintService {
public:
    // printer gives the printer, asked for only when printing needs it
    // (making one asks the system for its printers, which the start of the
    // program should not wait for); pageSetup runs the application's Page
    // Setup dialog over it.
    CQtPrintService(std::function<QPrinter&()> printer, std::function<bool()> pageSetup,
                    std::function<QWidget*()> parent = {});

    bool GetPrinterPage(CPrinterPage& page) override;
    std::unique_ptr<IDrawContext> NewLayoutContext(const CPrinterPage& page) override;
    CPrintChoice RunPrintDialog(int pageCount) override;
    bool RunPageSetup() override;
    int ScreenDpiX() override;
    int ScreenDpiY() override;
    std::string DefaultPrinterEntry() override;

private:
    QPrinter& Printer() const { return m_printer(); }

    std::function<QPrinter&()> m_printer;
    std::function<bool()> m_pageSetup;
    std::function<QWidget*()> m_parent;
};
