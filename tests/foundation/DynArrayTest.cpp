/*
 * Exercises the growable array of fixed-size items, the list of record pointers built on it and
 * the cursor that walks an array. Positions count from 1; kLastPosition names the last item, or
 * the place behind it when inserting. Items go in and out by address, so the caller's variable
 * must have the item size. Searches and sorts compare through a replaceable comparison, a search
 * locks the array against changes, and cursors follow insertions, removals and the destruction of
 * their array.
 */
#include "foundation/DynArray.h"
#include "foundation/ItemArray.h"
#include "foundation/KeyComparator.h"
#include "foundation/RecordList.h"
#include "foundation/RecordListIterator.h"
#include "foundation/Status.h"
#include "platform/UserInterface.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Works only with 4-byte items, because the items are copied from the address of a uint32_t.
void Fill(CDynArray& array, std::initializer_list<uint32_t> ids)
{
    for (uint32_t id : ids)
        array.InsertItemsAt(1, kLastPosition, &id);
}

std::vector<uint32_t> Ids(CDynArray& array)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 1; i <= array.GetCount(); ++i) {
        uint32_t v = 0;
        EXPECT_TRUE(array.GetAt(i, &v));
        out.push_back(v);
    }
    return out;
}

// Installs a recording user interface for the test's lifetime.
class ScopedUi {
public:
    CRecordingUserInterface ui;
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

// Word comparator that calls a hook on every comparison.
class CHookComparator : public CUInt32KeyComparator {
public:
    explicit CHookComparator(std::function<void(uint32_t, uint32_t)> hook) : m_hook(std::move(hook)) {}
    // Copies the words out with memcpy, since a void pointer promises no alignment, and runs the
    // hook before the result exists, that is, in the middle of the caller's search or sort.
    int Compare(const void* a, const void* b, uint32_t sa, uint32_t sb) override
    {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        m_hook(x, y);
        return CUInt32KeyComparator::Compare(a, b, sa, sb);
    }
    // Goes through Compare above, so a search that asks only for equality runs the hook as well.
    bool Equal(const void* a, const void* b, uint32_t sa, uint32_t sb) override
    {
        return Compare(a, b, sa, sb) == 0;
    }

private:
    std::function<void(uint32_t, uint32_t)> m_hook;
};

}  // namespace

TEST(DynArray, LastPositionAndZero)
{
    CItemArray a;
    Fill(a, {10, 20, 30, 40});
    uint32_t v = 7;
    EXPECT_TRUE(a.GetAt(kLastPosition, &v));
    EXPECT_EQ(v, 40u);
    v = 7;
    EXPECT_FALSE(a.GetAt(0, &v));
    EXPECT_FALSE(a.GetAt(5, &v));
    EXPECT_EQ(v, 7u);  // untouched

    const uint32_t last = 99;
    EXPECT_TRUE(a.SetAt(kLastPosition, &last));
    EXPECT_FALSE(a.SetAt(0, &last));
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{10, 20, 30, 99}));

    const uint32_t first = 1, tail = 50;
    // Position 0 inserts at the front; the result is the index of the first new item, 1 here and 6
    // for the append to five items.
    EXPECT_EQ(a.InsertItemsAt(1, 0, &first), 1u);
    EXPECT_EQ(a.InsertItemsAt(1, kLastPosition, &tail), 6u);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{1, 10, 20, 30, 99, 50}));
}

TEST(DynArray, InsertClampsAndRemovalIsCut)
{
    CItemArray a;
    Fill(a, {1, 2, 3, 4});
    const uint32_t seven = 7;
    // Position 10 is clamped to 5, right behind the four items, and the one value is stored three
    // times.
    EXPECT_EQ(a.InsertItemsAt(3, 10, &seven), 5u);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{1, 2, 3, 4, 7, 7, 7}));
    EXPECT_EQ(a.InsertItemsAt(0, 1, &seven), 0u);

    CItemArray b;
    Fill(b, {1, 2, 3, 4});
    // Only items 3 and 4 exist from there on, so five asked for means two removed.
    b.RemoveItemsAt(5, 3);
    EXPECT_EQ(Ids(b), (std::vector<uint32_t>{1, 2}));
    b.RemoveItemsAt(1, 0);
    b.RemoveItemsAt(1, 3);
    EXPECT_EQ(b.GetCount(), 2u);
    b.RemoveItemsAt(1, kLastPosition);
    EXPECT_EQ(Ids(b), (std::vector<uint32_t>{1}));
}

