// The mails of the POP3 mailbox that became defects and that the server has
// not been seen to delete: the connection was lost at DELE or QUIT, and RFC
// 1939 deletes only at a QUIT answered +OK. They are kept in the project
// file ('misc' item 9), so that the next check, by any copy of the program,
// deletes them instead of making their defects again. A mail is known by
// its UIDL where the server gives one, else by its Message-ID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/DBStatus.h"

class CDBEngine;

struct UndeletedMail {
    std::string mailbox;  // the server's host and the account
    std::string id;       // "U:" and the UIDL, or "M:" and the Message-ID
    bool operator==(const UndeletedMail&) const = default;
};

// The item: a version (1), a count, then each mail's mailbox and id, each
// a byte of length and its bytes; integers big-endian.
std::vector<uint8_t> WriteUndeletedMails(const std::vector<UndeletedMail>& mails);
// False (nothing read) for another version or an item that ends early.
bool ReadUndeletedMails(const std::vector<uint8_t>& item, std::vector<UndeletedMail>& mails);

class CUndeletedMails {
public:
    // At most this many are kept, the oldest going first: ids of mails that
    // left the mailbox some other way are dropped in the end.
    static constexpr size_t kKept = 1000;
    // Longer ids are kept cut (the cut is what is compared).
    static constexpr size_t kIdMax = 250;

    // server as the settings give it ("host" or "host:port").
    CUndeletedMails(CDBEngine& engine, const std::string& server, const std::string& account);

    // The mailbox's mails as the file holds them now.
    DBStatus Load();
    bool Contains(const std::string& id) const;
    // The ids loaded, to tell those no longer in the mailbox.
    const std::vector<std::string>& Loaded() const { return m_ids; }
    // Each reads the item again under the file lock and writes it back, so
    // that another copy's mails stay.
    DBStatus Add(const std::string& id);
    DBStatus Forget(const std::vector<std::string>& ids);

    static std::string Cut(const std::string& id);

private:
    template <class Change>
    DBStatus Rewrite(Change change);

    CDBEngine& m_engine;
    std::string m_mailbox;
    std::vector<std::string> m_ids;
};
