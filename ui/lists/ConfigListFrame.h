// The test configuration list: the plain list window of the 'scfg' table.
#pragma once

#include "ui/lists/PlainListFrame.h"

class CSystemListView : public CRecordListView {
    Q_OBJECT
public:
    void InitDefaultColumns() override;
    uint32_t GetColumnMenuId() const override { return 224; }
    bool GetFieldEntry(int field, std::string& title, uint16_t& format) const override;
};

class CConfigListFrame : public CPlainListFrame {
    Q_OBJECT
public:
    CConfigListFrame();
    CDBRecordList* NewEmptyList() override;
    CDBRecordList* Table() const override;

protected:
    bool CanOpenEditor() const override;
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    void NotifyDeleted(CDBRecord* last) override;
    CDBRecord* CloneRecord(CDBRecord* record) override;
    void AfterDuplicateAdded(CDBRecord* copy) override;
};

// The windows side of the document's list windows.
class CQtListWindowService : public IListWindowService {
public:
    bool CanOpen(uint32_t listKind) override;
    IListWindow* OpenListWindow(uint32_t listKind, CDBDoc& doc) override;
    // While on (the program's start), a defect list opened fills its rows
    // after it first painted.
    void SetFillAfterFirstPaint(bool on) { m_fillAfterPaint = on; }

private:
    IListWindow* OpenDefectList(CDBDoc& doc);

    bool m_fillAfterPaint = false;
};
