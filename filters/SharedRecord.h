// The stored records that users share with each other (the defect
// filters): a name, a description, an owner and a share mode, and the
// table that sorts them by those fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/ModelServices.h"
#include "store/DBRecordList.h"

class CUser;

constexpr uint16_t kSharePublic = 1;
constexpr uint16_t kShareShared = 2;
constexpr uint16_t kSharePrivate = 3;
// "Public", "Shared", "Private" are strings 21100 + mode - 1.
constexpr uint16_t kShareTextBase = 21100;

class CSharedRecord : public CFilterBase {
public:
    static constexpr size_t kNameMax = 32;
    static constexpr size_t kDescriptionMax = 255;

    enum Field : uint16_t { kFieldName = 1, kFieldDescription, kFieldOwner, kFieldShare };

    explicit CSharedRecord(CDBDocBase* owner);

    void GetName(std::string& name) const override { name = m_name; }
    void CopyName(std::string& name) const { name = m_name; }
    const std::string& GetName() const { return m_name; }
    // Setters cut to the field without splitting a character.
    void SetName(std::string_view text);
    void GetDescription(std::string& text) const { text = m_description; }
    const std::string& GetDescription() const { return m_description; }
    void SetDescription(std::string_view text);

    uint16_t GetKindWord() const { return m_kindWord; }
    void SetKindWord(uint16_t word) { m_kindWord = word; }
    uint32_t GetOwnerId() const { return m_ownerId; }
    void SetOwnerId(uint32_t id) { m_ownerId = id; }
    uint16_t GetShareMode() const { return m_shareMode; }
    void SetShareMode(uint16_t mode) { m_shareMode = mode; }

    // The owning person of the document's person table; none for owner 0,
    // no table or no such person. (GetOwner is the record's document.)
    CUser* GetOwnerUser() const;
    // The owner's display name; empty without an owner record.
    void GetOwnerName(std::string& text) const;
    // "Public", "Shared" or "Private"; empty for another mode.
    void GetShareText(std::string& text) const;

    // A new copy of the record, the caller's; the base makes none.
    virtual CSharedRecord* Clone() const { return nullptr; }

protected:
    std::string m_name;
    std::string m_description;
    uint16_t m_kindWord = 0;
    uint32_t m_ownerId = 0;
    uint16_t m_shareMode = kSharePublic;
};

// Sorted by name unless told otherwise; ties go by the secondary field,
// else by name.
class CSharedRecordTable : public CDBRecordList {
public:
    CSharedRecordTable(uint32_t kind, CDBDocBase* owner);
    ~CSharedRecordTable() override;

    int CompareItems(void* a, void* b) override;
    // Names and descriptions ignoring case, owners by display name (none
    // first), share modes as numbers; 0 for another field.
    int CompareField(uint16_t field, CDBRecord* a, CDBRecord* b) override;
};
