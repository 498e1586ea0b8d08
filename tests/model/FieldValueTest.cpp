/*
 * Checks list values and their tables: the stored byte form, the sort order and the default
 * entries of a new project. The expected images are put together by hand with Image(),
 * independently of the code that writes them, so a change in the format shows up even if reading
 * and writing still agree with each other. The tests of the defaults work on a real project file
 * in a temporary folder, with the clock and user interface replaced for their duration.
 */
#include "model/FieldValue.h"

#include "foundation/Status.h"
#include "model/DocBase.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "tests/model/FakeDoc.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ProjectFile.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

// One length byte followed by the text. The length is cut to a byte, so the text must be no longer
// than 255 bytes.
void AddPString(std::vector<uint8_t>& out, const std::string& text)
{
    out.push_back(uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Lays out an entry: two bytes of version, the deleted mark, the name, then four bytes of order,
// high byte first. Version 257 becomes 01 01. A negative deleted leaves the mark out, as the older
// version 256 needs.
std::vector<uint8_t> Image(uint16_t version, int deleted, const std::string& name, uint32_t order)
{
    std::vector<uint8_t> out = {uint8_t(version >> 8), uint8_t(version)};
    if (deleted >= 0)
        out.push_back(uint8_t(deleted));
    AddPString(out, name);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(order >> shift));
    return out;
}

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void. After a
// failed save the caller goes on with whatever the buffer holds.
std::vector<uint8_t> Stored(const CFieldValue& value)
{
    std::vector<uint8_t> image;
    EXPECT_TRUE(value.SaveToBuffer(image));
    return image;
}

std::string NameOf(const CDBRecord& record)
{
    std::string name;
    record.GetName(name);
    return name;
}

// Every write fails, as a full disk would.
class CFullFile : public CMemFile {
public:
    void Write(const void*, uint32_t) override { throw CFileException(CFileException::diskFull, 28, "full"); }
};

}  // namespace

TEST(FieldValue, NewestFormRoundTripsByteForByte)
{
    CFakeDoc doc;
    CFieldValue value(&doc);
    // A value nobody has touched is saved as version 257, not deleted, with an empty name and
    // order 0.
    EXPECT_EQ(Stored(value), Image(257, 0, "", 0));

    value.SetName("Before Beta");
    // Four different bytes, so a wrong byte order cannot pass unnoticed.
    value.SetOrder(0x01020304);
    value.SetDeleted(true);
    const std::vector<uint8_t> image = Stored(value);
    EXPECT_EQ(image, Image(257, 1, "Before Beta", 0x01020304));

    CFieldValue back(image.data(), uint32_t(image.size()), &doc);
    EXPECT_EQ(NameOf(back), "Before Beta");
    EXPECT_EQ(back.GetOrder(), 0x01020304u);
    EXPECT_TRUE(back.IsDeleted());
    EXPECT_EQ(back.GetOwner(), &doc);
    EXPECT_EQ(Stored(back), image);
}

// Version 256 has no byte for the deleted mark, so reading it must leave the mark as it was set
// before. The next save writes version 257, which does carry it.
TEST(FieldValue, OlderVersionKeepsDeletedMarkAndIsWrittenAsNewest)
{
    CFakeDoc doc;
    const std::vector<uint8_t> old = Image(256, -1, "Rarely", 3);
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(testing::Message() << "deleted " << deleted);
        CFieldValue value(&doc);
        value.SetDeleted(deleted);
        CMemFile file(old);
        value.Read(file);
        EXPECT_EQ(NameOf(value), "Rarely");
        EXPECT_EQ(value.GetOrder(), 3u);
        EXPECT_EQ(value.IsDeleted(), deleted);
        EXPECT_EQ(Stored(value), Image(257, deleted, "Rarely", 3));
    }
}

TEST(FieldValue, UnreadableImagesLeaveTheEntryAsItWas)
{
    CFakeDoc doc;
    const std::vector<uint8_t> whole = Image(257, 1, "Sometimes", 2);
    // The versions lie just outside the readable 256 and 257. The last image keeps 6 bytes: 2 of
    // version, the mark, the name's length of 9 and only two of its letters.
    const std::vector<std::vector<uint8_t>> images = {
        Image(255, 1, "Sometimes", 2),
        Image(258, 1, "Sometimes", 2),
        {},
        Bytes({0x01}),
        std::vector<uint8_t>(whole.begin(), whole.end() - 1),  // order cut short
        std::vector<uint8_t>(whole.begin(), whole.begin() + 6),  // name cut short
    };
    for (size_t i = 0; i < images.size(); ++i) {
        CFieldValue value(&doc);
        // Set beforehand so that an entry left alone can be told from one that was reset or half
        // filled.
        value.SetName("kept");
        value.SetOrder(7);
        CMemFile file(images[i]);
        value.Read(file);
        EXPECT_EQ(NameOf(value), "kept") << i;
        EXPECT_EQ(value.GetOrder(), 7u) << i;
        // The image that lacks only its last byte has a readable mark of 1 and a whole name. That
        // neither reaches the entry shows that nothing is taken over until the image has been read
        // to its end.
        EXPECT_FALSE(value.IsDeleted()) << i;

        // Built from the bytes, it is an empty entry.
        CFieldValue built(images[i].data(), uint32_t(images[i].size()), &doc);
        EXPECT_EQ(NameOf(built), "") << i;
        EXPECT_EQ(built.GetOrder(), 0u) << i;
    }
}

