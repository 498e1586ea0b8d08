/*
 * Maps a field id to its name, its restriction kind and the member of FilterRestrictions that
 * holds it, then uses that mapping to tell which fields of a filter are restricted.
 * GetFilterFieldKind supplies the kind, GetFieldRestriction adds the matching pointer, and
 * IsFieldRestricted reads the on state through it. GetFirstRestrictedField and BuildFilterSummary
 * ask that question for each id in turn, each in a fixed order of its own. The tables are
 * constants checked at compile time, and no state is kept between calls.
 */
#include "filters/FilterFields.h"

#include "foundation/Utf8.h"
#include "platform/StringTable.h"

#include <iterator>

namespace {

using K = FilterFieldKind;

struct FieldInfo {
    const char* name;
    FilterFieldKind kind;
};

// Index = field id - 1.
constexpr FieldInfo kFields[] = {
    {"Defect Number", K::range},          {"Summary", K::text},
    {"Product Name", K::list},            {"Status", K::list},
    {"Type", K::list},                    {"Priority", K::list},
    {"Resolution", K::list},              {"Description", K::text},
    {"Date Found", K::date},              {"Found By", K::list},
    {"Version Found In", K::versionRange}, {"Assigned To", K::list},
    {"Date Fixed", K::date},              {"Fixed By", K::list},
    {"Version Fixed In", K::versionRange}, {"Documentation Affected", K::yesNo},
    {"Test Plan Affected", K::yesNo},     {"Date Verified", K::date},
    {"Verified By", K::list},             {"Reproducible", K::list},
    {"Duplicate", K::yesNo},              {"Test Configuration", K::list},
    {"Component", K::list},               {"Reference", K::text},
    {"Date Entered", K::date},            {"Entered By", K::list},
    {"Date Estimated", K::date},          {"Estimated By", K::list},
    {"Severity", K::list},                {"Date Modified", K::date},
    {"Has Release Notes", K::yesNo},      {"User or Customer?", K::yesNo},
    {"Date Closed", K::date},             {"Closed By", K::list},
    {"Found By Group", K::list},          {"Disposition", K::list},
    {"Has Attachments", K::yesNo},        {"Estimated Hours to Fix", K::range},
    {"Actual Hours to Fix", K::range},    {"Estimated Fix Date", K::date},
    {"Estimated Fix Version", K::versionRange},
};
// This checks only the number of rows. A row's kind must also agree with the pointer
// GetFieldRestriction sets for the same id, because IsFieldRestricted picks the pointer to
// dereference by the kind; a mismatch there would read through null.
static_assert(std::size(kFields) == kFilterFieldCount, "a row per field id");

// An order names each field id 1..kFilterFieldCount exactly once.
template <size_t N>
constexpr bool IsFieldOrder(const uint16_t (&order)[N])
{
    // With exactly kFilterFieldCount entries, all in range and none repeated, no id can be left
    // out, so the function needs no second pass over seen.
    if (N != kFilterFieldCount)
        return false;
    // One slot more than there are fields, so that an id is its own index; slot 0 stays unused.
    bool seen[kFilterFieldCount + 1] = {};
    for (uint16_t field : order) {
        // The range tests must come before seen[field], which would otherwise be indexed outside
        // the array.
        if (field < 1 || field > kFilterFieldCount || seen[field])
            return false;
        seen[field] = true;
    }
    return true;
}

// Severity comes right after Priority, and Has Release Notes right after
// Documentation Affected.
constexpr uint16_t kFirstRestrictedOrder[] = {
    1,  2,  3,  4,  5,  6,  29, 7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 31, 17, 18, 19,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};
static_assert(IsFieldOrder(kFirstRestrictedOrder), "every field id once");

// The summary's order; its names are strings 24302 onwards in this order.
constexpr uint16_t kSummaryOrder[] = {
    1,  2,  3,  4,  7,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 11,
    15, 23, 24, 25, 26, 27, 28, 30, 29, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};
static_assert(IsFieldOrder(kSummaryOrder), "every field id once");
constexpr uint32_t kSummaryAnd = 24300;
constexpr uint32_t kSummaryNothing = 24301;
constexpr uint32_t kSummaryNames = 24302;
constexpr size_t kSummaryMax = 255;

}  // namespace

FilterFieldKind GetFilterFieldKind(uint16_t field)
{
    // Id 1 reads row 0 and id 41 reads row 40. Id 0 and kFilterFieldNone (0xFFFF) fall outside and
    // give none.
    return field >= 1 && field <= kFilterFieldCount ? kFields[field - 1].kind : K::none;
}

const char* GetFilterFieldName(uint16_t field)
{
    return field >= 1 && field <= kFilterFieldCount ? kFields[field - 1].name : "";
}

