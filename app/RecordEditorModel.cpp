#include "app/RecordEditorModel.h"

#include "app/DBDoc.h"
#include "app/DefectEditorModel.h"
#include "app/DefectSearch.h"
#include "app/DocCommands.h"
#include "app/DocumentServices.h"
#include "app/FilterEditorModel.h"
#include "app/HeldFileLock.h"
#include "app/WriteGate.h"
#include "app/PersonEditorModel.h"
#include "app/TaskEditorModel.h"
#include "app/TestConfigEditorModel.h"
#include "app/UserGroupEditorModel.h"
#include "model/Defect.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "model/User.h"
#include "platform/Clock.h"
#include "platform/FailureCause.h"
#include "platform/File.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

#include <algorithm>
#include <cstdio>
#include <vector>

EditorModeLook GetEditorModeLook(uint16_t mode)
{
    switch (mode) {
    case kEditorModeAddReset: return {"Close", "Close (no save)", true, "Add", "Add & Reset"};
    case kEditorModeEditRecord: return {"Cancel", "Cancel Edit", true, "OK", "Save & Close"};
    case kEditorModeAddClose: return {"Cancel", "Cancel Add", true, "Add", "Add & Close"};
    default: return {"", "", false, "OK", "Close"};
    }
}

void GetEditorModeText(uint16_t mode, std::string& text)
{
    switch (mode) {
    case kEditorModeAddReset:
    case kEditorModeAddClose: text = "Add "; break;
    case kEditorModeEditRecord: text = "Edit "; break;
    case kEditorModeViewRecord: text = "View "; break;
    default: text.clear(); break;
    }
}

CRecordEditorModel::CRecordEditorModel(CDBDoc& doc, uint32_t kind, CDBRecordList* table)
    : m_doc(doc), m_kind(kind), m_table(table)
{
    ListenTo(doc.GetBroadcaster());
}

CRecordEditorModel::~CRecordEditorModel()
{
    ReleaseLock();
    if (m_currentIsNew)
        delete m_current;
}

uint32_t CRecordEditorModel::PermissionForMode(uint16_t mode, uint32_t addPerm, uint32_t editPerm, uint32_t viewPerm)
{
    switch (mode) {
    case kEditorModeEditRecord: return editPerm;
    case kEditorModeViewRecord: return viewPerm;
    default: return addPerm;
    }
}

uint32_t CRecordEditorModel::BrowseCount() const
{
    return m_browse ? m_browse->GetCount() : 0;
}

bool CRecordEditorModel::NavigationShown() const
{
    return BrowseCount() > 1;
}

uint64_t CRecordEditorModel::NowMs() const
{
    return Clock().MonotonicMs();
}

void CRecordEditorModel::Init(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index)
{
    m_mode = mode;
    m_browse = std::move(browse);
    m_index = index ? index : 1;
    if (mode == kEditorModeEditRecord || mode == kEditorModeViewRecord)
        LoadCurrentRecord();
    else if (mode == kEditorModeAddClose)
        InitNewRecord();
    StateChanged();
}

bool CRecordEditorModel::TryLock()
{
    if (!m_current)
        return false;
    if (m_doc.IsSharedFile()) {
        CDBEngine* engine = m_doc.GetEngine();
        CUser* user = m_doc.GetCurrentUser();
        const uint32_t userId = user ? user->GetId() : 0;
        if (!engine || engine->LockRecord(m_kind, m_current->GetId(), userId) != 0)
            return false;
        // This program edits it in another window: that window's lock.
        if (m_current->IsBeingEdited())
            return false;
    } else if (m_current->IsBeingEdited()) {
        return false;
    }
    m_lockHeld = true;
    m_lockedOut = false;
    m_retryPending = false;
    m_current->SetEditor(m_frame);
    m_current->SetBeingEdited(true);
    return true;
}

