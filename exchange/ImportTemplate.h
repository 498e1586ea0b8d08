// The import mapping (which file column fills which defect field), the
// import options kept for the run of the program, and their template file
// (.itm).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/FieldList.h"

constexpr uint32_t kImportTemplateTag = 0x696D6D70;  // "immp"
constexpr uint16_t kImportTemplateVersion = 2;
constexpr int kImportRowCount = 53;

struct ImportOptions {
    uint8_t delimiter = 9;
    uint16_t mapVerticalTab = 0;
    uint16_t quoted = 1;
    uint16_t ignoreFirst = 0;
    bool operator==(const ImportOptions&) const = default;
};

struct ImportMapping {
    std::vector<FieldListEntry> rows;  // row i belongs to column i of the file
    ImportOptions options;
};

// The 53 rows a run starts with.
std::vector<FieldListEntry> DefaultImportRows();
// The run's mapping and options (initial values at program start).
ImportMapping& RunImportMapping();

std::vector<uint8_t> ImportTemplateImage(const ImportMapping& mapping);

enum ImportTemplateResult { kItmOk = 0, kItmNotTemplate = 1, kItmDamaged = 3, kItmWriteFailed = 4 };
// A template with fewer rows replaces only the first rows; rows past the
// 53rd are not read. A refused template changes nothing.
ImportTemplateResult ReadImportTemplateImage(const std::vector<uint8_t>& image, ImportMapping& mapping);
ImportTemplateResult ReadImportTemplate(const std::string& path, ImportMapping& mapping);
ImportTemplateResult WriteImportTemplate(const std::string& path, const ImportMapping& mapping);
