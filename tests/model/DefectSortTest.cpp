// The defect table's sort gives the order of its own comparison run through
// the list's Shell sort, equal defects included, and looks referred records
// up once per sort rather than once per comparison.
#include "model/DefectTable.h"

#include "model/Attachment.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "tests/model/FakeDoc.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts the look-ups of list values.
class CCountingDoc : public CFakeDoc {
public:
    // The count goes up before the base class is asked, so a look-up that finds nothing counts as
    // well.
    CDBRecord* FindRecord(uint32_t kind, uint32_t id) override
    {
        ++lookups[kind];
        return CFakeDoc::FindRecord(kind, id);
    }
    // Reading a kind that was never looked up creates an entry of 0, so a test may read a count
    // without checking that it is there.
    std::map<uint32_t, int> lookups;
};

// Each test fills the table once, then compares the order from the table's own Sort with the order
// from SortWith over the plain comparison. Both runs have to start from the same arrangement,
// because a Shell sort is not stable: where equal rows end up depends on where they began.
class DefectSortTest : public ::testing::Test {
protected:
    DefectSortTest()
        : table(&doc), people(&doc), groups(&doc), configs(&doc), priorities(kKindPriority, &doc),
          resolutions(kKindResolution, &doc), types(kKindType, &doc)
    {
        doc.AddTable(kKindDefect, &table);
        doc.AddTable(kKindUser, &people);
        doc.AddTable(kKindUserGroup, &groups);
        doc.AddTable(kKindTestConfig, &configs);
        doc.AddTable(kKindPriority, &priorities);
        doc.AddTable(kKindResolution, &resolutions);
        doc.AddTable(kKindType, &types);
    }

    template <typename T>
    static void Append(CDBRecordList& list, T* record)
    {
        // The list takes an array of untyped pointers, so one record goes in as the address of a
        // single local pointer. Nothing checks the type, which lets a test put a record of another
        // kind into the defect table.
        void* item = record;
        list.InsertItemsAt(1, kLastPosition, &item, 0);
    }
    void Person(uint32_t id, const char* first, const char* last, const char* company, uint32_t group)
    {
        auto* user = new CUser(&doc);
        user->SetId(id);
        user->SetFirstName(first);
        user->SetLastName(last);
        user->SetCompany(company);
        user->SetUserGroupId(group);
        Append(people, user);
    }
    void Value(CFieldValueTable& list, uint32_t id, uint32_t order)
    {
        auto* value = new CFieldValue(&doc);
        value->SetId(id);
        value->SetOrder(order);
        Append(list, value);
    }