void CRecordEditorModel::LoadCurrentRecord()
{
    // Between two records none is current: what the refresh frees only
    // leaves the browse list.
    m_current = nullptr;
    m_shownRecord = nullptr;
    m_rightsAtSave.clear();
    const uint32_t before = BrowseCount();
    m_doc.OnRefresh();
    if (m_index > BrowseCount() && BrowseCount() > 0)
        m_index = BrowseCount();
    if (m_browse && m_index >= 1 && m_index <= m_browse->GetCount()) {
        void* item = nullptr;
        m_browse->GetAt(m_index, &item);
        m_current = static_cast<CDBRecord*>(item);
    }
    // The refresh may have heard the user's limits change: a record they
    // now hide is not shown, whatever the timer has yet to follow.
    if (LetGoIfHidden())
        return;
    if (!m_current) {
        // The refresh took the last records of the browse list.
        if (before > 0 && BrowseCount() == 0) {
            m_currentGone = true;
            m_goneWhat.clear();
            m_goneCause = RecordFreeing::otherUser;
            m_goneSilent = false;
            m_goneWasLockedOut = false;
            if (m_goneHandler)
                m_goneHandler();
        }
        return;
    }
    m_lockedOut = false;
    if (m_mode == kEditorModeEditRecord && !TryLock()) {
        m_lockedOut = true;
        m_retryPending = true;
        m_nextRetryMs = NowMs() + kLockRetrySeconds * 1000;
    } else if (m_mode == kEditorModeEditRecord && !ReadCurrentAgain()) {
        return;  // deleted meanwhile: the document freed it, and this model let go
    }
    NoteImageShown();
    LoadControls(*m_current);
    if (m_lockedOut)
        SetReadOnly(true);
}

bool CRecordEditorModel::ReadCurrentAgain()
{
    // Another user may have changed or deleted the record between the
    // refresh and the lock.
    if (!m_doc.IsSharedFile() || !m_table || !m_current)
        return true;
    CDBRecordList::StoredState state = CDBRecordList::StoredState::same;
    if (m_doc.ReadRecordAgain(m_kind, m_current, state) != dbOK)
        return true;  // unreadable now: the save's own check stands guard
    if (state != CDBRecordList::StoredState::gone)
        return true;
    ReleaseLock();
    try {
        m_doc.OnRecordRemovedMessage(m_kind, m_current->GetId());
    } catch (uint32_t) {
        // Not freed: shown read-only, the lock tried again later.
    }
    if (!m_current)
        return false;
    m_lockedOut = true;
    m_retryPending = true;
    m_nextRetryMs = NowMs() + kLockRetrySeconds * 1000;
    return true;
}

void CRecordEditorModel::OnRetryLockTick()
{
    if (!m_retryPending || NowMs() < m_nextRetryMs)
        return;
    m_nextRetryMs = NowMs() + kLockRetrySeconds * 1000;
    if (m_lockHeld || !m_lockedOut || !m_current || m_current->IsBeingEdited())
        return;
    if (!TryLock())
        return;
    try {
        m_table->ReloadRecord(m_current);
    } catch (uint32_t) {
        // Deleted or unreadable meanwhile: stays read-only, lock given back.
        ReleaseLock();
        m_lockedOut = true;
        m_retryPending = false;
        UI().MessageBox("This item can no longer be read from the project file; it was probably deleted by "
                        "another user. It stays read-only.",
                        MsgIcon::exclamation, MsgButtons::ok);
        StateChanged();
        return;
    }
    SetReadOnly(false);
    NoteImageShown();
    LoadControls(*m_current);
    StateChanged();
}

void CRecordEditorModel::NoteImageShown()
{
    m_shownRecord = m_current;
    if (m_current)
        m_shownSum = m_current->GetStoredSum();
}

void CRecordEditorModel::ReleaseLock()
{
    if (!m_lockHeld)
        return;
    if (m_current) {
        // A lock left behind (a busy file) goes at log-out, and is stale
        // to the others once this instance ends.
        if (m_doc.IsSharedFile() && m_doc.GetEngine())
            (void)m_doc.GetEngine()->UnlockRecord(m_kind, m_current->GetId());
        m_current->SetEditor(nullptr);
    }
    m_lockHeld = false;
    m_retryPending = false;
}

bool CRecordEditorModel::EditLockStillHeld()
{
    CDBEngine* engine = m_doc.GetEngine();
    if (!m_doc.IsSharedFile() || !engine || !m_lockHeld || !m_current)
        return true;
    bool locked = false;
    DBRecordLockInfo holder;
    if (engine->GetRecordLock(m_kind, m_current->GetId(), locked, &holder) != 0)
        return true;  // unreadable now: the store's check of the image still refuses another's
    if (locked && holder.slot == engine->GetOwnLoginSlot())
        return true;
    // Lost in a compaction's reopen; free again, it is this window's once
    // more, and the store refuses the save if the record changed meanwhile.
    CUser* user = m_doc.GetCurrentUser();
    if (!locked && engine->LockRecord(m_kind, m_current->GetId(), user ? user->GetId() : 0) == 0)
        return true;
    std::string who;
    if (locked)
        if (auto* person = dynamic_cast<CUser*>(m_doc.FindRecord(kKindUser, holder.userId)))
            person->GetDisplayName(who);
    UI().MessageBox(ShownRecordName() + " is being edited by " + (who.empty() ? std::string("another user") : who) +
                        ". Your changes were not saved; they are still in the window: save again once that user "
                        "is done, or cancel to leave the record as it is.",
                    MsgIcon::exclamation, MsgButtons::ok);
    return false;
}