TEST(DynArray, ReplaceSwapMoveAndRemoveItem)
{
    CItemArray a;
    Fill(a, {1, 2, 3, 4, 5});
    const uint32_t nine = 9;
    EXPECT_NE(a.ReplaceItemsAt(10, 4, &nine), 0u);  // cut at the end
    EXPECT_EQ(a.ReplaceItemsAt(1, 6, &nine), 0u);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{1, 2, 3, 9, 9}));
    a.SwapItems(1, kLastPosition);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{9, 2, 3, 9, 1}));
    // The target is the position after the move: 9 leaves place 1, the others close up, and it
    // ends at 4.
    a.MoveItem(1, 4);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{2, 3, 9, 9, 1}));
    a.MoveItem(5, 1);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{1, 2, 3, 9, 9}));
    a.MoveItem(2, 9);  // invalid: nothing
    const uint32_t three = 3;
    a.RemoveItem(&three);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{1, 2, 9, 9}));
    EXPECT_FALSE(a.IsSorted());
}

TEST(DynArray, KeepSortedIgnoresPositionAndRefusesReordering)
{
    CDynArray a(4, nullptr, true);
    for (uint32_t v : {30u, 10u, 20u, 40u})
        a.InsertItemsAt(1, 1, &v);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{10, 20, 30, 40}));
    // Either change would break the order that bisection relies on, so a keep-sorted array ignores
    // both.
    a.SwapItems(1, 4);
    a.MoveItem(1, 3);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{10, 20, 30, 40}));
    EXPECT_TRUE(a.IsSorted());

    const uint32_t probe = 30, absent = 25;
    EXPECT_EQ(a.FetchIndexOf(&probe), 3u);  // bisection
    EXPECT_EQ(a.FetchIndexOf(&absent), 0u);
    EXPECT_EQ(a.FindInsertIndex(&absent), 3u);
    EXPECT_EQ(a.FindInsertIndex(&probe), 3u);  // in front of the equal item

    const uint32_t five = 5;
    // 40 at position 4 is replaced by 5, which sorts to the front; the answer 1 is where it
    // landed, not where it was asked for.
    EXPECT_EQ(a.ReplaceItemsAt(1, 4, &five), 1u);  // re-placed in order
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{5, 10, 20, 30}));
    EXPECT_EQ(a.InsertItemsAt(1, 1, nullptr), 0u);  // no bytes, no sorted place
}

TEST(DynArray, ComparatorByItemSize)
{
    CItemArray words;
    EXPECT_EQ(words.GetComparator(), GetUInt32KeyComparator());
    CItemArray triples(3, 4);
    EXPECT_EQ(triples.GetComparator(), GetDefaultKeyComparator());
    const char a[3] = {'a', 'b', 'c'}, b[3] = {'a', 'b', 'd'};
    triples.InsertItemsAt(1, kLastPosition, a);
    triples.InsertItemsAt(1, kLastPosition, b);
    EXPECT_EQ(triples.FetchIndexOf(b), 2u);
    const char c[3] = {'a', 'b', 'e'};
    EXPECT_EQ(triples.FetchIndexOf(c), 0u);

    CKeyComparator* bytes = GetDefaultKeyComparator();
    EXPECT_LT(bytes->Compare("ab", "abc", 2, 3), 0);
    EXPECT_GT(bytes->Compare("\xff", "a", 1, 1), 0);  // unsigned bytes
    const uint32_t small = 1, big = 2;
    EXPECT_LT(GetUInt32KeyComparator()->Compare(&small, &big, 4, 4), 0);
}

