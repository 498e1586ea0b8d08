// The claims (app/ImportClaims.h) of the POP3 mailbox's mails that became
// defects. A mail is known by its UIDL where the server gives one, with
// its Message-ID, else by its Message-ID alone; a mailbox by its host, port
// and account. A claim stays while the mailbox still lists its mail, so
// that a check whose connection was lost before the server deleted it, or
// another copy that read it before this one's QUIT, deletes it instead of
// making its defect again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ImportClaims.h"
#include "store/DBStatus.h"

class CDBEngine;

class CMailboxClaims {
public:
    // Longer ids are kept cut (the cut is what is compared).
    static constexpr size_t kIdMax = 250;
    // A claim whose mail left the listing is forgotten only this long after
    // it was made: a session opened before the mail's delete still lists it.
    static constexpr uint32_t kKeptSeconds = 3600;

    // server as the settings give it ("host" or "host:port"); port is the
    // one used when it names none.
    CMailboxClaims(CDBEngine& engine, const std::string& server, const std::string& account, uint16_t port = 110);

    // Makes the claims table where the file has none, and takes over those
    // an earlier build kept in the settings; the mailbox's claims as the
    // file holds them now.
    DBStatus Load();
    // The ids ("U:" or "M:") the mailbox's claims held at the Load.
    std::vector<std::string> Loaded() const;
    // Whether the mail is stored already, as the file holds it now: by its
    // UIDL and its Message-ID both, for a UIDL may name another mail (of
    // another server behind the same host, or one that reuses UIDLs); a
    // mail without a Message-ID is never confirmed. Read under the file
    // lock, which stays taken for the caller's group.
    DBStatus Held(const std::string& id, const std::string& messageId, bool& held);
    // In the defect's group, once the defect (with key) is added.
    DBStatus Add(const std::string& id, const std::string& messageId, uint32_t defect, uint32_t key);
    // After a check that listed the whole mailbox: the claims of mails it no
    // longer holds (made long enough ago), and those cut short.
    DBStatus Forget(const std::vector<std::string>& gone);

    static std::string Cut(const std::string& id);
    // The id a claim is stored under.
    static std::string Stored(const std::string& id, const std::string& messageId);

private:
    // Claims taken over from the oldest entries name no port.
    bool Mine(const ImportClaim& claim) const
    {
        return claim.source == kClaimMail && (claim.scope == m_mailbox || claim.scope == m_portless);
    }
    bool Matches(const ImportClaim& claim, const std::string& id, const std::string& messageId) const;

    CImportClaims m_claims;
    std::string m_mailbox;
    std::string m_portless;
    std::vector<ImportClaim> m_loaded;
};
