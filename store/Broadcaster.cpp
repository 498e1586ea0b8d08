/*
 * Delivers messages from broadcasters to the listeners registered with them. Each link is stored
 * on both sides, as plain pointers that own nothing, and AddListener and RemoveListener update
 * both lists together. Whichever side is destroyed first takes itself out of the other's list, so
 * no dangling pointer stays behind.
 */
#include "store/Broadcaster.h"

#include <algorithm>

namespace {

template <typename T>
bool Contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename T>
void Erase(std::vector<T*>& list, const T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

}  // namespace

// Copies only the listening flag; the copy starts with no broadcasters, since none of them has it
// registered.
CListener::CListener(const CListener& other) : m_listening(other.m_listening) {}

CListener& CListener::operator=(const CListener& other)
{
    m_listening = other.m_listening;
    return *this;
}

CListener::~CListener()
{
    // DropListener changes only the broadcaster's side. RemoveListener would call back and erase
    // from m_broadcasters during this loop.
    for (CBroadcaster* broadcaster : m_broadcasters)
        broadcaster->DropListener(this);
    m_broadcasters.clear();
}

void CListener::ListenTo(CBroadcaster& broadcaster)
{
    broadcaster.AddListener(this);
}

void CListener::StopListeningTo(CBroadcaster& broadcaster)
{
    broadcaster.RemoveListener(this);
}

void CListener::RemoveFromMemberList(CBroadcaster* broadcaster)
{
    Erase(m_broadcasters, broadcaster);
}

void CListener::AddToMemberList(CBroadcaster* broadcaster)
{
    if (!Contains(m_broadcasters, broadcaster))
        m_broadcasters.push_back(broadcaster);
}

CBroadcaster& CBroadcaster::operator=(const CBroadcaster& other)
{
    m_broadcasting = other.m_broadcasting;
    return *this;
}

CBroadcaster::~CBroadcaster()
{
    // Sent while the links still exist, so listeners can be reached; a broadcaster with
    // broadcasting switched off sends nothing here either.
    Broadcast(kMsgBroadcasterDying, reinterpret_cast<uintptr_t>(this));
    for (CListener* listener : m_listeners)
        listener->RemoveFromMemberList(this);
    m_listeners.clear();
}

void CBroadcaster::AddListener(CListener* listener)
{
    if (!listener || Contains(m_listeners, listener))
        return;
    m_listeners.push_back(listener);
    listener->AddToMemberList(this);
}

void CBroadcaster::RemoveListener(CListener* listener)
{
    if (!listener || !Contains(m_listeners, listener))
        return;
    Erase(m_listeners, listener);
    listener->RemoveFromMemberList(this);
}

bool CBroadcaster::HasListener(const CListener* listener) const
{
    return Contains(m_listeners, listener);
}

void CBroadcaster::Broadcast(uint32_t message, uintptr_t argument)
{
    if (!m_broadcasting)
        return;
    // Listeners may change the list while they are called.
    const std::vector<CListener*> snapshot = m_listeners;
    // The snapshot keeps the iteration valid, and the check against the live list skips listeners
    // removed meanwhile: with A, B and C, if A's handler destroys B, C is called next. Listeners
    // added during the loop wait for the next broadcast.
    for (CListener* listener : snapshot) {
        if (Contains(m_listeners, listener) && listener->IsListening())
            listener->ListenToMessage(message, argument);
    }
}

void CBroadcaster::DropListener(CListener* listener)
{
    Erase(m_listeners, listener);
}
