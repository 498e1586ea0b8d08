// The mails of the POP3 mailbox that became defects and that the server has
// not been seen to delete: the connection was lost at DELE or QUIT, and RFC
// 1939 deletes only at a QUIT answered +OK. They are kept in the project
// file ('misc' item 9), so that the next check, by any copy of the program,
// deletes them instead of making their defects again. A mail is known by
// its UIDL where the server gives one, with its Message-ID, else by its
// Message-ID alone; a mailbox by its host, port and account.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/DBStatus.h"

class CDBEngine;

struct UndeletedMail {
    // "host:port", a line end and the account. Entries written before the
    // port was kept have the host alone.
    std::string mailbox;
    // "U:" and the UIDL, a line end, "M:" and the Message-ID; "U:" and the
    // UIDL alone (a mail without a Message-ID, or an entry written before
    // Message-IDs were kept); or "M:" and the Message-ID.
    std::string id;
    // The defect stored with the entry, by id and the offset of its first
    // image (0 once its check saw it stored): 0 for entries of older
    // programs, which stand as they are. A
    // program killed mid-commit can leave the entry without its defect;
    // the image's offset tells its own defect from a later one given the
    // same id.
    uint32_t defect = 0;
    uint32_t defectAt = 0;
    bool operator==(const UndeletedMail&) const = default;
};

// The item: a version (1), a count, then each mail's mailbox and id, each
// a byte of length and its bytes; then "DFCT" and each mail's defect and
// offset, which older programs do not read; integers big-endian.
std::vector<uint8_t> WriteUndeletedMails(const std::vector<UndeletedMail>& mails);
// False (nothing read) for another version or an item that ends early.
bool ReadUndeletedMails(const std::vector<uint8_t>& item, std::vector<UndeletedMail>& mails);

class CUndeletedMails {
public:
    // At most this many are kept, the oldest going first: ids of mails that
    // left the mailbox some other way are dropped in the end. Entries bound
    // to their defects are never pushed out: a check (this one or another
    // copy's) still has to see each deleted, and forgets it then.
    static constexpr size_t kKept = 1000;
    // Longer ids are kept cut (the cut is what is compared).
    static constexpr size_t kIdMax = 250;

    // server as the settings give it ("host" or "host:port"); port is the
    // one used when it names none.
    CUndeletedMails(CDBEngine& engine, const std::string& server, const std::string& account, uint16_t port = 110);

    // The mailbox's mails as the file holds them now, with the entries of
    // its host and account written before ports were kept: any port may
    // have written those.
    DBStatus Load();
    // Whether a mail of this id ("U:" or "M:") is remembered.
    bool Contains(const std::string& id) const;
    // Whether the remembered mail of this id is the mail read: by its
    // Message-ID as well, for a UIDL may name another mail (of another
    // server behind the same host, or one that reuses UIDLs). An entry
    // without a Message-ID confirms nothing.
    bool Confirms(const std::string& id, const std::string& messageId) const;
    // The ids ("U:" or "M:") this mailbox's own entries hold, to tell those
    // no longer in it; the old entries without a port may be another
    // port's, and stay until confirmed deleted or pushed out.
    std::vector<std::string> Loaded() const;
    // Whether the mail is stored already, as the file holds it now: read
    // under the file lock, which stays taken for the caller's group (the
    // defect and its Add), so that no other copy stores it meanwhile.
    DBStatus Held(const std::string& id, const std::string& messageId, bool& held);
    // Each reads the item again under the file lock and writes it back, so
    // that another copy's mails stay. Add binds the entry to its defect
    // (given in the defect's own group).
    DBStatus Add(const std::string& id, const std::string& messageId = std::string(), uint32_t defect = 0,
                 uint32_t defectAt = 0);
    DBStatus Forget(const std::vector<std::string>& ids);
    // At the end of a check: the entries this object added whose defects
    // the file holds stand for them from now on, also once the defect is
    // changed (a new image); an offset of 0 says so.
    DBStatus Settle();

    static std::string Cut(const std::string& id);

private:
    template <class Change>
    DBStatus Rewrite(Change change);
    bool Mine(const UndeletedMail& mail) const { return mail.mailbox == m_mailbox || mail.mailbox == m_oldMailbox; }
    // Whether the entry is of this mail, as Confirms tells.
    bool Matches(const UndeletedMail& mail, const std::string& id, const std::string& messageId) const;

    CDBEngine& m_engine;
    std::string m_mailbox;
    std::string m_oldMailbox;
    std::vector<UndeletedMail> m_mails;
    // The ids this object added: the trimming passes over them.
    std::unordered_set<std::string> m_added;
};
