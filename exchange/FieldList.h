// The 76-byte row of the export field list and of the import mapping, as
// the dialogs keep it and as templates store it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FieldListEntry {
    uint32_t kind = 0;
    int32_t field = -1;
    uint8_t flag = 0;
    char name[67] = {};
};

constexpr size_t kFieldListEntrySize = 76;
constexpr size_t kFieldNameMax = 66;

FieldListEntry MakeFieldListEntry(uint32_t kind, int32_t field, uint8_t flag, std::string_view name);
// Cut to 66 bytes at a character boundary; always NUL-terminated.
void SetEntryName(FieldListEntry& entry, std::string_view name);
inline std::string EntryName(const FieldListEntry& entry) { return entry.name; }

// The stored image: integers little-endian whatever the machine.
void AppendEntryImage(std::vector<uint8_t>& out, const FieldListEntry& entry);
// False for a name that does not end within its 67 bytes.
bool ReadEntryImage(const uint8_t* image, FieldListEntry& entry);

// Big-endian pieces of the template headers.
void AppendU16(std::vector<uint8_t>& out, uint16_t v);
void AppendU32(std::vector<uint8_t>& out, uint32_t v);
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);

struct FileDialogRequest;
// The request of a file dialog for one kind of exchange file: "<kind>
// (*.<ext>)" and "All Files (*.*)"; save dialogs propose "Untitled".
FileDialogRequest ExchangeFileRequest(const char* title, const char* extension, const char* kindName, bool save);

// Templates are small: a file is read whole, up to limit bytes (the rest,
// if any, is never needed). False when it cannot be opened or read.
bool ReadSmallFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes);
