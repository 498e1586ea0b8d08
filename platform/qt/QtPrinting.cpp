/*
 * Settles the printer, then the orientation, then tests the device, and stops with a message box
 * at the first step that fails.
 */
#include "platform/qt/QtPrinting.h"

#include "platform/UserInterface.h"

#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

bool PreparePrinterPage(QPrinter& printer, int orientation, QWidget* parent)
{
    // A printer already chosen (or printing to a file) stays as it is.
    const bool needPrinter = printer.outputFormat() == QPrinter::NativeFormat && printer.printerName().isEmpty();
    // The system is asked for its default printer only when none is chosen yet.
    const QPrinterInfo defaultPrinter = needPrinter ? QPrinterInfo::defaultPrinter() : QPrinterInfo();
    if (needPrinter && !defaultPrinter.isNull()) {
        printer.setPrinterName(defaultPrinter.printerName());
    } else if (needPrinter) {
        // The dialog works on the caller's printer itself, so an accepted choice needs no copying
        // back.
        QPrintDialog dialog(&printer, parent);
        if (dialog.exec() != QDialog::Accepted) {
            UI().MessageBox("Cannot format page - no default printer", MsgIcon::none, MsgButtons::ok);
            return false;
        }
    }
    if (orientation != -1)
        printer.setPageOrientation(orientation == 0 ? QPageLayout::Portrait : QPageLayout::Landscape);
    // Tested last, so that it covers a printer named or picked just above.
    if (!printer.isValid()) {
        UI().MessageBox("Cannot format page - cannot create device context", MsgIcon::none, MsgButtons::ok);
        return false;
    }
    return true;
}
