/*
 * Moves the preferences between the fields of a CAppPrefs object and two stores: the settings
 * store for plain values and the secret store for the two passwords. PrefValues is the table both
 * directions share: each row ties a stored name to a field, its kind and its size, and Load and
 * Save walk the rows and act on the kind. The window position has no row and is handled after the
 * walk. LoadPassword and SavePassword share a remembered copy of each secret, which decides
 * whether a save has to touch the secret store. The setters change memory alone; Save makes the
 * changes lasting. Save reads m_mail without the lock, so it belongs on the thread that changes
 * the mail values.
 */
#include "app/AppPrefs.h"

#include "foundation/Strings.h"
#include "platform/FileSystem.h"
#include "platform/SecretStore.h"

#include <algorithm>
#include <cstring>
#include <new>

CAppPrefs* gAppPrefs = nullptr;

namespace {

using Kind = PrefKind;
using Value = PrefValue;

// One more than the longest text, because a row's size counts the closing NUL: with 64 here, a
// text of 63 bytes passes the "smaller than size" test and one of 64 does not.
constexpr uint16_t kMailText = CMailPrefs::kMailTextMax + 1;
constexpr uint16_t kMailPath = CMailPrefs::kMailPathMax + 1;

// Names used outside the table as well: Load looks for the first to tell whether anything was
// stored, the two passwords are told apart by theirs, and the window position is read and written
// on its own because its length varies.
const char kOpenLastFile[] = "OpenLastFile";
const char kLastPassword[] = "LastPassword";
const char kMAPIPassword[] = "MAPIPassword";
const char kWindowPos[] = "WindowPos";

}  // namespace

// The rows hold raw pointers into p, so the result must not outlive it. A number's size must equal
// the width of its field, since Load copies that many bytes into it. The order matters too: a
// password that fails in Save keeps the rows after it from being written.
std::vector<PrefValue> PrefValues(CAppPrefs& p)
{
    return {
        {kOpenLastFile, Kind::u32, &p.m_openLastFile, 4},
        {"StrikeClosedDefects", Kind::u32, &p.m_strikeClosedDefects, 4},
        {"DBCheckTime", Kind::u16, &p.m_dbCheckTime, 2},
        {"LastOpenFile", Kind::text, p.m_lastOpenFile, sizeof p.m_lastOpenFile},
        {"AutoLogin", Kind::u32, &p.m_autoLogin, 4},
        {"LastUserName", Kind::text, p.m_lastUserName, sizeof p.m_lastUserName},
        {kLastPassword, Kind::password, p.m_lastPassword, sizeof p.m_lastPassword},
        {"FullPathInTitleBar", Kind::u32, &p.m_fullPathInTitleBar, 4},
        {"PellmarCheckTime", Kind::u16, &p.m_pellmarCheckTime, 2},
        {"PellmarAfterImport", Kind::u16, &p.m_pellmarAfterImport, 2},
        {"PellmarSrcPath", Kind::text, p.m_pellmarSrcPath, sizeof p.m_pellmarSrcPath},
        {"PellmarDstPath", Kind::text, p.m_pellmarDstPath, sizeof p.m_pellmarDstPath},
        {"AckPellmarSubmitter", Kind::u32, &p.m_ackPellmarSubmitter, 4},
        {"AssignPellmarImportSeqNum", Kind::u32, &p.m_assignPellmarImportSeqNum, 4},
        {"SMTPHost", Kind::string, &p.m_mail.m_smtpHost, kMailText},
        {"EMailReturnAddress", Kind::string, &p.m_mail.m_eMailReturnAddress, kMailText},
        {kMAPIPassword, Kind::secret, &p.m_mail.m_mapiPassword, kMailText},
        {"MAPIProfile", Kind::string, &p.m_mail.m_mapiProfile, kMailText},
        {"MAPIProvider", Kind::string, &p.m_mail.m_mapiProvider, kMailPath},
        {"EnableMAPI", Kind::u32, &p.m_mail.m_enableMAPI, 4},
        {"EnableSMTP", Kind::u32, &p.m_mail.m_enableSMTP, 4},
        {"BackgroundMail", Kind::u32, &p.m_backgroundMail, 4},
        {"PromptToBackupQueues", Kind::u32, &p.m_promptToBackupQueues, 4},
    };
}

