// A vector allocated on first use, for one that is nearly always empty:
// held behind one pointer, an empty one costs a word where a std::vector
// costs three, which counts in objects held by the ten thousand (a
// defect's further entries, an entry's attachments). The block is made at
// the first item and freed by clear.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <typename T>
class TLazyVector {
public:
    size_t size() const { return m_items ? m_items->size() : 0; }
    bool empty() const { return size() == 0; }
    T* begin() { return m_items ? m_items->data() : nullptr; }
    T* end() { return begin() + size(); }
    const T* begin() const { return m_items ? m_items->data() : nullptr; }
    const T* end() const { return begin() + size(); }
    T& operator[](size_t i) { return (*m_items)[i]; }
    const T& operator[](size_t i) const { return (*m_items)[i]; }

    void push_back(T item)
    {
        if (!m_items)
            m_items = std::make_unique<std::vector<T>>();
        m_items->push_back(std::move(item));
    }
    // at lies in the vector.
    void erase(T* at) { m_items->erase(m_items->begin() + (at - m_items->data())); }
    void clear() { m_items.reset(); }

private:
    std::unique_ptr<std::vector<T>> m_items;
};
