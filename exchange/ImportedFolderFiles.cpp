/*
 * Keeps a list of imported files as one record of the project file and answers whether a given
 * file already has a stored defect. Held and Add both load the whole list through ReadItem and
 * compare files with SameFile; Add then writes the whole list back. New entries go to the end, so
 * the oldest stand first and are dropped first. Add relies on its caller holding the group's lock
 * between the read and the write.
 */
#include "exchange/ImportedFolderFiles.h"

#include <algorithm>

#include "app/ImportBatch.h"
#include "app/ProjectSettings.h"
#include "foundation/ByteOrder.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "store/DBEngine.h"

namespace {

constexpr uint16_t kVersion = 1;
constexpr size_t kNumbersSize = 8 + 8 + 8 + 4 + 4;

ImportedFolderFile Entry(const std::string& name, const FileStamp& stamp)
{
    // Cut to 255 bytes, as on writing, so that a long name still equals its stored form. The
    // defect and its offset stay 0 until Add fills them in.
    return {Utf8Cut(name, 255), stamp.inode, stamp.size, stamp.modified};
}

bool SameFile(const ImportedFolderFile& a, const ImportedFolderFile& b)
{
    return a.inode == b.inode && a.size == b.size && a.modified == b.modified && a.name == b.name;
}

DBStatus ReadItem(CDBEngine& engine, std::vector<ImportedFolderFile>& files)
{
    files.clear();
    std::vector<uint8_t> item;
    const DBStatus s = engine.ReadRecord(kKindMisc, kMiscImportedFolderFiles, item);
    // A project without the record simply has no imported files yet, which is no error.
    if (s == dbNoRecord)
        return dbOK;
    if (s != dbOK)
        return s;
    if (!ReadImportedFolderFiles(item, files))
        files.clear();  // unreadable, it holds no file
    return dbOK;
}

}  // namespace

std::vector<uint8_t> WriteImportedFolderFiles(const std::vector<ImportedFolderFile>& files)
{
    std::vector<uint8_t> out(4);
    const size_t count = std::min(files.size(), size_t(0xFFFF));
    StoreBig16(out.data(), kVersion);
    StoreBig16(out.data() + 2, uint16_t(count));
    // When there are more than 65535 entries, the first ones are left out, so the newest survive.
    for (size_t i = files.size() - count; i < files.size(); ++i) {
        const ImportedFolderFile& f = files[i];
        const std::string name = Utf8Cut(f.name, 255);
        out.push_back(uint8_t(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        uint8_t b[kNumbersSize];
        StoreBig64(b, f.inode);
        StoreBig64(b + 8, f.size);
        StoreBig64(b + 16, uint64_t(f.modified));
        StoreBig32(b + 24, f.defect);
        StoreBig32(b + 28, f.defectAt);
        out.insert(out.end(), b, b + sizeof b);
    }
    return out;
}

bool ReadImportedFolderFiles(const std::vector<uint8_t>& item, std::vector<ImportedFolderFile>& files)
{
    if (item.size() < 4 || LoadBig16(item.data()) != kVersion)
        return false;
    const uint16_t count = LoadBig16(item.data() + 2);
    std::vector<ImportedFolderFile> read;
    // Each takes this many bytes at least: the item's length bounds the count.
    read.reserve(std::min(size_t(count), (item.size() - 4) / (1 + kNumbersSize)));
    size_t at = 4;
    for (uint16_t i = 0; i < count; ++i) {
        // The first test keeps item[at] in range and the subtraction from wrapping. After the
        // length byte must come the name and 32 bytes of numbers: 37 for a name of 5.
        if (at >= item.size() || item.size() - at - 1 < item[at] + kNumbersSize)
            return false;
        ImportedFolderFile f;
        f.name.assign(reinterpret_cast<const char*>(item.data() + at + 1), item[at]);
        at += 1 + item[at];
        f.inode = LoadBig64(item.data() + at);
        f.size = LoadBig64(item.data() + at + 8);
        f.modified = int64_t(LoadBig64(item.data() + at + 16));
        f.defect = LoadBig32(item.data() + at + 24);
        f.defectAt = LoadBig32(item.data() + at + 28);
        at += kNumbersSize;
        read.push_back(std::move(f));
    }
    // Assigned only after the last entry was read, so a failure leaves files as it was.
    files = std::move(read);
    return true;
}

DBStatus CImportedFolderFiles::Held(const std::string& name, const FileStamp& stamp, bool& held)
{
    held = false;
    std::vector<ImportedFolderFile> files;
    if (const DBStatus s = ReadItem(m_engine, files); s != dbOK)
        return s;
    const ImportedFolderFile wanted = Entry(name, stamp);
    // An entry alone proves nothing: its defect must still be stored. If it is not, the search
    // goes on to later matches.
    for (const ImportedFolderFile& f : files)
        if (!held && SameFile(f, wanted))
            if (const DBStatus s = DefectStoredAt(m_engine, f.defect, f.defectAt, held); s != dbOK)
                return s;
    return dbOK;
}

DBStatus CImportedFolderFiles::Add(const std::string& name, const FileStamp& stamp, uint32_t defect,
                                   uint32_t defectAt)
{
    // The group's lock is held: nobody changes the item meanwhile.
    std::vector<ImportedFolderFile> files;
    // Returning here keeps a failed read from replacing the stored list with one that holds only
    // the new file.
    if (const DBStatus s = ReadItem(m_engine, files); s != dbOK)
        return s;
    ImportedFolderFile entry = Entry(name, stamp);
    // Taking out the old entry first leaves one per file and moves a file imported again to the
    // newest place.
    std::erase_if(files, [&](const ImportedFolderFile& f) { return SameFile(f, entry); });
    entry.defect = defect;
    entry.defectAt = defectAt;
    files.push_back(entry);
    if (files.size() > kKept)
        files.erase(files.begin(), files.end() - kKept);
    const std::vector<uint8_t> item = WriteImportedFolderFiles(files);
    // The record does not exist before the first import, so a missing one is created below.
    DBStatus s = m_engine.UpdateRecord(kKindMisc, kMiscImportedFolderFiles, item);
    if (s == dbNoRecord)
        s = m_engine.WriteRecord(kKindMisc, item.data(), uint32_t(item.size()), kMiscImportedFolderFiles,
                                 dbWriteReplace);
    return s;
}
