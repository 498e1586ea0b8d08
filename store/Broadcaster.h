// Publish and subscribe between objects whose lifetimes are unrelated: each
// side keeps a list of the other and unhooks itself when it is destroyed, so
// neither is ever left holding a pointer to a dead object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CBroadcaster;

// Sent by a broadcaster while it is destroyed; the argument is its address.
constexpr uint32_t kMsgBroadcasterDying = 202;

class CListener {
public:
    CListener() = default;
    // A copy listens to nothing: registrations belong to one object.
    CListener(const CListener& other);
    CListener& operator=(const CListener& other);
    virtual ~CListener();

    virtual void ListenToMessage(uint32_t message, uintptr_t argument) = 0;

    // Registers with the broadcaster (once; a second call does nothing).
    void ListenTo(CBroadcaster& broadcaster);
    void StopListeningTo(CBroadcaster& broadcaster);
    // Drops the broadcaster from this listener's own list only; the
    // broadcaster calls it on each of its listeners as it goes away.
    void RemoveFromMemberList(CBroadcaster* broadcaster);

    bool IsListening() const { return m_listening; }
    void SetListening(bool listening) { m_listening = listening; }
    const std::vector<CBroadcaster*>& GetBroadcasters() const { return m_broadcasters; }

private:
    friend class CBroadcaster;
    void AddToMemberList(CBroadcaster* broadcaster);

    std::vector<CBroadcaster*> m_broadcasters;
    bool m_listening = true;
};

class CBroadcaster {
public:
    CBroadcaster() = default;
    // A copy has no listeners of its own.
    CBroadcaster(const CBroadcaster& other) : m_broadcasting(other.m_broadcasting) {}
    CBroadcaster& operator=(const CBroadcaster& other);
    // Broadcasts kMsgBroadcasterDying, then leaves every listener's list.
    virtual ~CBroadcaster();

    void AddListener(CListener* listener);
    void RemoveListener(CListener* listener);
    bool HasListener(const CListener* listener) const;
    size_t GetListenerCount() const { return m_listeners.size(); }

    // Reaches every listening listener in registration order. A listener may
    // add or remove listeners while it is called; one removed before its
    // turn is not called.
    void Broadcast(uint32_t message, uintptr_t argument);

    bool IsBroadcasting() const { return m_broadcasting; }
    void StartBroadcasting() { m_broadcasting = true; }
    void StopBroadcasting() { m_broadcasting = false; }

private:
    friend class CListener;
    void DropListener(CListener* listener);

    std::vector<CListener*> m_listeners;
    bool m_broadcasting = true;
};
