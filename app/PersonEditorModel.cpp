/*
 * Moves a person's fields between the stored record and the form's values, checks them, and keeps
 * the user groups' member lists in step with the group id that a person carries. LoadControls
 * fills m_values and remembers the stored group; Validate, RightsOfChanges and WriteStillAllowed
 * compare the form with that remembered group. After an edit, PostRecordChanged moves the person
 * between the groups. For an add, WriteStillAllowed locks the group, CompleteAdd writes the
 * membership under that lock and AddAttempted releases it. A group that refuses a new person
 * leaves its reason in m_addRefused, which AddFailed or AfterAdd tells the user.
 */
#include "app/PersonEditorModel.h"

#include "app/DBDoc.h"
#include "app/MembershipUpdates.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DefectVisibility.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "store/DBRecordList.h"

#include <algorithm>
#include <utility>

namespace {

// The names, login and password boxes read at most 31 characters.
std::string Box31(const std::string& text)
{
    return Utf8Cut(text, 31);
}

std::string Trimmed(std::string text)
{
    TrimSpaces(text);
    return text;
}

void NoPermission(CDBDoc& doc, uint32_t permission)
{
    std::string name;
    doc.GetCommandName(permission, name);
    UI().Warning("You do not have permission to use \"" + name + "\".");
}

}  // namespace

CPersonEditorModel::CPersonEditorModel(CDBDoc& doc, bool customer)
    : CRecordEditorModel(doc, kKindUser, doc.GetUserTable()), m_customer(customer)
{
    // Set before m_loginShown, which reads it.
    m_multiUser = doc.IsMultiUser();
    // A customer never logs in: no login, password or group to edit.
    m_loginShown = !customer && m_multiUser && doc.IsAllowed(kPermEditUserLogin);
}

bool CPersonEditorModel::GroupEditable() const
{
    if (m_mode == kEditorModeViewRecord)
        return false;
    // Without multiple users neither the own-record rule nor the permission below applies.
    if (!m_multiUser)
        return true;
    const CUser* me = m_doc.GetCurrentUser();
    const CUser* person = Person();
    // Users cannot regroup themselves; Validate applies the same rule again to the value itself.
    // Persons are compared by address, so this relies on both pointers coming from the same loaded
    // records.
    if (me && person && me == person && m_mode == kEditorModeEditRecord)
        return false;
    return m_doc.IsAllowed(kPermEditUserGroup);
}

void CPersonEditorModel::GetEditModeText(std::string& text) const
{
    ::GetEditorModeText(m_mode, text);
    text += m_customer ? "Customer" : "User";
}

void CPersonEditorModel::FillStatistics(const CUser* person)
{
    UserStatistics stats;
    if (person)
        person->GetStatistics(stats);
    else
        stats.lastFound = 0xFFFFFFFF;
    m_stats = FormatUserStatistics(stats);
    // Cleared ahead of the returns below, so a user editor, a new person or a denied right ends
    // with an empty history, not the previous one.
    m_history.clear();
    CDefectTable* defects = m_doc.GetDefectTable();
    if (!m_customer || !person || !defects)
        return;
    // Only what the lists show this user: View Defects and the group's
    // limits hold here too.
    if (!m_doc.IsAllowed(kCommandViewDefects))
        return;
    const CDefectVisibility visible(m_doc.GetCurrentUser());
    // Table positions run from 1 to GetCount, and so do the reporter entries of a defect.
    for (uint32_t i = 1; i <= defects->GetCount(); ++i) {
        auto* defect = dynamic_cast<CDefect*>(defects->RecordAt(i));
        if (!defect || defect->IsDeleted() || !visible.Passes(*defect))
            continue;
        for (int e = 1; e <= defect->GetReportedByCount(); ++e)
            if (defect->GetReportedBy(e)->GetReporterId() == person->GetId()) {
                // One match is enough: a customer who reported the same defect twice gets its id
                // once, so a later erase removes it completely.
                m_history.push_back(defect->GetId());
                break;
            }
    }
}

