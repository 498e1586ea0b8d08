/*
 * Builds one QPrinter on first use and runs Qt's page set-up dialog directly on it, so accepted
 * changes stay in that object for later callers.
 */
#include "ui/framework/AppPrinter.h"

#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>

QPrinter& AppPrinter()
{
    // Constructed on the first call, so the QApplication must exist by then.
    static QPrinter printer;
    return printer;
}

bool RunPageSetup(QWidget* parent)
{
    QPrinter& printer = AppPrinter();
    // The default printer's own paper settings, once one is known.
    if (printer.outputFormat() == QPrinter::NativeFormat && printer.printerName().isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (!info.isNull())
            printer.setPrinterName(info.printerName());
    }
    QPageSetupDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Page Setup"));
    return dialog.exec() == QDialog::Accepted;
}
