/*
 * Checks how the person table orders its records, describes its columns, builds records from
 * stored bytes and picks an editor. The fixture registers a person table and a group table with
 * one fake document, through which group names can be found during a sort. Tests add persons,
 * change their fields afterwards and read the names back through Order, which sorts first because
 * those changes come after insertion. A recording service takes the editor requests, and the last
 * test compares two persons without a table.
 */
#include "model/UserTable.h"

#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "tests/model/FakeDoc.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Persons built in the table (which owns them), with ids 1.. in order.
class UserTableTest : public ::testing::Test {
protected:
    // doc is declared before the tables, so it is built first and destroyed last. Ids and names of
    // the groups run in opposite orders, so a sort by group shows whether it compares names
    // (Alpha, id 2, first) or ids.
    UserTableTest() : table(&doc), groups(&doc)
    {
        doc.AddTable(kKindUser, &table);
        doc.AddTable(kKindUserGroup, &groups);
        AddGroup(1, "Zeta");
        AddGroup(2, "Alpha");
    }

    void AddGroup(uint32_t id, const char* name)
    {
        auto* group = new CUserGroup(&doc);
        group->SetId(id);
        group->SetName(name);
        groups.InsertSorted(group);
    }

    // The names are set before InsertSorted, which places the record by the fields it holds at
    // that moment. The returned pointer is for setting further fields and must not be deleted, as
    // the table owns the person.
    CUser* Add(const char* first, const char* last)
    {
        auto* user = static_cast<CUser*>(table.NewRecord());
        user->SetId(++nextId);
        user->SetFirstName(first);
        user->SetLastName(last);
        table.InsertSorted(user);
        return user;
    }

    // Sorts again because tests set fields, the sort column or the direction after the persons
    // were inserted. Records are numbered from 1 to GetCount inclusive, not from 0.
    std::vector<std::string> Order()
    {
        table.Sort();
        std::vector<std::string> names;
        for (uint32_t i = 1; i <= table.GetCount(); ++i) {
            std::string name;
            table.RecordAt(i)->GetName(name);
            names.push_back(name);
        }
        return names;
    }

    CFakeDoc doc;
    CUserTable table;
    CUserGroupTable groups;
    uint32_t nextId = 0;
};

// Notes each request instead of opening a window. The browse list arrives by unique_ptr and is
// freed when OpenEditor returns, so only plain values are kept.
class CRecordingEditors : public IEditorService {
public:
    void OpenEditor(EditorKind kind, CDBDocBase&, uint16_t mode, std::unique_ptr<CItemArray> browse, uint32_t index) override
    {
        calls.push_back({kind, mode, index});
    }
    struct Call {
        EditorKind kind;
        uint16_t mode;
        uint32_t index;
    };
    std::vector<Call> calls;
};

}  // namespace

