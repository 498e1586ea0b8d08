// A stand-in for the project document in model tests: real tables, a
// settable security mode, user and rights, and a record of the calls the
// records make.
#pragma once

#include "model/DocBase.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Tables, records and the current user are held as bare pointers and are not deleted here, so the
// test must keep them alive while the document is in use.
class CFakeDoc : public CDBDocBase {
public:
    // Makes this the current document at once, so a test needs only to declare one.
    CFakeDoc() { SetCurrent(this); }
    ~CFakeDoc() override
    {
        // If another document has become current since, it is left in place.
        if (GetCurrent() == this)
            SetCurrent(nullptr);
    }

    // A second table for the same kind replaces the first.
    void AddTable(uint32_t kind, CDBRecordList* table) { tables[kind] = table; }

    CDBRecordList* GetTable(uint32_t kind) override
    {
        // Looks up with find, since indexing the map would add an empty entry for each unknown
        // kind.
        auto it = tables.find(kind);
        return it == tables.end() ? nullptr : it->second;
    }

    CDBRecord* FindRecord(uint32_t kind, uint32_t id) override
    {
        CDBRecordList* table = GetTable(kind);
        return table ? table->FindById(id) : nullptr;
    }

    void GetRecordName(uint32_t kind, uint32_t id, std::string& name) override
    {
        if (CDBRecord* record = FindRecord(kind, id))
            record->GetName(name);
        else
            name = "<not set>";
    }

    uint16_t GetLastNameFirst() override { return lastNameFirst; }
    void GetAttachmentFolder(std::string& path) override { path = attachmentFolder; }
    bool GetAttachmentsInProjectFile() override { return attachmentsInProjectFile; }

    DBStatus IncrementCounter(uint32_t kind, uint32_t id, uint32_t& value) override
    {
        // A failure gives value 0 and leaves the count alone, so numbering goes on without a gap
        // once the failure is lifted. The first success for a kind and id gives 1.
        if (counterFailure) {
            value = 0;
            return counterFailure;
        }
        value = ++counters[{kind, id}];
        return DBStatus(0);
    }

    // Good for comparing which record was reported; nothing here keeps that record alive.
    void NotifyRecordRemoved(uint32_t kind, CDBRecord* record) override { removed.emplace_back(kind, record); }
    void OnCompactProject() override { ++compactions; }

    uint16_t GetSecurityMode() override { return securityMode; }
    CUser* GetCurrentUser() override { return currentUser; }
    // Command 0 is allowed even if a test puts 0 in the denied set.
    bool IsAllowed(uint32_t command) override { return command == 0 || !denied.count(command); }
    void GetCommandName(uint32_t command, std::string& name) override
    {
        name = command >= 1 && command <= kCommandCount ? "Command " + std::to_string(command) : "";
    }

    std::map<uint32_t, CDBRecordList*> tables;
    uint16_t lastNameFirst = 0;
    std::string attachmentFolder;
    bool attachmentsInProjectFile = true;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> counters;
    // Any value other than 0 makes IncrementCounter fail with it until it is set back.
    DBStatus counterFailure = DBStatus(0);
    std::vector<std::pair<uint32_t, CDBRecord*>> removed;
    int compactions = 0;
    uint16_t securityMode = kSecuritySingleUser;
    CUser* currentUser = nullptr;
    std::set<uint32_t> denied;
};
