// The defect editor's state apart from its window: the values of the
// form's fields, the working copies of the reported-by entries, the history
// events, the notify ids and the removed attachments; loading, storing,
// change detection, automatic assignment and numbering.
#pragma once

#include "app/RecordEditorModel.h"
#include "foundation/Dates.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAttachment;
class CHeldFileLock;
class CDefect;
class CDefectEvent;
class CReportedBy;

constexpr uint32_t kPermAddDefect = 1;
constexpr uint32_t kPermViewDefect = 2;
constexpr uint32_t kPermEditDefect = 3;
constexpr uint32_t kPermEditClosedDefects = 39;

// The defect's own fields as the form shows them. Texts keep CR line ends.
struct DefectFormValues {
    uint32_t type = 0, priority = 0, severity = 0, product = 0, component = 0, disposition = 0;
    uint32_t enteredBy = 0;
    uint32_t dateEntered = kDateNotSet;
    bool duplicate = false;
    bool duplicateShown = false;
    std::string summary, reference, workaround;
};

// The reported-by pane. configLine: the "Computer Config:" line (0 the
// reporter's computer, 1 a standard configuration, -1 none: kind 3).
struct ReportPaneValues {
    uint32_t reporter = 0;
    uint32_t dateFound = kDateNotSet;
    std::string version, description, steps, otherHardware;
    uint32_t reproduced = 0;
    int configLine = 0;
    uint32_t standardConfig = 0;
};

class CDefectEditorModel : public CRecordEditorModel {
public:
    explicit CDefectEditorModel(CDBDoc& doc);
    ~CDefectEditorModel() override;

    DefectFormValues& Values() { return m_values; }
    ReportPaneValues& Pane() { return m_pane; }
    uint16_t GetStatus() const { return m_status; }
    const std::string& StatusLine() const { return m_statusLine; }
    bool ListsChanged() const { return m_listsChanged; }
    bool ReadOnly() const { return m_readOnly; }
    const std::string& ChangeText() const { return m_changeText; }
    const std::string& RememberedVersion() const { return m_rememberedVersion; }
    // The last numbering failure's note for the status bar (empty: none).
    const std::string& NumberingNote() const { return m_numberingNote; }
    const std::vector<uint32_t>& NotifyIds() const { return m_notifyIds; }
    std::vector<uint32_t>& NotifyIds() { return m_notifyIds; }
    size_t EventCount() const { return m_events.size(); }
    const CDefectEvent* Event(size_t index) const { return m_events[index].get(); }
    CDefectEvent* Event(size_t index) { return m_events[index].get(); }
    // Into the history before the first event dated later; its 0-based row.
    size_t AddEventToHistory(std::unique_ptr<CDefectEvent> event);
    void RemoveEvent(size_t index);
    // The status and its line again from the history's events.
    void UpdateStatusLine();
    void SetListsChanged() { m_listsChanged = true; }
    // Out of the entry; its stored data goes once the defect is stored.
    void RemoveAttachment(CReportedBy& entry, CAttachment* attachment);
    size_t RemovedAttachmentCount() const { return m_removedAttachments.size(); }
    // The window title: mode text, "Defect" or "Defect #" and the number.
    void GetEditModeText(std::string& text) const override;

    // --- reported-by entries (1-based)
    int EntryCount() const { return int(m_entries.size()); }
    int CurrentEntry() const { return m_currentEntry; }
    CReportedBy* Entry(int index) const;
    CReportedBy* GetCurrentReportedBy() const { return Entry(m_currentEntry); }
    // The "Current Report:" line of an entry.
    std::string EntryLine(const CReportedBy& entry) const;
    // The spin's position for the current entry (its arrows run the other way).
    int SpinPosition() const { return EntryCount() - m_currentEntry + 1; }
    // Dated now; with fillFromLogin in a shared project, reported by the
    // logged-in user with the user's contact.
    std::unique_ptr<CReportedBy> NewReportedByEntry(bool fillFromLogin) const;
    void ShowReportedBy(int index);   // pane from the entry (empty pane when none)
    void StoreReportedBy(int index);  // pane into the entry
    bool HasReportChanged(const CReportedBy& entry) const;
    // While the window fills the pane, nothing is stored.
    void SetFilling(bool filling) { m_filling = filling; }
    bool IsFilling() const { return m_filling; }
    void SelectEntry(int index);  // stores the current entry, shows the other
    void NewEntry();
    void RemoveEntry();
    // The configuration kind line changed.
    void ConfigLineChanged(int line);

