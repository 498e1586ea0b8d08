// The export choices (kind, fields in order, options) and their template
// file (.etm).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/FieldList.h"

constexpr uint32_t kExportTemplateTag = 0x65786D70;  // "exmp"
constexpr uint16_t kExportTemplateVersion = 2;
// More entries than any table has fields; a count above it is a damaged file.
constexpr uint32_t kExportTemplateMaxEntries = 1024;

struct ExportSettings {
    uint16_t headings = 1;
    uint16_t convertLineEnds = 0;
    uint8_t terminator = 13;
    uint8_t delimiter = 9;
    uint32_t kind = 0x64666374;  // 'dfct'
    std::vector<FieldListEntry> entries;
};

// The seven kinds of the kind box, in its order.
constexpr int kExportKindCount = 7;
uint32_t ExportKindAt(int position);
// -1 for a kind that is none of the seven.
int ExportKindPosition(uint32_t kind);
const char* ExportKindName(int position);

std::vector<uint8_t> ExportTemplateImage(const ExportSettings& settings);

enum ExportTemplateResult { kEtmOk = 0, kEtmNotTemplate = 1, kEtmDamaged = 3 };
// Reads into settings only when the whole template is sound; a version 1
// template leaves the convert option as it was.
ExportTemplateResult ReadExportTemplateImage(const std::vector<uint8_t>& image, ExportSettings& settings);
ExportTemplateResult ReadExportTemplate(const std::string& path, ExportSettings& settings);
