// Recovery of a damaged project file: its record images are found by their
// headers and every readable one is written into a new file that the user
// names. The damaged file is only read.
#pragma once

#include <cstdint>
#include <string>

// What a recovery wrote into the new file: its path and its records by
// kind (deleted ones included: they are kept marked).
struct CRecoveredFile {
    std::string path;
    uint32_t defects = 0;  // 'dfct'
    uint32_t persons = 0;  // 'user': users and customers
    uint32_t others = 0;
};

// 0: the new file was written (and told in recovered when given); -2:
// nothing written (cancelled, no records, or a failure already reported to
// the user); any other value is the status of an unexpected failure.
int32_t RecoverProjectFile(const std::string& damagedPath, CRecoveredFile* recovered = nullptr);
// Tells the user how a recovery that wrote nothing ended (nothing after a
// cancel, -2); a written file is the caller's to describe.
void ReportRecoveryResult(int32_t result);
