#include "model/User.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/PersistentArray.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "model/HtmlEscape.h"
#include "model/ModelServices.h"
#include "model/SystemConfig.h"
#include "model/UserGroup.h"
#include "platform/File.h"
#include "platform/PasswordVerifier.h"
#include "store/DBRecordList.h"

namespace {

const char kNL[] = "\r\n";

void Put(CFile& file, std::string_view text)
{
    WritePaddedText(file, text, 0);
}

std::string WithCRLF(std::string text)
{
    ConvertCRToCRLF(text);
    return text;
}

std::string Percent(uint32_t count, uint32_t total)
{
    const uint32_t percent = total < 1 ? 0 : uint32_t(uint64_t(count) * 100 / total);
    char text[40];
    std::snprintf(text, sizeof text, "%d (%d%%)", int(count), int(percent));
    return text;
}

std::string Hours(double hours)
{
    return HoursToString(hours) + " hrs";
}

std::string LastLoginText(uint32_t seconds)
{
    if (seconds == 0)
        return "Never";
    std::string date;
    std::string time;
    FormatDate(seconds, false, date);
    FormatTime(seconds, false, time);
    return date + " at " + time;
}

std::string LastFoundText(uint32_t seconds)
{
    if (seconds == kDateNotSet)
        return "Never";
    std::string date;
    FormatDate(seconds, false, date);
    return date;
}

std::string NoteLine(uint32_t total)
{
    char text[120];
    std::snprintf(text, sizeof text, "Note: Percentages represent %% of total defects (%d) in the project file.",
                  int(total));
    return text;
}

std::string LoadString(uint16_t id)
{
    std::string text;
    LoadIndexedString(text, id, 1);
    return text;
}

// Label, value and x of one statistics cell.
struct StatCell {
    const char* label;
    std::string value;
};

// The statistics rows shared by the three detail forms: each row has one
// or two cells; the second (at 6000 on the page) shares the row.
std::vector<std::vector<StatCell>> StatisticsRows(const UserStatistics& s, bool customer, bool multiUser)
{
    const uint32_t t = s.totalDefects;
    std::vector<std::vector<StatCell>> rows;
    if (customer) {
        rows.push_back({{"Defects reported by customer: ", Percent(s.reported, t)},
                        {"Last reported a defect: ", LastFoundText(s.lastFound)}});
        return rows;
    }
    if (multiUser)
        rows.push_back({{"Last logged in: ", LastLoginText(s.lastLogin)}});
    rows.push_back({{"Defects reported by user: ", Percent(s.reported, t)},
                    {"Last reported a defect: ", LastFoundText(s.lastFound)}});
    rows.push_back({{"Defects currently assigned to user: ", Percent(s.assigned, t)}});
    rows.push_back({{"Defects fixed by user: ", Percent(s.fixed, t)},
                    {"Time user spent fixing defects: ", Hours(s.hoursFixing)}});
    rows.push_back({{"Defects verified by user: ", Percent(s.verified, t)}});
    rows.push_back({{"Defects closed by user: ", Percent(s.closed, t)}});
    rows.push_back({{"Defects re-opened by user: ", Percent(s.reopened, t)}});
    return rows;
}

// "Label: " without its blank, for the HTML cells.
std::string HtmlLabel(const char* label)
{
    std::string text = label;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool IsMultiUser(CDBDocBase* doc)
{
    return doc && doc->GetSecurityMode() != kSecuritySingleUser;
}

}  // namespace

CUser::CUser(CDBDocBase* owner) : CDBRecord(owner)
{
    InitFields();
}

CUser::CUser(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CDBRecord(owner)
{
    InitFields();
    CMemFile file(data, data ? size : 0);
    Read(file);
}

CUser::~CUser() = default;

void CUser::InitFields()
{
    m_phones[0].type = 1;
    m_phones[1].type = 2;
    InitListSettings(m_settings);
    m_config = std::make_unique<CSystemConfig>(m_owner);
    for (int i = 0; i < kColumnLayoutCount; ++i)
        m_layouts[size_t(i)] = MakeDefaultColumnLayout(i);
}

CDBDocBase* CUser::Doc() const
{
    return m_owner ? m_owner : CDBDocBase::GetCurrent();
}

CUser* CUser::Clone() const
{
    std::vector<uint8_t> image;
    if (!SaveToBuffer(image))
        return nullptr;
    try {
        return new CUser(image.data(), uint32_t(image.size()), m_owner);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// ---- Stored image ----

void CUser::Read(CFile& file)
{
    m_damaged = false;
    try {
        ReadImage(file);
    } catch (...) {
        // A configuration or layout that cannot be read ends the reading;
        // what was read stays.
        m_damaged = true;
    }
}

void CUser::ReadImage(CFile& file)
{
    bool whole = true;
    auto need = [&whole](bool ok) { whole = whole && ok; };

    uint16_t version = 0;
    if (!ReadShort(file, version, true) || version < kOldestVersion || version > kVersion) {
        m_damaged = true;
        return;
    }
    if (version >= 258) {
        uint8_t deleted = 0;
        if (ReadByte(file, deleted, true))
            m_deleted = deleted;
        else
            whole = false;
    }
    need(ReadPStringText(file, m_firstName, kNameMax, true));
    need(ReadPStringText(file, m_lastName, kNameMax, true));
    need(ReadPStringText(file, m_login, kNameMax, true));

    std::string slot;
    if (ReadPStringText(file, slot, 255, true)) {
        if (IsPasswordVerifier(slot)) {
            m_password = slot;
            m_typedPassword.clear();
        } else {
            // A typed password of an older image: kept until the next
            // write stores its verifier.
            m_password.clear();
            m_typedPassword = Utf8Cut(slot, kPasswordMax);
        }
    } else {
        whole = false;
    }

    if (version >= 264)
        m_notes.Read(&file);
    else
        m_notes.ReadOld(&file);

    for (Phone& phone : m_phones) {
        uint8_t type = 0;
        if (ReadByte(file, type, true))
            phone.type = type;
        else
            whole = false;
        need(ReadPStringText(file, phone.number, kNameMax, true));
    }
    uint32_t value32 = 0;
    if (ReadLong(file, value32, true))
        m_groupId = value32;
    else
        whole = false;

    need(ReadSettingsImage(file, m_settings, true));
    if (version >= 257) {
        uint8_t flag = 0;
        if (ReadByte(file, flag, true))
            m_settings.doubleClickEdits = flag;
        else
            whole = false;
    }
    if (ReadLong(file, value32, true))
        m_lastLogin = value32;
    else
        whole = false;

    uint16_t value16 = 0;
    if (version >= 259) {
        for (ReportFont& font : m_fonts)
            need(ReadPStringText(file, font.face, kReportFontFaceMax, true));
        for (ReportFont& font : m_fonts) {
            if (ReadShort(file, value16, true))
                font.size = value16;
            else
                whole = false;
        }
    } else {
        m_fonts = {};
    }

    if (version >= 260) {
        uint8_t beta = 0;
        if (ReadByte(file, beta, true))
            m_betaSite = beta;
        else
            whole = false;
        need(ReadPStringText(file, m_company, kCompanyMax, true));
        need(ReadPStringText(file, m_address, kAddressMax, true));
        if (ReadShort(file, value16, true))
            m_emailType = value16;
        else
            whole = false;
        need(ReadPStringText(file, m_email, kCompanyMax, true));
    } else {
        m_betaSite = 0;
        m_company.clear();
        m_address.clear();
        m_emailType = kEmailInternet;
        m_email.clear();
    }

    if (version >= 261)
        m_config->Read(file);
    else
        m_config = std::make_unique<CSystemConfig>(m_owner);

    if (version >= 262) {
        if (ReadShort(file, value16, true))
            m_nameOrder = value16;
        else
            whole = false;
    } else {
        m_nameOrder = 1;
    }

    if (version >= 263) {
        if (ReadLong(file, value32, true))
            m_notifyFlags = value32;
        else
            whole = false;
        if (ReadShort(file, value16, true))
            m_customer = value16;
        else
            whole = false;
        need(ReadSortEntry(file, m_settings.sortEntries[1], true));
    } else {
        m_notifyFlags = kNotifyAssignedToMe;
        m_customer = 0;
    }

    if (version >= 265) {
        if (ReadShort(file, value16, true))
            m_layoutWord = value16;
        else
            whole = false;
        if (ReadLong(file, value32, true))
            m_mailFilterId = value32;
        else
            whole = false;
        for (auto& layout : m_layouts)
            layout = std::make_unique<CPersistentArray>(&file);
    } else {
        m_layoutWord = kDefaultLayoutWord;
        m_mailFilterId = 0;
        for (int i = 0; i < kColumnLayoutCount; ++i)
            m_layouts[size_t(i)] = MakeDefaultColumnLayout(i);
    }

    if (!whole)
        m_damaged = true;
}

bool CUser::UpgradePassword() const
{
    if (m_typedPassword.empty())
        return true;
    std::string verifier = MakePasswordVerifier(m_typedPassword);
    if (verifier.empty())
        return false;
    m_password = std::move(verifier);
    m_typedPassword.clear();
    return true;
}

void CUser::Write(CFile& file) const
{
    // A damaged person's image stays as it is in the file; a typed
    // password is never written back as typed.
    if (m_damaged || !UpgradePassword())
        return;
    try {
        WriteImage(file);
    } catch (...) {
        // Ends the image early, as any failure of the primitives would.
    }
}

void CUser::WriteImage(CFile& file) const
{
    WriteShort(file, kVersion, true);
    WriteByte(file, m_deleted, true);
    WritePString(file, m_firstName, true);
    WritePString(file, m_lastName, true);
    WritePString(file, m_login, true);
    WritePString(file, m_password, true);
    const_cast<CLongText&>(m_notes).Write(&file);
    for (const Phone& phone : m_phones) {
        WriteByte(file, uint8_t(phone.type), true);
        WritePString(file, phone.number, true);
    }
    WriteLong(file, m_groupId, true);
    WriteSettingsImage(file, m_settings, true);
    WriteByte(file, m_settings.doubleClickEdits, true);
    WriteLong(file, m_lastLogin, true);
    for (const ReportFont& font : m_fonts)
        WritePString(file, font.face, true);
    for (const ReportFont& font : m_fonts)
        WriteShort(file, font.size, true);
    WriteByte(file, m_betaSite, true);
    WritePString(file, m_company, true);
    WritePString(file, m_address, true);
    WriteShort(file, m_emailType, true);
    WritePString(file, m_email, true);
    m_config->Write(file);
    WriteShort(file, m_nameOrder, true);
    WriteLong(file, m_notifyFlags, true);
    WriteShort(file, m_customer, true);
    WriteSortEntry(file, m_settings.sortEntries[1], true);
    WriteShort(file, m_layoutWord, true);
    WriteLong(file, m_mailFilterId, true);
    for (const auto& layout : m_layouts)
        layout->Write(&file);
}

bool CUser::SaveToBuffer(std::vector<uint8_t>& image) const
{
    if (m_damaged || !UpgradePassword())
        return false;
    try {
        CMemFile file;
        WriteImage(file);
        image = file.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Fields ----

bool CUser::SetPassword(std::string_view typed)
{
    const std::string text = Utf8Cut(typed, kPasswordMax);
    if (text.empty()) {
        m_password.clear();
        m_typedPassword.clear();
        return true;
    }
    std::string verifier = MakePasswordVerifier(text);
    if (verifier.empty())
        return false;
    m_password = std::move(verifier);
    m_typedPassword.clear();
    return true;
}

bool CUser::HasUnusablePassword() const
{
    return !m_damaged && m_typedPassword.empty() && !m_password.empty() && !IsAcceptedPasswordVerifier(m_password);
}

bool CUser::CheckPassword(std::string_view typed) const
{
    if (m_damaged)
        return false;
    const std::string text = Utf8Cut(typed, kPasswordMax);
    if (!m_typedPassword.empty())
        return FoldPasswordCase(text) == FoldPasswordCase(m_typedPassword);
    if (m_password.empty())
        return text.empty();
    return IsPasswordVerifier(m_password) && CheckPasswordVerifier(text, m_password);
}

void CUser::SetLogin(std::string_view text)
{
    m_login = Utf8Cut(text, kNameMax);
}

void CUser::SetFirstName(std::string_view text)
{
    m_firstName = Utf8Cut(text, kNameMax);
}

void CUser::SetLastName(std::string_view text)
{
    m_lastName = Utf8Cut(text, kNameMax);
}

void CUser::SetNotes(const std::string& text)
{
    m_notes.SetString(text);
}

void CUser::SetCompany(std::string_view text)
{
    m_company = Utf8Cut(text, kCompanyMax);
}

void CUser::SetAddress(std::string_view text)
{
    m_address = Utf8Cut(text, kAddressMax);
}

void CUser::SetEmailAddress(std::string_view text)
{
    m_email = Utf8Cut(text, kCompanyMax);
}

void CUser::GetPhone(int index, std::string& text) const
{
    text = index >= 0 && index < kPhoneCount ? m_phones[size_t(index)].number : std::string();
}

void CUser::SetPhone(int index, std::string_view text)
{
    if (index >= 0 && index < kPhoneCount)
        m_phones[size_t(index)].number = Utf8Cut(text, kNameMax);
}

uint32_t CUser::GetPhoneType(int index) const
{
    return index >= 0 && index < kPhoneCount ? m_phones[size_t(index)].type : 0;
}

void CUser::SetPhoneType(int index, uint32_t type)
{
    if (index >= 0 && index < kPhoneCount)
        m_phones[size_t(index)].type = type;
}

// ---- Settings ----

uint32_t CUser::RewriteThroughTable()
{
    if (m_damaged)
        return kStatusVersion;
    CDBDocBase* doc = Doc();
    CDBRecordList* table = doc ? doc->GetTable(kKindUser) : nullptr;
    if (!table)
        return dbNoTable;
    return table->UpdateRecord(this);
}

uint32_t CUser::SetSettings(const ListSettings& block)
{
    m_settings = block;
    return RewriteThroughTable();
}

uint32_t CUser::SetAssignSound(uint8_t flag)
{
    m_settings.playSound = flag;
    return RewriteThroughTable();
}

uint32_t CUser::SetAssignDialog(uint8_t flag)
{
    m_settings.showQuestion = flag;
    return RewriteThroughTable();
}

uint32_t CUser::SetDoubleClickEdits(uint8_t flag)
{
    m_settings.doubleClickEdits = flag;
    return RewriteThroughTable();
}

void CUser::SetReportFonts(std::string_view face1, uint16_t size1, std::string_view face2, uint16_t size2,
                           std::string_view face3, uint16_t size3)
{
    m_fonts[0] = {Utf8Cut(face1, kReportFontFaceMax), size1};
    m_fonts[1] = {Utf8Cut(face2, kReportFontFaceMax), size2};
    m_fonts[2] = {Utf8Cut(face3, kReportFontFaceMax), size3};
}

void CUser::GetReportFonts(std::string& face1, uint16_t& size1, std::string& face2, uint16_t& size2,
                           std::string& face3, uint16_t& size3) const
{
    face1 = m_fonts[0].face;
    size1 = m_fonts[0].size;
    face2 = m_fonts[1].face;
    size2 = m_fonts[1].size;
    face3 = m_fonts[2].face;
    size3 = m_fonts[2].size;
}

const CFilterBase* CUser::GetMailFilter() const
{
    CDBDocBase* doc = Doc();
    if (m_mailFilterId == 0 || !doc)
        return nullptr;
    const auto* filter = dynamic_cast<const CFilterBase*>(doc->FindRecord(kKindFilter, m_mailFilterId));
    return filter && !filter->IsDeleted() ? filter : nullptr;
}

uint32_t CUser::StampLastLogin()
{
    if (m_damaged)
        return kStatusVersion;
    m_lastLogin = GetCurrentDateTime();
    return RewriteThroughTable();
}

// ---- Names and groups ----

void CUser::FormatName(bool lastNameFirst, std::string& text) const
{
    const std::string& first = lastNameFirst ? m_lastName : m_firstName;
    const std::string& second = lastNameFirst ? m_firstName : m_lastName;
    text.clear();
    if (!first.empty()) {
        text = first;
        if (!second.empty())
            text += lastNameFirst ? ", " : " ";
    }
    text += second;
    text = Utf8Cut(text, kDisplayNameMax);
}

void CUser::FormatFirstLast(std::string& text) const
{
    FormatName(false, text);
}

void CUser::GetDisplayName(std::string& text) const
{
    CDBDocBase* doc = Doc();
    FormatName(doc && doc->GetLastNameFirst() != 0, text);
}

void CUser::GetName(std::string& name) const
{
    GetDisplayName(name);
}

CUserGroup* CUser::GetUserGroup() const
{
    CDBDocBase* doc = Doc();
    if (m_groupId == 0 || !doc)
        return nullptr;
    return dynamic_cast<CUserGroup*>(doc->FindRecord(kKindUserGroup, m_groupId));
}

void CUser::GetUserGroupName(std::string& text) const
{
    if (const CUserGroup* group = GetUserGroup())
        group->GetName(text);
    else
        text = LoadString(kStringNone);
}

bool CUser::IsGroupUnusable() const
{
    if (m_groupId == 0)
        return false;
    const CUserGroup* group = GetUserGroup();
    return !group || group->IsDamaged();
}

bool CUser::IsOwnDefectsOnly() const
{
    const CUserGroup* group = GetUserGroup();
    return group && group->GetOwnDefectsOnly() != 0;
}

const CFilterBase* CUser::GetGroupFilter() const
{
    const CUserGroup* group = GetUserGroup();
    return group ? group->GetFilter() : nullptr;
}

// ---- Texts ----

std::string CUser::PhoneTypeName(int index) const
{
    const uint32_t type = GetPhoneType(index);
    std::string text;
    if (type >= 1 && type <= 5)
        LoadIndexedString(text, kPhoneTypeStringBase, uint16_t(type));
    return text;
}

std::string CUser::EmailTypeName() const
{
    std::string text;
    if (m_emailType >= 1 && m_emailType <= 8)
        LoadIndexedString(text, kEmailTypeStringBase, m_emailType);
    return text;
}

std::string CUser::BetaSiteText() const
{
    return LoadString(m_betaSite ? kStringYes : kStringNo);
}

std::string CUser::AddressOneLine() const
{
    std::string text = m_address;
    std::replace(text.begin(), text.end(), '\r', ';');
    std::replace(text.begin(), text.end(), '\n', ';');
    return text;
}

bool CUser::GetFieldText(uint16_t field, std::string& text, CLongText*) const
{
    text.clear();
    switch (field) {
    case kFieldName:
        GetDisplayName(text);
        return true;
    case kFieldGroup:
        GetUserGroupName(text);
        return true;
    case kFieldPhone1:
    case kFieldPhone2: {
        const int index = field - kFieldPhone1;
        text = PhoneTypeName(index) + ": " + m_phones[size_t(index)].number;
        return true;
    }
    case kFieldCompany:
        text = m_company;
        return true;
    case kFieldAddress:
        text = AddressOneLine();
        return true;
    case kFieldBetaSite:
        text = BetaSiteText();
        return true;
    case kFieldEmailType:
        text = EmailTypeName();
        return true;
    case kFieldEmailAddress:
        text = m_email;
        return true;
    case kFieldReported:
    case kFieldAssigned: {
        UserStatistics stats;
        GetStatistics(stats);
        text = std::to_string(field == kFieldReported ? stats.reported : stats.assigned);
        return true;
    }
    default:
        return false;
    }
}

void CUser::WriteStatisticsText(CFile& file, const UserStatistics& stats, bool multiUser) const
{
    Put(file, "Statistics: ");
    Put(file, kNL);
    const auto rows = StatisticsRows(stats, IsCustomer(), multiUser);
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            Put(file, rows[r][c].label);
            Put(file, rows[r][c].value);
            // The customer's last row has no line end of its own.
            if (!(IsCustomer() && r + 1 == rows.size() && c + 1 == rows[r].size()))
                Put(file, kNL);
        }
    }
    Put(file, kNL);
}

void CUser::WriteDetailText(CFile& file) const
{
    CDBDocBase* doc = Doc();
    const bool multiUser = IsMultiUser(doc);
    std::string text;

    GetDisplayName(text);
    Put(file, "Name: ");
    Put(file, text);
    Put(file, kNL);
    if (!IsCustomer()) {
        GetUserGroupName(text);
        Put(file, "User Group: ");
        Put(file, text);
        Put(file, kNL);
        if (multiUser) {
            Put(file, "Login: ");
            Put(file, m_login);
            Put(file, kNL);
        }
    } else {
        Put(file, "Company: ");
        Put(file, m_company);
        Put(file, kNL);
        Put(file, "Beta Site: ");
        Put(file, BetaSiteText());
        Put(file, kNL);
        Put(file, "Address: ");
        Put(file, kNL);
        if (!m_address.empty())
            Put(file, WithCRLF(m_address));
    }
    Put(file, kNL);

    for (int i = 0; i < kPhoneCount; ++i) {
        Put(file, PhoneTypeName(i) + ": ");
        Put(file, m_phones[size_t(i)].number);
        Put(file, kNL);
    }
    Put(file, "e-mail: ");
    Put(file, EmailTypeName());
    Put(file, " - ");
    Put(file, m_email);
    Put(file, kNL);

    Put(file, "Notes: ");
    Put(file, kNL);
    if (m_notes.GetLength() > 0)
        Put(file, WithCRLF(m_notes.GetString()));
    Put(file, kNL);

    Put(file, "Computer Configuration: ");
    Put(file, kNL);
    m_config->WriteDetailText(file);
    Put(file, kNL);

    UserStatistics stats;
    GetStatistics(stats);
    WriteStatisticsText(file, stats, multiUser);
    Put(file, NoteLine(stats.totalDefects));
    Put(file, kNL);
}

void CUser::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    constexpr int32_t kAfter = CPageContext::kAfterPrevious;
    constexpr uint16_t kLabel = CPageContext::kStyleLabel;
    constexpr uint16_t kValue = CPageContext::kStyleValue;
    const uint16_t h = page.GetLineHeight();
    CDBDocBase* doc = Doc();
    const bool multiUser = IsMultiUser(doc);
    auto styled = [&](const std::string& text, int32_t x, uint16_t style) {
        page.AddTextItem(items, text, style, x, y, h);
    };
    auto label = [&](const std::string& text, int32_t x) { styled(text, x, kLabel); };
    auto value = [&](const std::string& text) { page.AddTextItem(items, text, kValue, kAfter, y, h); };
    auto rule = [&] {
        page.AddRuleItem(items, 1, y, h);
        y += h;
    };
    std::string text;

    GetDisplayName(text);
    label("Name: ", 0);
    value(text);
    y += h;

    if (!IsCustomer()) {
        GetUserGroupName(text);
        label("User Group: ", 0);
        value(text);
        if (multiUser) {
            label("Login: ", 240);
            value(m_login);
        }
        y += h;
        rule();
    } else {
        const int32_t column = std::max(page.GetTextWidth("Address: "), page.GetTextWidth("Company: "));
        label("Company: ", 0);
        if (!m_company.empty())
            page.AddTextItem(items, m_company, kValue, column, y, h);
        label("Beta Site: ", 4800);
        value(BetaSiteText());
        y += h;
        label("Address: ", 0);
        if (!m_address.empty())
            page.AddOwnedTextBlockItem(items, std::make_unique<CLongText>(m_address.c_str()), true, kValue, column,
                                       y, h);
        y += h;
    }

    for (int i = 0; i < kPhoneCount; ++i) {
        label(PhoneTypeName(i) + ": ", i == 0 ? 0 : 4800);
        if (!m_phones[size_t(i)].number.empty())
            value(m_phones[size_t(i)].number);
    }
    y += h;

    label("e-mail: ", 0);
    value(EmailTypeName() + " - " + m_email);
    y += h;
    rule();

    label("Notes: ", 0);
    y += h;
    if (m_notes.GetLength() > 0) {
        page.AddOwnedTextBlockItem(items, std::make_unique<CLongText>(m_notes), true, kValue, 0, y, h);
        y += h;
    }
    rule();

    styled("Computer Configuration: ", 0, CPageContext::kStyleHeading);
    y += h;
    m_config->DrawDetail(page, items, y);
    rule();

    UserStatistics stats;
    GetStatistics(stats);
    styled("Statistics: ", 0, CPageContext::kStyleHeading);
    y += h;
    const auto rows = StatisticsRows(stats, IsCustomer(), multiUser);
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            label(rows[r][c].label, c == 0 ? 0 : 6000);
            value(rows[r][c].value);
        }
        const int32_t lines = r + 1 < rows.size() ? 1 : (IsCustomer() ? 3 : 2);
        y += lines * h;
    }
    styled(NoteLine(stats.totalDefects), 0, CPageContext::kStyleNote);
    y += h;
}

void CUser::WriteDetailHtml(CFile& file) const
{
    CDBDocBase* doc = Doc();
    const bool multiUser = IsMultiUser(doc);
    auto row = [&](const std::string& cells) { Put(file, "<TR BGCOLOR=#FFFFFF>" + cells + "</TR>\n"); };
    auto cell = [](const char* attributes, const std::string& label, const std::string& value) {
        return std::string("<TD") + attributes + "><B>" + label + "</B> " + HtmlEscaped(value) + "</TD>";
    };
    std::string text;

    Put(file, "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n");
    GetDisplayName(text);
    row(cell(" COLSPAN=2", "Name:", text));
    if (!IsCustomer()) {
        GetUserGroupName(text);
        if (multiUser)
            row(cell("", "User Group:", text) + cell("", "Login:", m_login));
        else
            row(cell(" COLSPAN=2", "User Group:", text));
    } else {
        row(cell("", "Company:", m_company) + cell("", "Beta Site:", BetaSiteText()));
        row(cell(" COLSPAN=2", "Address:", m_address));
    }
    row(cell("", HtmlEscaped(PhoneTypeName(0)) + ":", m_phones[0].number) +
        cell("", HtmlEscaped(PhoneTypeName(1)) + ":", m_phones[1].number));
    row(cell(" COLSPAN=2", "e-mail:", EmailTypeName() + " - " + m_email));
    row("<TD COLSPAN=2><HR><BR><B>Notes:</B>" +
        (m_notes.GetLength() > 0 ? HtmlEscaped(m_notes.GetString()) : std::string("&nbsp;")) + "</TD>");

    Put(file, "<TR BGCOLOR=#FFFFFF><TD ALIGN=CENTER COLSPAN=2><HR><BR>--- Computer Configuration ---</TD></TR>");
    Put(file, "<TR BGCOLOR=#FFFFFF><TD ALIGN=LEFT VALIGN=TOP COLSPAN=2>");
    m_config->WriteDetailHtml(file);
    Put(file, "</TD></TR>\n");

    UserStatistics stats;
    GetStatistics(stats);
    Put(file, "<TR BGCOLOR=#FFFFFF><TD ALIGN=CENTER COLSPAN=2><HR><BR>--- Statistics ---</TD></TR>");
    for (const auto& cells : StatisticsRows(stats, IsCustomer(), multiUser)) {
        std::string line;
        // A customer's two cells stand on rows of their own.
        const bool split = IsCustomer() || cells.size() == 1;
        for (const StatCell& c : cells) {
            std::string one = cell(split ? " COLSPAN=2" : "", HtmlLabel(c.label), c.value);
            if (IsCustomer())
                row(one);
            else
                line += one;
        }
        if (!IsCustomer())
            row(line);
    }
    row("<TD COLSPAN=2><CENTER><I>" + HtmlEscaped(NoteLine(stats.totalDefects)) + "</I></CENTER></TD>");
    Put(file, "</TABLE>\n");
}

// ---- Editors ----

void CUser::OpenEditor(uint16_t mode)
{
    CDBDocBase* doc = Doc();
    if (!doc)
        return;
    OpenRecordEditor(IsCustomer() ? EditorKind::Customer : EditorKind::User, *doc, mode, this);
}

void CUser::OpenEditWindow()
{
    OpenEditor(kEditorModeEdit);
}

void CUser::OpenViewWindow()
{
    OpenEditor(kEditorModeView);
}
