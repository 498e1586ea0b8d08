// A scratch heap block (one item) used while swapping, moving and sorting.
#pragma once

#include <cstdlib>
#include <new>

class CTempBuffer {
public:
    CTempBuffer(size_t size, bool throwOnFailure)
        : m_data(std::malloc(size ? size : 1))
    {
        if (!m_data && throwOnFailure)
            throw std::bad_alloc();
    }
    ~CTempBuffer() { std::free(m_data); }
    CTempBuffer(const CTempBuffer&) = delete;
    CTempBuffer& operator=(const CTempBuffer&) = delete;

    void* Data() const { return m_data; }

private:
    void* m_data;
};
