// The application's registry of open child frames (editors, report
// windows, previews, viewers): what they get of the application is its
// broadcasts of record changes, a redraw, and being closed with the
// project. Every walk goes over a snapshot, so a frame may close or
// register others while it is being called.
#pragma once

#include <cstddef>
#include <vector>

class IRegisteredFrame {
public:
    virtual ~IRegisteredFrame() = default;
    virtual void OnDocUpdate(int code, void* argument) = 0;
    virtual void DestroyFrame() = 0;
    virtual void RedrawFrame() = 0;
};

class CChildFrameRegistry {
public:
    void Add(IRegisteredFrame* frame);     // appended; null ignored
    void Remove(IRegisteredFrame* frame);  // null ignored
    bool Contains(const IRegisteredFrame* frame) const;
    size_t Count() const { return m_frames.size(); }
    // From the last entry to the first.
    void CloseAll();  // destroys each frame's window, then empties the registry
    void RedrawAll();
    void NotifyAll(int code, void* record);

private:
    std::vector<IRegisteredFrame*> m_frames;
};
