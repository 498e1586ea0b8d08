/*
 * Rebuilds a project file from a damaged one by searching its raw bytes for record headers instead
 * of relying on its structure. RecoverProjectFile asks for a target, scans the source, makes sure
 * nobody else has it open, filters the hits into candidates and reads whatever indexes survive.
 * BuildNewFile then copies one verified image of each record into a temporary file, which is
 * renamed to the target at the end. Candidates stay in file order, and their positions in that
 * vector identify them throughout. Read failures in the source cost records or hints; failures of
 * the new file end the recovery.
 */
#include "store/Recovery.h"

#include "foundation/WarningBox.h"
#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/Checksum.h"
#include "store/DBEngine.h"
#include "store/DBEngineInternal.h"
#include "store/FileFormat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <map>
#include <unordered_map>
#include <vector>

using namespace dbfmt;

namespace {

const char kNoRecords[] = "There were no records in the file you specified.";
const char kInUse[] = "Could not open the file. Please verify it is not in use by someone else.";
const char kCannotCreate[] = "Could not create the new database file.";

constexpr uint32_t kScanPiece = 8192;
// Both limits are exclusive: ids run from 1 to 131071, and data sizes from 1 byte to one below 16
// MiB. This also bounds the buffer that ReadVerified allocates from a size found in damaged bytes.
constexpr uint32_t kIdLimit = 0x20000;
constexpr uint32_t kSizeLimit = 0x1000000;
// 31, because a directory with all 32 slots in use fails IsValid.
constexpr uint32_t kMaxTables = kDirEntryCount - 1;

// Added after the recovered kinds, as far as slots remain, so that the new file has these tables
// even when no record of them survived.
const uint32_t kStandardTables[] = {
    FourCC("msgs"), FourCC("misc"), FourCC("dfct"), FourCC("scfg"), FourCC("user"),
    FourCC("ugrp"), FourCC("dflt"), FourCC("rprt"), FourCC("type"), FourCC("reso"),
    FourCC("prio"), FourCC("prod"), FourCC("stat"), FourCC("comp"), FourCC("rpro"),
    FourCC("atch"), FourCC("task"), FourCC("sevr"), FourCC("etmp"), FourCC("usta"),
};

// A plausible record header; offset is where its magic begins, so the data starts 20 bytes later.
struct Candidate {
    uint64_t offset = 0;
    RecordHeader header;
};

// The kind fills the high half and the id the low one, so equal ids in different tables stay
// apart: "dfct" with id 5 gives 0x6466637400000005.
uint64_t Key(uint32_t kind, uint32_t id)
{
    return (uint64_t(kind) << 32) | id;
}

// Every place where the record magic begins, overlapping runs included.
std::vector<uint64_t> ScanForMagic(CDiskFile& file, CIdlePacer& idle)
{
    std::vector<uint64_t> found;
    // The three extra bytes hold the tail of the previous piece in front of the next read.
    std::vector<uint8_t> buffer(kScanPiece + 3);
    uint64_t position = kHeaderSize;  // bytes read so far end here
    uint64_t bufferStart = kHeaderSize;
    size_t carried = 0;
    try {
        for (;;) {
            const uint64_t got = file.ReadAt(position, buffer.data() + carried, kScanPiece);
            if (got == 0)
                break;
            const size_t n = carried + size_t(got);
            for (size_t i = 0; i + 4 <= n; ++i)
                if (buffer[i] == 'R' && buffer[i + 1] == 'c' && buffer[i + 2] == 'R' && buffer[i + 3] == 'd')
                    found.push_back(bufferStart + i);
            // A magic may straddle two reads, so the last three bytes are kept; being shorter than
            // a magic, they cannot report the same place twice. After a full first read from 128,
            // bufferStart becomes 8317 and position 8320, and the next read lands right behind the
            // carried bytes.
            const size_t keep = std::min<size_t>(3, n);
            std::memmove(buffer.data(), buffer.data() + n - keep, keep);
            bufferStart += n - keep;
            carried = keep;
            position += got;
            idle.Tick();
        }
    } catch (...) {
        // What was found before the failure still counts.
    }
    return found;
}

// Where the damaged file's own indexes say each record lies, as far as
// they can still be read.
std::unordered_map<uint64_t, uint64_t> ReadOwnIndexes(CDiskFile& file, uint64_t length)
{
    std::unordered_map<uint64_t, uint64_t> where;
    try {
        uint8_t hb[kHeaderSize];
        if (file.ReadAt(0, hb, sizeof hb) != sizeof hb)
            return where;
        Header header;
        DecodeHeader(hb, header);
        if (header.magic != kMagic)
            return where;
        std::vector<uint8_t> db(kDirectorySize);
        if (file.ReadAt(header.directoryOffset, db.data(), kDirectorySize) != kDirectorySize)
            return where;
        Directory dir;
        DecodeDirectory(db.data(), dir);
        if (!IsValid(dir))
            return where;
        for (const DirEntry& e : dir.entries) {
            // An unusable index is passed over, so that the other tables can still give their
            // hints.
            if (e.kind == kFreeKind || e.indexOffset == 0)
                continue;
            uint8_t ib[kIndexHeaderSize];
            if (file.ReadAt(e.indexOffset, ib, sizeof ib) != sizeof ib)
                continue;
            IndexHeader ih;
            DecodeIndexHeader(ib, ih);
            // Computed in 64 bits and checked before the buffer is sized, so a damaged count can
            // neither wrap the sum nor ask for more memory than the file has bytes.
            if (!IsValid(ih) || uint64_t(e.indexOffset) + kIndexHeaderSize + uint64_t(ih.count) * kIndexEntrySize > length)
                continue;
            std::vector<uint8_t> raw(size_t(ih.count) * kIndexEntrySize);
            if (file.ReadAt(uint64_t(e.indexOffset) + kIndexHeaderSize, raw.data(), raw.size()) != raw.size())
                continue;
            // When an id occurs more than once, the last slot wins.
            for (uint32_t i = 0; i < ih.count; ++i) {
                IndexEntry entry;
                DecodeIndexEntry(raw.data() + size_t(i) * kIndexEntrySize, entry);
                where[Key(e.kind, entry.id)] = entry.offset;
            }
        }
    } catch (...) {
    }
    return where;
}

// The record's data when it is all there and its checksum matches.
bool ReadVerified(CDiskFile& file, const Candidate& c, std::vector<uint8_t>& data)
{
    try {
        data.resize(c.header.dataSize);
        if (file.ReadAt(c.offset + kRecordHeaderSize, data.data(), data.size()) != data.size())
            return false;
    } catch (...) {
        return false;
    }
    return ComputeRecordChecksum(data.data(), uint32_t(data.size())) == c.header.checksum;
}

// The mark goes between the title and the rest of the name: title "plans" in "plans.ovr" gives
// "plans (fixed).ovr". This relies on the title being the start of the name.
std::string ProposedName(const std::string& path)
{
    const std::string name = PathFileName(path);
    const std::string title = PathTitle(path);
    return PathJoin(PathDirectory(path), title + " (fixed)" + name.substr(title.size()));
}

// Fills the new file and counts what it holds; a status for a failure of
// the new file itself.
DBStatus BuildNewFile(CDBEngine& target, CDiskFile& source, const std::vector<Candidate>& candidates,
                      const std::unordered_map<uint64_t, uint64_t>& ownIndex, CIdlePacer& idle,
                      CRecoveredFile& written)
{
    // The images of each record in file order.
    std::unordered_map<uint64_t, std::vector<size_t>> images;
    for (size_t i = 0; i < candidates.size(); ++i)
        images[Key(candidates[i].header.kind, candidates[i].header.id)].push_back(i);
    // One image per record: the one the file's own index names when it is
    // intact (a record marked deleted stays so), else the last intact one.
    std::vector<size_t> chosen;
    std::vector<uint8_t> data;
    for (const auto& [key, list] : images) {
        // SIZE_MAX means nothing picked yet; it also keeps the backward search below from running
        // once the index's choice has proved intact.
        size_t pick = SIZE_MAX;
        const auto own = ownIndex.find(key);
        if (own != ownIndex.end())
            for (size_t i : list)
                if (candidates[i].offset == own->second && ReadVerified(source, candidates[i], data))
                    pick = i;
        for (auto it = list.rbegin(); pick == SIZE_MAX && it != list.rend(); ++it)
            if (ReadVerified(source, candidates[*it], data))
                pick = *it;
        if (pick != SIZE_MAX)
            chosen.push_back(pick);
        idle.Tick();
    }
    // The map yields its keys in no useful order. Sorting the positions restores file order,
    // because candidates were collected by rising offset.
    std::sort(chosen.begin(), chosen.end());
    // Tables in the order their records lie in the file, 31 at most.
    std::vector<uint32_t> kinds{kMessagesKind};
    for (size_t i : chosen) {
        // The messages table is in the list from the start, so AddTable is not called for it. A
        // kind that finds no slot, or whose AddTable fails, stays out of the list, and its records
        // are left out below.
        const uint32_t kind = candidates[i].header.kind;
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end() && kinds.size() < kMaxTables &&
            target.AddTable(kind) == 0)
            kinds.push_back(kind);
    }
    for (size_t i : chosen) {
        const Candidate& c = candidates[i];
        if (std::find(kinds.begin(), kinds.end(), c.header.kind) == kinds.end())
            continue;
        // Read again, because data is reused for each image; this way one record at a time is in
        // memory, not the whole file.
        if (!ReadVerified(source, c, data))
            continue;
        const uint32_t s =
            target.WriteRecord(c.header.kind, data.data(), uint32_t(data.size()), c.header.id, dbWriteReplace);
        // These two statuses mean that going on is pointless. Another failure loses just the one
        // record, which is then not counted.
        if (s == dbFileError || s == dbOutOfMemory)
            return s;
        if (s == 0 || s == dbRecordExists) {
            if (c.header.kind == FourCC("dfct"))
                ++written.defects;
            else if (c.header.kind == FourCC("user"))
                ++written.persons;
            else
                ++written.others;
        }
        idle.Tick();
    }
    // Comes last, so that kinds with recovered records get the limited slots first.
    for (uint32_t kind : kStandardTables)
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end() && kinds.size() < kMaxTables &&
            target.AddTable(kind) == 0)
            kinds.push_back(kind);
    return 0;
}

}  // namespace

