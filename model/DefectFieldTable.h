// The defect's fields as columns, in one table that the defect table, the
// defect list and its Columns menu, the list reports and the exchange
// templates read: adding a column is a field id and a row here (its text
// in CDefect::GetFieldText, its order in CDefectTable::CompareField and the
// sort keys).
#pragma once

#include <cstdint>
#include <iterator>

// Field ids of the defect (list columns, sorting, exports, filters, mail).
enum DefectField : uint16_t {
    kDefectNumber = 1,
    kDefectSummary = 2,
    kDefectProduct = 3,
    kDefectType = 4,
    kDefectPriority = 5,
    kDefectStatus = 6,
    kDefectResolution = 7,
    kDefectDateFound = 8,
    kDefectFoundBy = 9,
    kDefectDuplicate = 10,
    kDefectReproduced = 11,
    kDefectVersionFound = 12,
    kDefectTestConfig = 13,
    kDefectDateAssigned = 14,
    kDefectAssignedTo = 15,
    kDefectDateFixed = 16,
    kDefectFixedBy = 17,
    kDefectVersionFixed = 18,
    kDefectTimeToFix = 19,
    kDefectDocumentation = 20,
    kDefectTestPlan = 21,
    kDefectDateVerified = 22,
    kDefectVerifiedBy = 23,
    kDefectComponent = 24,
    kDefectReference = 25,
    kDefectHowMany = 26,
    kDefectDateEntered = 27,
    kDefectEnteredBy = 28,
    kDefectDateEstimated = 29,
    kDefectEstimatedBy = 30,
    kDefectEstEffort = 31,
    kDefectEstDate = 32,
    kDefectSeverity = 33,
    kDefectHasWorkaround = 34,
    kDefectHasReleaseNotes = 35,
    kDefectReleaseVersion = 36,
    kDefectLastModified = 37,
    kDefectEstimatedVersion = 38,
    kDefectCompany = 39,
    kDefectDateClosed = 40,
    kDefectClosedBy = 41,
    kDefectCloseResolution = 42,
    kDefectDisposition = 43,
    kDefectFoundByGroup = 44,
    kDefectHasAttachments = 45,
    kDefectDescription = 200,
    kDefectWorkaround = 201,
    kDefectReleaseNotes = 202,
    kDefectFixNotes = 203,
    kDefectSteps = 204,
    kDefectComments = 205,
    kDefectDateCommented = 206,
    kDefectCommentBy = 207,
    kDefectCloseNotes = 208,
    kDefectLastComments = 209,
};

enum class DefectColumnKind : uint8_t {
    list,  // a defect-list column, also offered to list reports
    text,  // a long text: exported and reported, never a list column
};

struct DefectFieldInfo {
    uint16_t field;
    const char* name;   // the column's heading, also in exports and field lists
    const char* title;  // the Columns menu's entry; none for a long text
    DefectColumnKind kind;
};

// Handed on to the list windows with every column.
constexpr uint16_t kDefectColumnFlags = 0x81;

