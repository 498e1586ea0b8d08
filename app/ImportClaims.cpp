#include "app/ImportClaims.h"

#include <algorithm>
#include <random>

#include "app/ProjectSettings.h"
#include "foundation/Dates.h"

#include "foundation/ByteOrder.h"
#include "foundation/Utf8.h"
#include "model/Defect.h"
#include "model/DocBase.h"
#include "platform/File.h"
#include "store/BulkAdd.h"
#include "store/DBEngine.h"

namespace {

constexpr uint16_t kVersion = 1;
constexpr size_t kNumbersSize = 2 + 1 + 4 + 4 + 4 + 8 + 8 + 8;

void AppendText(std::vector<uint8_t>& out, const std::string& text)
{
    const std::string cut = Utf8Cut(text, 255);
    out.push_back(uint8_t(cut.size()));
    out.insert(out.end(), cut.begin(), cut.end());
}

bool ReadText(const std::vector<uint8_t>& image, size_t& at, std::string& text)
{
    if (at >= image.size() || image.size() - at - 1 < image[at])
        return false;
    text.assign(reinterpret_cast<const char*>(image.data() + at + 1), image[at]);
    at += 1 + image[at];
    return true;
}

// body under the file lock, taken here unless the caller holds it (in an
// import's group the engine keeps it to the group's commit).
template <class Body>
DBStatus UnderFileLock(CDBEngine& engine, bool writes, Body body)
{
    const bool lock = engine.IsOpen() && engine.IsLockingEnabled() && !engine.IsFileLockHeld();
    if (lock)
        if (const DBStatus s = engine.Lock(true); s != dbOK)
            return s;
    DBStatus s = body();
    if (lock) {
        const DBStatus unlocked = engine.Unlock(writes && s == dbOK);
        if (s == dbOK)
            s = unlocked;
    }
    return s;
}

}  // namespace

std::vector<uint8_t> WriteImportClaim(const ImportClaim& claim)
{
    std::vector<uint8_t> out(kNumbersSize);
    uint8_t* b = out.data();
    StoreBig16(b, kVersion);
    b[2] = claim.source;
    StoreBig32(b + 3, claim.defect);
    StoreBig32(b + 7, claim.key);
    StoreBig32(b + 11, claim.claimed);
    StoreBig64(b + 15, claim.inode);
    StoreBig64(b + 23, claim.size);
    StoreBig64(b + 31, uint64_t(claim.modified));
    AppendText(out, claim.scope);
    AppendText(out, claim.id);
    return out;
}

bool ReadImportClaim(const std::vector<uint8_t>& image, ImportClaim& claim)
{
    if (image.size() < kNumbersSize || LoadBig16(image.data()) != kVersion)
        return false;
    const uint8_t* b = image.data();
    ImportClaim read;
    read.source = b[2];
    read.defect = LoadBig32(b + 3);
    read.key = LoadBig32(b + 7);
    read.claimed = LoadBig32(b + 11);
    read.inode = LoadBig64(b + 15);
    read.size = LoadBig64(b + 23);
    read.modified = int64_t(LoadBig64(b + 31));
    size_t at = kNumbersSize;
    if (!ReadText(image, at, read.scope) || !ReadText(image, at, read.id))
        return false;
    claim = std::move(read);
    return true;
}

DBStatus CImportClaims::Open()
{
    const DBStatus s = m_engine.TableExists(kKindImportClaim);
    if (s != dbNoTable)
        return s;
    const DBStatus added = m_engine.AddTable(kKindImportClaim);
    // Another copy may have made it at the same moment.
    return added == dbOK || m_engine.TableExists(kKindImportClaim) == dbOK ? DBStatus(dbOK) : added;
}

uint32_t CImportClaims::NewKey()
{
    static std::random_device device;
    uint32_t key = 0;
    while (key == 0 || key == kKeyTakenOver)
        key = device();
    return key;
}

DBStatus CImportClaims::ReadAll()
{
    std::vector<dbfmt::IndexEntry> entries;
    const DBStatus s = m_engine.GetIndexEntries(kKindImportClaim, entries);
    if (s == dbNoTable) {
        m_read.clear();
        return dbOK;
    }
    if (s != dbOK)
        return s;
    // A claim is never rewritten: an image read once stays what it was.
    ++m_look;
    std::vector<uint8_t> image;
    for (const dbfmt::IndexEntry& entry : entries) {
        if (const auto it = m_read.find(entry.id); it != m_read.end() && it->second.at == entry.offset) {
            it->second.look = m_look;
            continue;
        }
        uint32_t at = 0;
        const DBStatus r = m_engine.ReadRecord(kKindImportClaim, entry.id, image, &at);
        if (r == dbNoRecord)
            continue;
        if (r != dbOK)
            return r;
        ImportClaim claim;
        if (ReadImportClaim(image, claim))  // unreadable, it claims nothing
            m_read[entry.id] = Read{at, m_look, std::move(claim)};
    }
    std::erase_if(m_read, [&](const auto& read) { return read.second.look != m_look; });
    return dbOK;
}

