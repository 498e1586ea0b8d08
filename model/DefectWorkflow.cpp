// How a defect's workflow fields and status follow from its events.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "platform/StringTable.h"
#include "store/DBRecordList.h"

namespace {

// Gives nullptr for id 0, a missing document or table, an unknown id, and a record that is not a
// CUser, so callers need only one check.
CUser* FindUser(CDBDocBase* doc, uint32_t id)
{
    if (!doc || id == 0)
        return nullptr;
    CDBRecordList* people = doc->GetTable(kKindUser);
    return people ? dynamic_cast<CUser*>(people->FindById(id)) : nullptr;
}

// One order for the whole list, whatever order the events come in, so that
// a list read back from its image is the list that was saved: dated events
// by date, undated ones by rank, equal ones in the order they came; each
// undated event goes just before the first dated event of a higher rank.
void OrderEvents(CDefectEventList& events)
{
    // Stored events are mostly dated and in order already: nothing to move.
    bool ordered = true;
    uint32_t last = 0;
    for (uint32_t i = 1; ordered && i <= events.GetCount(); ++i) {
        const CDefectEvent* e = events.GetEvent(i);
        // Equal dates still count as in order. An undated event or an empty item ends the quick
        // check and forces the full ordering below.
        ordered = e && e->m_date != kDateNotSet && e->m_date >= last;
        if (ordered)
            last = e->m_date;
    }
    if (ordered)
        return;
    std::vector<CDefectEvent*> dated, undated;
    for (uint32_t i = 1; i <= events.GetCount(); ++i)
        if (CDefectEvent* e = events.GetEvent(i))
            (e->m_date == kDateNotSet ? undated : dated).push_back(e);
    // The rank is compared as a signed 16-bit number, so a rank of 0xFFFF counts as -1 and sorts
    // before 0.
    auto rank = [](const CDefectEvent* e) { return int16_t(e->GetRank()); };
    std::stable_sort(dated.begin(), dated.end(),
                     [](const CDefectEvent* a, const CDefectEvent* b) { return a->m_date < b->m_date; });
    // Both sorts must be stable: events with equal dates or equal ranks keep the order they came
    // in, which makes a second pass change nothing.
    std::stable_sort(undated.begin(), undated.end(),
                     [&](const CDefectEvent* a, const CDefectEvent* b) { return rank(a) < rank(b); });
    std::vector<CDefectEvent*> order;
    order.reserve(dated.size() + undated.size());
    size_t u = 0;
    // Merges the two lists by rank. Undated ranks 2 and 5 with dated ranks 1, 3, 4 give 1, 2, 3,
    // 4, 5: the 2 goes in before the 3, and the 5 finds no higher dated rank and is added after
    // the loop. On equal ranks the dated event stays in front, because the comparison is strict.
    for (CDefectEvent* d : dated) {
        while (u < undated.size() && rank(undated[u]) < rank(d))
            order.push_back(undated[u++]);
        order.push_back(d);
    }
    order.insert(order.end(), undated.begin() + std::ptrdiff_t(u), undated.end());
    // Writes the new order back slot by slot. The item count stays the same and only slots whose
    // pointer differs are replaced.
    for (uint32_t i = 1; i <= events.GetCount(); ++i) {
        void* item = i <= order.size() ? order[i - 1] : nullptr;  // empty items last
        if (events.GetEvent(i) != item)
            events.ReplaceItemsAt(1, i, &item, 0);
    }
}

}  // namespace

// ---- the event list ---------------------------------------------------------------

CDefectEventList::CDefectEventList() : CItemArray(sizeof(void*), 0) {}

// Destroying the list does not delete the events its items point to; CDefect::DeleteAllEvents does
// that.
CDefectEventList::~CDefectEventList() = default;

// The index counts from 1. Index 0, one past the count, and an empty item all give nullptr, so
// loops over the list have to check each event.
CDefectEvent* CDefectEventList::GetEvent(uint32_t index) const
{
    if (index < 1 || index > GetCount())
        return nullptr;
    CDefectEvent* event = nullptr;
    const uint8_t* item = GetItemPtr(index);
    // The list stores raw bytes, so the pointer is copied out of the item instead of being read
    // through a cast.
    if (item)
        std::memcpy(&event, item, sizeof event);
    return event;
}

