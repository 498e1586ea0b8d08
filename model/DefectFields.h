// The mail and report template variables a defect resolves: each
// four-character code stands for one defect field. The columns themselves
// are in DefectFieldTable.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/FourCC.h"

struct TemplateVariable {
    uint32_t code;   // four characters, upper case
    uint16_t field;  // defect field id
};

constexpr size_t kTemplateVariableCount = 50;
// Handled apart: the notes of the last assignment.
constexpr uint32_t kTemplateAssignNotes = FourCC("ASSN");

// Entries 1..50; none outside.
const TemplateVariable* GetTemplateVariable(size_t index);
// The field id of a code (all four characters compared); 0 when the code
// is not in the table.
uint16_t FindTemplateVariableField(uint32_t code);
