/*
 * Edits a user group: its texts, its members and the commands it denies. The form works on
 * m_values, and m_securityShown decides whether the rights in it are compared and stored at all.
 * Membership is held twice, in the group's member list and in each person's group id. Validate
 * therefore checks the moves before storing, and once the group is stored SyncMembership brings
 * the person records and former groups into line. Where a person or former group cannot be
 * changed, the group's list is corrected instead and the user is told.
 */
#include "app/UserGroupEditorModel.h"

#include "app/DBDoc.h"
#include "app/MembershipUpdates.h"
#include "app/TestConfigEditorModel.h"
#include "foundation/Strings.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"

#include <algorithm>
#include <tuple>

const std::vector<CommandCategory>& CommandCategories()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::vector<CommandCategory> categories = {
        {"General", {27, 28, 29, 36, 48, 60, 61, 64, 62, 63, 67}},
        {"Defects", {1, 2, 3, 4, 49, 31, 40, 32, 33, 34, 35, 39, 41, 46, 47}},
        {"Customers", {56, 57, 58, 59, 55, 66}},
        {"Users", {5, 6, 7, 8, 50, 30, 38, 65}},
        {"User Groups", {9, 10, 11, 12, 51, 13}},
        {"Test Configurations", {14, 15, 16, 17, 52}},
        {"Filters", {18, 19, 20, 21, 53}},
        {"Reports", {22, 23, 24, 25, 54, 26}},
        {"Workbook", {42, 43, 44, 45}},
    };
    return categories;
}

CUserGroupEditorModel::CUserGroupEditorModel(CDBDoc& doc)
    : CRecordEditorModel(doc, kKindUserGroup, doc.GetUserGroupTable())
{
    // Settled once when the editor is created; StoreControls and RightsOfChanges both rely on it,
    // so they agree on whether the rights are part of the edit.
    m_securityShown = doc.IsMultiUser() && doc.IsAllowed(kPermSeeSecurityTab);
}

std::vector<uint32_t> CUserGroupEditorModel::Available() const
{
    std::vector<uint32_t> ids;
    // Measured against the form's list, not the stored one: a person just added disappears from
    // here, and one just removed comes back before anything is saved.
    CUserTable* persons = m_doc.GetUserTable();
    for (uint32_t i = 1; persons && i <= persons->GetCount(); ++i) {
        auto* person = dynamic_cast<CUser*>(persons->RecordAt(i));
        // A customer never logs in: no group's commands apply to one.
        if (person && !person->IsDeleted() && !person->IsCustomer() &&
            std::find(m_values.members.begin(), m_values.members.end(), person->GetId()) == m_values.members.end())
            ids.push_back(person->GetId());
    }
    return ids;
}

void CUserGroupEditorModel::AddMembers(const std::vector<uint32_t>& personIds)
{
    // Ids already listed are passed over and new ones go to the end: {3, 5} with {5, 8} added
    // becomes {3, 5, 8}.
    for (uint32_t id : personIds)
        if (std::find(m_values.members.begin(), m_values.members.end(), id) == m_values.members.end())
            m_values.members.push_back(id);
}

void CUserGroupEditorModel::RemoveMembers(const std::vector<uint32_t>& personIds)
{
    // The remaining members keep their order, which matters because StoreControls saves it. Ids
    // not in the list have no effect.
    std::erase_if(m_values.members, [&](uint32_t id) {
        return std::find(personIds.begin(), personIds.end(), id) != personIds.end();
    });
}

void CUserGroupEditorModel::GetEditModeText(std::string& text) const
{
    ::GetEditorModeText(m_mode, text);
    text += "User Group";
}

void CUserGroupEditorModel::LoadControls(CDBRecord& record)
{
    auto& group = static_cast<CUserGroup&>(record);
    GroupValues v;
    group.CopyName(v.name);
    group.GetDescription(v.description);
    group.GetNotes(v.notes);
    v.includeInPopups = group.GetIncludeInPopups();
    v.ownDefectsOnly = group.GetOwnDefectsOnly();
    v.filterId = group.GetFilterId();
    // Members no longer in the person table leave the working copy only;
    // the record changes when it is stored.
    const std::vector<uint32_t> stored = group.GetMembers();  // newest first
    // Read backwards so that the form lists the oldest member first: stored {9, 7, 4} is shown as
    // 4, 7, 9. StoreControls turns the order round again.
    for (auto it = stored.rbegin(); it != stored.rend(); ++it)
        if (m_doc.FindRecord(kKindUser, *it))
            v.members.push_back(*it);
    // Commands count from 1 and the array from 0, so denied command 5 clears allowed[4]. Numbers
    // outside the range are ignored, as they would write beyond the array.
    for (uint32_t command : group.GetDisabledCommands())
        if (command >= 1 && command <= kGroupCommandCount)
            v.allowed[command - 1] = 0;
    m_values = std::move(v);
}

