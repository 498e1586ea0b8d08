/*
 * Runs the user list and the customer list as two windows on one table of persons, told apart by
 * the customer flag. Membership is stored twice, as a group id in the person and as a member id in
 * the group, so deleting, duplicating and transferring each write both sides, one record lock at a
 * time. Transfer does all its asking and checking first, then rewrites the persons one by one and
 * collects the failures for a single warning. Defect counts are cached in the window's own list
 * and dropped before that list changes.
 */
#include "ui/lists/PersonListFrame.h"

#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/WriteGate.h"
#include "app/MailServices.h"
#include "app/MembershipUpdates.h"
#include "app/RecordWrites.h"
#include "app/UserGroupEditorModel.h"
#include "foundation/ItemArray.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "store/DBRecordList.h"
#include "ui/lists/GroupListFrame.h"

#include <QInputDialog>
#include <QStringList>

namespace {

// The person joins the group as the file holds it, under the group's edit
// lock; the others are told. False, after a warning, when the group could
// not be written.
bool JoinGroup(CDBDoc& doc, CUserGroup& group, CUser& person)
{
    // This writes only the group's side of the membership; the person's own group id is the
    // caller's business.
    const uint32_t id = person.GetId();
    const LockedWrite written = WriteUnderLock(
        doc, *doc.GetUserGroupTable(), kKindUserGroup, group,
        [&](CDBRecord& fresh) {
            auto& g = static_cast<CUserGroup&>(fresh);
            // Already a member: returning false declines the write, which is counted as success
            // below.
            if (g.IsMember(id))
                return false;
            // The new id goes to the front: members 4 and 7 joined by 9 become 9, 4, 7.
            std::vector<uint32_t> members = g.GetMembers();
            members.insert(members.begin(), id);
            g.SetMembers(members);
            return true;
        },
        false);
    if (written.outcome == WriteOutcome::written || written.outcome == WriteOutcome::declined) {
        doc.NotifyUserGroupChanged(&group, false);
        return true;
    }
    std::string name;
    person.GetDisplayName(name);
    UI().Warning("The user group " + QuotedRecordName(group) + " could not be updated: it does not list \"" + name +
                 "\" among its members. Add the user to it in the group's editor.");
    return false;
}

const PlainListTraits kUserTraits = {
    kListUsers, kKindUser, "Users", "User List", "users", 181, "UserListPos", "User", 5, 6, 7, 8, 50,
    "View Users", "Edit Users", "Delete Users", "D&uplicate Users",
    "One or more users will not be deleted because they are in use by another user.",
    "One or more users will not be duplicated because they are in use by another user.",
};

// The record kind is the same as for the user list, so it cannot tell the two windows apart;
// IsListed does that.
const PlainListTraits kCustomerTraits = {
    kListCustomers, kKindUser, "Customers", "", "customers", 274, "CustomerListPos", "User", 56, 57, 58, 59, 55,
    "View Customers", "Edit Customers", "Delete Customers", "D&uplicate Customers",
    "One or more users will not be deleted because they are in use by another user.",
    "One or more users will not be duplicated because they are in use by another user.",
};

constexpr const char* kAllUsers =
    "If you remove all users you will not be able to access the project file. Deselect one user.";
constexpr const char* kLoggedIn = "You cannot delete the user who is logged in. Deselect yourself.";
constexpr const char* kTransferInUse =
    "One or more users will not be transferred because they are in use by another user.";
constexpr const char* kNoGroupChosen = "A user must belong to a user group. Nobody was transferred.";

CPersonListView* NewUserView()
{
    return new CPersonListView({{1, 276, 50, 400, kFormatLeft, "Name"},
                                {2, 138, 50, 400, kFormatLeft, "Group"},
                                {11, 40, 50, 400, kFormatRight, "Assigned"}},
                               223,
                               {{1, kFormatLeft, "Name"},
                                {2, kFormatLeft, "Group"},
                                {3, kFormatLeft, "Phone 1"},
                                {4, kFormatLeft, "Phone 2"},
                                {8, kFormatLeft, "e-mail Type"},
                                {9, kFormatLeft, "e-mail Address"},
                                {10, kFormatRight, "Found"},
                                {11, kFormatRight, "Assigned"}},
                               1, 2);
}

// Field 10 is headed "Reported" here and "Found" in the user list.
CPersonListView* NewCustomerView()
{
    return new CPersonListView({{1, 276, 50, 400, kFormatLeft, "Name"},
                                {5, 138, 50, 400, kFormatLeft, "Company"},
                                {9, 138, 50, 400, kFormatLeft, "e-mail Address"},
                                {10, 40, 50, 400, kFormatRight, "Reported"}},
                               230,
                               {{1, kFormatLeft, "Name"},
                                {3, kFormatLeft, "Phone 1"},
                                {4, kFormatLeft, "Phone 2"},
                                {5, kFormatLeft, "Company"},
                                {6, kFormatLeft, "Address"},
                                {7, kFormatLeft, "Beta Site"},
                                {8, kFormatLeft, "e-mail Type"},
                                {9, kFormatLeft, "e-mail Address"},
                                {10, kFormatRight, "Reported"}},
                               1, 2);
}

// Id 0, a missing table, an unknown id and a deleted group all give null, so callers need just one
// test for "no usable group".
CUserGroup* GroupOf(CDBDoc& doc, uint32_t id)
{
    CDBRecordList* groups = doc.GetUserGroupTable();
    auto* group = id && groups ? dynamic_cast<CUserGroup*>(groups->FindById(id)) : nullptr;
    return group && !group->IsDeleted() ? group : nullptr;
}

// The group picker of a customer made a user: the project's groups by name.
uint32_t AskGroup(CDBDoc& doc)
{
    CDBRecordList* groups = doc.GetUserGroupTable();
    QStringList names;
    std::vector<uint32_t> ids;
    // Names and ids are added in pairs, so a position in one list is the same position in the
    // other. Without a group table the loop does not run and the result is 0.
    for (uint32_t i = 1; groups && i <= groups->GetCount(); ++i) {
        CDBRecord* group = groups->RecordAt(i);
        if (!group || group->IsDeleted())
            continue;
        std::string name;
        group->GetFieldText(CUserGroup::kFieldName, name, nullptr);
        names << QString::fromStdString(name);
        ids.push_back(group->GetId());
    }
    if (names.isEmpty())
        return 0;
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(nullptr, QStringLiteral("Transfer to User List"), QStringLiteral("User Group:"), names,
                              0, false, &ok);
    // Cancelling leaves ok false and gives 0, which OnTransfer treats as no group chosen.
    const qsizetype at = names.indexOf(chosen);
    return ok && at >= 0 ? ids[size_t(at)] : 0;
}

}  // namespace

