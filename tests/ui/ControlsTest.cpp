// The shared controls: record pickers and their type-ahead field, the
// owner-drawn list boxes and the handle file.
#include "tests/ui/UiTestSupport.h"
#include "tests/support/RecordingUserInterface.h"

#include "foundation/RecordList.h"
#include "model/SystemConfig.h"
#include "ui/framework/HandleFile.h"
#include "ui/framework/ListBoxes.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"
#include "foundation/Dates.h"
#include "platform/UserInterface.h"
#include "tests/support/ServiceGuard.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// Records with names, kept by the test; a list that refers to them.
struct Named {
    // The records own the objects and list only points at them. Each sits behind its own
    // unique_ptr, so growth of the vector does not move a record and the pointers in list stay
    // good. Members end in reverse order, so list goes before the records it refers to.
    std::vector<std::unique_ptr<CSystemConfig>> records;
    CRecordList list;
    // A deleted record goes into the list like the others and only carries its flag, so leaving it
    // out is the work of the control under test. The returned pointer is valid as long as this
    // Named lives.
    CSystemConfig* Add(const char* name, uint32_t id, bool deleted = false)
    {
        auto r = std::make_unique<CSystemConfig>(nullptr);
        r->SetName(name);
        r->SetId(id);
        r->SetDeleted(deleted);
        void* item = r.get();
        // The list's item is the pointer itself, so the call gets the address of a local pointer
        // variable. Inserting at kLastPosition keeps the records in the order of the Add calls.
        list.InsertItemsAt(1, kLastPosition, &item, 0);
        records.push_back(std::move(r));
        return records.back().get();
    }
};

// Rows without a record, such as the "not set" row, are in the result too, so a comparison also
// checks where they stand.
std::vector<std::string> Items(const QComboBox& combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo.count(); ++i)
        items.push_back(combo.itemText(i).toStdString());
    return items;
}

}  // namespace

TEST(RecordCombo, OffersUndeletedRecordsAndKeepsAReferenceItDoesNotOffer)
{
    // Qt needs its application object before the first widget is made, so this comes ahead of
    // every control.
    EnsureApplication();
    Named n;
    n.Add("Alpha", 1);
    n.Add("Beta", 2, true);
    n.Add("Gamma", 3);
    CRecordCombo combo;
    combo.Fill(&n.list, true);
    EXPECT_EQ(Items(combo), (std::vector<std::string>{"<< not set >>", "Alpha", "Gamma"}));
    // The argument is a record id and not a row: Gamma has id 3 but stands at index 2, because
    // Beta is left out.
    combo.SelectById(3);
    EXPECT_EQ(combo.GetSelectedId(), 3u);
    // Id 0 means no record and selects the "not set" row at index 0.
    combo.SelectById(0);
    EXPECT_EQ(combo.GetSelectedId(), 0u);
    EXPECT_EQ(combo.currentIndex(), 0);

    // The deleted value still referred to by a record: shown, and read back.
    combo.SelectById(2);
    EXPECT_EQ(combo.currentText().toStdString(), "Beta");
    EXPECT_EQ(combo.GetSelectedId(), 2u);
    // No record has id 77, so no row is current. The id reads back as 0, just as for the "not set"
    // row; only currentIndex, -1 against 0, tells the two apart.
    combo.SelectById(77);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.GetSelectedId(), 0u);

    CRecordList empty;
    CRecordCombo none;
    // The row without a record is offered even when the list is empty, and the third argument
    // replaces its usual text.
    none.Fill(&empty, true, "Not Filtered");
    EXPECT_EQ(Items(none), (std::vector<std::string>{"Not Filtered"}));
    none.setCurrentIndex(0);
    EXPECT_EQ(none.GetSelectedRecord(), nullptr);
}

TEST(RecordCombo, SharedRecordsFollowTheirShareMode)
{
    EnsureApplication();
    Named n;
    n.Add("Public", 1);
    n.Add("Shared", 2);
    n.Add("Private, no owner", 3);
    n.Add("Private of 9", 4);
    n.Add("Unknown", 5);
    // Keyed by record id, each value is the share mode and then the owner. Id 5 is absent on
    // purpose, to take the path where nothing is known about a record.
    const std::map<uint32_t, std::pair<uint16_t, uint32_t>> sharing = {
        {1, {1, 9}}, {2, {2, 9}}, {3, {3, 0}}, {4, {3, 9}}};
    // Returning false leaves mode and owner unwritten, and the combo then leaves the record out,
    // as the missing "Unknown" row shows.
    CSharedRecordCombo combo([&](const CDBRecord& r, uint16_t& mode, uint32_t& owner) {
        auto it = sharing.find(r.GetId());
        if (it == sharing.end())
            return false;
        mode = it->second.first;
        owner = it->second.second;
        return true;
    });
    // No document, so no security object: public and shared records only.
    combo.Fill(&n.list, false);
    EXPECT_EQ(Items(combo), (std::vector<std::string>{"Public", "Shared"}));
}

