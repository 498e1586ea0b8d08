// The user group list. Deleting a group settles its members first: in a
// multi-user project a group with members is refused (its members would
// be denied nothing); otherwise the members lose their group.
#pragma once

#include "ui/lists/PlainListFrame.h"

#include <functional>

class CUser;

class CUserGroupListFrame : public CPlainListFrame {
    Q_OBJECT
public:
    CUserGroupListFrame();
    CDBRecordList* NewEmptyList() override;
    CDBRecordList* Table() const override;

protected:
    bool CanOpenEditor() const override;
    void OpenEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override;
    bool MayDeleteSelection(CItemArray& selection) override;
    std::string DeleteQuestion(CItemArray& remaining) override;
    bool PrepareDelete(CItemArray& remaining) override;
    bool DeleteOne(CDBRecord* record) override;
    void NotifyDeleted(CDBRecord* last) override;
    void BeforeDuplicate() override;
    CDBRecord* CloneRecord(CDBRecord* record) override;
    void AfterDuplicateAdded(CDBRecord* copy) override;

private:
    // The group's members that are in the person table.
    std::vector<CUser*> MemberPersons(CDBRecord* group) const;
};

// Rewrites a person under its edit lock (the lock table's in a shared
// file); false, with nothing changed, when somebody holds it or the write
// fails.
bool RewritePersonLocked(CDBDoc& doc, CUser& person, const std::function<void(CUser&)>& change);
