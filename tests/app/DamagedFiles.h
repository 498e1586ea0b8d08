// Project files damaged as a failing disk or a broken copy leaves them:
// every record of a table gone, the file cut short.
#pragma once

#include "store/FileFormat.h"
#include "tests/support/FileBytes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Overwrites with zeros every image of the table's records that the file
// holds (of the ids given, or all), the older ones of updated records too;
// answers how many.
inline size_t WipeRecordsOf(const std::string& path, uint32_t kind, const std::vector<uint32_t>& ids = {})
{
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t wiped = 0;
    for (size_t at = dbfmt::kHeaderSize; at + dbfmt::kRecordHeaderSize <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, "RcRd", 4) != 0)
            continue;
        dbfmt::RecordHeader header;
        dbfmt::DecodeRecordHeader(bytes.data() + at, header);
        if (header.kind != kind || (!ids.empty() && std::find(ids.begin(), ids.end(), header.id) == ids.end()))
            continue;
        const size_t end = std::min(bytes.size(), at + dbfmt::kRecordHeaderSize + header.dataSize);
        std::memset(bytes.data() + at, 0, end - at);
        ++wiped;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return wiped;
}

inline void CutShort(const std::string& path, uint64_t bytes)
{
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - bytes);
}
