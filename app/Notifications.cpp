// Record change notifications: the document brings the open list windows
// of a changed kind up to date and hands the person, group and test
// configuration changes to every registered child frame.
#include "app/DBDoc.h"
#include "model/Task.h"

#include "app/DocumentServices.h"
#include "app/Security.h"
#include "foundation/WarningBox.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DefectVisibility.h"
#include "model/ModelServices.h"
#include "app/RecordEditorModel.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "store/DBRecord.h"

#include <utility>

namespace {

// The first string is the complete text for a count of one; the second follows the number.
constexpr uint32_t kStringOneAssigned = 22604;
constexpr uint32_t kStringManyAssigned = 22605;

// Runs the call on the list window of that kind if it is open and does nothing otherwise, so the
// notifications need not check for closed windows.
template <class Call>
void WithWindow(const CDBDoc& doc, uint32_t listKind, Call call)
{
    if (IListWindow* window = doc.GetListWindow(listKind))
        call(*window);
}

}  // namespace

// Marks the counts stale instead of counting here; FollowAssignedCount and FollowPersonCounts do
// the work later, once for however many changes came in between.
void CDBDoc::NotifyDefectAdded(CDefect* defect)
{
    m_assignedStale = true;
    m_personCountsStale = true;
    WithWindow(*this, kListDefects, [&](IListWindow& w) { w.AddRecordToList(defect); });
    if (IListWindow* workbook = GetListWindow(kListWorkbook))
        workbook->AddDefect(defect);
    else
        TaskTableAddDefect(defect);
}

void CDBDoc::NotifyDefectChanged(CDefect* defect, bool resort)
{
    m_assignedStale = true;
    m_personCountsStale = true;
    WithWindow(*this, kListDefects, [&](IListWindow& w) { w.UpdateDefect(defect); });
    if (IListWindow* workbook = GetListWindow(kListWorkbook))
        workbook->UpdateDefect(defect);
    else
        TaskTableUpdateDefect(defect);
}

// Batch form of NotifyDefectChanged: the defect list gets the whole batch in one call, while the
// workbook, or its table when the window is closed, takes the defects one by one. An empty batch
// leaves the counts unmarked.
void CDBDoc::NotifyDefectsChanged(const std::vector<CDefect*>& defects)
{
    if (defects.empty())
        return;
    m_assignedStale = true;
    m_personCountsStale = true;
    WithWindow(*this, kListDefects, [&](IListWindow& w) { w.UpdateDefects(defects); });
    IListWindow* workbook = GetListWindow(kListWorkbook);
    for (CDefect* defect : defects)
        if (workbook)
            workbook->UpdateDefect(defect);
        else
            TaskTableUpdateDefect(defect);
}

void CDBDoc::NotifyUserAdded(CUser* person)
{
    WithWindow(*this, person->IsCustomer() ? kListCustomers : kListUsers,
               [&](IListWindow& w) { w.AddRecordToList(person); });
    ChildFrameService().NotifyChildFrames(kDocUserAdded, person);
}

// A count of 1 gives the first string alone, without a number; 0 and 5 give "0" and "5" followed
// by the second string.
std::string CDBDoc::AssignedCountText(uint32_t count)
{
    return count == 1 ? TableText(kStringOneAssigned) : std::to_string(count) + TableText(kStringManyAssigned);
}

// Brings the assigned count in the status bar up to date. While m_shownAssigned is kNever no count
// is being shown, and the method returns with the stale mark untouched.
void CDBDoc::FollowAssignedCount()
{
    if (!m_assignedStale || m_shownAssigned == kNever || !m_defects)
        return;
    m_assignedStale = false;
    const CUser* user = GetCurrentUser();
    uint32_t count = 0;
    // Records are numbered from 1, so the last index is GetCount itself, and an empty slot is
    // skipped. Without a logged-in user the loop does not run and the count is 0. Assigned id 0 is
    // ruled out explicitly, so an unassigned defect is not counted even for a user whose id is 0.
    for (uint32_t i = 1; user && i <= m_defects->GetCount(); ++i)
        if (auto* defect = static_cast<CDefect*>(m_defects->RecordAt(i)))
            if (!defect->IsDeleted() && defect->GetAssignedToId() != 0 && defect->GetAssignedToId() == user->GetId() &&
                UserMaySeeDefect(user, *defect))
                ++count;
    // An unchanged count leaves the status bar alone, including text something else has put there.
    if (count == m_shownAssigned)
        return;
    m_shownAssigned = count;
    UI().SetStatusText(AssignedCountText(count));
}

void CDBDoc::ForgetAssignedCount()
{
    // kNever switches FollowAssignedCount off until a count is stored here again.
    m_shownAssigned = kNever;
    m_assignedStale = false;
    UI().SetStatusText("Ready");
}

void CDBDoc::FollowPersonCounts()
{
    if (!m_personCountsStale)
        return;
    m_personCountsStale = false;
    // Sorted again too: the list may be sorted by a count.
    WithWindow(*this, kListUsers, [](IListWindow& w) { w.Refresh(true); });
    WithWindow(*this, kListCustomers, [](IListWindow& w) { w.Refresh(true); });
}

