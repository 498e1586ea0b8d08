/*
 * Keeps a list of mail ids in one record of the database, each with its mailbox and the defect it
 * belongs to. Load copies the entries of this object's mailbox into m_mails, which Contains,
 * Confirms and Loaded search; Held reads the record afresh. Add, Forget and Settle go through
 * Rewrite, which reads, changes and writes the whole list under the file lock, so that entries of
 * other mailboxes survive. The ids added by this object are kept in m_added, which guards them
 * against pruning and tells Settle which entries to look at.
 */
#include "mail/UndeletedMails.h"

#include <algorithm>

#include "app/ImportBatch.h"
#include "app/ProjectSettings.h"
#include "foundation/ByteOrder.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "platform/TcpClient.h"
#include "store/DBEngine.h"

namespace {

constexpr uint16_t kVersion = 1;
constexpr char kDefectsMark[4] = {'D', 'F', 'C', 'T'};

void AppendText(std::vector<uint8_t>& out, const std::string& text)
{
    // The length is stored in a single byte, hence the cut at 255.
    const std::string cut = Utf8Cut(text, 255);
    out.push_back(uint8_t(cut.size()));
    out.insert(out.end(), cut.begin(), cut.end());
}

bool ReadText(const std::vector<uint8_t>& item, size_t& at, std::string& text)
{
    // The first test keeps the subtraction from wrapping. With 10 bytes in the item and at on 6,
    // three bytes follow the length byte, so a length of 4 fails.
    if (at >= item.size() || item.size() - at - 1 < item[at])
        return false;
    const size_t length = item[at];
    text.assign(reinterpret_cast<const char*>(item.data() + at + 1), length);
    at += 1 + length;
    return true;
}

}  // namespace

std::vector<uint8_t> WriteUndeletedMails(const std::vector<UndeletedMail>& mails)
{
    std::vector<uint8_t> out(4);
    // The count has 16 bits. Of a longer list the last entries are written, which are the newest:
    // with 65540 mails, those from index 5 on.
    const size_t count = std::min(mails.size(), size_t(0xFFFF));
    StoreBig16(out.data(), kVersion);
    StoreBig16(out.data() + 2, uint16_t(count));
    for (size_t i = mails.size() - count; i < mails.size(); ++i) {
        AppendText(out, mails[i].mailbox);
        AppendText(out, mails[i].id);
    }
    // After the entries, where older programs stop reading.
    out.insert(out.end(), std::begin(kDefectsMark), std::end(kDefectsMark));
    // Must run over the same entries in the same order as the loop above, as the reader pairs the
    // two blocks by position alone.
    for (size_t i = mails.size() - count; i < mails.size(); ++i) {
        uint8_t b[8];
        StoreBig32(b, mails[i].defect);
        StoreBig32(b + 4, mails[i].defectAt);
        out.insert(out.end(), b, b + 8);
    }
    return out;
}

bool ReadUndeletedMails(const std::vector<uint8_t>& item, std::vector<UndeletedMail>& mails)
{
    if (item.size() < 4 || LoadBig16(item.data()) != kVersion)
        return false;
    const uint16_t count = LoadBig16(item.data() + 2);
    // Filled apart from mails, so that an item that breaks off half way leaves the caller's list
    // untouched.
    std::vector<UndeletedMail> read;
    size_t at = 4;
    // Each takes two bytes at least: the item's length bounds the count.
    read.reserve(std::min(size_t(count), (item.size() - at) / 2));
    for (uint16_t i = 0; i < count; ++i) {
        UndeletedMail mail;
        if (!ReadText(item, at, mail.mailbox) || !ReadText(item, at, mail.id))
            return false;
        read.push_back(std::move(mail));
    }
    // Written by an older program (or cut), the entries stand unbound.
    if (item.size() - at == 4 + 8 * size_t(count) && std::equal(kDefectsMark, kDefectsMark + 4, item.data() + at)) {
        // Reached only when exactly the mark and eight bytes for each entry remain, 20 for two
        // entries, so these loads cannot run past the end.
        at += 4;
        for (UndeletedMail& mail : read) {
            mail.defect = LoadBig32(item.data() + at);
            mail.defectAt = LoadBig32(item.data() + at + 4);
            at += 8;
        }
    }
    mails = std::move(read);
    return true;
}

CUndeletedMails::CUndeletedMails(CDBEngine& engine, const std::string& server, const std::string& account,
                                 uint16_t defaultPort)
    : m_engine(engine)
{
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(server, defaultPort, host, port)) {
        host = server;
        port = defaultPort;
    }
    // The port is part of the name, so two servers on one host stay apart. The cut equals the one
    // AppendText makes; without it a long name would no longer match its own entry once read back.
    m_mailbox = Utf8Cut(host + ':' + std::to_string(port) + '\n' + account, 255);
    m_oldMailbox = Utf8Cut(host + '\n' + account, 255);
}