TEST(TypeAhead, TypedTextCompletesToTheFirstLongerName)
{
    EnsureApplication();
    // High is the start of Highest, so the two show that a completion must be longer than what was
    // typed: "hi" gives High, but "high" goes on to Highest.
    Named n;
    n.Add("High", 1);
    n.Add("Highest", 2);
    n.Add("Low", 3);
    struct Case {
        bool restrict;
        const char* keys;  // '\b' is Backspace
        const char* text;
        // The completed tail is left selected, so the next key replaces it and typing goes on as
        // if it were not there.
        const char* selected;
    };
    // In "hx\b" the h completes to High, the x replaces the selected "igh" and gives "hx", and
    // Backspace leaves "h", which completes again. "highest" ends in lower case although "Highest"
    // was shown one key earlier, so the typed letters are kept apart from the completed name.
    const Case cases[] = {
        {false, "hi", "High", "gh"},
        {false, "high", "Highest", "est"},
        {false, "highest", "highest", ""},  // the whole name: no longer name, the typed text stays
        {false, "x", "x", ""},
        {false, "xy\b", "x", ""},
        {false, "x\b", "", ""},
        {false, "hx\b", "High", "igh"},
        {true, "lo", "Low", "w"},
        {true, "z", "", ""},               // refused
        {true, "hz", "High", "igh"},       // the z refused, the completion stays
    };
    for (const Case& c : cases) {
        // A new combo for each case, so that no typed text or selection carries over from the one
        // before.
        CRecordCombo combo;
        combo.setEditable(true);
        combo.Fill(&n.list, false, nullptr, c.restrict);
        ASSERT_NE(combo.TypeAhead(), nullptr);
        // Each case starts with no current row and an empty field, whatever Fill selected.
        combo.setCurrentIndex(-1);
        combo.TypeAhead()->clear();
        // Keys go in one at a time, so each is completed or refused before the next arrives.
        // Backspace needs a key click of its own, since it is not text to insert.
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '\b')
                QTest::keyClick(combo.TypeAhead(), Qt::Key_Backspace);
            else
                QTest::keyClicks(combo.TypeAhead(), QString(QChar(*k)));
        }
        EXPECT_EQ(combo.TypeAhead()->text().toStdString(), c.text) << c.keys;
        EXPECT_EQ(combo.TypeAhead()->selectedText().toStdString(), c.selected) << c.keys;
    }
    // The typed text is bounded.
    CRecordCombo combo;
    combo.setEditable(true);
    combo.Fill(&n.list, false, nullptr, false);
    // No name begins with q and the field is not restricted, so nothing completes or refuses the
    // text and only the limit can cut the 200 characters.
    QTest::keyClicks(combo.TypeAhead(), QString(200, QLatin1Char('q')));
    EXPECT_EQ(combo.TypeAhead()->text().size(), kTypeAheadMax);
}