void CRecordEditorModel::PostRecordChanged(CDBRecord& record)
{
    if (m_doc.IsMultiUser())
        m_doc.PostRecordMessage(1002, m_kind, record.GetId());
}

uint32_t CRecordEditorModel::EditPermission(const CDBRecord& record) const
{
    switch (m_kind) {
    case kKindDefect: return kPermEditDefect;
    case kKindUser: {
        const auto* person = dynamic_cast<const CUser*>(&record);
        return person && person->IsCustomer() ? kPermEditCustomer : kPermEditUser;
    }
    case kKindUserGroup: return kPermEditUserGroup;
    case kKindTestConfig: return kPermEditTestConfig;
    case kKindFilter: return kPermEditFilter;
    case kKindReport: return kPermEditReports;
    case kKindTask: return kPermEditTask;
    default: return 0;
    }
}

DBStatus CRecordEditorModel::CheckLimitsUnderLock(CPermittedAct& act)
{
    // Limits another instance stored are heard first; with the file lock
    // held no new ones can come before the write.
    // The bytes tell the image the form shows: a compaction moves it, a
    // refresh's read of a write that took no lock changes them.
    const uint32_t readAt = m_current->GetStoredAt();
    const uint16_t readSum = m_shownRecord == m_current ? m_shownSum : m_current->GetStoredSum();
    if (!act.HoldAndCatchUp(" Your changes were not saved."))
        return dbNoRecord;
    if (!m_current)
        return dbNoRecord;  // freed by the catch-up: the form tells that
    if (m_current->GetStoredAt() != readAt || m_current->GetStoredSum() != readSum) {
        // Written meanwhile without its lock, and read again just now: as
        // the store's own check would refuse it.
        NameChanger();
        return dbRecordChanged;
    }
    if (LetGoIfHidden())
        return dbNoRecord;
    if (!act.Ask(RightsOfChanges(false), " Your changes were not saved."))
        return dbNoRecord;
    if (!WriteStillAllowed(false))
        return dbNoRecord;
    return dbOK;
}

DBStatus CRecordEditorModel::SaveChanges()
{
    if (!m_current || !m_table)
        return dbOK;
    CPermittedAct act(m_doc, EditPermission(*m_current));
    std::unique_ptr<CHeldFileLock> hold;
    if (m_doc.IsSharedFile() && m_doc.GetEngine()) {
        hold = std::make_unique<CHeldFileLock>(*m_doc.GetEngine());
        if (const uint32_t status = hold->Status()) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Error #%u occured while updating the item in the database. The item was not updated.",
                          unsigned(status));
            UI().MessageBox(WithFailureCause(text), MsgIcon::none, MsgButtons::ok);
            return DBStatus(status);
        }
    }
    if (!EditLockStillHeld())
        return dbRecordLocked;
    if (const DBStatus refused = CheckLimitsUnderLock(act))
        return refused;
    // The image before the edit: a failed update puts it back even when
    // the file cannot be read either (busy), so the windows never show
    // what was not stored. The form keeps the user's edits.
    std::vector<uint8_t> before;
    const bool haveBefore = m_current->SaveToBuffer(before);
    BuildChangeText(*m_current);
    StoreControls(*m_current);
    m_current->Touch();
    const DBStatus status = m_table->UpdateRecord(m_current);
    if (status != dbOK) {
        if (haveBefore) {
            try {
                CMemFile file(std::move(before));
                m_current->ReadFrom(file);
            } catch (...) {
            }
        }
        if (status == dbRecordChanged || status == dbNoRecord) {
            TellChangedMeanwhile();
            return status;
        }
        char text[160];
        std::snprintf(text, sizeof text,
                      "Error #%u occured while updating the item in the database. The item was not updated.",
                      unsigned(status));
        UI().MessageBox(WithFailureCause(text), MsgIcon::none, MsgButtons::ok);
        UpdateFailed(*m_current);
        return status;
    }
    NoteImageShown();
    m_rightsAtSave.clear();
    NotifyChanged(*m_current);
    PostRecordChanged(*m_current);
    return dbOK;
}