void CPersonEditorModel::ListenToMessage(uint32_t message, uintptr_t argument)
{
    CRecordEditorModel::ListenToMessage(message, argument);
    if (message == kMsgFreeingAllRecords) {
        // The whole list goes at once, and the handler is not called for the single ids.
        m_history.clear();
        return;
    }
    if (message == kMsgLimitsChanged) {
        // What the user may no longer see leaves the history, and the
        // figures are counted again.
        const std::vector<uint32_t> before = m_history;
        if (auto* person = dynamic_cast<CUser*>(Current()))
            FillStatistics(person);
        else
            m_history.clear();
        // The history is rebuilt first and then compared with the copy, so the handler already
        // sees the new list. With 4, 7, 9 before and 4, 9 after, it is called for 7 only. An id
        // that has become visible is added without a call.
        for (uint32_t id : before)
            if (std::find(m_history.begin(), m_history.end(), id) == m_history.end() && m_historyGone)
                m_historyGone(id);
        return;
    }
    // Only these two messages have their argument read as a record address below, so the others
    // must leave before the cast.
    if (message != kMsgFreeingRecord && message != kMsgRecordDeleted)
        return;
    // The dynamic cast sorts out persons, groups and other records. It needs a live object, so the
    // message has to come before the record is destroyed.
    auto* defect = dynamic_cast<CDefect*>(reinterpret_cast<CDBRecord*>(argument));
    if (!defect)
        return;
    const uint32_t id = defect->GetId();
    // Erase tells how many ids went: a defect outside this history causes no call, and one that is
    // deleted and later freed is reported once.
    if (std::erase(m_history, id) > 0 && m_historyGone)
        m_historyGone(id);
}

void CPersonEditorModel::LoadControls(CDBRecord& record)
{
    auto& p = static_cast<CUser&>(record);
    // Built from the defaults, so the password box starts empty and nothing typed for an earlier
    // record survives the move into m_values.
    PersonValues v;
    p.GetFirstName(v.firstName);
    p.GetLastName(v.lastName);
    p.GetLogin(v.login);
    for (int i = 0; i < kPhoneCount; ++i) {
        p.GetPhone(i, v.phone[i]);
        v.phoneType[i] = p.GetPhoneType(i);
    }
    v.emailKind = p.GetEmailType();
    p.GetEmailAddress(v.email);
    v.group = p.GetUserGroupId();
    // The form owns only the low five bits. Stored flags of 37 (32 + 4 + 1) load as 5; the 32
    // stays in the record.
    v.mailBits = p.GetNotifyFlags() & kEditorMailBits;
    v.mailFilter = p.GetMailFilterId();
    p.GetCompany(v.company);
    p.GetAddress(v.address);
    v.betaSite = p.GetBetaSite();
    v.notes = p.GetNotes().GetString();
    v.config.LoadFrom(p.GetComputerConfig());
    m_values = std::move(v);
    m_rememberedGroup = p.GetUserGroupId();
    FillStatistics(&p);
}

void CPersonEditorModel::StoreControls(CDBRecord& record)
{
    auto& p = static_cast<CUser&>(record);
    const PersonValues& v = m_values;
    p.SetFirstName(Box31(v.firstName));
    p.SetLastName(Box31(v.lastName));
    // Hidden boxes never overwrite what is stored.
    if (m_loginShown) {
        p.SetLogin(Box31(v.login));
        if (!v.password.empty())
            p.SetPassword(Box31(v.password));
    }
    for (int i = 0; i < kPhoneCount; ++i) {
        p.SetPhone(i, v.phone[i]);
        p.SetPhoneType(i, v.phoneType[i]);
    }
    p.SetEmailType(v.emailKind);
    p.SetEmailAddress(v.email);
    // This changes the id in the person only. The groups' member lists follow in
    // MoveBetweenGroups, after the person is stored.
    p.SetUserGroupId(v.group);
    if (m_multiUser) {
        // The bits outside the mask are taken from the record: with 37 stored and 2 in the form,
        // 32 is kept and 34 is written.
        p.SetNotifyFlags((p.GetNotifyFlags() & ~kEditorMailBits) | (v.mailBits & kEditorMailBits));
        p.SetMailFilterId(v.mailFilter);
    }
    p.SetNotes(v.notes);
    v.config.StoreInto(p.GetComputerConfig());
    // A user's record keeps whatever it holds in these fields. The flag is set on each store, so a
    // record added through the customer editor carries it from the start.
    if (m_customer) {
        p.SetCompany(v.company);
        p.SetAddress(v.address);
        p.SetBetaSite(v.betaSite);
        p.SetCustomerFlag(1);
    }
}

