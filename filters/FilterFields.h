// The restrictable fields of a filter as its editor offers them: the
// field id (the position in "Restrict by"), its name, its restriction kind
// and where its restriction lives in a filter; the summary of the fields
// that are restricted and the first of them.
#pragma once

#include <cstdint>
#include <string>

#include "filters/Filter.h"

constexpr uint16_t kFilterFieldCount = 41;
constexpr uint16_t kFilterFieldNone = 0xFFFF;

enum class FilterFieldKind : uint8_t { none, range, text, list, versionRange, yesNo, date };

// Field ids whose panes need more than the kind (the editor's set-up).
enum FilterFieldId : uint16_t {
    kFieldDefectNumber = 1,
    kFieldSummary = 2,
    kFieldProduct = 3,
    kFieldStatus = 4,
    kFieldType = 5,
    kFieldPriority = 6,
    kFieldResolution = 7,
    kFieldDescription = 8,
    kFieldDateFound = 9,
    kFieldFoundBy = 10,
    kFieldAssignedTo = 12,
    kFieldFixedBy = 14,
    kFieldDocumentation = 16,
    kFieldTestPlan = 17,
    kFieldVerifiedBy = 19,
    kFieldReproducible = 20,
    kFieldDuplicate = 21,
    kFieldTestConfig = 22,
    kFieldComponent = 23,
    kFieldEnteredBy = 26,
    kFieldEstimatedBy = 28,
    kFieldSeverity = 29,
    kFieldDateModified = 30,
    kFieldReleaseNotes = 31,
    kFieldUserOrCustomer = 32,
    kFieldClosedBy = 34,
    kFieldFoundByGroup = 35,
    kFieldDisposition = 36,
    kFieldAttachments = 37,
};

// One field's restriction inside a filter: exactly the pointer of its kind
// is set (none for an id outside 1..kFilterFieldCount).
struct FilterFieldRef {
    FilterFieldKind kind = FilterFieldKind::none;
    FilterRange* range = nullptr;
    FilterText* text = nullptr;
    FilterList* list = nullptr;
    FilterVersionRange* version = nullptr;
    uint16_t* choice = nullptr;
    FilterDate* date = nullptr;
};

FilterFieldKind GetFilterFieldKind(uint16_t field);
// "Defect Number" ... "Estimated Fix Version"; empty outside 1..kFilterFieldCount.
const char* GetFilterFieldName(uint16_t field);
FilterFieldRef GetFieldRestriction(FilterRestrictions& r, uint16_t field);
bool IsFieldRestricted(const FilterRestrictions& r, uint16_t field);

// The first restricted field in the order the editor opens a filter on; 1
// when none is.
uint16_t GetFirstRestrictedField(const FilterRestrictions& r);
// The names of the restricted fields joined by " AND ", cut to 255 bytes
// at a character boundary; "Nothing Selected" when none is.
std::string BuildFilterSummary(const FilterRestrictions& r);