// In columns 2, 3, 4 and 8 the order of the texts differs from the order of the numbers behind
// them, so a comparison by number would fail here.
TEST_F(UserTableTest, SortsByEachColumnWithTheNameBreakingTies)
{
    CUser* ada = Add("Ada", "Quill");
    CUser* bob = Add("bob", "Stone");
    CUser* cy = Add("Cy", "Ames");
    ada->SetUserGroupId(1);
    bob->SetUserGroupId(2);
    cy->SetUserGroupId(1);
    ada->SetPhoneType(0, 2);  // Fax
    bob->SetPhoneType(0, 1);  // Work
    cy->SetPhoneType(0, 1);
    // bob and Cy share the type Work, so the number decides: 1 for Cy comes before 9 for bob.
    bob->SetPhone(0, "9");
    cy->SetPhone(0, "1");
    // Types 3, 4 and 5 read Home, Pager and Mobil, so by text Cy with 5 comes before bob with 4.
    ada->SetPhoneType(1, 3);
    bob->SetPhoneType(1, 4);
    cy->SetPhoneType(1, 5);
    ada->SetEmailType(8);
    bob->SetEmailType(1);
    cy->SetEmailType(2);
    ada->SetEmailAddress("z@x");
    bob->SetEmailAddress("A@x");
    cy->SetEmailAddress("m@x");

    struct Case {
        uint16_t field;
        std::vector<std::string> order;
    };
    // Names are "First Last": the fake document's order.
    const Case cases[] = {
        {1, {"Ada Quill", "bob Stone", "Cy Ames"}},
        {2, {"bob Stone", "Ada Quill", "Cy Ames"}},   // Alpha, then Zeta by name
        {3, {"Ada Quill", "Cy Ames", "bob Stone"}},   // Fax, Work1, Work9
        {4, {"Ada Quill", "Cy Ames", "bob Stone"}},   // Home, Mobil, Pager
        {8, {"bob Stone", "Ada Quill", "Cy Ames"}},   // Internet, Microsoft Exchange, Microsoft Mail
        {9, {"bob Stone", "Cy Ames", "Ada Quill"}},
        {10, {"Ada Quill", "bob Stone", "Cy Ames"}},  // all 0: by name
        {11, {"Ada Quill", "bob Stone", "Cy Ames"}},
    };
    // Column 1 also shows that case is ignored: by byte value the lower-case bob would come after
    // Cy.
    for (const Case& c : cases) {
        table.SetPrimarySortField(c.field);
        EXPECT_EQ(Order(), c.order) << c.field;
    }
    // Descending reverses the whole order, ties by name included.
    ada->SetEmailType(0);
    // Type 0 has an empty text, so Ada and Cy tie. Ascending gives Ada, Cy, bob, and the expected
    // list is that order turned round.
    cy->SetEmailType(0);
    table.SetPrimarySortField(8);
    table.SetSortDirection(kSortDescending);
    EXPECT_EQ(Order(), (std::vector<std::string>{"bob Stone", "Cy Ames", "Ada Quill"}));
    // The direction stays descending when the column changes: Zeta with Cy before Ada, then Alpha
    // with bob.
    table.SetPrimarySortField(2);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Cy Ames", "Ada Quill", "bob Stone"}));
}

TEST_F(UserTableTest, CompareItemsSecondaryFieldAndDirection)
{
    CUser* a = Add("Ada", "Quill");
    CUser* b = Add("Ada", "Quill");
    CUser* c = Add("Cy", "Ames");
    a->SetCompany("B");
    b->SetCompany("A");
    c->SetBetaSite(1);
    // Equal names compare equal without a secondary field.
    EXPECT_EQ(table.CompareItems(a, b), 0);
    // Field 5 is the company: B against A decides the tie of the equal names with 1.
    table.SetSecondarySortField(5);
    EXPECT_EQ(table.CompareItems(a, b), 1);
    table.SetSecondarySortField(kNoSortField);
    // Field 7 is the beta flag as text: the Yes of c sorts after the No of a, while a and b are
    // both No and fall back to their equal names.
    table.SetPrimarySortField(7);
    EXPECT_EQ(table.CompareItems(c, a), 1);
    EXPECT_EQ(table.CompareItems(a, b), 0);
    table.SetSortDirection(kSortDescending);
    EXPECT_EQ(table.CompareItems(c, a), -1);
    // Fields run from 1 to 11; a number outside that range compares equal even for persons who
    // differ.
    EXPECT_EQ(table.CompareField(12, a, c), 0);
    EXPECT_EQ(table.CompareField(0, a, c), 0);
    // Addresses compare as their one-line texts.
    a->SetAddress("x\ry");
    b->SetAddress("x;z");
    // The texts are x;y and x;z. The table is still set to descending, yet the result is -1:
    // CompareField does not apply the direction.
    EXPECT_EQ(table.CompareField(6, a, b), -1);
}