void CRecordEditorModel::NeedAtSave(uint32_t right)
{
    if (right && std::find(m_rightsAtSave.begin(), m_rightsAtSave.end(), right) == m_rightsAtSave.end())
        m_rightsAtSave.push_back(right);
}

void CRecordEditorModel::TellChangedMeanwhile()
{
    // Someone wrote the record without its lock (the lock was this
    // window's all along). The refresh reads what the file holds now and
    // who posted it; a deleted record leaves the window as usual.
    UpdateFailed(*m_current);
    NameChanger();
}

std::string CRecordEditorModel::ShownRecordName()
{
    std::string what;
    GetEditModeText(what);
    std::string mode;
    ::GetEditorModeText(m_mode, mode);
    if (what.compare(0, mode.size(), mode) == 0)
        what = what.substr(mode.size());
    if (what.empty())
        what = RecordKindDisplayName(m_kind);
    return what;
}

void CRecordEditorModel::NameChanger()
{
    const uint32_t id = m_current->GetId();
    const std::string what = ShownRecordName();
    m_doc.CatchUpNow();
    if (!m_current || m_current->GetId() != id)
        return;  // gone: the form tells that
    // A second save is the user's choice to write over what is there now.
    NoteImageShown();
    const std::string who = m_doc.LastChangedByName(m_kind, id);
    UI().MessageBox(what + " was changed by " + (who.empty() ? std::string("another user") : who) +
                        " after this window read it, so your changes were not saved. They are still in the "
                        "window: save again to replace that user's changes with yours, or cancel to keep them.",
                    MsgIcon::exclamation, MsgButtons::ok);
}

CDBRecord* CRecordEditorModel::NewRecordForAdd()
{
    return m_table->NewRecord();
}

uint32_t CRecordEditorModel::AddPermission() const
{
    switch (m_kind) {
    case kKindDefect: return kPermAddDefect;
    case kKindUser: {
        const auto* person = dynamic_cast<const CPersonEditorModel*>(this);
        return person && person->IsCustomerEditor() ? kPermAddCustomer : kPermAddUser;
    }
    case kKindUserGroup: return kPermAddUserGroup;
    case kKindTestConfig: return kPermAddTestConfig;
    case kKindFilter: return kPermAddFilter;
    case kKindReport: return kPermAddReports;
    case kKindTask: return kPermAddTask;
    default: return 0;
    }
}

bool CRecordEditorModel::AddAllowedUnderLock(CPermittedAct& act)
{
    // The form may have stood open for long: rights another instance
    // stored meanwhile are heard now, and none can come before the write.
    return act.Pass(RightsOfChanges(true), " The item was not added.") && WriteStillAllowed(true);
}

bool CRecordEditorModel::TakeBackAdd(CDBRecord& record)
{
    const DBStatus status = m_table->DeleteRecord(&record, false);
    if (status == dbOK)
        return true;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Error #%u occured while taking the incomplete item out of the database again: it stays added.",
                  unsigned(status));
    UI().MessageBox(WithFailureCause(text), MsgIcon::none, MsgButtons::ok);
    return false;
}

bool CRecordEditorModel::OnAdd(bool modal)
{
    if (m_mode == kEditorModeViewRecord)
        return !modal;
    if (!Validate())
        return false;
    if (m_mode == kEditorModeEditRecord) {
        if (m_lockedOut)
            return false;
        if (HasChanged() && SaveChanges() != dbOK)
            return false;
        ReleaseLock();
        return !modal;
    }
    if (!m_table)
        return false;
    // The rights are asked and the record stored under one hold of the
    // file lock.
    CPermittedAct act(m_doc, AddPermission());
    std::unique_ptr<CHeldFileLock> hold;
    if (m_doc.IsSharedFile() && m_doc.GetEngine()) {
        uint32_t status = 0;
        hold = HoldFileLockAsking(*m_doc.GetEngine(), status);
        if (status) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Error #%u occured while adding the item to the database. The item was not added.",
                          unsigned(status));
            UI().MessageBox(WithFailureCause(text), MsgIcon::none, MsgButtons::ok);
            return false;
        }
    }
    if (!AddAllowedUnderLock(act)) {
        StateChanged();
        return false;
    }
    CDBRecord* record = NewRecordForAdd();
    if (!record)
        return false;
    m_current = record;
    m_currentIsNew = true;
    StoreControls(*record);
    PrepareNewRecord(*record);
    record->SetCreated(GetCurrentDateTime());
    DBStatus status = m_table->AddRecord(record);
    bool completed = status == dbOK && CompleteAdd(*record);
    if (status == dbOK && !completed && !TakeBackAdd(*record))
        completed = true;  // in the file all the same: shown as added
    AddAttempted();
    hold.reset();
    if (status != dbOK || !completed) {
        if (status != dbOK) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Error #%u occured while adding the item to the database. The item was not added.",
                          unsigned(status));
            UI().MessageBox(WithFailureCause(text), MsgIcon::none, MsgButtons::ok);
        }
        AddFailed(*record);
        delete record;
        m_current = nullptr;
        m_currentIsNew = false;
        StateChanged();
        return false;
    }
    m_currentIsNew = false;
    m_rightsAtSave.clear();
    NotifyAdded(*record);
    AfterAdd(*record);
    ResetForNextRecord();
    m_current = nullptr;
    StateChanged();
    return m_mode == kEditorModeAddClose && !modal;
}

