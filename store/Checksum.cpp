#include "store/Checksum.h"

#include "platform/File.h"
#include "store/DBStatus.h"

#include <cstring>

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

}  // namespace

uint16_t ChecksumAdd(uint16_t sum, const void* data, uint64_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Several running sums let the additions overlap; the low 16 bits are the same.
    uint32_t a = sum, b = 0, c = 0, d = 0;
    uint64_t i = 0;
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
