// Compaction: deleted records purged from the tables (their holders let
// go first), then the project file rewritten without the free space.
#pragma once

#include <cstdint>

class CDBDoc;

// 0 done, else the failure (already said). Refused while others are logged in.
uint32_t CompactProject(CDBDoc& doc);
