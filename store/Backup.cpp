// Backup: the open project copied record by record into a new file at a
// path of the user's. Also the table copy that compaction shares.
#include "store/DBEngine.h"

#include "foundation/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "store/DBEngineInternal.h"
#include "store/DBRecordList.h"
#include "store/DBTable.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace dbfmt;

namespace {

const char kCopySuffix[] = ".tmp";

// A table of this many records is read on a thread of its own while its
// records are written: each side then takes about half the time. Below
// it, starting the thread costs about what it saves.
constexpr uint32_t kReadBesideFrom = 64;
// Readers beside the writer: records left apart by updates cost a read
// each, which one reader does about as slowly as the writer writes all.
constexpr size_t kReaders = 2;

// Records read ahead, a batch at a time: their bytes one after another.
struct AheadRecord {
    uint32_t position = 0;
    uint32_t status = 0;
    uint32_t id = 0;
    uint32_t size = 0;
    uint64_t at = 0;  // in the batch's bytes
    uint16_t checksum = 0;
    bool hasChecksum = false;
};
struct AheadBatch {
    std::vector<uint8_t> bytes;
    std::vector<AheadRecord> records;
};

}  // namespace

template <class Status, class Copy>
std::optional<DBStatus> CDBEngine::CopyWithReadersBeside(const std::vector<CDBEngine*>& readers, uint32_t kind,
                                                         uint32_t count, Status&& status, Copy&& copy)
{
    constexpr size_t kBatchBytes = 512 * 1024;
    constexpr size_t kBatchesAhead = 4;  // a reader's
    // Reader k reads the runs k, k + n, ...: records that lie apart cost a
    // read each, and the readers' reads go on side by side.
    constexpr uint32_t kRun = 1024;
    const size_t lanes = readers.size();
    struct Lane {
        std::deque<AheadBatch> ready;
        bool done = false;
        uint32_t failed = 0;  // what ended its reading early
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Lane> lane(lanes);
    std::vector<AheadBatch> spare;
    bool stop = false;
    auto hand = [&](Lane& mine, AheadBatch& batch) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || mine.ready.size() < kBatchesAhead; });
        if (stop)
            return false;
        mine.ready.push_back(std::move(batch));
        batch = spare.empty() ? AheadBatch{} : std::move(spare.back());
        if (!spare.empty())
            spare.pop_back();
        batch.bytes.clear();
        batch.records.clear();
        changed.notify_all();
        return true;
    };
    auto read = [&](size_t k) {
        CDBEngine& reader = *readers[k];
        AheadBatch batch;
        bool going = true;
        for (uint64_t first = 1 + k * uint64_t(kRun); first <= count && going; first += lanes * uint64_t(kRun)) {
            const uint32_t last = uint32_t(std::min<uint64_t>(count, first + kRun - 1));
            reader.m_gatherEnd = last;
            for (uint32_t p = uint32_t(first); p <= last && going; ++p) {
                AheadRecord r;
                r.position = p;
                const uint8_t* data = nullptr;
                const uint16_t* checksum = nullptr;
                r.status = reader.ReadStoredRecordAt(kind, p, data, r.size, r.id, checksum);
                r.at = batch.bytes.size();
                if (r.status == 0) {
                    batch.bytes.insert(batch.bytes.end(), data, data + r.size);
                    r.hasChecksum = checksum != nullptr;
                    r.checksum = checksum ? *checksum : 0;
                }
                batch.records.push_back(r);
                if (r.status != 0 && r.status != dbBadPosition)
                    going = false;  // the writer stops there
                // A run's last record ends its batch: the writer takes the
                // next run from the next reader.
                if (batch.bytes.size() >= kBatchBytes || !going || p == last)
                    going = hand(lane[k], batch) && going;
            }
        }
        reader.m_gatherEnd = 0;
    };
    // However the writing ends (a status, or a throw from below), the
    // readers stop and are waited for.
    std::vector<std::thread> threads;
    struct Joined {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stop;
        std::vector<std::thread>& threads;
        ~Joined()
        {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                stop = true;
                changed.notify_all();
            }
            for (std::thread& t : threads)
                t.join();
        }
    } joined{mutex, changed, stop, threads};
    try {
        threads.reserve(lanes);
        for (size_t k = 0; k < lanes; ++k)
            threads.emplace_back([&, k] {
                uint32_t failed = 0;
                try {
                    read(k);
                } catch (...) {
                    failed = dbOutOfMemory;  // a batch could not grow
                }
                const std::lock_guard<std::mutex> lock(mutex);
                lane[k].failed = failed;
                lane[k].done = true;
                changed.notify_all();
            });
    } catch (const std::exception&) {
        return std::nullopt;  // no thread for every reader: read in turn (the started ones are stopped)
    }
    uint32_t result = 0;
    uint32_t next = 1;  // the position the writer waits for
    AheadBatch batch;
    while (result == 0 && next <= count) {
        Lane& from = lane[((next - 1) / kRun) % lanes];
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!batch.records.empty() || !batch.bytes.empty())
                spare.push_back(std::move(batch));
            changed.notify_all();
            changed.wait(lock, [&] { return from.done || !from.ready.empty(); });
            if (from.ready.empty()) {
                // Its reader ended before this position without a status of
                // it: only a failure does that.
                result = from.failed ? from.failed : uint32_t(dbOutOfMemory);
                break;
            }
            batch = std::move(from.ready.front());
            from.ready.pop_front();
            changed.notify_all();
        }
        for (const AheadRecord& r : batch.records) {
            status(r.position, "Reading...");
            result = copy(r.position, r.status, batch.bytes.data() + r.at, r.size, r.id,
                          r.hasChecksum ? &r.checksum : nullptr);
            next = r.position + 1;
            if (result)
                break;
        }
    }
    return DBStatus(result);
}

