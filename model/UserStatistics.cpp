// A person's defect counts, walked over the current project's defects.
#include "model/User.h"

#include "model/Defect.h"
#include "model/DefectVisibility.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "model/UserTable.h"
#include "store/DBRecordList.h"

namespace {

// The defects the figures count: every live defect of the document that
// the logged-in user's group lets the user see (none without View
// Defects), so that no figure tells of a defect the lists hide.
template <class Visit>
void ForEachCountedDefect(CDBDocBase* doc, Visit visit)
{
    CDBRecordList* table = doc ? doc->GetTable(kKindDefect) : nullptr;
    if (!table || !doc->IsAllowed(kCommandViewDefects))
        return;
    const CDefectVisibility visible(doc);
    for (uint32_t i = 1; i <= table->GetCount(); ++i) {
        const auto* defect = dynamic_cast<const CDefect*>(table->RecordAt(i));
        if (defect && !defect->IsDeleted() && visible.Passes(*defect))
            visit(*defect);
    }
}

// The person a defect counts as found by.
uint32_t FoundById(const CDefect& defect)
{
    const CReportedBy* entry = defect.GetReportedBy(1);
    return entry ? entry->GetReporterId() : 0;
}

}  // namespace

void CountDefectsByPerson(CDBDocBase* doc, std::unordered_map<uint32_t, PersonDefectCounts>& counts)
{
    counts.clear();
    ForEachCountedDefect(doc, [&](const CDefect& defect) {
        if (const uint32_t id = defect.GetAssignedToId(); id != 0)
            ++counts[id].assigned;
        if (const uint32_t id = FoundById(defect); id != 0)
            ++counts[id].reported;
    });
}

void CUser::GetStatistics(UserStatistics& stats) const
{
    stats = UserStatistics{};
    stats.lastLogin = m_lastLogin;
    stats.lastFound = 0;

    // A person not stored yet (id 0) is nobody's assignee or reporter.
    const uint32_t me = GetId();
    bool anyFound = false;
    ForEachCountedDefect(Doc(), [&](const CDefect& defect) {
        ++stats.totalDefects;
        if (me == 0)
            return;
        if (defect.GetAssignedToId() == me)
            ++stats.assigned;
        if (FoundById(defect) == me) {
            ++stats.reported;
            // A defect without a date found says nothing about when the
            // person last reported one.
            const uint32_t found = defect.GetReportedBy(1)->GetDateFound();
            if (found != 0xFFFFFFFF && (!anyFound || found > stats.lastFound)) {
                stats.lastFound = found;
                anyFound = true;
            }
        }
        if (defect.GetFixedById() == me) {
            ++stats.fixed;
            if (defect.GetHoursToFix() >= 0.0)
                stats.hoursFixing += defect.GetHoursToFix();
        }
        if (defect.GetVerifiedById() == me)
            ++stats.verified;
        if (defect.GetClosedById() == me)
            ++stats.closed;
        if (defect.GetReopenedById() == me)
            ++stats.reopened;
    });
    if (!anyFound)
        stats.lastFound = 0xFFFFFFFF;
}