    // Few distinct values per field, so that most fields tie often; some
    // ids repeat, so that even the id leaves defects equal.
    void Fill(uint32_t count)
    {
        Person(1, "Ann", "Archer", "Acme", 1);
        Person(2, "ann", "ARCHER", "acme", 2);  // the same name and company but for case
        Person(3, "Bob", "Baker", "", 0);
        Person(4, "", "", "Zeta", 9);  // a group that does not exist
        for (uint32_t id = 1; id <= 2; ++id) {
            auto* group = new CUserGroup(&doc);
            group->SetId(id);
            group->SetName(id == 1 ? "Testers" : "testers");
            Append(groups, group);
        }
        for (uint32_t id = 1; id <= 2; ++id) {
            auto* config = new CSystemConfig(&doc);
            config->SetId(id);
            config->SetName(id == 1 ? "Lab" : "LAB 2");
            Append(configs, config);
        }
        Value(priorities, 10, 1);
        Value(priorities, 11, 5);
        Value(priorities, 12, 5);  // equal orders
        Value(resolutions, 20, 2);
        Value(resolutions, 21, 0xFFFFFFFF);  // taken as -1
        Value(types, 30, 3);

        const char* texts[] = {"", "a", "A", "b", "Crash on save", "crash on save", "Crash on save!", "crash on sav",
                               "Zed", "zed zed zed zed",
                               // Past the sort's sixteen-byte keys: ties there, decided after.
                               "Crash on save wh", "crash on save when printing", "Crash on save when printing!",
                               "Crash on save when", "crash on save whx"};
        // These values straddle the sign bit. Read as unsigned, 0x80000000 comes right after
        // 0x7FFFFFFF; read as signed, it is the lowest number of all. A key that reads them
        // otherwise than the comparison does puts rows in a different order.
        const uint32_t dates[] = {0xFFFFFFFF, 0, 100, 0x7FFFFFFF, 0x80000000, 0xC0000000};
        // 0.0 and -0.0 compare equal though their bits differ, so a key made from the raw bits
        // would split a tie that the comparison leaves.
        const double hours[] = {0.0, -0.0, 1.5, -2.0, 1e300};
        // Ids 1 to 4 have a person record; 0 and 99 have none.
        const uint32_t persons[] = {0, 1, 2, 3, 4, 99};
        const uint32_t priority[] = {0, 10, 11, 12, 13};
        uint32_t seed = 12345;
        // A small generator with a fixed start, so a build gets the same rows on each run. The
        // product wraps at 32 bits, and the upper half is used because the low bits repeat
        // quickly. The first call turns 12345 into 3554416254, whose upper half is 54236; next(3)
        // then gives 2, so the first row has no fix event. Adding or moving a call changes the
        // rows that follow.
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        for (uint32_t i = 1; i <= count; ++i) {
            auto* d = static_cast<CDefect*>(table.NewRecord());
            // Row 17 takes id 16, row 34 takes id 33, and so on: each seventeenth row shares the
            // id of the row before it.
            d->SetId(i % 17 == 0 ? i - 1 : i);
            // About a third of the rows get a fix event; for the others, fields drawn from one
            // have nothing to show. Arguments of one call may be evaluated in any order, so
            // another compiler may produce other rows, but both sorts still work on the same ones.
            if (next(3) == 0)
                d->AddEvent(std::make_unique<CFixEvent>(persons[next(6)], dates[next(6)], nullptr, hours[next(5)],
                                                        uint8_t(next(2)), uint8_t(next(2)), 0, texts[next(10)]));
            if (next(4) == 0)
                d->AddEvent(std::make_unique<CEstimateEvent>(persons[next(6)], dates[next(6)], nullptr,
                                                             hours[next(5)], dates[next(6)], texts[next(10)]));
            if (next(4) == 0)
                d->AddEvent(
                    std::make_unique<CCloseEvent>(persons[next(6)], dates[next(6)], nullptr, next(2) ? 20 : 21));
            if (next(3) == 0) {
                auto entry = std::make_unique<CReportedBy>();
                entry->SetReporterId(persons[next(6)]);
                if (next(2))
                    entry->AddAttachment(std::make_unique<CAttachment>());
                if (next(2)) {
                    entry->SetConfigKind(kConfigStandard);
                    entry->SetStandardConfig(next(4));  // 3 is missing
                }
                d->AddReportedBy(std::move(entry));
                // Done before the setters below, so that what they set stands whatever the report
                // brought along.
                d->CopyFromFirstReport();
            }
            d->SetNumber(next(4));
            d->SetSummary(texts[next(15)]);
            d->SetReference(texts[next(15)]);
            d->SetVersionFound(texts[next(15)]);
            d->SetPriorityId(priority[next(5)]);
            d->SetTypeId(next(2) ? 30 : 0);
            d->SetResolutionId(next(2) ? 20 : 21);
            // Half the rows skip this and keep the finder they already had.
            if (next(2))
                d->SetFoundById(persons[next(6)]);
            d->SetNumericField(kDefectAssignedTo, persons[next(6)]);
            d->SetEnteredById(persons[next(6)]);
            d->SetDateFound(dates[next(6)]);
            d->SetDateEntered(dates[next(6)]);
            d->SetTimeStamp(dates[next(6)]);
            d->SetDuplicate(next(2) != 0);
            if (next(2))
                d->SetWorkaround("x");
            Append(table, d);
        }
        // List positions count from 1, the vector from 0. This snapshot is the starting
        // arrangement that Restore writes back.
        for (uint32_t i = 1; i <= table.GetCount(); ++i)
            initial.push_back(table.RecordAt(i));
    }