DBStatus CImportClaims::Claims(std::vector<ImportClaim>& claims)
{
    claims.clear();
    return UnderFileLock(m_engine, false, [&]() -> DBStatus {
        if (const DBStatus s = ReadAll(); s != dbOK)
            return s;
        for (const auto& [id, read] : m_read)
            claims.push_back(read.claim);
        return DBStatus(dbOK);
    });
}

DBStatus CImportClaims::Stands(const ImportClaim& claim, bool& stands)
{
    stands = claim.key == kKeyTakenOver;
    if (stands || claim.defect == 0 || claim.key == 0)
        return dbOK;
    std::vector<uint8_t> image;
    const DBStatus s = m_engine.ReadRecord(kKindDefect, claim.defect, image);
    if (s == dbNoRecord) {
        // Deleted since, or never committed: ids are handed out in order,
        // and the file's next id passes a defect's only once its commit is
        // durable. A later defect that took a cut claim's id is never purged
        // before that claim goes (ForgetCut).
        dbfmt::DirEntry entry;
        const DBStatus t = m_engine.TableExists(kKindDefect, &entry);
        if (t != dbOK)
            return t == dbNoTable ? DBStatus(dbOK) : t;
        stands = claim.defect < entry.nextId;
        return dbOK;
    }
    if (s != dbOK)
        return s;
    // The id alone may name a later defect given it after a cut commit.
    try {
        CDefect defect(nullptr);
        CMemFile file(std::move(image));
        defect.Read(file);
        stands = defect.GetReservedNumber() == claim.key;
    } catch (...) {
        stands = false;  // an image nobody can read confirms nothing
    }
    return dbOK;
}

DBStatus CImportClaims::Held(const Match& match, bool& held)
{
    held = false;
    return UnderFileLock(m_engine, false, [&]() -> DBStatus {
        if (const DBStatus s = ReadAll(); s != dbOK)
            return s;
        for (const auto& [id, read] : m_read) {
            if (!match(read.claim))
                continue;
            if (const DBStatus s = Stands(read.claim, held); s != dbOK)
                return s;
            if (held)
                break;
        }
        return DBStatus(dbOK);
    });
}

DBStatus CImportClaims::Add(ImportClaim claim)
{
    claim.scope = Utf8Cut(claim.scope, 255);
    claim.id = Utf8Cut(claim.id, 255);
    const std::vector<uint8_t> image = WriteImportClaim(claim);
    uint32_t id = 0;
    return m_engine.AddRecord(kKindImportClaim, image, id);
}

DBStatus CImportClaims::Forget(const Match& gone, const Match& mine)
{
    const bool lock = m_engine.IsOpen() && m_engine.IsLockingEnabled() && !m_engine.IsFileLockHeld();
    if (lock)
        if (const DBStatus s = m_engine.Lock(true); s != dbOK)
            return s;
    DBStatus s = dbOK;
    {
        // One group: the index is rewritten once, however many go.
        CBulkAdd group(m_engine, nullptr);
        s = ReadAll();
        for (auto it = m_read.begin(); s == dbOK && it != m_read.end(); ++it) {
            const ImportClaim& claim = it->second.claim;
            bool goes = gone(claim);
            if (!goes && mine && mine(claim)) {
                bool stands = true;
                s = Stands(claim, stands);
                goes = s == dbOK && !stands;
            }
            if (goes && s == dbOK)
                s = m_engine.DeleteRecord(kKindImportClaim, it->first);
        }
        if (s == dbOK)
            s = group.Commit();
    }
    if (lock) {
        const DBStatus unlocked = m_engine.Unlock(s == dbOK);
        if (s == dbOK)
            s = unlocked;
    }
    return s;
}

DBStatus CImportClaims::ForgetCut()
{
    return Forget([](const ImportClaim&) { return false; }, [](const ImportClaim&) { return true; });
}

