#include "ui/framework/WindowRegistry.h"

#include "ui/framework/BaseChildFrame.h"

#include <algorithm>

void CChildFrameRegistry::Add(CBaseChildFrame* frame)
{
    if (frame)
        m_frames.push_back(frame);
}

void CChildFrameRegistry::Remove(CBaseChildFrame* frame)
{
    if (!frame)
        return;
    auto it = std::find(m_frames.begin(), m_frames.end(), frame);
    if (it != m_frames.end())
        m_frames.erase(it);
}

bool CChildFrameRegistry::Contains(const CBaseChildFrame* frame) const
{
    return std::find(m_frames.begin(), m_frames.end(), frame) != m_frames.end();
}

void CChildFrameRegistry::CloseAll()
{
    const std::vector<CBaseChildFrame*> snapshot = m_frames;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (Contains(*it))
            (*it)->DestroyFrame();
    m_frames.clear();
}

void CChildFrameRegistry::RedrawAll()
{
    const std::vector<CBaseChildFrame*> snapshot = m_frames;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (Contains(*it))
            (*it)->repaint();
}

void CChildFrameRegistry::NotifyAll(int code, void* record)
{
    const std::vector<CBaseChildFrame*> snapshot = m_frames;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (Contains(*it))
            (*it)->OnDocUpdate(code, record);
}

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
    const std::vector<ITickReceiver*> snapshot = m_editors;
    for (ITickReceiver* editor : snapshot)
        if (std::find(m_editors.begin(), m_editors.end(), editor) != m_editors.end())
            editor->OnRetryLockTick();
}

CChildFrameRegistry& ChildFrameRegistry()
{
    static CChildFrameRegistry registry;
    return registry;
}

CEditorRegistry& EditorRegistry()
{
    static CEditorRegistry registry;
    return registry;
}
