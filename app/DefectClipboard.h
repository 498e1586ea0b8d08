// The data the defect list's copy command puts on the clipboard in the
// program's own format "CF_ORVANTILE": big-endian, strings as a length byte
// and at most 255 bytes.
#pragma once

#include <cstdint>
#include <vector>

// The clipboard's name of the format.
constexpr const char* kDefectClipboardFormat = "application/x-orvantile-defects";

class CDBDoc;
class CFile;

// The defects of ids (in order); an id the defect table lacks is left out
// and not counted. False when the stream refused a write.
bool WriteDefectClipboardData(CFile& stream, CDBDoc& doc, const std::vector<uint32_t>& ids);
