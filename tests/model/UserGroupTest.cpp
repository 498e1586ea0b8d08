/*
 * Checks how a user group is stored, loaded, listed and described, and how it limits the people in
 * it. Byte writers build stored images by hand, so loading and saving are compared with bytes that
 * do not come from the group's own code. Other tests use live groups and a fake document, whose
 * registered tables decide what groups and users can look up.
 */
#include "model/UserGroup.h"

#include "foundation/ItemArray.h"
#include "foundation/PersistentArray.h"
#include "foundation/Status.h"
#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "store/DBEngine.h"
#include "tests/model/FakeDoc.h"
#include "tests/support/ProjectFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Puts the high byte first, whatever the host's byte order: 259 becomes 1, 3.
void U16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void U32(Bytes& out, uint32_t v)
{
    U16(out, uint16_t(v >> 16));
    U16(out, uint16_t(v));
}
// One length byte, then the text without a terminator. Texts have to stay within 255 bytes: a
// length of 256 would be written as 0 and everything behind it misread.
void PStr(Bytes& out, const std::string& text)
{
    out.push_back(uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The values an image is built from. The defaults match a freshly made CUserGroup, so Group{} can
// stand for an empty one.
struct Group {
    uint8_t deleted = 0;
    std::string name, description, notes;
    std::vector<uint32_t> members, disabled;
    uint16_t popups = 1;
    uint32_t filter = 0;
    uint16_t own = 0;
};

// Newer fields stay out of older images: 257 brings the deleted byte, 258 popups, 259 filter and
// own. The deleted byte comes right after the version and so shifts everything behind it, while
// the later additions sit at the end.
Bytes Image(uint16_t version, const Group& g)
{
    Bytes out;
    U16(out, version);
    if (version >= 257)
        out.push_back(g.deleted);
    PStr(out, g.name);
    PStr(out, g.description);
    PStr(out, g.notes);
    for (const auto* list : {&g.members, &g.disabled}) {
        // Each list is a 4, its count and its ids, all 32 bits wide, so an empty list still takes
        // eight bytes.
        U32(out, 4);
        U32(out, uint32_t(list->size()));
        for (uint32_t id : *list)
            U32(out, id);
    }
    if (version >= 258)
        U16(out, g.popups);
    if (version >= 259) {
        U32(out, g.filter);
        U16(out, g.own);
    }
    return out;
}

// Every field differs from its default, so one that is lost on load or save shows up. The members
// are out of numeric order to reveal any sorting.
Group FullGroup()
{
    Group g;
    g.deleted = 1;
    g.name = "Testers";
    g.description = "The test team";
    g.notes = "First\rSecond";
    g.members = {5, 3, 9};
    g.disabled = {4, 13, 67};
    g.popups = 0;
    g.filter = 21;
    g.own = 1;
    return g;
}

Bytes Stored(const CUserGroup& group)
{
    Bytes image;
    EXPECT_TRUE(group.SaveToBuffer(image));
    return image;
}

// Some callers pass a temporary image that is gone when the statement ends, so the constructor has
// to take what it needs before it returns.
std::unique_ptr<CUserGroup> FromImage(const Bytes& image, CDBDocBase* doc)
{
    return std::make_unique<CUserGroup>(image.data(), uint32_t(image.size()), doc);
}

class CFakeFilter : public CFilterBase {
public:
    using CFilterBase::CFilterBase;
    uint32_t Matches(const CDefect&, uint32_t) const override { return 1; }
};

std::string Text(const CMemFile& file)
{
    return std::string(file.Bytes().begin(), file.Bytes().end());
}

}  // namespace

TEST(UserGroup, NewestFormRoundTripsAndOlderVersionsGetDefaults)
{
    CFakeDoc doc;
    CUserGroup empty(&doc);
    EXPECT_EQ(Stored(empty), Image(259, Group{}));

    const Bytes image = Image(259, FullGroup());
    auto group = FromImage(image, &doc);
    ASSERT_FALSE(group->IsDamaged());
    EXPECT_EQ(Stored(*group), image);
    EXPECT_EQ(group->GetMembers(), (std::vector<uint32_t>{5, 3, 9}));
    EXPECT_TRUE(group->IsCommandDisabled(13));
    EXPECT_FALSE(group->IsCommandDisabled(12));
    std::unique_ptr<CUserGroup> clone(group->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(Stored(*clone), image);

    // Old images are read and then saved as 259. From 257, for example, deleted stays 1, but
    // popups falls back to 1 and filter and own to 0.
    for (uint16_t version : {256, 257, 258}) {
        SCOPED_TRACE(version);
        Group expected = FullGroup();
        if (version < 257)
            expected.deleted = 0;
        if (version < 258)
            expected.popups = 1;
        expected.filter = 0;
        expected.own = 0;
        auto old = FromImage(Image(version, FullGroup()), &doc);
        ASSERT_FALSE(old->IsDamaged());
        EXPECT_EQ(Stored(*old), Image(259, expected));
    }
}

TEST(UserGroup, UnreadableGroupsDenyEveryCommandAndAreNeverWrittenBack)
{
    CFakeDoc doc;
    const Bytes image = Image(259, FullGroup());
    // 255 and 260 lie just outside the versions that load; the third image does not even hold a
    // version.
    std::vector<Bytes> damaged = {Image(255, FullGroup()), Image(260, FullGroup()), Bytes{}};
    // The full image has 86 bytes. The cuts fall after the deleted byte (3), exactly after the
    // description (25), inside the first number of the member list (40) and one byte before the
    // end (85), so both clean and split field borders are tried.
    for (size_t cut : {size_t(3), size_t(25), size_t(40), image.size() - 1})
        damaged.emplace_back(image.begin(), image.begin() + long(cut));
    for (const Bytes& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        auto group = FromImage(bytes, &doc);
        EXPECT_TRUE(group->IsDamaged());
        EXPECT_FALSE(group->IsCommandDisabled(0));
        // The image's own list names 67 but not 1 or 12, so those two are denied because of the
        // damage, not the list.
        for (uint32_t command : {1u, 12u, 67u}) {
            SCOPED_TRACE(testing::Message() << "command " << command);
            EXPECT_TRUE(group->IsCommandDisabled(command));
        }
        Bytes out;
        EXPECT_FALSE(group->SaveToBuffer(out));
        EXPECT_EQ(group->AddMember(77), kStatusVersion);
    }
    // An unknown version has two empty lists.
    auto newer = FromImage(Image(260, FullGroup()), &doc);
    EXPECT_TRUE(newer->GetMembers().empty());
    EXPECT_TRUE(newer->GetDisabledCommands().empty());
}

TEST(UserGroup, MembersAreAddedFirstAndSavedAtOnce)
{
    CScratchProject project;
    ASSERT_TRUE(project.Open({kKindUserGroup}));
    CDBEngine& engine = project.engine;
    CFakeDoc doc;
    {
        CUserGroupTable table(&doc);
        table.SetEngine(&engine);
        // AddMember saves through the group table registered in the document, so this has to come
        // before any member is added.
        doc.AddTable(kKindUserGroup, &table);
        auto* group = static_cast<CUserGroup*>(table.NewRecord());
        group->SetName("QA");
        ASSERT_EQ(table.AddRecord(group), dbOK);
        EXPECT_EQ(group->AddMember(4), dbOK);
        EXPECT_EQ(group->AddMember(8), dbOK);
        EXPECT_EQ(group->GetMembers(), (std::vector<uint32_t>{8, 4}));
        // Present already: its position, and nothing is saved.
        EXPECT_EQ(group->AddMember(4), 2u);
        EXPECT_TRUE(group->RemoveMember(8));  // in memory only
        EXPECT_FALSE(group->RemoveMember(8));
        // The table ends with this block while the document lives on, so the document's pointer to
        // it is dropped first.
        doc.tables.clear();
    }
    CUserGroupTable loaded(&doc);
    loaded.SetEngine(&engine);
    ASSERT_NO_THROW(loaded.LoadAll(true));
    ASSERT_EQ(loaded.GetCount(), 1u);
    auto* group = static_cast<CUserGroup*>(loaded.RecordAt(1));
    // 8 is back because its removal was not saved, while both adds were.
    EXPECT_EQ(group->GetMembers(), (std::vector<uint32_t>{8, 4}));
    group->RemoveAllMembers();
    EXPECT_TRUE(group->GetMembers().empty());
}

TEST(UserGroupTable, ColumnsTextsAndSorting)
{
    CFakeDoc doc;
    CUserGroupTable table(&doc);
    auto add = [&](const char* name, const char* description, uint16_t popups) {
        auto* group = static_cast<CUserGroup*>(table.NewRecord());
        group->SetName(name);
        group->SetDescription(description);
        group->SetIncludeInPopups(popups);
        table.InsertSorted(group);
        return group;
    };
    CUserGroup* admin = add("admin", "z", 1);
    CUserGroup* qa = add("QA", "a", 0);
    CUserGroup* dev = add("Dev", "m", 1);
    std::string text;
    EXPECT_TRUE(admin->GetFieldText(3, text, nullptr));
    EXPECT_EQ(text, "Yes");
    qa->GetFieldText(3, text, nullptr);
    EXPECT_EQ(text, "No");
    // text still holds "No" from the call before, so the empty result shows that a failed call
    // clears it.
    EXPECT_FALSE(qa->GetFieldText(4, text, nullptr));
    EXPECT_EQ(text, "");

    auto order = [&] {
        table.Sort();
        std::vector<CDBRecord*> out;
        for (uint32_t i = 1; i <= table.GetCount(); ++i)
            out.push_back(table.RecordAt(i));
        return out;
    };
    // Case is ignored: byte order would put "Dev" and "QA" before "admin".
    EXPECT_EQ(order(), (std::vector<CDBRecord*>{admin, dev, qa}));
    table.SetPrimarySortField(2);
    EXPECT_EQ(order(), (std::vector<CDBRecord*>{qa, dev, admin}));
    table.SetPrimarySortField(3);  // "No" first, then by name
    EXPECT_EQ(order(), (std::vector<CDBRecord*>{qa, admin, dev}));
    // Descending turns the name tie-break round as well, so dev comes before admin among the "Yes"
    // rows.
    table.SetSortDirection(kSortDescending);
    EXPECT_EQ(order(), (std::vector<CDBRecord*>{dev, admin, qa}));

    EXPECT_EQ(table.GetFieldCount(), 3);
    FieldDescriptor d;
    table.GetFieldInfo(3, d);
    EXPECT_EQ(d.name, "Users in Popups?");
    EXPECT_EQ(d.flags, 129);
    EXPECT_EQ(d.field, 3);
    // d still holds column 3 here, so the empty values show that an unknown column resets it.
    table.GetFieldInfo(4, d);
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.flags, 0);
    EXPECT_FALSE(table.GetFieldName(0, text));
    EXPECT_EQ(table.CreateRecordFromData(nullptr, 0), nullptr);
}

TEST(UserGroup, DetailTextListsMembersAndCommandsOnlyWhenAllowed)
{
    CFakeDoc doc;
    CUserTable users(&doc);
    doc.AddTable(kKindUser, &users);
    CUserGroup group(&doc);
    group.SetName("QA");
    group.SetDescription("Testers");
    for (uint32_t id = 1; id <= 7; ++id) {
        auto* user = static_cast<CUser*>(users.NewRecord());
        user->SetId(id);
        user->SetFirstName("P" + std::to_string(id));
        users.InsertSorted(user);
    }
    // Added newest first: 7 .. 1, and one person who no longer exists.
    std::vector<uint32_t> ids = {1, 2, 3, 99, 4, 5, 6, 7};
    for (uint32_t id : ids)
        group.AddMember(id);  // no group table: saved nowhere
    EXPECT_EQ(group.GetMembers().size(), 8u);

    // Names go three to a line. 99 sits between 4 and 3 in the list but is skipped without using
    // up a place, so P4, P3 and P2 share a row.
    const std::string head = "Name: QA\r\nDescription: Testers\r\nNotes: \r\nUsers in Group: \r\n"
                             "  P7, P6, P5\r\n  P4, P3, P2\r\n  P1\r\n";
    CMemFile single;
    group.WriteDetailText(single);
    EXPECT_EQ(Text(single), head);

    doc.securityMode = kSecurityMultiUser;
    group.SetDisabledCommands({2, 5});
    CMemFile multi;
    group.WriteDetailText(multi);
    const std::string text = Text(multi);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // head is unchanged and the commands follow it, four to a line.
    EXPECT_EQ(text.rfind(head + "Enabled Commands: \r\n  Command 1, Command 3, Command 4, Command 6\r\n  Command 7", 0),
              0u)
        << text;
    EXPECT_NE(text.find("Command 67\r\nDisabled Commands: \r\n  Command 2, Command 5\r\n"), std::string::npos);
    // A stored id this program has no name for shows its number.
    group.SetDisabledCommands({2, 90});
    CMemFile unknown;
    group.WriteDetailText(unknown);
    EXPECT_NE(Text(unknown).find("Disabled Commands: \r\n  Command 2, Unknown command 90\r\n"), std::string::npos)
        << Text(unknown);

    group.SetDisabledCommands({});
    CMemFile none;
    group.WriteDetailText(none);
    EXPECT_NE(Text(none).find("Disabled Commands: \r\n  None\r\n"), std::string::npos);

    // Without the right to see the security tab, no command lists.
    doc.denied.insert(kCommandSeeSecurityTab);
    // The mode is still multi-user, so the denied right alone removes both lists.
    CMemFile denied;
    group.WriteDetailText(denied);
    EXPECT_EQ(Text(denied), head);
}

TEST(UserGroup, GroupLimitsOfAPerson)
{
    CFakeDoc doc;
    CUserGroupTable groups(&doc);
    CDBRecordList filters(kKindFilter, &doc);
    doc.AddTable(kKindUserGroup, &groups);
    doc.AddTable(kKindFilter, &filters);
    auto* filter = new CFakeFilter(&doc);
    filter->SetId(21);
    filters.InsertSorted(filter);
    auto addGroup = [&](uint32_t id, uint32_t filterId, uint16_t own) {
        auto* group = new CUserGroup(&doc);
        group->SetId(id);
        group->SetFilterId(filterId);
        group->SetOwnDefectsOnly(own);
        groups.InsertSorted(group);
        return group;
    };
    addGroup(1, 21, 1);
    addGroup(2, 0, 0);
    addGroup(3, 55, 0);  // a filter id that names no filter
    auto* broken = new CUserGroup(nullptr, 0, &doc);
    broken->SetId(4);
    groups.InsertSorted(broken);

    struct Case {
        uint32_t group;
        bool own;
        bool hasFilter;
        bool unusable;
    };
    // Group 0 means no group and no limit. Group 3 counts as having a filter although 55 names
    // none, because MatchesNothing is returned. Group 4 is damaged and 9 is not in the table, so
    // both are unusable.
    const Case cases[] = {
        {0, false, false, false}, {1, true, true, false},  {2, false, false, false},
        {3, false, true, false},  {4, false, false, true}, {9, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        CUser user(&doc);
        user.SetUserGroupId(c.group);
        EXPECT_EQ(user.IsOwnDefectsOnly(), c.own);
        EXPECT_EQ(user.GetGroupFilter() != nullptr, c.hasFilter);
        EXPECT_EQ(user.IsGroupUnusable(), c.unusable);
    }
    CUser user(&doc);
    user.SetUserGroupId(1);
    EXPECT_EQ(user.GetGroupFilter(), filter);
    // A group's filter that is gone or deleted fails closed.
    user.SetUserGroupId(3);
    EXPECT_EQ(user.GetGroupFilter(), &CFilterBase::MatchesNothing());
    CDefect defect(&doc);
    EXPECT_EQ(user.GetGroupFilter()->Matches(defect, 0), 0u);
    // The deleted filter is still listed under id 21, so finding the id is not enough; the flag
    // counts too.
    filter->SetDeleted(true);
    user.SetUserGroupId(1);
    EXPECT_EQ(user.GetGroupFilter(), &CFilterBase::MatchesNothing());
    filter->SetDeleted(false);
    user.SetMailFilterId(21);
    EXPECT_EQ(user.GetMailFilter(), filter);
    // A missing mail filter gives null, unlike a missing group filter, which gives MatchesNothing.
    user.SetMailFilterId(22);
    EXPECT_EQ(user.GetMailFilter(), nullptr);

    // Without a group table nobody is limited.
    doc.tables.erase(kKindUserGroup);
    // The person is still in group 1, whose limits applied above, so it is the absent table that
    // lifts them.
    EXPECT_FALSE(user.IsOwnDefectsOnly());
    EXPECT_EQ(user.GetGroupFilter(), nullptr);
}
