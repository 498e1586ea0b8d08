// Cursor over a CDynArray that stays valid while the array changes under
// it: the array adjusts it on insertions and removals and detaches it when
// the array is destroyed.
#pragma once

#include <cstdint>

class CDynArray;

class CRecordListIterator {
public:
    // Position marks (positions other than 1..count).
    static constexpr uint32_t kBeforeFirst = 0;
    static constexpr uint32_t kAtEnd = 0xFFFFFFFE;
    static constexpr uint32_t kRemoved = 0xFFFFFFFC;   // the current item was removed
    static constexpr uint32_t kDetached = 0xFFFFFFFA;  // the array was destroyed

    explicit CRecordListIterator(CDynArray* array, uint32_t start = 0);
    ~CRecordListIterator();
    CRecordListIterator(const CRecordListIterator&) = delete;
    CRecordListIterator& operator=(const CRecordListIterator&) = delete;

    // 0: before the first item; 0xFFFFFFFF or above count: at the end.
    void Seek(uint32_t position);
    bool Next(void* destination);
    bool Current(void* destination);

    uint32_t GetCurrentPosition() const { return m_current; }
    uint32_t GetNextPosition() const { return m_next; }
    bool IsDetached() const { return m_current == kDetached; }

    // Kept by the array.
    void SetNextLink(CRecordListIterator* next) { m_nextLink = next; }
    CRecordListIterator* GetNextLink() const { return m_nextLink; }
    void Detach();
    void OnInsert(uint32_t n, uint32_t index);
    void OnRemove(uint32_t n, uint32_t index);

private:
    void Init(CDynArray* array, uint32_t start);
    void ComputeNext();
    bool IsPosition(uint32_t value) const;
    // The new place of a position after n items were removed at index.
    uint32_t PositionAfterRemove(uint32_t position, uint32_t n, uint32_t index) const;

    CRecordListIterator* m_nextLink = nullptr;
    CDynArray* m_array = nullptr;
    uint32_t m_current = 0;
    uint32_t m_next = 0;
};
