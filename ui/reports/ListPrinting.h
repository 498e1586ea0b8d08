// A list window's Print and Preview: Print Options, then the band printed
// at once or shown in a preview frame.
#pragma once

#include "reports/ListReport.h"

class QWidget;

// Answers the dialog's result (1 print, 1301 preview, 2 cancel); the options
// are updated unless cancelled, selected-only only while there is a
// selection to choose from. Kind 3 (a file from a report template) is left
// to the caller. The preview is titled "Print Preview [" + windowTitle + "]".
int RunListPrint(const IReportListSource& source, CDBDoc* doc, CListPrintOptions& options, const std::string& windowTitle,
                 QWidget* parent = nullptr);
