// The record a table is building from its stored image, visible to the
// record kinds' readers so that one that cannot read an image can offer to
// delete it from the file.
#pragma once

#include <cstdint>

class CDBEngine;

struct RecordLoadContext {
    uint32_t kind = 0;            // four-character table kind; 0 = no table loading
    CDBEngine* engine = nullptr;  // the file the table loads from; none outside a load
    uint32_t id = 0;
    uint32_t position = 0;        // 1-based index position (the id for single loads)
};

// The one process-wide context.
RecordLoadContext& GetRecordLoadContext();
// Back to no kind, no engine, id and position 0.
void ResetRecordLoadContext();
