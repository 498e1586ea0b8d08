// The filter editor's state apart from its window: the name, description
// and share box, the working copy of the restrictions that the panes edit,
// the field shown, and the owner and share rules of shared projects.
#pragma once

#include "app/RecordEditorModel.h"

#include <cstdint>
#include <memory>
#include <string>

class CFilter;

constexpr uint32_t kPermAddFilter = 18;
constexpr uint32_t kPermViewFilter = 19;
constexpr uint32_t kPermEditFilter = 20;

class CFilterEditorModel : public CRecordEditorModel {
public:
    explicit CFilterEditorModel(CDBDoc& doc);
    ~CFilterEditorModel() override;

    // The values of the name, description and share boxes.
    std::string m_name;
    std::string m_description;
    bool m_share = true;

    // The restrictions being edited; copied into the filter when it is stored.
    CFilter& Working() { return *m_working; }
    const CFilter& Working() const { return *m_working; }
    uint16_t ShownField() const { return m_shownField; }
    void SetShownField(uint16_t field) { m_shownField = field; }
    uint32_t FormOwner() const { return m_owner; }
    uint16_t FormShareMode() const { return m_shareMode; }
    // The project is open with locking on (shared by several users).
    bool MultiUserAccess() const;
    bool ShareShown() const { return m_shareShown; }
    // The "Selected Restrictions" text of the working copy.
    std::string Summary() const;
    // Whether there is anything a user would lose on closing a new filter.
    bool HasNewWork() const;
    // The window's verdict on the shown pane (empty: fine); Validate
    // refuses the record with it after the name tests.
    void SetPaneProblem(std::string message) { m_paneProblem = std::move(message); }
    // A refusal about the shown pane (the name's is kFieldFirst).
    static constexpr int kFieldPane = 1;
    // "Add Defect Filter", "Edit Defect Filter", "View Defect Filter".
    void GetEditModeText(std::string& text) const override;

    void LoadControls(CDBRecord& record) override;
    void StoreControls(CDBRecord& record) override;
    void InitNewRecord() override;
    void ResetForNextRecord() override;
    bool Validate() override;
    void NotifyChanged(CDBRecord& record) override;
    void NotifyAdded(CDBRecord& record) override;
    // Compares what a save would store with the stored filter.
    bool HasChanged() override;
    void SetReadOnly(bool readOnly) override
    {
        m_readOnly = readOnly;
        ++m_loads;
    }
    // Counts the loads, resets and read-only changes: the window rebuilds
    // its pane after one, and otherwise keeps what the user typed.
    uint32_t LoadCount() const { return m_loads; }
    // View mode, or locked out by another editor.
    bool ReadOnly() const { return m_readOnly || m_mode == kEditorModeViewRecord; }

private:
    std::unique_ptr<CFilter> m_working;
    uint16_t m_shownField = 1;
    uint32_t m_owner = 0;
    uint16_t m_shareMode = 1;
    bool m_shareShown = false;
    std::string m_paneProblem;
    bool m_readOnly = false;
    uint32_t m_loads = 0;
};
