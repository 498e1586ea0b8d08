/*
 * Holds one person's record: it reads and writes the stored image, keeps the password, formats
 * names and answers questions about the group. Loading sets defaults first and then lets Read fill
 * in whatever the image's version holds; Write and SaveToBuffer both turn a pending typed password
 * into a verifier before WriteImage runs. m_damaged ties the parts together: a failed read sets
 * it, and from then on the record is neither written, rewritten through its table nor accepted at
 * a password check. Filter, group and table lookups go through the document and cope with there
 * being none.
 */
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
#include "model/ModelServices.h"
#include "model/SystemConfig.h"
#include "model/UserGroup.h"
#include "platform/File.h"
#include "platform/PasswordVerifier.h"
#include "platform/StringTable.h"
#include "store/DBRecordList.h"

CUser::CUser(CDBDocBase* owner) : CDBRecord(owner)
{
    InitFields();
}

CUser::CUser(const uint8_t* data, uint32_t size, CDBDocBase* owner) : CDBRecord(owner)
{
    // Must run before Read: a short or older image leaves fields untouched, and WriteImage and
    // ReadImage use m_config without a null check.
    InitFields();
    // Null data counts as an empty image whatever size says, so the version cannot be read and the
    // record ends up with its defaults and marked damaged.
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

// Falls back to the current document for a person without an owner. The result can still be null,
// so callers test it.
CDBDocBase* CUser::Doc() const
{
    return m_owner ? m_owner : CDBDocBase::GetCurrent();
}

// Copies by a round trip through the stored image, so only what WriteImage stores is carried over.
// Returns null for a damaged person or when a typed password cannot be turned into a verifier. The
// caller owns the copy. The call may also change this object, because SaveToBuffer upgrades its
// password.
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
    // Cleared first so that an object read a second time is judged by the new image alone.
    m_damaged = false;
    try {
        ReadImage(file);
    } catch (...) {
        // A configuration or layout that cannot be read ends the reading;
        // what was read stays.
        m_damaged = true;
    }
}

// Reads the fields in the order WriteImage puts them, skipping those the image's version did not
// have yet. A field that fails does not stop the reading; it only clears the whole flag, which is
// turned into m_damaged at the end.
void CUser::ReadImage(CFile& file)
{
    bool whole = true;
    auto need = [&whole](bool ok) { whole = whole && ok; };

    uint16_t version = 0;
    // Outside the known range the layout of the bytes is unknown, so nothing after the version is
    // read and the fields keep their values.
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
        // The same slot holds either a verifier or plain typed text. At most one of m_password and
        // m_typedPassword is filled afterwards, which CheckPassword and UpgradePassword rely on.
        if (IsPasswordVerifier(slot)) {
            m_password = slot;
            m_typedPassword.clear();
        } else {
            // A typed password of an older image: kept until the next
            // write stores its verifier.
            m_password.clear();
            // The same limit as in SetPassword and CheckPassword, so the kept text and the text
            // typed at login are cut alike before they are compared.
            m_typedPassword = Utf8Cut(slot, kPasswordMax);
        }
    } else {
        whole = false;
    }

    // The notes have another stored form before 264. Using the wrong reader would shift every
    // field that follows.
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

    // Two members of m_settings are read on their own further down, where later versions added
    // them: doubleClickEdits from 257 and sortEntries[1] from 263.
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
        // The image holds all the faces first and then all the sizes, not face and size in pairs;
        // WriteImage does the same.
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
        // Set explicitly rather than left alone, so an object that is read again does not keep
        // values from its earlier image.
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

    // The number of layouts is not stored; both sides just walk m_layouts. Changing the size of
    // that array therefore changes the image and needs a new version.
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

    // What could be read stays available for display, but the flag keeps the incomplete fields
    // from replacing the stored image.
    if (!whole)
        m_damaged = true;
}

// Const because the writing methods are, though it changes the password members. Returns true when
// nothing was pending. On failure the typed text stays, so the next write tries again.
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

// Returns nothing, so a caller cannot tell that a write was skipped or cut short; SaveToBuffer
// reports both.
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

// Writes the newest version whatever was read: a version 258 image goes back as kVersion, with
// defaults in the fields added since. A new field needs a higher kVersion and a matching version
// check in ReadImage. Callers must run UpgradePassword first, as only m_password is stored here.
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
        // One byte holds the type, so only 0 to 255 survive storing: 300 would come back as 44.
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
        // Assigned only after the whole image was written, so a failure leaves the caller's buffer
        // as it was.
        image = file.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Fields ----

bool CUser::SetPassword(std::string_view typed)
{
    // Cut before the test and before the verifier is made, as CheckPassword cuts what it is given.
    // Empty text removes the password, after which only empty text passes the check.
    const std::string text = Utf8Cut(typed, kPasswordMax);
    if (text.empty()) {
        m_password.clear();
        m_typedPassword.clear();
        return true;
    }
    std::string verifier = MakePasswordVerifier(text);
    // The old password stays in force when no verifier could be made.
    if (verifier.empty())
        return false;
    m_password = std::move(verifier);
    m_typedPassword.clear();
    return true;
}