// Applies the current user's permissions anew. Person and group notifications call it at once, so
// IsAllowed answers by the new rights even before FollowUserLimits has dealt with the windows.
void CDBDoc::RefreshPermissions()
{
    if (m_security && m_security->GetCurrentUser())
        m_security->SetPermissionsFor(m_security->GetCurrentUser());
}

// Snapshot of what decides the logged-in user's rights and visible defects, made to be compared
// with an earlier one. Without security or a user it returns early and the remaining fields keep
// their defaults.
CDBDoc::UserLimits CDBDoc::CurrentUserLimits() const
{
    UserLimits limits;
    if (!m_security)
        return limits;
    // Commands are numbered from 1, so the right for command n sits at index n - 1.
    for (uint32_t n = 1; n <= kSecurityCommandCount; ++n)
        limits.permissions.push_back(m_security->IsAllowed(n) ? 1 : 0);
    const CUser* user = m_security->GetCurrentUser();
    if (!user)
        return limits;
    limits.user = user->GetId();
    limits.ownOnly = user->IsOwnDefectsOnly();
    if (const CUserGroup* group = user->GetUserGroup()) {
        limits.group = group->GetId();
        limits.filter = group->GetFilterId();
    }
    // The filter's id alone would miss an edit of the same filter; its storage place and time
    // stamp make the snapshots differ then. A missing filter is recognised by the address of the
    // shared MatchesNothing object.
    if (const CFilterBase* filter = user->GetGroupFilter()) {
        limits.filterGone = filter == &CFilterBase::MatchesNothing();
        limits.filterStoredAt = filter->GetStoredAt();
        limits.filterStamp = filter->GetTimeStamp();
    }
    return limits;
}

void CDBDoc::CloseDeniedListWindows()
{
    // A hidden window would still print and export what it holds.
    for (uint32_t kind : {kListDefects, kListUsers, kListCustomers, kListUserGroups, kListTestConfigs,
                          kListFilters, kListReports, kListWorkbook})
        if (GetListWindow(kind) && !IsAllowed(ListViewPermission(kind)))
            CloseListWindow(kind);
}

// Only marks the limits and tells the child frames. The comparison waits for FollowUserLimits, so
// a notification closes no list window while the change is still being handed round.
void CDBDoc::NoteUserLimitsChanged()
{
    m_limitsStale = true;
    ChildFrameService().NotifyChildFrames(kDocLimitsHeard, nullptr);
}

// Acts on a marked change if the user's limits really differ. A change to some other person also
// sets the mark, and then the snapshots are equal and nothing is closed or rebuilt.
void CDBDoc::FollowUserLimits()
{
    if (!m_limitsStale)
        return;
    m_limitsStale = false;
    RefreshPermissions();
    UserLimits now = CurrentUserLimits();
    if (now == m_limits)
        return;
    m_limits = std::move(now);
    // The lists closed here are told at the next tick, after the editors'
    // own words, so that no box opens inside another.
    for (uint32_t kind : {kListDefects, kListUsers, kListCustomers, kListUserGroups, kListTestConfigs,
                          kListFilters, kListReports, kListWorkbook})
        if (GetListWindow(kind) && !IsAllowed(ListViewPermission(kind)))
            m_listsClosedUntold.push_back(kind);
    // Must follow the loop above: once closed, the windows are no longer found and could not be
    // named to the user.
    CloseDeniedListWindows();
    if (IListWindow* defects = GetListWindow(kListDefects))
        defects->Refresh(true);
    RebuildDefectTasks();
    // The count includes only defects the user may see, so it can change with the limits although
    // no defect did.
    m_assignedStale = true;
    // Raised before the broadcast, so whoever reacts to the message already reads the new
    // generation.
    ++m_limitsGeneration;
    m_broadcaster.Broadcast(kMsgLimitsChanged, 0);
    ChildFrameService().NotifyChildFrames(kDocLimitsChanged, nullptr);
}

void CDBDoc::TellClosedLists()
{
    if (m_listsClosedUntold.empty())
        return;
    // Emptied before the box opens, so that a tick arriving while it is up does not tell the same
    // lists again.
    const std::vector<uint32_t> closed = std::exchange(m_listsClosedUntold, {});
    // A deleted login's own box said why already.
    if (const CUser* user = GetCurrentUser(); user && user->IsDeleted())
        return;
    std::string names;
    for (size_t i = 0; i < closed.size(); ++i) {
        std::string name;
        GetCommandName(ListViewPermission(closed[i]), name);
        // Two names are joined as "A" and "B", three as "A", "B" and "C"; a single name gets no
        // separator.
        names += (i == 0 ? "" : i + 1 == closed.size() ? " and " : ", ") + ("\"" + name + "\"");
    }
    WarningBox("Your user group no longer lets you use " + names + ", so " +
               (closed.size() == 1 ? "its list window was closed." : "their list windows were closed."));
}