void CDefectEventList::InsertEvent(uint32_t index, CDefectEvent* event)
{
    // An item is the pointer itself, so the list is given the address of a variable holding it,
    // not the address of the event.
    void* item = event;
    InsertItemsAt(1, index, &item, 0);
}

void CDefectEventList::AppendEvent(CDefectEvent* event)
{
    InsertEvent(kLastPosition, event);
}

void CDefectEventList::ExchangeWith(CDefectEventList& other) noexcept
{
    // Both lists are made alike (pointer items, no comparator, no
    // keep-sorted mode), so the block and its counts are all that differ.
    std::swap(m_data, other.m_data);
    std::swap(m_count, other.m_count);
    std::swap(m_usedBytes, other.m_usedBytes);
    std::swap(m_allocatedBytes, other.m_allocatedBytes);
    std::swap(m_sorted, other.m_sorted);
}

// ---- status -------------------------------------------------------------------

void ComputeDefectStatus(const CDefectEventList& events, uint16_t& status, uint32_t& assignee)
{
    // The events are replayed from the first, and the last one to set a value wins, so the list
    // must already be in order. An empty list gives open and unassigned. Assign to 7, fix, failed
    // verify, assign to 9 ends as failed verification, assigned to 9.
    status = kStatusOpen;
    assignee = 0;
    for (uint32_t i = 1; i <= events.GetCount(); ++i) {
        const CDefectEvent* event = events.GetEvent(i);
        if (!event)
            continue;
        switch (event->m_type) {
        case kEventAssign:
            // Assigning leaves the status alone: a fixed defect handed to somebody stays fixed.
            assignee = event->m_person;
            break;
        case kEventFix:
            status = kStatusFixed;
            assignee = 0;
            break;
        case kEventVerify: {
            const auto* verify = dynamic_cast<const CVerifyEvent*>(event);
            // A verify event that is not a CVerifyEvent counts as failed, so it cannot close the
            // defect.
            status = verify && verify->m_passed ? kStatusPassedClosed : kStatusFailedVerification;
            assignee = 0;
            break;
        }
        case kEventClose:
            status = kStatusClosed;
            assignee = 0;
            break;
        case kEventReopen:
            status = kStatusReopened;
            assignee = 0;
            break;
        default:
            // Other event types, such as estimates and release notes, change neither status nor
            // assignee.
            break;
        }
    }
}

void GetDefectStatusText(uint16_t status, std::string& text)
{
    text.clear();
    // A status outside the known range leaves the text empty rather than asking for a string that
    // does not belong to it.
    if (status >= kStatusOpen && status <= kStatusReopened)
        LoadIndexedString(text, kStatusTextBase, status);
}

namespace {

// The shared wording of both status lines; name is the assignee's text.
void StatusLine(uint16_t status, uint32_t assignee, const std::string& name, std::string& text)
{
    GetDefectStatusText(status, text);
    if (assignee != 0) {
        text += TableText(kStringAssignedTo);
        text += name;
    } else if (status != kStatusPassedClosed && status != kStatusClosed) {
        // Only a defect that is not closed is reported as unassigned; for the two closed statuses
        // the status text stands alone.
        text += TableText(kStringNotAssigned);
    }
}

}  // namespace

void FormatDefectStatus(CDBDocBase* doc, uint16_t status, uint32_t assignee, std::string& text)
{
    text.clear();
    if (!doc)
        return;
    std::string name;
    if (assignee != 0) {
        // An assignee id that no longer finds a user still counts as assigned and is shown with
        // the unknown text.
        if (CUser* person = FindUser(doc, assignee))
            person->FormatFirstLast(name);
        else
            name = TableText(kStringUnknown);
    }
    StatusLine(status, assignee, name, text);
}

void CDefect::FormatStatusLine(std::string& text) const
{
    std::string name;
    if (m_f.assignedTo != 0) {
        if (CUser* person = FindPerson(m_f.assignedTo))
            person->GetDisplayName(name);
        else
            name = TableText(kStringUnknown);
    }
    StatusLine(m_f.status, m_f.assignedTo, name, text);
    // The limit of 255 applies to this line only; FormatDefectStatus returns its text uncut.
    text = Utf8Cut(text, 255);
}

