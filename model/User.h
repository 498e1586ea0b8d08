// One person of a project: a user (logs in, is assigned and fixes defects,
// receives mail) or a customer (reports defects). Both are 'user' records
// of one table; the customer flag tells them apart.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/LongText.h"
#include "model/UserSettings.h"
#include "store/DBRecord.h"
#include "store/DBStatus.h"

class CDBDocBase;
class CFile;
class CFilterBase;
class CItemArray;
class CPageContext;
class CPersistentArray;
class CSystemConfig;
class CUserGroup;

// Defect counts of one person (CUser::GetStatistics).
struct UserStatistics {
    uint32_t totalDefects = 0;      // undeleted defects of the project
    uint32_t reported = 0;          // first reported-by entry names the person
    uint32_t assigned = 0;          // currently assigned to the person
    uint32_t fixed = 0;
    double hoursFixing = 0.0;       // hours spent on the defects the person fixed
    uint32_t verified = 0;
    uint32_t closed = 0;
    uint32_t reopened = 0;
    uint32_t lastLogin = 0;         // 0 = never
    uint32_t lastFound = 0xFFFFFFFF;  // latest date found of the reported ones; 0xFFFFFFFF = none
};

// The statistics as the person's detail and editor show them: "Never" or
// date " at " time, "count (percent%)", "Never" or date, "hours hrs".
struct UserStatisticsTexts {
    std::string lastLogin, reported, assigned, fixed, verified, closed, reopened, lastReport, hours;
};
UserStatisticsTexts FormatUserStatistics(const UserStatistics& stats);

// Phone types 1..5: strings 20800 + type - 1 ("Work", "Fax", "Home",
// "Pager", "Mobil").
constexpr uint16_t kPhoneTypeStringBase = 20800;
constexpr int kPhoneCount = 2;

class CUser : public CDBRecord {
public:
    static constexpr uint16_t kVersion = 265;
    static constexpr uint16_t kOldestVersion = 256;
    // Text capacities in bytes.
    static constexpr size_t kNameMax = 32;       // login, first and last name, phone numbers
    static constexpr size_t kPasswordMax = 32;   // a typed password
    static constexpr size_t kCompanyMax = 63;    // also the e-mail address
    static constexpr size_t kAddressMax = 255;
    static constexpr size_t kDisplayNameMax = 63;

    // Field ids of GetFieldText (and of the person table's columns).
    enum Field : uint16_t {
        kFieldName = 1,
        kFieldGroup,
        kFieldPhone1,
        kFieldPhone2,
        kFieldCompany,
        kFieldAddress,
        kFieldBetaSite,
        kFieldEmailType,
        kFieldEmailAddress,
        kFieldReported,
        kFieldAssigned,
    };

    explicit CUser(CDBDocBase* owner);
    // Reads the stored image from the bytes (which stay the caller's).
    CUser(const uint8_t* data, uint32_t size, CDBDocBase* owner);
    ~CUser() override;
    CUser(const CUser&) = delete;
    CUser& operator=(const CUser&) = delete;

    // A new person built from this one's image; record id 0. None when the
    // image cannot be made (a damaged person is never copied).
    CUser* Clone() const;

    // The stored image, version 265; readers take 256..265. An image that
    // cannot be read whole marks the person damaged (see IsDamaged).
    void Write(CFile& file) const override;
    void Read(CFile& file) override;
    // False (no image) for a damaged person, so it is never written back.
    bool SaveToBuffer(std::vector<uint8_t>& image) const override;

    // The display name.
    void GetName(std::string& name) const override;
    // Fields 1..11 (text emptied first); false for other ids.
    bool GetFieldText(uint16_t field, std::string& text, CLongText* longText) const override;

    // The customer editor for a customer, else the user editor, on this
    // person alone.
    void OpenEditWindow() override;
    void OpenViewWindow() override;

    void DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const override;
    void WriteDetailText(CFile& file) const override;
    void WriteDetailHtml(CFile& file) const override;

