/*
 * Decides which defects a user may see, one at a time or over whole lists. The constructors take
 * the viewer's id, own-only flag and group filter and prepare that filter; Passes then tests the
 * flag first and the filter second. The list functions apply the same two tests by narrowing a
 * vector of pointers in place, so no defect is copied or freed. SelectDefectsPassing fills such a
 * vector from the table, then applies the caller's filter, the deleted mark and the group's limits
 * in turn.
 */
#include "model/DefectVisibility.h"

#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"

#include <algorithm>

CDefectVisibility::CDefectVisibility(const CUser* viewer)
{
    if (!viewer)
        return;
    m_viewerId = viewer->GetId();
    m_ownOnly = viewer->IsOwnDefectsOnly();
    m_filter = viewer->GetGroupFilter();
    if (m_filter)
        m_filter->PrepareForUse();
}

CDefectVisibility::CDefectVisibility(CDBDocBase* doc) : CDefectVisibility(doc ? doc->GetCurrentUser() : nullptr) {}

bool CDefectVisibility::Passes(const CDefect& defect) const
{
    if (m_ownOnly && defect.GetFoundById() != m_viewerId)
        return false;
    // Only a result of exactly 1 counts as a match; with any other value the defect stays hidden.
    return !m_filter || m_filter->Matches(defect, m_viewerId) == 1;
}

bool CDefectVisibility::PassesPrepared(const CUser& viewer, const CDefect& defect)
{
    return CDefectVisibility(viewer.GetId(), viewer.IsOwnDefectsOnly(), viewer.GetGroupFilter()).Passes(defect);
}

void CDefectVisibility::KeepPassingPrepared(const CUser& viewer, std::vector<CDefect*>& defects)
{
    const uint32_t viewerId = viewer.GetId();
    if (viewer.IsOwnDefectsOnly())
        std::erase_if(defects, [&](const CDefect* defect) { return defect->GetFoundById() != viewerId; });
    if (const CFilterBase* group = viewer.GetGroupFilter())
        KeepDefectsMatching(*group, viewerId, defects);
}

void KeepDefectsMatching(const CFilterBase& filter, uint32_t userId, std::vector<CDefect*>& defects)
{
    std::vector<uint8_t> passes(defects.size());
    filter.MatchMany(defects.data(), defects.size(), userId, passes.data());
    size_t kept = 0;
    // Kept pointers slide to the front: with flags 1, 0, 1 the items 0 and 2 land in slots 0 and
    // 1, and the resize to 2 drops the tail.
    for (size_t i = 0; i < defects.size(); ++i)
        if (passes[i])
            defects[kept++] = defects[i];
    defects.resize(kept);
}

std::vector<CDefect*> SelectDefectsPassing(CDefectTable& table, const CFilterBase* filter, uint32_t userId)
{
    // The table makes only defects. Deleted ones are left out after the
    // filter, which reads ahead, so that only the few it passes are read
    // here for their mark.
    std::vector<CDefect*> defects;
    defects.reserve(table.GetCount());
    for (uint32_t i = 1; i <= table.GetCount(); ++i)
        if (CDBRecord* record = table.RecordAt(i))
            defects.push_back(static_cast<CDefect*>(record));
    if (filter)
        KeepDefectsMatching(*filter, userId, defects);
    std::erase_if(defects, [](const CDefect* defect) { return defect->IsDeleted(); });
    CDBDocBase* owner = table.GetOwner();
    CDBRecordList* people = owner && userId ? owner->GetTable(kKindUser) : nullptr;
    // User id 0, a table without an owner, or an id that finds no user skips the group's limits
    // altogether.
    if (const auto* viewer = people ? dynamic_cast<const CUser*>(people->FindById(userId)) : nullptr) {
        // KeepPassingPrepared does not prepare the group's filter itself, so that has to happen
        // before the call.
        if (const CFilterBase* group = viewer->GetGroupFilter())
            group->PrepareForUse();
        CDefectVisibility::KeepPassingPrepared(*viewer, defects);
    }
    return defects;
}

bool UserMaySeeDefect(const CUser* viewer, const CDefect& defect)
{
    return CDefectVisibility(viewer).Passes(defect);
}
