// The periodic work of an open project and the messages between users: new
// records found through the table directory's next ids, changed and
// removed records announced in the file's message table, the automatic
// imports, and the alert for defects newly assigned to the user.
#include "app/DBDoc.h"

#include "app/AppPrefs.h"
#include "app/DocCommands.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/Security.h"
#include "app/ShellServices.h"
#include "foundation/ByteOrder.h"
#include "foundation/WarningBox.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DefectVisibility.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "platform/Sound.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

#include <exception>
#include <vector>

namespace {

constexpr uint32_t kStringLookingForNew = 22601;
constexpr uint32_t kStringOneNew = 22602;
constexpr uint32_t kStringManyNew = 22603;

// Assigned to the user, and one the user's group lets the user see: a
// hidden defect is announced to nobody.
bool IsAssignedTo(const CDefect* defect, const CUser* user)
{
    return user && defect->GetAssignedToId() != 0 && defect->GetAssignedToId() == user->GetId() &&
           UserMaySeeDefect(user, *defect);
}

// Sets the flag again however the periodic work ends.
class CTimerWorkScope {
public:
    explicit CTimerWorkScope(uint32_t& flag) : m_flag(flag) { m_flag = 0; }
    ~CTimerWorkScope() { m_flag = 1; }

private:
    uint32_t& m_flag;
};

}  // namespace

bool CDBDoc::OnUpdateRefresh()
{
    return m_engine && IsMultiUser();
}

void CDBDoc::StartLookingForChanges()
{
    if (!m_engine)
        return;
    // Unread, the snapshot stays: the first refresh then looks at every
    // table's new ids, which finds nothing this instance does not hold.
    if (m_engine->ReadTableDirectory() == dbOK)
        m_directorySnapshot = m_engine->GetDirectory();
    m_nextRefresh = Later(Now(), m_refreshInterval);
    m_timerWorkAllowed = 1;
}

void CDBDoc::OnTimerCheck()
{
    CTimerWorkScope work(m_timerWorkAllowed);
    TellClosedLists();
    const uint32_t now = Now();
    uint32_t failure = 0;
    try {
        if (m_refreshInterval != kNever && m_nextRefresh < now && IsSharedFile())
            OnRefresh();
        // A single-user file is read from memory: one copied or renamed over
        // it is told here, not first at the next change.
        if (!IsSharedFile() && m_engine)
            (void)m_engine->CheckStillTheFileOpened();  // the engine tells; nothing else to do here
        // The imports add defects: only for a user who may add them.
        const bool mayAdd = IsAllowed(kPermAddDefects);
        if (m_pellmarInterval != kNever && m_nextPellmarCheck < now && gAppPrefs && mayAdd) {
            std::string source, destination;
            gAppPrefs->GetPellmarSrcPath(source);
            gAppPrefs->GetPellmarDstPath(destination);
            m_nextPellmarCheck = Later(now, m_pellmarInterval);
            MailService().ImportPellmarFolder(*this, source, destination, gAppPrefs->m_pellmarAfterImport);
        }
        if (m_mailCheckInterval != kNever && m_nextMailCheck < now && m_mail.importOn && mayAdd)
            CheckMailImport();
    } catch (uint32_t status) {
        failure = status ? status : dbUnknownError;
    } catch (const std::exception&) {
        failure = dbUnknownError;
    }
    // What the refresh heard, or a change made here since the last tick.
    FollowUserLimits();
    if (failure) {
        // Once, not at every tick while the cause lasts.
        if (!m_lastTimerFailure)
            UI().SetStatusText("Could not look for changes by other users (error #" + std::to_string(failure) +
                               ").");
        m_lastTimerFailure = failure;
    } else {
        m_lastTimerFailure = 0;
    }
}

void CDBDoc::CatchUpNow()
{
    uint32_t failure = 0;
    try {
        OnRefresh();
    } catch (uint32_t status) {
        failure = status ? status : dbUnknownError;
    } catch (const std::exception&) {
        failure = dbUnknownError;
    }
    if (failure)
        UI().SetStatusText("Could not look for changes by other users (error #" + std::to_string(failure) + ").");
}

