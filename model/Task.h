// The workbook: each user's to-do list. Reminders are 'task' records that
// users write for themselves; defect entries stand for the undeleted
// defects assigned to the logged-in user, live only in memory under
// temporary ids and take their texts from their defect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/LongText.h"
#include "store/DBRecord.h"
#include "store/TypedRecordList.h"

class CDBDocBase;
class CDefect;
class CFile;
class CItemArray;
class CPageContext;
class CUser;

// Statuses; texts are strings 23400 + status - 1.
constexpr uint16_t kTaskStatusOnHold = 1;
constexpr uint16_t kTaskStatusOpen = 2;
constexpr uint16_t kTaskStatusDone = 3;
constexpr uint16_t kTaskStatusTextBase = 23400;

// Kinds; texts are strings 23500 + kind - 1. A fresh task has kind 0 (no
// text); the task editor makes the tasks users add reminders.
constexpr uint16_t kTaskKindDefect = 1;
constexpr uint16_t kTaskKindReminder = 2;
constexpr uint16_t kTaskKindNotification = 3;
constexpr uint16_t kTaskKindTextBase = 23500;

// The task list shows a task of this scope only to the person it is
// assigned to; every task the system makes has it.
constexpr uint16_t kTaskScopeAssignee = 3;

class CTaskRecord : public CDBRecord {
public:
    static constexpr uint16_t kVersion = 1;
    static constexpr size_t kSummaryMax = 255;
    static constexpr size_t kVersionNeededMax = 35;

    // Field ids of GetFieldText, also the task list's columns 1..7.
    enum Field : uint16_t {
        kFieldStatus = 1,
        kFieldType,
        kFieldPriority,
        kFieldSummary,
        kFieldDueBy,
        kFieldDateEntered,
        kFieldAssignedTo,
        kFieldCount = kFieldAssignedTo,
    };

    // Status open, kind 0, priority 1, due date not set, entered now,
    // scope 3, no defect.
    explicit CTaskRecord(CDBDocBase* owner);
    // The same defaults, then the stored image read from the bytes (which
    // stay the caller's).
    CTaskRecord(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    ~CTaskRecord() override;
    CTaskRecord(const CTaskRecord&) = delete;
    CTaskRecord& operator=(const CTaskRecord&) = delete;

    // A new task through the stored form; the defect is not copied.
    std::unique_ptr<CTaskRecord> Clone() const;

    // Stored form version 1. An image of another version, or one that
    // cannot be read whole, leaves the defaults. File errors on the
    // deleted mark go on to the caller.
    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    bool SaveToBuffer(std::vector<uint8_t>& image) const override;

    // Fields 1..7 (text emptied first); false for other ids.
    bool GetFieldText(uint16_t field, std::string& text, CLongText* longText) const override;
    // A defect entry renders its defect.
    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteDetailText(CFile& file) const override;

    uint16_t GetStatus() const { return m_status; }
    void SetStatus(uint16_t status) { m_status = status; }
    uint16_t GetKind() const { return m_kind; }
    void SetKind(uint16_t kind) { m_kind = kind; }
    // Text of the status / kind; empty outside their ranges.
    void GetStatusText(std::string& text) const;
    void GetKindText(std::string& text) const;

    // Cut to 255 bytes.
    void SetSummary(std::string_view text);
    // The stored summary itself (empty in a defect entry).
    const std::string& GetOwnSummary() const { return m_summary; }
    // A defect entry: "#", the defect's number, " - " and its summary; a
    // reminder: its summary.
    void GetSummary(std::string& text) const;

    // Cut to 35 bytes.
    void SetVersionNeeded(std::string_view text);
    void GetVersionNeeded(std::string& text) const { text = m_versionNeeded; }
    const std::string& GetVersionNeeded() const { return m_versionNeeded; }

    void SetDescription(const std::string& text) { m_description.SetString(text); }
    CLongText& GetDescription() { return m_description; }
    const CLongText& GetDescription() const { return m_description; }

    uint32_t GetDueDate() const { return m_dueDate; }
    void SetDueDate(uint32_t date) { m_dueDate = date; }
    uint32_t GetDateEntered() const { return m_dateEntered; }
    void SetDateEntered(uint32_t date) { m_dateEntered = date; }
    uint32_t GetReservedValue() const { return m_reserved; }
    void SetReservedValue(uint32_t value) { m_reserved = value; }
    uint16_t GetScope() const { return m_scope; }
    void SetScope(uint16_t scope) { m_scope = scope; }

    // A defect entry: the defect's; a reminder: its own.
    uint32_t GetPriorityId() const;
    uint32_t GetOwnPriorityId() const { return m_priority; }
    void SetPriorityId(uint32_t id) { m_priority = id; }
    // Name of the priority value, or "<not set>".
    void GetPriorityName(std::string& text) const;

    // The held person id (0 = nobody; a defect entry holds none).
    uint32_t GetAssignedId() const { return m_assigned; }
    void SetAssignedId(uint32_t id) { m_assigned = id; }
    // A defect entry: the defect's assignee; a reminder: the person of
    // the held id in the person table. None for nobody or no such person.
    CUser* GetAssignedUser() const;

    // The defect a defect entry stands for; none for reminders. Never
    // stored.
    CDefect* GetDefect() const { return m_defect; }
    void SetDefect(CDefect* defect) { m_defect = defect; }
    bool IsDefectEntry() const { return m_defect != nullptr; }

private:
    CDBDocBase* Doc() const;
    void InitFields();

    uint16_t m_status = kTaskStatusOpen;
    uint16_t m_kind = 0;
    uint32_t m_priority = 1;
    std::string m_summary;
    CLongText m_description;
    uint32_t m_dueDate = 0xFFFFFFFF;
    uint32_t m_dateEntered = 0xFFFFFFFF;
    std::string m_versionNeeded;
    uint32_t m_assigned = 0;
    uint32_t m_reserved = 0;
    uint16_t m_scope = kTaskScopeAssignee;
    CDefect* m_defect = nullptr;
};

// The next temporary id of a defect entry: 0xFFFFFFFE, 0xFFFFFFFD, ...
// (0xFFFFFFFF means "no record"). Process-wide.
uint32_t NextTemporaryTaskId();

class CTaskTable : public TDBRecordList<CTaskRecord> {
public:
    // Kind 'task', sorted by kind.
    explicit CTaskTable(CDBDocBase* owner);
    ~CTaskTable() override;