namespace {

// A stored text up to its first NUL, as a text value carries it.
std::string StoredText(const SettingValue& v)
{
    const size_t nul = v.bytes.find('\0');
    return nul == std::string::npos ? v.bytes : v.bytes.substr(0, nul);
}

// The length is bounded by the field, so a field without a NUL gives size bytes and nothing past
// its end is read.
std::string FieldText(const char* field, size_t size)
{
    return std::string(field, ::strnlen(field, size));
}

// A text that does not fit its field whole leaves the field as it was.
void ReadText(const SettingValue& v, char* field, uint16_t size)
{
    if (v.type != SettingType::text)
        return;
    const std::string text = StoredText(v);
    // The NUL needs a byte of its own: a 64-byte field takes 63 bytes of text and refuses 64.
    if (text.size() >= size)
        return;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

// Follows the rule of ReadText for a std::string: a value of another type, or one of size bytes or
// more, leaves the field unchanged.
void ReadString(const SettingValue& v, std::string& field, uint16_t size)
{
    if (v.type != SettingType::text)
        return;
    std::string text = StoredText(v);
    if (text.size() < size)
        field = std::move(text);
}

}  // namespace

CAppPrefs::CAppPrefs()
{
    // The first object takes the global pointer; a later one leaves it alone.
    if (!gAppPrefs)
        gAppPrefs = this;
}

CAppPrefs::~CAppPrefs()
{
    // Destroying an object that never held the pointer must not take it from the one that does.
    if (gAppPrefs == this)
        gAppPrefs = nullptr;
}

// Fills field, which must have room for 64 bytes, and records in stored what the secret store
// holds. True means that a value found in the settings has reached the secret store, so the caller
// may delete it from the settings.
bool CAppPrefs::LoadPassword(const char* name, char* field, std::optional<std::string>& stored,
                             const SettingsMap& settings)
{
    auto it = settings.find(name);
    if (it == settings.end()) {
        stored = SecretStore().Get(name);
        if (stored && stored->size() < 64) {
            std::memcpy(field, stored->data(), stored->size());
            field[stored->size()] = '\0';
        }
        // Nothing stands in the settings under this name, so the caller has nothing to delete.
        return false;
    }
    // A value left in the settings by an earlier version: the clear text is
    // taken as it stands; a protected value made on another system cannot
    // be read and reads as empty. Either way it moves to the secret store.
    if (it->second.type == SettingType::text)
        ReadText(it->second, field, 64);
    else
        field[0] = '\0';
    const std::string text = FieldText(field, 64);
    // An empty password is kept as no secret at all, here and in SavePassword.
    const bool moved = text.empty() ? SecretStore().Remove(name) : SecretStore().Set(name, text);
    if (moved)
        stored = text;
    else
        stored.reset();
    // On false the entry stays in the settings and the next Load tries again. The reset copy
    // counts as unknown, so the next SavePassword writes without comparing.
    return moved;
}

bool CAppPrefs::Load()
{
    ISettingsStore& store = SettingsStore();
    const SettingsMap settings = store.ReadAll();
    // This one value stands for the whole set: when it is missing or is not four binary bytes,
    // nothing else is read and the object's present values are written instead.
    auto first = settings.find(kOpenLastFile);
    if (first == settings.end() || first->second.type != SettingType::binary
        || first->second.bytes.size() != 4)
        return Save();

    std::vector<SettingChange> moved;
    {
        // Held for the whole walk because several rows point into m_mail. The mutex is not
        // recursive, so nothing called from the loop may use GetMailPrefs or SetMailPrefs.
        std::lock_guard lock(m_mailLock);
        for (const Value& v : PrefValues(*this)) {
            auto it = settings.find(v.name);
            switch (v.kind) {
            case Kind::u32:
            case Kind::u16:
                // Only an exact size is copied: a 4-byte value under a u16 name would run over the
                // 2-byte field. A value that does not match leaves the field as it was.
                if (it != settings.end() && it->second.type == SettingType::binary
                    && it->second.bytes.size() == v.size)
                    std::memcpy(v.field, it->second.bytes.data(), v.size);
                break;
            case Kind::text:
                if (it != settings.end())
                    ReadText(it->second, static_cast<char*>(v.field), v.size);
                break;
            case Kind::string:
                if (it != settings.end())
                    ReadString(it->second, *static_cast<std::string*>(v.field), v.size);
                break;
            case Kind::password:
                // Called even when the settings lack the name, since that is the case in which the
                // secret store is asked.
                if (LoadPassword(v.name, static_cast<char*>(v.field), StoredSecret(v.name), settings))
                    moved.push_back({v.name, std::nullopt});
                break;
            case Kind::secret: {
                // Read through a field of the password's width, as the
                // char fields are.
                auto& text = *static_cast<std::string*>(v.field);
                // Starts from the present text, so a password that LoadPassword does not replace
                // survives the round trip. At most 63 bytes are copied into the zeroed field,
                // which keeps it NUL-ended.
                char field[64] = {};
                std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
                if (LoadPassword(v.name, field, StoredSecret(v.name), settings))
                    moved.push_back({v.name, std::nullopt});
                text = FieldText(field, sizeof field);
                break;
            }
            }
        }
    }

    // Cleared first, so that a missing, empty or wrongly typed entry leaves no earlier position
    // behind.
    m_windowPos.clear();
    if (auto it = settings.find(kWindowPos);
        it != settings.end() && it->second.type == SettingType::binary && !it->second.bytes.empty())
        SetWindowPosBlob(it->second.bytes.data(), static_cast<uint32_t>(it->second.bytes.size()));

    // The passwords now kept as secrets leave the settings file.
    if (!moved.empty())
        store.Apply(moved);
    return true;
}

// field may also be the c_str() of a shorter string: reading stops at its NUL, before the 64 bytes
// are used up.
bool CAppPrefs::SavePassword(const char* name, const char* field,
                             std::optional<std::string>& stored)
{
    const std::string text = FieldText(field, 64);
    // An unknown stored value never counts as equal, not even to an empty password, so the store
    // is then always called.
    if (stored && *stored == text)
        return true;
    const bool ok = text.empty() ? SecretStore().Remove(name) : SecretStore().Set(name, text);
    if (ok)
        stored = text;
    else
        stored.reset();
    return ok;
}

std::optional<std::string>& CAppPrefs::StoredSecret(const char* name)
{
    // Any name but LastPassword gets the MAPI copy; a third password would need its own case here
    // and in Save.
    return std::strcmp(name, kLastPassword) == 0 ? m_storedLastPassword : m_storedMAPIPassword;
}

bool CAppPrefs::Save()
{
    // The secrets first, so that a failed one ends the saving where its
    // value stands in the order.
    const bool lastOk = SavePassword(kLastPassword, m_lastPassword, m_storedLastPassword);
    // Not attempted once the first password has failed, and then false as well.
    const bool mapiOk = lastOk && SavePassword(kMAPIPassword, m_mail.m_mapiPassword.c_str(), m_storedMAPIPassword);

    std::vector<SettingChange> changes;
    bool complete = true;
    for (const Value& v : PrefValues(*this)) {
        switch (v.kind) {
        case Kind::u32:
        case Kind::u16:
            changes.push_back({v.name, SettingValue::Binary(v.field, v.size)});
            break;
        case Kind::text:
            changes.push_back(
                {v.name, SettingValue::Text(FieldText(static_cast<const char*>(v.field), v.size))});
            break;
        case Kind::string:
            changes.push_back({v.name, SettingValue::Text(*static_cast<const std::string*>(v.field))});
            break;
        case Kind::password:
        case Kind::secret:
            complete = std::strcmp(v.name, kLastPassword) == 0 ? lastOk : mapiOk;
            // Never in the settings file, also not an older copy.
            if (complete)
                changes.push_back({v.name, std::nullopt});
            break;
        }
        // If LastPassword fails, the six rows before it are still written, while its own row and
        // those from FullPathInTitleBar on keep what the store holds.
        if (!complete)
            break;
    }
    if (complete && !m_windowPos.empty())
        changes.push_back({kWindowPos, SettingValue::Binary(m_windowPos.data(), m_windowPos.size())});
    // Applied after a failed password too, so that the rows collected before it are saved; the
    // answer is still false.
    const bool written = SettingsStore().Apply(changes);
    return written && complete;
}

bool CAppPrefs::SetLastOpenFile(const char* path)
{
    // The field has 256 bytes, so a path of 255 is the longest that fits with its NUL.
    if (path && std::strlen(path) >= sizeof m_lastOpenFile) {
        m_lastOpenFile[0] = 0;
        return false;
    }
    CopyCString(path, m_lastOpenFile, sizeof m_lastOpenFile);
    return true;
}

int CAppPrefs::GetLastOpenFile(std::string& path) const
{
    path = FieldText(m_lastOpenFile, sizeof m_lastOpenFile);
    if (path.empty())
        return 1;
    if (!FileSystem().Exists(path))
        return 2;
    return 0;
}

void CAppPrefs::SetPellmarSrcPath(const char* path)
{
    CopyCString(path, m_pellmarSrcPath, sizeof m_pellmarSrcPath);
}

void CAppPrefs::SetPellmarDstPath(const char* path)
{
    CopyCString(path, m_pellmarDstPath, sizeof m_pellmarDstPath);
}

int CAppPrefs::GetPellmarSrcPath(std::string& path) const
{
    if (!m_pellmarSrcPath[0])
        return 1;
    path = FieldText(m_pellmarSrcPath, sizeof m_pellmarSrcPath);
    return 0;
}

int CAppPrefs::GetPellmarDstPath(std::string& path) const
{
    if (!m_pellmarDstPath[0])
        return 1;
    path = FieldText(m_pellmarDstPath, sizeof m_pellmarDstPath);
    return 0;
}

uint32_t CAppPrefs::CheckIntervalSeconds(uint16_t index, uint32_t otherwise)
{
    // Index 2 gives 30 seconds and index 7 gives 1800; 10 and above give otherwise. The index is
    // unsigned, so one bound is enough.
    return index < 10 ? kCheckIntervalSeconds[index] : otherwise;
}

// An index outside the table (only a hand-edited value holds one) gives the
// default interval.
uint32_t CAppPrefs::GetDBCheckSeconds() const
{
    return CheckIntervalSeconds(m_dbCheckTime, kCheckIntervalSeconds[2]);
}

uint32_t CAppPrefs::GetPellmarCheckSeconds() const
{
    // Entry 9 means never, so a bad index turns this check off, whereas the database check falls
    // back to 30 seconds.
    return CheckIntervalSeconds(m_pellmarCheckTime, kCheckIntervalSeconds[9]);
}

void CAppPrefs::SetLastLogon(const char* userName, const char* password)
{
    if (!userName || !password)
        return;
    CopyCString(userName, m_lastUserName, sizeof m_lastUserName);
    CopyCString(password, m_lastPassword, sizeof m_lastPassword);
}

void CAppPrefs::GetLastLogon(std::string* userName, std::string* password) const
{
    // With either pointer missing, neither text is copied out.
    if (!userName || !password)
        return;
    *userName = FieldText(m_lastUserName, sizeof m_lastUserName);
    *password = FieldText(m_lastPassword, sizeof m_lastPassword);
}

// The bytes are copied, so the caller keeps its buffer. Null or a zero length empties the blob,
// and running out of memory does the same instead of throwing.
void CAppPrefs::SetWindowPosBlob(const void* bytes, uint32_t length)
{
    try {
        if (!bytes || length == 0) {
            m_windowPos.clear();
            return;
        }
        const auto* b = static_cast<const uint8_t*>(bytes);
        m_windowPos.assign(b, b + length);
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector gives the old storage back and needs no memory itself.
        std::vector<uint8_t>().swap(m_windowPos);
    }
}

// Null also stands for a lack of memory, so a caller has to manage without a position in both
// cases.
std::unique_ptr<CMemFile> CAppPrefs::OpenWindowPosBlob() const
{
    if (m_windowPos.empty())
        return nullptr;
    try {
        return std::make_unique<CMemFile>(m_windowPos.data(), m_windowPos.size());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CMailPrefs CAppPrefs::GetMailPrefs() const
{
    std::lock_guard lock(m_mailLock);
    // The returned copy is made before the lock is released, since locals are destroyed after the
    // return value is built.
    return m_mail;
}

void CAppPrefs::SetMailPrefs(const CMailPrefs& mail)
{
    std::lock_guard lock(m_mailLock);
    m_mail = mail;
}
