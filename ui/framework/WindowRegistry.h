// The application's registry of editor forms that want the one-second
// tick. The walk goes over a snapshot, so an editor may close meanwhile.
#pragma once

#include <cstddef>
#include <vector>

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

CEditorRegistry& EditorRegistry();
