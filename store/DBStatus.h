// Statuses of the record store: 0 for success, 1001-1041 for failures.
// Thrown as a plain 32-bit value inside the store and the model
// (ThrowStatus, foundation/Status.h), returned as a DBStatus at their
// surface.
#pragma once

#include <cstdint>

#include "foundation/Status.h"

enum DBStatusCode : uint32_t {
    dbOK = 0,
    dbRecordLocked = 1001,      // edit-locked by another live instance, or no lock entry free
    dbNotProjectFile = 1002,    // header magic missing
    dbCreateFailed = 1004,      // creating the project file or an extraction target failed
    dbOutOfMemory = 1005,
    dbTableExists = 1007,       // table already exists, or no free directory entry
    dbNoTable = 1009,           // no table of that kind
    dbBadPosition = 1010,       // position beyond the table's last record
    dbFileError = 1011,         // file error, or an invalid block, or a byte past the end
    dbNoRecord = 1012,          // no record with that id
    dbNoFile = 1013,            // no file is open
    dbNoMessage = 1015,         // no further message from another user
    dbCannotOpen = 1017,        // the file (or an attachment's source) cannot be opened
    dbAlreadyLoggedIn = 1020,
    dbNotLoggedIn = 1021,
    dbNoResultPlace = 1022,
    dbBusy = 1024,              // file lock or another's exclusive slot not freed in time
    dbLockFailed = 1025,        // taking the file lock failed after the wait
    dbDirectoryFull = 1026,
    dbNoIndex = 1027,
    dbNoHole = 1028,            // inside the engine only: append at the end instead
    dbLoginTableFull = 1029,    // no free login entry or login slot
    dbNoExclusiveSlot = 1030,
    dbVersionTooOld = 1031,
    dbVersionTooNew = 1032,
    dbBadWriteOffset = 1035,    // record write inside a fixed block or below 129
    dbChecksumMismatch = 1036,
    dbHeaderMismatch = 1037,    // record header magic, kind or id wrong
    dbRecordExists = 1039,      // the write mode keeps the existing record
    // A write or flush failed after the write that commits a change, and
    // putting the old bytes back failed too: the file may hold the change.
    // Callers read the record from the file to learn which.
    dbMaybeStored = 1040,
    // An update of a record read earlier found another image in the file:
    // someone rewrote or deleted the record since. Nothing was written.
    dbRecordChanged = 1041,
    // A counter asked for a number past the highest its range holds:
    // nothing was given or written.
    dbRangeEnd = 1042,
    dbUnknownError = 0xFFFFFFFF,
};

// What every status-answering function of the store and the model returns:
// a 32-bit code (one of the above, 1 for a refused version, 'nilP'...),
// converting to and from uint32_t. An ignored one is a compiler warning;
// a caller that means to ignore it says so with (void).
class [[nodiscard]] DBStatus {
public:
    constexpr DBStatus(uint32_t code = dbOK) : m_code(code) {}
    constexpr operator uint32_t() const { return m_code; }

private:
    uint32_t m_code;
};

// The status of the exception being handled; call it inside a catch. A
// failed allocation gives outOfMemory (the engine answers dbOutOfMemory,
// the record tables 'nilP'), a file exception dbFileError.
DBStatus CurrentExceptionStatus(uint32_t outOfMemory = dbOutOfMemory);

// A short English description of a status; never null.
const char* DBStatusText(uint32_t status);
