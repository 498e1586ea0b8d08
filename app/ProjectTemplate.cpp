/*
 * Makes a new project file from an open project: its tables and settings without defects,
 * attachments, import claims or user passwords. Checks and the question to the user come first,
 * then the file lock, then the copy, which goes from engine to engine record by record. Every
 * failing step of the copy ends in one status, and a file already created is then closed and
 * removed.
 */
#include "app/ProjectTemplate.h"

#include "app/CommandText.h"
#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "app/HeldFileLock.h"
#include "app/ProjectSettings.h"
#include "foundation/WarningBox.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FileSystem.h"
#include "platform/StatusBoxScope.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"
#include "store/FourCC.h"

#include <exception>
#include <memory>
#include <vector>

// Returns 0 when the template is complete, kOpenCancelled when the path is taken or the user
// declines, otherwise the status of the step that failed.
uint32_t SaveProjectTemplate(CDBDoc& doc, const std::string& path)
{
    CDBEngine* engine = doc.GetEngine();
    if (!engine || !engine->IsOpen())
        return dbNoFile;
    if (FileSystem().Exists(path)) {
        WarningBox(FormatText("The file %s already exists. You must delete it from the operating system before "
                              "creating it within Orvantile. This feature prevents users from accidently deleting "
                              "existing databases.",
                              path));
        return kOpenCancelled;
    }
    // The template carries the users but none of their passwords.
    bool passwords = false;
    CUserTable* persons = doc.GetUserTable();
    // Record positions count from 1. The loop ends at the first user whom an empty password does
    // not match; records that are not a CUser are passed over.
    for (uint32_t i = 1; i <= persons->GetCount() && !passwords; ++i)
        if (auto* person = dynamic_cast<CUser*>(persons->RecordAt(i)))
            passwords = !person->CheckPassword("");
    if (passwords &&
        !UI().AskOkCancel("The template keeps this project's users, but not their passwords: a template holds no "
                          "secret. Each user of a project made from it logs in without a password and sets a new "
                          "one. Save the template?",
                          MsgIcon::question))
        return kOpenCancelled;

    // Taken only after the question is answered, so the lock is not held while a dialog waits; it
    // then lives until the function returns.
    CHeldFileLock lock(*engine);
    if (lock.Status())
        return lock.Status();
    CStatusBoxScope box("Creating project file...");
    CDBEngine out;
    // Tells a failed Create from a later failure: only a file made here may be removed at the end.
    bool created = false;
    auto copy = [&]() -> uint32_t {
        if (const uint32_t s = out.Create(path, engine->IsLockingEnabled()))
            return s;
        created = true;
        // The directory is read again under the lock, before the list of tables is taken from it.
        if (const uint32_t s = engine->ReadTableDirectory())
            return s;
        const dbfmt::Directory directory = engine->GetDirectory();
        std::vector<uint32_t> kinds;
        // Bounded by the array size as well as by inUse, so an excessive count cannot read past
        // the entries.
        for (uint16_t i = 0; i < directory.inUse && i < dbfmt::kDirEntryCount; ++i)
            // The claims are this project's mailbox and folder state.
            if (directory.entries[i].kind != dbfmt::kMessagesKind && directory.entries[i].kind != kKindImportClaim)
                kinds.push_back(directory.entries[i].kind);
        // Defect and attachment tables are created too; they just stay empty, since the record
        // loop skips them.
        for (uint32_t kind : kinds)
            if (const uint32_t s = out.AddTable(kind))
                return s;
        std::vector<uint8_t> image;
        for (uint32_t kind : kinds) {
            if (kind == kKindDefect || kind == kKindAttachment)
                continue;
            std::string name;
            if (!GetRecordKindName(kind, name))
                name = FourCCText(kind);
            box.Set(FormatText("Saving %s records...", name));
            uint32_t count = 0;
            if (const uint32_t s = engine->GetRecordCount(kind, count))
                return s;
            for (uint32_t position = 1; position <= count; ++position) {
                uint32_t id = 0;
                if (const uint32_t s = engine->ReadRecordAt(kind, position, image, id))
                    return s;
                if (kind == kKindMisc && (id == kMiscUndeletedMails || id == kMiscImportedFolderFiles))
                    continue;  // this project's mailbox and folder state, not the template's
                // Passing through the struct also brings a version 256 item up to 257.
                if (kind == kKindMisc && id == kMiscMailImport) {
                    MailImportSettings mail;
                    if (ReadMailImportSettings(image, mail))
                        image = WriteMailImportSettings(mail);  // written without a password
                } else if (kind == kKindUser) {
                    // The password is cleared on a separate record built from the stored image and
                    // owned here, so the open project's users keep theirs.
                    std::unique_ptr<CDBRecord> record(
                        persons->CreateRecordFromData(image.data(), uint32_t(image.size())));
                    auto* person = dynamic_cast<CUser*>(record.get());
                    if (!person)
                        return dbFileError;
                    person->SetPassword("");
                    image.clear();
                    if (!person->SaveToBuffer(image))
                        return dbFileError;
                }
                // Records keep their ids, so references by id still match in the template. An id
                // already present in the new file does not stop the copy.
                const uint32_t s = out.WriteRecord(kind, image.data(), uint32_t(image.size()), id, dbWriteKeepLarger);
                if (s && s != dbRecordExists)
                    return s;
            }
        }
        // Must follow the record loop, which has copied the project's own counters: these hold the
        // last number used, and 0 replaces them.
        const uint8_t zero[4] = {};
        for (uint32_t item : {kMiscAttachmentFile, kMiscImportSequence, kMiscLastDefectNumber})
            if (const uint32_t s = out.WriteRecord(kKindMisc, zero, 4, item, dbWriteReplace))
                return s;
        return 0;
    };
    uint32_t status = 0;
    try {
        status = copy();
    } catch (uint32_t s) {
        // A thrown 0 must not pass for success, so it becomes dbUnknownError.
        status = s ? s : dbUnknownError;
    } catch (const std::exception&) {
        status = dbFileError;
    }
    // The new file is closed before it may be removed below.
    out.Close();
    box.Close();
    if (status && created)
        FileSystem().Remove(path);
    return status;
}

