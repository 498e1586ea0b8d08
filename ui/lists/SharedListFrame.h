// The filter and report lists: records with an owner and a share mode. A
// private record is listed (and counted) for its owner alone; without a
// security object nothing is listed.
#pragma once

#include "ui/lists/PlainListFrame.h"

#include <functional>

class CSharedListFrame : public CPlainListFrame {
    Q_OBJECT
public:
    using CPlainListFrame::CPlainListFrame;

    // Refills from the document's table (the selection is not kept).
    void Refresh(bool resort) override;
    void ResetView() override;
    // Whether the logged-in user may see the record here.
    bool IsListed(CDBRecord* record) const override;

protected:
    // The record's owner (a person id) and share mode.
    virtual uint32_t OwnerOf(CDBRecord* record) const = 0;
    virtual uint16_t ShareOf(CDBRecord* record) const = 0;
};

class CFilterListFrame : public CSharedListFrame {
    Q_OBJECT
public:
    CFilterListFrame();
    CDBRecordList* NewEmptyList() override;
    CDBRecordList* Table() const override;

protected:
    uint32_t OwnerOf(CDBRecord* record) const override;
    uint16_t ShareOf(CDBRecord* record) const override;
    bool CanOpenEditor() const override;
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    // A filter that a group sees defects through, or a person gets mail
    // through, stays: deleting it would widen or silence them.
    bool PrepareDelete(CItemArray& remaining) override;
    void NotifyDeleted(CDBRecord* last) override;
    CDBRecord* CloneRecord(CDBRecord* record) override;
    void AfterDuplicateAdded(CDBRecord* copy) override;
};

// The report list: besides the plain commands, Print and Preview run each
// selected report in row order; Add asks the new report's type and hands
// it to the Create > Report command of that type.
class CReportListFrame : public CSharedListFrame {
    Q_OBJECT
public:
    CReportListFrame();
    CDBRecordList* NewEmptyList() override;
    CDBRecordList* Table() const override;
    void EnableButtons() override;
    void OnDocUpdate(int code, void* argument) override;
    void PrintSelected();
    void PreviewSelected();

    // Asks the type of a new report (1 detail ... 4 trend); 0 for none.
    // Tests replace it.
    using TypeChooser = std::function<uint16_t()>;
    void SetTypeChooser(TypeChooser chooser) { m_chooseType = std::move(chooser); }

protected:
    bool OnCreateFrame() override;
    uint32_t OwnerOf(CDBRecord* record) const override;
    uint16_t ShareOf(CDBRecord* record) const override;
    bool CanOpenEditor() const override;
    bool CanOpenSelection() const override;
    void OpenNew() override;
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    void NotifyDeleted(CDBRecord* last) override;
    CDBRecord* CloneRecord(CDBRecord* record) override;
    void AfterDuplicateAdded(CDBRecord* copy) override;

private:
    bool CanRun() const;

    TypeChooser m_chooseType;
};