    std::vector<CDBRecord*> Order()
    {
        std::vector<CDBRecord*> order;
        for (uint32_t i = 1; i <= table.GetCount(); ++i)
            order.push_back(table.RecordAt(i));
        return order;
    }
    // Overwrites the positions from the snapshot one by one, so initial must hold exactly the
    // table's rows. A test that appends a row has to add it to initial too, or the row would be
    // overwritten or left where it is.
    void Restore()
    {
        for (uint32_t i = 0; i < initial.size(); ++i)
            table.SetItemAt(i + 1, initial[i]);
    }
    // What the list's Shell sort over the table's comparison gives.
    std::vector<CDBRecord*> ByComparison()
    {
        Restore();
        // The table goes along as the callback's second argument, since the sort fields and
        // direction are set on it.
        table.SortWith(CompareItemsCallback, &table);
        return Order();
    }
    std::vector<CDBRecord*> BySort()
    {
        Restore();
        table.Sort();
        return Order();
    }

    CRecordingUserInterface ui;
    CCountingDoc doc;
    CDefectTable table;
    CUserTable people;
    CUserGroupTable groups;
    CSystemConfigList configs;
    CFieldValueTable priorities;
    CFieldValueTable resolutions;
    CFieldValueTable types;
    std::vector<CDBRecord*> initial;
    // Declared last, so it is built after the other members and destroyed before them, while ui
    // still exists.
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

TEST_F(DefectSortTest, EveryFieldGivesTheOrderOfTheComparisonTiesIncluded)
{
    Fill(240);
    // Every field of the table, none and ids outside it.
    std::vector<uint16_t> fields = {0, uint16_t(GetDefectFieldInfo(kDefectColumnCount)->field + 1),
                                    uint16_t(GetDefectFieldInfo(kDefectFieldCount)->field + 1)};
    for (const DefectFieldInfo& info : kDefectFields)
        fields.push_back(info.field);
    // Some of these also come up as the primary field, which covers a secondary field that repeats
    // the primary one.
    const uint16_t secondaries[] = {kNoSortField, kDefectType, kDefectSummary, kDefectFixedBy};
    for (uint16_t field : fields) {
        for (uint16_t secondary : secondaries) {
            for (uint16_t direction : {kSortAscending, kSortDescending}) {
                table.SetPrimarySortField(field);
                table.SetSecondarySortField(secondary);
                table.SetSortDirection(direction);
                // Both helpers restore the starting arrangement first, so it does not matter which
                // of the two arguments is evaluated first.
                ASSERT_EQ(BySort(), ByComparison())
                    << "field " << field << " secondary " << secondary << " direction " << direction;
            }
        }
    }
}

TEST_F(DefectSortTest, WithoutThePersonTableOrTheDocumentPersonFieldsLeaveTheOrderToTheRest)
{
    Fill(60);
    // Only the document's entries go; people and configs live on as members of the fixture. The
    // group table stays registered, but a person's group can no longer be reached through the
    // person.
    doc.tables.erase(kKindUser);
    doc.tables.erase(kKindTestConfig);
    for (uint16_t field : {kDefectFoundBy, kDefectAssignedTo, kDefectCompany, kDefectFoundByGroup, kDefectTestConfig}) {
        table.SetPrimarySortField(field);
        table.SetSecondarySortField(kNoSortField);
        EXPECT_EQ(BySort(), ByComparison()) << field;
    }
}

TEST_F(DefectSortTest, ARecordOfAnotherKindAnywhereLeavesTheOrderToTheComparison)
{
    Fill(60);
    auto* stranger = new CUser(&doc);
    stranger->SetId(500);
    Append(table, stranger);
    // Restore writes from initial, so the stranger has to be in it as well as in the table.
    initial.push_back(stranger);
    // First, past the records checked ahead of the walk, and last.
    for (size_t at : {size_t(0), size_t(40), initial.size() - 1}) {
        std::erase(initial, stranger);
        // With 60 defects and the stranger, the places are 0, 40 and 60. After the erase 60
        // entries remain, so inserting at 60 is inserting at the end.
        initial.insert(initial.begin() + std::ptrdiff_t(at), stranger);
        for (uint16_t field : {kDefectSummary, kDefectPriority, kDefectNumber, kDefectFixedBy, kDefectDateEntered,
                               kDefectTimeToFix}) {
            table.SetPrimarySortField(field);
            table.SetSecondarySortField(kNoSortField);
            EXPECT_EQ(BySort(), ByComparison()) << "field " << field << " at " << at;
        }
    }
}

// A long list's keys are gathered in parts side by side: every part's rows
// take their keys, and another kind in a later part still leaves the order
// to the comparison.
TEST_F(DefectSortTest, AListGatheredInPartsGivesTheComparisonsOrder)
{
    // The count has to stay above the length at which the sort starts to gather in parts. Were
    // that length raised past 9000, this test would still pass but no longer reach the split.
    Fill(9000);
    const uint16_t fields[] = {kDefectPriority, kDefectNumber, kDefectFixedBy, kDefectTimeToFix};
    for (uint16_t field : fields) {
        for (uint16_t direction : {kSortAscending, kSortDescending}) {
            table.SetPrimarySortField(field);
            table.SetSecondarySortField(kNoSortField);
            table.SetSortDirection(direction);
            ASSERT_EQ(BySort(), ByComparison()) << "field " << field << " direction " << direction;
        }
    }
    auto* stranger = new CUser(&doc);
    stranger->SetId(9500);
    Append(table, stranger);
    // The table has the stranger at its end; the next Restore moves it to position 8001. The
    // direction is still descending from the loop above.
    initial.insert(initial.begin() + 8000, stranger);
    for (uint16_t field : fields) {
        table.SetPrimarySortField(field);
        EXPECT_EQ(BySort(), ByComparison()) << "field " << field;
    }
}

// Unique ids leave no ties: key, id and position then share one word when
// they fit in it (small ids over several passes) and two when they do not.
TEST_F(DefectSortTest, UniqueIdsGiveTheComparisonsOrderWhetherTheKeyFitsOneWordOrNot)
{
    Fill(3000);
    for (const uint32_t step : {1u, 1u << 18}) {
        // Replaces the repeating ids from Fill with unique ones that fall as the position rises.
        // For 3000 rows, step 1 gives 3001 down to 2, which fits in 12 bits; step 1 << 18 gives up
        // to 786432001, which needs 30 bits and still fits the 32-bit id.
        for (uint32_t i = 0; i < initial.size(); ++i)
            initial[i]->SetId(1 + (uint32_t(initial.size()) - i) * step);
        for (uint16_t field : {kDefectNumber, kDefectPriority, kDefectFixedBy, kDefectDateEntered, kDefectDuplicate,
                               kDefectTimeToFix}) {
            for (uint16_t direction : {kSortAscending, kSortDescending}) {
                table.SetPrimarySortField(field);
                table.SetSecondarySortField(kNoSortField);
                table.SetSortDirection(direction);
                // Held in a variable because ByComparison rearranges the table afterwards.
                const std::vector<CDBRecord*> sorted = BySort();
                ASSERT_EQ(sorted, ByComparison()) << "field " << field << " step " << step << " " << direction;
                // Sorted again, as a refill sorts a list in order already.
                table.Sort();
                ASSERT_EQ(Order(), sorted) << "again: field " << field << " step " << step;
            }
        }
    }
}

TEST_F(DefectSortTest, ASortLooksEveryListValueUpOnce)
{
    Fill(200);
    table.SetPrimarySortField(kDefectPriority);
    table.SetSecondarySortField(kDefectResolution);
    // Clears whatever look-ups Fill caused, so only the sort below is counted. The comparison is
    // not run here, as its look-ups would be counted too.
    doc.lookups.clear();
    table.Sort();
    // Id 13 has no record but may still be asked for once, hence four and not three.
    EXPECT_LE(doc.lookups[kKindPriority], 4);  // ids 10 to 13; 0 is no value
    EXPECT_LE(doc.lookups[kKindResolution], 2);
}

}  // namespace