// 255 is the most a one-byte length can hold. The first half checks the cut through a save and
// read, the second directly on the value.
TEST(FieldValue, NamesAreCutTo255BytesOnCharacterBoundaries)
{
    CFakeDoc doc;
    CFieldValue value(&doc);
    value.SetName(std::string(300, 'x'));
    std::vector<uint8_t> image = Stored(value);
    CFieldValue back(image.data(), uint32_t(image.size()), &doc);
    EXPECT_EQ(NameOf(back), std::string(255, 'x'));

    // 127 two-byte characters fill 254 bytes; the 128th does not fit.
    std::string wide;
    for (int i = 0; i < 128; ++i)
        wide += "é";
    value.SetName(wide);
    // The 128 characters take 256 bytes. Cutting at 255 would leave half of the last one, so the
    // name ends at 254.
    EXPECT_EQ(NameOf(value), wide.substr(0, 254));
}

TEST(FieldValue, WriteSwallowsFileErrors)
{
    CFakeDoc doc;
    CFieldValue value(&doc);
    value.SetName("Cosmetic");
    CFullFile file;
    // The exception raised by the file ends inside Write, so a caller cannot learn of a failed
    // write this way.
    EXPECT_NO_THROW(value.Write(file));
}

TEST(FieldValueTable, KeepsEntriesInSignedSortOrder)
{
    CFakeDoc doc;
    CFieldValueTable table(kKindPriority, &doc);
    // 0xFFFFFFFF is -1 when read as signed and must come first. Compared as unsigned it would be
    // last.
    for (uint32_t order : {3u, 1u, 2u, 0xFFFFFFFFu}) {
        CDBRecord* entry = table.NewRecord();
        auto* value = static_cast<CFieldValue*>(entry);
        value->SetOrder(order);
        value->SetName("order " + std::to_string(int32_t(order)));
        // Appends at the end whatever the order is, so the entries stay unsorted until Sort()
        // below.
        table.InsertItemsAt(1, table.GetCount() + 1, &entry, 0);
    }
    table.Sort();
    std::vector<std::string> names;
    for (uint32_t i = 1; i <= table.GetCount(); ++i)
        names.push_back(NameOf(*table.RecordAt(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"order -1", "order 1", "order 2", "order 3"}));

    // An equal order goes after the entry already there.
    auto* second = static_cast<CFieldValue*>(table.NewRecord());
    second->SetOrder(2);
    second->SetName("second 2");
    // The table is already sorted here. The new entry with order 2 goes behind the existing one,
    // to position 4, and pushes order 3 to position 5.
    table.InsertSorted(second);
    EXPECT_EQ(NameOf(*table.RecordAt(3)), "order 2");
    EXPECT_EQ(NameOf(*table.RecordAt(4)), "second 2");
}

TEST(FieldValueTable, FactoriesGiveEntriesOfTheDocument)
{
    CFakeDoc doc;
    CFieldValueTable table(kKindSeverity, &doc);
    // Without data there is no record, whatever size is passed along.
    EXPECT_EQ(table.CreateRecordFromData(nullptr, 5), nullptr);

    // The new record is not put into the table, so the test owns it and must delete it. The same
    // holds for the one read from data below.
    std::unique_ptr<CDBRecord> fresh(table.NewRecord());
    ASSERT_NE(dynamic_cast<CFieldValue*>(fresh.get()), nullptr);
    EXPECT_EQ(fresh->GetOwner(), &doc);
    EXPECT_EQ(NameOf(*fresh), "");

    const std::vector<uint8_t> image = Image(257, 0, "Workaround", 3);
    std::unique_ptr<CDBRecord> read(table.CreateRecordFromData(image.data(), uint32_t(image.size())));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(NameOf(*read), "Workaround");
    EXPECT_EQ(read->GetOwner(), &doc);
}

