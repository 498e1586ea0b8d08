// Readies a printer for laying out pages.
#pragma once

class QPrinter;
class QWidget;

// Keeps the printer already chosen; else takes the default printer, or asks
// for one when there is none.
// orientation: -1 leaves it as it is, 0 portrait, any other landscape.
// A failure is told to the user and answers false.
bool PreparePrinterPage(QPrinter& printer, int orientation, QWidget* parent = nullptr);