bool CRecordEditorModel::OnClose(bool modal)
{
    if (m_mode == kEditorModeEditRecord)
        ReleaseLock();
    return !modal;
}

void CRecordEditorModel::OnNext()
{
    if (m_index >= BrowseCount())
        return;
    if (m_mode == kEditorModeEditRecord) {
        // Saved as OK saves it: refused input keeps the form where it is.
        if (m_lockHeld && HasChanged() && (!Validate() || SaveChanges() != dbOK))
            return;
        ReleaseLock();
    }
    ++m_index;
    LoadCurrentRecord();
    StateChanged();
}

void CRecordEditorModel::OnPrevious()
{
    if (m_index <= 1)
        return;
    if (m_mode == kEditorModeEditRecord) {
        // Saved as OK saves it: refused input keeps the form where it is.
        if (m_lockHeld && HasChanged() && (!Validate() || SaveChanges() != dbOK))
            return;
        ReleaseLock();
    }
    --m_index;
    LoadCurrentRecord();
    StateChanged();
}

// ---- records the document frees

void CRecordEditorModel::ListenToMessage(uint32_t message, uintptr_t argument)
{
    if (message == kMsgFreeingAllRecords) {
        // The project closes with its windows: nothing to tell.
        LetGoOfCurrent(false);
        if (m_browse && m_browse->GetCount() > 0)
            m_browse->RemoveItemsAt(m_browse->GetCount(), 1);
        m_index = 1;
        m_table = nullptr;
        return;
    }
    if (message == kMsgLimitsChanged) {
        DropHidden();
        return;
    }
    // A record deleted here stays in memory, but the editor shows it no
    // more than one that is freed.
    if (message != kMsgFreeingRecord && message != kMsgRecordDeleted)
        return;
    auto* record = reinterpret_cast<CDBRecord*>(argument);
    if (!record || (m_currentIsNew && record == m_current))
        return;
    const bool current = record == m_current;
    const uint32_t before = BrowseCount();
    DropFromBrowse(record);
    if (current)
        LetGoOfCurrent(true);
    if ((current || BrowseCount() != before) && m_goneHandler)
        m_goneHandler();
}

bool CRecordEditorModel::MayStillShow(CDBRecord& record) const
{
    if (m_kind == kKindDefect)
        if (auto* defect = dynamic_cast<CDefect*>(&record))
            return MaySeeDefect(m_doc, *defect);
    const auto* person = dynamic_cast<const CUser*>(&record);
    const uint32_t view = KindViewPermission(m_kind, person && person->IsCustomer());
    return !view || m_doc.IsAllowed(view);
}

void CRecordEditorModel::DropHiddenOthers()
{
    for (uint32_t i = BrowseCount(); i >= 1; --i) {
        void* item = nullptr;
        m_browse->GetAt(i, &item);
        auto* record = static_cast<CDBRecord*>(item);
        if (record && record != m_current && !MayStillShow(*record)) {
            m_browse->RemoveItemsAt(1, i);
            if (i < m_index)
                --m_index;
        }
    }
}

void CRecordEditorModel::DropHidden()
{
    const uint32_t before = BrowseCount();
    DropHiddenOthers();
    const bool current = m_current && !m_currentIsNew && !MayStillShow(*m_current);
    if (current) {
        DropFromBrowse(m_current);
        LetGoOfCurrent(true);
        m_goneCause = RecordFreeing::hidden;
        m_goneSilent = false;
    }
    if ((current || BrowseCount() != before) && m_goneHandler)
        m_goneHandler();
}

