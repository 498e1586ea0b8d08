// What the report editor does apart from its window: the name, title and
// Share box it mirrors, who owns and who sees a definition, the checks
// before a save, and the save itself. The option pane of the type is
// reached through the hooks the window sets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/RecordEditorModel.h"

class CDBDoc;
class CReport;

class CReportEditorModel : public CRecordEditorModel {
public:
    explicit CReportEditorModel(CDBDoc& doc);
    ~CReportEditorModel() override;

    // The Share box is shown in a shared project only; a new definition is
    // then private to the user logged in.
    void Start(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index);
    // The type of the definitions made here (and of the pane shown).
    void SetReportKind(uint16_t type);
    uint16_t GetReportKind() const { return m_type; }
    // The Add/OK button: answers whether the window should close.
    bool SaveReport(bool modal);
    // "Add List Report" and the like.
    std::string GetEditModeText() const;
    using CRecordEditorModel::GetEditModeText;

    // The window's fields, read before and shown after every step.
    std::string name;
    std::string title;
    bool share = true;
    bool shareShown = false;

    // The pane of the current type; unset hooks do nothing (Validate:
    // true).
    std::function<void(uint16_t type)> onKindChanged;
    std::function<void(const CReport&)> paneLoad;
    std::function<void(CReport&)> paneStore;
    std::function<bool()> paneValidate;
    std::function<void()> paneClear;

    void LoadControls(CDBRecord& record) override;
    void StoreControls(CDBRecord& record) override;
    void InitNewRecord() override { ResetForNextRecord(); }
    void ResetForNextRecord() override;
    // Refusals name kFieldFirst (the name) or kFieldTitle.
    bool Validate() override;
    static constexpr int kFieldTitle = 1;
    void NotifyChanged(CDBRecord& record) override;
    void NotifyAdded(CDBRecord& record) override;
    CDBRecord* NewRecordForAdd() override;
    // What the window and its pane would store differs from the definition.
    bool HasChanged() override;

private:
    bool IsShared() const;
    uint32_t LoggedInUserId() const;

    uint16_t m_type = 0;
    // What a new definition gets.
    uint32_t m_owner = 0;
    uint16_t m_sharing = 1;
    // The Share box as loaded, to tell whether the user changed it.
    bool m_loadedShare = true;
};