void CDBDoc::CatchUpAfterRewrite()
{
    m_changeUnseen = true;
    CatchUpNow();
}

void CDBDoc::CheckMailImport()
{
    MailService().ImportPop3Mail(*this, m_mail.server, m_mail.account, m_mail.password);
    m_nextMailCheck = Later(Now(), m_mailCheckInterval);
    // The check's texts go: the line tells what it told before.
    if (m_shownAssigned != kNever)
        UI().SetStatusText(AssignedCountText(m_shownAssigned));
    else
        UI().SetStatusText("Ready");
}

void CDBDoc::OnRefresh()
{
    if (!m_engine || !IsSharedFile())
        return;
    CDBEngine& engine = *m_engine;
    // The next look is due one interval on, whatever this one meets.
    struct Reschedule {
        CDBDoc& doc;
        ~Reschedule() { doc.m_nextRefresh = Later(Now(), doc.m_refreshInterval); }
    } reschedule{*this};
    ++m_refreshDepth;
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depth{m_refreshDepth};

    // A failure with one record or message does not stop the others; the
    // first one is thrown once the look is done.
    uint32_t failure = 0;
    auto guard = [&](auto step) {
        try {
            step();
        } catch (uint32_t status) {
            if (!failure)
                failure = status ? status : dbUnknownError;
        }
    };
    const bool changed = engine.HasChanged() || m_changeUnseen;
    if (changed) {
        if (const uint32_t s = engine.ReadTableDirectory()) {
            // Looked at again next time: the change counter tells only once.
            m_changeUnseen = true;
            failure = s;
        } else {
            m_changeUnseen = false;
            const dbfmt::Directory directory = engine.GetDirectory();
            for (uint32_t i = 0; i < dbfmt::kDirEntryCount; ++i) {
                const dbfmt::DirEntry& entry = directory.entries[i];
                dbfmt::DirEntry& seen = m_directorySnapshot.entries[i];
                const uint32_t from = seen.kind == entry.kind ? seen.nextId : 1;
                const uint32_t to = entry.nextId;
                if (from < to && entry.kind == dbfmt::kMessagesKind) {
                    DBUserMessage message;
                    while (engine.ReadNextUserMessage(message) == 0) {
                        struct Free {
                            DBUserMessage& m;
                            ~Free() { FreeUserMessageData(m); }
                        } free{message};
                        guard([&] { OnUserMessage(message); });
                    }
                } else if (from < to && entry.kind != kKindMisc && entry.kind != kKindAttachment &&
                           entry.kind != kKindTemplate && !GetListFieldTable(entry.kind)) {
                    // The ids the index holds, not every id of the range: the
                    // range comes from the file and may be any length.
                    std::vector<uint32_t> ids;
                    if (CDBRecordList* table = GetTable(entry.kind))
                        guard([&] {
                            if (const uint32_t r = engine.GetRecordIds(entry.kind, from, to, ids))
                                throw r;
                            for (const uint32_t id : ids)
                                guard([&] {
                                    if (!table->FindById(id))
                                        TakeInRecord(*table, entry.kind, id, 0);
                                });
                        });
                }
                seen = entry;
            }
            // After the messages: what they announced is read by now.
            for (uint32_t kind : {kKindDefect, kKindUser, kKindUserGroup, kKindTestConfig, kKindFilter, kKindReport})
                guard([&] { CatchUpTable(kind, guard); });
            std::vector<uint8_t> item;
            if (engine.ReadRecord(kKindMisc, kMiscNumbering, item) == 0)
                ReadNumberingOptions(item, m_numbering);
        }
    }
    FlushPendingAlert();
    if (failure)
        throw failure;
}

void CDBDoc::CatchUpTable(uint32_t kind, const std::function<void(const std::function<void()>&)>& guard)
{
    CDBRecordList* table = GetTable(kind);
    if (!table)
        return;
    CDBRecordList::StaleRecords stale;
    uint32_t counter = 0;
    if (const DBStatus s = table->FindStale(stale, counter))
        throw uint32_t(s);
    for (uint32_t id : stale.changed)
        guard([&] { OnRecordChangedMessage(kind, id); });
    for (uint32_t id : stale.removed)
        guard([&] { OnRecordRemovedMessage(kind, id); });
    for (const dbfmt::IndexEntry& entry : stale.unknown)
        guard([&] { TakeInRecord(*table, kind, entry.id, entry.offset); });
}

