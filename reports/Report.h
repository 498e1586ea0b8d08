// A stored report definition (kind 'rprt'): name, title, type, owner and
// sharing, and the settings of its type. Each type builds its output as a
// fresh paged report for a given user; Preview and Print run it for the
// user logged in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/DBRecord.h"

class CDBDocBase;
class CDBRecordList;
class CDefect;
class CFilterBase;
class CReportPageWnd;

constexpr uint16_t kReportDetail = 1;
constexpr uint16_t kReportDistribution = 2;
constexpr uint16_t kReportList = 3;
constexpr uint16_t kReportTrend = 4;

// The common part's schemas: written 0x0102; the deleted flag is stored
// from 0x0102 on.
constexpr uint16_t kReportSchemaOldest = 0x0100;
constexpr uint16_t kReportSchema = 0x0102;

constexpr uint16_t kReportSharingPublic = 1;
constexpr uint16_t kReportSharingShared = 2;
constexpr uint16_t kReportSharingPrivate = 3;

// What a detail or list report runs over.
constexpr uint16_t kReportOnDefects = 0;
constexpr uint16_t kReportOnUsers = 1;
constexpr uint16_t kReportOnUserGroups = 2;
constexpr uint16_t kReportOnTestConfigs = 3;
constexpr uint16_t kReportOnCustomers = 4;

// "Detail", "Distribution", "List", "Trend"; empty outside 1-4.
std::string ReportTypeText(uint16_t type);
// "Defects", "Users", "User Groups", "Test Configurations", "Customers".
std::string ReportOnText(uint16_t reportOn);
// The string table's "Yes" or "No".
std::string YesNoText(bool yes);

// False for a deleted defect, else whether the filter matches it for the
// user (no filter: true).
bool PassesReportFilter(const CDefect& defect, const CFilterBase* filter, uint32_t userId);

class CReport : public CDBRecord {
public:
    static constexpr size_t kNameMax = 32;
    static constexpr size_t kTitleMax = 255;

    enum Column : uint16_t { kColumnName = 1, kColumnTitle, kColumnType, kColumnOwner, kColumnAccess };

    CReport(CDBDocBase* owner, uint16_t type);
    ~CReport() override;

    // The common part; a schema outside 0x0100-0x0102 throws status 1.
    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    bool SaveToBuffer(std::vector<uint8_t>& image) const override;
    // Columns 1-5 of the report list; false and empty for others.
    bool GetFieldText(uint16_t field, std::string& text, CLongText* longText) const override;
    void GetName(std::string& name) const override { name = m_name; }
    void OpenEditWindow() override;
    void OpenViewWindow() override;
    // The settings summary as layout items and as text.
    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteDetailText(CFile& file) const override;

    // A new definition of the same type from this one's image; none when it
    // cannot be made.
    virtual CReport* Clone() const;
    // The output for the user (0: no user limits); none in the base. Throws
    // a status for a missing table or a kind outside 0-4. The caller owns it.
    virtual std::unique_ptr<CReportPageWnd> Generate(uint32_t userId) const;
    // The permission the output needs of the logged-in user (0: none).
    virtual uint32_t RequiredPermission() const { return 0; }
    // Generate for the logged-in user and open a preview, or print at once.
    // A missing permission or a failure is told to the user; nothing escapes.
    virtual void Preview() const;
    void Print() const;

    const std::string& GetName() const { return m_name; }
    void SetName(std::string_view text);
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(std::string_view text);
    uint16_t GetType() const { return m_type; }
    uint16_t GetSchema() const { return m_schema; }
    uint32_t GetOwnerId() const { return m_ownerId; }
    void SetOwnerId(uint32_t id) { m_ownerId = id; }
    uint16_t GetSharing() const { return m_sharing; }
    void SetSharing(uint16_t sharing) { m_sharing = sharing; }
    // "Public", "Shared", "Private"; empty for another value.
    std::string GetSharingText() const;
    // The owner's display name; empty when the owner is not found.
    std::string GetOwnerName() const;

protected:
    // A copy read back from this report's own image (Kind reads it in its
    // constructor); null when either step fails.
    template <class Kind>
    CReport* CloneFromImage() const
    {
        std::vector<uint8_t> image;
        if (!SaveToBuffer(image))
            return nullptr;
        try {
            return new Kind(image.data(), uint32_t(image.size()), m_owner);
        } catch (...) {
            return nullptr;
        }
    }
    // The output for the logged-in user, with the messages of Preview and
    // Print; none when there is nothing to show.
    std::unique_ptr<CReportPageWnd> GenerateForCurrentUser() const;
    // The document's table of the kind; a missing one throws 'nilP'.
    CDBRecordList& TableOf(uint32_t kind) const;

    uint16_t m_schema = kReportSchemaOldest;
    std::string m_name;
    std::string m_title;
    uint16_t m_type = 0;
    uint32_t m_ownerId = 0;
    uint16_t m_sharing = 1;
};