// In the order the field lists and exports show them: the list columns
// first, then the long texts.
inline constexpr DefectFieldInfo kDefectFields[] = {
    {kDefectNumber, "No.", "No.", DefectColumnKind::list},
    {kDefectSummary, "Summary", "Summary", DefectColumnKind::list},
    {kDefectProduct, "Product", "Product", DefectColumnKind::list},
    {kDefectType, "Type", "Type", DefectColumnKind::list},
    {kDefectPriority, "Priority", "Priority", DefectColumnKind::list},
    {kDefectStatus, "Status", "Status", DefectColumnKind::list},
    {kDefectResolution, "Resolution", "Resolution", DefectColumnKind::list},
    {kDefectDateFound, "Date Found", "Date Found", DefectColumnKind::list},
    {kDefectFoundBy, "Found by", "Found By", DefectColumnKind::list},
    {kDefectDuplicate, "Duplicate", "Duplicate", DefectColumnKind::list},
    {kDefectReproduced, "Reproduced", "Reproduced", DefectColumnKind::list},
    {kDefectVersionFound, "Version Found", "Version Found", DefectColumnKind::list},
    {kDefectTestConfig, "Test Config", "Test Config", DefectColumnKind::list},
    {kDefectDateAssigned, "Date Assigned", "Date Assigned", DefectColumnKind::list},
    {kDefectAssignedTo, "Assigned To", "Assigned To", DefectColumnKind::list},
    {kDefectDateFixed, "Date Fixed", "Date Fixed", DefectColumnKind::list},
    {kDefectFixedBy, "Fixed By", "Fixed By", DefectColumnKind::list},
    {kDefectVersionFixed, "Version Fixed", "Version Fixed", DefectColumnKind::list},
    {kDefectTimeToFix, "Time to Fix", "Time to Fix", DefectColumnKind::list},
    {kDefectDocumentation, "Documentation", "Documentation", DefectColumnKind::list},
    {kDefectTestPlan, "Test Plan", "Test Plan", DefectColumnKind::list},
    {kDefectDateVerified, "Date Verified", "Date Verified", DefectColumnKind::list},
    {kDefectVerifiedBy, "Verified By", "Verified By", DefectColumnKind::list},
    {kDefectComponent, "Component", "Component", DefectColumnKind::list},
    {kDefectReference, "Reference", "Reference", DefectColumnKind::list},
    {kDefectHowMany, "How Many", "How Many", DefectColumnKind::list},
    {kDefectDateEntered, "Date Entered", "Date Entered", DefectColumnKind::list},
    {kDefectEnteredBy, "Entered By", "Entered By", DefectColumnKind::list},
    {kDefectDateEstimated, "Date Estimated", "Date Estimated", DefectColumnKind::list},
    {kDefectEstimatedBy, "Estimated By", "Estimated By", DefectColumnKind::list},
    {kDefectEstEffort, "Est. Effort", "Est. Effort", DefectColumnKind::list},
    {kDefectEstDate, "Est. Date", "Est. Date", DefectColumnKind::list},
    {kDefectSeverity, "Severity", "Severity", DefectColumnKind::list},
    {kDefectHasWorkaround, "Work Around?", "Work Around?", DefectColumnKind::list},
    {kDefectHasReleaseNotes, "Release Notes?", "Release Notes?", DefectColumnKind::list},
    {kDefectReleaseVersion, "Release Version", "Release Version", DefectColumnKind::list},
    {kDefectLastModified, "Last Modified", "Last Modified", DefectColumnKind::list},
    {kDefectEstimatedVersion, "Estimated Version", "Estimated Version", DefectColumnKind::list},
    {kDefectCompany, "Company", "Company", DefectColumnKind::list},
    {kDefectDateClosed, "Date Closed", "Date Closed", DefectColumnKind::list},
    {kDefectClosedBy, "Closed By", "Closed By", DefectColumnKind::list},
    {kDefectCloseResolution, "Close Resolution", "Close Resolution", DefectColumnKind::list},
    {kDefectDisposition, "Disposition", "Disposition", DefectColumnKind::list},
    {kDefectFoundByGroup, "Found By Group", "Found By Group", DefectColumnKind::list},
    {kDefectHasAttachments, "Attachments?", "Attachments?", DefectColumnKind::list},
    {kDefectDescription, "Description", nullptr, DefectColumnKind::text},
    {kDefectWorkaround, "Work Around", nullptr, DefectColumnKind::text},
    {kDefectReleaseNotes, "Release Notes", nullptr, DefectColumnKind::text},
    {kDefectFixNotes, "Fix Notes", nullptr, DefectColumnKind::text},
    {kDefectSteps, "Steps to Reproduce", nullptr, DefectColumnKind::text},
    {kDefectComments, "Comments", nullptr, DefectColumnKind::text},
    {kDefectDateCommented, "Date Commented", nullptr, DefectColumnKind::text},
    {kDefectCommentBy, "Comment By", nullptr, DefectColumnKind::text},
    {kDefectCloseNotes, "Close Notes", nullptr, DefectColumnKind::text},
    {kDefectLastComments, "Last Comments", nullptr, DefectColumnKind::text},
};

constexpr uint16_t kDefectFieldCount = uint16_t(std::size(kDefectFields));

constexpr uint16_t CountDefectColumns()
{
    uint16_t n = 0;
    for (const DefectFieldInfo& info : kDefectFields)
        n += info.kind == DefectColumnKind::list ? 1 : 0;
    return n;
}
// The defect list's columns, which lead the table.
constexpr uint16_t kDefectColumnCount = CountDefectColumns();

constexpr bool DefectColumnsLead()
{
    for (uint16_t i = 0; i < kDefectFieldCount; ++i)
        if ((kDefectFields[i].kind == DefectColumnKind::list) != (i < kDefectColumnCount))
            return false;
    return true;
}
static_assert(DefectColumnsLead(), "positions 1..kDefectColumnCount are the list columns");

// Fields by position 1..kDefectFieldCount; none outside.
constexpr const DefectFieldInfo* GetDefectFieldInfo(uint16_t position)
{
    return position >= 1 && position <= kDefectFieldCount ? &kDefectFields[position - 1] : nullptr;
}

// The row of a field id; none for an id not in the table.
constexpr const DefectFieldInfo* FindDefectField(uint16_t field)
{
    for (const DefectFieldInfo& info : kDefectFields)
        if (info.field == field)
            return &info;
    return nullptr;
}

// The Columns menu's entry of a list column; empty for other ids.
constexpr const char* DefectColumnTitle(uint16_t field)
{
    for (const DefectFieldInfo& info : kDefectFields)
        if (info.field == field)
            return info.title ? info.title : "";
    return "";
}
