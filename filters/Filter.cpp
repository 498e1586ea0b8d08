/*
 * Tests defects against a filter's restrictions. PlanTests collects the restrictions that are set
 * into m_plan, PassesPlan runs that plan through Passes and stops at the first failure, and
 * Matches and MatchMany apply it to one defect or to an array. Both build a missing plan
 * themselves but do not compute the date bounds in m_effective; PrepareForUse does, so it has to
 * run before a filter with date restrictions is matched. Clear and CopyRestrictions drop the plan,
 * because it records which restrictions were on.
 */
#include "filters/Filter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "foundation/Compare.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "model/User.h"

namespace {

// -1 leaves an end open and both ends are inclusive: from 5 with through -1 passes 5 and 7 but not
// 4. A value of -1, as WholeHours gives for hours not set, still passes a range with only an upper
// end.
bool RangePasses(const FilterRange& r, int32_t v)
{
    return !((r.from != -1 && v < r.from) || (r.through != -1 && v > r.through));
}

bool TextPasses(const FilterText& r, const std::string& text)
{
    return ContainsText(std::string_view(text), std::string_view(r.text), false);
}

bool ListPasses(const FilterList& r, uint32_t v)
{
    return std::find(r.ids.begin(), r.ids.end(), v) != r.ids.end();
}

// An id in the list matches directly; kFilterCurrentUser in it stands for context, the user the
// filter is run for. With only kFilterCurrentUser listed and context 12, person 12 passes and
// person 13 does not.
bool PersonPasses(const FilterList& r, uint32_t person, uint32_t context)
{
    bool current = false;
    for (uint32_t id : r.ids) {
        if (id == person)
            return true;
        current = current || id == kFilterCurrentUser;
    }
    // Without the test against 0, a person of 0 would match a context of 0.
    return current && context != 0 && person == context;
}

// Choice 1 wants the flag set, choice 2 clear.
bool ChoicePasses(uint16_t choice, bool flag)
{
    return !((choice == 1 && !flag) || (choice == 2 && flag));
}

// An empty end is open, and a version that compares equal to an end passes.
bool VersionPasses(const FilterVersionRange& r, const std::string& version)
{
    return !((!r.from.empty() && CompareStrings(version, r.from) < 0) ||
             (!r.through.empty() && CompareStrings(version, r.through) > 0));
}

// Hours cut toward zero; "not set" (-1.0) gives -1.
int32_t WholeHours(double hours)
{
    if (std::isnan(hours))
        return -1;
    hours = std::trunc(hours);
    // Values outside int32_t are clamped, since their conversion is undefined in C++. Within it
    // 7.9 becomes 7 and -0.5 becomes 0.
    if (hours <= -2147483648.0)
        return INT32_MIN;
    if (hours >= 2147483647.0)
        return INT32_MAX;
    return int32_t(hours);
}

}  // namespace

CFilter::CFilter(CDBDocBase* owner) : CSharedRecord(owner)
{
    Clear();
}

CFilter::~CFilter() = default;

void CFilter::Clear()
{
    m_name.clear();
    m_description.clear();
    m_kindWord = 1;
    m_r = FilterRestrictions{};
    m_planned = false;
}

// Goes further than Clear, which leaves owner and sharing alone: the filter then has owner id 0
// and is public. m_owner stays.
void CFilter::ResetOwner()
{
    m_ownerId = 0;
    m_shareMode = kSharePublic;
    Clear();
}

// Name, description, owner and sharing stay those of this filter. m_effective still holds the
// bounds of the old restrictions until PrepareForUse runs.
void CFilter::CopyRestrictions(const CFilter& source)
{
    if (&source != this)
        m_r = source.m_r;
    m_planned = false;
}

// Copies by saving the filter to a buffer and constructing a new one from it, with the same
// m_owner. A failed save or an exception from the construction gives null; otherwise the caller
// owns the new filter.
CFilter* CFilter::Clone() const
{
    std::vector<uint8_t> image;
    if (!SaveToBuffer(image))
        return nullptr;
    try {
        return new CFilter(image.data(), uint32_t(image.size()), m_owner);
    } catch (...) {
        return nullptr;
    }
}