bool CRecordEditorModel::LetGoIfHidden()
{
    if (!m_current || m_currentIsNew || MayStillShow(*m_current))
        return false;
    // Left as a hidden record is at the timer's check, with every other
    // one the limits now hide: the window goes on to one it may show, or
    // closes, in one step.
    DropHiddenOthers();
    DropFromBrowse(m_current);
    LetGoOfCurrent(true);
    m_goneCause = RecordFreeing::hidden;
    m_goneSilent = false;
    if (m_goneHandler)
        m_goneHandler();
    return true;
}

void CRecordEditorModel::DropFromBrowse(CDBRecord* record)
{
    for (uint32_t i = BrowseCount(); i >= 1; --i) {
        void* item = nullptr;
        m_browse->GetAt(i, &item);
        if (item != record)
            continue;
        m_browse->RemoveItemsAt(1, i);
        if (i < m_index)
            --m_index;
    }
}

void CRecordEditorModel::LetGoOfCurrent(bool tell)
{
    if (!m_current || m_currentIsNew)
        return;
    if (tell) {
        // The title's noun (and the record's own name) while it still exists.
        std::string title, mode;
        GetEditModeText(title);
        ::GetEditorModeText(m_mode, mode);
        m_goneWhat = title.compare(0, mode.size(), mode) == 0 ? title.substr(mode.size()) : title;
        if (m_goneWhat.empty())
            m_goneWhat = RecordKindDisplayName(m_kind);
        if (m_kind != kKindDefect && m_kind != kKindTask) {
            std::string name;
            m_current->GetName(name);
            if (!name.empty())
                m_goneWhat += " \"" + name + "\"";
        }
        m_goneCause = m_doc.GetFreeingCause();
        m_goneWasLockedOut = m_lockedOut;
        m_currentGone = true;
        // Deleted by this user: the window just follows, without a word.
        m_goneSilent = m_goneCause == RecordFreeing::deletedHere;
    }
    // Still alive while it is announced: the lock goes with it.
    ReleaseLock();
    m_current = nullptr;
    m_lockedOut = false;
    m_retryPending = false;
}

bool CRecordEditorModel::CanGoOn() const
{
    return (m_mode == kEditorModeEditRecord || m_mode == kEditorModeViewRecord) && BrowseCount() > 0;
}

std::string CRecordEditorModel::GoneNotice() const
{
    if (!m_currentGone || m_goneSilent)
        return {};
    std::string text = m_goneWhat.empty() ? std::string("The item shown") : m_goneWhat;
    if (m_goneCause == RecordFreeing::hidden && LoginDeleted())
        return {};  // the box about the deleted login says why, for every window
    if (m_goneCause == RecordFreeing::hidden) {
        // Its unsaved changes cannot be kept: saving would write a record
        // the user may no longer see.
        text += " is no longer among the records your user group lets you see.";
        text += CanGoOn() ? " This window goes on to the next one" : " This window closes";
        text += m_mode == kEditorModeEditRecord && !m_goneWasLockedOut
                    ? "; the changes to it that were not saved are lost."
                    : ".";
        return text;
    }
    switch (m_goneCause) {
    case RecordFreeing::otherUser: text += " was deleted by another user."; break;
    case RecordFreeing::compaction: text += " was removed from the project file when it was compacted."; break;
    default: text += " was deleted."; break;
    }
    // An edit the window held goes with the record: said, as a save that
    // found it gone must never pass for one that stored it.
    if (CanGoOn() && m_goneWasLockedOut)
        text += " This window stops waiting for it and goes on to the next one.";
    else if (CanGoOn())
        text += m_mode == kEditorModeEditRecord
                    ? " This window goes on to the next one; the changes to it that were not saved are lost."
                    : " This window goes on to the next one.";
    else
        text += m_goneWasLockedOut ? " This window stops waiting for it and closes."
                                   : " This window closes without saving.";
    return text;
}

bool CRecordEditorModel::LoginDeleted() const
{
    const CUser* user = m_doc.GetCurrentUser();
    return user && user->IsDeleted();
}

bool CRecordEditorModel::GoOnAfterGone()
{
    m_currentGone = false;
    if (!CanGoOn())
        return false;
    if (m_index > BrowseCount())
        m_index = BrowseCount();
    LoadCurrentRecord();
    StateChanged();
    return m_current != nullptr;
}