bool CUserGroupEditorModel::DiffersFromRecord()
{
    if (!m_current || m_currentIsNew)
        return false;
    // The record's values as loading makes them, beside the form's.
    GroupValues edited = std::move(m_values);
    // Loading replaces m_values, which is why the edits were moved out first. It also drops
    // members with no person record, as it did when the form was filled, so such an id is no
    // difference.
    LoadControls(*m_current);
    const bool differs = !(edited == m_values);
    m_values = std::move(edited);
    return differs;
}

std::vector<uint32_t> CUserGroupEditorModel::RightsOfChanges(bool adding)
{
    std::vector<uint32_t> rights = CRecordEditorModel::RightsOfChanges(adding);
    if (!m_securityShown)
        return rights;  // the pages are left as stored
    // When adding, this stays at the defaults, so a new group needs the extra right only if its
    // rights differ from them.
    GroupValues stored;
    if (!adding && m_current) {
        // The first swap parks the edits in stored, loading fills m_values from the record, and
        // the second swap leaves the edits in the form and the record's values in stored.
        std::swap(stored, m_values);
        LoadControls(*m_current);
        std::swap(stored, m_values);
    }
    // Takes its argument by value, so setting the password command changes neither side.
    // StoreControls never denies that command, so clearing it alone asks for no right.
    auto security = [](GroupValues v) {
        v.allowed[kCommandSetOwnPassword - 1] = 1;  // never stored as denied
        return std::make_tuple(v.allowed, v.ownDefectsOnly, v.filterId);
    };
    if (security(stored) != security(m_values))
        rights.push_back(kPermSeeSecurityTab);
    return rights;
}

void CUserGroupEditorModel::StoreControls(CDBRecord& record)
{
    auto& group = static_cast<CUserGroup&>(record);
    const GroupValues& v = m_values;
    group.SetName(v.name);
    group.SetDescription(v.description);
    group.SetNotes(v.notes);
    group.SetIncludeInPopups(v.includeInPopups);
    // The member list keeps "newest first": the list's last row is stored first.
    group.SetMembers(std::vector<uint32_t>(v.members.rbegin(), v.members.rend()));
    // Past this point only the security settings are written; returning early keeps those the
    // record already has.
    if (!m_securityShown)
        return;
    // Only denials are stored, as command numbers: with allowed[1] and allowed[6] cleared, the
    // list is {2, 7}.
    std::vector<uint32_t> denied;
    for (uint32_t command = 1; command <= kGroupCommandCount; ++command)
        if (!v.allowed[command - 1] && command != kCommandSetOwnPassword)
            denied.push_back(command);
    group.SetDisabledCommands(denied);
    group.SetOwnDefectsOnly(v.ownDefectsOnly);
    group.SetFilterId(v.filterId);
}

void CUserGroupEditorModel::InitNewRecord()
{
    ResetForNextRecord();
}

void CUserGroupEditorModel::ResetForNextRecord()
{
    // Every new group starts with every command allowed.
    m_values = GroupValues();
}