// False for kFilterDatePeriod with period 1 and for kFilterDateLast with count and unit both 1;
// modes other than these two give false as well.
bool CFilter::LosesDateModifiedPeriod() const
{
    const FilterDate& d = m_r.dates[kFilterDateModified];
    return (d.mode == kFilterDatePeriod && d.period != 1) ||
           (d.mode == kFilterDateLast && (d.count != 1 || d.unit != 1));
}

// const, yet it writes the plan and m_effective. The bounds are computed here and not per defect,
// so they hold until the next call and a run compares against the same range from start to end.
// Dates with mode 0 are skipped: their tests do not enter the plan and their bounds are not read.
void CFilter::PrepareForUse() const
{
    PlanTests();
    for (size_t i = 0; i < kFilterDateCount; ++i) {
        const FilterDate& d = m_r.dates[i];
        if (d.mode != 0)
            ComputeFilterDateRange(d.mode, m_effective[i].from, m_effective[i].through, d.from, d.through, d.period,
                                   d.count, d.unit);
    }
}

// The tests, in the order a defect meets them. Every test is independent
// of the others, so the order only decides how soon a defect is turned
// away: the defect's own numbers first, then what sits in its first
// reported-by entry or in a text's heap block, then what needs a person
// record looked up.
enum class CFilter::Test : uint8_t {
    Number, Product, Status, Resolution, Type, Priority, Severity, Reproducible, TestConfig, Component,
    Disposition, AssignedTo, FixedBy, VerifiedBy, EstimatedBy, EnteredBy, ClosedBy, DateAssigned, DateFixed,
    DateVerified, DateEstimated, DateModified, DateEntered, DateClosed, DateEstimatedFix, Duplicate,
    ReleaseNotes, Documentation, TestPlan, Attachments, ActualHours, EstimatedHours, DateFound, VersionFound,
    VersionFixed, EstimatedVersion, Summary, Reference, Description, FoundBy, UserOrCustomer, FoundByGroup,
};

// Records only which tests are on; the values to compare with are read from m_r at each test. With
// only status and summary set, m_plan starts Status, Summary and m_planCount is 2, so the number
// is tested before the text.
void CFilter::PlanTests() const
{
    const FilterRestrictions& r = m_r;
    const auto& d = r.dates;
    const std::pair<bool, Test> tests[] = {
        {r.number.on != 0, Test::Number},
        {r.product.on != 0, Test::Product},
        {r.status.on != 0, Test::Status},
        {r.resolution.on != 0, Test::Resolution},
        {r.type.on != 0, Test::Type},
        {r.priority.on != 0, Test::Priority},
        {r.severity.on != 0, Test::Severity},
        {r.reproducible.on != 0, Test::Reproducible},
        {r.testConfig.on != 0, Test::TestConfig},
        {r.component.on != 0, Test::Component},
        {r.disposition.on != 0, Test::Disposition},
        {r.assignedTo.on != 0, Test::AssignedTo},
        {r.fixedBy.on != 0, Test::FixedBy},
        {r.verifiedBy.on != 0, Test::VerifiedBy},
        {r.estimatedBy.on != 0, Test::EstimatedBy},
        {r.enteredBy.on != 0, Test::EnteredBy},
        {r.closedBy.on != 0, Test::ClosedBy},
        {d[kFilterDateAssigned].mode != 0, Test::DateAssigned},
        {d[kFilterDateFixed].mode != 0, Test::DateFixed},
        {d[kFilterDateVerified].mode != 0, Test::DateVerified},
        {d[kFilterDateEstimated].mode != 0, Test::DateEstimated},
        {d[kFilterDateModified].mode != 0, Test::DateModified},
        {d[kFilterDateEntered].mode != 0, Test::DateEntered},
        {d[kFilterDateClosed].mode != 0, Test::DateClosed},
        {d[kFilterDateEstimatedFix].mode != 0, Test::DateEstimatedFix},
        {r.duplicate != 0, Test::Duplicate},
        {r.releaseNotes != 0, Test::ReleaseNotes},
        {r.documentation != 0, Test::Documentation},
        {r.testPlan != 0, Test::TestPlan},
        {r.attachments != 0, Test::Attachments},
        {r.actualHours.on != 0, Test::ActualHours},
        {r.estimatedHours.on != 0, Test::EstimatedHours},
        {d[kFilterDateFound].mode != 0, Test::DateFound},
        {r.versionFound.on != 0, Test::VersionFound},
        {r.versionFixed.on != 0, Test::VersionFixed},
        {r.estimatedVersion.on != 0, Test::EstimatedVersion},
        {r.summary.on != 0, Test::Summary},
        {r.reference.on != 0, Test::Reference},
        {r.description.on != 0, Test::Description},
        {r.foundBy.on != 0, Test::FoundBy},
        {r.userOrCustomer != 0, Test::UserOrCustomer},
        {r.foundByGroup.on != 0, Test::FoundByGroup},
    };
    static_assert(std::size(tests) <= std::tuple_size<decltype(m_plan)>::value);
    m_planCount = 0;
    for (const auto& [on, test] : tests)
        if (on)
            m_plan[m_planCount++] = test;
    m_planned = true;
}

