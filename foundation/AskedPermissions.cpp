/*
 * Collects the permissions reported through Note in the innermost listener, while m_outer links to
 * the one it interrupted.
 */
#include "foundation/AskedPermissions.h"

#include <algorithm>

namespace {
// Commands run on the main thread only.
CAskedPermissions* g_listening = nullptr;
}  // namespace

CAskedPermissions::CAskedPermissions() : m_outer(g_listening)
{
    g_listening = this;
}

CAskedPermissions::~CAskedPermissions()
{
    Stop();
}

void CAskedPermissions::Stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit Stop.
    if (!m_listening)
        return;
    m_listening = false;
    if (g_listening == this)
        g_listening = m_outer;
}

void CAskedPermissions::Note(uint32_t permission)
{
    // Repeats are dropped, so the list keeps the order of first asking.
    if (g_listening && std::find(g_listening->m_asked.begin(), g_listening->m_asked.end(), permission) ==
                           g_listening->m_asked.end())
        g_listening->m_asked.push_back(permission);
}