bool CUserGroupEditorModel::Validate()
{
    const std::string name = ComparableName(m_values.name, CUserGroup::kNameMax);
    if (name.empty()) {
        UI().Warning("Please enter a unique name for this user group to disinguish it from other groups.");
        return Refuse(kFieldFirst);
    }
    if (NameTakenInTable(m_table, name, m_mode == kEditorModeEditRecord ? m_current : nullptr)) {
        UI().Warning("A user group with this name already exists, please enter a unique name.");
        return Refuse(kFieldFirst);
    }
    // Moving persons in or out changes their group: the person editor's rules.
    if (!m_doc.IsMultiUser())
        return true;
    // Stays empty for a group being added, so all its members count as moved in.
    std::vector<uint32_t> before;
    if (auto* group = m_mode == kEditorModeEditRecord ? dynamic_cast<CUserGroup*>(m_current) : nullptr)
        before = group->GetMembers();
    std::vector<uint32_t> moved;
    for (uint32_t id : m_values.members)
        if (std::find(before.begin(), before.end(), id) == before.end())
            moved.push_back(id);
    // Persons taken out count as moved too, unless their record is gone. With {1, 2, 3} before and
    // {2, 3, 4} in the form, moved becomes {4, 1}.
    for (uint32_t id : before)
        if (m_doc.FindRecord(kKindUser, id) &&
            std::find(m_values.members.begin(), m_values.members.end(), id) == m_values.members.end())
            moved.push_back(id);
    const CUser* me = m_doc.GetCurrentUser();
    if (me && std::find(moved.begin(), moved.end(), me->GetId()) != moved.end()) {
        UI().Warning("You cannot change your own user group.");
        return false;
    }
    // A user in no group would be denied nothing: whoever logs in stays in
    // this group until another group takes them.
    const uint32_t groupId = m_current && m_mode == kEditorModeEditRecord ? m_current->GetId() : 0;
    std::string stranded;
    CUserTable* persons = m_doc.GetUserTable();
    // Goes by each person's own group id rather than the stored member list, so a person missing
    // from that list is still caught. A group being added has groupId 0 here and skips the loop,
    // as nobody can be leaving it. Persons without a login may leave freely.
    for (uint32_t i = 1; groupId && persons && i <= persons->GetCount(); ++i) {
        auto* person = dynamic_cast<CUser*>(persons->RecordAt(i));
        std::string login;
        if (person)
            person->GetLogin(login);
        // A customer never logs in.
        if (!person || person->IsDeleted() || person->IsCustomer() || person->GetUserGroupId() != groupId ||
            login.empty() ||
            std::find(m_values.members.begin(), m_values.members.end(), person->GetId()) != m_values.members.end())
            continue;
        std::string shown;
        person->GetDisplayName(shown);
        stranded += (stranded.empty() ? "" : ", ") + shown;
    }
    if (!stranded.empty()) {
        UI().Warning("A user who logs in always belongs to a user group, so these users stay in this group: " +
                     stranded + ". To move a user, add the user to the other group's \"Users in Group\", or "
                     "choose the group in the user's editor.");
        return false;
    }
    // An edit that moves nobody ends here; the permission below is asked only for a change of
    // membership, also when the group is being added.
    if (moved.empty())
        return true;
    if (!m_doc.IsAllowed(kPermEditUserGroup)) {
        std::string command;
        m_doc.GetCommandName(kPermEditUserGroup, command);
        UI().Warning("You do not have permission to use \"" + command + "\".");
        return false;
    }
    return true;
}

void CUserGroupEditorModel::NotifyChanged(CDBRecord& record)
{
    m_doc.NotifyUserGroupChanged(&record, true);
}

void CUserGroupEditorModel::NotifyAdded(CDBRecord& record)
{
    m_doc.NotifyUserGroupAdded(&record);
}

void CUserGroupEditorModel::AfterAdd(CDBRecord& record)
{
    // Passing true skips the search for persons who left, since a new group has none to release.
    SyncMembership(static_cast<CUserGroup&>(record), true);
}

void CUserGroupEditorModel::PostRecordChanged(CDBRecord& record)
{
    // The order matters: the base class finishes first, SyncMembership may then correct the
    // group's list, and only after that is the list copied back to the form.
    CRecordEditorModel::PostRecordChanged(record);
    auto& group = static_cast<CUserGroup&>(record);
    SyncMembership(group, false);
    // The form shows what the group now holds.
    std::vector<uint32_t> members = group.GetMembers();
    m_values.members.assign(members.rbegin(), members.rend());
}