TEST(DynArray, LockedArrayRefusesChangesFromInsideASearch)
{
    ScopedUi scoped;
    CDynArray* target = nullptr;
    // Captures target by reference because the array can only be built after its comparator;
    // target must be set before the first comparison.
    auto* hook = new CHookComparator([&](uint32_t, uint32_t) {
        const uint32_t v = 77;
        EXPECT_EQ(target->InsertItemsAt(1, 1, &v), 0u);
        target->RemoveItemsAt(1, 1);
    });
    CItemArray a(4, 0);
    CDynArray owned(4, hook, false);
    target = &owned;
    for (uint32_t v : {1u, 2u, 3u})
        owned.InsertItemsAt(1, kLastPosition, &v);
    const uint32_t probe = 3;
    // The hook tries an insertion and a removal on each comparison made here; both must be
    // refused, or the search would go on over moved items.
    EXPECT_EQ(owned.FetchIndexOf(&probe), 3u);
    EXPECT_EQ(Ids(owned), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(scoped.ui.Saw("Can't insert into a locked Array"));
    EXPECT_TRUE(scoped.ui.Saw("Can't remove from a locked Array"));
    EXPECT_EQ(scoped.ui.shown[0].icon, MsgIcon::exclamation);
    // The lock has to be gone once the search returns, or later changes would be refused too.
    EXPECT_FALSE(owned.IsLocked());

    scoped.ui.Clear();
    const uint32_t key = 2;
    EXPECT_EQ(a.FetchIndexOfKey(&key), 0u);  // empty: no search
    a.InsertItemsAt(1, 1, &key);
    // With an item present the key comparison is really called; it reports that it is not
    // implemented, and nothing is found.
    EXPECT_EQ(a.FetchIndexOfKey(&key), 0u);
    EXPECT_TRUE(scoped.ui.Saw("CompareToKey not implemented"));
}

TEST(DynArray, BlockThatCannotGrowThrowsStatusAndKeepsItems)
{
    CItemArray a;
    Fill(a, {1, 2});
    const uint32_t v = 5;
    try {
        // 2147483632 items of 4 bytes need 8589934528 bytes, more than a 32-bit size can hold. The
        // status is thrown as a plain uint32_t, and a catch clause for another integer type would
        // not match it.
        a.InsertItemsAt(0x7FFFFFF0, kLastPosition, &v);
        FAIL() << "no throw";
    } catch (uint32_t status) {
        EXPECT_EQ(status, kStatusVersion);
    }
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{1, 2}));
    EXPECT_THROW(a.Reserve(0xFFFFFFF0), uint32_t);
}

TEST(DynArray, AdoptedBlockAndExactData)
{
    // The array takes over this block of three items; the test neither frees it nor uses the
    // pointer after the constructor.
    auto* block = static_cast<uint32_t*>(std::malloc(12));
    block[0] = 3;
    block[1] = 1;
    block[2] = 2;
    CDynArray a(4, block, 12, nullptr, false, false);
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{3, 1, 2}));
    a.Sort();
    EXPECT_EQ(Ids(a), (std::vector<uint32_t>{1, 2, 3}));
    const uint32_t v = 4;
    a.InsertItemsAt(1, kLastPosition, &v);
    // Fetched after the insertion, because the fourth item does not fit in 12 bytes and growing
    // may move the block.
    uint32_t* data = reinterpret_cast<uint32_t*>(a.GetData());
    EXPECT_EQ(data[3], 4u);
}

TEST(DynArray, SortStartsWithGapFourOn36Items)
{
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    CDynArray a(4, new CHookComparator([&](uint32_t x, uint32_t y) { calls.emplace_back(x, y); }), false);
    for (uint32_t v = 36; v >= 1; --v)
        a.InsertItemsAt(1, kLastPosition, &v);
    calls.clear();
    a.Sort();
    // A first gap of 13 would have compared item 14 (23) with item 1 instead.
    ASSERT_FALSE(calls.empty());
    // Item 5 (32) against item 1 (36): gap 4.
    EXPECT_EQ(calls[0], std::make_pair(32u, 36u));
    std::vector<uint32_t> expected;
    for (uint32_t v = 1; v <= 36; ++v)
        expected.push_back(v);
    EXPECT_EQ(Ids(a), expected);
    EXPECT_TRUE(a.IsSorted());
}

