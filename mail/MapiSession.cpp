/*
 * Drives a MAPI provider library through eight function pointers looked up at run time. Load must
 * succeed before Logon, SendMessage or the profile readers do anything, since each returns false
 * while m_initialized is unset. Logon stores a session handle, SendMessage passes it on with every
 * resolve and send, and Logoff or Unload clears it. Provider calls other than name resolving,
 * freeing and uninitializing leave their result in m_lastError, so a false with no such call
 * behind it keeps the older code.
 */
#include "mail/MapiSession.h"

#include <ctime>

#include "foundation/Utf8.h"
#include "mail/MailMessage.h"

namespace {

constexpr uint32_t kMaxProfileRows = 20;

// The stored body keeps CR line ends; MAPI takes CR LF.
std::string WithCrLf(const std::string& body)
{
    std::string out;
    out.reserve(body.size() + body.size() / 32);
    // A CR already followed by LF is left alone and only a bare CR gains one: "a\rb\r\n" becomes
    // "a\r\nb\r\n". A CR as the last byte counts as bare.
    for (size_t i = 0; i < body.size(); ++i) {
        out += body[i];
        if (body[i] == '\r' && (i + 1 >= body.size() || body[i + 1] != '\n'))
            out += '\n';
    }
    return out;
}

}  // namespace

CMapiSession::CMapiSession(std::string providerPath) : m_providerPath(std::move(providerPath)) {}

CMapiSession::~CMapiSession()
{
    Unload();
}

void CMapiSession::Unload()
{
    // MAPIUninitialize lives in the library, so it has to run before Close; it runs only after a
    // successful MAPIInitialize. m_lastError stays as it was, which lets GetLastError still tell
    // why initializing failed.
    if (m_initialized && m_uninitialize)
        m_uninitialize();
    m_initialized = false;
    m_library.Close();
    m_uninitialize = nullptr;
    m_initialize = nullptr;
    m_adminProfiles = nullptr;
    m_logoff = nullptr;
    m_sendMail = nullptr;
    m_logon = nullptr;
    m_resolveName = nullptr;
    m_freeBuffer = nullptr;
    m_session = 0;
}

bool CMapiSession::Load()
{
    Unload();
    if (m_providerPath.empty() || !m_library.Open(m_providerPath))
        return false;
    m_uninitialize = reinterpret_cast<OrvMapiUninitializeFn>(m_library.Symbol("MAPIUninitialize"));
    m_initialize = reinterpret_cast<OrvMapiInitializeFn>(m_library.Symbol("MAPIInitialize"));
    m_adminProfiles = reinterpret_cast<OrvMapiAdminProfilesFn>(m_library.Symbol("MAPIAdminProfiles"));
    m_logoff = reinterpret_cast<OrvMapiLogoffFn>(m_library.Symbol("MAPILogoff"));
    m_sendMail = reinterpret_cast<OrvMapiSendMailFn>(m_library.Symbol("MAPISendMail"));
    m_logon = reinterpret_cast<OrvMapiLogonFn>(m_library.Symbol("MAPILogon"));
    m_resolveName = reinterpret_cast<OrvMapiResolveNameFn>(m_library.Symbol("MAPIResolveName"));
    m_freeBuffer = reinterpret_cast<OrvMapiFreeBufferFn>(m_library.Symbol("MAPIFreeBuffer"));
    // One missing entry point rejects the whole library, so the other methods call through the
    // pointers without testing them once m_initialized is set.
    if (!m_uninitialize || !m_initialize || !m_adminProfiles || !m_logoff || !m_sendMail || !m_logon ||
        !m_resolveName || !m_freeBuffer) {
        Unload();
        return false;
    }
    m_lastError = m_initialize(nullptr);
    if (m_lastError != 0) {
        Unload();
        return false;
    }
    m_initialized = true;
    return true;
}