    // --- CRecordEditorModel
    void LoadControls(CDBRecord& record) override;
    void StoreControls(CDBRecord& record) override;
    void InitNewRecord() override;
    void ResetForNextRecord() override;
    // Also refuses a new or changed event naming a person who went
    // (FindLostEventPerson), with kFieldHistory and the event's row.
    bool Validate() override;
    static constexpr int kFieldType = 1;
    static constexpr int kFieldHistory = 2;
    size_t RefusedEventRow() const { return m_refusedEventRow; }
    void NotifyChanged(CDBRecord& record) override;
    void NotifyAdded(CDBRecord& record) override;
    bool HasChanged() override;
    void AfterAdd(CDBRecord& record) override;
    void PostRecordChanged(CDBRecord& record) override;
    void PrepareNewRecord(CDBRecord& record) override;
    void AddFailed(CDBRecord& record) override;
    void AddAttempted() override;
    void UpdateFailed(CDBRecord& record) override;
    void BuildChangeText(CDBRecord& record) override;
    void SetReadOnly(bool readOnly) override;
    // Beside the workflow's Close, the window's button is always Cancel;
    // each has a letter of its own.
    EditorModeLook GetLook() const override;

    // The new defect's first entry (modes 0 and 3), given the remembered version.
    void StartNewDefectEntries();

    // The first event of the history added or changed in this window that
    // names a person no longer in the project (deleted here or by another
    // user meanwhile): the refusal's text, naming the person and the
    // event, and the event's row. Empty text when every such person is
    // still there. Events as loaded are not asked: they were stored so.
    struct LostEventPerson {
        std::string text;
        size_t row = 0;
    };
    LostEventPerson FindLostEventPerson() const;
    // Also keeps the names of persons that go, for the refusal above.
    void ListenToMessage(uint32_t message, uintptr_t argument) override;

private:
    // scratch: a comparison copy; no attachment data is written or removed.
    void StoreInto(CDefect& defect, bool scratch);
    void AutoAssign(CDefect& defect);
    // New attachment data is stored before the defect is written; once the
    // write succeeded, removed data goes and asked-for sources are deleted;
    // when it failed, the data stored for it goes again.
    void StoreNewAttachments();
    void CommitAttachments();
    void RollBackAttachments();
    void FreeEntries();
    void ClearPane();

    DefectFormValues m_values;
    ReportPaneValues m_pane;
    uint16_t m_status = 1;
    std::string m_statusLine = "New";
    std::vector<std::unique_ptr<CReportedBy>> m_entries;
    int m_currentEntry = 1;
    std::vector<std::unique_ptr<CAttachment>> m_removedAttachments;
    std::vector<CAttachment*> m_storedThisSave;  // in the working entries
    bool m_listsChanged = false;
    uint32_t m_assigneeBeforeSave = 0;
    std::vector<std::unique_ptr<CDefectEvent>> m_events;
    // Serial and person of each event as LoadControls found it.
    std::vector<std::pair<uint32_t, uint32_t>> m_loadedEvents;
    // Persons freed or deleted while the window was open, by id.
    std::map<uint32_t, std::string> m_goneNames;
    size_t m_refusedEventRow = 0;
    std::string m_rememberedVersion;
    std::vector<uint32_t> m_notifyIds;
    std::string m_changeText;
    std::string m_numberingNote;
    // The file lock from taking the new defect's number to storing it.
    std::unique_ptr<CHeldFileLock> m_numberHold;
    bool m_filling = false;
    bool m_numbersEnded = false;  // the counter gave the last number before this add
    bool m_readOnly = false;
};
