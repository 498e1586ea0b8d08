// The user and customer editors' state: the person's fields as the form
// shows them, the password box (never filled from the record), the
// validation rules, statistics, a customer's history and the bookkeeping
// of the person's group membership.
#pragma once

#include "app/ConfigCapture.h"
#include "app/RecordEditorModel.h"
#include "app/RecordWrites.h"
#include "app/UserGroupEditorModel.h"
#include "model/User.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDefect;

constexpr uint32_t kPermAddUser = 5;
constexpr uint32_t kPermViewUser = 6;
constexpr uint32_t kPermEditUser = 7;
constexpr uint32_t kPermEditUserLogin = 38;
constexpr uint32_t kPermAddCustomer = 56;
constexpr uint32_t kPermViewCustomer = 57;
constexpr uint32_t kPermEditCustomer = 58;

struct PersonValues {
    std::string firstName, lastName, login;
    std::string password;  // typed; empty keeps the stored one
    std::string phone[kPhoneCount];
    uint32_t phoneType[kPhoneCount] = {1, 2};
    uint16_t emailKind = 1;
    std::string email;
    uint32_t group = 0;
    uint32_t mailBits = kNotifyAssignedToMe;  // masks 1, 2, 4, 8, 16
    uint32_t mailFilter = 0;
    std::string company, address;  // customer
    uint8_t betaSite = 0;
    std::string notes;  // CR line ends
    ConfigValues config;
};

constexpr uint32_t kEditorMailBits = 31;

class CPersonEditorModel : public CRecordEditorModel {
public:
    CPersonEditorModel(CDBDoc& doc, bool customer);

    bool IsCustomerEditor() const { return m_customer; }
    // Both fixed when the model is made, as the form's pages are.
    bool MultiUser() const { return m_multiUser; }
    bool LoginShown() const { return m_loginShown; }
    // Whether the group picker may be changed by the logged-in user.
    bool GroupEditable() const;
    PersonValues& Values() { return m_values; }
    const UserStatisticsTexts& Statistics() const { return m_stats; }
    // The customer's defects, by id: a window looks each one up when it
    // shows or opens it. A defect freed or deleted meanwhile leaves the
    // history at once, and the window is told which (from within the
    // freeing: only to drop its row).
    const std::vector<uint32_t>& History() const { return m_history; }
    void SetHistoryHandler(std::function<void(uint32_t defectId)> handler) { m_historyGone = std::move(handler); }
    void ListenToMessage(uint32_t message, uintptr_t argument) override;
    uint32_t RememberedGroup() const { return m_rememberedGroup; }
    void GetEditModeText(std::string& text) const override;
    void Capture(const ConfigFacts& facts) { ApplyCapture(MapConfigFacts(facts), m_values.config); }

    void LoadControls(CDBRecord& record) override;
    void StoreControls(CDBRecord& record) override;
    void InitNewRecord() override;
    void ResetForNextRecord() override;
    bool Validate() override;
    static constexpr int kFieldLogin = 1;
    static constexpr int kFieldGroup = 2;
    void NotifyChanged(CDBRecord& record) override;
    void NotifyAdded(CDBRecord& record) override;
    bool HasChanged() override;
    // Whether the form's values differ from the stored person: the edits a
    // user would lose (HasChanged is always true for a customer).
    bool DiffersFromRecord() const;
    bool WriteStillAllowed(bool adding) override;
    std::vector<uint32_t> RightsOfChanges(bool adding) override;
    bool CompleteAdd(CDBRecord& record) override;
    void AddAttempted() override;
    void AfterAdd(CDBRecord& record) override;
    void PostRecordChanged(CDBRecord& record) override;
    void AddFailed(CDBRecord& record) override;

private:
    CUser* Person() const { return dynamic_cast<CUser*>(m_current); }
    // Moves the stored person from group `from` to group `to` (0: none),
    // writing the person first; undone as a whole when a group cannot be
    // locked or written. A person just added is not rewritten: false, with
    // why, and the add is taken back.
    bool MoveBetweenGroups(CUser& person, uint32_t from, uint32_t to, std::string* addRefused = nullptr);
    void FillStatistics(const CUser* person);

    bool m_customer;
    bool m_multiUser;
    bool m_loginShown;
    PersonValues m_values;
    UserStatisticsTexts m_stats;
    std::vector<uint32_t> m_history;
    std::function<void(uint32_t)> m_historyGone;
    uint32_t m_rememberedGroup = 0;
    // The new person's group, locked from before the person is stored to
    // the group's write.
    std::unique_ptr<CRecordEditLock> m_addGroupLock;
    std::string m_addRefused;  // why the group could not take the new person
};