// ---- events -------------------------------------------------------------------

uint32_t CDefect::GetEventCount() const
{
    return m_f.events.list.GetCount();
}

CDefectEvent* CDefect::GetEvent(uint32_t index) const
{
    return m_f.events.list.GetEvent(index);
}

void CDefect::DeleteAllEvents()
{
    CDefectEventList& events = m_f.events.list;
    for (uint32_t i = 1; i <= events.GetCount(); ++i)
        delete events.GetEvent(i);
    // The events are deleted first, while the list still holds their pointers; then all items are
    // removed, starting at position 1.
    if (events.GetCount() > 0)
        events.RemoveItemsAt(events.GetCount(), 1);
    // The pointer leads to notes held by one of the events just deleted, so it must not outlive
    // them. The other derived fields are left to ResetWorkflowState.
    m_f.releaseNotes = nullptr;
    m_f.hasReleaseNotes = 0;
}

void CDefect::ResetWorkflowState()
{
    // Puts the fields derived from events back to their starting values without touching the
    // events themselves, so DeriveWorkflow can fill them again from the list.
    m_f.assignedTo = 0;
    m_f.dateAssigned = kDateNotSet;
    m_f.assignedToMe = 0;
    m_f.resolution = 0;
    m_f.fixedBy = 0;
    m_f.dateFixed = kDateNotSet;
    // A negative value means no hours recorded, which keeps that apart from a real 0; ApplyEvent
    // tests for it before adding.
    m_f.hoursToFix = -1.0;
    m_f.affectsDocs = 0;
    m_f.affectsTestPlan = 0;
    m_f.fixVersion.clear();
    m_f.verifiedBy = 0;
    m_f.dateVerified = kDateNotSet;
    m_f.closedBy = 0;
    m_f.dateClosed = kDateNotSet;
    m_f.closeResolution = 0;
    m_f.reopenedBy = 0;
    m_f.dateReopened = kDateNotSet;
    m_f.estimatedBy = 0;
    m_f.dateEstimated = kDateNotSet;
    m_f.estimatedCompletion = kDateNotSet;
    m_f.estimatedHours = -1.0;
    SetRareText(&RareFields::estimatedVersion, {});
    SetRareText(&RareFields::releaseVersion, {});
    m_f.hasReleaseNotes = 0;
    m_f.releaseNotes = nullptr;
    m_f.status = kStatusOpen;
}

void CDefect::AddEvent(std::unique_ptr<CDefectEvent> event)
{
    if (!event)
        return;
    CDefectEventList& events = m_f.events.list;
    const uint32_t countBefore = events.GetCount();
    // The list gets a plain pointer while the unique_ptr still owns the event. Ownership is given
    // up only once the count shows that the item went in.
    events.AppendEvent(event.get());
    if (events.GetCount() == countBefore)
        return;  // the list refused it (locked); the event goes with the pointer
    event.release();
    // The whole list is replayed, not just the new event, because its date or rank may place it
    // before events already there.
    DeriveWorkflow();
}

void CDefect::DeriveWorkflow()
{
    CDefectEventList& events = m_f.events.list;
    // Ordering has to come before the replay, since later events overwrite what earlier ones set.
    OrderEvents(events);

    // Fix hours are summed during the replay, so they must start from none each time: fixes of 2
    // and 3 hours give 5, and without this reset the next call would make it 10. The release
    // fields are cleared so that they reflect only events still in the list.
    m_f.hoursToFix = -1.0;
    SetRareText(&RareFields::releaseVersion, {});
    m_f.hasReleaseNotes = 0;
    m_f.releaseNotes = nullptr;
    for (uint32_t i = 1; i <= events.GetCount(); ++i) {
        if (const CDefectEvent* applied = events.GetEvent(i))
            ApplyEvent(*applied);
    }
    // ComputeDefectStatus needs a place for the assignee, but the value is dropped here:
    // ApplyEvent has already set assignedTo.
    uint32_t assignee = 0;
    ComputeDefectStatus(events, m_f.status, assignee);
}

