/*
 * Lists the project's user groups and keeps the users' records in step when groups are deleted or
 * duplicated. It fills in steps of the plain list frame's delete and duplicate handling: refusing
 * to remove the last groups, refusing groups with members in a multi-user project, and clearing
 * the group from its members before the group itself goes. MemberPersons is the shared source for
 * who counts as a member in all the delete steps. RewritePersonLocked, which stores a change to
 * one person, also serves the user and customer lists.
 */
#include "ui/lists/GroupListFrame.h"

#include "app/CommandText.h"
#include "app/DBDoc.h"
#include "app/RecordWrites.h"
#include "foundation/ItemArray.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"

namespace {

const PlainListTraits kGroupTraits = {
    kListUserGroups, kKindUserGroup, "User Groups", "User Group List", "groups", 56, "UserGroupListPos",
    "User Group", 9, 10, 11, 12, 51, "View User Groups", "Edit User Groups", "Delete User Groups",
    "D&uplicate User Groups",
    "One or more user groups will not be deleted because they are in use by another user.",
    "One or more user groups will not be duplicated because they are in use by another user.",
};

CFieldTableListView* NewGroupView()
{
    return new CFieldTableListView({{1, 80, 50, 120, kFormatLeft, "Name"},
                                    {2, 372, 50, 400, kFormatLeft, "Description"},
                                    {3, 372, 50, 400, kFormatLeft, "Users in Popups?"}},
                                   225,
                                   {{1, kFormatLeft, "Name"}, {2, kFormatLeft, "Description"},
                                    {3, kFormatLeft, "Users in Popups?"}},
                                   1, 2, 2);
}

constexpr const char* kAllGroups =
    "If you remove all user groups you will not be able to access the project file. Deselect one user group.";
constexpr const char* kMembersInherit =
    "All users must belong to a group for security purposes. Please select a group to inherit the users "
    "belonging to the groups you are deleting.";
constexpr const char* kMembersLoseGroup = "The users of the selected groups will then belong to no group.";
constexpr const char* kDuplicateNote =
    "Note: Users will not appear in the resulting duplicated groups because a user can only belong to one group "
    "at a time.";
// Begins with a space because DeleteOne puts the group's name in front of it.
constexpr const char* kMembersInUse = " will not be deleted because one of its users is in use by another user.";

}  // namespace

// The change receives the fresh record as its argument and must alter that one, not a person it
// captured. A document without a user table gives false, as does every outcome other than written.
bool RewritePersonLocked(CDBDoc& doc, CUser& person, const std::function<void(CUser&)>& change)
{
    CUserTable* table = doc.GetUserTable();
    if (!table)
        return false;
    // Changed as the file holds the person now; the other users hear of it.
    return WriteUnderLock(doc, *table, kKindUser, person,
                          [&](CDBRecord& fresh) {
                              change(static_cast<CUser&>(fresh));
                              return true;
                          },
                          false)
               .outcome == WriteOutcome::written;
}

CUserGroupListFrame::CUserGroupListFrame() : CPlainListFrame(kGroupTraits, NewGroupView()) {}

CDBRecordList* CUserGroupListFrame::NewEmptyList()
{
    auto* list = new CUserGroupTable(m_doc);
    // The window's list only borrows its records, so destroying the list must not delete them.
    list->SetOwnsRecords(false);
    return list;
}

CDBRecordList* CUserGroupListFrame::Table() const
{
    return m_doc ? m_doc->GetUserGroupTable() : nullptr;
}

bool CUserGroupListFrame::CanOpenEditor() const
{
    return EditorService().HasEditor(EditorKind::UserGroup);
}

void CUserGroupListFrame::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    // Ownership of the browse array moves to the table's call; browse is empty afterwards.
    m_doc->GetUserGroupTable()->OpenGroupEditor(mode, std::move(browse), index);
}