void CPersonEditorModel::InitNewRecord()
{
    // Has to come before the reset, which carries the group over from one added person to the
    // next. The first new record starts without one.
    m_values.group = 0;
    ResetForNextRecord();
}

void CPersonEditorModel::ResetForNextRecord()
{
    const uint32_t group = m_values.group;
    m_values = PersonValues();
    m_values.group = group;
    // Zero means that the new person is in no group yet, so any group chosen counts as a change in
    // Validate and RightsOfChanges.
    m_rememberedGroup = 0;
    FillStatistics(nullptr);
}

bool CPersonEditorModel::Validate()
{
    const PersonValues& v = m_values;
    const std::string first = ComparableName(v.firstName, 31);
    const std::string last = ComparableName(v.lastName, 31);
    // One of the two names is enough; only a person with neither is refused.
    if (first.empty() && last.empty()) {
        UI().Warning("Please enter a unique name for this user to disinguish her or him from other users.");
        return Refuse(kFieldFirst);
    }
    // Only an edit has a record to leave out of the duplicate search. During an add self is null,
    // and each undeleted person is compared.
    const CDBRecord* self = m_mode == kEditorModeEditRecord ? m_current : nullptr;
    CUserTable* persons = m_doc.GetUserTable();
    auto othersHave = [&](auto same) {
        for (uint32_t i = 1; persons && i <= persons->GetCount(); ++i) {
            auto* other = dynamic_cast<CUser*>(persons->RecordAt(i));
            if (other && other != self && !other->IsDeleted() && same(*other))
                return true;
        }
        return false;
    };
    // Both names must match, so two persons may share a first or a last name. Users and customers
    // lie in the same table and the kind is not tested, so a customer's name can block a user's.
    if (othersHave([&](const CUser& o) {
            std::string f, l;
            o.GetFirstName(f);
            o.GetLastName(l);
            return StringsEqual(Trimmed(f), first, false) && StringsEqual(Trimmed(l), last, false);
        })) {
        UI().Warning("A user with the same first and last name already exists, please enter a unique name.");
        return Refuse(kFieldFirst);
    }
    // A group change needs its own permission, and nobody moves themselves.
    if (m_multiUser && v.group != m_rememberedGroup) {
        const CUser* me = m_doc.GetCurrentUser();
        if (me && self && me == self) {
            UI().Warning("You cannot change your own user group.");
            return false;
        }
        if (!m_doc.IsAllowed(kPermEditUserGroup)) {
            NoPermission(m_doc, kPermEditUserGroup);
            return false;
        }
    }
    if (!m_multiUser || m_customer)
        return true;
    // A hidden login box is not the user's to fill: the stored login counts.
    std::string login = v.login;
    if (!m_loginShown && self)
        static_cast<const CUser*>(self)->GetLogin(login);
    login = ComparableName(login, 31);
    // A person without a login may be stored without a group; only a login makes the group
    // compulsory below.
    if (login.empty())
        return true;
    if (othersHave([&](const CUser& o) {
            std::string l;
            o.GetLogin(l);
            return StringsEqual(Trimmed(l), login, false);
        })) {
        UI().Warning("A user with the same login name already exists, please enter a unique name.");
        return Refuse(kFieldLogin);
    }
    if (v.group == 0) {
        UI().Warning("Please select the user group to which this user belongs. The user group defines the user's "
                     "security settings.");
        return Refuse(kFieldGroup);
    }
    return true;
}

