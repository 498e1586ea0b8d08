// The application's registries of open child frames and of editor forms
// that want the one-second tick. Every walk goes over a snapshot, so a
// frame may close or register others while it is being called.
#pragma once

#include <cstddef>
#include <vector>

class CBaseChildFrame;

class CChildFrameRegistry {
public:
    void Add(CBaseChildFrame* frame);     // appended; null ignored
    void Remove(CBaseChildFrame* frame);  // null ignored
    bool Contains(const CBaseChildFrame* frame) const;
    size_t Count() const { return m_frames.size(); }
    // From the last entry to the first.
    void CloseAll();  // destroys each frame's window, then empties the registry
    void RedrawAll();
    void NotifyAll(int code, void* record);

private:
    std::vector<CBaseChildFrame*> m_frames;
};

// An editor form that retries a refused edit lock on the tick.
class ITickReceiver {
public:
    virtual ~ITickReceiver() = default;
    virtual void OnRetryLockTick() = 0;
};

class CEditorRegistry {
public:
    // New entries go to the front; answers the 1-based index of the entry.
    size_t Add(ITickReceiver* editor);
    void Remove(ITickReceiver* editor);
    size_t Count() const { return m_editors.size(); }
    // Each entry in order; an entry removed during the walk is skipped.
    void Tick();

private:
    std::vector<ITickReceiver*> m_editors;
};

CChildFrameRegistry& ChildFrameRegistry();
CEditorRegistry& EditorRegistry();
