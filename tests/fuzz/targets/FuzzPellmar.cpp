// The Pellmar readers on any bytes: a bug-report file (answered as the
// watched folder answers, without a question) and the tool's settings
// block, whose settings are written again and read back: the settings read
// back must equal those read, and written again give the same block.
#include "tests/fuzz/targets/FuzzTargets.h"

#include "exchange/PellmarFile.h"
#include "exchange/PellmarTool.h"
#include "tests/fuzz/targets/FuzzEnvironment.h"

#include <cstdlib>

namespace {

// Picks one of two parsers by the first input byte and aborts the process when a settings block
// does not survive its round trip. Input starting with 'P' is parsed into settings; anything else,
// empty input included, goes to the report parser, whose result is not compared with anything. The
// seeds are made by two routes: reports are put together field by field with the chained byte
// builder, and the settings seed comes from the same serializer that the round trip exercises.
class CBigEndian {
public:
    CBigEndian& U16(uint16_t v) { m_bytes.push_back(uint8_t(v >> 8)); m_bytes.push_back(uint8_t(v)); return *this; }
    // High half first: 0x01020304 is stored as 01 02 03 04.
    CBigEndian& U32(uint32_t v) { return U16(uint16_t(v >> 16)).U16(uint16_t(v)); }
    CBigEndian& Raw(const std::string& s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); return *this; }
    // The length takes one byte, so texts must stay within 255 bytes; 256 would be stored as
    // length 0 with all the bytes still following.
    CBigEndian& P(const std::string& s) { m_bytes.push_back(uint8_t(s.size())); return Raw(s); }
    CBigEndian& Long(const std::string& s) { return U16(uint16_t(s.size())).Raw(s); }
    std::vector<uint8_t> Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

bool Same(const CPellmarToolSettings& a, const CPellmarToolSettings& b)
{
    for (int list = 0; list < kPellmarListCount; ++list)
        if (a.names[list] != b.names[list] || a.custom[list] != b.custom[list])
            return false;
    return a.title == b.title && a.prefix == b.prefix && a.instructions == b.instructions;
}

}  // namespace

int FuzzPellmar(const uint8_t* data, size_t size)
{
    EnsureFuzzEnvironment();
    const std::vector<uint8_t> bytes(data, data + size);
    // The byte is only looked at and stays part of the block, unlike a selector that is stripped
    // off.
    if (size > 0 && data[0] == 'P') {
        CPellmarToolSettings settings;
        if (ParsePellmarBlock(bytes, settings)) {
            std::vector<uint8_t> block;
            // A refusal here just ends the run; once a block exists, every later step must
            // succeed.
            if (SerializePellmarBlock(settings, 8192, block)) {
                CPellmarToolSettings again;
                std::vector<uint8_t> twice;
                // Comparing blocks alone would miss a field the writer drops, since both blocks
                // would lack it.
                if (!ParsePellmarBlock(block, again) || !Same(again, settings) ||
                    !SerializePellmarBlock(again, 8192, twice) || twice != block)
                    std::abort();  // what the tool's block was written with it must read back unchanged
            }
        }
        return 0;
    }
    CPellmarReport report;
    ParsePellmarReport(bytes, "fuzz.plm", report, true);
    return 0;
}

std::vector<std::vector<uint8_t>> PellmarFuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (uint16_t version : {uint16_t(1), uint16_t(2), uint16_t(3)}) {
        CBigEndian plm;
        plm.Raw("pmar").U16(1).Raw("binf").U16(version).P("3/7/2026").P("Crash").P("Editor").P("2.1").P("Bug");
        plm.P("High").P("Always").Long("It dies.\r");
        // The additions accumulate: version 3 gets this text and the next one.
        if (version >= 2)
            plm.Long("1. open");
        if (version >= 3)
            plm.P("Core");
        plm.Raw("pinf").U16(1).P("Ann").P("Lee").P("Acme").P("Road").U16(1).P("5").U16(2).P("6").U16(1).P("a@b.c");
        plm.Raw("cinf").U16(1);
        for (int i = 0; i < 10; ++i)
            plm.P("x");
        plm.U16(1).U16(1).P("cd").U16(0).P("").U16(1).P("m").U16(1).P("p").P("other").U16(1);
        // The last two numbers equal the length of "hello", 5 bytes.
        plm.Raw("ainf").P("../log.txt").U16(2).U16(0).U32(1).U32(2).U32(3).U32(4).U32(5).U32(5).Raw("hello");
        plm.Raw("****");
        seeds.push_back(plm.Bytes());
    }
    CPellmarToolSettings settings;
    FillPellmarDefaultNames(settings);
    SetPellmarDefaultTexts(settings);
    std::vector<uint8_t> block;
    if (SerializePellmarBlock(settings, 4096, block))
        seeds.push_back(block);
    return seeds;
}