void CPersonEditorModel::NotifyChanged(CDBRecord& record)
{
    m_doc.NotifyUserChanged(static_cast<CUser*>(&record), true);
}

void CPersonEditorModel::NotifyAdded(CDBRecord& record)
{
    m_doc.NotifyUserAdded(static_cast<CUser*>(&record));
}

bool CPersonEditorModel::HasChanged()
{
    // A customer's OK always stores the record.
    return m_customer || DiffersFromRecord();
}

bool CPersonEditorModel::DiffersFromRecord() const
{
    const CUser* p = Person();
    // Without a current person there is nothing to compare with, and the answer is no difference.
    if (!p)
        return false;
    PersonValues stored;
    p->GetFirstName(stored.firstName);
    p->GetLastName(stored.lastName);
    const PersonValues& v = m_values;
    if (stored.firstName != v.firstName || stored.lastName != v.lastName || p->GetNotes().GetString() != v.notes)
        return true;
    for (int i = 0; i < kPhoneCount; ++i) {
        std::string phone;
        p->GetPhone(i, phone);
        if (phone != v.phone[i] || p->GetPhoneType(i) != v.phoneType[i])
            return true;
    }
    std::string email;
    p->GetEmailAddress(email);
    if (email != v.email || p->GetEmailType() != v.emailKind || (!m_customer && p->GetUserGroupId() != v.group))
        return true;
    if (m_customer) {
        std::string company, address;
        p->GetCompany(company);
        p->GetAddress(address);
        if (company != v.company || address != v.address || p->GetBetaSite() != v.betaSite)
            return true;
    }
    if (m_multiUser) {
        std::string login;
        p->GetLogin(login);
        // The password is never loaded from the record, so it cannot be compared: any typed text
        // counts as a change, even the password already in use.
        if ((m_loginShown && (login != v.login || !v.password.empty())) ||
            (p->GetNotifyFlags() & kEditorMailBits) != v.mailBits || p->GetMailFilterId() != v.mailFilter)
            return true;
    }
    // The stored configuration passes through the same LoadFrom as the form's did, so both sides
    // are compared in the same shape.
    ConfigValues config;
    config.LoadFrom(p->GetComputerConfig());
    return !(config == v.config);
}

// An add that failed for a reason other than the group finds m_addRefused empty and gets no
// message here. The exchange empties the text, so a refusal is told once.
void CPersonEditorModel::AddFailed(CDBRecord&)
{
    // The typed password stays in the box for another try.
    if (!m_addRefused.empty())
        UI().Warning(std::exchange(m_addRefused, std::string()) + " The user was not added.");
}

std::vector<uint32_t> CPersonEditorModel::RightsOfChanges(bool adding)
{
    std::vector<uint32_t> rights = CRecordEditorModel::RightsOfChanges(adding);
    if (!m_multiUser || m_customer)
        return rights;
    // What the form let the user type when it opened may be denied now.
    const PersonValues& v = m_values;
    // Stays empty for an add, so any login typed for a new person asks for the login right.
    std::string stored;
    if (!adding && Person())
        Person()->GetLogin(stored);
    // Compared as StoreControls would store it: text beyond the cut at 31 does not count as a
    // change.
    if (m_loginShown && (Box31(v.login) != stored || !v.password.empty()))
        rights.push_back(kPermEditUserLogin);
    if (v.group != m_rememberedGroup)
        rights.push_back(kPermEditUserGroup);
    return rights;
}

