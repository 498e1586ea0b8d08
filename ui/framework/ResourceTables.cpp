/*
 * Turns the data files of resources/ into static arrays and finds one of them by its id. The menu,
 * accelerator and tool bar files are each included twice: the first time a macro makes one array
 * per resource, the second time the same macro name, defined anew, makes a table row that joins
 * the id to that array. The three lookups then walk their table and hand out a span over the
 * array, so no rows are copied.
 */
#include "ui/framework/ResourceTables.h"

#include "model/DefectFieldTable.h"
#include "resources/CommandIds.h"

#include <iterator>

namespace {

#define POPUP(text) MenuRow{MenuRowKind::popup, 0, text}
#define ITEM(command, text) MenuRow{MenuRowKind::item, command, text}
#define SEP MenuRow{MenuRowKind::separator, 0, ""}
#define END MenuRow{MenuRowKind::end, 0, ""}
#define WINDOW_LIST MenuRow{MenuRowKind::windowList, 0, ""}
#define COLUMN(n, text) MenuRow{MenuRowKind::item, ID_COLUMN_FIELD_BASE + (n), text}
#define DEFECT_COLUMN(field) \
    MenuRow{MenuRowKind::item, ID_COLUMN_FIELD_BASE + uint16_t(field), DefectColumnTitle(field)}
// The arrays are constexpr, so the values in a menu row, DefectColumnTitle's result included, have
// to be constant expressions.
#define ORV_MENU(id, ...) constexpr MenuRow kMenu##id[] = {__VA_ARGS__};
#include "resources/Menus.inc"
#undef ORV_MENU
#undef COLUMN
#undef DEFECT_COLUMN
#undef POPUP
#undef ITEM
#undef SEP
#undef END
#undef WINDOW_LIST

#define KEY(key, command) AcceleratorEntry{key, command}
#define ORV_ACCELERATORS(id, ...) const AcceleratorEntry kAccel##id[] = {__VA_ARGS__};
#include "resources/Accelerators.inc"
#undef ORV_ACCELERATORS
#undef KEY

#define BUTTON(command, icon) ToolBarButton{command, icon}
#define SEP ToolBarButton{0, nullptr}
#define ORV_TOOLBAR(id, ...) const ToolBarButton kToolBar##id[] = {__VA_ARGS__};
#include "resources/ToolBars.inc"
#undef ORV_TOOLBAR
#undef BUTTON
#undef SEP

struct MenuResource {
    uint32_t id;
    std::span<const MenuRow> rows;
};
struct AccelResource {
    uint32_t id;
    std::span<const AcceleratorEntry> keys;
};
struct ToolBarResource {
    uint32_t id;
    std::span<const ToolBarButton> buttons;
};

// The rows given as further arguments are dropped here, so POPUP, ITEM and the others can stay
// undefined in this pass. The id is pasted as written in both passes, which makes the array names
// agree.
#define ORV_MENU(id, ...) MenuResource{id, kMenu##id},
const MenuResource kMenus[] = {
#include "resources/Menus.inc"
};
#undef ORV_MENU
#define ORV_ACCELERATORS(id, ...) AccelResource{id, kAccel##id},
const AccelResource kAccels[] = {
#include "resources/Accelerators.inc"
};
#undef ORV_ACCELERATORS
#define ORV_TOOLBAR(id, ...) ToolBarResource{id, kToolBar##id},
const ToolBarResource kToolBars[] = {
#include "resources/ToolBars.inc"
};
#undef ORV_TOOLBAR

}  // namespace

std::span<const MenuRow> FindMenuResource(uint32_t id)
{
    for (const MenuResource& m : kMenus)
        if (m.id == id)
            return m.rows;
    return {};
}

std::span<const AcceleratorEntry> FindAcceleratorResource(uint32_t id)
{
    for (const AccelResource& a : kAccels)
        if (a.id == id)
            return a.keys;
    return {};
}

std::span<const ToolBarButton> FindToolBarResource(uint32_t id)
{
    for (const ToolBarResource& t : kToolBars)
        if (t.id == id)
            return t.buttons;
    return {};
}
