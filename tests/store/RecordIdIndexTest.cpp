// FindById answers from an index by id; whatever happens to the list or to
// the ids of its records, it must answer what a search in list order
// answers: the first record with the id, or none.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "store/FourCC.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

namespace {

// The engine files records under this kind, so the table, the fixture and the second engine must
// all use the same one.
constexpr uint32_t kKind = FourCC("test");

// A record whose image is its number.
class CNumbered : public CDBRecord {
public:
    explicit CNumbered(int32_t n = 0) : CDBRecord(nullptr), number(n) {}
    void Write(CFile& file) const override
    {
        // Four bytes, high byte first: 30 is stored as 00 00 00 1E.
        uint8_t bytes[4];
        StoreBig32(bytes, uint32_t(number));
        file.Write(bytes, 4);
    }
    void Read(CFile& file) override
    {
        uint8_t bytes[4];
        // A short read throws before number is touched, so a truncated image does not leave a
        // half-read value.
        if (file.Read(bytes, 4) != 4)
            throw uint32_t(1);
        number = int32_t(LoadBig32(bytes));
    }
    bool SaveToBuffer(std::vector<uint8_t>& image) const override
    {
        CMemFile file;
        Write(file);
        image = file.Detach();
        return true;
    }
    int32_t number;
};

class CNumberedTable : public CDBRecordList {
public:
    CNumberedTable() : CDBRecordList(kKind, nullptr) { SetPrimarySortField(1); }
    CDBRecord* CreateRecordFromData(const uint8_t* data, uint32_t size) override
    {
        // Read can throw on a short image; the unique_ptr then frees the record. Release hands it
        // to the caller only once it is filled.
        auto record = std::make_unique<CNumbered>();
        CMemFile file(data, size);
        record->Read(file);
        return record.release();
    }
    // Ignores the field number, so whichever field is chosen sorts by number. The casts require
    // that the table holds CNumbered records only.
    int CompareField(uint16_t, CDBRecord* a, CDBRecord* b) override
    {
        const int32_t x = static_cast<CNumbered*>(a)->number;
        const int32_t y = static_cast<CNumbered*>(b)->number;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

// The answer of a search in list order.
CDBRecord* Expected(CDBRecordList& list, uint32_t id)
{
    for (uint32_t i = 1; i <= list.GetCount(); ++i) {
        if (list.RecordAt(i)->GetId() == id)
            return list.RecordAt(i);
    }
    return nullptr;
}

void ExpectLookUpsRight(CDBRecordList& list, const std::string& step)
{
    for (uint32_t id = 0; id <= 12; ++id)
        EXPECT_EQ(list.FindById(id), Expected(list, id)) << step << ", id " << id;
    EXPECT_EQ(list.FindById(0xFFFFFFFF), nullptr) << step;
}

}  // namespace

TEST(RecordIdIndex, FollowsEveryChangeOfTheListAndOfTheIds)
{
    CNumberedTable list;
    // The records vector owns the records, so the list must not delete them.
    list.SetOwnsRecords(false);
    std::vector<std::unique_ptr<CNumbered>> records;
    auto make = [&](uint32_t id) {
        // The number falls as the id rises (id 1 gets 99, id 5 gets 95), so sorting really does
        // reorder the list.
        records.push_back(std::make_unique<CNumbered>(int32_t(100 - id)));
        records.back()->SetId(id);
        return static_cast<void*>(records.back().get());
    };
    ExpectLookUpsRight(list, "empty");
    for (uint32_t id = 1; id <= 5; ++id) {
        void* item = make(id);
        list.InsertItemsAt(1, kLastPosition, &item, 0);
    }
    void* spare = make(3);  // a second record with id 3
    void* other = make(9);

    // Each step starts from the list the one before left, so their order matters. The ids begin as
    // 1 2 3 4 5; the duplicate makes 1 2 3 4 5 3, the move 3 1 2 3 4 5 and the swap 5 1 2 3 4 3. A
    // make call inside a step may regrow the vector, but the records themselves stay where they
    // are.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"appended", [] {}},
        {"duplicate id after the first", [&] { list.InsertItemsAt(1, kLastPosition, &spare, 0); }},
        {"moved before it", [&] { list.MoveItem(list.GetCount(), 1); }},
        {"swapped back", [&] { list.SwapItems(1, list.GetCount()); }},
        {"first of the two removed", [&] { list.RemoveItemsAt(1, 3); }},
        {"replaced in place", [&] { list.SetItemAt(2, other); }},
        {"id changed in the list", [&] { list.RecordAt(1)->SetId(11); }},
        {"id changed to an absent one", [&] { list.RecordAt(3)->SetId(12); }},
        {"an earlier record takes the id of a later one",
         [&] { list.RecordAt(1)->SetId(list.RecordAt(list.GetCount())->GetId()); }},
        {"sorted", [&] { list.Sort(); }},
        {"sorted insert", [&] { list.InsertSorted(make(7)); }},
        {"removed by reference", [&] { list.RemoveById(list.RecordAt(2)); }},
        {"emptied", [&] { list.RemoveItemsAt(list.GetCount(), 1); }},
        {"filled again", [&] {
             // Inserting at position 1 reverses the order of the vector and brings back records
             // that earlier steps took out.
             for (auto& record : records) {
                 void* item = record.get();
                 list.InsertItemsAt(1, 1, &item, 0);
             }
         }},
    };
    for (const auto& [name, step] : steps) {
        // Lookups follow each step, so the next change meets an index that has already been used
        // and could go stale.
        step();
        ExpectLookUpsRight(list, name);
    }
}

TEST(RecordIdIndex, SetIdGivesAnEarlierRecordTheIdOfALaterOne)
{
    CNumberedTable list;
    list.SetOwnsRecords(false);
    CNumbered first(1);
    CNumbered later(2);
    first.SetId(4);
    later.SetId(8);
    for (void* item : {static_cast<void*>(&first), static_cast<void*>(&later)})
        list.InsertItemsAt(1, kLastPosition, &item, 0);
    // This lookup lets the index answer 8 with the later record, which the SetId below must then
    // overturn.
    ASSERT_EQ(list.FindById(8), &later);
    first.SetId(8);
    EXPECT_EQ(list.FindById(8), &first);
    EXPECT_EQ(list.FindById(4), nullptr);
    later.SetId(4);
    EXPECT_EQ(list.FindById(4), &later);
    EXPECT_EQ(list.FindById(8), &first);

    // Records and lists outlive each other freely.
    {
        CNumbered gone(3);
        gone.SetId(5);
        void* item = &gone;
        list.InsertItemsAt(1, 1, &item, 0);
        EXPECT_EQ(list.FindById(5), &gone);
        // The list does not own this record, so it has to be taken out before the record goes out
        // of scope.
        list.RemoveItemsAt(1, 1);
    }
    EXPECT_EQ(list.FindById(5), nullptr);
    {
        CNumberedTable other;
        other.SetOwnsRecords(false);
        // One record in two lists: when the second list dies, the first must still learn of the
        // SetId below.
        void* item = &first;
        other.InsertItemsAt(1, 1, &item, 0);
        EXPECT_EQ(other.FindById(8), &first);
    }
    first.SetId(6);
    EXPECT_EQ(list.FindById(6), &first);
    EXPECT_EQ(list.FindById(8), nullptr);
}

TEST(RecordIdIndex, CopiesFindTheSharedRecords)
{
    CNumberedTable list;
    for (uint32_t id = 1; id <= 4; ++id) {
        auto* record = new CNumbered(int32_t(id));
        record->SetId(id);
        void* item = record;
        list.InsertItemsAt(1, kLastPosition, &item, 0);
    }
    std::unique_ptr<CDBRecordList> copy(list.Copy());
    for (uint32_t id = 1; id <= 4; ++id)
        EXPECT_EQ(copy->FindById(id), list.FindById(id));
    list.RemoveItemsAt(1, 1);  // the copy still holds it
    EXPECT_EQ(list.FindById(1), nullptr);
    EXPECT_NE(copy->FindById(1), nullptr);
    // GetItemPtr gives the address of a slot, which is the form InsertItemsAt takes. Putting the
    // record back leaves both lists with all four at the end.
    list.InsertItemsAt(1, 1, copy->GetItemPtr(1), 0);
}

// Through the engine: stored, loaded, reloaded and deleted records.
class RecordIdIndexFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.File("project.ovr");
        {
            CDBEngine creator;
            ASSERT_EQ(creator.Create(m_path, 1), 0u);
            ASSERT_EQ(creator.AddTable(kKind), 0u);
            creator.Close();
        }
        ASSERT_EQ(m_engine.Open(m_path), 0u);
        m_table.SetEngine(&m_engine);
    }

    // The guards come last so that they are destroyed first, taking the clock and user interface
    // out of service while both still exist. The directory comes first and so outlasts the engine
    // that has a file open in it.
    CTempDir m_dir;
    std::string m_path;
    CManualClock m_clock;
    CRecordingUserInterface m_ui;
    CDBEngine m_engine;
    CNumberedTable m_table;
    CServiceGuard<IClock> m_clockGuard{SetClock, &m_clock};
    CServiceGuard<IUserInterface> m_uiGuard{SetUserInterface, &m_ui};
};

