// The menu, accelerator and tool bar resources, compiled in from the data
// files of resources/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class MenuRowKind : uint8_t { popup, item, separator, end, windowList };

struct MenuRow {
    MenuRowKind kind;
    uint32_t command = 0;
    const char* text = "";
};

struct AcceleratorEntry {
    const char* key;  // portable key text, e.g. "Ctrl+N"
    uint32_t command;
};

struct ToolBarButton {
    uint32_t command;  // 0: separator
    const char* icon = nullptr;
};

// Empty spans when there is no such resource.
std::span<const MenuRow> FindMenuResource(uint32_t id);
std::span<const AcceleratorEntry> FindAcceleratorResource(uint32_t id);
std::span<const ToolBarButton> FindToolBarResource(uint32_t id);

constexpr uint32_t kMainMenuId = 128;
constexpr uint32_t kMainAcceleratorsId = 128;
constexpr uint32_t kMainToolBarId = 132;
