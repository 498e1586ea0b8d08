/*
 * Builds field list rows, turns them into 76-byte little-endian images and back, and holds the
 * big-endian helpers that the import template code uses for its header. SetEntryName and
 * AppendEntryImage both leave the last name byte zero, and ReadEntryImage refuses an image with no
 * zero in its name. The rest reads a file of bounded size into memory and fills in the request for
 * a file dialog.
 */
#include "exchange/FieldList.h"

#include "foundation/Utf8.h"
#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"

#include <cstring>

FieldListEntry MakeFieldListEntry(uint32_t kind, int32_t field, uint8_t flag, std::string_view name)
{
    FieldListEntry e;
    e.kind = kind;
    e.field = field;
    e.flag = flag;
    SetEntryName(e, name);
    return e;
}

void SetEntryName(FieldListEntry& entry, std::string_view name)
{
    std::memset(entry.name, 0, sizeof entry.name);
    // The name ends at its first NUL. As the array is already zeroed, 66 bytes at most leave the
    // 67th as the end. name must not point into entry.name, which has been cleared by now.
    const std::string cut = Utf8Cut(name.substr(0, name.find('\0')), kFieldNameMax);
    std::memcpy(entry.name, cut.data(), cut.size());
}

void AppendEntryImage(std::vector<uint8_t>& out, const FieldListEntry& entry)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(entry.kind >> (8 * i)));
    const uint32_t field = uint32_t(entry.field);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(field >> (8 * i)));
    out.push_back(entry.flag);
    // A name is never written without its end, whatever the array held.
    char name[67] = {};
    std::memcpy(name, entry.name, kFieldNameMax);
    out.insert(out.end(), name, name + sizeof name);
}

bool ReadEntryImage(const uint8_t* image, FieldListEntry& entry)
{
    // Tested before the first write, so a refused image leaves entry untouched. The caller must
    // have made sure that 76 bytes are there.
    if (!std::memchr(image + 9, 0, 67))
        return false;
    entry.kind = uint32_t(image[0]) | uint32_t(image[1]) << 8 | uint32_t(image[2]) << 16 | uint32_t(image[3]) << 24;
    entry.field = int32_t(uint32_t(image[4]) | uint32_t(image[5]) << 8 | uint32_t(image[6]) << 16 |
                          uint32_t(image[7]) << 24);
    entry.flag = image[8];
    std::memcpy(entry.name, image + 9, 67);
    return true;
}

void AppendU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    AppendU16(out, uint16_t(v >> 16));
    AppendU16(out, uint16_t(v));
}

uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t GetU32(const uint8_t* p) { return uint32_t(GetU16(p)) << 16 | GetU16(p + 2); }

bool ReadSmallFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes)
{
    try {
        auto file = FileSystem().Open(path, CDiskFile::readOnly);
        const uint64_t length = file->Length();
        // A file longer than limit is cut here and can still succeed; reading fewer bytes than
        // this size gives false.
        bytes.resize(size_t(std::min<uint64_t>(length, limit)));
        return file->ReadAt(0, bytes.data(), bytes.size()) == bytes.size();
    } catch (const CFileException&) {
        return false;
    }
}

FileDialogRequest ExchangeFileRequest(const char* title, const char* extension, const char* kindName, bool save)
{
    FileDialogRequest r;
    r.title = title;
    r.defaultExtension = extension;
    if (save)
        r.proposedName = "Untitled";
    r.filters = {{std::string(kindName) + " (*." + extension + ")", std::string("*.") + extension},
                 {"All Files (*.*)", "*.*"}};
    return r;
}
