// 32-bit statuses thrown inside the store and the record model. A failure
// is thrown one way, as a plain uint32_t through ThrowStatus, and becomes a
// returned DBStatus at the store's surface (store/DBStatus.h).
#pragma once

#include <cstdint>

// A stored item whose version or shape the reader refuses; a container block
// that cannot grow.
constexpr uint32_t kStatusVersion = 1;
// 'nilP': a record or stored array that cannot be allocated, or no file.
constexpr uint32_t kStatusNilP = 0x6E696C50;

// The one way a status is thrown.
[[noreturn]] inline void ThrowStatus(uint32_t status)
{
    throw status;
}

// A stored image that breaks its layout is refused as a version it cannot read.
inline void Need(bool ok)
{
    if (!ok)
        ThrowStatus(kStatusVersion);
}
