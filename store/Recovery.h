// Recovery of a damaged project file: its record images are found by their
// headers and every readable one is written into a new file that the user
// names. The damaged file is only read.
#pragma once

#include <cstdint>
#include <string>

// 0: the new file was written; -2: nothing written (cancelled, no records,
// or a failure already reported to the user); any other value is the
// status of an unexpected failure.
int32_t RecoverProjectFile(const std::string& damagedPath);
// Tells the user how a recovery ended (nothing after a cancel, -2).
void ReportRecoveryResult(int32_t result);
