// The defect list's decisions without the widgets: which defects it shows,
// where a changed defect goes, which commands a selection allows, and the
// small text rules of its commands and drops.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DocCommands.h"

class CDefect;
class CFilterBase;
class CRecordList;
class CUser;

// Whether the list shows the defect: not deleted, passing the current
// filter (none: every defect), and what the logged-in user's group allows
// (own defects only, the group's filter). Without a user only the first
// two apply. The filters must have been prepared for today.
bool DefectPassesList(const CDefect& defect, const CFilterBase* current, const CUser* user);
// The same rule over many defects at once, as a fill asks it: keeps those
// the list shows, in their order. The filters match in runs
// (CFilterBase::MatchMany), which is what makes a fill of many defects fast.
void KeepDefectsPassingList(std::vector<CDefect*>& defects, const CFilterBase* current, const CUser* user);

// The 1-based place at which item goes into the sorted list, by halving
// with the list's comparison (negative: before, positive: after, 0: equal,
// whatever the size of the number); an empty list gives 1. The number of
// comparisons made is added to comparisons when given. With skip (1-based)
// the list is searched as if its item at skip were not there, and the
// place is one in that shorter list.
uint32_t FindSortedPlace(CRecordList& list, void* item, uint64_t* comparisons = nullptr, uint32_t skip = 0);

// Whether the command may run on a selection of defects with these
// statuses and numbers, given the permission test; the rules of the menu
// and of every handler. Commands outside the defect list's set answer
// false.
struct SelectedDefect {
    uint16_t status = 1;
    uint32_t number = 0;
};
bool DefectCommandAllowed(uint32_t commandId, const std::vector<SelectedDefect>& selection,
                          const std::function<bool(uint32_t)>& allowed, bool mailEnabled);

inline bool IsClosedStatus(uint16_t status) { return status == 4 || status == 5; }

// A mail subject made from defect text: CR and LF dropped.
std::string SubjectLine(std::string_view text);

// Dropped files.
enum class DroppedKind { pellmar, text, other };
// Names ending in ".txt", in any case.
bool HasTextFileName(std::string_view path);
// The largest text file a drop reads.
constexpr uint64_t kMaxDroppedTextBytes = 4u * 1024u * 1024u;
// CR LF and LF become CR, as the program keeps text.
std::string ToCrLineEnds(std::string_view text);
