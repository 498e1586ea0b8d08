#include "exchange/ImportTemplate.h"

#include "exchange/ReplacingFile.h"
#include "model/DocBase.h"

namespace {

struct DefaultRow {
    const char* name;
    int32_t field;
};
const DefaultRow kDefaults[] = {
    {"Defect Number", 1},         {"Summary", 2},
    {"Description", 200},         {"Type", 4},
    {"Priority", 5},              {"Reproduced", 11},
    {"Product", 3},               {"Component", 24},
    {"Reference", 25},            {"Found by", 9},
    {"Date Found", 8},            {"Found in Version", 12},
    {"Resolution", 7},            {"Severity", 33},
    {"Entered By", 28},           {"Date Entered", 27},
    {"Assigned To", 15},          {"Date Assigned", 14},
    {"Estimated By", 30},         {"Date Estimated", 29},
    {"Est. Completion Date", 32}, {"Estimated Effort", 31},
    {"Fixed By", 17},             {"Date Fixed", 16},
    {"Fixed in Version", 18},     {"Hours to Fix", 19},
    {"Affects Docs?", 20},        {"Affects Test Plan?", 21},
    {"Fix Notes", 203},           {"Verified By", 23},
    {"Date Verified", 22},        {"Released in Version", 36},
    {"Release Notes", 202},       {"Workaround", 201},
    {"Steps to Reproduce", 204},  {"Comments", 205},
    {"Date Commented", 206},      {"Comment By", 207},
    {"Date Closed", 40},          {"Closed By", 41},
    {"Close Notes", 208},         {"Close Resolution", 42},
    {"Estimated Version", 38},    {"Disposition", 43},
};
constexpr size_t kHeaderSize = 10;

}  // namespace

std::vector<FieldListEntry> DefaultImportRows()
{
    std::vector<FieldListEntry> rows;
    for (const DefaultRow& r : kDefaults)
        rows.push_back(MakeFieldListEntry(kKindDefect, r.field, r.field == 1 ? 0 : 1, r.name));
    while (rows.size() < size_t(kImportRowCount))
        rows.push_back(MakeFieldListEntry(kKindDefect, -1, 0, ""));
    return rows;
}

ImportMapping& RunImportMapping()
{
    static ImportMapping mapping{DefaultImportRows(), ImportOptions{}};
    return mapping;
}

std::vector<uint8_t> ImportTemplateImage(const ImportMapping& m)
{
    std::vector<uint8_t> out;
    AppendU32(out, kImportTemplateTag);
    AppendU16(out, kImportTemplateVersion);
    AppendU16(out, m.options.ignoreFirst);
    AppendU16(out, uint16_t(m.rows.size()));
    for (const FieldListEntry& e : m.rows)
        AppendEntryImage(out, e);
    out.push_back(m.options.delimiter);
    AppendU16(out, m.options.quoted);
    AppendU16(out, m.options.mapVerticalTab);
    return out;
}

ImportTemplateResult ReadImportTemplateImage(const std::vector<uint8_t>& image, ImportMapping& mapping)
{
    if (image.size() < 4 || GetU32(image.data()) != kImportTemplateTag)
        return kItmNotTemplate;
    if (image.size() < kHeaderSize)
        return kItmDamaged;
    const uint8_t* p = image.data();
    ImportMapping read = mapping;
    read.rows.resize(kImportRowCount);
    const uint16_t version = GetU16(p + 4);
    read.options.ignoreFirst = GetU16(p + 6);
    const uint16_t count = GetU16(p + 8);
    const size_t stored = count;
    if ((image.size() - kHeaderSize) / kFieldListEntrySize < stored)
        return kItmDamaged;
    size_t at = kHeaderSize;
    // Rows past the 53rd are passed over unread.
    for (size_t i = 0; i < stored && i < size_t(kImportRowCount); ++i)
        if (!ReadEntryImage(p + at + i * kFieldListEntrySize, read.rows[i]))
            return kItmDamaged;
    at += stored * kFieldListEntrySize;
    if (version >= 2) {
        if (image.size() < at + 5)
            return kItmDamaged;
        read.options.delimiter = p[at];
        read.options.quoted = GetU16(p + at + 1);
        read.options.mapVerticalTab = GetU16(p + at + 3);
    }
    mapping = std::move(read);
    return kItmOk;
}

ImportTemplateResult ReadImportTemplate(const std::string& path, ImportMapping& mapping)
{
    std::vector<uint8_t> image;
    if (!ReadSmallFile(path, kHeaderSize + 65535 * kFieldListEntrySize + 5, image))
        return kItmDamaged;
    return ReadImportTemplateImage(image, mapping);
}

ImportTemplateResult WriteImportTemplate(const std::string& path, const ImportMapping& mapping)
{
    std::string error;
    return WriteFileReplacing(path, ImportTemplateImage(mapping), error) ? kItmOk : kItmWriteFailed;
}
