// The test configuration editor's state: the name and the two
// configuration pages, validation, change detection and the capture.
#pragma once

#include "app/ConfigCapture.h"
#include "app/RecordEditorModel.h"

constexpr uint32_t kPermAddTestConfig = 14;
constexpr uint32_t kPermViewTestConfig = 15;
constexpr uint32_t kPermEditTestConfig = 16;

class CTestConfigEditorModel : public CRecordEditorModel {
public:
    explicit CTestConfigEditorModel(CDBDoc& doc);

    std::string& Name() { return m_name; }
    ConfigValues& Values() { return m_values; }
    // "Add Test Config", "Edit Test Config", "View Test Config".
    void GetEditModeText(std::string& text) const override;
    void Capture(const ConfigFacts& facts) { ApplyCapture(MapConfigFacts(facts), m_values); }

    void LoadControls(CDBRecord& record) override;
    void StoreControls(CDBRecord& record) override;
    void InitNewRecord() override;
    void ResetForNextRecord() override;
    bool Validate() override;
    void NotifyChanged(CDBRecord& record) override;
    void NotifyAdded(CDBRecord& record) override;
    bool HasChanged() override;

private:
    std::string m_name;
    ConfigValues m_values;
};

// Names of one kind are unique without regard to case once the blanks
// at both ends are gone on both sides; skip is the record being edited.
bool NameTakenInTable(CDBRecordList* table, const std::string& trimmedName, const CDBRecord* skip);
