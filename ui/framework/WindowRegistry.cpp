/*
 * Keeps one process-wide list of receivers it does not own, each at most once; Tick calls them
 * from the newest entry to the oldest.
 */
#include "ui/framework/WindowRegistry.h"

#include <algorithm>

size_t CEditorRegistry::Add(ITickReceiver* editor)
{
    auto it = std::find(m_editors.begin(), m_editors.end(), editor);
    if (it != m_editors.end())
        return size_t(it - m_editors.begin()) + 1;
    m_editors.insert(m_editors.begin(), editor);
    return 1;
}

void CEditorRegistry::Remove(ITickReceiver* editor)
{
    auto it = std::find(m_editors.begin(), m_editors.end(), editor);
    if (it != m_editors.end())
        m_editors.erase(it);
}

void CEditorRegistry::Tick()
{
    // An editor added during the walk is not in this copy and gets its first call on the next
    // tick.
    const std::vector<ITickReceiver*> snapshot = m_editors;
    for (ITickReceiver* editor : snapshot)
        if (std::find(m_editors.begin(), m_editors.end(), editor) != m_editors.end())
            editor->OnRetryLockTick();
}

CEditorRegistry& EditorRegistry()
{
    static CEditorRegistry registry;
    return registry;
}
