// A user group: the unit of rights in a multi-user project. It lists its
// members, the commands they may not use, whether they appear in the
// person pop-ups and which defects they may see.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/DBRecord.h"
#include "store/DBStatus.h"
#include "store/TypedRecordList.h"

class CFile;
class CFilterBase;
class CItemArray;
class CPageContext;
class CPersistentArray;

class CUserGroup : public CDBRecord {
public:
    static constexpr uint16_t kVersion = 259;
    static constexpr uint16_t kOldestVersion = 256;
    static constexpr size_t kNameMax = 32;
    static constexpr size_t kTextMax = 255;  // description and notes

    enum Field : uint16_t { kFieldName = 1, kFieldDescription, kFieldPopups, kFieldCount = kFieldPopups };

    explicit CUserGroup(CDBDocBase* owner);
    // Reads the stored form from the bytes (which stay the caller's).
    CUserGroup(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    ~CUserGroup() override;
    CUserGroup(const CUserGroup&) = delete;
    CUserGroup& operator=(const CUserGroup&) = delete;

    // A new group built from this one's stored form (the caller owns it);
    // none for a damaged group.
    CUserGroup* Clone() const;

    // Stored form version 259; readers take 256..259. A group that cannot
    // be read whole (or of an unknown version) is damaged: it denies every
    // command to its members and is never written back.
    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    bool SaveToBuffer(std::vector<uint8_t>& image) const override;
    bool IsDamaged() const { return m_damaged; }

    void GetName(std::string& name) const override { name = m_name; }
    void CopyName(std::string& name) const { name = m_name; }
    // Fields 1..3 (text emptied first); false for other ids.
    bool GetFieldText(uint16_t field, std::string& text, CLongText* longText) const override;

    void OpenEditWindow() override;
    void OpenViewWindow() override;

    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteDetailText(CFile& file) const override;
    void WriteDetailHtml(CFile& file) const override;

    // Setters cut the text to its field without splitting a character.
    void SetName(std::string_view text);
    void GetDescription(std::string& text) const { text = m_description; }
    void SetDescription(std::string_view text);
    void GetNotes(std::string& text) const { text = m_notes; }
    void SetNotes(std::string_view text);

    // Members: person record ids, newest first.
    std::vector<uint32_t> GetMembers() const;
    bool IsMember(uint32_t personId) const;
    // A new member goes first and the group is saved at once (the table's
    // status is returned). A present member saves nothing; the answer is
    // then its 1-based position. A damaged group adds nobody
    // (kStatusVersion).
    uint32_t AddMember(uint32_t personId);
    // False when the id was not a member. The group is not saved.
    bool RemoveMember(uint32_t personId);
    void RemoveAllMembers();
    // The whole member list, newest first; the group is not saved.
    void SetMembers(const std::vector<uint32_t>& personIds);

    // Commands 1..67 the members may not use.
    std::vector<uint32_t> GetDisabledCommands() const;
    void SetDisabledCommands(const std::vector<uint32_t>& commands);
    // Whether a member may not use the command; every command 1..67 for a
    // damaged group.
    bool IsCommandDisabled(uint32_t command) const;

    uint16_t GetIncludeInPopups() const { return m_includeInPopups; }
    void SetIncludeInPopups(uint16_t flag) { m_includeInPopups = flag; }
    uint32_t GetFilterId() const { return m_filterId; }
    void SetFilterId(uint32_t id) { m_filterId = id; }
    uint16_t GetOwnDefectsOnly() const { return m_ownDefectsOnly; }
    void SetOwnDefectsOnly(uint16_t flag) { m_ownDefectsOnly = flag; }
    // The filter of the document's filter table; none when the id is 0.
    // An id that names no filter, or a deleted one, gives a filter that
    // passes no defect.
    const CFilterBase* GetFilter() const;

    const CPersistentArray& GetMemberList() const { return *m_members; }
    const CPersistentArray& GetDisabledList() const { return *m_disabled; }

private:
    void OpenEditor(uint16_t mode);
    // Display names of the members found in the person table, list order.
    std::vector<std::string> MemberNames() const;
    bool ShowsCommands() const;

    std::string m_name;
    std::string m_description;
    std::string m_notes;
    std::unique_ptr<CPersistentArray> m_members;
    std::unique_ptr<CPersistentArray> m_disabled;
    uint16_t m_includeInPopups = 1;
    uint32_t m_filterId = 0;
    uint16_t m_ownDefectsOnly = 0;
    bool m_damaged = false;
};

class CUserGroupTable : public TDBRecordList<CUserGroup> {
public:
    explicit CUserGroupTable(CDBDocBase* owner);
    ~CUserGroupTable() override;

    int CompareItems(void* a, void* b) override;
    bool GetFieldName(uint16_t field, std::string& name) override;
    uint16_t GetFieldCount() override;
    void GetFieldInfo(uint16_t field, FieldDescriptor& descriptor) override;
    int CompareField(uint16_t field, CDBRecord* a, CDBRecord* b) override;

    // The group editor on browse at the 1-based position; an owned list
    // becomes the editor's.
    void OpenGroupEditor(uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t position);
};
