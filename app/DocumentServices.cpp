#include "app/DocumentServices.h"

#include "filters/FilterTable.h"
#include "model/DocBase.h"
#include "store/DBRecordList.h"

CDBRecordList* IReportService::CreateFilterTable(CDBDocBase* doc)
{
    return new CFilterTable(doc);
}

CDBRecordList* IReportService::CreateReportTable(CDBDocBase* doc)
{
    return new CDBRecordList(kKindReport, doc);
}

namespace {
IListWindowService g_defaultListWindows;
IChildFrameService g_defaultChildFrames;
IReportService g_defaultReports;
IMailService g_defaultMail;
IDocumentCommandService g_defaultCommands;
IDocumentCommandService* g_commands = &g_defaultCommands;
IListWindowService* g_listWindows = &g_defaultListWindows;
IChildFrameService* g_childFrames = &g_defaultChildFrames;
IReportService* g_reports = &g_defaultReports;
IMailService* g_mail = &g_defaultMail;
Pop3ImportFunc g_pop3Import = nullptr;
}

IListWindowService& ListWindowService() { return *g_listWindows; }
void SetListWindowService(IListWindowService* s) { g_listWindows = s ? s : &g_defaultListWindows; }
IChildFrameService& ChildFrameService() { return *g_childFrames; }
void SetChildFrameService(IChildFrameService* s) { g_childFrames = s ? s : &g_defaultChildFrames; }
IReportService& ReportService() { return *g_reports; }
void SetReportService(IReportService* s) { g_reports = s ? s : &g_defaultReports; }
IMailService& MailService() { return *g_mail; }
void SetMailService(IMailService* s) { g_mail = s ? s : &g_defaultMail; }
void SetPop3Import(Pop3ImportFunc import) { g_pop3Import = import; }

uint32_t IMailService::ImportPop3Mail(CDBDoc& doc, const std::string& server, const std::string& account,
                                      const std::string& password)
{
    return g_pop3Import ? g_pop3Import(doc, server, account, password) : 0;
}
IDocumentCommandService& DocumentCommandService() { return *g_commands; }
void SetDocumentCommandService(IDocumentCommandService* s) { g_commands = s ? s : &g_defaultCommands; }
