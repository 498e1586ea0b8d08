// The change history of a defect: what changed between the saved defect
// and its edited copy, as the text of the "changed" mail.
#pragma once

#include <cstdint>
#include <string>

class CDBDocBase;
class CDefect;

// One line per change, each ended by CR; entries and events are paired by
// their serials. True when the text is not empty.
bool DescribeDefectChanges(CDBDocBase* doc, const CDefect& oldDefect, const CDefect& newDefect,
                           std::string& text);
// The list value's name, or "<not set>".
void GetListValueName(CDBDocBase* doc, uint32_t kind, uint32_t id, std::string& name);
// The short date, or "<not set>".
void FormatDateOrNotSet(uint32_t date, std::string& text);
