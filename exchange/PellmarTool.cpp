/*
 * Finds, decodes and rewrites the settings block that sits inside the Pellmar executable.
 * FindPellmarBlock scans for the marker pair, ParsePellmarBlock turns the bytes into
 * CPellmarToolSettings through CBlockReader, and SerializePellmarBlock builds a block of a given
 * size again. CPellmarCustomizer joins them: Load fills m_settings and remembers the real path and
 * the block's place, the name and text methods change m_settings in memory only, and Save patches
 * the block back at that place. Save does nothing until a Load has succeeded.
 */
#include "exchange/PellmarTool.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/DBDoc.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "platform/File.h"
#include "platform/FolderFiles.h"
#include "platform/StringTable.h"
#include "platform/StatusBoxScope.h"
#include "platform/UserInterface.h"

#include <iterator>

namespace {

constexpr uint8_t kStartMarker[4] = {'P', '*', 'L', '*'};
constexpr uint8_t kEndMarker[4] = {'E', '*', 'L', '*'};
constexpr uint32_t kSmallBlock = 4096;
constexpr uint32_t kLargeBlock = 8192;
constexpr uint32_t kWindow = 8192;

const char* const kListNames[] = {"Type",    "Severity",     "Product",
                                  "Version", "Reproducible", "Component"};
static_assert(std::size(kListNames) == kPellmarListCount, "a name per list");
// String-table groups of the default names; 0: none.
constexpr uint16_t kDefaultGroups[] = {kDefaultTypesBase, kDefaultSeveritiesBase, 0, 0,
                                       kDefaultReproducibleBase, 0};
static_assert(std::size(kDefaultGroups) == kPellmarListCount, "a group (or none) per list");
// 0 for Version: UseProjectNames then looks up no table and leaves the list empty.
const uint32_t kProjectKinds[] = {kKindType, kKindSeverity, kKindProduct, 0, kKindReproducible,
                                  kKindComponent};
static_assert(std::size(kProjectKinds) == kPellmarListCount, "a kind (or none) per list");

bool MarkerAt(CDiskFile& file, uint64_t offset, const uint8_t (&marker)[4])
{
    uint8_t bytes[4];
    return file.ReadAt(offset, bytes, 4) == 4 && std::memcmp(bytes, marker, 4) == 0;
}

// Reads the block's fields; every read stays inside the bytes before the
// end marker.
class CBlockReader {
public:
    // Needs a block of at least 10 bytes, which ParsePellmarBlock checks: m_end is then 6 or more,
    // and m_pos, which starts at 6 behind marker and version, never passes it. The unsigned
    // differences below rely on that.
    CBlockReader(const std::vector<uint8_t>& block) : m_block(block), m_end(block.size() - 4) {}
    bool U16(uint16_t& v)
    {
        if (m_end - m_pos < 2)
            return false;
        v = uint16_t(m_block[m_pos] << 8 | m_block[m_pos + 1]);
        m_pos += 2;
        return true;
    }
    // A length byte, then that many bytes of text. A length that reaches past m_end fails without
    // moving m_pos.
    bool PString(std::string& text, size_t max)
    {
        if (m_pos >= m_end)
            return false;
        const size_t n = m_block[m_pos];
        if (m_end - m_pos - 1 < n)
            return false;
        // The cut applies to the converted text, while m_pos moves by the stored length, so a
        // shortened name does not shift the next read.
        text = Utf8Cut(StoredTextToUtf8(reinterpret_cast<const char*>(&m_block[m_pos + 1]), n), max);
        m_pos += 1 + n;
        return true;
    }

private:
    const std::vector<uint8_t>& m_block;
    size_t m_end;
    size_t m_pos = 6;
};

void PutPString(std::vector<uint8_t>& out, const std::string& text)
{
    const std::string cut = Utf8Cut(text, 255);
    out.push_back(uint8_t(cut.size()));
    out.insert(out.end(), cut.begin(), cut.end());
}

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

std::string CutName(std::string name)
{
    TrimSpaces(name);
    return Utf8Cut(name, kPellmarNameMax);
}

}  // namespace

const char* PellmarListName(int list)
{
    return list >= 0 && list < kPellmarListCount ? kListNames[list] : "";
}

