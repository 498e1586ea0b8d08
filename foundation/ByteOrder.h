// Byte reversal for the big-endian stored forms.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Reverses bytes in place through raw pointers and converts host values to and from big-endian
// ones. The Swap functions reverse on every host, so a second call on the same bytes undoes the
// first, while the To, From, Load and Store functions change nothing on a big-endian host. Memory
// is reached through memcpy, so the pointers need no alignment.
inline void SwapShort(void* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    // The shifts work on a promoted int, so the cast has to cut the excess: 0x1234 gives 0x123412,
    // kept as 0x3412.
    v = static_cast<uint16_t>((v >> 8) | (v << 8));
    std::memcpy(p, &v, 2);
}

inline void SwapLong(void* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline void SwapDouble(void* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline void SwapDoubleCopy(void* p) { SwapDouble(p); }

// Host value <-> big-endian stored value.
inline uint16_t ToBig16(uint16_t v) { return std::endian::native == std::endian::big ? v : __builtin_bswap16(v); }
inline uint32_t ToBig32(uint32_t v) { return std::endian::native == std::endian::big ? v : __builtin_bswap32(v); }
inline uint64_t ToBig64(uint64_t v) { return std::endian::native == std::endian::big ? v : __builtin_bswap64(v); }
// Reversing is its own inverse, so one function serves both directions.
inline uint16_t FromBig16(uint16_t v) { return ToBig16(v); }
inline uint32_t FromBig32(uint32_t v) { return ToBig32(v); }
inline uint64_t FromBig64(uint64_t v) { return ToBig64(v); }

// Read and store big-endian values at unaligned addresses.
inline uint16_t LoadBig16(const void* p) { uint16_t v; std::memcpy(&v, p, 2); return FromBig16(v); }
inline uint32_t LoadBig32(const void* p) { uint32_t v; std::memcpy(&v, p, 4); return FromBig32(v); }
inline uint64_t LoadBig64(const void* p) { uint64_t v; std::memcpy(&v, p, 8); return FromBig64(v); }
inline void StoreBig16(void* p, uint16_t v) { v = ToBig16(v); std::memcpy(p, &v, 2); }
inline void StoreBig32(void* p, uint32_t v) { v = ToBig32(v); std::memcpy(p, &v, 4); }
inline void StoreBig64(void* p, uint64_t v) { v = ToBig64(v); std::memcpy(p, &v, 8); }