TEST(ListBoxes, RowsMoveBetweenListsWithOneOwner)
{
    EnsureApplication();
    Named n;
    n.Add("Alpha", 1);
    n.Add("Gamma", 3);
    // The lower-case name is deliberate: by character code "beta" would sort after "Gamma", so its
    // place in the middle shows that case is ignored.
    CSystemConfig* beta = n.Add("beta", 2);
    CItemToTrackListbox available, chosen;
    // The tester checks the model at every change it announces, and in Fatal mode a broken rule
    // ends the run at the change that caused it.
    QAbstractItemModelTester tester(available.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    CRecordList first;
    // Only Alpha and Gamma go in here; beta is added later, to test the sorted insertion.
    for (int i = 0; i < 2; ++i) {
        void* item = n.records[size_t(i)].get();
        first.InsertItemsAt(1, kLastPosition, &item, 0);
    }
    available.Fill(&first);
    available.AddItem(beta);
    EXPECT_EQ(available.GetItemName(2), "beta") << "between Alpha and Gamma";
    // Rows count from 1, so 0 means that nothing is selected.
    EXPECT_EQ(available.GetFirstSelected(), 0);
    EXPECT_EQ(available.GetLastSelected(), 0);

    // Rows 1 and 3 are marked and row 2 is not, so first and last must come from the ends of a
    // selection with a gap.
    available.SetItemMark(1, 1);
    available.SetItemMark(3, 1);
    EXPECT_EQ(available.GetFirstSelected(), 1);
    EXPECT_EQ(available.GetLastSelected(), 3);
    // Alpha moves to the other list; it is freed once, with that list.
    chosen.CAdvListbox::AddItem(available.TakeItem(1));
    // Taking Alpha moved beta up to row 1, so the same number now takes beta. Inserted at 1 it
    // stands before Alpha, and Gamma alone stays behind.
    chosen.InsertItem(1, available.TakeItem(1));
    EXPECT_EQ(available.GetCount(), 1);
    EXPECT_EQ(chosen.GetItemName(1), "beta");
    EXPECT_EQ(chosen.GetItemRecord(2), n.records[0].get());
    // A row past the end gives null.
    EXPECT_EQ(chosen.GetItemRecord(3), nullptr);
    chosen.RemoveItem(beta);
    EXPECT_EQ(chosen.GetCount(), 1);
}

TEST(ListBoxes, CheckableListTogglesOnPressWithoutSelecting)
{
    EnsureApplication();
    Named n;
    n.Add("Gone", 5, true);
    CCheckableItemList onlyDeleted;
    // The deleted record is not offered, so the single row is the "not set" one that the last
    // argument asks for. It has no record and is reported as id 0.
    onlyDeleted.Fill(&n.list, false, true);
    ASSERT_EQ(onlyDeleted.GetCount(), 1);
    EXPECT_EQ(onlyDeleted.GetItemText(1), "<<not set>>");
    EXPECT_EQ(onlyDeleted.GetCheckedIds(), std::vector<uint32_t>{});
    EXPECT_EQ(onlyDeleted.GetUncheckedIds(), std::vector<uint32_t>{0});

    n.Add("One", 1);
    n.Add("Two", 2);
    CCheckableItemList list;
    QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The list now holds Gone, One and Two. Gone is left out, so One is row 1 and Two is row 2.
    list.Fill(&n.list, false, false);
    list.resize(200, 200);
    list.show();
    // The clicks below are aimed by row geometry, so the window must be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // The model counts rows from 0 and the list from 1: index 1 here is row 2, the record with id
    // 2.
    const QRect second = list.visualRect(list.model()->index(1, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(list.IsChecked(2));
    EXPECT_FALSE(list.HasSelection());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(5, 190));  // below the rows
    EXPECT_EQ(list.GetCheckedIds(), std::vector<uint32_t>{2});
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_FALSE(list.IsChecked(2));

    // The set given replaces the earlier one: {1} leaves only One checked and an empty set checks
    // nothing. UncheckIds is the mirror image, so an empty set there leaves every row checked.
    list.CheckIds({1});
    EXPECT_EQ(list.GetCheckedIds(), std::vector<uint32_t>{1});
    list.CheckIds({});
    EXPECT_EQ(list.GetCheckedIds(), std::vector<uint32_t>{});
    list.UncheckIds({});
    EXPECT_EQ(list.GetUncheckedIds(), std::vector<uint32_t>{});
    list.UncheckIds({2});
    EXPECT_EQ(list.GetUncheckedIds(), std::vector<uint32_t>{2});
}

TEST(HandleFile, GrowsInStepsZeroFillsGapsAndRefusesOverflow)
{
    CHandleFile file(1024);
    const char one = 'x';
    file.Write(&one, 1);
    // Together with the first byte this makes 1501, which needs two steps of 1024 and so 2048
    // allocated bytes.
    std::vector<char> more(1500, 'y');
    file.Write(more.data(), uint32_t(more.size()));
    EXPECT_EQ(file.AllocatedSize(), 2048u);
    EXPECT_EQ(file.GetLength(), 1501u);
    char buffer[8];
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u) << "at the end";
    EXPECT_THROW(file.Seek(-1, CFile::begin), CFileException);

    // A shorter length, then a write past the end: the gap reads as zeros,
    // not as what was there before.
    file.SetLength(4);
    // Seeking past the end is allowed. Offsets 4 to 9 held 'y' before the file was cut, and the
    // later write has to clear them.
    file.Seek(10, CFile::begin);
    file.Write("ab", 2);
    file.SeekToBegin();
    char all[12];
    ASSERT_EQ(file.Read(all, sizeof all), 12u);
    EXPECT_EQ(std::memcmp(all, "xyyy\0\0\0\0\0\0ab", 12), 0);
    // Growing by SetLength clears the new bytes too; offsets 12 to 19 also held 'y' once.
    file.SetLength(20);
    file.Seek(12, CFile::begin);
    ASSERT_EQ(file.Read(all, 8), 8u);
    EXPECT_EQ(std::memcmp(all, "\0\0\0\0\0\0\0\0", 8), 0);

    // Positions near 4 GB: the sum is checked before anything is allocated.
    file.Seek(0xFFFFFFFF, CFile::begin);
    // In 32 bits the end of this write would wrap round to 2 and seem to fit. The refused write
    // leaves the length at 20.
    EXPECT_THROW(file.Write("abc", 3), std::bad_alloc);
    EXPECT_EQ(file.GetLength(), 20u);

    // The bytes handed out are as many as the length, not the allocation, and the file is empty
    // afterwards.
    const QByteArray bytes = file.Detach();
    EXPECT_EQ(bytes.size(), 20);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.AllocatedSize(), 0u);

    // With a step of 0 the file cannot grow, so even one byte is refused.
    CHandleFile stepless(0);
    EXPECT_THROW(stepless.Write("a", 1), std::bad_alloc);
}