bool FindPellmarBlock(const std::string& path, PellmarBlockPlace& place)
{
    try {
        CDiskFile file(path, CDiskFile::readOnly);
        const uint64_t length = file.Length();
        std::vector<uint8_t> window(kWindow);
        // Each window starts 4 bytes before the end of the last, so that a
        // marker across the boundary is seen.
        for (uint64_t start = 0; start + 4 <= length;) {
            const uint64_t n = file.ReadAt(start, window.data(), window.size());
            // Too few bytes for a marker; with 3 the step below would also be 0 and the loop would
            // not end.
            if (n < 4)
                break;
            for (uint64_t i = 0; i + 4 <= n; ++i) {
                if (std::memcmp(&window[i], kStartMarker, 4) != 0)
                    continue;
                const uint64_t at = start + i;
                // The end marker confirms the block: for a start at offset 1000 it must sit at
                // 5092, or else at 9188. Without either, the start marker is passed over and the
                // scan goes on.
                for (const uint32_t size : {kSmallBlock, kLargeBlock})
                    if (MarkerAt(file, at + size - 4, kEndMarker)) {
                        place.offset = at;
                        place.size = size;
                        return true;
                    }
            }
            if (start + n >= length)
                break;
            // A marker starting in the last 3 bytes was not compared yet. In a file of 10000
            // bytes, after a full first window, the second starts at 8189 and holds the remaining
            // 1811.
            start += n - 3;
        }
    } catch (const CFileException&) {
    }
    // Also reached when the file cannot be opened or read: the caller sees no difference from a
    // file without a block.
    return false;
}

void SetPellmarDefaultTexts(CPellmarToolSettings& settings)
{
    settings.title = "Pellmar";
    settings.prefix.clear();
    settings.instructions =
        "After saving the bug report, please send it via e-mail or ftp as requested by your vendor.\r\r"
        "Please report problems with Pellmar itself to support@quorbel.example.";
}

bool ParsePellmarBlock(const std::vector<uint8_t>& block, CPellmarToolSettings& settings)
{
    if (block.size() < 10 || std::memcmp(block.data(), kStartMarker, 4) != 0)
        return false;
    const uint16_t version = uint16_t(block[4] << 8 | block[5]);
    if (version == 0)
        return false;
    // Filled apart from settings and moved over only at the end, so that each early return leaves
    // the caller's settings alone.
    CPellmarToolSettings read;
    CBlockReader in(block);
    // Version 1 blocks have no Component list: five lists are read, Component gets no names and
    // its custom flag is kept from the caller's settings.
    const int lists = version >= 2 ? kPellmarListCount : kPellmarListCount - 1;
    for (int list = 0; list < lists; ++list) {
        uint16_t count = 0;
        if (!in.U16(read.custom[list]) || !in.U16(count))
            return false;
        for (uint16_t k = 0; k < count; ++k) {
            std::string name;
            if (!in.PString(name, kPellmarNameMax))
                return false;
            read.names[list].push_back(name);
        }
    }
    if (version < 2)
        read.custom[kPellmarListCount - 1] = settings.custom[kPellmarListCount - 1];
    if (version >= 3) {
        if (!in.PString(read.title, kPellmarTextMax) || !in.PString(read.prefix, kPellmarTextMax) ||
            !in.PString(read.instructions, kPellmarTextMax))
            return false;
    } else {
        SetPellmarDefaultTexts(read);
    }
    settings = std::move(read);
    return true;
}

// Writes the order that ParsePellmarBlock reads: marker, version, six lists of flag, count and
// names, then the three texts. With no names and empty texts that is 4 + 2 + 24 + 3 = 33 bytes.
// block is assigned only on success.
bool SerializePellmarBlock(const CPellmarToolSettings& settings, uint32_t size, std::vector<uint8_t>& block)
{
    std::vector<uint8_t> out(kStartMarker, kStartMarker + 4);
    PutU16(out, kPellmarBlockVersion);
    for (int list = 0; list < kPellmarListCount; ++list) {
        const auto& names = settings.names[list];
        if (names.size() > 0xFFFF)
            return false;
        PutU16(out, settings.custom[list]);
        PutU16(out, uint16_t(names.size()));
        for (const std::string& name : names)
            PutPString(out, name);
    }
    PutPString(out, settings.title);
    PutPString(out, settings.prefix);
    PutPString(out, settings.instructions);
    // size < 8 is tested first because size - 4 is unsigned and could wrap. For 4096 the content
    // may take 4092 bytes.
    if (size < 8 || out.size() > size - 4)
        return false;
    // The gap up to the end marker is filled with zeros, so that the block comes out at exactly
    // size bytes and the marker lands where the scan looks for it.
    out.resize(size - 4, 0);
    out.insert(out.end(), kEndMarker, kEndMarker + 4);
    block = std::move(out);
    return true;
}

void FillPellmarDefaultNames(CPellmarToolSettings& settings)
{
    for (int list = 0; list < kPellmarListCount; ++list) {
        settings.names[list].clear();
        if (!kDefaultGroups[list])
            continue;
        for (uint32_t id = kDefaultGroups[list]; const char* text = FindTableString(id); ++id)
            settings.names[list].push_back(text);
    }
}

