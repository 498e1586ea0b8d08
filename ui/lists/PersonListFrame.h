// The user and customer lists: two windows on the one person table, split
// by the customer flag. Beyond the plain list they keep their persons'
// groups in step, move persons between the two lists and send mail to
// the selected persons.
#pragma once

#include "model/UserTable.h"
#include "ui/lists/PlainListFrame.h"

#include <functional>

class CUser;

// A person list's view. The Found and Assigned columns come from the
// shown table's counts: one walk over the defects per fill or refresh,
// shared by the sort and the cells, never one per painted cell.
class CPersonListView : public CFieldTableListView {
    Q_OBJECT
public:
    using CFieldTableListView::CFieldTableListView;
    std::string GetCellText(CDBRecord* record, int position) const override;
};

class CPersonListFrame : public CPlainListFrame {
    Q_OBJECT
public:
    CDBRecordList* NewEmptyList() override;
    CDBRecordList* Table() const override;
    void FillList(CDBRecordList& table) override;
    bool IsListed(CDBRecord* record) const override;
    void AddRecordToList(CDBRecord* record) override;
    void RemoveRecordFromList(CDBRecord* record) override;
    void Refresh(bool resort) override;

    // The move to the other list (Transfer to Customer List / to User List).
    void OnTransfer();
    void OnSendMail();

    // Asks which group a customer made a user joins; 0 for none chosen.
    // Tests replace it.
    using GroupChooser = std::function<uint32_t(CDBDoc&)>;
    void SetGroupChooser(GroupChooser chooser) { m_chooseGroup = std::move(chooser); }

protected:
    CPersonListFrame(const PlainListTraits& traits, bool customers, CPersonListView* view);

    bool CanOpenEditor() const override;
    void OpenNew() override;
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    bool MayDeleteSelection(CItemArray& selection) override;
    bool DeleteOne(CDBRecord* record) override;
    void NotifyDeleted(CDBRecord* last) override;
    CDBRecord* CloneRecord(CDBRecord* record) override;
    void AfterDuplicateAdded(CDBRecord* copy) override;
    bool OnFrameCommand(uint32_t id) override;
    bool OnFrameUpdateCommand(CCmdUI& cmdUI) override;
    bool FrameHasCommand(uint32_t id) override;

private:
    // Whether the selection holds every user of a multi-user project.
    bool SelectsAllUsers(CItemArray& selection) const;
    bool CanSendMail() const;
    uint32_t TransferPermission() const { return m_customers ? 66 : 65; }

    void ForgetCounts();

    bool m_customers;
    GroupChooser m_chooseGroup;
};

class CUserListFrame : public CPersonListFrame {
    Q_OBJECT
public:
    CUserListFrame();
};

class CCustomerListFrame : public CPersonListFrame {
    Q_OBJECT
public:
    CCustomerListFrame();
};
