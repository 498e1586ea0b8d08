// Dialog templates: the controls of a dialog or pane in tab order, with
// their ids, kinds and texts. The layout is made by CTemplateBuilder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

enum class CtlKind : uint8_t { label, edit, check, radio, combo, list, button, group, groupEnd };

enum CtlFlag : uint32_t {
    kCtlBeside = 1u << 0,      // on the row of the control before
    kCtlReadOnly = 1u << 1,
    kCtlPassword = 1u << 2,    // edit: shows no text
    kCtlMultiline = 1u << 3,   // edit: several lines
    kCtlNewGroup = 1u << 4,    // radio: starts a new group
    kCtlEditable = 1u << 5,    // combo: with an edit field
    kCtlDefault = 1u << 6,     // button: the default button
    kCtlHidden = 1u << 7,
    kCtlDisabled = 1u << 8,
    kCtlWrap = 1u << 9,        // label: wraps its text
    kCtlBold = 1u << 10,       // label: bold
    kCtlMultiSelect = 1u << 11,  // list: extended selection
    kCtlTriState = 1u << 12,   // check: three states
    kCtlNewRow = 1u << 13,     // button: begins a row although a button comes before
};

constexpr int kStaticId = -1;  // labels that nothing refers to

struct CtlTemplate {
    CtlKind kind;
    int id = kStaticId;
    const char* text = "";
    const char* items = nullptr;  // combo and list contents, '\n' between items
    int limit = 0;                // edit: maximum characters (0: none)
    uint32_t flags = 0;
};

struct DlgTemplate {
    int id;
    const char* title;
    uint32_t helpContext;
    std::span<const CtlTemplate> controls;
    const char* name = nullptr;  // templates found by name rather than id
};

const DlgTemplate* FindDialogTemplate(int id);
const DlgTemplate* FindDialogTemplate(const std::string& name);
std::span<const DlgTemplate> AllDialogTemplates();
