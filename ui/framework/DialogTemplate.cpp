/*
 * Builds the constant table of dialog templates by including one list of macro calls twice. The
 * first pass turns each entry into an array of controls, the second into a table row that points
 * at that array. The finders walk the table in order and return pointers into it, which stay good
 * for the life of the program.
 */
#include "ui/framework/DialogTemplate.h"

#include "resources/DialogIds.h"

#include <iterator>

namespace {

#define LABEL(text) CtlTemplate{CtlKind::label, kStaticId, text}
#define TEXT(id, text, flags) CtlTemplate{CtlKind::label, id, text, nullptr, 0, flags}
#define EDIT(id, limit, flags) CtlTemplate{CtlKind::edit, id, "", nullptr, limit, flags}
#define CHECK(id, text, flags) CtlTemplate{CtlKind::check, id, text, nullptr, 0, flags}
#define RADIO(id, text, flags) CtlTemplate{CtlKind::radio, id, text, nullptr, 0, flags}
#define COMBO(id, items, flags) CtlTemplate{CtlKind::combo, id, "", items, 0, flags}
#define LIST(id, items, flags) CtlTemplate{CtlKind::list, id, "", items, 0, flags}
#define BUTTON(id, text, flags) CtlTemplate{CtlKind::button, id, text, nullptr, 0, flags}
#define GROUP(text) CtlTemplate{CtlKind::group, kStaticId, text}
#define GROUP_END CtlTemplate{CtlKind::groupEnd}
#define BESIDE kCtlBeside
#define READONLY kCtlReadOnly
#define PASSWORD kCtlPassword
#define MULTILINE kCtlMultiline
#define NEWGROUP kCtlNewGroup
#define EDITABLE kCtlEditable
#define DEFAULT kCtlDefault
#define HIDDEN kCtlHidden
#define DISABLED kCtlDisabled
#define WRAP kCtlWrap
#define BOLD kCtlBold
#define MULTISELECT kCtlMultiSelect
#define NEWROW kCtlNewRow

// Pastes the id into the array's name, so an id listed twice fails to compile. An entry needs at
// least one control, since the array takes its size from the list.
#define ORV_DIALOG(id, title, help, ...) const CtlTemplate kControls##id[] = {__VA_ARGS__};
#define ORV_NAMED_DIALOG(id, name, title, help, ...) ORV_DIALOG(id, title, help, __VA_ARGS__)
#include "resources/DialogTemplates.inc"
#undef ORV_NAMED_DIALOG
#undef ORV_DIALOG

// The array converts to a span that carries its length, so no count is kept by hand.
#define ORV_DIALOG(id, title, help, ...) DlgTemplate{id, title, help, kControls##id},
#define ORV_NAMED_DIALOG(id, name, title, help, ...) DlgTemplate{id, title, help, kControls##id, name},
const DlgTemplate kTemplates[] = {
#include "resources/DialogTemplates.inc"
};
#undef ORV_NAMED_DIALOG
#undef ORV_DIALOG

}  // namespace

const DlgTemplate* FindDialogTemplate(int id)
{
    for (const DlgTemplate& t : kTemplates)
        if (t.id == id)
            return &t;
    return nullptr;
}

const DlgTemplate* FindDialogTemplate(const std::string& name)
{
    // Templates found only by id have a null name; they must be skipped before the comparison,
    // which needs a real string.
    for (const DlgTemplate& t : kTemplates)
        if (t.name && name == t.name)
            return &t;
    return nullptr;
}

std::span<const DlgTemplate> AllDialogTemplates()
{
    return kTemplates;
}