// ---- view

std::string CPersonListView::GetCellText(CDBRecord* record, int position) const
{
    const int16_t field = Columns().FieldAt(position);
    auto* table = dynamic_cast<CUserTable*>(GetRecordList());
    auto* person = dynamic_cast<CUser*>(record);
    // Only the two count columns are worked out here. Every other field, and a list or record of
    // another type, goes to the base view.
    if ((field != CUser::kFieldReported && field != CUser::kFieldAssigned) || !table || !person)
        return CRecordListView::GetCellText(record, position);
    const PersonDefectCounts counts = table->GetCounts(person);
    return std::to_string(field == CUser::kFieldReported ? counts.reported : counts.assigned);
}

// ---- frame

CPersonListFrame::CPersonListFrame(const PlainListTraits& traits, bool customers, CPersonListView* view)
    : CPlainListFrame(traits, view), m_customers(customers), m_chooseGroup(AskGroup)
{
}

CUserListFrame::CUserListFrame() : CPersonListFrame(kUserTraits, false, NewUserView()) {}

CCustomerListFrame::CCustomerListFrame() : CPersonListFrame(kCustomerTraits, true, NewCustomerView()) {}

CDBRecordList* CPersonListFrame::NewEmptyList()
{
    auto* list = new CUserTable(m_doc);
    list->SetOwnsRecords(false);
    // With counts kept, painting and sorting need not walk the defects again for each person. In
    // return, each list change below must call ForgetCounts first, or old numbers would stay on
    // show.
    list->KeepCounts();
    return list;
}

CDBRecordList* CPersonListFrame::Table() const
{
    return m_doc ? m_doc->GetUserTable() : nullptr;
}