inline bool CFilter::Passes(Test test, const CDefect& defect, uint32_t userId) const
{
    const FilterRestrictions& r = m_r;
    // Both ends are inclusive, and an end of kDateNotSet is open. v itself is compared as it is,
    // even when it is kDateNotSet.
    auto dated = [&](size_t index, uint32_t v) {
        const Bounds& b = m_effective[index];
        return !((b.from != kDateNotSet && v < b.from) || (b.through != kDateNotSet && v > b.through));
    };
    // A date that is not set passes no range of these two, open or not.
    auto setAndDated = [&](size_t index, uint32_t v) { return v != kDateNotSet && dated(index, v); };

    switch (test) {
    case Test::Number: return RangePasses(r.number, int32_t(defect.GetNumber()));
    case Test::Product: return ListPasses(r.product, defect.GetProductId());
    // The low 16 bits are sign-extended to 32 before the lookup: FFFF becomes FFFFFFFF, where a
    // plain widening would give 0000FFFF.
    case Test::Status: return ListPasses(r.status, uint32_t(int32_t(int16_t(defect.GetStatus()))));
    case Test::Resolution: return ListPasses(r.resolution, defect.GetResolutionId());
    case Test::Type: return ListPasses(r.type, defect.GetTypeId());
    case Test::Priority: return ListPasses(r.priority, defect.GetPriorityId());
    case Test::Severity: return ListPasses(r.severity, defect.GetSeverityId());
    case Test::Reproducible: return ListPasses(r.reproducible, defect.GetReproducibleId());
    case Test::TestConfig: return ListPasses(r.testConfig, defect.GetTestConfigId());
    case Test::Component: return ListPasses(r.component, defect.GetComponentId());
    case Test::Disposition: return ListPasses(r.disposition, defect.GetDispositionId());
    case Test::AssignedTo: return PersonPasses(r.assignedTo, defect.GetAssignedToId(), userId);
    case Test::FixedBy: return PersonPasses(r.fixedBy, defect.GetFixedById(), userId);
    case Test::VerifiedBy: return PersonPasses(r.verifiedBy, defect.GetVerifiedById(), userId);
    case Test::EstimatedBy: return PersonPasses(r.estimatedBy, defect.GetEstimatedById(), userId);
    case Test::EnteredBy: return PersonPasses(r.enteredBy, defect.GetEnteredById(), userId);
    case Test::ClosedBy: return PersonPasses(r.closedBy, defect.GetClosedById(), userId);
    case Test::DateAssigned: return dated(kFilterDateAssigned, defect.GetDateAssigned());
    case Test::DateFixed: return dated(kFilterDateFixed, defect.GetDateFixed());
    case Test::DateVerified: return dated(kFilterDateVerified, defect.GetDateVerified());
    case Test::DateEstimated: return dated(kFilterDateEstimated, defect.GetDateEstimated());
    case Test::DateModified: return dated(kFilterDateModified, defect.GetTimeStamp());
    case Test::DateEntered: return dated(kFilterDateEntered, defect.GetDateEntered());
    case Test::DateClosed: return setAndDated(kFilterDateClosed, defect.GetDateClosed());
    case Test::DateEstimatedFix: return setAndDated(kFilterDateEstimatedFix, defect.GetEstimatedCompletion());
    case Test::Duplicate: return ChoicePasses(r.duplicate, defect.IsDuplicate());
    case Test::ReleaseNotes: return ChoicePasses(r.releaseNotes, defect.HasReleaseNotes());
    case Test::Documentation: return ChoicePasses(r.documentation, defect.GetAffectsDocumentation());
    case Test::TestPlan: return ChoicePasses(r.testPlan, defect.GetAffectsTestPlan());
    case Test::Attachments: return ChoicePasses(r.attachments, defect.HasAttachments());
    // The fraction is dropped before the comparison, so 7.9 hours passes a range through 7.
    case Test::ActualHours: return RangePasses(r.actualHours, WholeHours(defect.GetHoursToFix()));
    case Test::EstimatedHours: return RangePasses(r.estimatedHours, WholeHours(defect.GetEstimatedHours()));
    case Test::DateFound: return dated(kFilterDateFound, defect.GetDateFound());
    case Test::VersionFound: return VersionPasses(r.versionFound, defect.GetVersionFound());
    case Test::VersionFixed: return VersionPasses(r.versionFixed, defect.GetFixVersion());
    case Test::EstimatedVersion: return VersionPasses(r.estimatedVersion, defect.GetEstimateVersion());
    case Test::Summary: return TextPasses(r.summary, defect.GetSummary());
    case Test::Reference: return TextPasses(r.reference, defect.GetReference());
    case Test::Description: return defect.FindReporterText(r.description.text);
    case Test::FoundBy: return PersonPasses(r.foundBy, defect.GetFoundById(), userId);
    // A defect without a finder record fails both choices. Choice 1 wants a finder who is not a
    // customer, choice 2 a customer.
    case Test::UserOrCustomer: {
        const CUser* finder = defect.GetFoundByPerson();
        return finder && ChoicePasses(r.userOrCustomer, !finder->IsCustomer());
    }
    // One reporter in a listed group is enough, whichever of the defect's entries he is in, while
    // FoundBy looks at a single person. Entries count from 1; those without a reporter are passed
    // over, and if none is left the defect fails.
    case Test::FoundByGroup:
        for (int i = 1; i <= defect.GetReportedByCount(); ++i) {
            const CReportedBy* entry = defect.GetReportedBy(i);
            const CUser* reporter = entry ? entry->GetReporter() : nullptr;
            if (reporter && ListPasses(r.foundByGroup, reporter->GetUserGroupId()))
                return true;
        }
        return false;
    }
    return true;
}

