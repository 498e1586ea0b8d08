// The to-do editor's state: a task's fields as the form shows them, the
// task kind it edits (to-do or notification), validation and storing.
#pragma once

#include "app/RecordEditorModel.h"
#include "foundation/Dates.h"

constexpr uint32_t kPermAddTask = 42;
constexpr uint32_t kPermViewTask = 43;
constexpr uint32_t kPermEditTask = 44;

struct TaskValues {
    std::string summary, version, description;  // description with CR line ends
    uint32_t priority = 0;
    bool done = false;
    uint32_t dateEntered = kDateNotSet;
    uint32_t dueDate = kDateNotSet;
};

class CTaskEditorModel : public CRecordEditorModel {
public:
    explicit CTaskEditorModel(CDBDoc& doc);

    TaskValues& Values() { return m_values; }
    uint16_t TaskKind() const { return m_taskKind; }
    void SetTaskKind(uint16_t kind) { m_taskKind = kind; }
    // The mode word and "To Do", "!!! Notification !!!" or "Defect Assignment".
    void GetEditModeText(std::string& text) const override;

    void LoadControls(CDBRecord& record) override;
    void StoreControls(CDBRecord& record) override;
    void InitNewRecord() override;
    void ResetForNextRecord() override;
    bool Validate() override;
    void NotifyChanged(CDBRecord& record) override;
    void NotifyAdded(CDBRecord& record) override;
    bool HasChanged() override { return true; }
    // Whether the form's values differ from the stored task: the edits a
    // user would lose (HasChanged always answers true, so OK always stores).
    bool DiffersFromRecord();

private:
    TaskValues m_values;
    uint16_t m_taskKind = 0;
};