bool CPersonListFrame::IsListed(CDBRecord* record) const
{
    auto* person = dynamic_cast<CUser*>(record);
    // The flag must equal this window's side, so a person is listed in exactly one of the two
    // windows. Changing the flag moves the person, provided both windows are told.
    return person && !person->IsDeleted() && person->IsCustomer() == m_customers;
}

void CPersonListFrame::ForgetCounts()
{
    // Before a list is shown, or if it is of another type, there are no counts to drop.
    if (auto* shown = dynamic_cast<CUserTable*>(m_shown.get()))
        shown->ForgetCounts();
}

void CPersonListFrame::FillList(CDBRecordList& table)
{
    // Dropped before the base call, because filling may sort by a count column and would then use
    // the old numbers.
    ForgetCounts();
    CPlainListFrame::FillList(table);
}

void CPersonListFrame::AddRecordToList(CDBRecord* record)
{
    ForgetCounts();
    CPlainListFrame::AddRecordToList(record);
}

void CPersonListFrame::RemoveRecordFromList(CDBRecord* record)
{
    ForgetCounts();
    CPlainListFrame::RemoveRecordFromList(record);
}

void CPersonListFrame::Refresh(bool resort)
{
    ForgetCounts();
    CPlainListFrame::Refresh(resort);
}

bool CPersonListFrame::CanOpenEditor() const
{
    return EditorService().HasEditor(m_customers ? EditorKind::Customer : EditorKind::User);
}

void CPersonListFrame::OpenNew()
{
    EditorService().OpenEditor(m_customers ? EditorKind::Customer : EditorKind::User, *m_doc, 0, nullptr, 0);
}

void CPersonListFrame::OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    m_doc->GetUserTable()->OpenEditor(mode, std::move(browse), index);
}

bool CPersonListFrame::SelectsAllUsers(CItemArray& selection) const
{
    // Only the user list of a multi-user project has to keep somebody; customers, and the users of
    // a single-user project, may all go.
    if (m_customers || !MultiUser())
        return false;
    uint32_t users = 0;
    CDBRecordList* table = Table();
    // Counting through IsListed leaves out customers and deleted persons. A table of ten with
    // three customers and one deleted user holds six users, so a selection of six gives true and
    // one of five gives false.
    for (uint32_t i = 1; i <= table->GetCount(); ++i)
        if (IsListed(table->RecordAt(i)))
            ++users;
    return selection.GetCount() >= users;
}

bool CPersonListFrame::MayDeleteSelection(CItemArray& selection)
{
    if (SelectsAllUsers(selection)) {
        UI().Warning(kAllUsers);
        return false;
    }
    const CUser* me = m_doc->GetCurrentUser();
    // The current user is matched by pointer, not by id. One match refuses the whole selection.
    for (CDBRecord* person : Records(selection))
        if (me && person == me) {
            UI().Warning(kLoggedIn);
            return false;
        }
    return true;
}

bool CPersonListFrame::DeleteOne(CDBRecord* record)
{
    // The person goes first; when its group cannot be rewritten the person
    // comes back, so the two never disagree.
    auto* person = dynamic_cast<CUser*>(record);
    // If the base class cannot delete the person, the group has not been touched yet and nothing
    // needs undoing.
    if (!person || !CPlainListFrame::DeleteOne(person))
        return false;
    // Deletion only marks the person, so its id and group id can still be read here. A person
    // without a live group, or not listed in it, is finished at this point.
    CUserGroup* group = GroupOf(*m_doc, person->GetUserGroupId());
    if (!group || !group->IsMember(person->GetId()))
        return true;
    // RemoveMember's result decides whether the group is written: if the fresh copy no longer
    // lists the person, the write is declined, and that counts as success.
    const LockedWrite written = WriteUnderLock(
        *m_doc, *m_doc->GetUserGroupTable(), kKindUserGroup, *group,
        [&](CDBRecord& fresh) { return static_cast<CUserGroup&>(fresh).RemoveMember(person->GetId()); }, false);
    // A group deleted meanwhile lists nobody: nothing to keep in step.
    if (written.outcome == WriteOutcome::written || written.outcome == WriteOutcome::declined ||
        written.outcome == WriteOutcome::gone) {
        if (written.outcome != WriteOutcome::gone)
            m_doc->NotifyUserGroupChanged(group, false);
        return true;
    }
    // Records why the group could not be written, since the person's own deletion had succeeded.
    m_deleteStatus = written.status;
    // Not written back, the person stays deleted as the file says; the
    // group's list still naming it is dropped at the group's next save.
    if (RewritePersonLocked(*m_doc, *person, [](CUser& p) { p.SetDeleted(false); }))
        m_doc->NotifyUserAdded(person);
    return false;
}

