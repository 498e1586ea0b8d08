// One report of a defect: who found it, when and where, what they wrote,
// on which computer and what they attached. Entries live inside their
// defect and are stored in its image; they are never records of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/LongText.h"
#include "foundation/LazyVector.h"

class CAttachment;
class CDBRecord;
class CDBRecordList;
class CFile;
class CItemArray;
class CPageContext;
class CSystemConfig;
class CUser;

// Configuration kinds of an entry.
constexpr uint16_t kConfigOwnComputer = 1;  // the reporter's person record holds it
constexpr uint16_t kConfigStandard = 2;     // a record of the test configuration table
constexpr uint16_t kConfigCustom = 3;       // held by the entry itself

class CReportedBy {
public:
    static constexpr uint16_t kVersion = 2;
    static constexpr size_t kContactMax = 63;
    static constexpr size_t kVersionMax = 32;  // 33-byte stored block

    // Reporter 0, date not set, empty texts, level 0, kind 1, no
    // attachments, the next serial.
    CReportedBy();
    virtual ~CReportedBy();
    CReportedBy(const CReportedBy&) = delete;
    CReportedBy& operator=(const CReportedBy&) = delete;

    // Every field, the attachments and a custom configuration copied; the
    // serial kept, so the change history pairs the copy with this entry.
    std::unique_ptr<CReportedBy> Clone() const;

    // The stored form, version 2. Read accepts any version (field 13 only
    // above 1) and throws a non-zero status for an image that ends early
    // or whose counts do not fit the bytes left, so that a defect is never
    // built from part of an entry. Write lets file errors through.
    void Write(CFile& file) const;
    void Read(CFile& file);

    // The reporter in the current document's person table, or none.
    CUser* GetReporter() const;
    // Display name, or empty without a reporter.
    void GetReporterName(std::string& name) const;
    uint32_t GetReporterId() const { return m_reporter; }
    void SetReporterId(uint32_t id) { m_reporter = id; }
    uint32_t GetDateFound() const { return m_dateFound; }
    void SetDateFound(uint32_t date) { m_dateFound = date; }
    const std::string& GetContact() const { return m_contact; }
    void SetContact(std::string_view text);  // cut to kContactMax
    void GetVersion(std::string& text) const { text = m_version; }
    const std::string& GetVersion() const { return m_version; }
    void SetVersion(std::string_view text);  // cut to kVersionMax

    void SetComments(const std::string& text) { m_comments.SetString(text); }
    void SetSteps(const std::string& text) { m_steps.SetString(text); }
    void SetOtherHardware(const std::string& text) { m_otherHardware.SetString(text); }
    CLongText& GetComments() { return m_comments; }
    const CLongText& GetComments() const { return m_comments; }
    CLongText& GetSteps() { return m_steps; }
    const CLongText& GetSteps() const { return m_steps; }
    CLongText& GetOtherHardware() { return m_otherHardware; }
    const CLongText& GetOtherHardware() const { return m_otherHardware; }

    uint32_t GetReproducedId() const { return m_reproduced; }
    void SetReproducedId(uint32_t id) { m_reproduced = id; }
    // Name of the 'rpro' value, or "<not set>".
    void GetReproducedName(std::string& name) const;

    // Takes the attachment over (nothing for null).
    void AddAttachment(std::unique_ptr<CAttachment> attachment);
    // Takes the first position holding it out of the list and hands the
    // object back; none when it is not in the list.
    std::unique_ptr<CAttachment> RemoveAttachment(CAttachment* attachment);
    uint32_t GetAttachmentCount() const { return uint32_t(m_attachments.size()); }
    // 1-based; none out of range.
    CAttachment* GetAttachment(uint32_t index) const;

    uint16_t GetConfigKind() const { return m_configKind; }
    // Drops a custom configuration unless kind is 3, the standard id
    // unless kind is 2.
    void SetConfigKind(uint16_t kind);
    // Holds config (the entry owns it) and clears the standard id; the
    // kind stays.
    void SetCustomConfig(std::unique_ptr<CSystemConfig> config);
    // Drops a custom configuration and stores the id; the kind stays.
    void SetStandardConfig(uint32_t id);
    uint32_t GetStandardConfigId() const { return m_standardConfig; }
    CSystemConfig* GetCustomConfig() const { return m_customConfig.get(); }
    // The configuration in force: kind 1 the reporter's computer, kind 2
    // the test configuration record, kind 3 the held one; none otherwise.
    const CSystemConfig* GetConfiguration() const;

    // The three detail forms of a defect's report section.
    void DrawSection(CPageContext& page, CItemArray& items, int32_t& y) const;
    virtual void WriteDetailText(CFile& file) const;
    virtual void WriteDetailHtml(CFile& file) const;

    uint32_t GetSerial() const { return m_serial; }
    void SetSerial(uint32_t serial) { m_serial = serial; }

private:
    // The numbers first, packed: a defect holds one entry or more.
    uint32_t m_reporter = 0;
    uint32_t m_dateFound = 0xFFFFFFFF;
    uint32_t m_reproduced = 0;
    uint32_t m_standardConfig = 0;
    uint32_t m_serial = 0;
    uint16_t m_configKind = kConfigOwnComputer;
    std::string m_contact;
    std::string m_version;
    CLongText m_comments;
    CLongText m_steps;
    CLongText m_otherHardware;
    std::unique_ptr<CSystemConfig> m_customConfig;
    TLazyVector<std::unique_ptr<CAttachment>> m_attachments;  // most entries have none
};

// The first record whose name equals name without regard to case; none for
// no list, an empty list or no match.
CDBRecord* FindRecordByName(CDBRecordList* list, std::string_view name);
