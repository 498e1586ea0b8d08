// The watched folder of Pellmar reports. Each file is claimed (renamed to
// "<name>.orv-claim-<host>-<pid>" in its folder) before it is read, so that
// copies of the program on several machines never import one file twice;
// after the import it is marked "PMAR" and left, moved or deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;

enum PellmarAfterImport : uint16_t { kPellmarLeave = 1, kPellmarMove = 2, kPellmarDelete = 3 };

// The folder's regular files, in the order the system lists them.
bool EnumeratePellmarFiles(const std::string& folder, std::vector<std::string>& names);

// Imports every new report of source and deals with it as afterImport
// says (an empty folder is the current one). Asks nothing: a corrupt file
// is left in place and reported once. A file that could not be marked,
// moved or deleted is not imported again while the program runs. The
// queued mail is delivered at the end; the count imported.
uint32_t ImportPellmarFolder(CDBDoc& doc, const std::string& source, const std::string& destination,
                             uint16_t afterImport);

// The claim name of a file for this machine and process.
std::string PellmarClaimName(const std::string& name);
// Forgets the files remembered for the run (tests).
void ForgetPellmarFolderFiles();
