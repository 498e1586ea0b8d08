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

// The defects among list (in its order) that the logged-in user may see:
// not marked deleted, within the group's own-defects and visibility limits.
std::vector<CDefect*> VisibleDefects(CDBDoc& doc, const std::vector<CDefect*>& list);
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
