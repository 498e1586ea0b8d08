/*
 * Checks filters where the program applies them: as a group's visibility filter during defect
 * selection, as a person's mail filter, and as rows of a sortable table. The tests here never
 * prepare or match a filter themselves; they put it in the filters table, refer to it by id and
 * look at the result. A missing filter is treated in opposite ways: it hides all defects from a
 * group member but leaves mail unfiltered.
 */
#include "tests/filters/FilterTestSupport.h"

namespace {

// Lets every record through, so only the group's filter can narrow a selection.
bool All(CDBRecord*, uintptr_t, uintptr_t) { return true; }

}  // namespace

class FilterUseTest : public FilterTest {
protected:
    // Person 5 is tied to group 70 by id alone. The group is kept in m_group so that a test can
    // switch its filter between selections.
    FilterUseTest()
    {
        AddTestUser(people, 5, "Ann", "Able")->SetUserGroupId(70);
        auto* group = new CUserGroup(&doc);
        group->SetId(70);
        groups.InsertSorted(group);
        m_group = group;
        // Entered today, yesterday and not at all.
        for (uint32_t id : {1u, 2u, 3u}) {
            auto* defect = static_cast<CDefect*>(defects.NewRecord());
            defect->SetId(id);
            defect->SetNumber(id);
            if (id == 1)
                defect->SetDateEntered(DateToSeconds(1999, 3, 20, 9, 0, 0));
            if (id == 2)
                defect->SetDateEntered(DateToSeconds(1999, 3, 19, 9, 0, 0));
            defects.InsertSorted(defect);
        }
    }

    // Enters the filter in the table, which the lookups by id in these tests need. It starts
    // without restrictions; the caller fills them in through the returned pointer.
    CFilter* AddFilter(uint32_t id)
    {
        auto* filter = static_cast<CFilter*>(filters.NewRecord());
        filter->SetId(id);
        filters.InsertSorted(filter);
        return filter;
    }

    std::vector<uint32_t> Visible(uint32_t user)
    {
        std::unique_ptr<CItemArray> selected(defects.Select(All, 0, user));
        std::vector<uint32_t> ids;
        for (uint32_t i = 1; i <= selected->GetCount(); ++i) {
            void* item = nullptr;
            selected->GetAt(i, &item);
            ids.push_back(static_cast<CDefect*>(item)->GetId());
        }
        return ids;
    }

    CUserGroup* m_group = nullptr;
};

// The group's visibility filter is prepared by the selection itself, so a
// relative period means today; a filter that is gone hides every defect.
TEST_F(FilterUseTest, GroupVisibilityFilters)
{
    CFilter* today = AddFilter(40);
    FilterDate& entered = today->Restrictions().dates[kFilterDateEntered];
    entered.mode = kFilterDatePeriod;
    entered.period = 1;

    m_group->SetFilterId(40);
    // The clock stands at 20 March, so only defect 1, entered that morning, is in the period.
    EXPECT_EQ(Visible(5), std::vector<uint32_t>{1});
    // Moving the clock back a day brings in defect 2 and drops defect 1, with no call here to
    // prepare the filter again. Defect 3 has no entry date and appears on neither day.
    SetNow(1999, 3, 19, 18, 0, 0);
    EXPECT_EQ(Visible(5), std::vector<uint32_t>{2});
    EXPECT_EQ(Visible(0), (std::vector<uint32_t>{1, 2, 3}));  // nobody logged in: no group

    today->SetDeleted(true);
    EXPECT_EQ(Visible(5), std::vector<uint32_t>{});
    m_group->SetFilterId(41);  // names no filter
    EXPECT_EQ(Visible(5), std::vector<uint32_t>{});
    // Id 0 means that no filter is set, so everything shows, unlike id 41, which is set but finds
    // nothing.
    m_group->SetFilterId(0);
    EXPECT_EQ(Visible(5), (std::vector<uint32_t>{1, 2, 3}));
}

// A person's mail filter that is gone leaves the person's mail unfiltered.
TEST_F(FilterUseTest, MailFilters)
{
    CUser* ann = static_cast<CUser*>(people.FindById(5));
    CFilter* filter = AddFilter(50);
    ann->SetMailFilterId(50);
    EXPECT_EQ(ann->GetMailFilter(), filter);
    // The person still holds id 50; it is the lookup that passes over a deleted filter, giving the
    // same null as id 51, which was never added.
    filter->SetDeleted(true);
    EXPECT_EQ(ann->GetMailFilter(), nullptr);
    ann->SetMailFilterId(51);
    EXPECT_EQ(ann->GetMailFilter(), nullptr);
}

TEST_F(FilterUseTest, TableOrderAndColumns)
{
    AddTestUser(people, 6, "Bo", "Berg");
    auto add = [&](uint32_t id, const char* name, uint32_t owner, uint16_t share) {
        CFilter* f = AddFilter(id);
        f->SetName(name);
        f->SetOwnerId(owner);
        f->SetShareMode(share);
    };
    // Names, owners and share modes are chosen so that each of the three sort keys gives 2, 3, 1.
    // Owner 0 is nobody and comes before any named owner.
    add(1, "beta", 6, kSharePublic);
    add(2, "Alpha", 0, kSharePrivate);
    add(3, "alphabet", 5, kShareShared);
    auto order = [&] {
        filters.Sort();
        std::vector<uint32_t> ids;
        for (uint32_t i = 1; i <= filters.GetCount(); ++i)
            ids.push_back(filters.RecordAt(i)->GetId());
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<uint32_t>{2, 3, 1}));  // by name ignoring case
    filters.SetPrimarySortField(CSharedRecord::kFieldOwner);
    EXPECT_EQ(order(), (std::vector<uint32_t>{2, 3, 1}));  // none, Able, Berg
    filters.SetPrimarySortField(CSharedRecord::kFieldShare);
    // In descending order private comes first, then shared, then public.
    filters.SetSortDirection(kSortDescending);
    EXPECT_EQ(order(), (std::vector<uint32_t>{2, 3, 1}));

    FieldDescriptor column;
    filters.GetFieldInfo(4, column);
    EXPECT_EQ(column.name, "Access");
    EXPECT_EQ(column.flags, 0x81);
    // One past the last of the four columns. The descriptor still holds "Access" from the call
    // before, so the empty name shows that it was overwritten.
    filters.GetFieldInfo(5, column);
    EXPECT_EQ(column.name, "");
    EXPECT_EQ(filters.GetFieldCount(), 4);
}