// With no test in the plan every defect passes; otherwise the first failure settles it and later
// tests, with their lookups, are not run.
inline bool CFilter::PassesPlan(const CDefect& defect, uint32_t userId) const
{
    for (uint8_t i = 0; i < m_planCount; ++i)
        if (!Passes(m_plan[i], defect, userId))
            return false;
    return true;
}

uint32_t CFilter::Matches(const CDefect& defect, uint32_t userId) const
{
    if (!m_planned)
        PlanTests();
    return PassesPlan(defect, userId) ? 1 : 0;
}

namespace {

// Defects this far on have their field asked for: enough to cover the wait
// for memory while the ones between are tested.
constexpr size_t kMatchAhead = 16;

}  // namespace

// Gives the same answers as Matches called on each defect; the rest only speeds up memory access.
// passes must have room for count bytes, and with a plan to run no entry of defects may be null.
void CFilter::MatchMany(const CDefect* const* defects, size_t count, uint32_t userId, uint8_t* passes) const
{
    if (!m_planned)
        PlanTests();
    if (m_planCount == 0) {
        std::fill(passes, passes + count, uint8_t(1));
        return;
    }
    // The defect field whose value the first test reads, when the defect
    // object holds it; otherwise the head (type, id, marks, time stamp).
    uint16_t field = 0;
    // Only the first planned test counts, since it is the one run on every defect. Tests missing
    // here, such as DateModified and Description, keep field 0 and so the head of the object.
    switch (m_plan[0]) {
    case Test::Number: field = kDefectNumber; break;
    case Test::Product: field = kDefectProduct; break;
    case Test::Status: field = kDefectStatus; break;
    case Test::Resolution: field = kDefectResolution; break;
    case Test::Type: field = kDefectType; break;
    case Test::Priority: field = kDefectPriority; break;
    case Test::Severity: field = kDefectSeverity; break;
    case Test::Reproducible: field = kDefectReproduced; break;
    case Test::TestConfig: field = kDefectTestConfig; break;
    case Test::Component: field = kDefectComponent; break;
    case Test::Disposition: field = kDefectDisposition; break;
    case Test::AssignedTo: field = kDefectAssignedTo; break;
    case Test::FixedBy: field = kDefectFixedBy; break;
    case Test::VerifiedBy: field = kDefectVerifiedBy; break;
    case Test::EstimatedBy: field = kDefectEstimatedBy; break;
    case Test::EnteredBy: field = kDefectEnteredBy; break;
    case Test::ClosedBy: field = kDefectClosedBy; break;
    case Test::DateAssigned: field = kDefectDateAssigned; break;
    case Test::DateFixed: field = kDefectDateFixed; break;
    case Test::DateVerified: field = kDefectDateVerified; break;
    case Test::DateEstimated: field = kDefectDateEstimated; break;
    case Test::DateEntered: field = kDefectDateEntered; break;
    case Test::DateClosed: field = kDefectDateClosed; break;
    case Test::DateEstimatedFix: field = kDefectEstDate; break;
    case Test::Duplicate: field = kDefectDuplicate; break;
    case Test::ReleaseNotes: field = kDefectHasReleaseNotes; break;
    case Test::Documentation: field = kDefectDocumentation; break;
    case Test::TestPlan: field = kDefectTestPlan; break;
    case Test::ActualHours: field = kDefectTimeToFix; break;
    case Test::EstimatedHours: field = kDefectEstEffort; break;
    case Test::VersionFound: field = kDefectVersionFound; break;
    case Test::VersionFixed: field = kDefectVersionFixed; break;
    case Test::Summary: field = kDefectSummary; break;
    default: break;
    }
    // Measured on the first defect and applied to the others, which works as CDefect objects share
    // one layout. A null address leaves 0. The offset feeds only the prefetch, so it affects speed
    // and not results.
    ptrdiff_t offset = 0;
    if (count > 0 && field != 0)
        if (const void* at = defects[0]->SortFieldAddress(field))
            offset = static_cast<const char*>(at) - reinterpret_cast<const char*>(defects[0]);
    for (size_t i = 0; i < count; ++i) {
        // With 100 defects, rows 0 to 83 ask ahead for 16 to 99; the last 16 have nothing left to
        // ask for.
        if (i + kMatchAhead < count)
            __builtin_prefetch(reinterpret_cast<const char*>(defects[i + kMatchAhead]) + offset);
        passes[i] = PassesPlan(*defects[i], userId) ? 1 : 0;
    }
}

bool CFilter::GetFieldText(uint16_t field, std::string& text, CLongText*) const
{
    text.clear();
    switch (field) {
    case kFieldName:
        text = m_name;
        return true;
    case kFieldDescription:
        text = m_description;
        return true;
    case kFieldOwner:
        GetOwnerName(text);
        return true;
    case kFieldShare:
        GetShareText(text);
        return true;
    default:
        return false;
    }
}

// Without an m_owner there is nothing to open the editor on, and the call does nothing. The editor
// gets a browse list of this filter alone.
void CFilter::OpenEditWindow()
{
    if (m_owner)
        EditorService().OpenEditor(EditorKind::Filter, *m_owner, kEditorModeEdit, BrowseList({this}), 1);
}

void CFilter::OpenViewWindow()
{
    if (m_owner)
        EditorService().OpenEditor(EditorKind::Filter, *m_owner, kEditorModeView, BrowseList({this}), 1);
}