std::string CUndeletedMails::Cut(const std::string& id) { return Utf8Cut(id, kIdMax); }

namespace {

// The item as the file holds it; an item the program cannot read holds
// nobody's mails.
DBStatus ReadItem(CDBEngine& engine, std::vector<UndeletedMail>& mails)
{
    mails.clear();
    std::vector<uint8_t> item;
    const DBStatus s = engine.ReadRecord(kKindMisc, kMiscUndeletedMails, item);
    if (s == dbNoRecord)
        return dbOK;
    if (s != dbOK)
        return s;
    // The status is still dbOK, so a change made next by Rewrite replaces the unreadable item.
    if (!ReadUndeletedMails(item, mails))
        mails.clear();
    return dbOK;
}

// The id an entry is found by: the text before the line end.
std::string_view KeyOf(const std::string& stored)
{
    // Without a line end, find gives npos and the whole text is the key. The view points into
    // stored, which must outlive it.
    return std::string_view(stored).substr(0, stored.find('\n'));
}

std::string Stored(const std::string& id, const std::string& messageId)
{
    // Only an id that starts with "U:" takes the message id along: "U:17" with "abc" is stored as
    // "U:17", a line end and "M:abc". Others are stored as they are, cut to length.
    if (messageId.empty() || id.compare(0, 2, "U:") != 0)
        return CUndeletedMails::Cut(id);
    return CUndeletedMails::Cut(id + "\nM:" + messageId);
}

}  // namespace

DBStatus CUndeletedMails::Load()
{
    // Emptied first, so after a failed read the object knows no mails instead of outdated ones.
    m_mails.clear();
    std::vector<UndeletedMail> mails;
    if (const DBStatus s = ReadItem(m_engine, mails); s != dbOK)
        return s;
    for (UndeletedMail& mail : mails)
        if (Mine(mail))
            m_mails.push_back(std::move(mail));
    return dbOK;
}

bool CUndeletedMails::Contains(const std::string& id) const
{
    const std::string key = Cut(id);
    return std::any_of(m_mails.begin(), m_mails.end(), [&](const UndeletedMail& m) { return KeyOf(m.id) == key; });
}

bool CUndeletedMails::Confirms(const std::string& id, const std::string& messageId) const
{
    return std::any_of(m_mails.begin(), m_mails.end(),
                       [&](const UndeletedMail& m) { return Matches(m, id, messageId); });
}

std::vector<std::string> CUndeletedMails::Loaded() const
{
    std::vector<std::string> ids;
    // One id may be stored with several message ids, so the keys are listed once each, in the
    // order of the entries.
    for (const UndeletedMail& mail : m_mails)
        if (mail.mailbox == m_mailbox)
            if (const std::string key(KeyOf(mail.id)); std::find(ids.begin(), ids.end(), key) == ids.end())
                ids.push_back(key);
    return ids;
}

namespace {

// body under the file lock, taken here unless the caller holds it (in an
// import's group the engine keeps it to the group's commit).
template <class Body>
DBStatus UnderFileLock(CDBEngine& engine, bool writes, Body body)
{
    // A lock already held belongs to the caller and must not be released here, so Unlock below
    // runs only for a lock taken here.
    const bool lock = engine.IsOpen() && engine.IsLockingEnabled() && !engine.IsFileLockHeld();
    if (lock)
        if (const DBStatus s = engine.Lock(true); s != dbOK)
            return s;
    DBStatus s = body();
    if (lock) {
        // True only after a body that was to write and succeeded. A failed unlock is reported only
        // if the body itself went well, so the first error is the one returned.
        const DBStatus unlocked = engine.Unlock(writes && s == dbOK);
        if (s == dbOK)
            s = unlocked;
    }
    return s;
}

}  // namespace

template <class Change>
DBStatus CUndeletedMails::Rewrite(Change change)
{
    // The list is read again under the lock, so what others wrote since Load is kept. If change
    // returns false, nothing is written.
    return UnderFileLock(m_engine, true, [&]() -> DBStatus {
        std::vector<UndeletedMail> mails;
        DBStatus s = ReadItem(m_engine, mails);
        if (s == dbOK && change(mails)) {
            const std::vector<uint8_t> item = WriteUndeletedMails(mails);
            s = m_engine.UpdateRecord(kKindMisc, kMiscUndeletedMails, item);
            // The first entry ever has no record to update, so it is created under the same
            // number.
            if (s == dbNoRecord)
                s = m_engine.WriteRecord(kKindMisc, item.data(), uint32_t(item.size()), kMiscUndeletedMails,
                                         dbWriteReplace);
        }
        return s;
    });
}

bool CUndeletedMails::Matches(const UndeletedMail& mail, const std::string& id, const std::string& messageId) const
{
    // Without a message id nothing can be confirmed, even where Contains finds the id.
    if (!Mine(mail) || messageId.empty())
        return false;
    if (id.compare(0, 2, "U:") != 0)
        return KeyOf(mail.id) == Cut(id);
    // For "U:" ids the stored message id must agree too: "U:17" stored with "abc" does not match
    // "U:17" with "xyz".
    return mail.id == Stored(id, messageId);
}

