// Merging defects: the kept defect (the lowest number), what it takes
// from the others, the order of the writes (the kept one first, then the
// deletions), the notice and its mail.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CDBDoc;
class CDefect;

// The merge target among the numbers in selection order: the lowest
// number that is not 0, the first on ties; 0-based index; an unnumbered
// defect only when every one is. -1 for an empty list.
int ChooseMergeTarget(const std::vector<uint32_t>& numbers);

// What merging asks of the window that runs it: review opens the kept
// defect in an editor when the user wants to review conflicting fields.
struct MergeSteps {
    std::function<void(CDefect& target)> review;
};

// Merges the defects (two or more, in selection order) into the one with
// the lowest number after asking; refuses the whole merge when one is in
// use here or by another user. After the question every defect is locked
// and read again (one deleted meanwhile leaves the merge). The kept defect
// is written first: when that fails, nothing is deleted.
void MergeDefects(CDBDoc& doc, const std::vector<CDefect*>& defects, const MergeSteps& steps);