void CPersonListFrame::NotifyDeleted(CDBRecord* last)
{
    m_doc->NotifyUserChanged(static_cast<CUser*>(last), false);
}

CDBRecord* CPersonListFrame::CloneRecord(CDBRecord* record)
{
    auto* person = dynamic_cast<CUser*>(record);
    CUser* copy = person ? person->Clone() : nullptr;
    if (!copy)
        return nullptr;
    // Two persons must never share a login, and a group is the right of
    // whoever may edit groups to give.
    copy->SetLogin("");
    copy->RestoreStoredPassword({});
    // With the group id cleared, AfterDuplicateAdded finds no group and skips the join.
    if (!Allowed(kPermEditUserGroup))
        copy->SetUserGroupId(0);
    return copy;
}

void CPersonListFrame::AfterDuplicateAdded(CDBRecord* record)
{
    auto* copy = static_cast<CUser*>(record);
    m_doc->NotifyUserAdded(copy);
    // The copy already names its group through its group id; joining adds the other half, the
    // copy's id in the group's member list.
    if (CUserGroup* group = GroupOf(*m_doc, copy->GetUserGroupId()))
        (void)JoinGroup(*m_doc, *group, *copy);  // it warns; the copy stands
}

void CPersonListFrame::OnTransfer()
{
    if (!m_doc || !Table() || !Allowed(TransferPermission()))
        return;
    // Customers made users are users added, and join the group chosen, the
    // right of whoever may edit groups to give.
    const std::vector<uint32_t> rights =
        m_customers && MultiUser() ? std::vector<uint32_t>{kPermAddUsers, kPermEditUserGroup} : std::vector<uint32_t>{};
    // The list is empty when users become customers and in single-user projects, so the loop then
    // passes at once. Otherwise the first right that is missing ends the command, and the warning
    // names it.
    for (const uint32_t right : rights)
        if (!Allowed(right)) {
            std::string name;
            m_doc->GetCommandName(right, name);
            UI().Warning((right == kPermEditUserGroup
                              ? "Customers made users join the user group you choose, and you do not have permission "
                                "to use \""
                              : "You do not have permission to use \"") +
                         name + "\". Nobody was transferred.");
            return;
        }
    {
        std::unique_ptr<CItemArray> all(GetSelectedRecords());
        if (!all || all->GetCount() == 0)
            return;
        // Tested on the full selection, before persons in use are taken out. With five users all
        // selected and one of them locked, the four left over would no longer look like everybody.
        if (SelectsAllUsers(*all)) {
            UI().Warning(kAllUsers);
            return;
        }
    }
    std::unique_ptr<CItemArray> selected(SelectionUnlocked(kTransferInUse));
    if (!selected || selected->GetCount() == 0)
        return;
    // A user without a group would be denied nothing.
    uint32_t groupId = 0;
    if (m_customers && MultiUser()) {
        groupId = m_chooseGroup ? m_chooseGroup(*m_doc) : 0;
        // Checks the chooser's answer whatever its source, since SetGroupChooser can replace the
        // picker. A cancelled picker gives 0, which fails here too.
        if (!GroupOf(*m_doc, groupId)) {
            UI().Warning(kNoGroupChosen);
            return;
        }
    }
    // The gate, once the picker is answered: the rights and the group as the
    // file holds them now; the persons the catch-up freed leave.
    std::vector<CDBRecord*> persons = Records(*selected);
    selected.reset();
    CPermittedAct act(*m_doc, TransferPermission());
    if (!act.PassReading(persons, {}, rights, " Nobody was transferred."))
        return;
    // A groupId of 0 means no group was needed, so only a chosen one is looked up again.
    if (groupId && !GroupOf(*m_doc, groupId)) {
        UI().Warning("The user group you chose was deleted by another user meanwhile. Nobody was transferred.");
        return;
    }
    std::vector<CDBRecord*> failed;
    for (CDBRecord* record : persons) {
        auto* person = dynamic_cast<CUser*>(record);
        if (!person)
            continue;
        // Announced while the person still carries the old flag, by which the list it is leaving
        // recognises it.
        m_doc->NotifyRecordRemoved(kKindUser, person);
        // The flag and the group id go into one write, so a customer is never stored as a user
        // still waiting for a group. When no group was chosen, the stored group id stays as it is.
        const bool ok = RewritePersonLocked(*m_doc, *person, [&](CUser& p) {
            p.SetCustomerFlag(m_customers ? 0 : 1);
            if (groupId)
                p.SetUserGroupId(groupId);
        });
        if (!ok)
            failed.push_back(person);
        // The group lists the person only once the person's own record is written, so a failed
        // transfer adds no member.
        if (ok && groupId)
            if (CUserGroup* group = GroupOf(*m_doc, groupId))
                (void)JoinGroup(*m_doc, *group, *person);  // it warns; the transfer stands
        // Runs after a failure as well: the flag is then unchanged, and the person returns to the
        // list it was removed from.
        m_doc->NotifyUserAdded(person);
    }
    if (!failed.empty())
        UI().Warning(std::string(m_customers ? "These customers" : "These users") +
                     " could not be transferred: another user is editing them, or the project file could not be "
                     "written.\n\n" +
                     NameList(failed));
}

