// The application's one printer: File/Page Setup edits it and every print
// job lays its pages out on it (PreparePrinterPage), so the chosen paper
// and orientation hold until the program ends.
#pragma once

class QPrinter;
class QWidget;

QPrinter& AppPrinter();

// The page set-up dialog over the application's printer; false when it
// was cancelled.
bool RunPageSetup(QWidget* parent);
