// One Pellmar bug report becomes one defect, with its reporter (a person
// of the project or a new customer), the reporter's computer, the
// attachment, the acknowledgement and the usual notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDBDoc;
class CDefect;

enum class PellmarImport {
    imported,
    notLoaded,  // "Could not load bug report." was shown
    notStored,  // the defect could not be stored; nothing of it stays
};

// The watched folder's side of an import.
struct PellmarClaim {
    // The report as the messages name it: the folder's claim renames it.
    std::string shownPath;
    // Written into the defect for its claim (app/ImportClaims.h).
    uint32_t key = 0;
    // Runs once the defect is added, in its group: what it writes is
    // committed with the defect or not at all.
    std::function<void(const CDefect&)> inGroup;
};

// unattended (the watched folder): a corrupt file is answered No without a
// question. The mail queued for the defect is left for the caller to
// deliver.
PellmarImport ImportPellmarReport(CDBDoc& doc, const std::string& path, bool unattended,
                                  const PellmarClaim* claim = nullptr);
// True when a defect was made (the drop on the defect list and Load
// Pellmar Files).
bool ImportPellmarFile(CDBDoc& doc, const std::string& path);
// Load Pellmar Files with the chosen files: each imported in turn, the
// defect list refreshed and the queued mail delivered; the count made.
uint32_t ImportPellmarFiles(CDBDoc& doc, const std::vector<std::string>& paths);