// Applies one event on top of what earlier events left in the fields. Person and date come from
// the base event; details are taken only if the object really is the class its type calls for.
void CDefect::ApplyEvent(const CDefectEvent& event)
{
    const uint32_t p = event.m_person;
    const uint32_t d = event.m_date;
    auto unassign = [&] {
        m_f.assignedTo = 0;
        m_f.dateAssigned = kDateNotSet;
    };
    switch (event.m_type) {
    case kEventAssign: {
        m_f.assignedTo = p;
        m_f.dateAssigned = d;
        // A defect without an owner asks the current document, which on a thread building records
        // apart is the one set for that thread.
        CDBDocBase* doc = m_owner ? m_owner : CDBDocBase::GetCurrent();
        if (doc && doc->IsMultiUser()) {
            const CUser* me = doc->GetCurrentUser();
            // With nobody logged in the mark is 0. Outside multi-user mode it is not touched at
            // all.
            m_f.assignedToMe = me && me->GetId() == p ? 1 : 0;
        }
        break;
    }
    case kEventFix: {
        const auto* fix = dynamic_cast<const CFixEvent*>(&event);
        m_f.fixedBy = p;
        m_f.dateFixed = d;
        unassign();
        // Without the fix details only the person, the date and the cleared assignment are
        // recorded.
        if (!fix)
            break;
        m_f.fixVersion = Utf8Cut(fix->m_version, kVersionMax);
        m_f.resolution = fix->m_resolution;
        m_f.affectsDocs = fix->m_affectsDocs;
        m_f.affectsTestPlan = fix->m_affectsTestPlan;
        // Hours of zero or less are ignored. The first positive value replaces the -1 and later
        // ones add to it: -1, then 2, then 5 for fixes of 2 and 3 hours.
        if (fix->m_hours > 0) {
            if (m_f.hoursToFix >= 0)
                m_f.hoursToFix += fix->m_hours;
            else
                m_f.hoursToFix = fix->m_hours;
        }
        break;
    }
    case kEventVerify: {
        const auto* verify = dynamic_cast<const CVerifyEvent*>(&event);
        m_f.verifiedBy = p;
        m_f.dateVerified = d;
        unassign();
        // A passed verification also closes the defect, so the verifier and date are recorded as
        // the closing ones too.
        if (verify && verify->m_passed) {
            m_f.closedBy = p;
            m_f.dateClosed = d;
        }
        break;
    }
    case kEventClose: {
        const auto* close = dynamic_cast<const CCloseEvent*>(&event);
        unassign();
        // The closing resolution replaces the one set by a fix and is also kept separately; it is
        // 0 if the event carries none.
        m_f.resolution = m_f.closeResolution = close ? close->m_resolution : 0;
        m_f.closedBy = p;
        m_f.dateClosed = d;
        break;
    }
    case kEventReopen:
        unassign();
        m_f.resolution = 0;
        // Clears who fixed, verified and closed the defect in the previous round. The hours to fix
        // are left alone, so fixes before and after a reopen add up.
        m_f.fixedBy = m_f.verifiedBy = m_f.closedBy = m_f.closeResolution = 0;
        m_f.dateFixed = m_f.dateVerified = m_f.dateClosed = kDateNotSet;
        m_f.reopenedBy = p;
        m_f.dateReopened = d;
        break;
    case kEventEstimate: {
        const auto* estimate = dynamic_cast<const CEstimateEvent*>(&event);
        m_f.estimatedBy = p;
        m_f.dateEstimated = d;
        if (estimate) {
            m_f.estimatedCompletion = estimate->m_completionDate;
            m_f.estimatedHours = estimate->m_hours;
            SetRareText(&RareFields::estimatedVersion, Utf8Cut(estimate->m_version, kVersionMax));
        }
        break;
    }
    case kEventReleaseNotes: {
        const auto* release = dynamic_cast<const CReleaseNotesEvent*>(&event);
        m_f.hasReleaseNotes = 1;
        SetRareText(&RareFields::releaseVersion,
                    release ? Utf8Cut(release->m_version, kReleaseVersionMax) : std::string());
        // Points at the event's own notes rather than a copy, so it holds only while that event
        // exists. With several such events the last in order wins.
        m_f.releaseNotes = &event.GetNotes();
        break;
    }
    default:
        break;
    }
}