DBStatus CDBEngine::CopyTablesInto(CDBEngine& target, bool compacting, CStatusBoxScope& box)
{
    // Both files are this operation's alone while it copies: the source
    // under its file lock (or held alone), the target new and unknown.
    BeginPrivateUse(false);
    target.BeginPrivateUse(true);
    const uint32_t copied = CopyTablesInside(target, compacting, box);
    const uint32_t written = target.EndPrivateUse();
    (void)EndPrivateUse();
    return copied ? copied : written;
}

DBStatus CDBEngine::WriteCopyBeside(const std::string& beside, bool compacting, CStatusBoxScope& box,
                                    std::string& tempPath, std::unique_ptr<CDiskFile>& guard)
{
    if (compacting)
        box.Set("Creating temporary database...");
    std::unique_ptr<CDiskFile> file;
    try {
        file = FileSystem().CreateUniqueBeside(beside, kCopySuffix);
    } catch (...) {
        return dbCreateFailed;
    }
    tempPath = file->GetPath();
    // Held until the copy is renamed into place: a copy that nobody holds
    // is one whose writer died, and the next open removes it.
    try {
        guard = FileSystem().Open(tempPath, CDiskFile::readWriteShared);
        if (!guard->TryLockByte(kLockByteBase + kOpenLockByte, false))
            guard.reset();
    } catch (...) {
        guard.reset();
    }
    if (!guard)
        return dbCreateFailed;
    CDBEngine copy;
    if (const uint32_t s = copy.Create(std::move(file), m_locking, false))
        return s;
    // One flush for the whole copy.
    if (const uint32_t s = copy.Lock(true))
        return s;
    if (const uint32_t s = CopyTablesInto(copy, compacting, box))
        return s;
    if (compacting)
        if (const uint32_t s = NoteMovedImages(copy))
            return s;
    if (compacting)
        box.Set("Closing temporary file...");
    if (const uint32_t s = copy.Unlock(true))
        return s;
    copy.Close();
    return 0;
}