void CDBDoc::TakeInRecord(CDBRecordList& table, uint32_t kind, uint32_t id, uint32_t at)
{
    const uint64_t key = uint64_t(kind) << 32 | id;
    const auto seen = m_deletedSeen.find(key);
    if (at != 0 && seen != m_deletedSeen.end() && seen->second == at)
        return;
    CDBRecord* record = table.LoadRecord(id);
    if (!record) {
        if (at != 0)
            m_deletedSeen[key] = at;  // unreadable: not again until it changes
        return;
    }
    if (record->IsDeleted()) {
        // Deleted by another user while this program had it (or before it
        // loaded it): still gone, and never shown.
        m_deletedSeen[key] = record->GetStoredAt();
        table.RemoveById(record);
        delete record;
        return;
    }
    m_deletedSeen.erase(key);
    AddLoadedRecord(kind, record);
}

std::string CDBDoc::LastChangedByName(uint32_t kind, uint32_t id)
{
    const auto found = m_changedBy.find(uint64_t(kind) << 32 | id);
    std::string name;
    if (found != m_changedBy.end())
        if (auto* person = dynamic_cast<CUser*>(FindRecord(kKindUser, found->second)))
            person->GetDisplayName(name);
    return name;
}

// A record another user added, now in its table.
void CDBDoc::AddLoadedRecord(uint32_t kind, CDBRecord* record)
{
    record->SetNew(true);
    auto give = [&](uint32_t listKind) {
        if (IListWindow* window = GetListWindow(listKind))
            window->AddRecordToList(record);
    };
    switch (kind) {
    case kKindDefect: {
        m_assignedStale = true;
        m_personCountsStale = true;
        give(kListDefects);
        auto* defect = static_cast<CDefect*>(record);
        if (IsAssignedTo(defect, GetCurrentUser())) {
            defect->SetAssignedToMe(true);
            m_alertPending = true;
            if (IListWindow* workbook = GetListWindow(kListWorkbook))
                workbook->AddDefect(defect);
            else
                TaskTableAddDefect(defect);
        }
        break;
    }
    case kKindUser:
        give(static_cast<CUser*>(record)->IsCustomer() ? kListCustomers : kListUsers);
        break;
    case kKindUserGroup: give(kListUserGroups); break;
    case kKindTestConfig: give(kListTestConfigs); break;
    case kKindFilter: give(kListFilters); break;
    case kKindReport: give(kListReports); break;
    case kKindTask: give(kListWorkbook); break;
    default: break;
    }
}

void CDBDoc::AlertNewAssignment()
{
    if (ShellService().IsAppInBackground())
        ShellService().NotifyNewAssignment();
    else
        PlaySoundResource(kNewAssignmentSound);
}

void CDBDoc::FlushPendingAlert()
{
    if (m_refreshDepth > 1)
        return;
    if (m_loginDeletedPending) {
        m_loginDeletedPending = false;
        WarningBox("Your user was deleted by another user, so you can use no command of this project any more. "
                   "Choose File > Log In User to log in as another user.");
    }
    if (m_alertPending) {
        m_alertPending = false;
        AlertNewAssignment();
    }
}

bool CDBDoc::OnUserMessage(const DBUserMessage& message)
{
    if (message.code != kMsgRecordChanged && message.code != kMsgRecordRemoved)
        return false;
    // No poster writes less; such a message names no record.
    if (message.length < 8 || !message.data)
        return true;
    const uint32_t kind = LoadBig32(message.data);
    const uint32_t id = LoadBig32(message.data + 4);
    switch (kind) {
    case kKindFilter:
    case kKindDefect:
    case kKindTestConfig:
    case kKindReport:
    case kKindUserGroup:
    case kKindUser: break;
    default: return true;
    }
    m_changedBy[uint64_t(kind) << 32 | id] = message.sender;
    if (message.code == kMsgRecordChanged)
        OnRecordChangedMessage(kind, id);
    else
        OnRecordRemovedMessage(kind, id);
    if (m_refreshDepth == 0)
        FlushPendingAlert();
    return true;
}