// For a caller that noted m_limitsGeneration earlier: catches up and applies any marked change now
// instead of waiting for the tick, then says whether the generation moved. Windows may be closed
// during this call.
bool CDBDoc::LimitsChangedSince(uint32_t generation)
{
    CatchUpNow();
    FollowUserLimits();
    return generation != m_limitsGeneration;
}

// Refreshes both person lists, unlike NotifyUserAdded which picks one, so a person who changed
// between user and customer is right in each. The changed person may be the logged-in user, hence
// the permissions and limits.
void CDBDoc::NotifyUserChanged(CUser* person, bool resort)
{
    RefreshPermissions();
    NoteUserLimitsChanged();
    WithWindow(*this, kListUsers, [&](IListWindow& w) { w.Refresh(resort); });
    WithWindow(*this, kListCustomers, [&](IListWindow& w) { w.Refresh(resort); });
    ChildFrameService().NotifyChildFrames(kDocUserChanged, person);
}

void CDBDoc::NotifyUserGroupAdded(CDBRecord* group)
{
    WithWindow(*this, kListUserGroups, [&](IListWindow& w) { w.AddRecordToList(group); });
    ChildFrameService().NotifyChildFrames(kDocUserGroupAdded, group);
}

// The group may be the logged-in user's own, so its rights are applied at once and the limits
// marked for comparison.
void CDBDoc::NotifyUserGroupChanged(CDBRecord* group, bool resort)
{
    RefreshPermissions();
    NoteUserLimitsChanged();
    WithWindow(*this, kListUserGroups, [&](IListWindow& w) { w.Refresh(resort); });
    ChildFrameService().NotifyChildFrames(kDocUserGroupChanged, group);
}

void CDBDoc::NotifyConfigAdded(CDBRecord* config)
{
    WithWindow(*this, kListTestConfigs, [&](IListWindow& w) { w.AddRecordToList(config); });
    ChildFrameService().NotifyChildFrames(kDocConfigAdded, config);
}

void CDBDoc::NotifyConfigChanged(CDBRecord* config, bool resort)
{
    WithWindow(*this, kListTestConfigs, [&](IListWindow& w) { w.Refresh(resort); });
    ChildFrameService().NotifyChildFrames(kDocConfigChanged, config);
}

void CDBDoc::NotifyFilterAdded(CDBRecord* filter)
{
    WithWindow(*this, kListFilters, [&](IListWindow& w) { w.AddRecordToList(filter); });
    WithWindow(*this, kListDefects, [&](IListWindow& w) { w.OnFilterAdded(filter); });
}

void CDBDoc::NotifyFilterChanged(CDBRecord* filter, bool resort)
{
    // The filter may be the one that limits the user's group; the snapshot's time stamp will show
    // it. Permissions do not depend on filters here, so they are not applied again.
    NoteUserLimitsChanged();
    WithWindow(*this, kListFilters, [&](IListWindow& w) { w.Refresh(resort); });
    WithWindow(*this, kListDefects, [&](IListWindow& w) {
        // A deletion arrives as a change of a record marked deleted, so the defect window has to
        // be told of a removal instead.
        if (filter->IsDeleted())
            w.OnFilterRemoved(filter);
        else
            w.OnFilterChanged(filter);
    });
}

void CDBDoc::NotifyReportAdded(CDBRecord* report)
{
    WithWindow(*this, kListReports, [&](IListWindow& w) { w.AddRecordToList(report); });
}

void CDBDoc::NewReport(uint16_t type)
{
    EditorService().OpenEditor(EditorKind::Report, *this, kEditorModeAddReset, nullptr, type);
}

void CDBDoc::NotifyReportChanged(CDBRecord* report, bool resort)
{
    WithWindow(*this, kListReports, [&](IListWindow& w) { w.Refresh(resort); });
}

void CDBDoc::NotifyTaskAdded(CDBRecord* task)
{
    WithWindow(*this, kListWorkbook, [&](IListWindow& w) { w.AddRecordToList(task); });
}

void CDBDoc::NotifyTaskList(CDBRecord* record)
{
    WithWindow(*this, kListWorkbook, [&](IListWindow& w) { w.RefreshList(record); });
}

// The workbook table keeps one entry per defect assigned to the logged-in
// user; with the workbook window open, the window does this itself.
void CDBDoc::TaskTableAddDefect(CDefect* defect)
{
    if (m_tasks)
        m_tasks->AddDefect(defect, nullptr);
}

void CDBDoc::TaskTableUpdateDefect(CDefect* defect)
{
    if (m_tasks)
        m_tasks->UpdateDefect(defect, nullptr);
}

void CDBDoc::TaskTableRemoveDefect(CDefect* defect)
{
    if (m_tasks)
        m_tasks->RemoveDefect(defect, nullptr);
}

void CDBDoc::RebuildDefectTasks()
{
    // Without a task table the open workbook is not refreshed either.
    if (!m_tasks)
        return;
    // The table tells the open workbook of each entry it frees; the
    // window then shows the new entries.
    m_tasks->RebuildDefectTasks(nullptr);
    WithWindow(*this, kListWorkbook, [&](IListWindow& w) { w.Refresh(true); });
}
