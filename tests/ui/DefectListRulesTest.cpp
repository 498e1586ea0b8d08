// The defect list's decisions without a window: the sorted place of a
// changed defect, the enable rules of its commands, merge targets and the
// text rules of replies and drops.
#include "foundation/RecordList.h"
#include "resources/CommandIds.h"
#include "ui/lists/DefectListRules.h"

#include <gtest/gtest.h>

#include <set>
#include <iterator>

namespace {

// Integers as items; the comparison answers 2 and -5 instead of 1 and -1,
// as a comparison of the list may.
class CWideComparisonList : public CRecordList {
public:
    // The pointers carry plain integers and are never followed. Only the sign of the answer has a
    // meaning, so a search that tests for 1 or -1 fails here.
    int CompareItems(void* a, void* b) override
    {
        ++compared;
        const auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
        return x == y ? 0 : x > y ? 2 : -5;
    }
    // Appends without sorting, so callers must add in ascending order for a search to make sense.
    void Add(intptr_t v)
    {
        void* item = reinterpret_cast<void*>(v);
        InsertItemsAt(1, kLastPosition, &item, 0);
    }
    uint64_t compared = 0;
};

}  // namespace

TEST(DefectListRules, SortedPlaceUsesTheSignOfTheComparisonAndHalves)
{
    struct Case {
        std::vector<intptr_t> list;
        intptr_t item;
        // Places count from 1, and an item greater than all others gets the count plus one: 35
        // into three rows gives 4.
        uint32_t place;
    } cases[] = {
        {{}, 5, 1},
        {{10}, 5, 1},
        {{10}, 15, 2},
        {{10, 20, 30}, 25, 3},
        {{10, 20, 30}, 35, 4},
        {{10, 20, 30}, 5, 1},
        {{10, 20, 30, 40}, 20, 2},
        {{10, 20, 30, 40, 50, 60, 70}, 65, 7},
    };
    for (const Case& c : cases) {
        CWideComparisonList list;
        for (intptr_t v : c.list)
            list.Add(v);
        uint64_t comparisons = 0;
        EXPECT_EQ(FindSortedPlace(list, reinterpret_cast<void*>(c.item), &comparisons), c.place)
            << c.item << " into " << c.list.size();
    }
    // Searched past the item's own row: the place in the list without it.
    CWideComparisonList moved;
    for (intptr_t v : {10, 20, 30, 40})
        moved.Add(v);
    // The last argument is a row to pass over, here the changed item's own. Without row 1 the list
    // is 20, 30, 40, so 35 goes to place 3, not 4.
    EXPECT_EQ(FindSortedPlace(moved, reinterpret_cast<void*>(intptr_t(35)), nullptr, 1), 3u);
    EXPECT_EQ(FindSortedPlace(moved, reinterpret_cast<void*>(intptr_t(5)), nullptr, 4), 1u);
    EXPECT_EQ(FindSortedPlace(moved, reinterpret_cast<void*>(intptr_t(22)), nullptr, 2), 2u);
    CWideComparisonList single;
    single.Add(10);
    // With its only row passed over the list counts as empty, and the place is 1 whatever the
    // value.
    EXPECT_EQ(FindSortedPlace(single, reinterpret_cast<void*>(intptr_t(99)), nullptr, 1), 1u);

    // 50,000 rows: a place costs about 16 comparisons, never a walk.
    CWideComparisonList big;
    std::vector<void*> items;
    for (intptr_t v = 1; v <= 50000; ++v)
        items.push_back(reinterpret_cast<void*>(v * 2));
    // One call makes all the rows, and the loop then gives each its own value.
    big.InsertItemsAt(uint32_t(items.size()), 1, items.data(), 0);
    for (uint32_t i = 1; i <= items.size(); ++i)
        big.SetItemAt(i, items[i - 1]);
    uint64_t comparisons = 0;
    // Row n holds 2n, so 777 falls between 776 in row 388 and 778 in row 389. Halving 50,000 rows
    // takes about 16 steps, and the limit allows one more.
    EXPECT_EQ(FindSortedPlace(big, reinterpret_cast<void*>(intptr_t(777)), &comparisons), 389u);
    EXPECT_LE(comparisons, 17u);
}

