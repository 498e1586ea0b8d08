/*
 * Keeps one process-wide pointer to the print service and answers with a built-in printerless one
 * while none is set, so callers need no null check.
 */
#include "platform/PrintService.h"

namespace {
class CNoPrinter : public IPrintService {
public:
    bool GetPrinterPage(CPrinterPage&) override { return false; }
    CPrintChoice RunPrintDialog(int) override { return {}; }
    bool RunPageSetup() override { return false; }
};
CNoPrinter g_noPrinter;
IPrintService* g_service = nullptr;
}  // namespace

IPrintService& PrintService()
{
    return g_service ? *g_service : g_noPrinter;
}

void SetPrintService(IPrintService* service)
{
    g_service = service;
}
