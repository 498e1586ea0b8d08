#include "ui/exchange/ExchangeWindows.h"

#include "exchange/DelimitedExport.h"
#include "ui/exchange/ExportDialog.h"
#include "ui/exchange/ImportDialog.h"
#include "ui/framework/TemplateDialog.h"

void CQtExchangeService::Export(CDBDoc& doc, const std::vector<CDBRecord*>* records, uint32_t kind)
{
    CExportDialog dialog(doc, records, kind, MainWindow());
    dialog.exec();
}

void CQtExchangeService::ExportComments(CDBDoc& doc, const std::vector<CDBRecord*>* defects)
{
    ::ExportComments(doc, defects);
}

void CQtExchangeService::Import(CDBDoc& doc)
{
    CImportDialog dialog(doc, MainWindow());
    dialog.exec();
}
