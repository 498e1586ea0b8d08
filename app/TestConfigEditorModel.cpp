/*
 * Edits a test configuration as a name plus a set of configuration values, and supplies the name
 * search that the user group editor also uses. LoadControls and StoreControls move both parts
 * between the record and the form, and Capture changes the values only. Validate checks the name
 * for blanks and duplicates, while HasChanged compares the form with a fresh reading of the
 * record.
 */
#include "app/TestConfigEditorModel.h"

#include "app/DBDoc.h"
#include "foundation/Strings.h"
#include "model/SystemConfig.h"
#include "platform/UserInterface.h"
#include "store/DBRecordList.h"

bool NameTakenInTable(CDBRecordList* table, const std::string& trimmedName, const CDBRecord* skip)
{
    if (!table)
        return false;
    // Records are counted from 1, so the last one is at GetCount() itself.
    for (uint32_t i = 1; i <= table->GetCount(); ++i) {
        CDBRecord* other = table->RecordAt(i);
        // Without the skip, a record saved under its unchanged name would clash with itself. The
        // name of a deleted record is free again.
        if (!other || other == skip || other->IsDeleted())
            continue;
        std::string name;
        other->GetName(name);
        TrimSpaces(name);
        if (StringsEqual(name, trimmedName, false))
            return true;
    }
    return false;
}

CTestConfigEditorModel::CTestConfigEditorModel(CDBDoc& doc)
    : CRecordEditorModel(doc, kKindTestConfig, doc.GetConfigTable())
{
}

void CTestConfigEditorModel::GetEditModeText(std::string& text) const
{
    ::GetEditorModeText(m_mode, text);
    text += "Test Config";
}

void CTestConfigEditorModel::LoadControls(CDBRecord& record)
{
    auto& config = static_cast<CSystemConfig&>(record);
    config.CopyName(m_name);
    m_values.LoadFrom(config);
}

void CTestConfigEditorModel::StoreControls(CDBRecord& record)
{
    auto& config = static_cast<CSystemConfig&>(record);
    config.SetName(m_name);
    m_values.StoreInto(config);
}

void CTestConfigEditorModel::InitNewRecord()
{
    ResetForNextRecord();
}

void CTestConfigEditorModel::ResetForNextRecord()
{
    m_name.clear();
    m_values = ConfigValues();
}

bool CTestConfigEditorModel::Validate()
{
    const std::string name = ComparableName(m_name, CSystemConfig::kShortText);
    if (name.empty()) {
        UI().Warning("Please enter a unique name for this test configuration to disinguish it from other "
                     "configurations.");
        return Refuse(kFieldFirst);
    }
    // A new record is not left out of the search; only an existing one being edited is.
    if (NameTakenInTable(m_table, name, m_currentIsNew ? nullptr : m_current)) {
        UI().Warning("A test configuration with this name already exists, please enter a unique name.");
        return Refuse(kFieldFirst);
    }
    return true;
}

void CTestConfigEditorModel::NotifyChanged(CDBRecord& record)
{
    m_doc.NotifyConfigChanged(&record, true);
}

void CTestConfigEditorModel::NotifyAdded(CDBRecord& record)
{
    m_doc.NotifyConfigAdded(&record);
}

bool CTestConfigEditorModel::HasChanged()
{
    // The cast also gives null when there is no current record, which counts as unchanged.
    auto* config = dynamic_cast<CSystemConfig*>(m_current);
    if (!config)
        return false;
    std::string name;
    config->CopyName(name);
    ConfigValues stored;
    stored.LoadFrom(*config);
    // Names are compared exactly here, so changing only the case of a letter is a change although
    // it is no different name to NameTakenInTable.
    return name != m_name || !(stored == m_values);
}