// Returns 0 on success and -2 when the user cancelled or has already been shown the reason;
// another value is a status for ReportRecoveryResult. *recovered is filled on success only.
int32_t RecoverProjectFile(const std::string& damagedPath, CRecoveredFile* recovered)
{
    FileDialogRequest request;
    request.title = "Save Recovered Database As";
    request.defaultExtension = "ovr";
    request.filters = {{"Project Files (*.ovr)", "*.ovr"}, {"All Files (*.*)", "*.*"}};
    request.proposedName = ProposedName(damagedPath);
    request.confirmOverwrite = true;
    const std::optional<std::string> answer = FileDialogs().AskSaveFileName(request);
    if (!answer || answer->empty())
        return -2;
    const std::string targetPath = *answer;
    // Writing over the damaged file would destroy what is recovered.
    const auto source = FileSystem().Identity(damagedPath);
    const auto target = FileSystem().Identity(targetPath);
    // This early check needs both identities; the opened file is compared once more below.
    if (source && target && *source == *target) {
        WarningBox(kCannotCreate);
        return -2;
    }

    // The callback returns unsigned statuses, so -2 travels as 0xFFFFFFFE and becomes -2 again in
    // this cast.
    return int32_t(DBGuard([&]() -> uint32_t {
        CStatusBoxScope box("Looking for records...");
        CIdlePacer idle;
        std::unique_ptr<CDiskFile> file;
        try {
            file = FileSystem().Open(damagedPath, CDiskFile::readOnly);
        } catch (...) {
        }
        std::vector<uint64_t> places;
        uint64_t length = 0;
        // Compared with what was opened, not with a path that may have
        // changed: the target never replaces the damaged file.
        if (file && target) {
            // Starts as true so that an identity that cannot be read counts as a match and the
            // recovery is refused.
            bool same = true;
            try {
                same = file->Identity() == *target;
            } catch (const CFileException&) {
            }
            if (same) {
                box.Close();
                WarningBox(kCannotCreate);
                return uint32_t(-2);
            }
        }
        if (file) {
            places = ScanForMagic(*file, idle);
            try {
                length = file->Length();
            } catch (...) {
                // Without the length no record's end can be checked, so the file is treated as
                // holding none.
                places.clear();
            }
        }
        if (places.empty()) {
            box.Close();
            WarningBox(kNoRecords);
            return uint32_t(-2);
        }
        box.Set(DBFormat("%zu possible records found, building tables...", places.size()));

        // Alone on the file: no instance may change it while it is read. The
        // lock needs a handle open for writing, through which nothing is written.
        bool alone = false;
        // Declared outside the try so that the handle, and the lock taken through it, last until
        // the callback returns. The byte locked is at file offset 128 + 129 = 257.
        std::unique_ptr<CDiskFile> lockHandle;
        try {
            lockHandle = FileSystem().Open(damagedPath, CDiskFile::readWriteShared);
        } catch (...) {
        }
        try {
            if (lockHandle)
                alone = lockHandle->TryLockByte(kLockByteBase + kOpenLockByte, true);
            else  // nobody can open it for writing either
                alone = !file->IsByteLockedByOther(kLockByteBase + kOpenLockByte);
        } catch (...) {
            // When the lock state cannot be learned, the file counts as in use.
            alone = false;
        }
        if (!alone) {
            box.Close();
            WarningBox(kInUse);
            return uint32_t(-2);
        }

        std::vector<Candidate> candidates;
        uint32_t skipped = 0;
        for (uint64_t at : places) {
            uint8_t hb[kRecordHeaderSize];
            uint64_t got = 0;
            try {
                got = file->ReadAt(at, hb, sizeof hb);
            } catch (...) {
            }
            // got is still 0 after a failed read, so that case is skipped here together with a
            // header cut off by the file's end.
            if (got != sizeof hb)
                continue;
            Candidate c;
            c.offset = at;
            DecodeRecordHeader(hb, c.header);
            // Most likely the four letters occurring inside other data, so these hits are dropped
            // without being counted as skipped.
            if (c.header.zero != 0 || c.header.kind == 0 || c.header.kind == kFreeKind)
                continue;
            // The rest of the header looks right here, so the user is told how many of these were
            // left out.
            if (c.header.id == 0 || c.header.id >= kIdLimit || c.header.dataSize == 0 ||
                c.header.dataSize >= kSizeLimit) {
                ++skipped;
                continue;
            }
            // Drops a record whose data runs past the end. With length 1000 and a header at 900,
            // 80 data bytes fit and 81 do not.
            if (at + kRecordHeaderSize + c.header.dataSize > length)
                continue;
            candidates.push_back(c);
        }
        const auto ownIndex = ReadOwnIndexes(*file, length);

        std::unique_ptr<CDiskFile> created;
        try {
            created = FileSystem().CreateUniqueBeside(targetPath, ".tmp");
        } catch (...) {
        }
        // Taken now, because Create receives the file object and created is empty afterwards.
        std::string tempPath = created ? created->GetPath() : std::string();
        uint32_t status = created ? 0u : uint32_t(dbCreateFailed);
        CRecoveredFile tally;
        tally.path = targetPath;
        if (status == 0) {
            // The inner block ends the engine's life before the rename, so the new file is closed
            // by then.
            CDBEngine copy;
            status = copy.Create(std::move(created), 1);
            if (status == 0)
                status = copy.Lock(true);
            if (status == 0) {
                copy.BeginPrivateUse(true);
                status = DBGuard([&] { return BuildNewFile(copy, *file, candidates, ownIndex, idle, tally); });
                // Called even after a failed build, to pair with BeginPrivateUse; its status
                // counts only when the build succeeded, so the first failure is the one kept.
                const uint32_t written = copy.EndPrivateUse();
                if (status == 0)
                    status = written;
            }
            if (status == 0)
                status = copy.Unlock(true);
            copy.Close();
        }
        // Until this point everything went to the temporary file, so a failure so far leaves an
        // existing target as it was.
        if (status == 0)
            status = DBGuard([&]() -> uint32_t {
                // Renamed, the recovered file is complete; a failed flush of
                // its folder leaves only its name's durability in doubt.
                (void)FileSystem().Rename(tempPath, targetPath);
                return 0;
            });
        // A failure at any step since the temporary file was requested ends here: the partial copy
        // is removed and one message covers them all.
        if (status) {
            if (!tempPath.empty())
                FileSystem().Remove(tempPath);
            box.Close();
            WarningBox(kCannotCreate);
            return uint32_t(-2);
        }
        box.Close();
        if (skipped)
            WarningBox(DBFormat("%u possible records were skipped because their id or size was out of range.",
                                skipped));
        if (recovered)
            *recovered = tally;
        return 0;
    }));
}

// Silent for -2, since the user has then either cancelled or seen a warning.
void ReportRecoveryResult(int32_t result)
{
    if (result != 0 && result != -2)
        WarningBox("Recovery failed with error code #" + std::to_string(result));
}