DBStatus CDBEngine::NoteMovedImages(CDBEngine& copy)
{
    m_movedImages.clear();
    for (const DirEntry& e : m_directory.entries) {
        if (e.kind == kFreeKind || e.kind == kMessagesKind)
            continue;
        std::vector<IndexEntry> before;
        std::vector<IndexEntry> after;
        if (const uint32_t s = GetIndexEntries(e.kind, before))
            return s;
        if (const uint32_t s = copy.GetIndexEntries(e.kind, after))
            return s;
        std::unordered_map<uint32_t, uint32_t> from;  // id -> old offset; 0: held twice
        from.reserve(before.size());
        for (const IndexEntry& b : before)
            if (const auto [at, added] = from.emplace(b.id, b.offset); !added)
                at->second = 0;
        std::vector<DBMovedImage> moved;
        moved.reserve(after.size());
        for (const IndexEntry& a : after)
            if (const auto at = from.find(a.id); at != from.end() && at->second != 0)
                moved.push_back(DBMovedImage{a.id, at->second, a.offset});
        m_movedImages.emplace_back(e.kind, std::move(moved));
    }
    return 0;
}

std::vector<DBMovedImage> CDBEngine::TakeMovedImages(uint32_t kind)
{
    for (auto& [k, moved] : m_movedImages)
        if (k == kind) {
            std::vector<DBMovedImage> taken = std::move(moved);
            moved.clear();
            return taken;
        }
    return {};
}

namespace {

// "<name>.<pid>.<number>.<8 hex digits>.tmp", as CreateUniqueBeside names
// the copies beside a file called name.
bool IsCopyName(const std::string& file, const std::string& name)
{
    if (file.size() <= name.size() + 1 || file.compare(0, name.size(), name) != 0 || file[name.size()] != '.')
        return false;
    std::string_view rest(file);
    rest.remove_prefix(name.size() + 1);
    const std::string_view suffix(kCopySuffix);
    if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix)
        return false;
    rest.remove_suffix(suffix.size());
    auto field = [&rest](bool hex, size_t exact) {
        size_t n = 0;
        while (n < rest.size() && rest[n] != '.') {
            const char c = rest[n];
            if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f')))
                return false;
            ++n;
        }
        if (n == 0 || (exact && n != exact))
            return false;
        rest.remove_prefix(std::min(rest.size(), n + 1));
        return true;
    };
    return field(false, 0) && field(false, 0) && field(true, 8) && rest.empty();
}

}  // namespace

void CDBEngine::RemoveOrphanedCopies(const std::string& beside)
{
    const std::string folder = PathDirectory(beside);
    const std::string name = PathFileName(beside);
    std::vector<std::string> files;
    std::string error;
    if (name.empty() || !ListRegularFiles(folder.empty() ? std::string(".") : folder, files, error))
        return;  // nothing to tidy where nothing can be listed
    for (const std::string& file : files) {
        if (!IsCopyName(file, name))
            continue;
        const std::string path = PathJoin(folder, file);
        try {
            auto copy = FileSystem().Open(path, CDiskFile::readWriteShared);
            uint8_t magic[4] = {};
            // Only a project file (or one its writer died before it began)
            // that no live writer holds; the writer's lock goes with its
            // process.
            const uint64_t got = copy->ReadAt(0, magic, sizeof magic);
            if ((got != 0 && (got != sizeof magic || LoadBig32(magic) != kMagic)) ||
                !copy->TryLockByte(kLockByteBase + kOpenLockByte, true))
                continue;
            copy.reset();
            (void)FileSystem().Remove(path);  // a copy another took away meanwhile is gone either way
        } catch (...) {
            // Unreadable or gone: left as it is.
        }
    }
}

