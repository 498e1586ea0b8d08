#include "app/ImportClaims.h"

#include <random>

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
    while (key == 0)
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
    stands = false;
    if (claim.defect == 0 || claim.key == 0)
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
