// A person's defect counts, walked over the current project's defects.
#include "model/User.h"

#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "store/DBRecordList.h"

void CUser::GetStatistics(UserStatistics& stats) const
{
    stats = UserStatistics{};
    stats.lastLogin = m_lastLogin;
    stats.lastFound = 0;

    CDBDocBase* doc = Doc();
    CDBRecordList* table = doc ? doc->GetTable(kKindDefect) : nullptr;
    // A person not stored yet (id 0) is nobody's assignee or reporter.
    const uint32_t me = GetId();
    bool anyFound = false;
    if (table) {
        for (uint32_t i = 1; i <= table->GetCount(); ++i) {
            const auto* defect = dynamic_cast<const CDefect*>(table->RecordAt(i));
            if (!defect || defect->IsDeleted())
                continue;
            ++stats.totalDefects;
            if (me == 0)
                continue;
            if (defect->GetAssignedToId() == me)
                ++stats.assigned;
            if (const CReportedBy* entry = defect->GetReportedBy(1); entry && entry->GetReporterId() == me) {
                ++stats.reported;
                // A defect without a date found says nothing about when the
                // person last reported one.
                const uint32_t found = entry->GetDateFound();
                if (found != 0xFFFFFFFF && (!anyFound || found > stats.lastFound)) {
                    stats.lastFound = found;
                    anyFound = true;
                }
            }
            if (defect->GetFixedById() == me) {
                ++stats.fixed;
                if (defect->GetHoursToFix() >= 0.0)
                    stats.hoursFixing += defect->GetHoursToFix();
            }
            if (defect->GetVerifiedById() == me)
                ++stats.verified;
            if (defect->GetClosedById() == me)
                ++stats.closed;
            if (defect->GetReopenedById() == me)
                ++stats.reopened;
        }
    }
    if (!anyFound)
        stats.lastFound = 0xFFFFFFFF;
}
