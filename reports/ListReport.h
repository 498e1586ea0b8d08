// What a list window hands the report layer when it prints or previews the
// records it shows, and the band it gets back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reports/ReportBands.h"

class CDBDoc;
class CDBRecord;

// The list window's side: its columns, its records in shown order, its
// selection and title.
class IReportListSource {
public:
    virtual ~IReportListSource() = default;
    virtual std::vector<CReportColumn> GetReportColumns() const = 0;
    // The shown records, or only the selected ones.
    virtual std::vector<CDBRecord*> GetReportRecords(bool selectedOnly) const = 0;
    virtual bool HasSelection() const = 0;
    virtual std::string GetReportTitle() const = 0;
    // The permission a copy of the records asks (0: none of its own).
    virtual uint32_t ReportPermission() const { return 0; }
};

// The choices of Print Options that a list window remembers between uses.
struct CListPrintOptions {
    bool gridLines = false;
    bool selectedOnly = false;
    bool separatePages = false;
    int printKind = 1;  // counted from 1: 1 list, 2 detail, 3 template
};

// The grid (kind 1) or detail (kind 2) band over the list's records, with
// the document's report fonts and watching the document for freed records;
// none for other kinds.
std::unique_ptr<CReportContainerBand> BuildListReport(const IReportListSource& source, CDBDoc* doc,
                                                      const CListPrintOptions& options);
