#include "model/DefectVisibility.h"

#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"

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
    return !m_filter || m_filter->Matches(defect, m_viewerId) == 1;
}

bool CDefectVisibility::PassesPrepared(const CUser& viewer, const CDefect& defect)
{
    return CDefectVisibility(viewer.GetId(), viewer.IsOwnDefectsOnly(), viewer.GetGroupFilter()).Passes(defect);
}

bool UserMaySeeDefect(const CUser* viewer, const CDefect& defect)
{
    return CDefectVisibility(viewer).Passes(defect);
}
