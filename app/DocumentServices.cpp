/*
 * Turns list kinds and record kinds into View permission numbers, and keeps the one service of
 * each sort that the document calls. The service pointers are process-wide state. Each starts at a
 * default object defined here, a setter swaps it and a getter hands out whatever is current. No
 * pointer is ever null, which is why the getters dereference without a test.
 */
#include "app/DocumentServices.h"

#include "filters/FilterTable.h"
#include "model/DocBase.h"
#include "store/DBRecordList.h"

uint32_t ListViewPermission(uint32_t listKind)
{
    switch (listKind) {
    case kListDefects: return 2;      // View Defects
    case kListUsers: return 6;        // View Users
    case kListCustomers: return 57;   // View Customers
    case kListUserGroups: return 10;  // View User Groups
    case kListTestConfigs: return 15; // View Test Configs
    case kListFilters: return 19;     // View Filters
    case kListReports: return 23;     // View Reports
    case kListWorkbook: return 43;    // View Tasks
    default: return 0;
    }
}

// Goes through ListViewPermission, so a record kind and its list window can't come to ask
// different permissions. For example, kKindUser gives 6, but with customer set it takes the
// kListCustomers path and gives 57.
uint32_t KindViewPermission(uint32_t kind, bool customer)
{
    switch (kind) {
    case kKindDefect: return ListViewPermission(kListDefects);
    case kKindUser: return ListViewPermission(customer ? kListCustomers : kListUsers);
    case kKindUserGroup: return ListViewPermission(kListUserGroups);
    case kKindTestConfig: return ListViewPermission(kListTestConfigs);
    case kKindFilter: return ListViewPermission(kListFilters);
    case kKindReport: return ListViewPermission(kListReports);
    case kKindTask: return ListViewPermission(kListWorkbook);
    default: return 0;
    }
}

// The table comes from new and no pointer to it is kept here, so it is the caller's to look after.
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
IExchangeService g_defaultExchange;
IExchangeService* g_exchange = &g_defaultExchange;
IDocumentCommandService g_defaultCommands;
IDocumentCommandService* g_commands = &g_defaultCommands;
IListWindowService* g_listWindows = &g_defaultListWindows;
IChildFrameService* g_childFrames = &g_defaultChildFrames;
IReportService* g_reports = &g_defaultReports;
}

IListWindowService& ListWindowService() { return *g_listWindows; }
// The pointer is stored without taking ownership: the service replaced is not deleted, and an
// installed one must outlive its use or be taken out first with null.
void SetListWindowService(IListWindowService* s) { g_listWindows = s ? s : &g_defaultListWindows; }
IChildFrameService& ChildFrameService() { return *g_childFrames; }
void SetChildFrameService(IChildFrameService* s) { g_childFrames = s ? s : &g_defaultChildFrames; }
IReportService& ReportService() { return *g_reports; }
void SetReportService(IReportService* s) { g_reports = s ? s : &g_defaultReports; }
IExchangeService& ExchangeService() { return *g_exchange; }
void SetExchangeService(IExchangeService* s) { g_exchange = s ? s : &g_defaultExchange; }
IDocumentCommandService& DocumentCommandService() { return *g_commands; }
void SetDocumentCommandService(IDocumentCommandService* s) { g_commands = s ? s : &g_defaultCommands; }
