/*
 * Hands out one shared context; a reset leaves earlier references valid.
 */
#include "store/RecordLoadContext.h"

namespace {
RecordLoadContext g_context;
}

RecordLoadContext& GetRecordLoadContext()
{
    return g_context;
}

void ResetRecordLoadContext()
{
    g_context = RecordLoadContext{};
}
