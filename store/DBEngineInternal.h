// Shared by the engine's source files only.
#pragma once

#include "platform/File.h"
#include "store/DBStatus.h"

// Runs body and turns what it throws into a status.
template <class F> DBStatus DBGuard(F&& body)
{
    try {
        return body();
    } catch (...) {
        return CurrentExceptionStatus(dbOutOfMemory);
    }
}

// Ticks of 1/60 second from the injectable monotonic clock.
uint64_t DBTicks();

// Files are copied and filled in pieces of this size.
constexpr uint32_t kCopyPiece = 2048;

// Keeps the operating system's text of a failed write for the warning that
// tells the failure's status (foundation/WarningBox.h).
void NoteWriteError(const CFileException& e);

// ---- shared by backup, compaction and recovery ----

#include "foundation/Idle.h"
#include "platform/StatusBoxScope.h"
#include "platform/UserInterface.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// Calls the idle hook whenever 5 ticks have passed since its last call.
class CIdlePacer {
public:
    void Tick()
    {
        const uint64_t now = DBTicks();
        if (now - m_last >= 5) {
            IdleHook(16);
            m_last = now;
        }
    }

private:
    uint64_t m_last = DBTicks();
};

inline std::string DBFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string DBFormat(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}