    // Primary field, then the secondary one, or the kind when there is no
    // secondary; descending flips it.
    int CompareItems(void* a, void* b) override;
    // Columns 1..7 "Status" .. "Assigned to"; no names through
    // GetFieldName.
    uint16_t GetFieldCount() override;
    void GetFieldInfo(uint16_t field, FieldDescriptor& descriptor) override;
    int CompareField(uint16_t field, CDBRecord* a, CDBRecord* b) override;

    // Defect entries of a person (null: the logged-in person; nothing when
    // there is none). Nothing is written to the file. Entries taken out are
    // announced with NotifyRecordRemoved and freed after that.
    // Replaces every defect entry by one per undeleted defect assigned to
    // the person that the person's group lets the person see (none without
    // View Defects), then sorts.
    void RebuildDefectTasks(CUser* person);
    // A new entry unless the defect has one or is not one of the person's
    // (assigned, not deleted, seen by the group's limits).
    void AddDefect(CDefect* defect, CUser* person);
    // The entry follows the defect's assignment and the group's limits; a
    // deleted defect loses it.
    void UpdateDefect(CDefect* defect, CUser* person);
    // The defect is going away: its entry goes too.
    void RemoveDefect(CDefect* defect, CUser* person);
    // The entry standing for the defect, or none.
    CTaskRecord* FindDefectEntry(const CDefect* defect);

    // Opens the task editor on the user's reminders and/or the defect
    // editor on the user's defect entries (mode 1 edit, 2 view). Takes the
    // selection (pointers to entries of this table) over and deletes it.
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> selection);

private:
    CDBDocBase* Doc() const;
    CUser* ResolvePerson(CUser* person) const;
    // Defect entries are listed only with View Defects.
    bool MayListDefects() const;
    // Assigned to the person, not deleted, and one the person may see.
    bool IsListedDefect(const CDefect& defect, const CUser& person) const;
    void DropEntry(CTaskRecord* entry);
};