bool CMapiSession::Logon(const std::string& profile, const std::string& password)
{
    if (!m_initialized)
        return false;
    // Logoff forgets the handle even when it fails, so this call gives up but the next Logon goes
    // ahead.
    if (m_session != 0 && !Logoff())
        return false;
    m_profile = Utf8Cut(profile, 63);
    m_password = Utf8Cut(password, 63);
    // A named profile may ask for its password in a dialog; an empty name
    // takes the default profile without one.
    const uint32_t flags = m_profile.empty() ? ORV_MAPI_USE_DEFAULT : ORV_MAPI_LOGON_UI;
    OrvMapiSessionHandle session = 0;
    m_lastError = m_logon(0, m_profile.empty() ? nullptr : m_profile.c_str(), m_password.c_str(), flags, 0, &session);
    if (m_lastError != 0)
        return false;
    m_session = session;
    return true;
}

bool CMapiSession::SendMessage(CMailMessage& message)
{
    if (!m_initialized)
        return false;
    char date[32] = {};
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y/%m/%d %H:%M", &local);

    // One all-zero place per recipient; a name MAPI resolves fills its place.
    const auto& recipients = message.Recipients();
    std::vector<OrvMapiRecipient> places(recipients.size(), OrvMapiRecipient{});
    // The copies in places keep the pointers held in the provider's buffers, so these buffers are
    // collected here and freed only after MAPISendMail has returned.
    std::vector<OrvMapiRecipient*> resolved;
    for (size_t i = 0; i < recipients.size(); ++i) {
        OrvMapiRecipient* found = nullptr;
        if (m_resolveName(m_session, 0, recipients[i].GetAddress().c_str(), ORV_MAPI_DIALOG, 0, &found) == 0 &&
            found) {
            places[i] = *found;
            resolved.push_back(found);
        }
    }
    const std::string body = WithCrLf(message.GetBody());
    OrvMapiRecipient originator{};
    originator.recipientClass = ORV_MAPI_ORIG;
    originator.name = message.GetSenderAddress().c_str();
    originator.address = "";
    OrvMapiMessage mapiMessage{};
    mapiMessage.subject = message.GetSubject().c_str();
    mapiMessage.noteText = body.c_str();
    mapiMessage.dateReceived = date;
    mapiMessage.flags = ORV_MAPI_UNREAD;
    mapiMessage.originator = &originator;
    mapiMessage.recipientCount = uint32_t(places.size());
    mapiMessage.recipients = places.empty() ? nullptr : places.data();
    m_lastError = m_sendMail(m_session, 0, &mapiMessage, ORV_MAPI_LOGON_UI, 0);
    for (OrvMapiRecipient* buffer : resolved)
        m_freeBuffer(buffer);
    return m_lastError == 0;
}

bool CMapiSession::Logoff()
{
    if (m_session == 0)
        return true;
    // The member is cleared first, so IsLoggedOn turns false whatever MAPILogoff answers and the
    // same handle is not logged off twice.
    const OrvMapiSessionHandle session = m_session;
    m_session = 0;
    m_lastError = m_logoff(session, 0, 0, 0);
    return m_lastError == 0;
}

bool CMapiSession::ReadProfiles(std::vector<OrvMapiProfile>& rows, std::vector<std::string>& names)
{
    if (!m_initialized)
        return false;
    OrvMapiProfile* table = nullptr;
    uint32_t count = 0;
    m_lastError = m_adminProfiles(kMaxProfileRows, &table, &count);
    if (m_lastError != 0)
        return false;
    // A provider that answers more rows than asked for gets no more read.
    if (count > kMaxProfileRows)
        count = kMaxProfileRows;
    // rows and names grow in step, with a null name stored as an empty string, so one index fits
    // both. The text is copied into names because the pointers in rows are not to be relied on
    // once the table is freed.
    for (uint32_t i = 0; table && i < count; ++i) {
        rows.push_back(table[i]);
        names.emplace_back(table[i].displayName ? table[i].displayName : "");
    }
    if (table)
        m_freeBuffer(table);
    return true;
}

bool CMapiSession::GetProfileNames(std::vector<std::string>& names)
{
    std::vector<OrvMapiProfile> rows;
    return ReadProfiles(rows, names);
}

bool CMapiSession::GetDefaultProfile(std::string& name)
{
    std::vector<OrvMapiProfile> rows;
    std::vector<std::string> names;
    if (!ReadProfiles(rows, names))
        return false;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].isDefault) {
            // The same 63-byte cut as in Logon, so the result can be passed there unchanged.
            name = Utf8Cut(names[i], 63);
            return true;
        }
    return false;
}
