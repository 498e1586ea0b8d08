#include "mail/UndeletedMails.h"

#include <algorithm>

#include "app/ProjectSettings.h"
#include "foundation/ByteOrder.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "platform/TcpClient.h"
#include "store/DBEngine.h"

namespace {

constexpr uint16_t kVersion = 1;

void AppendText(std::vector<uint8_t>& out, const std::string& text)
{
    const std::string cut = Utf8Cut(text, 255);
    out.push_back(uint8_t(cut.size()));
    out.insert(out.end(), cut.begin(), cut.end());
}

bool ReadText(const std::vector<uint8_t>& item, size_t& at, std::string& text)
{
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
    const size_t count = std::min(mails.size(), size_t(0xFFFF));
    StoreBig16(out.data(), kVersion);
    StoreBig16(out.data() + 2, uint16_t(count));
    for (size_t i = mails.size() - count; i < mails.size(); ++i) {
        AppendText(out, mails[i].mailbox);
        AppendText(out, mails[i].id);
    }
    return out;
}

bool ReadUndeletedMails(const std::vector<uint8_t>& item, std::vector<UndeletedMail>& mails)
{
    if (item.size() < 4 || LoadBig16(item.data()) != kVersion)
        return false;
    const uint16_t count = LoadBig16(item.data() + 2);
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
    mails = std::move(read);
    return true;
}

CUndeletedMails::CUndeletedMails(CDBEngine& engine, const std::string& server, const std::string& account)
    : m_engine(engine)
{
    // The host names the mailbox, whichever port reaches it.
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(server, 110, host, port))
        host = server;
    m_mailbox = Utf8Cut(host + '\n' + account, 255);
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
    if (!ReadUndeletedMails(item, mails))
        mails.clear();
    return dbOK;
}

}  // namespace

DBStatus CUndeletedMails::Load()
{
    m_ids.clear();
    std::vector<UndeletedMail> mails;
    if (const DBStatus s = ReadItem(m_engine, mails); s != dbOK)
        return s;
    for (const UndeletedMail& mail : mails)
        if (mail.mailbox == m_mailbox)
            m_ids.push_back(mail.id);
    return dbOK;
}

bool CUndeletedMails::Contains(const std::string& id) const
{
    return std::find(m_ids.begin(), m_ids.end(), Cut(id)) != m_ids.end();
}

template <class Change>
DBStatus CUndeletedMails::Rewrite(Change change)
{
    const bool lock = m_engine.IsOpen() && m_engine.IsLockingEnabled() && !m_engine.IsFileLockHeld();
    if (lock)
        if (const DBStatus s = m_engine.Lock(true); s != dbOK)
            return s;
    std::vector<UndeletedMail> mails;
    DBStatus s = ReadItem(m_engine, mails);
    if (s == dbOK && change(mails)) {
        const std::vector<uint8_t> item = WriteUndeletedMails(mails);
        s = m_engine.UpdateRecord(kKindMisc, kMiscUndeletedMails, item);
        if (s == dbNoRecord)
            s = m_engine.WriteRecord(kKindMisc, item.data(), uint32_t(item.size()), kMiscUndeletedMails,
                                     dbWriteReplace);
    }
    if (lock) {
        const DBStatus unlocked = m_engine.Unlock(s == dbOK);
        if (s == dbOK)
            s = unlocked;
    }
    return s;
}

DBStatus CUndeletedMails::Add(const std::string& id)
{
    const UndeletedMail mail{m_mailbox, Cut(id)};
    const DBStatus s = Rewrite([&](std::vector<UndeletedMail>& mails) {
        if (std::find(mails.begin(), mails.end(), mail) != mails.end())
            return false;
        mails.push_back(mail);
        if (mails.size() > kKept)
            mails.erase(mails.begin(), mails.begin() + long(mails.size() - kKept));
        return true;
    });
    if (s == dbOK && !Contains(id))
        m_ids.push_back(mail.id);
    return s;
}

DBStatus CUndeletedMails::Forget(const std::vector<std::string>& ids)
{
    if (ids.empty())
        return dbOK;
    std::vector<std::string> cut;
    for (const std::string& id : ids)
        cut.push_back(Cut(id));
    const DBStatus s = Rewrite([&](std::vector<UndeletedMail>& mails) {
        const size_t before = mails.size();
        std::erase_if(mails, [&](const UndeletedMail& m) {
            return m.mailbox == m_mailbox && std::find(cut.begin(), cut.end(), m.id) != cut.end();
        });
        return mails.size() != before;
    });
    if (s == dbOK)
        std::erase_if(m_ids, [&](const std::string& id) { return std::find(cut.begin(), cut.end(), id) != cut.end(); });
    return s;
}