// The pointers lead into r itself: a write through them changes the filter, and they are good only
// as long as r is.
FilterFieldRef GetFieldRestriction(FilterRestrictions& r, uint16_t field)
{
    FilterFieldRef ref;
    ref.kind = GetFilterFieldKind(field);
    switch (field) {
    case 1: ref.range = &r.number; break;
    case 2: ref.text = &r.summary; break;
    case 3: ref.list = &r.product; break;
    case 4: ref.list = &r.status; break;
    case 5: ref.list = &r.type; break;
    case 6: ref.list = &r.priority; break;
    case 7: ref.list = &r.resolution; break;
    case 8: ref.text = &r.description; break;
    // All dates share one array, indexed by the kFilterDate constants and not by field id. No id
    // leads to kFilterDateAssigned, so neither the first restricted field nor the summary takes
    // account of that date.
    case 9: ref.date = &r.dates[kFilterDateFound]; break;
    case 10: ref.list = &r.foundBy; break;
    case 11: ref.version = &r.versionFound; break;
    case 12: ref.list = &r.assignedTo; break;
    case 13: ref.date = &r.dates[kFilterDateFixed]; break;
    case 14: ref.list = &r.fixedBy; break;
    case 15: ref.version = &r.versionFixed; break;
    case 16: ref.choice = &r.documentation; break;
    case 17: ref.choice = &r.testPlan; break;
    case 18: ref.date = &r.dates[kFilterDateVerified]; break;
    case 19: ref.list = &r.verifiedBy; break;
    case 20: ref.list = &r.reproducible; break;
    case 21: ref.choice = &r.duplicate; break;
    case 22: ref.list = &r.testConfig; break;
    case 23: ref.list = &r.component; break;
    case 24: ref.text = &r.reference; break;
    case 25: ref.date = &r.dates[kFilterDateEntered]; break;
    case 26: ref.list = &r.enteredBy; break;
    case 27: ref.date = &r.dates[kFilterDateEstimated]; break;
    case 28: ref.list = &r.estimatedBy; break;
    case 29: ref.list = &r.severity; break;
    case 30: ref.date = &r.dates[kFilterDateModified]; break;
    case 31: ref.choice = &r.releaseNotes; break;
    case 32: ref.choice = &r.userOrCustomer; break;
    case 33: ref.date = &r.dates[kFilterDateClosed]; break;
    case 34: ref.list = &r.closedBy; break;
    case 35: ref.list = &r.foundByGroup; break;
    case 36: ref.list = &r.disposition; break;
    case 37: ref.choice = &r.attachments; break;
    case 38: ref.range = &r.estimatedHours; break;
    case 39: ref.range = &r.actualHours; break;
    case 40: ref.date = &r.dates[kFilterDateEstimatedFix]; break;
    case 41: ref.version = &r.estimatedVersion; break;
    default: break;
    }
    return ref;
}

bool IsFieldRestricted(const FilterRestrictions& r, uint16_t field)
{
    // The reference only reads through the pointers.
    const FilterFieldRef ref = GetFieldRestriction(const_cast<FilterRestrictions&>(r), field);
    // Only the pointer that belongs to the kind is set, so the kind has to be tested before
    // anything is dereferenced. An unknown id arrives as none and counts as not restricted.
    switch (ref.kind) {
    case K::range: return ref.range->on != 0;
    case K::text: return ref.text->on != 0;
    case K::list: return ref.list->on != 0;
    case K::versionRange: return ref.version->on != 0;
    // A yes/no field has no separate on flag; its choice is the restriction, and 0 means there is
    // none.
    case K::yesNo: return *ref.choice != 0;
    case K::date: return ref.date->mode != 0;
    case K::none: break;
    }
    return false;
}

// Walks the order and stops at the first hit. With Resolution (7) and Severity (29) both
// restricted the result is 29, since 29 stands ahead of 7 in kFirstRestrictedOrder.
uint16_t GetFirstRestrictedField(const FilterRestrictions& r)
{
    for (uint16_t field : kFirstRestrictedOrder)
        if (IsFieldRestricted(r, field))
            return field;
    // The same value comes back when Defect Number really is restricted, so a caller that must
    // tell the two apart has to ask IsFieldRestricted.
    return kFieldDefectNumber;
}

std::string BuildFilterSummary(const FilterRestrictions& r)
{
    std::string summary;
    for (size_t i = 0; i < kFilterFieldCount; ++i) {
        if (!IsFieldRestricted(r, kSummaryOrder[i]))
            continue;
        if (!summary.empty())
            summary += TableText(kSummaryAnd, " AND ");
        // The string number follows the position in kSummaryOrder, not the field id. Position 4
        // holds field 7, so Resolution is string 24306; position 20 holds field 11, which makes
        // Version Found In string 24322. Reordering the array therefore means reordering the
        // strings.
        summary += TableText(kSummaryNames + uint32_t(i));
        // Once the text is past the limit, further names would be cut away anyway. It may be too
        // long at this point by part of a separator and a name, which the cut at the end takes
        // off.
        if (summary.size() > kSummaryMax)
            break;
    }
    if (summary.empty())
        return TableText(kSummaryNothing, "Nothing Selected");
    return Utf8Cut(summary, kSummaryMax);
}
