/*
 * Puts attachment bytes into the project file or the attachment folder, reads, copies and removes
 * them there, and moves all of them from one place to the other. The document's setting decides
 * where new data goes, but an attachment's own storage reference decides where existing data is
 * read or removed, so both places can be in use at once. New bytes are written first and the
 * description is pointed at them after. The two moves save the defects themselves and delete old
 * data only after that; the other functions change descriptions in memory and leave saving to the
 * caller.
 */
#include "model/AttachmentStore.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "foundation/Dates.h"
#include "foundation/LongText.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "foundation/WarningBox.h"
#include "model/Attachment.h"
#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "platform/StatusBoxScope.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecordList.h"

namespace {

// A restored backup may hold files of numbers the counter gives out again.
constexpr int kMaxNumberTries = 1000;

// The text is cut at 299 characters. b is passed also to a format with one number, which ignores
// it.
std::string Format(const char* format, int a, int b = 0)
{
    char text[300];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The name must be one path component. A zero byte is refused as well, for a system call would end
// the path there.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The folder's path without its final separator.
std::string WithoutSeparator(const std::string& folder)
{
    return !folder.empty() && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

// Some attachments stayed where they were: say so instead of "now stored".
void ReportMoveFailures(uint32_t failures)
{
    WarningBox(failures == 1 ? std::string("1 attachment could not be moved; it stays where it was.")
                             : Format("%d attachments could not be moved; they stay where they were.", int(failures)));
}

// The defects whose save the store refused: another user changed or
// deleted them since this program read them. Their attachments stayed
// where they were, and the file keeps that user's image.
class CRefusedSaves {
public:
    CRefusedSaves(CDBDocBase& doc, const ChangedMeanwhileTeller& teller) : m_doc(doc), m_teller(teller) {}
    bool Take(const CDefect& defect, DBStatus status)
    {
        // Only these two statuses are gathered for Tell. For any other the answer is false, and
        // the caller shows its own warning with the error number.
        if (status != dbRecordChanged && status != dbNoRecord)
            return false;
        m_ids.push_back(defect.GetId());
        return true;
    }
    // A caller that can name who changed them says it; else it is said here.
    void Tell()
    {
        if (m_ids.empty())
            return;
        if (m_teller) {
            m_teller(m_ids);
            return;
        }
        std::string names;
        for (uint32_t id : m_ids) {
            std::string name;
            m_doc.GetRecordName(kKindDefect, id, name);
            names += (names.empty() ? "" : ", ") + name;
        }
        WarningBox("These defects were changed or deleted by another user after this program read them, so their "
                   "attachments were not moved; they stay where they were: " +
                   names);
    }

private:
    CDBDocBase& m_doc;
    const ChangedMeanwhileTeller& m_teller;
    std::vector<uint32_t> m_ids;
};

bool FolderExists(const std::string& folder)
{
    std::error_code error;
    return std::filesystem::is_directory(WithoutSeparator(folder), error);
}

// Takes counter numbers until one names no file yet.
DBStatus NextFolderFile(CDBDocBase& doc, const std::string& folder, std::string& name, std::string& path)
{
    // A number whose file exists is used up and the next is taken: when 7 comes and 00000007.dat
    // is there, 8 is tried. The file is not created here, only its name found free, so whoever
    // creates it must still refuse an existing one, as createNew does.
    for (int attempt = 0; attempt < kMaxNumberTries; ++attempt) {
        uint32_t number = 0;
        const DBStatus status = doc.IncrementCounter(kKindMisc, kCounterAttachmentFile, number);
        if (status != dbOK)
            return status;
        name = CAttachment::FolderFileName(number);
        if (name.empty())
            return dbCreateFailed;
        // The folder must end in a separator; IsSafeAttachmentFolder has required that of each
        // caller's folder.
        path = folder + name;
        if (!FileSystem().Exists(path))
            return dbOK;
    }
    return dbCreateFailed;
}

// A new file holding exactly data; nothing is left behind on failure.
bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& data)
{
    std::unique_ptr<CDiskFile> file;
    try {
        file = FileSystem().Open(path, CDiskFile::createNew);
    } catch (const CFileException&) {
        return false;
    }
    try {
        if (!data.empty())
            file->WriteAt(0, data.data(), data.size());
        // The bytes are synced before success is told, so that a defect saved afterwards does not
        // refer to data that is still on its way to the disk.
        file->Sync();
        file->Close();
        return true;
    } catch (const CFileException&) {
        file.reset();
        FileSystem().Remove(path);
        return false;
    }
}

bool FolderOf(CDBDocBase& doc, CDBEngine& engine, std::string& folder)
{
    doc.GetAttachmentFolder(folder);
    return !folder.empty() && IsSafeAttachmentFolder(engine.GetFullPath(), folder);
}

// One attachment moved during a move: where it is in its defect and both
// places of its data.
struct Moved {
    // Both positions count from 1. They are kept instead of a pointer, and AttachmentAt looks the
    // attachment up again after the save.
    int entry;
    uint32_t index;
    uint32_t oldRecord;       // 'atch' id before (to folder) or after (to project)
    std::string folderName;   // folder file after (to folder) or before (to project)
    std::string folderPath;
};

CAttachment* AttachmentAt(CDefect& defect, int entry, uint32_t index)
{
    CReportedBy* e = defect.GetReportedBy(entry);
    return e ? e->GetAttachment(index) : nullptr;
}

bool StartMove(CDBDocBase& doc, const std::string& folder, CDBRecordList*& table, CDBEngine*& engine)
{
    table = doc.GetTable(kKindDefect);
    engine = table ? table->GetEngine() : nullptr;
    // table and engine are set even when the answer is false: the moves look at them to tell a
    // project without defects, which is a success with nothing to move, from a move that could not
    // start.
    if (!table || table->GetCount() == 0 || !engine)
        return false;
    if (!IsSafeAttachmentFolder(engine->GetFullPath(), folder) || !FolderExists(folder)) {
        char text[600];
        std::snprintf(text, sizeof text, "Attachments directory %s does not exist. Cannot continue.",
                      WithoutSeparator(folder).c_str());
        WarningBox(text);
        return false;
    }
    return true;
}

// Walks every defect's attachments under a progress box. moveOne moves one
// attachment and lists it in moved when it did; a defect where anything
// moved is saved, so that it refers to the new places before the old ones
// go, and settle keeps or undoes the moves by the save's status.
template <class MoveOne, class Settle>
void MoveEachDefect(CDBRecordList& table, MoveOne moveOne, Settle settle)
{
    CStatusBoxScope box("");
    // The moves change no defect's place in the order: it sorts once.
    CDBRecordList::CSortLater sortOnce(table);
    const uint32_t count = table.GetCount();
    for (uint32_t i = 1; i <= count; ++i) {
        auto* defect = dynamic_cast<CDefect*>(table.RecordAt(i));
        if (!defect)
            continue;
        box.Set(Format("Moving attachments of defect %d of %d...", int(i), int(count)));
        const int id = int(defect->GetId());
        // One list for each defect, so that a refused save undoes this defect's moves and no
        // others.
        std::vector<Moved> moved;
        for (int e = 1; e <= defect->GetReportedByCount(); ++e) {
            CReportedBy* entry = defect->GetReportedBy(e);
            // moveOne changes where an attachment's data is but neither adds nor removes
            // attachments, so k stays right for AttachmentAt.
            for (uint32_t k = 1; k <= entry->GetAttachmentCount(); ++k)
                moveOne(*entry->GetAttachment(k), e, k, id, moved);
        }
        // The defect is saved as this call's argument, before settle runs. It is saved also when
        // only some of its attachments moved; a defect where none did is not written.
        if (!moved.empty())
            settle(*defect, table.UpdateRecord(defect), moved, id);
    }
}

}  // namespace

bool IsSafeAttachmentFolder(const std::string& projectPath, const std::string& folderPath)
{
    if (folderPath.size() < 2 || folderPath.back() != '/')
        return false;
    // For a project "/data/p.db" this is "/data/", and "/data/files/" leaves the name "files",
    // which passes. "/data/a/b/" leaves "a/b" and is refused. A project path without a separator
    // gives an empty folder, and then "files/" passes.
    const size_t slash = projectPath.rfind('/');
    const std::string projectFolder = slash == std::string::npos ? std::string() : projectPath.substr(0, slash + 1);
    if (folderPath.compare(0, projectFolder.size(), projectFolder) != 0)
        return false;
    // When the folder is the project's own, the length wraps round to the largest value, substr
    // gives an empty text at the end, and IsPlainName refuses it.
    const std::string name =
        folderPath.substr(projectFolder.size(), folderPath.size() - projectFolder.size() - 1);
    return IsPlainName(name);
}

bool GetAttachmentFilePath(const CAttachment& attachment, const std::string& folderPath, std::string& path)
{
    return attachment.GetFolderFilePath(folderPath, path);
}

DBStatus StoreAttachmentData(CDBDocBase& doc, CDBEngine& engine, CAttachment& attachment,
                             const std::vector<uint8_t>& data)
{
    // Data stored before is not stored again, so a repeated call makes no second copy.
    if (attachment.IsStored())
        return dbOK;
    if (doc.GetAttachmentsInProjectFile()) {
        uint32_t id = 0;
        const DBStatus status = DBStatus(engine.AddRecord(kKindAttachment, data, id));
        if (status == dbOK)
            attachment.SetStoredInProjectFile(id);
        return status;
    }
    std::string folder;
    if (!FolderOf(doc, engine, folder))
        return dbCreateFailed;
    std::string name;
    std::string path;
    const DBStatus status = NextFolderFile(doc, folder, name, path);
    if (status != dbOK)
        return status;
    // WriteFile takes a MacBinary header off kind 1 data, so the folder file can be shorter than
    // data, while the record above holds all of it.
    if (attachment.WriteFile(path, data.data(), uint32_t(data.size())) != 0)
        return dbCreateFailed;
    attachment.SetStoredInFolder(name);
    return dbOK;
}

bool FitsLongText(const std::string& text)
{
    return text.size() <= CLongText::kMaxLength;
}

std::string LongTextPart(const std::string& text, const std::string& fileName)
{
    if (FitsLongText(text))
        return text;
    const std::string note = "\r\r[The whole text is in the attachment " + fileName + ".]";
    // The note's bytes are set aside first so that text and note together stay within kMaxLength.
    // fileName must be short enough to leave room, as the subtraction is unsigned.
    const size_t room = CLongText::kMaxLength - note.size();
    size_t cut = Utf8CutLength(text.data(), text.size(), room);
    // After a whole line when one ends in the last part of the room.
    const size_t lineEnd = text.rfind('\r', cut - 1);
    // Were room 8000, a line end is used when the part up to it is longer than 7000 bytes; an
    // earlier one would lose too much text, and the first cut stays.
    if (lineEnd != std::string::npos && lineEnd + 1 > room - room / 8)
        cut = lineEnd + 1;
    return text.substr(0, cut) + note;
}

DBStatus AttachWholeText(CDBDocBase& doc, CDBEngine& engine, CReportedBy& entry, const std::string& text,
                         const std::string& fileName, CAttachment*& stored)
{
    stored = nullptr;
    // The conversion works in place, so it gets a copy; "a\rb" becomes 4 bytes, and it is this
    // longer size that is recorded.
    std::string file = text;
    ConvertCRToCRLF(file);
    const std::vector<uint8_t> data(file.begin(), file.end());
    auto attachment = std::make_unique<CAttachment>();
    attachment->SetFileName(fileName);
    attachment->SetDataKind(kAttachmentDataPlain);
    attachment->SetTypeCode(FourCC("TEXT"));
    const uint32_t now = GetCurrentDateTime();
    attachment->SetCreated(now);
    attachment->SetModified(now);
    attachment->SetSize(uint32_t(data.size()));
    const DBStatus status = StoreAttachmentData(doc, engine, *attachment, data);
    if (status != dbOK)
        return status;
    // Taken before the move, which empties the unique_ptr. The entry owns the attachment from then
    // on, so stored must not be deleted and lasts as long as the entry keeps it.
    stored = attachment.get();
    entry.AddAttachment(std::move(attachment));
    return dbOK;
}

DBStatus StoreAttachmentFile(CDBDocBase& doc, CDBEngine& engine, CAttachment& attachment)
{
    if (attachment.IsStored())
        return dbOK;
    std::vector<uint8_t> data;
    uint32_t size = 0;
    // ReadFile's 2 means no memory; its 1 covers a source that cannot be opened, is too short or
    // fails in reading, all told as dbCannotOpen.
    switch (attachment.ReadFile(data, size)) {
    case 0: break;
    case 2: return dbOutOfMemory;
    default: return dbCannotOpen;
    }
    if (doc.GetAttachmentsInProjectFile())
        return StoreAttachmentData(doc, engine, attachment, data);
    // The folder keeps a plain copy of the source file.
    std::string folder;
    // StoreAttachmentData is not used here because its WriteFile would take a MacBinary header
    // off.
    if (!FolderOf(doc, engine, folder))
        return dbCreateFailed;
    std::string name;
    std::string path;
    const DBStatus status = NextFolderFile(doc, folder, name, path);
    if (status != dbOK)
        return status;
    if (!WriteNewFile(path, data))
        return dbCreateFailed;
    attachment.SetStoredInFolder(name);
    return dbOK;
}

DBStatus ReadStoredAttachmentBytes(CDBDocBase& doc, CDBEngine& engine, const CAttachment& attachment,
                                   std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (!attachment.IsStored())
        return dbNoRecord;
    if (attachment.IsInProjectFile())
        return DBStatus(engine.ReadRecord(kKindAttachment, attachment.GetStorageRef(), bytes));
    std::string folder;
    std::string path;
    std::string why;
    // The tests stop at the first failure: the folder must be acceptable, then the stored name,
    // and only then is the file read. The reason in why is not passed on.
    if (!FolderOf(doc, engine, folder) || !attachment.GetFolderFilePath(folder, path) ||
        !ReadWholeFile(path, bytes, why))
        return dbCannotOpen;
    return dbOK;
}

DBStatus CopyAttachmentsData(CDBDocBase& doc, CDBEngine& engine, CDefect& defect, int firstEntry)
{
    // defect is expected to be a copy whose attachments still refer to the original's data. Each
    // pair keeps what is needed to bring it back to that state.
    std::vector<std::pair<CAttachment*, CAttachment>> copied;  // the copy, and the description before
    DBStatus status = dbOK;
    for (int e = std::max(firstEntry, 1); status == dbOK && e <= defect.GetReportedByCount(); ++e) {
        CReportedBy* entry = defect.GetReportedBy(e);
        for (uint32_t i = 1; status == dbOK && entry && i <= entry->GetAttachmentCount(); ++i) {
            CAttachment* attachment = entry->GetAttachment(i);
            if (!attachment || !attachment->IsStored())
                continue;
            std::vector<uint8_t> bytes;
            status = ReadStoredAttachmentBytes(doc, engine, *attachment, bytes);
            if (status != dbOK)
                break;
            // Taken while the attachment still refers to the original, since the calls below
            // overwrite that reference.
            const CAttachment before = *attachment;
            // Beside the original, byte for byte: a folder file keeps its
            // plain bytes, a record its own form.
            if (attachment->IsInProjectFile()) {
                uint32_t id = 0;
                status = DBStatus(engine.AddRecord(kKindAttachment, bytes, id));
                if (status == dbOK)
                    attachment->SetStoredInProjectFile(id);
            } else {
                std::string folder;
                std::string name;
                std::string path;
                status = FolderOf(doc, engine, folder) ? NextFolderFile(doc, folder, name, path) : dbCreateFailed;
                if (status == dbOK)
                    status = WriteNewFile(path, bytes) ? dbOK : dbCreateFailed;
                if (status == dbOK)
                    attachment->SetStoredInFolder(name);
            }
            if (status == dbOK)
                copied.emplace_back(attachment, before);
        }
    }
    // The copy's data must go before the old description comes back: RemoveAttachmentData deletes
    // what the attachment refers to now, and after the restoring that would be the original's
    // data.
    if (status != dbOK)
        for (auto& [attachment, before] : copied) {
            (void)RemoveAttachmentData(doc, engine, *attachment);  // at worst an unused copy stays
            *attachment = before;
        }
    return status;
}

void RemoveAttachmentsData(CDBDocBase& doc, CDBEngine& engine, CDefect& defect, int firstEntry)
{
    // The walk goes on past a failure. An attachment whose data could not be removed keeps its
    // reference; the others are left in their entries as not stored.
    for (int e = std::max(firstEntry, 1); e <= defect.GetReportedByCount(); ++e)
        if (CReportedBy* entry = defect.GetReportedBy(e))
            for (uint32_t i = 1; i <= entry->GetAttachmentCount(); ++i)
                if (CAttachment* attachment = entry->GetAttachment(i))
                    (void)RemoveAttachmentData(doc, engine, *attachment);  // at worst an unused copy stays
}

DBStatus RemoveAttachmentData(CDBDocBase& doc, CDBEngine& engine, CAttachment& attachment)
{
    if (!attachment.IsStored())
        return dbOK;
    if (attachment.IsInFolder()) {
        std::string folder;
        std::string path;
        // A name that is no folder file of ours names nothing we may delete.
        if (FolderOf(doc, engine, folder) && attachment.GetFolderFilePath(folder, path)) {
            // A file already gone counts as removed. Only one that is still there after the try is
            // an error, and then the reference is kept for another try.
            if (!FileSystem().Remove(path) && FileSystem().Exists(path))
                return dbFileError;
        }
        attachment.ClearStorage();
        return dbOK;
    }
    const DBStatus status = DBStatus(engine.DeleteRecord(kKindAttachment, attachment.GetStorageRef()));
    if (status != dbOK && status != dbNoRecord)
        return status;
    attachment.ClearStorage();
    return dbOK;
}

uint32_t MoveAttachmentsToFolder(CDBDocBase& doc, const std::string& folder, const ChangedMeanwhileTeller& tellChanged)
{
    uint32_t failures = 0;
    CRefusedSaves refused(doc, tellChanged);
    CDBRecordList* table = nullptr;
    CDBEngine* engine = nullptr;
    if (!StartMove(doc, folder, table, engine))
        return table && engine && table->GetCount() == 0 ? 0 : kMoveNotStarted;
    auto moveOne = [&](CAttachment& attachment, int e, uint32_t k, int id, std::vector<Moved>& moved) {
        // Attachments already in the folder or not stored at all are passed over, so a move run
        // again takes up only what stayed behind.
        if (!attachment.IsInProjectFile())
            return;
        std::string name;
        std::string path;
        DBStatus status = NextFolderFile(doc, folder, name, path);
        if (status == dbOK)
            status = DBStatus(engine->WriteRecordToFile(kKindAttachment, attachment.GetStorageRef(), path));
        if (status == dbOK) {
            // Listed before the description changes: SetStoredInFolder overwrites the storage
            // reference, and the record's id would be lost.
            moved.push_back({e, k, attachment.GetStorageRef(), name, path});
            attachment.SetStoredInFolder(name);
            return;
        }
        ++failures;
        switch (status) {
        case dbCreateFailed:
            WarningBox("Could not create the attachment file. Do you have permission to write to the "
                       "attachments folder?");
            break;
        case dbOutOfMemory: WarningBox("Could not allocate memory to save the attachment."); break;
        case dbNoRecord: WarningBox(Format("Could not find one of the attachment records for defect %d", id)); break;
        default:
            WarningBox(Format("A disk-related error #%d occured while saving an attachment for defect %d",
                              int(status), id));
            break;
        }
    };
    auto settle = [&](CDefect& defect, DBStatus status, const std::vector<Moved>& moved, int id) {
        if (status == dbOK) {
            // The defect refers to the folder files now: an old record
            // that stays only takes room.
            for (const Moved& m : moved)
                (void)engine->DeleteRecord(kKindAttachment, m.oldRecord);
            return;
        }
        // Failures add up: with three attachments, one that could not be written and two undone
        // here, 1 + 2 makes 3.
        failures += uint32_t(moved.size());
        for (const Moved& m : moved) {
            CAttachment* attachment = AttachmentAt(defect, m.entry, m.index);
            // The record is put back only when the attachment still names this move's file. The
            // new file is removed in either case, as the save that would have referred to it
            // failed.
            if (attachment && attachment->IsInFolder() && attachment->GetStoredFileName() == m.folderName)
                attachment->SetStoredInProjectFile(m.oldRecord);
            FileSystem().Remove(m.folderPath);
        }
        if (!refused.Take(defect, status))
            WarningBox(Format("A disk-related error #%d occured while saving an attachment for defect %d",
                              int(status), id));
    };
    MoveEachDefect(*table, moveOne, settle);
    refused.Tell();
    if (failures) {
        ReportMoveFailures(failures);
        return failures;
    }
    if (UI().MessageBox("Attachments are now in the attachment folder. Compact the project file to reclaim space?",
                        MsgIcon::question, MsgButtons::yesNo, IDYES) == IDYES)
        doc.OnCompactProject();
    return 0;
}

uint32_t MoveAttachmentsToProject(CDBDocBase& doc, const std::string& folder, const ChangedMeanwhileTeller& tellChanged)
{
    uint32_t failures = 0;
    CRefusedSaves refused(doc, tellChanged);
    CDBRecordList* table = nullptr;
    CDBEngine* engine = nullptr;
    if (!StartMove(doc, folder, table, engine))
        return table && engine && table->GetCount() == 0 ? 0 : kMoveNotStarted;
    auto moveOne = [&](CAttachment& attachment, int e, uint32_t k, int id, std::vector<Moved>& moved) {
        if (!attachment.IsInFolder())
            return;
        std::string path;
        uint32_t record = 0;
        // The status starts as a failure, so a stored name that is no folder file name is reported
        // like a missing file.
        DBStatus status = dbCannotOpen;
        if (attachment.GetFolderFilePath(folder, path))
            status = DBStatus(engine->AddRecordFromFile(kKindAttachment, path, record));
        if (status == dbOK) {
            // The folder name is copied into the list first, for SetStoredInProjectFile clears it.
            // The record listed is the new one, which settle deletes when the save fails.
            moved.push_back({e, k, record, attachment.GetStoredFileName(), path});
            attachment.SetStoredInProjectFile(record);
            return;
        }
        ++failures;
        switch (status) {
        case dbOutOfMemory: WarningBox("Could not allocate memory to importing the attachment."); break;
        case dbCannotOpen: WarningBox(Format("Could not find one of the attachment files for defect %d", id)); break;
        default:
            WarningBox(Format("A disk-related error #%d occured while importing an attachment for defect %d",
                              int(status), id));
            break;
        }
    };
    auto settle = [&](CDefect& defect, DBStatus status, const std::vector<Moved>& moved, int id) {
        if (status == dbOK) {
            // A file that cannot be removed only takes room; its data is safe.
            for (const Moved& m : moved)
                FileSystem().Remove(m.folderPath);
            return;
        }
        failures += uint32_t(moved.size());
        for (const Moved& m : moved) {
            CAttachment* attachment = AttachmentAt(defect, m.entry, m.index);
            // The comparison with the new record's id makes sure that only this move is undone.
            // The folder file has not been removed yet, so pointing back at it is enough.
            if (attachment && attachment->GetStorageRef() == m.oldRecord)
                attachment->SetStoredInFolder(m.folderName);
            (void)engine->DeleteRecord(kKindAttachment, m.oldRecord);  // unreferenced again: only room
        }
        if (!refused.Take(defect, status))
            WarningBox(Format("A disk-related error #%d occured while importing an attachment for defect %d",
                              int(status), id));
    };
    MoveEachDefect(*table, moveOne, settle);
    refused.Tell();
    if (failures) {
        ReportMoveFailures(failures);
        return failures;
    }
    UI().MessageBox("Attachments are now stored in the database.", MsgIcon::information, MsgButtons::ok);
    return 0;
}
