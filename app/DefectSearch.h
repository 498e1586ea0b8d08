// Finding defects the logged-in user may see: Go To by number, Find by
// text, and the visibility rule both follow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDBDoc;
class CDefect;
class CItemArray;

// Whether the logged-in user may see the defect anywhere: View Defects
// and the group's own-defects and visibility limits (deleted ones are the
// caller's to leave out).
bool MaySeeDefect(CDBDoc& doc, const CDefect& defect);
// The defects among list (in its order) that the logged-in user may see:
// not marked deleted, with View Defects, within the group's own-defects
// and visibility limits.
std::vector<CDefect*> VisibleDefects(CDBDoc& doc, const std::vector<CDefect*>& list);
// Why the user may not see these defects, as told: the missing permission,
// or the group's limits, with the defects named.
std::string HiddenDefectsText(CDBDoc& doc, const std::vector<CDefect*>& hidden);
// A command on a selection leaves out, and names, the defects the user may
// not see (any the group's limits came to hide since the list was filled).
// What is left, in order.
std::vector<CDefect*> DropHiddenDefects(CDBDoc& doc, std::vector<CDefect*> defects, const char* what);
// Every defect the table holds, in its order (deleted ones too).
std::vector<CDefect*> AllDefects(CDBDoc& doc);
// Go To: the available defect with the number, or none.
CDefect* FindDefectByNumber(CDBDoc& doc, uint32_t number);
// Find: the visible defects whose summary (field 1) or reported-by texts
// (field 2) contain the text, regardless of case.
std::vector<CDefect*> FindDefects(CDBDoc& doc, const std::vector<CDefect*>& searched, const std::string& text,
                                  int field);
// A defect editor's browse list (defect pointers) without the defects the
// logged-in user may not see, index moved to the same defect; null when
// the defect at index is one of them or the list is empty.
std::unique_ptr<CItemArray> VisibleBrowseList(CDBDoc& doc, std::unique_ptr<CItemArray> browse, uint32_t& index);