std::vector<CUser*> CUserGroupListFrame::MemberPersons(CDBRecord* record) const
{
    std::vector<CUser*> persons;
    auto* group = dynamic_cast<CUserGroup*>(record);
    CUserTable* table = m_doc->GetUserTable();
    if (!group || !table)
        return persons;
    // Ids without a live person are dropped: members 4, 7 and 9, with 7 deleted and 9 not in the
    // table, give just person 4. A group whose ids all drop out therefore counts as empty when it
    // is deleted.
    for (uint32_t id : group->GetMembers())
        if (auto* person = dynamic_cast<CUser*>(table->FindById(id)); person && !person->IsDeleted())
            persons.push_back(person);
    return persons;
}

bool CUserGroupListFrame::MayDeleteSelection(CItemArray& selection)
{
    // The rule that one group must remain holds only for multi-user projects.
    if (!MultiUser())
        return true;
    uint32_t undeleted = 0;
    CDBRecordList* table = Table();
    // Records are numbered from 1, and deleted ones can still sit in the table, so they are
    // skipped. With five records of which one is deleted the count is 4: selecting three groups
    // passes, selecting four is refused.
    for (uint32_t i = 1; i <= table->GetCount(); ++i)
        if (CDBRecord* group = table->RecordAt(i); group && !group->IsDeleted())
            ++undeleted;
    if (selection.GetCount() < undeleted)
        return true;
    UI().Warning(kAllGroups);
    return false;
}

std::string CUserGroupListFrame::DeleteQuestion(CItemArray& remaining)
{
    std::string question = CPlainListFrame::DeleteQuestion(remaining);
    // One group with members is enough to add the sentence, so it appears at most once.
    for (CDBRecord* group : Records(remaining))
        if (!MemberPersons(group).empty())
            return question + "\n\n" + kMembersLoseGroup;
    return question;
}

bool CUserGroupListFrame::PrepareDelete(CItemArray& remaining)
{
    if (!MultiUser())
        return true;
    // A single group with members makes the answer false for the whole selection, not just for
    // that group.
    for (CDBRecord* group : Records(remaining))
        if (!MemberPersons(group).empty()) {
            UI().Warning(kMembersInherit);
            return false;
        }
    return true;
}

bool CUserGroupListFrame::DeleteOne(CDBRecord* group)
{
    // Every member must be free to change before any is.
    const std::vector<CUser*> members = MemberPersons(group);
    CUserTable* persons = m_doc->GetUserTable();
    // The first member found busy ends the deletion before anything is written. The two flags
    // given to InUseText are opposites: true and false for a person being edited, false and true
    // for one that is only locked.
    for (CUser* person : members)
        if (person->IsBeingEdited() || persons->IsRecordLocked(person)) {
            std::string name;
            group->GetFieldText(CUserGroup::kFieldName, name, nullptr);
            UI().Warning(InUseText("The user group " + name + kMembersInUse, person->IsBeingEdited(),
                                   !person->IsBeingEdited()));
            return false;
        }
    // Group id 0 means no group. Members are released before the group's own record is deleted,
    // and only those actually written are announced.
    for (CUser* person : members)
        if (RewritePersonLocked(*m_doc, *person, [](CUser& p) { p.SetUserGroupId(0); }))
            m_doc->NotifyUserChanged(person, false);
    return CPlainListFrame::DeleteOne(group);
}

void CUserGroupListFrame::NotifyDeleted(CDBRecord* last)
{
    m_doc->NotifyUserGroupChanged(last, false);
}

void CUserGroupListFrame::BeforeDuplicate()
{
    UI().Information(kDuplicateNote);
}

CDBRecord* CUserGroupListFrame::CloneRecord(CDBRecord* record)
{
    // A record that is not a group gives null. The clone starts with the original's members, which
    // are removed because a user belongs to one group at a time.
    auto* group = dynamic_cast<CUserGroup*>(record);
    CUserGroup* copy = group ? group->Clone() : nullptr;
    if (copy)
        copy->RemoveAllMembers();
    return copy;
}

void CUserGroupListFrame::AfterDuplicateAdded(CDBRecord* copy)
{
    m_doc->NotifyUserGroupAdded(copy);
}
