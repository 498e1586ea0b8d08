/*
 * Turns export settings into a tagged binary image and back, and maps export kinds to list
 * positions and names. ReadExportTemplate loads a file of bounded size and hands it to
 * ReadExportTemplateImage, which must follow the field order that ExportTemplateImage writes. The
 * caller's settings change only when the whole image has been accepted.
 */
#include "exchange/ExportTemplate.h"

#include "model/DocBase.h"

#include <iterator>

namespace {
// A position indexes this table and kKindNames alike, so the two must keep the same order; the
// asserts check only their lengths.
constexpr uint32_t kKinds[] = {kKindDefect, kKindUser,   kKindUserGroup, kKindTestConfig,
                               kKindFilter, kKindReport, kKindTask};
static_assert(std::size(kKinds) == kExportKindCount, "a kind per export kind");
const char* const kKindNames[] = {"Defect", "User",   "User Group", "Test Config",
                                  "Filter", "Report", "Workbook"};
static_assert(std::size(kKindNames) == kExportKindCount, "a name per export kind");
// Tag 4, version 2, headings 2, terminator 1, delimiter 1, kind 4 and entry count 4 bytes.
constexpr size_t kHeaderSize = 18;
}  // namespace

uint32_t ExportKindAt(int position)
{
    return position >= 0 && position < kExportKindCount ? kKinds[position] : 0;
}

int ExportKindPosition(uint32_t kind)
{
    for (int i = 0; i < kExportKindCount; ++i)
        if (kKinds[i] == kind)
            return i;
    return -1;
}

const char* ExportKindName(int position)
{
    return position >= 0 && position < kExportKindCount ? kKindNames[position] : "";
}

std::vector<uint8_t> ExportTemplateImage(const ExportSettings& s)
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + s.entries.size() * kFieldListEntrySize + 2);
    AppendU32(out, kExportTemplateTag);
    AppendU16(out, kExportTemplateVersion);
    AppendU16(out, s.headings);
    out.push_back(s.terminator);
    out.push_back(s.delimiter);
    AppendU32(out, s.kind);
    AppendU32(out, uint32_t(s.entries.size()));
    for (const FieldListEntry& e : s.entries)
        AppendEntryImage(out, e);
    AppendU16(out, s.convertLineEnds);
    return out;
}

ExportTemplateResult ReadExportTemplateImage(const std::vector<uint8_t>& image, ExportSettings& settings)
{
    if (image.size() < 4 || GetU32(image.data()) != kExportTemplateTag)
        return kEtmNotTemplate;
    if (image.size() < kHeaderSize)
        return kEtmDamaged;
    const uint8_t* p = image.data();
    // Working on a copy leaves settings untouched on failure, and lets a value the image lacks
    // keep what the caller had.
    ExportSettings read = settings;
    const uint16_t version = GetU16(p + 4);
    read.headings = GetU16(p + 6);
    read.terminator = p[8];
    read.delimiter = p[9];
    read.kind = GetU32(p + 10);
    // Compared below by dividing the bytes present, so a huge count cannot overflow a product or
    // trigger a large resize.
    const uint32_t count = GetU32(p + 14);
    // The count bounds nothing by itself: the file must hold the entries.
    if (count > kExportTemplateMaxEntries || count > (image.size() - kHeaderSize) / kFieldListEntrySize)
        return kEtmDamaged;
    if (ExportKindPosition(read.kind) < 0)
        return kEtmDamaged;
    read.entries.resize(count);
    size_t at = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i, at += kFieldListEntrySize)
        if (!ReadEntryImage(p + at, read.entries[i]))
            return kEtmDamaged;
    // Earlier versions end after the entries, so convertLineEnds then stays as the caller set it.
    if (version >= 2) {
        if (image.size() < at + 2)
            return kEtmDamaged;
        read.convertLineEnds = GetU16(p + at);
    }
    settings = std::move(read);
    return kEtmOk;
}

ExportTemplateResult ReadExportTemplate(const std::string& path, ExportSettings& settings)
{
    std::vector<uint8_t> image;
    // The limit is the largest image the reader accepts: header, the most entries allowed and the
    // two closing bytes.
    if (!ReadSmallFile(path, kHeaderSize + kExportTemplateMaxEntries * kFieldListEntrySize + 2, image))
        return kEtmDamaged;
    return ReadExportTemplateImage(image, settings);
}
