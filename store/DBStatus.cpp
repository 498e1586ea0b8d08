/*
 * Turns the exception a catch block is handling into a 32-bit status, and a status into an English
 * sentence. The two functions share no state, so either works alone; a status from the first can
 * be passed straight to the second, which has a general sentence for codes it does not list.
 */
#include "store/DBStatus.h"

#include <new>

#include "platform/File.h"

DBStatus CurrentExceptionStatus(uint32_t outOfMemory)
{
    try {
        // Rethrows the current exception so that the handlers below can sort it by type; with none
        // being handled, this would end the program through std::terminate.
        throw;
    } catch (uint32_t status) {
        return status;
    } catch (int32_t status) {
        // Handlers match without integer conversion, so a signed value needs its own. The bits are
        // kept: -1 becomes 0xFFFFFFFF, which is dbUnknownError.
        return uint32_t(status);
    } catch (DBStatusCode status) {
        // An enumerator thrown as it stands keeps its enum type, which the integer handlers do not
        // catch.
        return status;
    } catch (const DBStatus& status) {
        return status;
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    } catch (const CFileException&) {
        return dbFileError;
    } catch (...) {
        // Nothing escapes from here, so a caller gets a status for other exception types too.
        return dbUnknownError;
    }
}

const char* DBStatusText(uint32_t status)
{
    // The switch is on a plain integer, so the compiler does not report a DBStatusCode left
    // without a case; it gets the default text.
    switch (status) {
    case dbOK: return "The operation succeeded.";
    case dbRecordLocked: return "The record is being edited by another user.";
    case dbNotProjectFile: return "The file is not a project file.";
    case dbCreateFailed: return "The file could not be created.";
    case dbOutOfMemory: return "There is not enough memory.";
    case dbTableExists: return "The table already exists, or the file has no room for another table.";
    case dbNoTable: return "The file has no table of that kind.";
    case dbBadPosition: return "The position lies beyond the table's last record.";
    case dbFileError: return "The file could not be read or written, or it is damaged.";
    case dbNoRecord: return "The record does not exist.";
    case dbNoFile: return "No file is open.";
    case dbNoMessage: return "There is no further message from another user.";
    case dbCannotOpen: return "The file could not be opened.";
    case dbAlreadyLoggedIn: return "The user is already logged in.";
    case dbNotLoggedIn: return "The user is not logged in.";
    case dbNoResultPlace: return "No place for the result was given.";
    case dbBusy: return "The file is busy.";
    case dbLockFailed: return "The file could not be locked.";
    case dbDirectoryFull: return "The file has no room for another table.";
    case dbNoIndex: return "The table has no index.";
    case dbNoHole: return "No free space fits the record.";
    case dbLoginTableFull: return "No more users can log in at the same time.";
    case dbNoExclusiveSlot: return "Too many users are loading records at the same time.";
    case dbVersionTooOld: return "The file was made by a version that is too old.";
    case dbVersionTooNew: return "The file was made by a newer version.";
    case dbBadWriteOffset: return "A record write would damage the file's own tables.";
    case dbChecksumMismatch: return "The record's checksum does not match its data.";
    case dbHeaderMismatch: return "The record's header does not match the record.";
    case dbRecordExists: return "A record with that id exists already.";
    case dbMaybeStored: return "The disk failed while the change was being stored; it may or may not be in the file.";
    case dbRecordChanged: return "Another user changed the record since it was read; nothing was written.";
    case dbRangeEnd: return "Every number the counter can give has been given.";
    default: return "An unexpected error occurred.";
    }
}
