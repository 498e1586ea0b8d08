#include "model/UserSettings.h"

#include <array>

#include "foundation/ByteOrder.h"
#include "foundation/PersistentArray.h"
#include "foundation/Streams.h"

#include <iterator>

namespace {

// Bytes 14-23 of the settings image once held sort entry 2 in the writer's
// memory order, which no reader used. They now carry the new-assignment
// choices, so these survive a reload: byte 14 play a sound, byte 15 show a
// question, bytes 16-19 zero, bytes 20-23 this tag. In an old image bytes
// 22-23 are a direction (1 or 2, least significant byte first), so the tag
// cannot be mistaken for one.
constexpr uint8_t kChoicesTag[4] = {'O', 'v', 'S', 'Q'};

using Image = std::array<uint8_t, kSettingsImageSize>;

void PutEntry(uint8_t* p, const ListSortEntry& entry)
{
    StoreBig32(p, entry.value);
    StoreBig16(p + 4, entry.primaryField);
    StoreBig16(p + 6, entry.secondaryField);
    StoreBig16(p + 8, entry.direction);
}

ListSortEntry GetEntry(const uint8_t* p)
{
    return ListSortEntry{LoadBig32(p), LoadBig16(p + 4), LoadBig16(p + 6), LoadBig16(p + 8)};
}

// Default column layouts; zeros fill each up to ten values.
constexpr uint16_t kLayoutValues[][5] = {
    {1, 2, 4, 5, 6}, {1, 2, 11}, {1, 2, 3}, {1, 2, 3}, {1, 2}, {1, 2, 3}, {1, 2, 4, 5, 3}, {1, 5, 9, 10},
};
static_assert(std::size(kLayoutValues) == kColumnLayoutCount, "a row per layout");
constexpr uint32_t kLayoutLength = 10;

}  // namespace

void InitListSettings(ListSettings& block)
{
    block = ListSettings{};
    block.sortEntries[0].primaryField = 2;
}

bool WriteSettingsImage(CFile& file, const ListSettings& block, bool quiet)
{
    Image image{};
    StoreBig32(&image[0], block.defectListFilter);
    PutEntry(&image[4], block.sortEntries[0]);
    image[14] = block.playSound;
    image[15] = block.showQuestion;
    for (int i = 0; i < 4; ++i)
        image[20 + i] = kChoicesTag[i];
    for (int entry = 2; entry <= 6; ++entry)
        PutEntry(&image[24 + 10 * (entry - 2)], block.sortEntries[entry]);
    StoreBig16(&image[74], uint16_t(block.sortEntries[7].value >> 16));
    return WriteBytes(file, image.data(), kSettingsImageSize, quiet);
}

bool ReadSettingsImage(CFile& file, ListSettings& block, bool quiet)
{
    InitListSettings(block);
    Image image{};
    if (!ReadBytes(file, image.data(), kSettingsImageSize, quiet))
        return false;
    block.defectListFilter = LoadBig32(&image[0]);
    block.sortEntries[0] = GetEntry(&image[4]);
    bool tagged = true;
    for (int i = 0; i < 4; ++i)
        tagged = tagged && image[20 + i] == kChoicesTag[i];
    if (tagged) {
        block.playSound = image[14] ? 1 : 0;
        block.showQuestion = image[15] ? 1 : 0;
    }
    for (int entry = 2; entry <= 6; ++entry)
        block.sortEntries[entry] = GetEntry(&image[24 + 10 * (entry - 2)]);
    block.sortEntries[7].value = uint32_t(LoadBig16(&image[74])) << 16;
    return true;
}

bool WriteSortEntry(CFile& file, const ListSortEntry& entry, bool quiet)
{
    uint8_t bytes[10];
    PutEntry(bytes, entry);
    return WriteBytes(file, bytes, sizeof bytes, quiet);
}

bool ReadSortEntry(CFile& file, ListSortEntry& entry, bool quiet)
{
    uint8_t bytes[10];
    if (!ReadBytes(file, bytes, sizeof bytes, quiet))
        return false;
    entry = GetEntry(bytes);
    return true;
}

std::unique_ptr<CPersistentArray> MakeDefaultColumnLayout(int index)
{
    auto layout = std::make_unique<CPersistentArray>(2);
    layout->Reserve(kLayoutLength);
    for (uint32_t i = 0; i < kLayoutLength; ++i) {
        const uint16_t value = index >= 0 && index < kColumnLayoutCount && i < 5 ? kLayoutValues[index][i] : 0;
        layout->InsertItemsAt(1, kLastPosition, &value, 2);
    }
    return layout;
}