void CDBDoc::OnRecordChangedMessage(uint32_t kind, uint32_t id)
{
    CDBRecordList* table = GetTable(kind);
    CDBRecord* record = table ? table->FindById(id) : nullptr;
    if (!record)
        return;
    // The message may come after the refresh read the change already.
    CDBRecordList::StoredState state = CDBRecordList::StoredState::same;
    if (const DBStatus s = ReadRecordAgain(kind, record, state))
        throw uint32_t(s);
    if (state == CDBRecordList::StoredState::gone)
        OnRecordRemovedMessage(kind, id);
}

DBStatus CDBDoc::ReadRecordAgain(uint32_t kind, CDBRecord* record, CDBRecordList::StoredState& state)
{
    state = CDBRecordList::StoredState::same;
    CDBRecordList* table = GetTable(kind);
    if (!table || !record)
        return dbOK;
    // Reading a defect's events sets the flag anew.
    const bool wasMine = kind == kKindDefect && static_cast<CDefect*>(record)->IsAssignedToMe();
    if (const DBStatus status = table->ReadAgain(record, state))
        return status;
    if (state == CDBRecordList::StoredState::reread)
        AnnounceRecordChanged(kind, record, wasMine);
    return dbOK;
}

void CDBDoc::AnnounceRecordChanged(uint32_t kind, CDBRecord* record, bool wasMine)
{
    switch (kind) {
    case kKindDefect: {
        auto* defect = static_cast<CDefect*>(record);
        const bool mine = IsAssignedTo(defect, GetCurrentUser());
        defect->SetChanged(true);
        defect->SetAssignedToMe(mine);
        NotifyDefectChanged(defect, true);
        // Only a new assignment is announced, not every change of a
        // defect the user already has.
        if (mine && !wasMine)
            m_alertPending = true;
        break;
    }
    case kKindFilter: {
        // Deleted there: the windows hear it as another user's delete.
        const RecordFreeing before = m_freeingCause;
        if (record->IsDeleted())
            m_freeingCause = RecordFreeing::otherUser;
        NotifyFilterChanged(record, true);
        m_freeingCause = before;
        break;
    }
    case kKindTestConfig: NotifyConfigChanged(record, true); break;
    case kKindReport: NotifyReportChanged(record, true); break;
    case kKindUserGroup: NotifyUserGroupChanged(record, true); break;
    case kKindUser: NotifyUserChanged(static_cast<CUser*>(record), true); break;
    default: break;
    }
}

void CDBDoc::OnRecordRemovedMessage(uint32_t kind, uint32_t id)
{
    CDBRecordList* table = GetTable(kind);
    CDBRecord* record = table ? table->FindById(id) : nullptr;
    if (!record || !m_engine)
        return;
    // A message may be late or wrong: the file decides whether the record
    // is gone.
    CDBRecordList::StoredState state = CDBRecordList::StoredState::same;
    if (const DBStatus s = ReadRecordAgain(kind, record, state))
        throw uint32_t(s);
    if (state == CDBRecordList::StoredState::reread)
        return;
    if (state == CDBRecordList::StoredState::same && !record->IsDeleted())
        return;
    if (record == GetCurrentUser()) {
        if (record->IsDeleted())
            return;  // told already
        // The login goes on with its person: it stays, marked deleted,
        // until the project closes, with no rights at all (the file lists
        // the person no more), and the user is told why.
        try {
            table->ReloadRecord(record);  // the deleted image and its place
        } catch (uint32_t) {
            // Gone from the file: the mark alone.
        }
        record->SetDeleted(true);
        m_loginDeletedPending = true;
        m_freeingCause = RecordFreeing::otherUser;
        NotifyRecordRemoved(kind, record);
        m_freeingCause = RecordFreeing::deletedHere;
        RedrawListWindows();
        return;
    }
    RemoveRecord(table, kind, record);
}

