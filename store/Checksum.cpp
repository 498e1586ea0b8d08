#include "store/Checksum.h"

#include "platform/File.h"
#include "store/DBStatus.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
constexpr uint16_t kTable[256] = {
#include "store/ChecksumTable.inc"
};
// The sum of the values of two bytes at once, indexed by a 16-bit load
// (the order of the two bytes does not matter to a sum).
struct PairTable {
    uint16_t values[65536];
    PairTable()
    {
        for (uint32_t i = 0; i < 65536; ++i)
            values[i] = uint16_t(kTable[i >> 8] + kTable[i & 0xFF]);
    }
};
const PairTable& Pairs()
{
    static const PairTable table;
    return table;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORV_CHECKSUM_VECTORS 1

// The table's low and high bytes apart: a value is low + 256 * high, and a
// sum of values is the sum of the lows plus 256 times the sum of the highs.
struct ByteTables {
    alignas(64) uint8_t low[256];
    alignas(64) uint8_t high[256];
    ByteTables()
    {
        for (int i = 0; i < 256; ++i) {
            low[i] = uint8_t(kTable[i]);
            high[i] = uint8_t(kTable[i] >> 8);
        }
    }
};

// The sum of the table values of blocks * 64 bytes, 64 looked up at once:
// each byte picks its value's two bytes out of the tables held in
// registers (bits 0 to 6 within a half, bit 7 the half).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint64_t SumBlocks(const uint8_t* p, uint64_t blocks)
{
    static const ByteTables tables;
    const __m512i low0 = _mm512_load_si512(tables.low), low1 = _mm512_load_si512(tables.low + 64);
    const __m512i low2 = _mm512_load_si512(tables.low + 128), low3 = _mm512_load_si512(tables.low + 192);
    const __m512i high0 = _mm512_load_si512(tables.high), high1 = _mm512_load_si512(tables.high + 64);
    const __m512i high2 = _mm512_load_si512(tables.high + 128), high3 = _mm512_load_si512(tables.high + 192);
    const __m512i zero = _mm512_setzero_si512();
    __m512i lows = zero, highs = zero;
    for (uint64_t b = 0; b < blocks; ++b, p += 64) {
        const __m512i bytes = _mm512_loadu_si512(p);
        const __mmask64 upper = _mm512_movepi8_mask(bytes);
        const __m512i low = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(low0, bytes, low1),
                                                   _mm512_permutex2var_epi8(low2, bytes, low3));
        const __m512i high = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(high0, bytes, high1),
                                                    _mm512_permutex2var_epi8(high2, bytes, high3));
        // Eight bytes to a 64-bit lane: no lane comes near overflowing.
        lows = _mm512_add_epi64(lows, _mm512_sad_epu8(low, zero));
        highs = _mm512_add_epi64(highs, _mm512_sad_epu8(high, zero));
    }
    alignas(64) uint64_t low[8], high[8];
    _mm512_store_si512(low, lows);
    _mm512_store_si512(high, highs);
    uint64_t sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += low[i] + (high[i] << 8);
    return sum;
}

bool HasByteVectors()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif

}  // namespace

uint16_t ChecksumAdd(uint16_t sum, const void* data, uint64_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Several running sums let the additions overlap; the low 16 bits are the same.
    uint32_t a = sum, b = 0, c = 0, d = 0;
    uint64_t i = 0;
#ifdef ORV_CHECKSUM_VECTORS
    if (size >= 256 && HasByteVectors()) {
        a += uint32_t(SumBlocks(p, size / 64));
        i = size & ~uint64_t(63);
    }
#endif
    if (size >= 64) {
        const uint16_t* pairs = Pairs().values;
        for (; i + 8 <= size; i += 8) {
            uint16_t w[4];
            std::memcpy(w, p + i, 8);
            a += pairs[w[0]];
            b += pairs[w[1]];
            c += pairs[w[2]];
            d += pairs[w[3]];
        }
    }
    for (; i + 4 <= size; i += 4) {
        a += kTable[p[i]];
        b += kTable[p[i + 1]];
        c += kTable[p[i + 2]];
        d += kTable[p[i + 3]];
    }
    for (; i < size; ++i)
        a += kTable[p[i]];
    return uint16_t(a + b + c + d);
}

uint16_t ComputeRecordChecksum(const void* data, uint32_t size)
{
    return ChecksumAdd(0, data, size);
}

uint16_t ComputeFileChecksum(CDiskFile& file)
{
    try {
        uint8_t piece[512];
        uint16_t sum = 0;
        uint64_t offset = 0;
        for (;;) {
            const uint64_t got = file.ReadAt(offset, piece, sizeof piece);
            if (got == 0)
                break;
            sum = ChecksumAdd(sum, piece, got);
            offset += got;
        }
        return sum;
    } catch (const CFileException&) {
        ThrowStatus(dbFileError);
    }
}