// True only for a stored verifier that IsAcceptedPasswordVerifier turns down. A blank password,
// one still held as typed and a damaged record all give false.
bool CUser::HasUnusablePassword() const
{
    return !m_damaged && m_typedPassword.empty() && !m_password.empty() && !IsAcceptedPasswordVerifier(m_password);
}

bool CUser::HasUsableLogin() const
{
    return !IsDeleted() && CanLogIn() && !m_login.empty() && !HasUnusablePassword();
}

bool CUser::CheckPassword(std::string_view typed) const
{
    if (m_damaged)
        return false;
    const std::string text = Utf8Cut(typed, kPasswordMax);
    // Must come before the test for an empty m_password. While a typed password is pending
    // m_password is empty, so the other order would take the person for one without a password and
    // let blank text in.
    if (!m_typedPassword.empty())
        return FoldPasswordCase(text) == FoldPasswordCase(m_typedPassword);
    if (m_password.empty())
        return text.empty();
    return IsPasswordVerifier(m_password) && CheckPasswordVerifier(text, m_password);
}

// Like the other text setters here, changes memory only; storing the record is left to the caller.
// The limit equals the one ReadImage applies to this field.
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

// An index outside 0 to kPhoneCount - 1 gives empty text; the phone setters ignore such an index
// and GetPhoneType returns 0.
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

DBStatus CUser::RewriteThroughTable()
{
    if (m_damaged)
        return kStatusVersion;
    CDBDocBase* doc = Doc();
    CDBRecordList* table = doc ? doc->GetTable(kKindUser) : nullptr;
    if (!table)
        return dbNoTable;
    return table->UpdateRecord(this);
}

// Replaces the whole block, including doubleClickEdits and both sort entries. As in the three
// setters below, the new value stays in memory even when the returned status reports a failure.
DBStatus CUser::SetSettings(const ListSettings& block)
{
    m_settings = block;
    return RewriteThroughTable();
}

DBStatus CUser::SetAssignSound(uint8_t flag)
{
    m_settings.playSound = flag;
    return RewriteThroughTable();
}

DBStatus CUser::SetAssignDialog(uint8_t flag)
{
    m_settings.showQuestion = flag;
    return RewriteThroughTable();
}

DBStatus CUser::SetDoubleClickEdits(uint8_t flag)
{
    m_settings.doubleClickEdits = flag;
    return RewriteThroughTable();
}

// Does not store the record, unlike the settings setters above.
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
    // An id without a record, a record that is no filter and a deleted filter all come out as
    // null, just like id 0.
    const auto* filter = dynamic_cast<const CFilterBase*>(doc->FindRecord(kKindFilter, m_mailFilterId));
    return filter && !filter->IsDeleted() ? filter : nullptr;
}

DBStatus CUser::StampLastLogin()
{
    // Tested here as well as in RewriteThroughTable, so that a damaged person's m_lastLogin is not
    // changed in memory.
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

// The order comes from the document's setting, not from this person's m_nameOrder; without a
// document it is first name first.
void CUser::GetDisplayName(std::string& text) const
{
    CDBDocBase* doc = Doc();
    FormatName(doc && doc->GetLastNameFirst() != 0, text);
}

void CUser::GetName(std::string& name) const
{
    GetDisplayName(name);
}

// Null has two meanings: the person has no group (id 0), or the group cannot be found.
// IsGroupUnusable tells them apart.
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
        text = TableText(kStringNone);
}

// Id 0 is a valid state and gives false. Id 7 with no group record 7, or with a damaged one, gives
// true.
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

bool CUser::GroupAllowsViewDefects() const
{
    CDBDocBase* doc = Doc();
    if (!doc || !doc->IsMultiUser())
        return true;
    // Has to precede the group test below: a group that cannot be found is also null there and
    // would be taken for no group, which allows viewing.
    if (IsGroupUnusable())
        return false;
    const CUserGroup* group = GetUserGroup();
    return !group || !group->IsCommandDisabled(kCommandViewDefects);
}

const CFilterBase* CUser::GetGroupFilter() const
{
    const CUserGroup* group = GetUserGroup();
    return group ? group->GetFilter() : nullptr;
}

// ---- Editors ----

void CUser::OpenEditor(uint16_t mode)
{
    CDBDocBase* doc = Doc();
    if (!doc)
        return;
    // The list holds this object itself, not a clone.
    EditorService().OpenEditor(IsCustomer() ? EditorKind::Customer : EditorKind::User, *doc, mode, BrowseList({this}), 1);
}

void CUser::OpenEditWindow()
{
    OpenEditor(kEditorModeEdit);
}

void CUser::OpenViewWindow()
{
    OpenEditor(kEditorModeView);
}

// For a person this goes around GetName, which would follow the document's name order; other
// records give their usual name.
std::string FirstLastOrName(const CDBRecord& record)
{
    std::string name;
    if (const auto* person = dynamic_cast<const CUser*>(&record))
        person->FormatFirstLast(name);
    else
        record.GetName(name);
    return name;
}