TEST_F(RecordIdIndexFile, AddLoadReloadAndDelete)
{
    std::vector<CNumbered*> added;
    for (int32_t n : {30, 10, 20}) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        auto* record = new CNumbered(n);
        ASSERT_EQ(m_table.AddRecord(record), dbOK);
        added.push_back(record);
    }
    ExpectLookUpsRight(m_table, "added");
    for (CNumbered* record : added)
        EXPECT_EQ(m_table.FindById(record->GetId()), record);

    uint32_t id = 0;
    {
        // A second engine writes to the same file without the table knowing: it adds 5 and turns
        // the stored 10 into 40. The table's own objects stay as they were until loaded or
        // reloaded.
        CDBEngine other;
        ASSERT_EQ(other.Open(m_path), 0u);
        std::vector<uint8_t> image;
        CNumbered(5).SaveToBuffer(image);
        ASSERT_EQ(other.AddRecord(kKind, image, id), 0u);
        EXPECT_EQ(m_table.FindById(id), nullptr);  // not loaded yet
        image.clear();
        CNumbered(40).SaveToBuffer(image);
        ASSERT_EQ(other.UpdateRecord(kKind, added[1]->GetId(), image), 0u);
    }
    CDBRecord* loaded = m_table.LoadRecord(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(m_table.FindById(id), loaded);

    m_table.ReloadRecord(added[1]);  // now 40: sorts last
    // The same object is refilled in place; 40 now comes after 5, 20 and 30.
    EXPECT_EQ(m_table.RecordAt(m_table.GetCount()), added[1]);
    ExpectLookUpsRight(m_table, "reloaded");

    // With false the record leaves the table but the object is not freed, so its id can still be
    // read and the test deletes it.
    ASSERT_EQ(m_table.DeleteRecord(added[0], false), dbOK);
    EXPECT_EQ(m_table.FindById(added[0]->GetId()), nullptr);
    ExpectLookUpsRight(m_table, "deleted");
    delete added[0];

    ASSERT_EQ(m_table.DeleteRecord(added[2], true), dbOK);  // only marked
    EXPECT_EQ(m_table.FindById(added[2]->GetId()), added[2]);
}
