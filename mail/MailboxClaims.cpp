/*
 * Ties claims to one mailbox by a scope text built from host, port and account, and to one mail by
 * an id text that may carry a Message-ID on a second line. Load takes a snapshot of the mailbox's
 * claims, which Loaded lists, while Held, Add and Forget go to the claims store itself. Ids are
 * cut the same way when stored and when compared, so long ones still match.
 */
#include "mail/MailboxClaims.h"

#include <algorithm>

#include "app/ProjectSettings.h"
#include "foundation/Dates.h"
#include "foundation/Utf8.h"
#include "platform/TcpClient.h"

namespace {

// The id a claim is found by: the text before the line end.
std::string_view KeyOf(const std::string& stored)
{
    // Without a line end, find gives npos and the whole id is the key: "U:7\nM:x" gives "U:7", and
    // "M:x" stays "M:x".
    return std::string_view(stored).substr(0, stored.find('\n'));
}

}  // namespace

CMailboxClaims::CMailboxClaims(CDBEngine& engine, const std::string& server, const std::string& account,
                               uint16_t defaultPort)
    : m_claims(engine)
{
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(server, defaultPort, host, port)) {
        // A server text that cannot be split is taken whole as the host, so the mailbox still gets
        // a stable scope.
        host = server;
        port = defaultPort;
    }
    m_mailbox = Utf8Cut(host + ':' + std::to_string(port) + '\n' + account, 255);
    m_portless = Utf8Cut(host + '\n' + account, 255);
}

std::string CMailboxClaims::Cut(const std::string& id) { return Utf8Cut(id, kIdMax); }

std::string CMailboxClaims::Stored(const std::string& id, const std::string& messageId)
{
    if (messageId.empty() || id.compare(0, 2, "U:") != 0)
        return Cut(id);
    // The cut applies to the joined text, so a long UIDL can leave little or nothing of the
    // Message-ID.
    return Cut(id + "\nM:" + messageId);
}

DBStatus CMailboxClaims::Load()
{
    m_loaded.clear();
    if (const DBStatus s = m_claims.Open(); s != dbOK)
        return s;
    // Taken over before the claims are read, so that the earlier entries are in the snapshot too.
    if (const DBStatus s = m_claims.TakeOverEarlier(kMiscUndeletedMails); s != dbOK)
        return s;
    std::vector<ImportClaim> claims;
    if (const DBStatus s = m_claims.Claims(claims); s != dbOK)
        return s;
    for (ImportClaim& claim : claims)
        if (Mine(claim))
            m_loaded.push_back(std::move(claim));
    return dbOK;
}

std::vector<std::string> CMailboxClaims::Loaded() const
{
    std::vector<std::string> ids;
    // Two claims may share a UIDL and differ in Message-ID; their common key is listed once.
    for (const ImportClaim& claim : m_loaded)
        if (const std::string key(KeyOf(claim.id)); std::find(ids.begin(), ids.end(), key) == ids.end())
            ids.push_back(key);
    return ids;
}

bool CMailboxClaims::Matches(const ImportClaim& claim, const std::string& id, const std::string& messageId) const
{
    if (!Mine(claim) || messageId.empty())
        return false;
    if (id.compare(0, 2, "U:") != 0)
        return KeyOf(claim.id) == Cut(id);
    // A "U:" id must match with its Message-ID, so a claim stored with the UIDL alone does not
    // confirm the mail.
    return claim.id == Stored(id, messageId);
}

DBStatus CMailboxClaims::Held(const std::string& id, const std::string& messageId, bool& held)
{
    return m_claims.Held([&](const ImportClaim& claim) { return Matches(claim, id, messageId); }, held);
}

DBStatus CMailboxClaims::Add(const std::string& id, const std::string& messageId, uint32_t defect, uint32_t key)
{
    ImportClaim claim;
    claim.source = kClaimMail;
    claim.scope = m_mailbox;
    claim.id = Stored(id, messageId);
    claim.defect = defect;
    claim.key = key;
    claim.claimed = GetCurrentUtcDateTime();
    return m_claims.Add(std::move(claim));
}

DBStatus CMailboxClaims::Forget(const std::vector<std::string>& gone)
{
    std::vector<std::string> cut;
    for (const std::string& id : gone)
        cut.push_back(Cut(id));
    const uint32_t now = GetCurrentUtcDateTime();
    const auto leaves = [&](const ImportClaim& claim) {
        // The first time test keeps the unsigned subtraction from wrapping when the clock was set
        // back. A claim made at 1000 stays at 4599 and may go at 4600.
        return Mine(claim) && std::find(cut.begin(), cut.end(), KeyOf(claim.id)) != cut.end() &&
               now >= claim.claimed && now - claim.claimed >= kKeptSeconds;
    };
    return m_claims.Forget(leaves, [&](const ImportClaim& claim) { return Mine(claim); });
}
