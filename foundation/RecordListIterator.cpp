/*
 * Steps through a CDynArray by 1-based position, holding both the current position and the one
 * Next will move to. Init attaches the cursor before it seeks; from then on OnInsert and OnRemove
 * adjust the positions as the array changes. Because the next position is kept apart, a walk can
 * go on after its current item is removed.
 */
#include "foundation/RecordListIterator.h"

#include "foundation/DynArray.h"

CRecordListIterator::CRecordListIterator(CDynArray* array, uint32_t start)
{
    Init(array, start);
}

CRecordListIterator::~CRecordListIterator()
{
    // Detach clears m_array when the array goes first, so the array is called only while it still
    // exists.
    if (!IsDetached() && m_array)
        m_array->DetachIterator(this);
}

void CRecordListIterator::Init(CDynArray* array, uint32_t start)
{
    m_nextLink = nullptr;
    m_current = 0;
    m_next = 0;
    m_array = array;
    if (!m_array) {
        Detach();
        return;
    }
    m_array->AttachIterator(this);
    Seek(start);
}

void CRecordListIterator::Detach()
{
    m_current = kDetached;
    m_next = kDetached;
    m_array = nullptr;
}

bool CRecordListIterator::IsPosition(uint32_t value) const
{
    // kDetached is the lowest of the high marks, so one comparison shuts out all of them.
    return value != kBeforeFirst && value < kDetached;
}

void CRecordListIterator::Seek(uint32_t position)
{
    if (IsDetached())
        return;
    if (position == 0xFFFFFFFF || position > m_array->GetCount())
        m_current = kAtEnd;
    else
        m_current = position;  // 0 is before the first item
    ComputeNext();
}

void CRecordListIterator::ComputeNext()
{
    if (m_current == kAtEnd) {
        m_next = kAtEnd;
        return;
    }
    const uint64_t next = uint64_t(m_current) + 1;
    m_next = next > m_array->GetCount() ? kAtEnd : uint32_t(next);
}

bool CRecordListIterator::Next(void* destination)
{
    if (IsDetached())
        return false;
    m_current = m_next;
    ComputeNext();
    return Current(destination);
}

bool CRecordListIterator::Current(void* destination)
{
    if (IsDetached())
        return false;
    if (!IsPosition(m_current))
        return false;
    return m_array->GetAt(m_current, destination);
}

void CRecordListIterator::OnInsert(uint32_t n, uint32_t index)
{
    if (m_current == kRemoved) {
        if (IsPosition(m_next) && index <= m_next)
            m_next += n;
    } else if (m_current == kBeforeFirst) {
        ComputeNext();
    } else if (IsPosition(m_current) && index <= m_current) {
        m_current += n;
        ComputeNext();
    }
}

// Needs the array's count already reduced. With 3 items removed at 4, position 5 becomes 4, the
// first item after the gap, and 8 becomes 5; a gap at the tail gives kAtEnd.
uint32_t CRecordListIterator::PositionAfterRemove(uint32_t position, uint32_t n, uint32_t index) const
{
    if (position < index)
        return position;
    if (uint64_t(position) < uint64_t(index) + n)
        return index > m_array->GetCount() ? kAtEnd : index;
    return position - n;
}

void CRecordListIterator::OnRemove(uint32_t n, uint32_t index)
{
    if (m_current == kRemoved) {
        if (IsPosition(m_next))
            m_next = PositionAfterRemove(m_next, n, index);
        return;
    }
    if (!IsPosition(m_current) || m_current < index)
        return;
    if (uint64_t(m_current) < uint64_t(index) + n) {
        // m_next takes the item that slid into the gap, so Next skips nothing, while kRemoved
        // makes Current answer false.
        m_next = PositionAfterRemove(m_current, n, index);
        m_current = kRemoved;
        return;
    }
    m_current -= n;
    ComputeNext();
}