TEST(DefectListRules, CommandsFollowPermissionAndTheStatusesSelected)
{
    std::set<uint32_t> denied;
    // The set is captured by reference, so changing denied between calls changes the answers of
    // the same function.
    auto allowed = [&](uint32_t p) { return !denied.count(p); };
    // Each pair is a status and a defect number, with 0 for no number. Statuses 1 and 6 both count
    // as open, and 4 and 5 both as closed.
    const std::vector<SelectedDefect> open = {{1, 5}, {6, 7}};
    const std::vector<SelectedDefect> openAndFixed = {{1, 5}, {2, 6}};
    const std::vector<SelectedDefect> fixed = {{2, 5}, {2, 0}};
    const std::vector<SelectedDefect> closed = {{4, 5}, {5, 6}};
    const std::vector<SelectedDefect> openAndClosed = {{1, 5}, {5, 6}};
    const std::vector<SelectedDefect> unnumbered = {{1, 0}, {2, 0}};
    struct Case {
        uint32_t command;
        const std::vector<SelectedDefect>* selection;
        bool enabled;
        // It is 0 where the selection already disables the command and no permission needs trying.
        uint32_t permission;  // the one that, denied, disables it
    } cases[] = {
        {ID_DEFECT_ASSIGN, &openAndFixed, true, 31},
        {ID_DEFECT_ASSIGN, &openAndClosed, false, 0},
        {ID_DEFECT_ESTIMATE, &open, true, 40},
        {ID_DEFECT_ESTIMATE, &openAndFixed, false, 0},
        {ID_DEFECT_FIX, &open, true, 32},
        {ID_DEFECT_FIX, &openAndFixed, false, 0},
        {ID_DEFECT_FIX, &closed, false, 0},
        {ID_DEFECT_VERIFY, &fixed, true, 33},
        {ID_DEFECT_VERIFY, &openAndFixed, false, 0},
        {ID_DEFECT_CLOSE, &openAndFixed, true, 34},
        {ID_DEFECT_CLOSE, &openAndClosed, false, 0},
        {ID_DEFECT_REOPEN, &closed, true, 35},
        {ID_DEFECT_REOPEN, &openAndClosed, false, 0},
        {ID_DEFECT_RELEASE_NOTES, &closed, true, 46},
        {ID_DEFECT_COMMENT, &openAndClosed, true, 41},
        {ID_ASSIGN_DEFECT_NUMBERS, &unnumbered, true, 62},
        {ID_ASSIGN_DEFECT_NUMBERS, &fixed, false, 0},
        {ID_RENUMBER_DEFECTS, &open, true, 63},
        {ID_MERGE_DEFECTS, &open, true, 47},
        {ID_DUPLICATE_ITEM, &open, true, 49},
        {ID_DELETE_ITEM, &closed, true, 4},
        {ID_EDIT_ITEM, &closed, true, 3},
        {ID_VIEW_ITEM, &closed, true, 2},
    };
    const std::vector<SelectedDefect> none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A permission denied for the case before would otherwise disable this one too.
        denied.clear();
        EXPECT_EQ(DefectCommandAllowed(c.command, *c.selection, allowed, true), c.enabled);
        // An empty selection disables each command in the table, even with every permission
        // granted.
        EXPECT_FALSE(DefectCommandAllowed(c.command, none, allowed, true));
        if (c.permission) {
            denied.insert(c.permission);
            EXPECT_FALSE(DefectCommandAllowed(c.command, *c.selection, allowed, true));
        }
    }
    EXPECT_TRUE(DefectCommandAllowed(ID_REPLY_TO_SUBMITTER, open, allowed, true));
    // The last argument alone makes the difference here: selection and permissions are the same as
    // in the line above.
    EXPECT_FALSE(DefectCommandAllowed(ID_REPLY_TO_SUBMITTER, open, allowed, false));
}

TEST(DefectListRules, TextRulesOfRepliesAndDrops)
{
    // A line break would start a new header line in a mail, so both characters are dropped and the
    // text after them stays part of the subject.
    EXPECT_EQ(SubjectLine("Re: Crash\r\nBcc: x@y"), "Re: CrashBcc: x@y");
    struct Name {
        const char* path;
        // Only the last extension counts and its case does not matter: "a.txt.doc" is refused, as
        // is "txt" without a dot.
        bool text;
    } names[] = {{"/m/a.txt", true}, {"/m/A.TXT", true}, {"/m/a.Txt", true}, {"/m/a.txt.doc", false},
                 {"/m/txt", false},  {"/m/.txtx", false}, {"a.tx", false}};
    for (const Name& n : names)
        EXPECT_EQ(HasTextFileName(n.path), n.text) << n.path;
    // A CR LF pair becomes one CR and not two, while a lone LF or CR becomes one each.
    EXPECT_EQ(ToCrLineEnds("a\r\nb\nc\rd\r\n"), "a\rb\rc\rd\r");
}
