/*
 * Keeps frames as plain pointers in the order they were added and calls them newest first. Each
 * walk looks a pointer up in the live list just before its call, so a frame that an earlier call
 * took out is skipped without being touched.
 */
#include "app/FrameRegistry.h"

#include <algorithm>

void CChildFrameRegistry::Add(IRegisteredFrame* frame)
{
    if (frame)
        m_frames.push_back(frame);
}

void CChildFrameRegistry::Remove(IRegisteredFrame* frame)
{
    if (!frame)
        return;
    // A frame added twice has two entries, and one call takes out only the first.
    auto it = std::find(m_frames.begin(), m_frames.end(), frame);
    if (it != m_frames.end())
        m_frames.erase(it);
}

bool CChildFrameRegistry::Contains(const IRegisteredFrame* frame) const
{
    return std::find(m_frames.begin(), m_frames.end(), frame) != m_frames.end();
}

void CChildFrameRegistry::CloseAll()
{
    const std::vector<IRegisteredFrame*> snapshot = m_frames;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (Contains(*it))
            (*it)->DestroyFrame();
    m_frames.clear();
}

void CChildFrameRegistry::RedrawAll()
{
    const std::vector<IRegisteredFrame*> snapshot = m_frames;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (Contains(*it))
            (*it)->RedrawFrame();
}

void CChildFrameRegistry::NotifyAll(int code, void* record)
{
    const std::vector<IRegisteredFrame*> snapshot = m_frames;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        if (Contains(*it))
            (*it)->OnDocUpdate(code, record);
}
