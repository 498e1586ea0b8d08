// What every record editor does apart from its window: the mode and its
// buttons, stepping through the browse list, the record's edit lock with
// its retry, and the Add and Save paths. The record kinds fill in the
// steps; the Qt form mirrors the state.
#pragma once

#include "store/Broadcaster.h"
#include "store/DBStatus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDBDoc;
class CDBRecord;
class CDBRecordList;
class CItemArray;
class CPermittedAct;
class CRecordFrame;
enum class RecordFreeing : uint8_t;  // app/DBDoc.h

constexpr uint16_t kEditorModeAddReset = 0;
constexpr uint16_t kEditorModeEditRecord = 1;
constexpr uint16_t kEditorModeViewRecord = 2;
constexpr uint16_t kEditorModeAddClose = 3;

constexpr uint32_t kLockRetrySeconds = 10;

// Captions and tool tips of the Close and Add buttons by mode.
struct EditorModeLook {
    const char* closeCaption;
    const char* closeTip;
    bool closeShown;
    const char* addCaption;
    const char* addTip;
};
EditorModeLook GetEditorModeLook(uint16_t mode);
// "Add ", "Edit ", "View " (trailing blank) or empty.
void GetEditorModeText(uint16_t mode, std::string& text);

// Listens to the document: a record it holds (the current one, one of the
// browse list) that the document frees or that is deleted leaves the
// model at once; when it was the current one, the window is told to show
// GoneNotice().
class CRecordEditorModel : public CListener {
public:
    CRecordEditorModel(CDBDoc& doc, uint32_t kind, CDBRecordList* table);
    // Releases a held lock.
    virtual ~CRecordEditorModel();
    CRecordEditorModel(const CRecordEditorModel&) = delete;
    CRecordEditorModel& operator=(const CRecordEditorModel&) = delete;

    // The permission that opening in the mode needs (add, edit, view).
    static uint32_t PermissionForMode(uint16_t mode, uint32_t addPerm, uint32_t editPerm, uint32_t viewPerm);

    // Takes the browse list over (1-based index; none for the add modes);
    // modes 1 and 2 load the current record, mode 3 prepares a new one.
    void Init(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index);

    uint16_t GetMode() const { return m_mode; }
    CDBDoc& Doc() const { return m_doc; }
    CDBRecordList* Table() const { return m_table; }
    uint32_t Kind() const { return m_kind; }
    CDBRecord* Current() const { return m_current; }
    uint32_t BrowseIndex() const { return m_index; }
    uint32_t BrowseCount() const;
    bool LockHeld() const { return m_lockHeld; }
    bool LockedOut() const { return m_lockedOut; }
    bool RetryPending() const { return m_retryPending; }
    // The window that the record names as its editor while the lock is held.
    void SetFrame(CRecordFrame* frame) { m_frame = frame; }
    CRecordFrame* Frame() const { return m_frame; }

    // Buttons as the state decides.
    bool NavigationShown() const;
    bool PreviousEnabled() const { return NavigationShown() && m_index > 1; }
    bool NextEnabled() const { return NavigationShown() && m_index < BrowseCount(); }
    bool LockedByShown() const { return m_mode == kEditorModeEditRecord && m_lockedOut; }
    bool AddEnabled() const { return !m_lockedOut; }

    // The commands; each answers whether the window should close (never
    // for a modal frame).
    bool OnAdd(bool modal);
    bool OnClose(bool modal);
    void OnNext();
    void OnPrevious();
    // The save path; 0 or the table's status (already told to the user).
    DBStatus SaveChanges();
    void LoadCurrentRecord();
    // The application's one-second tick: retries a refused lock every 10 s.
    void OnRetryLockTick();
    void ReleaseLock();

    // The record kinds' steps.
    virtual void LoadControls(CDBRecord& record) = 0;
    virtual void StoreControls(CDBRecord& record) = 0;
    virtual void InitNewRecord() = 0;
    virtual void ResetForNextRecord() = 0;
    virtual bool Validate() = 0;
    // The field a refused Validate is about, for the window to put the
    // focus in: kFieldFirst, a kind's own number, or kFieldNone.
    static constexpr int kFieldNone = -1;
    static constexpr int kFieldFirst = 0;
    int InvalidField() const { return m_invalidField; }
    void ClearInvalidField() { m_invalidField = kFieldNone; }
    virtual void NotifyChanged(CDBRecord& record) = 0;
    virtual void NotifyAdded(CDBRecord& record) = 0;
    virtual bool HasChanged() = 0;
    // Under the file lock of an add or a save, the file caught up with and
    // the add's or save's own permission granted: the further rights and
    // records the kind's write needs as the file holds them now; false
    // (told, nothing written) when one is gone.
    virtual bool WriteStillAllowed(bool adding) { return true; }
    // The rights of the fields the add or save changes, beyond the kind's
    // own Add or Edit permission, which the write's gate asks with it
    // (app/WriteGate.h): a field a right governs, the actions kept for the
    // save (NeedAtSave).
    virtual std::vector<uint32_t> RightsOfChanges(bool adding) { return m_rightsAtSave; }
    // A change the form keeps until the save that the right governs (a
    // workflow action run in the editor); asked again by the save's gate.
    void NeedAtSave(uint32_t right);
    // Right after the table stored a new record, still under the file
    // lock: what the kind stores with it; false (told) takes the record
    // back out of the file.
    virtual bool CompleteAdd(CDBRecord& record) { return true; }
    virtual void AfterAdd(CDBRecord& record) {}
    // Multi-user projects: tells the other users (message 1002).
    virtual void PostRecordChanged(CDBRecord& record);
    // The record Add fills and stores; the table's new record unless a kind
    // makes its own (the report editor, by type).
    virtual CDBRecord* NewRecordForAdd();
    virtual void PrepareNewRecord(CDBRecord& record) {}
    // Right after the table's add, stored or not: ends what PrepareNewRecord
    // holds for it.
    virtual void AddAttempted() {}
    // Undoes what PrepareNewRecord and StoreControls did for a new record
    // that could not be stored.
    virtual void AddFailed(CDBRecord& record) {}
    // The same for a changed record that could not be stored (it has its
    // old image back).
    virtual void UpdateFailed(CDBRecord& record) {}
    virtual void BuildChangeText(CDBRecord& record) {}
    virtual void SetReadOnly(bool readOnly) {}
    // The window refreshes its buttons and title.
    virtual void StateChanged() {}
    // The Close and Add buttons' look in the mode (a kind may relabel).
    virtual EditorModeLook GetLook() const { return GetEditorModeLook(m_mode); }
    // The window title: the mode word and the kind's name.
    virtual void GetEditModeText(std::string& text) const { ::GetEditorModeText(m_mode, text); }

