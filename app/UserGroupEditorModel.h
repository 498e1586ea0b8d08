// The user group editor's state: the group's fields, its working member
// list, the allow flag of every command as the Command Security page
// edits them by category, and the bookkeeping that moves persons in and
// out of the group when it is stored.
#pragma once

#include "app/RecordEditorModel.h"

#include <array>
#include <vector>

class CUserGroup;

constexpr uint32_t kPermAddUserGroup = 9;
constexpr uint32_t kPermViewUserGroup = 10;
constexpr uint32_t kPermEditUserGroup = 11;
constexpr uint32_t kPermSeeSecurityTab = 13;
constexpr uint32_t kCommandSetOwnPassword = 37;
constexpr uint32_t kGroupCommandCount = 67;

struct CommandCategory {
    const char* name;
    std::vector<uint32_t> commands;  // in the order the page lists them
};
// The nine categories; command 37 is in none of them.
const std::vector<CommandCategory>& CommandCategories();

struct GroupValues {
    std::string name, description, notes;  // notes with CR line ends
    uint16_t includeInPopups = 1;
    uint16_t ownDefectsOnly = 0;
    uint32_t filterId = 0;
    std::vector<uint32_t> members;  // "Users in Group", oldest member first
    std::array<uint8_t, kGroupCommandCount> allowed;  // [command - 1], 1 = allowed

    GroupValues() { allowed.fill(1); }
    bool operator==(const GroupValues&) const = default;
};

class CUserGroupEditorModel : public CRecordEditorModel {
public:
    explicit CUserGroupEditorModel(CDBDoc& doc);

    // The Command Security and Defect Security pages: multi-user project
    // and "See Security Tab", fixed when the model is made.
    bool SecurityShown() const { return m_securityShown; }
    GroupValues& Values() { return m_values; }
    // Undeleted users (no customers) not in the member list.
    std::vector<uint32_t> Available() const;
    void AddMembers(const std::vector<uint32_t>& personIds);
    void RemoveMembers(const std::vector<uint32_t>& personIds);
    void GetEditModeText(std::string& text) const override;

    void LoadControls(CDBRecord& record) override;
    void StoreControls(CDBRecord& record) override;
    void InitNewRecord() override;
    void ResetForNextRecord() override;
    bool Validate() override;
    void NotifyChanged(CDBRecord& record) override;
    void NotifyAdded(CDBRecord& record) override;
    bool HasChanged() override { return true; }
    std::vector<uint32_t> RightsOfChanges(bool adding) override;
    // Whether the form's values differ from the stored group: the edits a
    // user would lose (HasChanged always answers true, so OK always stores).
    bool DiffersFromRecord();
    void AfterAdd(CDBRecord& record) override;
    void PostRecordChanged(CDBRecord& record) override;

private:
    // Gives the members the group's id (out of their former groups) and,
    // for a stored group, takes it from persons no longer members. A
    // person or former group it cannot lock or write stays as it was and
    // the group's list follows it.
    void SyncMembership(CUserGroup& group, bool added);

    bool m_securityShown;
    GroupValues m_values;
};
