// The report definitions' previews as print preview frames.
#pragma once

#include "reports/ReportService.h"

class CQtReportWindowService : public IReportWindowService {
public:
    void OpenPreview(CDBDoc* doc, const std::string& title, std::unique_ptr<CReportPageWnd> page) override;
};