TEST(CompareFieldValuesByOrder, MissingValuesSortFirst)
{
    CFakeDoc doc;
    CFieldValue low(&doc), high(&doc), negative(&doc);
    low.SetOrder(1);
    high.SetOrder(5);
    negative.SetOrder(uint32_t(-3));
    CDBRecord other(&doc);  // not a list value: counts as missing
    // Besides missing values, the rows cover signed comparison, where -3 comes before 1, and a
    // record of another class: it sorts before a real value and is equal to a null pointer.
    const struct {
        const CDBRecord* a;
        const CDBRecord* b;
        int result;
    } cases[] = {
        {nullptr, nullptr, 0}, {nullptr, &low, -1}, {&low, nullptr, 1},  {&low, &high, -1},
        {&high, &low, 1},      {&low, &low, 0},     {&negative, &low, -1}, {&other, &low, -1},
        {&other, nullptr, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CompareFieldValuesByOrder(cases[i].a, cases[i].b), cases[i].result) << i;
}

// A project file with every list table, as a new project has them.
class FieldValueDefaults : public ::testing::Test {
protected:
    // The file gets a table for each list kind up front. A failed assertion here keeps the test
    // body from running.
    void SetUp() override
    {
        m_path = m_dir.File("project.ovr");
        ASSERT_TRUE(CreateProjectFile(m_path, {kKindType, kKindResolution, kKindPriority, kKindProduct, kKindStateName,
                                               kKindComponent, kKindReproducible, kKindSeverity, kKindDisposition}));
        ASSERT_EQ(m_engine.Open(m_path), 0u);
    }
    void TearDown() override
    {
        m_engine.Close();
    }

    // Declared first and therefore destroyed last, after the engine that works on a file inside
    // this folder.
    CTempDir m_dir;
    CManualClock m_clock;
    CRecordingUserInterface m_ui;
    std::string m_path;
    CDBEngine m_engine;
    CFakeDoc m_doc;
    // The guards come after the clock and user interface they point to, so they are destroyed
    // before them.
    CServiceGuard<IClock> m_clockGuard{SetClock, &m_clock};
    CServiceGuard<IUserInterface> m_uiGuard{SetUserInterface, &m_ui};
};

TEST_F(FieldValueDefaults, FillsTheStringTableEntriesWithOrdersFromOne)
{
    // The names stand in the order the entries must get: the first has order 1, the second 2, and
    // so on.
    const struct {
        uint32_t kind;
        uint16_t base;
        std::vector<std::string> names;
    } lists[] = {
        {kKindType, kDefaultTypesBase,
         {"Crash - Data Loss", "Crash - No Data Loss", "Incorrect Functionality", "Cosmetic", "Feature Request"}},
        {kKindResolution, kDefaultResolutionsBase,
         {"Code Change", "Documentation Change", "Clarification", "Not Our Bug", "Not a Bug", "On Hold"}},
        {kKindPriority, kDefaultPrioritiesBase,
         {"Immediate", "Before Alpha", "Before Beta", "Before Final", "Future Release"}},
        {kKindStateName, kDefaultStateNamesBase,
         {"Open", "Fixed", "Verify Failed", "Verify Passed", "Closed", "Re-opened"}},
        {kKindReproducible, kDefaultReproducibleBase, {"Always", "Sometimes", "Rarely", "Could Not", "I Didn't Try"}},
        {kKindSeverity, kDefaultSeveritiesBase, {"Causes Crash", "No Workaround", "Workaround", "Cosmetic"}},
        {kKindDisposition, kDefaultDispositionsBase,
         {"Open - Not Reviewed", "Open - Reviewed", "Need Customer Input", "Fix In Future Release", "Closed", "Hold"}},
    };
    for (const auto& list : lists) {
        CFieldValueTable table(list.kind, &m_doc);
        table.SetEngine(&m_engine);
        ASSERT_EQ(table.FillDefaults(list.base), dbOK) << list.base;

        // What the file holds, read back by a fresh table.
        CFieldValueTable loaded(list.kind, &m_doc);
        loaded.SetEngine(&m_engine);
        ASSERT_NO_THROW(loaded.LoadAll(true));
        for (CFieldValueTable* t : {&table, &loaded}) {
            // Asserted, not just expected, because the loop indexes the names by position and
            // would run past their end if the table held more entries.
            ASSERT_EQ(t->GetCount(), list.names.size()) << list.base;
            for (uint32_t i = 1; i <= t->GetCount(); ++i) {
                auto* value = static_cast<CFieldValue*>(t->RecordAt(i));
                EXPECT_EQ(NameOf(*value), list.names[i - 1]) << list.base << " " << i;
                EXPECT_EQ(value->GetOrder(), i) << list.base;
                // An id of 0 would mean that the entry was not given one when it was added.
                EXPECT_NE(value->GetId(), 0u);
            }
        }
    }
}

TEST_F(FieldValueDefaults, WithoutAFileNothingIsAdded)
{
    CFieldValueTable table(kKindSeverity, &m_doc);
    // A table without an engine has no file to write to. The call must report that and also leave
    // no entries behind in memory.
    EXPECT_EQ(table.FillDefaults(kDefaultSeveritiesBase), dbNoFile);
    EXPECT_EQ(table.GetCount(), 0u);

    // A base with no entries adds nothing.
    table.SetEngine(&m_engine);
    // With an engine, a base that has no strings counts as success, not as an error.
    EXPECT_EQ(table.FillDefaults(1), dbOK);
    EXPECT_EQ(table.GetCount(), 0u);
}
