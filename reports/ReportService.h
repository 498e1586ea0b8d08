// The report layer's side of the document's report service (its report
// table), and what the definitions ask of the windows above them: a
// preview frame for a report they produced.
#pragma once

#include <memory>
#include <string>

#include "app/DocumentServices.h"

class CDBDoc;
class CReportPageWnd;

// The report table of the project; the filter table stays the default one.
class CReportService : public IReportService {
public:
    CDBRecordList* CreateReportTable(CDBDocBase* doc) override;
};

class IReportWindowService {
public:
    virtual ~IReportWindowService() = default;
    // Opens a preview of the page titled with the report's name; the
    // preview owns the page. The default has no windows and drops it.
    virtual void OpenPreview(CDBDoc* doc, const std::string& title, std::unique_ptr<CReportPageWnd> page);
};

IReportWindowService& ReportWindowService();
void SetReportWindowService(IReportWindowService* service);  // nullptr restores the default