namespace {

struct Rec {
    uint32_t key;
    uint32_t tag;
};

class CKeyedList : public CRecordList {
public:
    // Looks at the key only, so the tags reveal the order of equal keys. Subtracting would fail
    // for unsigned keys: 1 - 2 wraps to a large positive number.
    int CompareItems(void* a, void* b) override
    {
        const uint32_t x = static_cast<Rec*>(a)->key, y = static_cast<Rec*>(b)->key;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

std::vector<uint32_t> Tags(CRecordList& list)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 1; i <= list.GetCount(); ++i)
        out.push_back(static_cast<Rec*>(list.ItemAt(i))->tag);
    return out;
}

}  // namespace

TEST(RecordList, InsertSortedGoesAfterEqualsAndIndexOf)
{
    // The list stores pointers to these records, so they are declared first and outlive it.
    Rec recs[] = {{2, 1}, {1, 2}, {2, 3}, {3, 4}, {2, 5}, {0, 6}};
    CKeyedList list;
    EXPECT_EQ(list.GetItemSize(), sizeof(void*));
    // An empty list answers 0, while the filled list of six answers 7, one past the end, for a
    // record it lacks.
    EXPECT_EQ(list.IndexOf(&recs[0]), 0u);
    for (Rec& r : recs)
        list.InsertSorted(&r);
    EXPECT_EQ(Tags(list), (std::vector<uint32_t>{6, 2, 1, 3, 5, 4}));

    Rec absent{9, 9};
    EXPECT_EQ(list.IndexOf(&absent), 7u);
    EXPECT_EQ(list.IndexOf(&recs[3]), 6u);
    // Must not act on the 7 that IndexOf gives for an absent record.
    list.RemoveById(&absent);
    EXPECT_EQ(list.GetCount(), 6u);
    list.RemoveById(&recs[0]);
    EXPECT_EQ(Tags(list), (std::vector<uint32_t>{6, 2, 3, 5, 4}));
    EXPECT_EQ(list.ItemAt(0), nullptr);
    EXPECT_EQ(list.ItemAt(6), nullptr);
    EXPECT_EQ(list.ItemAt(kLastPosition), &recs[3]);
    // Found by reference equality through the pointer-width comparator.
    void* item = &recs[4];
    EXPECT_EQ(list.FetchIndexOf(&item), 4u);
}