DBStatus CUndeletedMails::Held(const std::string& id, const std::string& messageId, bool& held)
{
    held = false;
    return UnderFileLock(m_engine, false, [&]() -> DBStatus {
        std::vector<UndeletedMail> mails;
        if (const DBStatus s = ReadItem(m_engine, mails); s != dbOK)
            return s;
        for (const UndeletedMail& mail : mails) {
            if (held || !Matches(mail, id, messageId))
                continue;
            // No defect to look up, or one that Settle has already found stored: the entry alone
            // is enough. Otherwise the mail counts as held only if the database still has the
            // defect.
            if (mail.defect == 0 || mail.defectAt == 0) {
                held = true;
                continue;
            }
            if (const DBStatus s = DefectStoredAt(m_engine, mail.defect, mail.defectAt, held); s != dbOK)
                return s;
        }
        return DBStatus(dbOK);
    });
}

DBStatus CUndeletedMails::Add(const std::string& id, const std::string& messageId, uint32_t defect,
                              uint32_t defectAt)
{
    const UndeletedMail mail{m_mailbox, Stored(id, messageId), defect, defectAt};
    const auto own = [&](const UndeletedMail& m) { return m.mailbox == m_mailbox && m_added.count(m.id) != 0; };
    // The ids differ first: compared before the mailbox, as most are of one.
    const auto same = [&](const UndeletedMail& m) { return m.id == mail.id && m.mailbox == mail.mailbox; };
    const DBStatus s = Rewrite([&](std::vector<UndeletedMail>& mails) {
        // With nothing to change the status is still dbOK, so the id is noted in m_added below all
        // the same.
        if (const auto it = std::find_if(mails.begin(), mails.end(), same); it != mails.end()) {
            // An entry whose defect never reached the file names this one now.
            if (it->defect == mail.defect && it->defectAt == mail.defectAt)
                return false;
            *it = mail;
            return true;
        }
        mails.push_back(mail);
        // The oldest go first, never one this object added nor one bound
        // to its defect: their checks may still lose the connection before
        // the server deletes them all.
        size_t excess = mails.size() > kKept ? mails.size() - kKept : 0;
        // Runs from the oldest entry on. The new one is tested by itself because it enters m_added
        // only after the write. If too few entries may go, the list stays longer than kKept.
        for (auto it = mails.begin(); excess > 0 && it != mails.end();)
            if (same(*it) || own(*it) || it->defect != 0) {
                ++it;
            } else {
                it = mails.erase(it);
                --excess;
            }
        return true;
    });
    // The copy in memory follows only once the file has the entry, so the two do not part when the
    // write fails.
    if (s == dbOK) {
        if (const auto it = std::find_if(m_mails.begin(), m_mails.end(), same); it != m_mails.end())
            *it = mail;
        else
            m_mails.push_back(mail);
        m_added.insert(mail.id);
    }
    return s;
}

DBStatus CUndeletedMails::Forget(const std::vector<std::string>& ids)
{
    if (ids.empty())
        return dbOK;
    std::vector<std::string> cut;
    for (const std::string& id : ids)
        cut.push_back(Cut(id));
    // Compared by key, so all entries of an id go, whatever message id they carry.
    const auto forgotten = [&](const UndeletedMail& m) {
        return Mine(m) && std::find(cut.begin(), cut.end(), KeyOf(m.id)) != cut.end();
    };
    const DBStatus s = Rewrite([&](std::vector<UndeletedMail>& mails) {
        const size_t before = mails.size();
        std::erase_if(mails, forgotten);
        return mails.size() != before;
    });
    if (s == dbOK)
        std::erase_if(m_mails, forgotten);
    return s;
}

DBStatus CUndeletedMails::Settle()
{
    const auto own = [&](const UndeletedMail& m) {
        return m.mailbox == m_mailbox && m.defectAt != 0 && m_added.count(m.id) != 0;
    };
    // Spares the lock and the read when no entry added here waits for its defect.
    if (std::none_of(m_mails.begin(), m_mails.end(), own))
        return dbOK;
    return Rewrite([&](std::vector<UndeletedMail>& mails) {
        bool changed = false;
        for (UndeletedMail& mail : mails) {
            bool stored = false;
            // A group that failed may have left its entry without the defect.
            if (own(mail) && DefectStoredAt(m_engine, mail.defect, mail.defectAt, stored) == dbOK && stored) {
                // Zero tells Held to accept the entry without a lookup. The defect number stays,
                // which still keeps Add from pruning it. An entry whose lookup fails or finds
                // nothing is left as it is for a later call.
                mail.defectAt = 0;
                changed = true;
            }
        }
        return changed;
    });
}