bool CPersonEditorModel::WriteStillAllowed(bool adding)
{
    // A lock or refusal left from an earlier attempt must not be taken for this one's.
    m_addGroupLock.reset();
    m_addRefused.clear();
    const PersonValues& v = m_values;
    const char* refusal = adding ? " The user was not added." : " Your changes were not saved.";
    // With no group, or an edit that keeps its group, no member list changes. An add with a group
    // goes on, since the new person is in no list yet.
    if (v.group == 0 || (!adding && v.group == m_rememberedGroup))
        return true;
    CUserGroupTable* groups = m_doc.GetUserGroupTable();
    // Looked up by id at the moment of writing, because the group may have gone since the form was
    // filled.
    auto* group = groups ? dynamic_cast<CUserGroup*>(groups->FindById(v.group)) : nullptr;
    const std::string deleted = std::string("The user group chosen for this user was deleted by another user.") + refusal;
    if (!group || group->IsDeleted()) {
        UI().Warning(deleted);
        return false;
    }
    // An edit takes its locks later, in MoveBetweenGroups.
    if (!adding)
        return true;
    // A user with a login is never stored without the group that limits
    // him: the group is locked before the user is stored, and written
    // before the lock goes.
    m_addGroupLock = std::make_unique<CRecordEditLock>(m_doc, kKindUserGroup, group);
    if (m_addGroupLock->Held())
        return true;
    // Both answers are copied out before the reset destroys the lock that gives them.
    const WriteOutcome why = m_addGroupLock->Refusal();
    const DBStatus status = m_addGroupLock->Status();
    m_addGroupLock.reset();
    if (why == WriteOutcome::gone)
        UI().Warning(deleted);
    else if (why == WriteOutcome::inUse)
        UI().Warning("The user group " + QuotedRecordName(*group) + " is being edited and could not be updated." +
                     refusal);
    else
        UI().Warning("Error #" + std::to_string(uint32_t(status)) + " occured while reading the user group " +
                     QuotedRecordName(*group) + "." + refusal);
    return false;
}

bool CPersonEditorModel::CompleteAdd(CDBRecord& record)
{
    auto& person = static_cast<CUser&>(record);
    if (!person.GetUserGroupId())
        return true;
    // The move starts from group 0, so there is no old list to change. Passing m_addRefused also
    // switches MoveBetweenGroups to handing back its reason instead of rewriting the person and
    // warning.
    return MoveBetweenGroups(person, 0, person.GetUserGroupId(), &m_addRefused);
}

void CPersonEditorModel::AddAttempted()
{
    // Dropped whatever the outcome of the add; otherwise the lock would last until the next
    // attempt or the end of the model.
    m_addGroupLock.reset();
}

void CPersonEditorModel::AfterAdd(CDBRecord&)
{
    // Stored although its group could not take it, as the file could not
    // take it back: the user keeps the group's id, and is denied what the
    // group denies.
    if (!m_addRefused.empty())
        UI().Warning(std::exchange(m_addRefused, std::string()));
}

void CPersonEditorModel::PostRecordChanged(CDBRecord& record)
{
    CRecordEditorModel::PostRecordChanged(record);
    auto& person = static_cast<CUser&>(record);
    if (person.GetUserGroupId() != m_rememberedGroup)
        (void)MoveBetweenGroups(person, m_rememberedGroup, person.GetUserGroupId());  // it tells a refusal
    // Read back from the person, not from the request: after a refused move from 3 to 5 the person
    // normally carries 3 again, and the next edit must start from there.
    m_rememberedGroup = person.GetUserGroupId();
}