DBStatus CDBEngine::CopyTablesInside(CDBEngine& target, bool compacting, CStatusBoxScope& box)
{
    if (const uint32_t s = ReadTableDirectory())
        return s;
    // The walk goes over the entries each index holds (bounded by the
    // file), never over a count taken from the directory.
    struct Source {
        DirEntry entry;
        uint32_t count;
    };
    std::vector<Source> tables;
    for (const DirEntry& e : m_directory.entries)
        if (e.kind != kFreeKind && e.kind != kMessagesKind) {
            CDBTable* table = FindTable(e.kind);
            if (!table)
                return dbNoTable;
            if (const uint32_t s = DBGuard([&]() -> uint32_t {
                    table->ReadDirEntry();
                    table->ReadIndex();
                    return 0;
                }))
                return s;
            tables.push_back(Source{e, table->Count()});
        }
    CIdlePacer idle;
    for (const Source& t : tables) {
        box.Set(DBFormat("Adding table %s...", RecordKindDisplayName(t.entry.kind).c_str()));
        // Each index is written once, at the capacity its records need.
        if (const uint32_t s = target.AddTable(t.entry.kind, t.count))
            return s;
        idle.Tick();
    }
    const char* verb = compacting ? "Moving" : "Backing up";
    std::string text;
    for (const Source& t : tables) {
        const DirEntry& e = t.entry;
        // "<verb> <name> record <p> of <count>. Reading..." and "Writing...",
        // put together without a format per record.
        const std::string lead = std::string(verb) + " " + RecordKindDisplayName(e.kind) + " record ";
        const std::string count = " of " + std::to_string(t.count) + ". ";
        auto status = [&](uint32_t p, const char* step) {
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof digits, p).ptr;
            text.assign(lead);
            text.append(digits, end);
            text += count;
            text += step;
            box.Set(text);
        };
        // One record's copy; a status ends the table's.
        auto copy = [&](uint32_t p, uint32_t r, const uint8_t* data, uint32_t size, uint32_t id,
                        const uint16_t* checksum) -> uint32_t {
            if (r == dbBadPosition && compacting)
                return 0;
            if (r)
                return r;
            status(p, "Writing...");
            const uint32_t w = target.WriteRecordChecked(e.kind, data, size, id, dbWriteKeepLarger, checksum);
            if (w && w != dbRecordExists)
                return w;
            if (compacting)
                idle.Tick();
            return 0;
        };
        CDBEngine reader[kReaders];
        std::vector<CDBEngine*> readers;
        if (t.count >= kReadBesideFrom)
            for (CDBEngine& r : reader)
                if (r.OpenReaderOf(*this) == dbOK)
                    readers.push_back(&r);
        std::optional<DBStatus> beside;
        if (!readers.empty())
            beside = CopyWithReadersBeside(readers, e.kind, t.count, status, copy);
        if (beside) {
            if (*beside)
                return *beside;
        } else {
            for (uint32_t p = 1; p <= t.count; ++p) {
                status(p, "Reading...");
                // The data stays in the source's read-ahead, and its checksum,
                // verified there, goes into the new header unchanged.
                uint32_t id = 0, size = 0;
                const uint8_t* data = nullptr;
                const uint16_t* checksum = nullptr;
                const uint32_t r = ReadStoredRecordAt(e.kind, p, data, size, id, checksum);
                if (const uint32_t s = copy(p, r, data, size, id, checksum))
                    return s;
            }
        }
        // Ids of records deleted at the top of the table are not handed out again.
        if (const uint32_t s = target.RaiseNextId(e.kind, e.nextId))
            return s;
    }
    return 0;
}

DBStatus CDBEngine::BackupProjectFile(const std::string& targetPath)
{
    m_renameUnflushed = false;
    if (!m_file)
        return dbNoFile;
    // The open file itself (or a link to it, under whatever name it has
    // now) is never the target.
    const auto other = FileSystem().Identity(targetPath);
    try {
        if (other && *other == m_file->Identity())
            return dbCreateFailed;
    } catch (const CFileException&) {
        return dbFileError;
    }
    const bool took = !m_fileLockHeld;
    if (const uint32_t s = Lock(true))
        return s;
    CStatusBoxScope box("Backing up project file...");
    // The copy is named after the project, so that an orphan of it in the
    // project's own folder goes at the project's next open.
    const std::string beside = PathJoin(PathDirectory(targetPath), PathFileName(m_path));
    RemoveOrphanedCopies(beside);
    std::string tempPath;
    std::unique_ptr<CDiskFile> guard;
    const uint32_t status = DBGuard([&]() -> uint32_t {
        if (const uint32_t s = WriteCopyBeside(beside, false, box, tempPath, guard))
            return s;
        // Renamed, the backup is complete whatever the folder's flush says.
        m_renameUnflushed = !FileSystem().Rename(tempPath, targetPath);
        tempPath.clear();
        return 0;
    });
    guard.reset();
    if (!tempPath.empty())
        FileSystem().Remove(tempPath);
    box.Close();
    if (took)
        (void)Unlock(false);
    return status;
}