void CDBDoc::RemoveRecord(CDBRecordList* table, uint32_t kind, CDBRecord* record)
{
    record->OnDeleted();
    FreeRecord(table, kind, record, RecordFreeing::otherUser);
    auto refresh = [&](uint32_t listKind) {
        if (IListWindow* window = GetListWindow(listKind))
            window->Refresh(true);
    };
    switch (kind) {
    case kKindDefect: refresh(kListDefects); break;
    case kKindFilter: refresh(kListFilters); break;
    case kKindTestConfig: refresh(kListTestConfigs); break;
    case kKindReport: refresh(kListReports); break;
    case kKindUserGroup: refresh(kListUserGroups); break;
    case kKindUser:
        refresh(kListUsers);
        refresh(kListCustomers);
        break;
    default: break;
    }
}

void CDBDoc::FreeRecord(CDBRecordList* table, uint32_t kind, CDBRecord* record, RecordFreeing cause)
{
    const RecordFreeing before = m_freeingCause;
    m_freeingCause = cause;
    NotifyRecordRemoved(kind, record);
    if (table)
        table->RemoveById(record);
    if (kind == kKindDefect) {
        auto* defect = static_cast<CDefect*>(record);
        if (IListWindow* workbook = GetListWindow(kListWorkbook))
            workbook->RemoveDefect(defect);
        else
            TaskTableRemoveDefect(defect);
    } else if (kind == kKindFilter) {
        // The defect list may be filtering by it.
        if (IListWindow* defects = GetListWindow(kListDefects))
            defects->OnFilterRemoved(record);
    }
    NotifyFreeingRecord(record);
    m_freeingCause = before;
    if (kind == kKindUserGroup || kind == kKindFilter)
        NoteUserLimitsChanged();
    // A group gone takes its members' rights with it at once, not at the
    // windows' next look: the command asking next is answered by the file.
    if (kind == kKindUserGroup)
        RefreshPermissions();
    delete record;
}

void CDBDoc::NotifyFreeingRecord(CDBRecord* record)
{
    m_broadcaster.Broadcast(kMsgFreeingRecord, reinterpret_cast<uintptr_t>(record));
}

void CDBDoc::PostUserMessage(uint32_t code, const void* data, uint32_t length)
{
    CUser* user = GetCurrentUser();
    if (!user || !m_engine)
        return;
    // A message that cannot be posted leaves the others to their next
    // reload of the record; nothing of this instance depends on it.
    (void)m_engine->PostUserMessage(user->GetId(), code, length, data);
}

void CDBDoc::PostRecordMessage(uint32_t code, uint32_t kind, uint32_t id)
{
    const uint8_t data[8] = {uint8_t(kind >> 24), uint8_t(kind >> 16), uint8_t(kind >> 8), uint8_t(kind),
                             uint8_t(id >> 24),   uint8_t(id >> 16),   uint8_t(id >> 8),   uint8_t(id)};
    PostUserMessage(code, data, sizeof data);
}

void CDBDoc::CheckNewDefects()
{
    UI().SetStatusText(TableText(kStringLookingForNew));
    CUser* user = GetCurrentUser();
    if (!user || !m_defects)
        return;
    const uint32_t last = user->GetLastLogin();
    const CDefectVisibility visible(user);
    uint32_t added = 0;
    uint32_t assigned = 0;
    for (uint32_t i = 1; i <= m_defects->GetCount(); ++i) {
        auto* defect = static_cast<CDefect*>(m_defects->RecordAt(i));
        if (!defect || defect->IsDeleted())
            continue;
        const uint32_t created = defect->GetCreated();
        if (created > last && created != kNever) {
            added += visible.Passes(*defect) ? 1 : 0;
            defect->SetNew(true);
        } else {
            defect->SetNew(false);
            const uint32_t stamp = defect->GetTimeStamp();
            if (stamp > last && stamp != kNever)
                defect->SetChanged(true);
        }
        const bool mine = IsAssignedTo(defect, user);
        defect->SetAssignedToMe(mine);
        if (mine)
            ++assigned;
    }
    std::string text;
    if (added > 0) {
        PlaySoundResource(kNewAssignmentSound);
        text = added == 1 ? TableText(kStringOneNew) : std::to_string(added) + TableText(kStringManyNew);
    }
    text += AssignedCountText(assigned);
    m_shownAssigned = assigned;
    m_assignedStale = false;
    if (text.size() > 255)
        text.resize(255);
    UI().SetStatusText(text);
}