namespace {

// An entry of an earlier build's item: its claim, and its defect's id and
// the offset of its image then (0: stored, or an entry older still).
struct EarlierClaim {
    ImportClaim claim;
    uint32_t defectAt = 0;
};

// Item 9: a version (1), a count, then each mail's mailbox and id, each a
// byte of length and its bytes; then "DFCT" and each mail's defect and
// offset, which the oldest programs did not write; integers big-endian.
bool ReadEarlierMails(const std::vector<uint8_t>& item, std::vector<EarlierClaim>& out)
{
    if (item.size() < 4 || LoadBig16(item.data()) != 1)
        return false;
    const uint16_t count = LoadBig16(item.data() + 2);
    size_t at = 4;
    std::vector<EarlierClaim> read;
    read.reserve(std::min(size_t(count), (item.size() - at) / 2));
    for (uint16_t i = 0; i < count; ++i) {
        EarlierClaim e;
        e.claim.source = kClaimMail;
        if (!ReadText(item, at, e.claim.scope) || !ReadText(item, at, e.claim.id))
            return false;
        read.push_back(std::move(e));
    }
    static const uint8_t kMark[4] = {'D', 'F', 'C', 'T'};
    if (item.size() - at == 4 + 8 * size_t(count) && std::equal(kMark, kMark + 4, item.data() + at)) {
        at += 4;
        for (EarlierClaim& e : read) {
            e.claim.defect = LoadBig32(item.data() + at);
            e.defectAt = LoadBig32(item.data() + at + 4);
            at += 8;
        }
    }
    out = std::move(read);
    return true;
}

// Item 10: a version (1), a count, then each file's name (a byte of length
// and its bytes), inode, size, time of change, defect and offset.
bool ReadEarlierFiles(const std::vector<uint8_t>& item, const std::string& folder, std::vector<EarlierClaim>& out)
{
    constexpr size_t kNumbers = 8 + 8 + 8 + 4 + 4;
    if (item.size() < 4 || LoadBig16(item.data()) != 1)
        return false;
    const uint16_t count = LoadBig16(item.data() + 2);
    size_t at = 4;
    std::vector<EarlierClaim> read;
    read.reserve(std::min(size_t(count), (item.size() - at) / (1 + kNumbers)));
    for (uint16_t i = 0; i < count; ++i) {
        EarlierClaim e;
        e.claim.source = kClaimFolderFile;
        e.claim.scope = Utf8Cut(folder, 255);
        if (!ReadText(item, at, e.claim.id) || item.size() - at < kNumbers)
            return false;
        const uint8_t* b = item.data() + at;
        e.claim.inode = LoadBig64(b);
        e.claim.size = LoadBig64(b + 8);
        e.claim.modified = int64_t(LoadBig64(b + 16));
        e.claim.defect = LoadBig32(b + 24);
        e.defectAt = LoadBig32(b + 28);
        at += kNumbers;
        read.push_back(std::move(e));
    }
    out = std::move(read);
    return true;
}

}  // namespace

DBStatus CImportClaims::TakeOverEarlier(uint32_t item, const std::string& folder)
{
    const bool lock = m_engine.IsOpen() && m_engine.IsLockingEnabled() && !m_engine.IsFileLockHeld();
    if (lock)
        if (const DBStatus s = m_engine.Lock(true); s != dbOK)
            return s;
    DBStatus s = dbOK;
    bool wrote = false;
    {
        CBulkAdd group(m_engine, nullptr);
        std::vector<uint8_t> image;
        s = m_engine.ReadRecord(kKindMisc, item, image);
        std::vector<EarlierClaim> earlier;
        if (s == dbOK) {
            // Unreadable, it claims nothing, and goes all the same.
            const bool read = item == kMiscUndeletedMails ? ReadEarlierMails(image, earlier)
                                                           : ReadEarlierFiles(image, folder, earlier);
            if (!read)
                earlier.clear();
            const uint32_t now = GetCurrentUtcDateTime();
            for (EarlierClaim& e : earlier) {
                // That build's rule: a mail entry without an image's offset
                // stood by itself; else the defect had to lie where its
                // first image was written.
                bool held = item == kMiscUndeletedMails && (e.claim.defect == 0 || e.defectAt == 0);
                if (!held) {
                    uint32_t readAt = 0;
                    const DBStatus r = m_engine.ReadRecord(kKindDefect, e.claim.defect, image, &readAt);
                    if (r != dbOK && r != dbNoRecord) {
                        s = r;
                        break;
                    }
                    held = r == dbOK && readAt == e.defectAt;
                }
                if (!held)
                    continue;
                e.claim.key = kKeyTakenOver;
                e.claim.claimed = now;
                if (s = Add(std::move(e.claim)); s != dbOK)
                    break;
            }
            if (s == dbOK)
                s = m_engine.DeleteRecord(kKindMisc, item);
            if (s == dbOK) {
                s = group.Commit();
                wrote = true;
            }
        } else if (s == dbNoRecord || s == dbNoTable) {
            s = dbOK;
        }
    }
    if (lock) {
        const DBStatus unlocked = m_engine.Unlock(wrote && s == dbOK);
        if (s == dbOK)
            s = unlocked;
    }
    return s;
}
