// The printer as the report layer sees it: the page of the printer that
// pages are laid out on, the print dialog, and Page Setup. The Qt side
// implements it over the application's printer; tests script it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/DrawContext.h"

struct CPrinterPage {
    int32_t widthPx = 0;   // printable area in device pixels
    int32_t heightPx = 0;
    int32_t dpiX = 0;
    int32_t dpiY = 0;
};

struct CPrintChoice {
    std::unique_ptr<IDrawContext> target;  // null: cancelled
    CPrinterPage page;                     // of the printer, paper and orientation chosen
    int from = 0;                          // 0 to 0: all pages
    int to = 0;
};

class IPrintService {
public:
    virtual ~IPrintService() = default;
    // The page of the application's printer; false when there is none (the
    // user has been told).
    virtual bool GetPrinterPage(CPrinterPage& page) = 0;
    // A context that measures text as a printer of that page does, for laying
    // pages out before the print dialog asks for a range; none when there is
    // no such thing.
    virtual std::unique_ptr<IDrawContext> NewLayoutContext(const CPrinterPage& page) { return nullptr; }
    // The print dialog over pages 1..pageCount.
    virtual CPrintChoice RunPrintDialog(int pageCount) = 0;
    // False when cancelled.
    virtual bool RunPageSetup() = 0;
    virtual int ScreenDpiX() { return 96; }
    virtual int ScreenDpiY() { return 96; }
    // The print system's default printer as "name" or "name,driver,port";
    // empty without one.
    virtual std::string DefaultPrinterEntry() { return {}; }
};

// The service in use; the default has no printer and a cancelled dialog.
IPrintService& PrintService();
void SetPrintService(IPrintService* service);  // nullptr restores the default