    // Passwords compare without regard to the case of A-Z and are kept as
    // salted verifiers. A typed text longer than 32 characters is cut.
    // An empty password matches only an empty text; a damaged person's
    // password matches nothing. False (the old password stays) when no
    // verifier could be made.
    bool SetPassword(std::string_view typed);
    bool CheckPassword(std::string_view typed) const;
    // The password as kept, to put back when storing a new one failed.
    struct StoredPassword {
        std::string verifier;
        std::string typed;
    };
    StoredPassword GetStoredPassword() const { return {m_password, m_typedPassword}; }
    void RestoreStoredPassword(StoredPassword kept)
    {
        m_password = std::move(kept.verifier);
        m_typedPassword = std::move(kept.typed);
    }
    // The slot read from the image still held a typed password; the next
    // write stores a verifier in its place.
    bool NeedsPasswordUpgrade() const { return !m_typedPassword.empty(); }
    // A stored verifier of a method or cost this program does not accept:
    // no password matches until the password is set again.
    bool HasUnusablePassword() const;
    // The image could not be read whole (or its version is unknown): the
    // person cannot log in and is never written back.
    bool IsDamaged() const { return m_damaged; }
    // Users whose image is whole; customers never log in.
    bool CanLogIn() const { return !m_damaged && m_customer == 0; }
    // Whether anybody can log on as this person: a live, whole user (not a
    // customer) with a login name and a password that can be checked. Every
    // count of who can log on asks this; whether the person's group lets
    // them work is added where it matters (IsGroupUnusable).
    bool HasUsableLogin() const;

    void GetLogin(std::string& text) const { text = m_login; }
    void SetLogin(std::string_view text);
    void GetFirstName(std::string& text) const { text = m_firstName; }
    void SetFirstName(std::string_view text);
    void GetLastName(std::string& text) const { text = m_lastName; }
    void SetLastName(std::string_view text);
    const CLongText& GetNotes() const { return m_notes; }
    void SetNotes(const std::string& text);
    void GetCompany(std::string& text) const { text = m_company; }
    void SetCompany(std::string_view text);
    void GetAddress(std::string& text) const { text = m_address; }
    void SetAddress(std::string_view text);
    void GetEmailAddress(std::string& text) const { text = m_email; }
    void SetEmailAddress(std::string_view text);
    // index 0 or 1; other indexes give an empty text / type 0 and set nothing.
    void GetPhone(int index, std::string& text) const;
    void SetPhone(int index, std::string_view text);
    uint32_t GetPhoneType(int index) const;
    void SetPhoneType(int index, uint32_t type);
    // "Work" ... "Mobil"; empty for a type outside 1..5.
    std::string GetPhoneTypeName(int index) const { return PhoneTypeName(index); }
    // "Internet" ... "Microsoft Exchange"; empty for a type outside 1..8.
    std::string GetEmailTypeName() const { return EmailTypeName(); }

    // Plain fields.
    bool IsCustomer() const { return m_customer != 0; }
    uint16_t GetCustomerFlag() const { return m_customer; }
    void SetCustomerFlag(uint16_t flag) { m_customer = flag; }
    uint8_t GetBetaSite() const { return m_betaSite; }
    void SetBetaSite(uint8_t flag) { m_betaSite = flag; }
    uint16_t GetEmailType() const { return m_emailType; }
    void SetEmailType(uint16_t type) { m_emailType = type; }
    uint32_t GetUserGroupId() const { return m_groupId; }
    void SetUserGroupId(uint32_t id) { m_groupId = id; }
    uint32_t GetLastLogin() const { return m_lastLogin; }
    void SetLastLogin(uint32_t seconds) { m_lastLogin = seconds; }

    // Per-user settings.
    // 1 = "Last, First", 0 = "First Last".
    uint16_t GetNameOrder() const { return m_nameOrder; }
    void SetNameOrder(uint16_t order) { m_nameOrder = order; }
    uint32_t GetNotifyFlags() const { return m_notifyFlags; }
    void SetNotifyFlags(uint32_t flags) { m_notifyFlags = flags; }
    uint32_t GetMailFilterId() const { return m_mailFilterId; }
    void SetMailFilterId(uint32_t id) { m_mailFilterId = id; }
    void GetSettings(ListSettings& block) const { block = m_settings; }
    // These four rewrite the person through the person table (nothing for
    // a damaged person: the result is then kStatusVersion).
    DBStatus SetSettings(const ListSettings& block);
    DBStatus SetAssignSound(uint8_t flag);
    DBStatus SetAssignDialog(uint8_t flag);
    DBStatus SetDoubleClickEdits(uint8_t flag);
    uint8_t GetAssignSound() const { return m_settings.playSound; }
    uint8_t GetAssignDialog() const { return m_settings.showQuestion; }
    uint8_t GetDoubleClickEdits() const { return m_settings.doubleClickEdits; }
    // Faces are cut to 63 characters; the person is not rewritten.
    void SetReportFonts(std::string_view face1, uint16_t size1, std::string_view face2, uint16_t size2,
                        std::string_view face3, uint16_t size3);
    void GetReportFonts(std::string& face1, uint16_t& size1, std::string& face2, uint16_t& size2,
                        std::string& face3, uint16_t& size3) const;
    uint16_t GetLayoutWord() const { return m_layoutWord; }
    void SetLayoutWord(uint16_t word) { m_layoutWord = word; }
    // index 0..7.
    CPersistentArray& GetColumnLayout(int index) { return *m_layouts[size_t(index)]; }
    const CPersistentArray& GetColumnLayout(int index) const { return *m_layouts[size_t(index)]; }
    // The filter a defect must pass before the person is mailed about it;
    // none (mail about every defect) when the id is 0 or names no filter or
    // a deleted one.
    const CFilterBase* GetMailFilter() const;