bool CPersonListFrame::CanSendMail() const
{
    // Mail needs a selection, loaded preferences with at least one of the two mail methods
    // switched on, and the mail service's own consent. The preferences pointer is tested before
    // its fields are read.
    return GetSelectedCount() > 0 && gAppPrefs && (gAppPrefs->m_mail.m_enableMAPI || gAppPrefs->m_mail.m_enableSMTP) &&
           MailService().CanSendMail();
}

void CPersonListFrame::OnSendMail()
{
    if (!m_doc || !CanSendMail())
        return;
    std::unique_ptr<CItemArray> selected(GetSelectedRecords());
    std::vector<uint32_t> ids;
    // The mail service receives ids, not record pointers.
    for (CDBRecord* person : Records(*selected))
        ids.push_back(person->GetId());
    MailService().SendMail(*m_doc, ids, std::string(), std::string());
}

bool CPersonListFrame::OnFrameCommand(uint32_t id)
{
    switch (id) {
    // In these windows the Merge Defects command id stands for the transfer, which keeps its
    // Ctrl+M shortcut.
    case ID_MERGE_DEFECTS: OnTransfer(); return true;
    default:
        // Without a selection Send Mail is the document's, to nobody yet.
        if (id == ID_SEND_MAIL && GetSelectedCount() > 0) {
            OnSendMail();
            return true;
        }
        return CPlainListFrame::OnFrameCommand(id);
    }
}

bool CPersonListFrame::OnFrameUpdateCommand(CCmdUI& cmdUI)
{
    switch (cmdUI.GetID()) {
    case ID_MERGE_DEFECTS:
        cmdUI.SetText(m_customers ? "Transfer to User List\tCtrl+M" : "Transfer to Customer List\tCtrl+M");
        // Only the selection and the transfer permission are tested here. OnTransfer checks the
        // further rights, the locks and the group, so an enabled command can still end in a
        // warning.
        cmdUI.Enable(GetSelectedCount() > 0 && Allowed(TransferPermission()));
        return true;
    default:
        // Must stay the same condition as in OnFrameCommand, so that whoever sets the command's
        // state is also the one to carry it out.
        if (cmdUI.GetID() == ID_SEND_MAIL && GetSelectedCount() > 0) {
            cmdUI.Enable(CanSendMail());
            return true;
        }
        return CPlainListFrame::OnFrameUpdateCommand(cmdUI);
    }
}

bool CPersonListFrame::FrameHasCommand(uint32_t id)
{
    // Send Mail is claimed even without a selection; the two handlers above then pass it to the
    // base class.
    return id == ID_MERGE_DEFECTS || id == ID_SEND_MAIL || CPlainListFrame::FrameHasCommand(id);
}
