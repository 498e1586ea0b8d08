// Which records a detail or list report runs over, and the names its
// settings summary shows. Defects go through the defect table's one
// selection for the user (own defects only, the group's filter), so a
// report never shows what the user's lists would hide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDBDocBase;
class CDBRecord;
class CDBRecordList;
class CDefect;
class CDynArray;
class CFilterBase;
class CReportContainerBand;

// The table the kind is read from (persons for users and customers); a
// missing table or a kind outside 0-4 throws 'nilP'.
CDBRecordList& ReportSourceTable(CDBDocBase* doc, uint16_t reportOn);
// The filter a report or the release notes run through: none for 0, for an
// id no filter has, or for a filter since deleted.
const CFilterBase* FindReportFilter(CDBDocBase* doc, uint32_t filterId);
// The undeleted defects that pass the filter (FindReportFilter's) and the
// user's limits, in table order.
std::vector<CDBRecord*> SelectReportDefects(CDBDocBase* doc, uint32_t filterId, uint32_t userId);
// The same with the filter found and prepared (none: every defect); the
// filter matches the defects in runs.
std::vector<CDefect*> SelectPassingDefects(CDBRecordList& defects, const CFilterBase* filter, uint32_t userId);
// Every undeleted record of the kind in table order; users without the
// customer flag, customers with it.
std::vector<CDBRecord*> AllRecordsOf(CDBDocBase* doc, uint16_t reportOn);
// The records with the ids in that order; missing and deleted ones left out.
std::vector<CDBRecord*> ChosenRecordsOf(CDBDocBase* doc, uint16_t reportOn, const std::vector<uint32_t>& ids);
// Persons "First Last", groups and test configurations by name, joined by
// ", "; ids without a record are skipped.
std::string JoinRecordNames(CDBDocBase* doc, uint16_t reportOn, const std::vector<uint32_t>& ids);
// The filter's name; "None" when there is none, and when it was deleted,
// saying so.
std::string ReportFilterName(CDBDocBase* doc, uint32_t filterId);
// The View permission of the kind's list, as its export asks: "View
// Defects", "View Users", "View User Groups", "View Test Configs" or "View
// Customers"; 0 for another value.
uint32_t ReportOnPermission(uint16_t reportOn);
// The array's values in order, whatever its item size.
std::vector<uint32_t> IdsOf(const CDynArray& array);
// The band drops records the document frees while it is shown.
void WatchOwner(CReportContainerBand& band, CDBDocBase* doc);