    // The document's freeing of records (the form turns a gone current
    // record into its notice).
    void ListenToMessage(uint32_t message, uintptr_t argument) override;
    // Called from within the freeing (so only to schedule the notice or
    // redraw the buttons) when the current record went or the browse list
    // lost records.
    void SetGoneHandler(std::function<void()> handler) { m_goneHandler = std::move(handler); }
    // The current record went (freed, or deleted anywhere): the text to
    // tell the user once (empty when this user deleted it), and whether
    // the browse list has a record to go on to.
    bool CurrentGone() const { return m_currentGone; }
    std::string GoneNotice() const;
    bool CanGoOn() const;
    // After the notice: clears it; shows the browse list's record at the
    // index when CanGoOn() (true), else the window closes (false).
    bool GoOnAfterGone();

protected:
    // Validate's refusals name their field.
    bool Refuse(int field)
    {
        m_invalidField = field;
        return false;
    }
    // Takes the current record's lock (mode 1); true when the form got it.
    bool TryLock();
    // With the lock just taken: the record as the file holds it now; false
    // when it was deleted meanwhile (the document freed it as another
    // user's delete, and the model let go of it).
    bool ReadCurrentAgain();
    uint64_t NowMs() const;

    CDBDoc& m_doc;
    uint32_t m_kind;
    CDBRecordList* m_table;
    uint16_t m_mode = kEditorModeViewRecord;
    CDBRecord* m_current = nullptr;
    std::unique_ptr<CItemArray> m_browse;
    uint32_t m_index = 1;
    bool m_lockHeld = false;
    int m_invalidField = kFieldNone;
    bool m_lockedOut = false;
    bool m_retryPending = false;
    uint64_t m_nextRetryMs = 0;
    CRecordFrame* m_frame = nullptr;
    bool m_currentIsNew = false;  // the add path's record, not yet the table's
    std::vector<uint32_t> m_rightsAtSave;  // NeedAtSave, since the record was loaded or stored

private:
    // A save refused because the file held another image than the one
    // read (or none): the user is told who changed it.
    void TellChangedMeanwhile();
    // The refresh, then the user told who wrote the record meanwhile.
    void NameChanger();
    // The record as the window's title names it, without the mode.
    std::string ShownRecordName();
    // In a shared project the edit lock is still this window's (taken
    // again when free); false, said, when another instance holds it now
    // (it took the lock while a compaction here reopened the file).
    bool EditLockStillHeld();
    // The checksum of the image the form shows: a save over another one is
    // refused, also when a refresh or a compaction read the record again
    // since (a write that took no lock).
    void NoteImageShown();
    const CDBRecord* m_shownRecord = nullptr;
    uint16_t m_shownSum = 0;
    void DropFromBrowse(CDBRecord* record);
    void LetGoOfCurrent(bool tell);
    // The user's limits changed: the records they may no longer see leave
    // the browse list, and the current one goes as a freed one does.
    bool MayStillShow(CDBRecord& record) const;
    void DropHidden();
    // The records of the browse list but the current one that the user may
    // no longer see leave it.
    void DropHiddenOthers();
    // A current record the user may no longer see goes as a hidden one
    // (the window is told); true when it went.
    bool LetGoIfHidden();
    // The permission a save of the record needs (0: none asked).
    uint32_t EditPermission(const CDBRecord& record) const;
    // The one an add of the kind needs (0: none asked).
    uint32_t AddPermission() const;
    // Before an add, under the file lock: the file caught up with and the
    // add still allowed; false when refused (told).
    bool AddAllowedUnderLock(CPermittedAct& act);
    // A record the table stored but the kind could not complete leaves
    // the file again; false when it could not (it stays, announced).
    bool TakeBackAdd(CDBRecord& record);
    // Before a save, under the file lock: the limits caught up with, the
    // record still shown and editable; else the status (already told).
    DBStatus CheckLimitsUnderLock(CPermittedAct& act);

    bool m_currentGone = false;
    std::string m_goneWhat;  // "Defect #12", "User Group \"Testers\""
    RecordFreeing m_goneCause{};
    bool m_goneWasLockedOut = false;
    bool m_goneSilent = false;
    // The logged-in user was deleted by another user (told in a box of its own).
    bool LoginDeleted() const;
    std::function<void()> m_goneHandler;
};