TEST(RecordList, SortWithUsesGapsFourAndOne)
{
    Rec recs[10];
    CKeyedList list;
    for (uint32_t i = 0; i < 10; ++i) {
        recs[i] = {10 - i, i + 1};
        void* p = &recs[i];
        list.InsertItemsAt(1, kLastPosition, &p);
    }
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    struct Ctx {
        CKeyedList* list;
        std::vector<std::pair<uint32_t, uint32_t>>* calls;
    } ctx{&list, &calls};
    list.SortWith(
        [](void* a, void* b, void* c) {
            auto* x = static_cast<Ctx*>(c);
            x->calls->emplace_back(static_cast<Rec*>(a)->tag, static_cast<Rec*>(b)->tag);
            return x->list->CompareItems(a, b);
        },
        &ctx);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], std::make_pair(1u, 5u));  // gap 4, not 13
    EXPECT_EQ(Tags(list), (std::vector<uint32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Sorting by an outside comparison says nothing about the list's own order, so the sorted mark
    // stays off.
    EXPECT_FALSE(list.IsSorted());

    // Sort goes through CompareItems (one pass of gap 1 here: equal keys keep their order).
    Rec same[] = {{1, 1}, {0, 2}, {1, 3}, {0, 4}};
    CKeyedList two;
    for (Rec& r : same) {
        void* p = &r;
        two.InsertItemsAt(1, kLastPosition, &p);
    }
    two.Sort();
    EXPECT_EQ(Tags(two), (std::vector<uint32_t>{2, 4, 1, 3}));
}

TEST(RecordListIterator, WalksAndFollowsChanges)
{
    CItemArray a;
    Fill(a, {1, 2, 3, 4, 5});
    uint32_t v = 0;

    {  // current item removed: the next is the former item 4
        CRecordListIterator it(&a, 3);
        a.RemoveItemsAt(1, 3);
        EXPECT_FALSE(it.Current(&v));
        EXPECT_TRUE(it.Next(&v));
        EXPECT_EQ(v, 4u);
    }
    // The next blocks share b and see the changes made by the blocks before them.
    CItemArray b;
    Fill(b, {1, 2, 3, 4, 5});
    {  // an item before the cursor removed
        CRecordListIterator it(&b, 3);
        // Item 3 moves from place 3 to place 2 and the cursor has to move with it.
        b.RemoveItemsAt(1, 1);
        EXPECT_TRUE(it.Current(&v));
        EXPECT_EQ(v, 3u);
        EXPECT_TRUE(it.Next(&v));
        EXPECT_EQ(v, 4u);
    }
    {  // before the first item: a new item 1 comes first
        CRecordListIterator it(&b, 0);
        const uint32_t zero = 0;
        b.InsertItemsAt(1, 1, &zero);
        EXPECT_TRUE(it.Next(&v));
        EXPECT_EQ(v, 0u);
    }
    {  // insertion in front of the cursor keeps it on its item
        CRecordListIterator it(&b, 2);
        const uint32_t nine = 9;
        // b goes from {0, 2, 3, 4, 5} to {9, 9, 0, 2, 3, 4, 5}, so the cursor shifts from place 2
        // to 4.
        b.InsertItemsAt(2, 1, &nine);
        EXPECT_TRUE(it.Current(&v));
        EXPECT_EQ(v, 2u);
        EXPECT_TRUE(it.Next(&v));
        EXPECT_EQ(v, 3u);
    }
    {  // the removed range reaches the end
        CItemArray c;
        Fill(c, {1, 2, 3});
        CRecordListIterator it(&c, 2);
        c.RemoveItemsAt(5, 2);
        EXPECT_FALSE(it.Next(&v));
        // while removed, a later removal before next moves next back
        CItemArray d;
        Fill(d, {1, 2, 3, 4, 5});
        CRecordListIterator jt(&d, 3);
        d.RemoveItemsAt(1, 3);
        // d is down to {2, 4, 5}: the pending next item slid from place 3 to 2.
        d.RemoveItemsAt(1, 1);
        EXPECT_TRUE(jt.Next(&v));
        EXPECT_EQ(v, 4u);
    }
    {  // full walk, two cursors on one array
        CItemArray e;
        Fill(e, {1, 2, 3});
        // The first cursor starts in front of item 1, the second past the end, so its Next fails
        // at once.
        CRecordListIterator first(&e), second(&e, 0xFFFFFFFF);
        std::vector<uint32_t> seen;
        while (first.Next(&v))
            seen.push_back(v);
        EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_FALSE(second.Next(&v));
    }
}

TEST(RecordListIterator, DestroyedArrayDetachesCursor)
{
    auto array = std::make_unique<CItemArray>();
    const uint32_t one = 1;
    array->InsertItemsAt(1, 1, &one);
    auto outer = std::make_unique<CRecordListIterator>(array.get(), 1);
    {
        CRecordListIterator inner(array.get(), 0);
    }  // unlinks itself from the middle of the chain's life
    CRecordListIterator it(array.get(), 1);
    // Two cursors are still attached when the array dies; it must detach both, or their later
    // calls would reach freed memory.
    array.reset();
    uint32_t v = 5;
    EXPECT_TRUE(it.IsDetached());
    EXPECT_FALSE(it.Current(&v));
    EXPECT_FALSE(it.Next(&v));
    it.Seek(1);
    EXPECT_FALSE(it.Current(&v));
    EXPECT_EQ(v, 5u);
    outer.reset();  // touches nothing (ASan watches)
}
