// The smallest project document the benchmarks need: tables by kind and
// nothing else.
#pragma once

#include <map>
#include <string>

#include "model/DocBase.h"
#include "store/DBRecordList.h"

// Answers table and record lookups from a map the benchmark fills in, and everything else with
// fixed values, so defects can be built without an open project.
class CBenchDoc : public CDBDocBase {
public:
    CBenchDoc() { SetCurrent(this); }
    // Sets null rather than the document set before, so lifetimes of two documents must not
    // overlap.
    ~CBenchDoc() override { SetCurrent(nullptr); }
    CDBRecordList* GetTable(uint32_t kind) override
    {
        // Unlike operator[], find adds no null entry for an unregistered kind.
        const auto it = tables.find(kind);
        return it == tables.end() ? nullptr : it->second;
    }
    CDBRecord* FindRecord(uint32_t kind, uint32_t id) override
    {
        CDBRecordList* table = GetTable(kind);
        return table ? table->FindById(id) : nullptr;
    }
    void GetRecordName(uint32_t, uint32_t, std::string& name) override { name.clear(); }
    uint16_t GetLastNameFirst() override { return 1; }
    void GetAttachmentFolder(std::string& path) override { path.clear(); }
    bool GetAttachmentsInProjectFile() override { return true; }
    DBStatus IncrementCounter(uint32_t, uint32_t, uint32_t& value) override
    {
        // No count is kept: repeated calls all give 0, so benchmarks number their defects
        // themselves.
        value = 0;
        return DBStatus(0);
    }
    void NotifyRecordRemoved(uint32_t, CDBRecord*) override {}
    void OnCompactProject() override {}
    uint16_t GetSecurityMode() override { return 0; }
    CUser* GetCurrentUser() override { return nullptr; }
    bool IsAllowed(uint32_t) override { return true; }
    void GetCommandName(uint32_t, std::string& name) override { name.clear(); }

    // Not owned: whoever registers a table must keep it alive while lookups can reach it.
    std::map<uint32_t, CDBRecordList*> tables;
};