// Columns are numbered 1 to 8 without gaps, but their field ids skip 5 to 7: column 5 is field 8.
TEST_F(UserTableTest, ColumnsAndFactories)
{
    const std::vector<std::tuple<const char*, uint16_t, uint16_t>> columns = {
        {"Name", 1, 0x82},         {"Group", 2, 0x81},          {"Phone 1", 3, 0x81}, {"Phone 2", 4, 0x81},
        {"e-mail Type", 8, 0x81}, {"e-mail Address", 9, 0x81}, {"Found", 10, 0x82},  {"Assigned", 11, 0x82},
    };
    EXPECT_EQ(table.GetFieldCount(), 8);
    for (uint16_t column = 1; column <= 8; ++column) {
        std::string name;
        EXPECT_TRUE(table.GetFieldName(column, name));
        FieldDescriptor d;
        table.GetFieldInfo(column, d);
        EXPECT_EQ(name, std::get<0>(columns[column - 1]));
        EXPECT_EQ(d.name, name);
        EXPECT_EQ(d.field, std::get<1>(columns[column - 1]));
        EXPECT_EQ(d.flags, std::get<2>(columns[column - 1]));
        EXPECT_EQ(d.reserved, 0);
    }
    std::string name = "stale";
    EXPECT_FALSE(table.GetFieldName(9, name));
    EXPECT_EQ(name, "");
    FieldDescriptor d{"stale", 1, 2, 3};
    table.GetFieldInfo(0, d);
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.field, 0);
    EXPECT_EQ(d.flags, 0);

    EXPECT_EQ(table.CreateRecordFromData(nullptr, 0), nullptr);
    CUser source(&doc);
    source.SetFirstName("Ada");
    std::vector<uint8_t> image;
    ASSERT_TRUE(source.SaveToBuffer(image));
    // The new record belongs to the caller, hence the unique_ptr.
    std::unique_ptr<CDBRecord> built(table.CreateRecordFromData(image.data(), uint32_t(image.size())));
    ASSERT_TRUE(built);
    EXPECT_EQ(built->GetOwner(), &doc);
    std::string text;
    built->GetName(text);
    EXPECT_EQ(text, "Ada");
    EXPECT_EQ(table.GetPrimarySortField(), 1);
}

// The index does not influence the kind: the first request asks for position 2, the user, and
// still gets the customer editor because a customer heads the list.
TEST_F(UserTableTest, EditorFollowsTheFirstPersonOfTheBrowseList)
{
    CUser* customer = Add("Cy", "Ames");
    CUser* user = Add("Ada", "Quill");
    customer->SetCustomerFlag(1);
    CRecordingEditors editors;
    CServiceGuard editorsGuard(SetEditorService, &editors);
    auto list = [](std::vector<CUser*> persons) {
        auto browse = std::make_unique<CItemArray>(sizeof(void*), 0);
        for (CUser* p : persons) {
            // The array copies an item of pointer size from the given address, so it needs the
            // address of a pointer variable.
            void* item = p;
            browse->InsertItemsAt(1, kLastPosition, &item, 0);
        }
        return browse;
    };
    table.OpenEditor(kEditorModeEdit, list({customer, user}), 2);
    table.OpenEditor(kEditorModeView, list({user, customer}), 1);
    table.OpenEditor(kEditorModeView, list({}), 1);  // nothing opens; the list is freed
    editorsGuard.Restore();
    // Three requests but two calls, since the empty list has no first person to choose an editor
    // by.
    ASSERT_EQ(editors.calls.size(), 2u);
    EXPECT_EQ(editors.calls[0].kind, EditorKind::Customer);
    EXPECT_EQ(editors.calls[0].index, 2u);
    EXPECT_EQ(editors.calls[1].kind, EditorKind::User);
    EXPECT_EQ(editors.calls[1].mode, kEditorModeView);
}

TEST(CompareUserNames, ByDisplayNameWithMissingPersonsFirst)
{
    CFakeDoc doc;
    CUser a(&doc), b(&doc);
    a.SetFirstName("ada");
    b.SetFirstName("ADA");
    EXPECT_EQ(CompareUserNames(&a, &b), 0);
    b.SetLastName("Quill");
    // Apart from case, ada is the beginning of ADA Quill, and the shorter text sorts first.
    EXPECT_EQ(CompareUserNames(&a, &b), -1);
    EXPECT_EQ(CompareUserNames(&b, &a), 1);
    EXPECT_EQ(CompareUserNames(nullptr, nullptr), 0);
    EXPECT_EQ(CompareUserNames(nullptr, &a), -1);
    EXPECT_EQ(CompareUserNames(&a, nullptr), 1);
}