// Works in two passes. The first moves each listed person into this group and out of the former
// one; the second releases persons who still name this group but are no longer listed. The local
// members list starts as the stored one and is corrected wherever a step fails, then written once
// at the end if it changed.
void CUserGroupEditorModel::SyncMembership(CUserGroup& group, bool added)
{
    const uint32_t groupId = group.GetId();
    std::vector<uint32_t> members = group.GetMembers();
    std::vector<std::string> left;
    bool groupChanged = false;
    auto dropMember = [&](uint32_t id) {
        std::erase(members, id);
        groupChanged = true;
    };
    // Loops over a copy because dropMember erases from members, which would invalidate the loop's
    // iterators.
    for (uint32_t id : std::vector<uint32_t>(members)) {
        auto* person = dynamic_cast<CUser*>(m_doc.FindRecord(kKindUser, id));
        if (!person || person->GetUserGroupId() == groupId)
            continue;
        const uint32_t formerId = person->GetUserGroupId();
        // Null when the person had no group or its record is not found; then only the person needs
        // a lock and there is no old list to clean up.
        auto* former = formerId ? dynamic_cast<CUserGroup*>(m_doc.FindRecord(kKindUserGroup, formerId)) : nullptr;
        CRecordEditLock personLock(m_doc, kKindUser, person);
        CRecordEditLock formerLock(m_doc, kKindUserGroup, former);
        if (!personLock.Held() || (former && !formerLock.Held())) {
            // Names the record that stood in the way: the person if its lock failed, otherwise the
            // former group, which cannot be null here.
            left.push_back(QuotedRecordName(personLock.Held() ? static_cast<CDBRecord&>(*former) : *person));
            dropMember(id);
            continue;
        }
        // The lock read the person again: another user may have moved it.
        if (person->GetUserGroupId() == groupId)
            continue;
        // Someone else's newer move wins. If the person was in group 3 when the loop looked and is
        // in group 5 after the lock, the person stays in 5 and leaves this list.
        if (person->GetUserGroupId() != formerId) {
            left.push_back(QuotedRecordName(*person));
            dropMember(id);
            continue;
        }
        person->SetUserGroupId(groupId);
        // The person is written before the former group's list. On failure the old id is put back,
        // so memory does not claim a move that was not written.
        if (WriteBookkeepingRecord(m_doc, kKindUser, *person) != dbOK) {
            person->SetUserGroupId(formerId);
            left.push_back(QuotedRecordName(*person));
            dropMember(id);
            continue;
        }
        if (!former)
            continue;
        // Kept so that the list can be put back in its old order if the write fails; adding the id
        // again could change its place.
        const std::vector<uint32_t> before = former->GetMembers();
        // A failure here undoes a move already written. If person 12 goes from group 3 to 5 and
        // writing group 3 fails, group 3 gets its old list back, the person is written with 3
        // again, and 12 leaves the list of group 5. If the former list did not hold the person,
        // nothing is written.
        if (former->RemoveMember(id) && WriteBookkeepingRecord(m_doc, kKindUserGroup, *former) != dbOK) {
            former->SetMembers(before);
            left.push_back(QuotedRecordName(*former));
            person->SetUserGroupId(formerId);
            // Not written back, the person stays in this group as the file says.
            if (WriteBookkeepingRecord(m_doc, kKindUser, *person) == dbOK)
                dropMember(id);
            else
                person->SetUserGroupId(groupId);
        }
    }
    if (!added) {
        CUserTable* persons = m_doc.GetUserTable();
        // Here the person records lead, because someone taken off the list can only be found
        // through the group id still stored with the person.
        for (uint32_t i = 1; persons && i <= persons->GetCount(); ++i) {
            auto* person = dynamic_cast<CUser*>(persons->RecordAt(i));
            if (!person || person->IsDeleted() || person->GetUserGroupId() != groupId ||
                std::find(members.begin(), members.end(), person->GetId()) != members.end())
                continue;
            CRecordEditLock lock(m_doc, kKindUser, person);
            if (lock.Held() && person->GetUserGroupId() != groupId)
                continue;  // moved to another group meanwhile
            // Without the lock the person is not touched and is treated like a failed write: named
            // in the warning and put back on the list.
            if (lock.Held()) {
                person->SetUserGroupId(0);
                if (WriteBookkeepingRecord(m_doc, kKindUser, *person) == dbOK)
                    continue;
                person->SetUserGroupId(groupId);
            }
            // Still in the group: the list says so again.
            left.push_back(QuotedRecordName(*person));
            // Goes to the front because the stored list runs newest first: {9, 4} with 7 returning
            // becomes {7, 9, 4}, which the form shows as 4, 9, 7.
            members.insert(members.begin(), person->GetId());
            groupChanged = true;
        }
    }
    DBStatus written = dbOK;
    // The list was already stored with the group, so it is written again only if a step above had
    // to correct it. Otherwise written stays dbOK.
    if (groupChanged) {
        group.SetMembers(members);
        written = WriteBookkeepingRecord(m_doc, kKindUserGroup, group);
    }
    // A failed write of the group's list is reported even when no single record was left behind.
    if (!left.empty() || written != dbOK) {
        std::string names;
        for (const std::string& name : left)
            names += (names.empty() ? "" : ", ") + name;
        std::string text;
        if (!left.empty())
            text = "These records are being edited or could not be written and were left as they were: " + names +
                   ". ";
        text += written == dbOK ? "The group's members were set to match."
                                : "Error #" + std::to_string(uint32_t(written)) +
                                      " occured while writing the group's member list: the project file's list "
                                      "does not match the members' groups. Edit the group and save it again.";
        UI().Warning(text);
    }
}
