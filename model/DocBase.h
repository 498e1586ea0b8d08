// What the records need of the open project: its tables, a few of its
// settings and counters, and the logged-in user's rights. The project
// document implements it; model tests use a small fake.
#pragma once

#include <cstdint>
#include <string>

#include "store/DBStatus.h"
#include "store/FourCC.h"

class CDBRecord;
class CDBRecordList;
class CUser;

// Record kinds of the project file.
constexpr uint32_t kKindDefect = FourCC("dfct");
constexpr uint32_t kKindUser = FourCC("user");
constexpr uint32_t kKindUserGroup = FourCC("ugrp");
constexpr uint32_t kKindTestConfig = FourCC("scfg");
constexpr uint32_t kKindFilter = FourCC("dflt");
constexpr uint32_t kKindReport = FourCC("rprt");
constexpr uint32_t kKindTask = FourCC("task");
constexpr uint32_t kKindType = FourCC("type");
constexpr uint32_t kKindResolution = FourCC("reso");
constexpr uint32_t kKindPriority = FourCC("prio");
constexpr uint32_t kKindProduct = FourCC("prod");
constexpr uint32_t kKindStateName = FourCC("stat");
constexpr uint32_t kKindReproducible = FourCC("rpro");
constexpr uint32_t kKindComponent = FourCC("comp");
constexpr uint32_t kKindSeverity = FourCC("sevr");
constexpr uint32_t kKindDisposition = FourCC("usta");
constexpr uint32_t kKindMisc = FourCC("misc");
constexpr uint32_t kKindAttachment = FourCC("atch");
constexpr uint32_t kKindTemplate = FourCC("etmp");
// What outside sources (the mailbox, the watched folder) became defects:
// app/ImportClaims.h.
constexpr uint32_t kKindImportClaim = FourCC("clam");

// 'misc' item that counts the attachment folder files.
constexpr uint32_t kCounterAttachmentFile = 5;

constexpr uint16_t kSecuritySingleUser = 0;
constexpr uint16_t kSecurityMultiUser = 1;
constexpr uint32_t kCommandCount = 67;
constexpr uint32_t kCommandViewDefects = 2;
constexpr uint32_t kCommandSeeSecurityTab = 13;

class CDBDocBase {
public:
    virtual ~CDBDocBase() = default;

    // The table of a kind; nullptr for kinds without one.
    virtual CDBRecordList* GetTable(uint32_t kind) = 0;
    // nullptr when the kind has no table or no record has the id.
    virtual CDBRecord* FindRecord(uint32_t kind, uint32_t id) = 0;
    // The record's name, or "<not set>" when there is none.
    virtual void GetRecordName(uint32_t kind, uint32_t id, std::string& name) = 0;

    // Nonzero: persons are shown "Last, First".
    virtual uint16_t GetLastNameFirst() = 0;

    // Full path of the attachments folder ending in a separator; empty when
    // the project names no folder.
    virtual void GetAttachmentFolder(std::string& path) = 0;
    // True: new attachment data goes into the project file.
    virtual bool GetAttachmentsInProjectFile() = 0;
    // Reads, increments and rewrites a one-word counter record under the
    // edit lock; value is 0 unless the result is dbOK.
    virtual DBStatus IncrementCounter(uint32_t kind, uint32_t id, uint32_t& value) = 0;

    // Windows showing the record let go of it; the caller frees it after.
    virtual void NotifyRecordRemoved(uint32_t kind, CDBRecord* record) = 0;
    // Just before the caller frees a record that has left its table: every
    // other holder lets go of it.
    virtual void NotifyFreeingRecord(CDBRecord* record) {}
    // The housekeeping and compaction command, with its own messages.
    virtual void OnCompactProject() = 0;

    // Security: the project's mode (not the file's locking flag).
    virtual uint16_t GetSecurityMode() = 0;
    // Any mode but single-user asks for logins and permissions.
    bool IsMultiUser() { return GetSecurityMode() != kSecuritySingleUser; }
    // The logged-in person, or nullptr.
    virtual CUser* GetCurrentUser() = 0;
    // Command 0 is always allowed.
    virtual bool IsAllowed(uint32_t command) = 0;
    // Empty outside 1..kCommandCount.
    virtual void GetCommandName(uint32_t command, std::string& name) = 0;

    // The one open project, for code that has no document at hand.
    static CDBDocBase* GetCurrent();
    static void SetCurrent(CDBDocBase* doc);  // nullptr when it closes
    // A thread that builds records apart from the open project names what
    // they answer to until they are handed over; GetCurrent on that thread
    // gives it (nullptr: the open project again).
    static void SetCurrentForThisThread(CDBDocBase* doc);
};
