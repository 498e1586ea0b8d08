// The settings block inside the Pellmar reporting tool's executable: the
// project's name lists, the window title, the file-name prefix and the
// instructions, between the markers "P*L*" and "E*L*" (a block of 4096 or
// 8192 bytes), big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;

constexpr int kPellmarListCount = 6;  // Type, Severity, Product, Version, Reproducible, Component
constexpr size_t kPellmarNameMax = 63;
constexpr size_t kPellmarTextMax = 255;
constexpr uint16_t kPellmarBlockVersion = 3;

struct CPellmarToolSettings {
    std::vector<std::string> names[kPellmarListCount];
    uint16_t custom[kPellmarListCount] = {0, 0, 1, 1, 0, 1};  // the user may type a value of his own
    std::string title, prefix, instructions;                  // instructions with CR line ends
};

struct PellmarBlockPlace {
    uint64_t offset = 0;
    uint32_t size = 4096;
};

// The list names "Type"... "Component".
const char* PellmarListName(int list);

// The first block of the file: a start marker with the end marker 4092 or
// (else) 8188 bytes after it. The file is only read.
bool FindPellmarBlock(const std::string& path, PellmarBlockPlace& place);
// The settings of a block's bytes (start marker first); false for a block
// of version 0, a missing marker or data running past the end marker, with
// settings untouched. Below version 3 the texts take their defaults.
bool ParsePellmarBlock(const std::vector<uint8_t>& block, CPellmarToolSettings& settings);
// The block of size bytes, version 3; false when the content does not fit
// before the end marker.
bool SerializePellmarBlock(const CPellmarToolSettings& settings, uint32_t size, std::vector<uint8_t>& block);
// Each list from its string-table group (Product, Version and Component
// stay empty).
void FillPellmarDefaultNames(CPellmarToolSettings& settings);
void SetPellmarDefaultTexts(CPellmarToolSettings& settings);

// What the Customize Pellmar dialog edits, without its windows. Messages
// go to the user-interface sink.
class CPellmarCustomizer {
public:
    // Finds and reads the block ("The executable you selected is not a
    // Pellmar application." when there is none); false leaves everything
    // as it was.
    bool Load(const std::string& path);
    bool IsLoaded() const { return m_loaded; }
    const std::string& GetPath() const { return m_path; }
    const PellmarBlockPlace& GetPlace() const { return m_place; }

    CPellmarToolSettings& Settings() { return m_settings; }
    const CPellmarToolSettings& Settings() const { return m_settings; }
    const std::vector<std::string>& Names(int list) const { return m_settings.names[list]; }

    // Trimmed and cut to 63 bytes; a name equal (case ignored) to another
    // of the list is refused with a message. Edit replaces the name at
    // index (0-based).
    bool AddName(int list, const std::string& name);
    bool EditName(int list, size_t index, const std::string& name);
    // Asks first; true when removed.
    bool DeleteName(int list, size_t index);
    // Every list from the project's values in list order; Version stays empty.
    void UseProjectNames(CDBDoc& doc);
    // Texts as typed (CR LF, LF or CR), cut to 255 bytes.
    void SetTexts(const std::string& title, const std::string& prefix, const std::string& instructions);

    // Writes the block into the executable; false (after its message) when
    // nothing was written.
    bool Save();

private:
    bool IsUnique(int list, const std::string& name, size_t except) const;

    bool m_loaded = false;
    std::string m_path;
    PellmarBlockPlace m_place;
    CPellmarToolSettings m_settings;
};