    // The person's own computer; always present.
    CSystemConfig& GetComputerConfig() { return *m_config; }
    const CSystemConfig& GetComputerConfig() const { return *m_config; }

    // First name, blank, last name, whatever the name order.
    void FormatFirstLast(std::string& text) const;
    // "Last, First" when the document shows names last name first.
    void GetDisplayName(std::string& text) const;
    // Either form by the given order (nonzero: last name first).
    void FormatName(bool lastNameFirst, std::string& text) const;

    // The group of the owning document's group table; none for id 0, no
    // table or no such group.
    CUserGroup* GetUserGroup() const;
    // The group's name, or "None".
    void GetUserGroupName(std::string& text) const;
    // The person names a group that cannot be used: a group id with no
    // such group (or no group table), or a group whose image is damaged.
    // Such a group denies every command to the person.
    bool IsGroupUnusable() const;

    // Group limits on the defects the person sees: only the defects the
    // person reported, and/or only those passing the group's filter.
    bool IsOwnDefectsOnly() const;
    // Whether the person's own group lets them see defects at all: in a
    // multi-user project "View Defects" not denied and a group that can be
    // used (a missing or damaged one denies everything).
    bool GroupAllowsViewDefects() const;
    const CFilterBase* GetGroupFilter() const;

    // Last login = now, and the person is rewritten through the person
    // table (nothing for a damaged person: kStatusVersion).
    DBStatus StampLastLogin();

    // Walks the current document's defects (model/UserStatistics.cpp).
    void GetStatistics(UserStatistics& stats) const;

private:
    struct Phone {
        uint32_t type = 1;
        std::string number;
    };
    struct ReportFont {
        std::string face = kDefaultReportFontFace;
        uint16_t size = kDefaultReportFontSize;
    };

    void InitFields();
    void ReadImage(CFile& file);
    void WriteImage(CFile& file) const;
    // Makes the verifier of a typed password read from an older image.
    bool UpgradePassword() const;
    DBStatus RewriteThroughTable();
    void OpenEditor(uint16_t mode);
    CDBDocBase* Doc() const;

    std::string PhoneTypeName(int index) const;
    std::string EmailTypeName() const;
    std::string BetaSiteText() const;
    std::string AddressOneLine() const;
    void WriteStatisticsText(CFile& file, const UserStatistics& stats, bool multiUser) const;

    mutable std::string m_password;       // verifier, or empty for no password
    mutable std::string m_typedPassword;  // typed password of an older image, until written
    bool m_damaged = false;
    std::string m_login;
    std::string m_firstName;
    std::string m_lastName;
    std::array<Phone, kPhoneCount> m_phones;
    CLongText m_notes;
    uint32_t m_groupId = 0;
    ListSettings m_settings;
    uint32_t m_lastLogin = 0;
    std::array<ReportFont, kReportFontCount> m_fonts;
    uint8_t m_betaSite = 0;
    std::string m_company;
    std::string m_address;
    uint16_t m_emailType = kEmailInternet;
    std::string m_email;
    uint16_t m_nameOrder = 1;
    uint32_t m_notifyFlags = kNotifyAssignedToMe;
    uint16_t m_customer = 0;
    uint32_t m_mailFilterId = 0;
    std::unique_ptr<CSystemConfig> m_config;
    uint16_t m_layoutWord = kDefaultLayoutWord;
    std::array<std::unique_ptr<CPersistentArray>, kColumnLayoutCount> m_layouts;
};

// A person's first name and last name; any other record's own name.
std::string FirstLastOrName(const CDBRecord& record);