// A block that is found but cannot be parsed still loads, with the default names and texts; only a
// missing or unreadable block is refused. The members are set after that check, so a refused file
// leaves an earlier one loaded.
bool CPellmarCustomizer::Load(const std::string& chosen)
{
    CStatusBoxScope box("Looking for Pellmar settings...");
    // The file is replaced by renaming over it when saved: work on the
    // file itself, not on a link to it.
    std::string path = chosen;
    // realpath allocates its result, hence the free. When it fails, the path stays as chosen.
    if (char* real = ::realpath(chosen.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    PellmarBlockPlace place;
    std::vector<uint8_t> block;
    bool found = FindPellmarBlock(path, place);
    if (found) {
        try {
            CDiskFile file(path, CDiskFile::readOnly);
            block.resize(place.size);
            found = file.ReadAt(place.offset, block.data(), block.size()) == block.size();
        } catch (const CFileException&) {
            found = false;
        }
    }
    box.Close();
    if (!found) {
        UI().Warning("The executable you selected is not a Pellmar application.");
        return false;
    }
    m_path = path;
    m_place = place;
    m_loaded = true;
    CPellmarToolSettings settings;
    // These flags survive for Component when the block is version 1, and for every list when the
    // block cannot be parsed.
    for (uint16_t& flag : settings.custom)
        flag = 1;
    if (!ParsePellmarBlock(block, settings)) {
        FillPellmarDefaultNames(settings);
        SetPellmarDefaultTexts(settings);
    }
    m_settings = std::move(settings);
    return true;
}

bool CPellmarCustomizer::IsUnique(int list, const std::string& name, size_t except) const
{
    const auto& names = m_settings.names[list];
    for (size_t i = 0; i < names.size(); ++i)
        if (i != except && StringsEqual(names[i], name, false))
            return false;
    return true;
}

bool CPellmarCustomizer::AddName(int list, const std::string& typed)
{
    const std::string name = CutName(typed);
    if (name.empty())
        return false;
    if (!IsUnique(list, name, size_t(-1))) {
        UI().Warning("An item with that name already exists, please enter a unique name.");
        return false;
    }
    m_settings.names[list].push_back(name);
    return true;
}

bool CPellmarCustomizer::EditName(int list, size_t index, const std::string& typed)
{
    auto& names = m_settings.names[list];
    const std::string name = CutName(typed);
    if (index >= names.size() || name.empty())
        return false;
    // The entry itself is left out of the check, so that a name can be retyped with only its case
    // changed.
    if (!IsUnique(list, name, index)) {
        UI().Warning("An item with that name already exists, please enter a unique name.");
        return false;
    }
    names[index] = name;
    return true;
}

bool CPellmarCustomizer::DeleteName(int list, size_t index)
{
    auto& names = m_settings.names[list];
    if (index >= names.size())
        return false;
    if (!UI().AskOkCancel("Are you sure that you want to delete the selected name? There is no undo available.",
                          MsgIcon::question))
        return false;
    names.erase(names.begin() + long(index));
    return true;
}

void CPellmarCustomizer::UseProjectNames(CDBDoc& doc)
{
    for (int list = 0; list < kPellmarListCount; ++list) {
        auto& names = m_settings.names[list];
        names.clear();
        CFieldValueTable* table = kProjectKinds[list] ? doc.GetListFieldTable(kProjectKinds[list]) : nullptr;
        for (uint32_t i = 1; table && i <= table->GetCount(); ++i) {
            CDBRecord* value = table->RecordAt(i);
            // A missing or deleted record is passed over, so positions in names can differ from
            // those in the table.
            if (!value || value->IsDeleted())
                continue;
            std::string name;
            value->GetName(name);
            names.push_back(Utf8Cut(name, kPellmarNameMax));
        }
    }
}

void CPellmarCustomizer::SetTexts(const std::string& title, const std::string& prefix,
                                  const std::string& instructions)
{
    m_settings.title = Utf8Cut(EditToStoredText(title), kPellmarTextMax);
    m_settings.prefix = Utf8Cut(EditToStoredText(prefix), kPellmarTextMax);
    m_settings.instructions = Utf8Cut(EditToStoredText(instructions), kPellmarTextMax);
}

bool CPellmarCustomizer::Save()
{
    if (!m_loaded)
        return false;
    std::vector<uint8_t> block;
    // Serialized to the size found by Load, so that the patch covers the old block exactly and the
    // bytes around it keep their offsets. Nothing is written if the content does not fit.
    if (!SerializePellmarBlock(m_settings, m_place.size, block)) {
        UI().Warning("The lists and texts do not fit into the Pellmar application's settings block. Remove some "
                     "names and try again.");
        return false;
    }
    std::string error;
    if (!ReplaceWithPatchedCopy(m_path, m_place.offset, block, error)) {
        UI().Warning("The Pellmar application could not be updated: " + error);
        return false;
    }
    return true;
}
