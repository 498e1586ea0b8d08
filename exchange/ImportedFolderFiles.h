// The watched folder's files made into defects, kept in the project file
// ('misc' item 10) in the group that stores each defect: a file whose
// importer was killed before it marked the file comes back unmarked when
// its claim is released, and the next check of any copy of the program
// finds it here instead of making its defect again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FolderFiles.h"
#include "store/DBStatus.h"

class CDBEngine;

struct ImportedFolderFile {
    // The name in the folder (cut), with the file's inode, size and time
    // of change, which a rename keeps and a new file of that name does
    // not (the device is left out: another machine sees another).
    std::string name;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;
    // Its defect, by id and the offset of its image (app/ImportBatch.h).
    uint32_t defect = 0;
    uint32_t defectAt = 0;
    bool operator==(const ImportedFolderFile&) const = default;
};

// A version (1), a count, then each file's name (a byte of length and its
// bytes), inode, size, time, defect and offset; integers big-endian.
std::vector<uint8_t> WriteImportedFolderFiles(const std::vector<ImportedFolderFile>& files);
// False (nothing read) for another version or an item that ends early.
bool ReadImportedFolderFiles(const std::vector<uint8_t>& item, std::vector<ImportedFolderFile>& files);

class CImportedFolderFiles {
public:
    // The newest are kept: a file is looked for at the next check after
    // its importer died.
    static constexpr size_t kKept = 1000;

    explicit CImportedFolderFiles(CDBEngine& engine) : m_engine(engine) {}

    // Whether the file (by its name in the folder and its stamp) became a
    // defect that the file still holds.
    DBStatus Held(const std::string& name, const FileStamp& stamp, bool& held);
    // Inside the defect's group.
    DBStatus Add(const std::string& name, const FileStamp& stamp, uint32_t defect, uint32_t defectAt);

private:
    CDBEngine& m_engine;
};
