// Stored filters through the real document and engine.
#include "tests/app/OpenTestSupport.h"

#include "filters/Filter.h"
#include "filters/FilterTable.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserGroup.h"

namespace {

// Accepts every record, so whatever is missing from a selection was held back by the user's group
// filter.
bool All(CDBRecord*, uintptr_t, uintptr_t) { return true; }

// Lists the numbers of the defects this user may see, in selection order. The caller owns the
// array Select returns, hence the unique_ptr, and its items count from 1.
std::vector<uint32_t> Visible(CDBDoc& doc, uint32_t user)
{
    std::unique_ptr<CItemArray> selected(doc.GetDefectTable()->Select(All, 0, user));
    std::vector<uint32_t> numbers;
    for (uint32_t i = 1; i <= selected->GetCount(); ++i) {
        void* item = nullptr;
        selected->GetAt(i, &item);
        numbers.push_back(static_cast<CDefect*>(item)->GetNumber());
    }
    return numbers;
}

}  // namespace

TEST_F(ProjectTest, StoredFiltersLimitAGroupAndSurviveReopening)
{
    const std::string path = dir.File("filters.ovr");
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->NewProject(path, 1));
    const uint32_t admin = doc->GetCurrentUser()->GetId();

    auto* table = dynamic_cast<CFilterTable*>(doc->GetTable(kKindFilter));
    ASSERT_NE(table, nullptr);
    auto* mine = static_cast<CFilter*>(table->NewRecord());
    mine->SetName("Assigned to me");
    mine->SetOwnerId(admin);
    mine->SetShareMode(kSharePrivate);
    mine->Restrictions().assignedTo = {1, {kFilterCurrentUser}};
    ASSERT_EQ(table->AddRecord(mine), 0u);
    // Read after AddRecord has succeeded; the group and the lookup after reopening both refer to
    // the filter by this id.
    const uint32_t filterId = mine->GetId();
    ASSERT_NE(filterId, 0u);

    CDefectTable* defects = doc->GetDefectTable();
    for (uint32_t number : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "number " << number);
        auto* defect = static_cast<CDefect*>(defects->NewRecord());
        defect->SetNumber(number);
        // Only defect 1 is assigned to the admin, so the filter has one defect to show and one to
        // hide.
        if (number == 1)
            defect->AddEvent(std::make_unique<CAssignEvent>(admin, GetCurrentDateTime(), nullptr));
        ASSERT_EQ(defects->AddRecord(defect), 0u);
    }
    CUserGroup* group = doc->GetCurrentUser()->GetUserGroup();
    ASSERT_NE(group, nullptr);
    group->SetFilterId(filterId);
    // Writes the changed group back to its table; the selection after reopening depends on the
    // filter id having been stored with it.
    ASSERT_EQ(doc->GetUserGroupTable()->UpdateRecord(group), 0u);
    EXPECT_EQ(Visible(*doc, admin), std::vector<uint32_t>{1});

    ASSERT_TRUE(doc->CloseProject());
    // A new document makes sure that what is checked next was read from the file and not left over
    // in memory.
    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
    auto* read = dynamic_cast<CFilter*>(doc->GetTable(kKindFilter)->FindById(filterId));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetName(), "Assigned to me");
    EXPECT_EQ(read->GetShareMode(), kSharePrivate);
    // The placeholder itself must come back, not the admin's id; otherwise the filter would mean
    // the admin for every member of the group.
    EXPECT_EQ(read->Restrictions().assignedTo.ids, std::vector<uint32_t>{kFilterCurrentUser});
    EXPECT_EQ(Visible(*doc, admin), std::vector<uint32_t>{1});

    // Deleted (kept marked in the file): the group's members see nothing.
    ASSERT_EQ(doc->GetTable(kKindFilter)->DeleteRecord(read, true), 0u);
    EXPECT_EQ(Visible(*doc, admin), std::vector<uint32_t>{});
}