// The keys of the fields sorted by are kept: after defects told changed,
// rows added and taken out, a person renamed and a list value moved, a sort
// gives what the comparison gives from the same rows.
TEST_F(DefectSortTest, KeptKeysFollowChangedAddedAndRemovedDefects)
{
    Fill(300);
    // Rows taken out of the table belong to this vector from then on. While they live, no new
    // record can be given the address of a removed one. The test does not use Restore, BySort or
    // ByComparison, since initial no longer matches the table after the first change.
    std::vector<std::unique_ptr<CDBRecord>> removed;
    auto* priority = static_cast<CFieldValue*>(priorities.FindById(11));
    auto* ann = static_cast<CUser*>(people.FindById(1));
    uint32_t step = 0;
    // One change of each kind, another defect each time.
    auto change = [&] {
        ++step;
        // The product is reduced before 1 is added, so the position stays between 1 and the count.
        // With 300 rows, the first step changes row 38, inserts at 54 and removes row 72.
        auto* d = static_cast<CDefect*>(table.RecordAt(1 + step * 37 % table.GetCount()));
        d->SetSummary(step % 2 ? "Crash on save when printing?" : "A");
        d->SetPriorityId(step % 2 ? 12 : 10);
        d->SetNumber(step % 3);
        d->SetNumericField(kDefectAssignedTo, step % 2 ? 3 : 1);
        d->SetDateEntered(step * 1000);
        // Told after the last setter, so that the table sees the final values.
        table.FieldsChanged(d);
        auto* added = static_cast<CDefect*>(table.NewRecord());
        added->SetId(1000 + step);
        added->SetSummary(step % 2 ? "crash on save when" : "b");
        added->SetPriorityId(11);
        added->SetNumber(step);
        void* item = added;
        table.InsertItemsAt(1, 1 + step * 53 % table.GetCount(), &item, 0);
        const uint32_t out = 1 + step * 71 % table.GetCount();
        removed.emplace_back(table.RecordAt(out));
        table.RemoveItemsAt(1, out);
        // Neither this rename nor the new order below is reported to the defect table; the next
        // sort has to notice them by itself.
        ann->SetFirstName(step % 2 ? "Zoe" : "Ann");
        // Order 0 puts priority 11 ahead of both others, whose orders are 1 and 5, and 9 puts it
        // behind them.
        priority->SetOrder(step % 2 ? 0 : 9);
    };
    // What the comparison gives from the table's rows as they are.
    auto fresh = [&] {
        CDefectTable other(&doc);
        // The records still belong to the first table, so this short-lived one must not delete
        // them when it goes out of scope.
        other.SetOwnsRecords(false);
        other.SetPrimarySortField(table.GetPrimarySortField());
        other.SetSecondarySortField(table.GetSecondarySortField());
        other.SetSortDirection(table.GetSortDirection());
        // Rows go in as they stand at this moment, so ties start from the same places as in the
        // sort that follows.
        for (CDBRecord* record : Order())
            Append(other, record);
        other.SortWith(CompareItemsCallback, &other);
        std::vector<CDBRecord*> order;
        for (uint32_t i = 1; i <= other.GetCount(); ++i)
            order.push_back(other.RecordAt(i));
        return order;
    };
    // Each primary field is one that change alters, either in the defect itself or through the
    // priority or person it refers to.
    const uint16_t fields[][2] = {{kDefectSummary, kNoSortField}, {kDefectPriority, kNoSortField},
                                  {kDefectAssignedTo, kDefectSummary}, {kDefectNumber, kNoSortField},
                                  {kDefectDateEntered, kNoSortField}};
    for (int round = 0; round < 4; ++round) {
        for (const auto& f : fields) {
            table.SetPrimarySortField(f[0]);
            table.SetSecondarySortField(f[1]);
            table.SetSortDirection(round % 2 ? kSortDescending : kSortAscending);
            table.Sort();  // its keys made, or found kept
            change();
            // Has to come before the sort below, which would otherwise change the starting
            // arrangement that fresh copies.
            const std::vector<CDBRecord*> expected = fresh();
            table.Sort();
            ASSERT_EQ(Order(), expected) << "field " << f[0] << " round " << round;
            // Mended, not made again: the sort's own fields stay kept.
            const std::vector<uint16_t> kept = table.KeptKeyFields();
            EXPECT_NE(std::find(kept.begin(), kept.end(), f[0]), kept.end());
            // The rounds sort by five different fields, so keeping at most three means that older
            // ones are dropped along the way.
            EXPECT_LE(kept.size(), 3u);
        }
    }
}
