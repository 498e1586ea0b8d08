// What outside sources made into defects: a mail of a POP3 mailbox, a
// file of a watched folder. Each claim is a small record of its own (kind
// 'clam'), added in the group that stores its defect, so that another copy
// of the program, or the next check after a kill, finds the record taken
// instead of making its defect again. A claim is kept until its source no
// longer names the record (a listing without the mail, a folder without
// the file).
//
// A claim names its defect by id and by a key written into the defect (its
// reserved number) in the same group: every later image keeps both, so an
// edit, a compaction, a backup put back or a mode switch leaves the claim
// bound. A group cut short leaves its claim without its defect: the id is
// then above the defects the file ever committed, or names a later defect
// without the key. A defect deleted by a user leaves its claim standing,
// so the delete is not undone by a second import; a compaction first lets
// go of the claims that stand for nothing, before it purges a later defect
// that took a cut claim's id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/DBStatus.h"

class CDBEngine;

constexpr uint8_t kClaimMail = 1;
constexpr uint8_t kClaimFolderFile = 2;
// The key of a claim taken over from an earlier build's settings item: its
// defect was stored by that build's own rule, and the claim stands by
// itself until its source no longer names the record.
constexpr uint32_t kKeyTakenOver = 0xFFFFFFFF;

struct ImportClaim {
    uint8_t source = 0;
    // The mailbox ("host:port", a line end, the account) or the folder.
    std::string scope;
    // The mail's ids ("U:" UIDL, a line end, "M:" Message-ID; or one of
    // them) or the file's name; each text cut to 255 bytes.
    std::string id;
    // A file's inode, size and time of change, which a rename keeps and a
    // new file of that name does not.
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;
    uint32_t defect = 0;
    uint32_t key = 0;
    // When the claim was made (seconds since 1904 UTC, which copies in other
    // zones share): a mail that left the listing may still be in another
    // session's listing for a while.
    uint32_t claimed = 0;
    bool operator==(const ImportClaim&) const = default;
};

// A version (1), the source, defect, key, time, inode, size and time of
// change, then the scope and the id, each a byte of length and its bytes;
// integers big-endian.
std::vector<uint8_t> WriteImportClaim(const ImportClaim& claim);
// False for another version or a record that ends early.
bool ReadImportClaim(const std::vector<uint8_t>& image, ImportClaim& claim);

class CImportClaims {
public:
    using Match = std::function<bool(const ImportClaim&)>;

    explicit CImportClaims(CDBEngine& engine) : m_engine(engine) {}

    // Makes the table in a file that has none yet; outside any group.
    DBStatus Open();
    // A key for a defect about to be stored: into its reserved number
    // before its add, then into its claim.
    static uint32_t NewKey();

    // The claims as the file holds them now, read under the file lock
    // (taken here unless the caller's group holds it).
    DBStatus Claims(std::vector<ImportClaim>& claims);
    // Whether a claim the match picks stands for a defect the file
    // committed: read under the file lock, which stays taken for the
    // caller's group (the defect and its claim), so that no other copy
    // stores the record meanwhile.
    DBStatus Held(const Match& match, bool& held);
    // Inside the defect's group, once the defect is added.
    DBStatus Add(ImportClaim claim);
    // The claims gone picks, and those of mine whose groups were cut
    // short (their ids may be given to other defects), in one group of
    // deletes.
    DBStatus Forget(const Match& gone, const Match& mine = nullptr);
    // Every claim that stands for no defect, whoever made it.
    DBStatus ForgetCut();
    // The claims an earlier build kept in a settings item (kMiscUndeletedMails,
    // or kMiscImportedFolderFiles with the folder it watched), once: those
    // that build held become claims here, and the item goes, in one group.
    // Outside any group.
    DBStatus TakeOverEarlier(uint32_t item, const std::string& folder = std::string());

private:
    DBStatus ReadAll();
    // Whether the claim's defect was committed (deleted since or not).
    DBStatus Stands(const ImportClaim& claim, bool& stands);

    CDBEngine& m_engine;
    struct Read {
        uint32_t at = 0;  // the image read: a claim is never changed, only added and deleted
        uint64_t look = 0;  // the last look that found it
        ImportClaim claim;
    };
    uint64_t m_look = 0;
    std::map<uint32_t, Read> m_read;  // by record id, as the file held them at the last look
};
