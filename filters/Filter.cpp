#include "filters/Filter.h"

#include <algorithm>
#include <cmath>

#include "foundation/Compare.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "model/User.h"

namespace {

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

bool PersonPasses(const FilterList& r, uint32_t person, uint32_t context)
{
    bool current = false;
    for (uint32_t id : r.ids) {
        if (id == person)
            return true;
        current = current || id == kFilterCurrentUser;
    }
    return current && context != 0 && person == context;
}

// Choice 1 wants the flag set, choice 2 clear.
bool ChoicePasses(uint16_t choice, bool flag)
{
    return !((choice == 1 && !flag) || (choice == 2 && flag));
}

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
}

void CFilter::ResetOwner()
{
    m_ownerId = 0;
    m_shareMode = kSharePublic;
    Clear();
}

void CFilter::CopyRestrictions(const CFilter& source)
{
    if (&source != this)
        m_r = source.m_r;
}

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

bool CFilter::LosesDateModifiedPeriod() const
{
    const FilterDate& d = m_r.dates[kFilterDateModified];
    return (d.mode == kFilterDatePeriod && d.period != 1) ||
           (d.mode == kFilterDateLast && (d.count != 1 || d.unit != 1));
}

void CFilter::PrepareForUse() const
{
    for (size_t i = 0; i < kFilterDateCount; ++i) {
        const FilterDate& d = m_r.dates[i];
        if (d.mode != 0)
            ComputeFilterDateRange(d.mode, m_effective[i].from, m_effective[i].through, d.from, d.through, d.period,
                                   d.count, d.unit);
    }
}

uint32_t CFilter::Matches(const CDefect& defect, uint32_t userId) const
{
    const FilterRestrictions& r = m_r;
    auto date = [&](size_t index, uint32_t v) {
        const Bounds& b = m_effective[index];
        return !((b.from != kDateNotSet && v < b.from) || (b.through != kDateNotSet && v > b.through));
    };
    auto list = [](const FilterList& l, uint32_t v) { return !l.on || ListPasses(l, v); };
    auto person = [&](const FilterList& l, uint32_t v) { return !l.on || PersonPasses(l, v, userId); };
    auto dated = [&](size_t index, uint32_t v) { return r.dates[index].mode == 0 || date(index, v); };

    if (r.number.on && !RangePasses(r.number, int32_t(defect.GetNumber())))
        return 0;
    if (r.summary.on && !TextPasses(r.summary, defect.GetSummary()))
        return 0;
    if (!list(r.product, defect.GetProductId()) ||
        !list(r.status, uint32_t(int32_t(int16_t(defect.GetStatus())))) ||
        !list(r.resolution, defect.GetResolutionId()) || !list(r.type, defect.GetTypeId()) ||
        !list(r.priority, defect.GetPriorityId()) || !list(r.severity, defect.GetSeverityId()))
        return 0;
    if (r.description.on && !defect.FindReporterText(r.description.text))
        return 0;
    if (!dated(kFilterDateFound, defect.GetDateFound()))
        return 0;
    if (!person(r.foundBy, defect.GetFoundById()) || !person(r.assignedTo, defect.GetAssignedToId()))
        return 0;
    if (!dated(kFilterDateAssigned, defect.GetDateAssigned()) || !dated(kFilterDateFixed, defect.GetDateFixed()))
        return 0;
    if (!person(r.fixedBy, defect.GetFixedById()) || !list(r.reproducible, defect.GetReproducibleId()))
        return 0;
    if (!ChoicePasses(r.duplicate, defect.IsDuplicate()) || !list(r.testConfig, defect.GetTestConfigId()))
        return 0;
    if (!dated(kFilterDateVerified, defect.GetDateVerified()) || !person(r.verifiedBy, defect.GetVerifiedById()))
        return 0;
    if (!ChoicePasses(r.releaseNotes, defect.HasReleaseNotes()) ||
        !ChoicePasses(r.documentation, defect.GetAffectsDocumentation()) ||
        !ChoicePasses(r.testPlan, defect.GetAffectsTestPlan()))
        return 0;
    if ((r.versionFound.on && !VersionPasses(r.versionFound, defect.GetVersionFound())) ||
        (r.versionFixed.on && !VersionPasses(r.versionFixed, defect.GetFixVersion())))
        return 0;
    if ((r.reference.on && !TextPasses(r.reference, defect.GetReference())) ||
        !list(r.component, defect.GetComponentId()))
        return 0;
    if (!dated(kFilterDateEstimated, defect.GetDateEstimated()) ||
        !dated(kFilterDateModified, defect.GetTimeStamp()) || !person(r.estimatedBy, defect.GetEstimatedById()))
        return 0;
    if (!dated(kFilterDateEntered, defect.GetDateEntered()) || !person(r.enteredBy, defect.GetEnteredById()))
        return 0;
    if (r.userOrCustomer != 0) {
        const CUser* finder = defect.GetFoundByPerson();
        if (!finder || !ChoicePasses(r.userOrCustomer, !finder->IsCustomer()))
            return 0;
    }
    if (!person(r.closedBy, defect.GetClosedById()))
        return 0;
    // An unset date closes no range here, open or not.
    const uint32_t closed = defect.GetDateClosed();
    if (r.dates[kFilterDateClosed].mode != 0 && (closed == kDateNotSet || !date(kFilterDateClosed, closed)))
        return 0;
    const uint32_t fixBy = defect.GetEstimatedCompletion();
    if (r.dates[kFilterDateEstimatedFix].mode != 0 && (fixBy == kDateNotSet || !date(kFilterDateEstimatedFix, fixBy)))
        return 0;
    if (r.estimatedVersion.on && !VersionPasses(r.estimatedVersion, defect.GetEstimateVersion()))
        return 0;
    if ((r.actualHours.on && !RangePasses(r.actualHours, WholeHours(defect.GetHoursToFix()))) ||
        (r.estimatedHours.on && !RangePasses(r.estimatedHours, WholeHours(defect.GetEstimatedHours()))))
        return 0;
    if (!list(r.disposition, defect.GetDispositionId()))
        return 0;
    if (r.attachments != 0 && !ChoicePasses(r.attachments, defect.HasAttachments()))
        return 0;
    if (r.foundByGroup.on) {
        bool found = false;
        for (int i = 1; i <= defect.GetReportedByCount() && !found; ++i) {
            const CReportedBy* entry = defect.GetReportedBy(i);
            const CUser* reporter = entry ? entry->GetReporter() : nullptr;
            found = reporter && ListPasses(r.foundByGroup, reporter->GetUserGroupId());
        }
        if (!found)
            return 0;
    }
    return 1;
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

void CFilter::OpenEditWindow()
{
    if (m_owner)
        OpenRecordEditor(EditorKind::Filter, *m_owner, kEditorModeEdit, this);
}

void CFilter::OpenViewWindow()
{
    if (m_owner)
        OpenRecordEditor(EditorKind::Filter, *m_owner, kEditorModeView, this);
}
