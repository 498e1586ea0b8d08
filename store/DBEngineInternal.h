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

// Tells the user the operating system's text of a failed write.
void ShowWriteError(const CFileException& e);

// ---- shared by backup, compaction and recovery ----

#include "foundation/Idle.h"
#include "platform/UserInterface.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// The modeless status box of a long operation; destroyed with the object
// whatever the outcome.
class CStatusBoxScope {
public:
    explicit CStatusBoxScope(const std::string& text) : m_box(UI().CreateStatusBox(text)) {}
    ~CStatusBoxScope() { Close(); }
    CStatusBoxScope(const CStatusBoxScope&) = delete;
    CStatusBoxScope& operator=(const CStatusBoxScope&) = delete;
    void Set(const std::string& text)
    {
        if (m_box)
            UI().SetStatusBoxText(m_box, text);
    }
    void Close()
    {
        if (m_box)
            UI().DestroyStatusBox(m_box);
        m_box = 0;
    }

private:
    StatusBoxId m_box = 0;
};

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