// The order is both locks, then the old list, then the new one, and a failure unwinds the steps
// before it. To move person 12 from group 3 to 5, 12 is taken out of 3 and 3 is written, then 12
// goes to the front of 5. If 5 cannot be written, 3 gets its earlier list back and the person's
// group id returns to 3.
bool CPersonEditorModel::MoveBetweenGroups(CUser& person, uint32_t from, uint32_t to, std::string* addRefused)
{
    CUserGroupTable* groups = m_doc.GetUserGroupTable();
    auto* oldGroup = from && groups ? dynamic_cast<CUserGroup*>(groups->FindById(from)) : nullptr;
    auto* newGroup = to && groups ? dynamic_cast<CUserGroup*>(groups->FindById(to)) : nullptr;
    const uint32_t id = person.GetId();
    // The person is written already: a group that cannot follow undoes it.
    // A new person leaves the file instead (the caller takes it back).
    auto undoPerson = [&](const std::string& why) {
        if (addRefused) {
            *addRefused = why;
            return;
        }
        person.SetUserGroupId(from);
        if (const DBStatus status = WriteBookkeepingRecord(m_doc, kKindUser, person)) {
            // The file keeps the person in the new group, and so does the form.
            person.SetUserGroupId(to);
            UI().Warning(why + " Error #" + std::to_string(uint32_t(status)) +
                         " occured while setting the user's group back: the project file keeps the user in the "
                         "new group.");
            return;
        }
        // The form follows the record back, so the refused group does not count as a new change at
        // the next OK.
        m_values.group = from;
        UI().Warning(why + " The user's group was not changed.");
    };
    // An edit may lead to group 0, where a null newGroup is normal; an add comes here only with a
    // group chosen.
    if (addRefused && !newGroup) {
        undoPerson("The user group chosen for this user was deleted by another user.");
        return false;
    }
    // An add holds the new group's lock already.
    const bool newHeld = addRefused && m_addGroupLock && m_addGroupLock->Held();
    // Both locks live until the function returns, so they also cover the writes that set things
    // back.
    CRecordEditLock oldLock(m_doc, kKindUserGroup, oldGroup);
    // No group is passed when the add's own lock covers it, and the loop below excuses that group
    // from the Held test.
    CRecordEditLock newLock(m_doc, kKindUserGroup, newHeld ? nullptr : newGroup);
    for (auto [group, lock] : {std::pair{oldGroup, &oldLock}, std::pair{newGroup, &newLock}})
        if (group && !lock->Held() && !(group == newGroup && newHeld)) {
            undoPerson("The user group " + QuotedRecordName(*group) + " is being edited and could not be updated.");
            return false;
        }
    // Copied before the removal: it restores the list in its old order and later shows whether the
    // group was changed at all.
    const std::vector<uint32_t> oldMembers = oldGroup ? oldGroup->GetMembers() : std::vector<uint32_t>();
    // The group is written only if the person was in its list. After a failed write only the list
    // in memory needs restoring.
    if (oldGroup && oldGroup->RemoveMember(id) && WriteBookkeepingRecord(m_doc, kKindUserGroup, *oldGroup) != dbOK) {
        oldGroup->SetMembers(oldMembers);
        undoPerson("The user group " + QuotedRecordName(*oldGroup) + " could not be updated.");
        return false;
    }
    // A person already listed is not entered twice, and the group is then not written.
    if (newGroup && !newGroup->IsMember(id)) {
        std::vector<uint32_t> members = newGroup->GetMembers();
        members.insert(members.begin(), id);
        newGroup->SetMembers(members);
        if (WriteBookkeepingRecord(m_doc, kKindUserGroup, *newGroup) != dbOK) {
            // Takes off the front entry inserted above, which gives back the list as it was.
            members.erase(members.begin());
            newGroup->SetMembers(members);
            std::string why = "The user group " + QuotedRecordName(*newGroup) + " could not be updated.";
            // Lists that differ mean the old group was already written without the person, so
            // setting it back takes a second write. If that fails too, the message says so and the
            // person is still set back.
            if (oldGroup && oldGroup->GetMembers() != oldMembers) {
                oldGroup->SetMembers(oldMembers);
                if (WriteBookkeepingRecord(m_doc, kKindUserGroup, *oldGroup) != dbOK)
                    why += " Nor could " + QuotedRecordName(*oldGroup) + " be set back: it no longer lists the user.";
            }
            undoPerson(why);
            return false;
        }
    }
    return true;
}
