/*
 * Builds one column table per kind of record a list report can print and hands it out by the
 * report-on number. Three tables come from record lists describing their own fields, the defect
 * one from the defect field table, and the customer one is written out here. All are built
 * together on the first call and kept, so the returned references stay good.
 */
#include "reports/ReportColumns.h"

#include "model/DefectTable.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "reports/Report.h"

namespace {

constexpr uint16_t kLeft = 0x81;
constexpr uint16_t kRight = 0x82;

std::vector<ReportColumnEntry> FromTable(CDBRecordList&& table)
{
    std::vector<ReportColumnEntry> entries;
    // Fields are numbered from 1 through the count itself, so entry 0 holds field 1.
    for (uint16_t i = 1; i <= table.GetFieldCount(); ++i) {
        FieldDescriptor d;
        table.GetFieldInfo(i, d);
        entries.push_back({d.name, d.field, d.flags});
    }
    return entries;
}

std::vector<ReportColumnEntry> DefectColumns()
{
    std::vector<ReportColumnEntry> entries;
    for (uint16_t i = 1; i <= kDefectColumnCount; ++i)
        if (const DefectFieldInfo* info = GetDefectFieldInfo(i))
            entries.push_back({info->name, info->field, kDefectColumnFlags});
    return entries;
}

// The customer list's fields: the user list's without Group and Assigned,
// with Company, Address and Beta Site.
std::vector<ReportColumnEntry> CustomerColumns()
{
    return {{"Name", CUser::kFieldName, kRight},
            {"Phone 1", CUser::kFieldPhone1, kLeft},
            {"Phone 2", CUser::kFieldPhone2, kLeft},
            {"Company", CUser::kFieldCompany, kLeft},
            {"Address", CUser::kFieldAddress, kLeft},
            {"Beta Site", CUser::kFieldBetaSite, kLeft},
            {"e-mail Type", CUser::kFieldEmailType, kLeft},
            {"e-mail Address", CUser::kFieldEmailAddress, kLeft},
            {"Reported", CUser::kFieldReported, kRight}};
}

}  // namespace

const std::vector<ReportColumnEntry>& ReportColumnsOf(uint16_t reportOn)
{
    // The position here is the report-on number, so reordering would hand out the wrong columns.
    // The lists get a null document because just their field descriptions are read.
    static const std::vector<ReportColumnEntry> kTables[] = {
        DefectColumns(),
        FromTable(CUserTable(nullptr)),
        FromTable(CUserGroupTable(nullptr)),
        FromTable(CSystemConfigList(nullptr)),
        CustomerColumns(),
    };
    static const std::vector<ReportColumnEntry> kNone;
    return reportOn <= kReportOnCustomers ? kTables[reportOn] : kNone;
}