TEST(SmallControls, DateFieldIconButtonAndStatusBox)
{
    EnsureApplication();
    CDateEdit date;
    // An empty field reads as 0xFFFFFFFF, the value for no date; setting that value empties the
    // field, and text that is no date reads back the same.
    EXPECT_EQ(date.GetDate(), 0xFFFFFFFFu);
    std::string shown;
    // The field holds a day without a time, so the moment goes through its text form once to get a
    // value that can survive the round trip.
    FormatDate(3792528000u, false, shown);
    const uint32_t day = ParseDate(shown);  // midnight of that day
    ASSERT_NE(day, 0xFFFFFFFFu);
    date.SetDate(day);
    EXPECT_FALSE(date.text().isEmpty());
    EXPECT_EQ(date.GetDate(), day);
    date.SetDate(0xFFFFFFFF);
    EXPECT_TRUE(date.text().isEmpty());
    date.setText("no date");
    EXPECT_EQ(date.GetDate(), 0xFFFFFFFFu);

    CIconButton button("Add");
    EXPECT_TRUE(button.SetIcon(161));
    EXPECT_FALSE(button.icon().isNull());
    // An unknown icon is refused and also removes the one shown before.
    EXPECT_FALSE(button.SetIcon(9999));
    EXPECT_TRUE(button.icon().isNull());

    CRecordingUserInterface ui;
    // Declared after ui, so the guard ends first, while the object it installed still exists.
    CServiceGuard userInterfaceGuard(SetUserInterface, &ui);
    // Id 0 stands for no box; the count of one open box below shows that this call opened none.
    SetStatusMessage(0, "nothing");
    const StatusBoxId box = ShowStatusMessage("Sorting...");
    SetStatusMessage(box, "Printing...");
    EXPECT_EQ(ui.openStatusBoxes[box], "Printing...");
    EXPECT_EQ(ui.openStatusBoxes.size(), 1u);
    UI().DestroyStatusBox(box);
}

TEST(SmallControls, DraggingTheHandleMovesARowOnePlacePerRow)
{
    EnsureApplication();
    // The table works on this vector through the pointer and a drag reorders it directly, so it is
    // declared first and outlives the table.
    std::vector<std::string> rows = {"one", "two", "three", "four", "five"};
    CDraggableStringTable table;
    table.SetStrings(&rows);
    table.resize(200, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // The row counts from 0 and the point lies at its middle height. An x of 5 falls on the handle
    // and 60 beside it.
    auto at = [&](int row, int x) { return QPoint(x, table.visualRect(table.model()->index(row, 0)).center().y()); };

    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, at(0, 5));
    EXPECT_TRUE(table.IsDragging());
    QTest::mouseMove(table.viewport(), at(3, 5));
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, at(3, 5));
    EXPECT_FALSE(table.IsDragging());
    // The row goes from place 0 to 3 and the three it passes each move up one; a swap would have
    // put "four" first.
    EXPECT_EQ(rows, (std::vector<std::string>{"two", "three", "four", "one", "five"}));
    EXPECT_EQ(table.GetFirstSelected(), 0);

    // Outside the handle a press selects and drags nothing.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, at(1, 60));
    EXPECT_FALSE(table.IsDragging());
    EXPECT_EQ(table.GetFirstSelected(), 2);
    EXPECT_EQ(rows[1], "three");
}
