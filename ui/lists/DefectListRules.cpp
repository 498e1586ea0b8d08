/*
 * Decides which defects the list shows, where a defect goes in the sorted order and which commands
 * a selection allows, and tidies text for mail subjects and dropped files. Nothing is kept here
 * between calls: the results come from the arguments and from filters that must be prepared
 * beforehand, since neither visibility function prepares them. The test of one defect and the bulk
 * version apply the same steps in the same order (deletion, current filter, user) and have to
 * change together.
 */
#include "ui/lists/DefectListRules.h"

#include "foundation/RecordList.h"
#include "model/Defect.h"
#include "model/DefectVisibility.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "resources/CommandIds.h"

#include <algorithm>
#include <cctype>

bool DefectPassesList(const CDefect& defect, const CFilterBase* current, const CUser* user)
{
    if (defect.IsDeleted())
        return false;
    const uint32_t userId = user ? user->GetId() : 0;
    // Only an answer of 1 counts as a match; anything else hides the defect.
    if (current && current->Matches(defect, userId) != 1)
        return false;
    return !user || CDefectVisibility::PassesPrepared(*user, defect);
}

void KeepDefectsPassingList(std::vector<CDefect*>& defects, const CFilterBase* current, const CUser* user)
{
    // The entries are dereferenced unchecked, so none may be null. Going first, this hands the
    // filters only live defects.
    std::erase_if(defects, [](const CDefect* defect) { return defect->IsDeleted(); });
    if (current)
        KeepDefectsMatching(*current, user ? user->GetId() : 0, defects);
    if (user)
        CDefectVisibility::KeepPassingPrepared(*user, defects);
}

uint32_t FindSortedPlace(CRecordList& list, void* item, uint64_t* comparisons, uint32_t skip)
{
    const uint32_t count = list.GetCount() - (skip >= 1 && skip <= list.GetCount() ? 1 : 0);
    if (count == 0)
        return 1;
    // Maps a place in the shortened list to the real one: with 5 items and skip 2, count is 4 and
    // place 3 reads item 4.
    auto at = [&](int64_t i) { return list.ItemAt(uint32_t(skip && i >= skip ? i + 1 : i)); };
    // Only the sign of the comparison counts: a comparison may answer 2 for
    // "after" as well as 1.
    int64_t low = 1, high = count, middle = 1;
    int last = 0;
    while (low <= high) {
        middle = (low + high) / 2;
        last = list.CompareItems(item, at(middle));
        if (comparisons)
            ++*comparisons;
        if (last == 0)
            return uint32_t(middle);
        if (last > 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    // No equal item was met, so the last comparison decides the side. An item belonging between
    // the 3rd and 4th of 4 is tested against 2, 3 and 4; the last answer is negative, which gives
    // place 4.
    return uint32_t(last > 0 ? middle + 1 : middle);
}

bool DefectCommandAllowed(uint32_t commandId, const std::vector<SelectedDefect>& selection,
                          const std::function<bool(uint32_t)>& allowed, bool mailEnabled)
{
    // Both none_of and all_of hold for an empty range, so without this test the status rules would
    // pass with nothing selected.
    if (selection.empty())
        return false;
    // One defect can block the whole selection: with statuses 1 and 4 together, neither assigning
    // (none closed) nor reopening (every one closed) is allowed.
    auto none = [&](auto test) { return std::none_of(selection.begin(), selection.end(), test); };
    auto every = [&](auto test) { return std::all_of(selection.begin(), selection.end(), test); };
    auto closed = [](const SelectedDefect& d) { return IsClosedStatus(d.status); };
    auto fixedOrClosed = [](const SelectedDefect& d) { return d.status == 2 || IsClosedStatus(d.status); };
    switch (commandId) {
    case ID_VIEW_ITEM: return allowed(kPermViewDefects);
    case ID_EDIT_ITEM: return allowed(kPermEditDefects) && allowed(kPermViewDefects);
    case ID_DUPLICATE_ITEM: return allowed(kPermDuplicateDefects);
    case ID_DELETE_ITEM: return allowed(kPermDeleteDefects);
    case ID_MERGE_DEFECTS: return allowed(kPermMergeDefects);
    case ID_DEFECT_ASSIGN: return allowed(kPermAssignDefects) && none(closed);
    case ID_DEFECT_ESTIMATE: return allowed(kPermEstimateDefects) && none(fixedOrClosed);
    case ID_DEFECT_FIX: return allowed(kPermFixDefects) && none(fixedOrClosed);
    case ID_DEFECT_VERIFY:
        return allowed(kPermVerifyDefects) && every([](const SelectedDefect& d) { return d.status == 2; });
    case ID_DEFECT_CLOSE: return allowed(kPermCloseDefects) && none(closed);
    case ID_DEFECT_REOPEN: return allowed(kPermReopenDefects) && every(closed);
    case ID_DEFECT_RELEASE_NOTES: return allowed(kPermReleaseNotes);
    case ID_DEFECT_COMMENT: return allowed(kPermCommentDefects);
    case ID_ASSIGN_DEFECT_NUMBERS:
        return allowed(kPermNumberDefects) && every([](const SelectedDefect& d) { return d.number == 0; });
    case ID_RENUMBER_DEFECTS: return allowed(kPermRenumberDefects);
    case ID_EDIT_COPY: return true;
    case ID_REPLY_TO_SUBMITTER: return mailEnabled;
    default: return false;
    }
}

std::string SubjectLine(std::string_view text)
{
    std::string out;
    // No space replaces a dropped break, so "a\r\nb" becomes "ab".
    for (char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

bool HasTextFileName(std::string_view path)
{
    // On a shorter path the subtraction below would wrap and substr would throw.
    if (path.size() < 4)
        return false;
    std::string tail(path.substr(path.size() - 4));
    // tolower is undefined for negative values other than EOF, which bytes above 127 can be where
    // char is signed; hence the cast.
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".txt";
}

std::string ToCrLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is skipped; a lone CR stays. "a\r\nb\nc" becomes
        // "a\rb\rc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;  // the LF that follows gives the CR
        out.push_back(text[i] == '\n' ? '\r' : text[i]);
    }
    return out;
}
