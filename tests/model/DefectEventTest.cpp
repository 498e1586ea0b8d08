/*
 * Tests the events of a defect's history: their stored bytes across schemas, defaults, clones,
 * short texts, rendered output and editing dialogs. KindCases gives for every stored kind a maker
 * and a function that builds its image for a schema, and the storage, clone and edit tests loop
 * over it. Written and ReadImage carry events through memory files. The rendering tests look names
 * up in two tables of a fake document and record page items instead of drawing them. The dialog
 * tests use a scripted service that changes the event whatever it answers, and guards install that
 * service and the date format.
 */
#include "model/DefectEvent.h"

#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/Status.h"
#include "model/ModelServices.h"
#include "platform/File.h"
#include "platform/Locale.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "tests/model/FakeDoc.h"
#include "tests/model/FixedDates.h"
#include "tests/model/ImageBytes.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <iterator>

namespace {

struct Bytes : CImageBytes<Bytes> {
    // Sends the high half of the double first: 2.5 is 0x4004000000000000 and goes out as
    // 0x40040000 followed by 0. The bits are copied with memcpy because reading a double through
    // an integer pointer breaks the aliasing rules of the language.
    Bytes& f64(double d)
    {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        return u32(uint32_t(v >> 32)).u32(uint32_t(v));
    }
    Bytes& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
    // Notes have a two-byte length from schema 258 on. oldNotes below is the earlier form with a
    // single byte, which limits its text to 255 characters.
    Bytes& notes(const std::string& s) { return u16(uint16_t(s.size())).raw(s); }
    Bytes& oldNotes(const std::string& s) { return u8(uint8_t(s.size())).raw(s); }
    // Takes 33 bytes whatever the text: the length, the text and zeros up to 32. For 1.2b that is
    // a 4, four characters and 28 zeros. s must not be longer than 32, since the subtraction is
    // unsigned and would wrap to a huge count.
    Bytes& block33(const std::string& s) { return u8(uint8_t(s.size())).raw(s).zeros(32 - s.size()); }
};

// Write does not emit the type, so the bytes begin with the person. Whoever stores an event has to
// record its type as well, or Create cannot be called on reading.
std::vector<uint8_t> Written(const CDefectEvent& event)
{
    CMemFile file;
    event.Write(file);
    return file.Bytes();
}

std::unique_ptr<CDefectEvent> ReadImage(uint16_t type, uint16_t schema, const std::vector<uint8_t>& image,
                                        uint64_t* position = nullptr)
{
    // type must be one that Create knows, as the result is used without a check.
    auto event = CDefectEvent::Create(type);
    // Read chooses the layout by this schema, so it has to be set before the call. A new event
    // starts with 256 and would be read in the old form with one-byte notes.
    event->m_sourceSchema = schema;
    CMemFile file(image);
    event->Read(file);
    if (position)
        *position = file.GetPosition();
    return event;
}

CLongText Notes(const char* text)
{
    return CLongText(text);
}

// Midnight on November 30, 1998; the second specimen shows it stored as B2 87 90 80.
const uint32_t kDay = DateToSeconds(1998, 11, 30, 0, 0, 0);

// ---- stored forms -----------------------------------------------------------

TEST(DefectEventStore, SpecimensFromTheFileFormat)
{
    CAssignEvent assign(7, kDateNotSet, nullptr);
    Bytes withType;
    // The type is put in front by hand to complete the specimen.
    withType.u16(assign.m_type);
    const auto data = Written(assign);
    withType.b.insert(withType.b.end(), data.begin(), data.end());
    // Type 2, person 7, a date of all ones for not set, and a two-byte length of zero for no
    // notes.
    EXPECT_EQ(withType.b, (std::vector<uint8_t>{0, 2, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));

    CVerifyEvent verify(1, kDay, nullptr, 0);
    // Person 1, the date, no notes, and a last byte of 0 for failed: 11 bytes, here without the
    // type.
    EXPECT_EQ(Written(verify),
              (std::vector<uint8_t>{0, 0, 0, 1, 0xB2, 0x87, 0x90, 0x80, 0, 0, 0}));
}

// One event of every kind with every field set, and its newest image.
struct KindCase {
    uint16_t type;
    // Gives a new event at each call, so a test can change one and compare it with a fresh one.
    std::function<std::unique_ptr<CDefectEvent>()> make;
    std::function<Bytes(uint16_t schema)> image;  // the kind's data in a schema's form
};

// make and image run after this function has returned, so the lambdas capture notes and common by
// value. The address of notes taken inside them is that of the lambda's own copy, not of the local
// variable.
std::vector<KindCase> KindCases()
{
    const CLongText notes = Notes("two\rlines");
    // Person, date and notes open the image of every kind, so the longer length that comes with
    // schema 258 moves all fields behind them by one byte.
    auto common = [](uint16_t schema, uint32_t person, uint32_t date, const std::string& n) {
        Bytes b;
        b.u32(person).u32(date);
        return schema >= 258 ? b.notes(n) : b.oldNotes(n);
    };
    return {
        {kEventAssign, [=] { return std::make_unique<CAssignEvent>(7, kDay, &notes); },
         [=](uint16_t s) { return common(s, 7, kDay, "two\rlines"); }},
        {kEventFix,
         [=] { return std::make_unique<CFixEvent>(3, kDay, &notes, 2.5, 1, 0, 12, "1.2b"); },
         [=](uint16_t s) {
             Bytes b = common(s, 3, kDay, "two\rlines");
             // The fix is the one kind here whose own fields depend on the schema. Its hours take
             // two bytes below 258, twelve for 258 and 259 and eight from 260 on, so the fields
             // after them begin at a different offset each time.
             if (s < 258)
                 b.u16(2);  // whole hours only
             else if (s < 260)
                 b.raw("twelve bytes");
             else
                 b.f64(2.5);
             // Affects documentation, affects test plan and the resolution id come before the
             // version block, in the same order as in the constructor.
             return b.u8(1).u8(0).u32(12).block33("1.2b");
         }},
        {kEventVerify, [=] { return std::make_unique<CVerifyEvent>(4, kDay, &notes, 1); },
         [=](uint16_t s) { return common(s, 4, kDay, "two\rlines").u8(1); }},
        {kEventClose, [=] { return std::make_unique<CCloseEvent>(5, kDay, &notes, 0x01020304); },
         [=](uint16_t s) { return common(s, 5, kDay, "two\rlines").u32(0x01020304); }},
        {kEventReopen, [=] { return std::make_unique<CReopenEvent>(6, 0, nullptr); },
         [=](uint16_t s) { return common(s, 6, 0, ""); }},
        {kEventEstimate,
         [=] { return std::make_unique<CEstimateEvent>(8, kDay, &notes, 4.0, kDay + 86400, "v2"); },
         [=](uint16_t s) {
             // Unlike those of the fix, the estimate's hours are a double in every schema.
             return common(s, 8, kDay, "two\rlines").f64(4.0).u32(kDay + 86400).block33("v2");
         }},
        {kEventComment, [=] { return std::make_unique<CCommentEvent>(9, kDay, &notes); },
         [=](uint16_t s) { return common(s, 9, kDay, "two\rlines"); }},
        {kEventReleaseNotes,
         [=] { return std::make_unique<CReleaseNotesEvent>(10, kDay, &notes, "Release 10.0 final"); },
         [=](uint16_t s) { return common(s, 10, kDay, "two\rlines").u8(18).raw("Release 10.0 final"); }},
    };
}

TEST(DefectEventStore, EveryKindWritesTheNewestFormAndReadsItBack)
{
    for (const KindCase& c : KindCases()) {
        SCOPED_TRACE(c.type);
        auto event = c.make();
        EXPECT_EQ(event->m_type, c.type);
        // 267 selects the newest form. The expected bytes come from the case and not from Write,
        // so a mistake made alike in Write and Read would still be seen.
        const std::vector<uint8_t> expected = c.image(267).b;
        EXPECT_EQ(Written(*event), expected);

        uint64_t position = 0;
        auto back = ReadImage(c.type, 267, expected, &position);
        EXPECT_EQ(position, expected.size());
        EXPECT_EQ(Written(*back), expected);
        EXPECT_EQ(back->m_person, event->m_person);
        EXPECT_EQ(back->m_date, event->m_date);
        EXPECT_EQ(back->m_notes.GetString(), event->m_notes.GetString());
    }
}

TEST(DefectEventStore, OlderSchemasReadTheirOwnFormsWholly)
{
    // The list has schemas on both sides of each change of layout, 257 and 258 as well as 259 and
    // 260.
    for (uint16_t schema : {256, 257, 258, 259, 260, 267}) {
        for (const KindCase& c : KindCases()) {
            SCOPED_TRACE(testing::Message() << "schema " << schema << " kind " << c.type);
            const std::vector<uint8_t> image = c.image(schema).b;
            uint64_t position = 0;
            auto event = ReadImage(c.type, schema, image, &position);
            EXPECT_EQ(position, image.size());
            auto reference = c.make();
            EXPECT_EQ(event->m_notes.GetString(), reference->m_notes.GetString());
            if (c.type == kEventFix) {
                const double hours = static_cast<CFixEvent&>(*event).m_hours;
                // The whole-hours form holds just 2 of the 2.5. The twelve-byte form is stepped
                // over and gives 0.0, which is a different value from the -1 of hours not set.
                EXPECT_EQ(hours, schema < 258 ? 2.0 : schema < 260 ? 0.0 : 2.5);
                // The fields after the hours stay in step.
                EXPECT_EQ(static_cast<CFixEvent&>(*event).m_resolution, 12u);
                EXPECT_EQ(static_cast<CFixEvent&>(*event).m_version, "1.2b");
            } else {
                // Everything else reads as it was written.
                auto newest = c.image(267).b;
                // Write uses the newest form whatever schema the event was read from, so an image
                // of 256 comes out as one of 267.
                EXPECT_EQ(Written(*event), newest);
            }
        }
    }
}

TEST(DefectEventStore, OldFixHoursOfAllOnesMeanNotSet)
{
    // Taken as a number, 0xFFFF would be 65535 hours. It is read as -1 instead, for which the
    // information text shows question marks and leaves out the two affects flags, although both
    // are set here.
    const auto image = Bytes().u32(1).u32(kDay).oldNotes("").u16(0xFFFF).u8(1).u8(1).u32(0).block33("").b;
    auto event = ReadImage(kEventFix, 257, image);
    auto& fix = static_cast<CFixEvent&>(*event);
    EXPECT_EQ(fix.m_hours, -1.0);
    std::string info;
    fix.GetOtherInfo(info);
    EXPECT_EQ(info, "Effort: ??");
}

TEST(DefectEventStore, OverlongStoredVersionsAreCutToTheirFields)
{
    // A version block whose length byte claims more than the block holds.
    Bytes fix = Bytes().u32(1).u32(kDay).notes("").f64(1).u8(0).u8(0).u32(0);
    // The length byte says 200 while the block holds 32. The reader has to limit the text and
    // still stop at the end of the block, four bytes before the end of the image.
    fix.u8(200).raw(std::string(32, 'x'));
    fix.u32(0xCAFEBABE);  // whatever follows must not be taken
    uint64_t position = 0;
    auto event = ReadImage(kEventFix, 267, fix.b, &position);
    EXPECT_EQ(static_cast<CFixEvent&>(*event).m_version, std::string(32, 'x'));
    EXPECT_EQ(position, fix.b.size() - 4);

    // A release-notes version of 40 characters: 35 kept, the stream in step.
    Bytes release = Bytes().u32(1).u32(kDay).notes("").u8(40).raw(std::string(40, 'r')).u8(0x5A);
    event = ReadImage(kEventReleaseNotes, 267, release.b, &position);
    EXPECT_EQ(static_cast<CReleaseNotesEvent&>(*event).m_version, std::string(35, 'r'));
    EXPECT_EQ(position, release.b.size() - 1);
}

TEST(DefectEventStore, ShortOrDamagedImagesAreRefused)
{
    for (const KindCase& c : KindCases()) {
        // One schema for each form of the fix's hours: two bytes, twelve bytes and a double.
        for (uint16_t schema : {257, 259, 267}) {
            const std::vector<uint8_t> image = c.image(schema).b;
            for (size_t n = 0; n < image.size(); ++n) {
                SCOPED_TRACE(testing::Message() << "kind " << c.type << " schema " << schema << " cut " << n);
                const std::vector<uint8_t> shortImage(image.begin(), image.begin() + long(n));
                try {
                    // The event is not used; what counts is the exception. A cut at any place,
                    // even before the first byte, has to give the same status.
                    ReadImage(c.type, schema, shortImage);
                    ADD_FAILURE() << "a short image was taken";
                } catch (uint32_t status) {
                    EXPECT_EQ(status, kStatusVersion);
                }
            }
        }
    }
    // Notes whose length runs past the image.
    const auto damaged = Bytes().u32(1).u32(kDay).u16(500).raw("short").b;
    EXPECT_THROW(ReadImage(kEventComment, 267, damaged), uint32_t);
}

TEST(DefectEventStore, EmptyNotesAreAZeroLengthAlone)
{
    CCommentEvent comment(2, kDay, nullptr);
    EXPECT_EQ(Written(comment), Bytes().u32(2).u32(kDay).u16(0).b);
    CLongText empty;
    // A null pointer and an empty text must be the same once stored.
    CCommentEvent alsoEmpty(2, kDay, &empty);
    EXPECT_EQ(Written(alsoEmpty), Written(comment));
    auto back = ReadImage(kEventComment, 267, Written(comment));
    EXPECT_EQ(back->m_notes.GetLength(), 0u);
}

TEST(DefectEventStore, CreateKnowsOnlyTheStoredKinds)
{
    // Open is the type of the base class and has no stored kind, so Create refuses it just like 0
    // and 10, the numbers beyond both ends.
    EXPECT_EQ(CDefectEvent::Create(0), nullptr);
    EXPECT_EQ(CDefectEvent::Create(kEventOpen), nullptr);
    EXPECT_EQ(CDefectEvent::Create(10), nullptr);
    for (uint16_t type = 2; type <= 9; ++type)
        EXPECT_EQ(CDefectEvent::Create(type)->m_type, type);
}

// ---- defaults, versions, serials, clones ---------------------------------------

TEST(DefectEvent, DefaultsOfTheKinds)
{
    // -1 hours and kDateNotSet tell a field that was not entered from a real 0. The resolution
    // uses 0 for that, and a verification counts as passed until it is set otherwise.
    CFixEvent fix;
    EXPECT_EQ(fix.m_person, 0u);
    EXPECT_EQ(fix.m_date, kDateNotSet);
    EXPECT_EQ(fix.m_sourceSchema, 256);
    EXPECT_EQ(fix.m_hours, -1.0);
    EXPECT_EQ(fix.m_resolution, 0u);
    EXPECT_TRUE(fix.m_version.empty());
    CEstimateEvent estimate;
    EXPECT_EQ(estimate.m_hours, -1.0);
    EXPECT_EQ(estimate.m_completionDate, kDateNotSet);
    EXPECT_EQ(CVerifyEvent().m_passed, 1);
    EXPECT_EQ(CDefectEvent().m_type, kEventOpen);
    // Ranks do not follow the type numbers: a comment ranks below an estimate although its type is
    // higher. A type without a rank gets 0, less than the ranks checked here.
    EXPECT_EQ(CDefectEvent::RankOf(kEventOpen), 1);
    EXPECT_EQ(CDefectEvent::RankOf(kEventComment), 3);
    EXPECT_EQ(CDefectEvent::RankOf(kEventEstimate), 4);
    EXPECT_EQ(CDefectEvent::RankOf(kEventReleaseNotes), 9);
    EXPECT_EQ(CDefectEvent::RankOf(42), 0);
}

TEST(DefectEvent, VersionsAreCutToTheirFields)
{
    CFixEvent fix;
    // Fix and estimate keep 32 bytes, release notes 35. Exactly 32 must survive a round trip, as
    // the block has no room set aside for a terminator.
    fix.SetVersion(std::string(40, 'v'));
    EXPECT_EQ(fix.m_version, std::string(32, 'v'));
    fix.SetVersion(std::string(32, 'w'));
    auto back = ReadImage(kEventFix, 267, Written(fix));
    EXPECT_EQ(static_cast<CFixEvent&>(*back).m_version, std::string(32, 'w'));

    // Never inside a character: 31 ASCII bytes and a two-byte letter.
    CEstimateEvent estimate(0, kDay, nullptr, 1, kDay, std::string(31, 'a') + "\xC3\xA9");
    EXPECT_EQ(estimate.m_version, std::string(31, 'a'));

    CReleaseNotesEvent release;
    release.SetVersion(std::string(50, 'r'));
    EXPECT_EQ(release.m_version.size(), 35u);

    // A field set past its width directly is still stored within it.
    fix.m_version = std::string(40, 'z');
    auto cut = ReadImage(kEventFix, 267, Written(fix));
    EXPECT_EQ(static_cast<CFixEvent&>(*cut).m_version, std::string(32, 'z'));
}

TEST(DefectEvent, SerialsAreConsecutiveAndClonesKeepThem)
{
    CAssignEvent first;
    CCommentEvent second;
    // Each new event takes the next serial from a shared count, so this holds only while no other
    // event is made between the two declarations.
    EXPECT_EQ(second.m_serial, first.m_serial + 1);

    for (const KindCase& c : KindCases()) {
        SCOPED_TRACE(c.type);
        auto event = c.make();
        // Differs from the default of 256, which makes it visible that the clone does not take
        // over the schema it was read from, while it does take the serial.
        event->m_sourceSchema = 261;
        auto clone = event->Clone();
        auto cloneOfClone = clone->Clone();
        EXPECT_EQ(clone->m_serial, event->m_serial);
        EXPECT_EQ(cloneOfClone->m_serial, event->m_serial);
        EXPECT_EQ(clone->m_type, c.type);
        EXPECT_EQ(clone->m_sourceSchema, 256);
        EXPECT_EQ(Written(*clone), Written(*event));
        // The notes are the clone's own.
        if (event->m_notes.GetText()) {
            EXPECT_NE(clone->m_notes.GetText(), event->m_notes.GetText());
        }
    }
    CDefectEvent base(kEventOpen, 3, kDay, nullptr);
    EXPECT_EQ(base.Clone()->m_serial, base.m_serial);
}

TEST(DefectEvent, OtherInformationTexts)
{
    const uint32_t date = DateToSeconds(2001, 2, 3, 0, 0, 0);
    // After the notes a fix takes hours, affects documentation, affects test plan, resolution and
    // version. Negative hours, -0.5 as well as -1, give question marks and no flags, while 0 is a
    // real effort. Numbers are padded to five places, so 2.50 gets an extra space and 10.00 does
    // not. An estimate leaves out the parts that are not set and joins the others with commas.
    struct Case {
        std::function<std::unique_ptr<CDefectEvent>()> make;
        std::string expected;
    } cases[] = {
        {[] { return std::make_unique<CAssignEvent>(1, kDay, nullptr); }, ""},
        {[] { return std::make_unique<CCommentEvent>(1, kDay, nullptr); }, ""},
        {[] { return std::make_unique<CCloseEvent>(1, kDay, nullptr, 3); }, ""},
        {[] { return std::make_unique<CReopenEvent>(1, kDay, nullptr); }, ""},
        {[] { return std::make_unique<CFixEvent>(1, kDay, nullptr, 2.5, 0, 1, 0, ""); },
         "Effort:  2.50 hours Affects Test Plans"},
        {[] { return std::make_unique<CFixEvent>(1, kDay, nullptr, 10, 1, 1, 0, ""); },
         "Effort: 10.00 hours Affects Docs and Test Plans"},
        {[] { return std::make_unique<CFixEvent>(1, kDay, nullptr, 0, 1, 0, 0, ""); },
         "Effort:  0.00 hours Affects Docs"},
        {[] { return std::make_unique<CFixEvent>(1, kDay, nullptr, 1, 0, 0, 0, ""); }, "Effort:  1.00 hours"},
        {[] { return std::make_unique<CFixEvent>(1, kDay, nullptr, -0.5, 1, 1, 0, ""); }, "Effort: ??"},
        {[] { return std::make_unique<CVerifyEvent>(1, kDay, nullptr, 1); }, "Passed"},
        {[] { return std::make_unique<CVerifyEvent>(1, kDay, nullptr, 0); }, "Failed"},
        {[] { return std::make_unique<CEstimateEvent>(1, kDay, nullptr, -1, kDateNotSet, "V3"); },
         "Version: V3"},
        {[] { return std::make_unique<CEstimateEvent>(1, kDay, nullptr, 4, kDateNotSet, "V3"); },
         "Hours:  4.00, Version: V3"},
        {[=] { return std::make_unique<CEstimateEvent>(1, kDay, nullptr, 4, date, "V3"); },
         "Hours:  4.00, Date: 02/03/2001, Version: V3"},
        {[=] { return std::make_unique<CEstimateEvent>(1, kDay, nullptr, -1, date, ""); }, "Date: 02/03/2001"},
        {[] { return std::make_unique<CEstimateEvent>(1, kDay, nullptr, -1, kDateNotSet, ""); }, ""},
        {[] { return std::make_unique<CReleaseNotesEvent>(1, kDay, nullptr, "4.1"); },
         "Released in Version: 4.1"},
        {[] { return std::make_unique<CReleaseNotesEvent>(1, kDay, nullptr, ""); },
         "Released in Version: not set"},
    };
    CFixedDates dates;
    CServiceGuard datesGuard(SetLocaleDates, &dates);
    for (const Case& c : cases) {
        // The distance from the start of the array is the row number, so a failure tells which
        // case it came from.
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        std::string info;
        c.make()->GetOtherInfo(info);
        EXPECT_EQ(info, c.expected);
    }
}

TEST(DefectEvent, ActionNames)
{
    const char* names[] = {"Open", "Assigned", "Fixed", "Verified", "Closed",
                           "Re-opened", "Estimated", "Comment", "Released"};
    for (uint16_t type = 1; type <= 9; ++type) {
        // The base class finds the name by the type alone, so the nine types can be tried without
        // building their kinds.
        CDefectEvent event(type, 0, kDateNotSet, nullptr);
        std::string name = "stale";
        event.GetActionName(name);
        EXPECT_EQ(name, names[type - 1]);
    }
    // A type without a name must still replace the stale text, with an empty one.
    CDefectEvent odd(0, 0, kDateNotSet, nullptr);
    std::string name = "stale";
    odd.GetActionName(name);
    EXPECT_EQ(name, "");
}

// ---- rendering ---------------------------------------------------------------------

class CNamedRecord : public CDBRecord {
public:
    // Events refer to people and resolutions by id, so the id is set here, before AddRecord puts
    // the record into its table.
    CNamedRecord(CDBDocBase* doc, uint32_t id, std::string name) : CDBRecord(doc), m_name(std::move(name))
    {
        SetId(id);
    }
    void GetName(std::string& name) const override { name = m_name; }

private:
    std::string m_name;
};

struct PageItem {
    std::string text;
    uint16_t style;
    int32_t x;
    int32_t y;
    uint16_t h;
    bool block;
    // Null for plain items. For a block it is the address the event passed in, by which a test can
    // tell a reference from a copy.
    const CLongText* notes;
};

class CRecordingPage : public CPageContext {
public:
    // Odd, so half a line is 100 and two halves make 200 and not 201. The positions checked below
    // therefore tell two half-line gaps from a whole line.
    uint16_t GetLineHeight() const override { return 201; }
    // Labels are bold, so wider than values.
    int32_t GetTextWidth(const std::string& text, uint16_t style) const override
    {
        // Notes with its colon and a space has seven characters and is 84 wide as a label.
        // Measured in the value style it would be 70, and the notes after it would begin at the
        // wrong place.
        return int32_t(text.size()) * (style == kStyleLabel ? 12 : 10);
    }
    // Items are recorded in the order they arrive and the array is left alone, so tests look at
    // items and not at the array passed to Draw.
    void AddTextItem(CItemArray&, const std::string& text, uint16_t style, int32_t x, int32_t y,
                     uint16_t h) override
    {
        items.push_back({text, style, x, y, h, false, nullptr});
    }
    void AddTextBlockItem(CItemArray&, const CLongText& text, bool wrap, uint16_t style, int32_t x,
                          int32_t y, uint16_t h) override
    {
        EXPECT_TRUE(wrap);
        items.push_back({text.GetString(), style, x, y, h, true, &text});
    }
    std::vector<PageItem> items;
};

class DefectEventRender : public testing::Test {
protected:
    void SetUp() override
    {
        m_doc.AddTable(kKindUser, &m_users);
        m_doc.AddTable(kKindResolution, &m_resolutions);
        // Both names hold characters that HTML has to escape, so a missing escape shows in the
        // expected output.
        AddRecord(m_users, new CNamedRecord(&m_doc, 7, "Pat <Lee>"));
        AddRecord(m_resolutions, new CNamedRecord(&m_doc, 3, "Code & Change"));
    }

    static void AddRecord(CDBRecordList& table, CDBRecord* record)
    {
        // The insertion takes the address of the item, and the item is itself a pointer, so the
        // record pointer needs a variable of its own. Positions start at 1, and count plus one is
        // the place behind the last item.
        void* item = record;
        table.InsertItemsAt(1, table.GetCount() + 1, &item, 0);
    }

    static std::string Text(const CDefectEvent& event)
    {
        CMemFile file;
        event.WriteText(file);
        return std::string(file.Bytes().begin(), file.Bytes().end());
    }
    static std::string Html(const CDefectEvent& event)
    {
        CMemFile file;
        event.WriteHtml(file);
        return std::string(file.Bytes().begin(), file.Bytes().end());
    }

    // Members are built in this order and destroyed in reverse: m_doc exists before the tables
    // that get its address, and the guard is undone while m_dates is still alive.
    CFixedDates m_dates;
    CFakeDoc m_doc;
    CDBRecordList m_users{kKindUser, &m_doc};
    CDBRecordList m_resolutions{kKindResolution, &m_doc};
    CServiceGuard<ILocaleDates> m_datesGuard{SetLocaleDates, &m_dates};
};

// Pieces shared by the expected pages. An event without notes still gets its last row, which then
// appears below as kRow followed directly by kEnd.
const std::string kOpen = "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n";
const std::string kRow = "<TR BGCOLOR=#FFFFFF>";
const std::string kEnd = "</TR>\n";
const std::string kClose = "</TABLE>\n";

TEST_F(DefectEventRender, TextAndHtmlOfEveryKind)
{
    // In text output the carriage return of the notes becomes CRLF, in HTML it stays as it is. The
    // ampersand and the angle brackets are escaped in HTML alone.
    const CLongText notes = Notes("one & <two>\rthree");
    const CLongText est = Notes("est");
    struct Case {
        std::unique_ptr<CDefectEvent> event;
        std::string text;
        std::string html;
    };
    // Ids that are not found differ by field: person 99 gives an empty name, resolution 99 the
    // not-set text. Dates of 0 and kDateNotSet both print as nothing, hours of -1 as a question
    // mark and 12.345 as 12.35. Some labels differ between the two outputs: release notes have
    // Date Entered in text and Date Released in HTML, so a change to one label must not be carried
    // over to the other unchecked.
    Case cases[] = {
        {std::make_unique<CAssignEvent>(7, kDay, &notes),
         "Assigned to: Pat <Lee>\r\nDate Assigned: 11/30/1998\r\nComments: one & <two>\r\nthree\r\n",
         kOpen + kRow + "<TD><B>Assigned to:</B> Pat &lt;Lee&gt;</TD><TD><B>Date Assigned:</B> 11/30/1998</TD>" +
             kEnd + kRow + "<TD COLSPAN=2><B>Comments:</B> one &amp; &lt;two&gt;\rthree</TD>" + kEnd + kClose},
        {std::make_unique<CCommentEvent>(0, kDateNotSet, nullptr), "Comment by: \r\nDate Entered: \r\n",
         kOpen + kRow + "<TD><B>Comment by:</B> </TD><TD><B>Date Entered:</B> </TD>" + kEnd + kRow + kEnd + kClose},
        {std::make_unique<CReleaseNotesEvent>(7, kDay, &est, "2.0"),
         "Entered by: Pat <Lee>\r\nDate Entered: 11/30/1998\r\nReleased in Version: 2.0\r\nRelease Notes: est\r\n",
         kOpen + kRow +
             "<TD><B>Entered by:</B> Pat &lt;Lee&gt;</TD><TD><B>Date Released:</B> 11/30/1998</TD>"
             "<TD><B>Released in Version:</B> 2.0</TD>" +
             kEnd + kRow + "<TD COLSPAN=3><B>Release Notes:</B> est</TD>" + kEnd + kClose},
        {std::make_unique<CEstimateEvent>(7, 0, &est, 4, kDay, "v<1>"),
         "Estimated by: Pat <Lee>\r\nDate Estimated: \r\nHours to Fix:  4.00\r\n"
         "Estimated completion date: 11/30/1998  or version: v<1>\r\nEstimate Notes: est\r\n",
         kOpen + kRow + "<TD><B>Estimated by:</B> Pat &lt;Lee&gt;</TD><TD><B>Date Estimated:</B> </TD>" +
             kEnd + kRow +
             "<TD><B>Hours to Fix:</B>  4.00</TD><TD><B>Estimated completion date:</B> 11/30/1998 or "
             "version: v&lt;1&gt;</TD>" +
             kEnd + kRow + "<TD COLSPAN=2><B>Notes:</B> est</TD>" + kEnd + kClose},
        {std::make_unique<CFixEvent>(7, kDay, nullptr, -1, 1, 0, 3, "1.2"),
         "Fixed by: Pat <Lee>\r\nDate Fixed: 11/30/1998\r\nVersion: 1.2\r\nResolution: Code & Change\r\n"
         "Hours to Fix: ?\r\nAffects Documentation: Yes\r\nAffects Test Plan: No\r\n",
         kOpen + kRow + "<TD><B>Fixed by:</B> Pat &lt;Lee&gt;</TD><TD COLSPAN=2><B>Date Fixed:</B> 11/30/1998</TD>" +
             kEnd + kRow +
             "<TD><B>Version:</B> 1.2</TD><TD><B>Resolution:</B> Code &amp; Change</TD>"
             "<TD><B>Hours to Fix:</B> ?</TD>" +
             kEnd + kRow +
             "<TD><B>Affects Documentation:</B> Yes</TD><TD COLSPAN=2><B>Affects Test Plan:</B> No</TD>" + kEnd +
             kRow + kEnd + kClose},
        {std::make_unique<CFixEvent>(99, kDay, &est, 12.345, 0, 1, 99, ""),
         "Fixed by: \r\nDate Fixed: 11/30/1998\r\nVersion: \r\nResolution: <not set>\r\n"
         "Hours to Fix: 12.35\r\nAffects Documentation: No\r\nAffects Test Plan: Yes\r\nNotes: est\r\n",
         kOpen + kRow + "<TD><B>Fixed by:</B> </TD><TD COLSPAN=2><B>Date Fixed:</B> 11/30/1998</TD>" + kEnd + kRow +
             "<TD><B>Version:</B> </TD><TD><B>Resolution:</B> &lt;not set&gt;</TD>"
             "<TD><B>Hours to Fix:</B> 12.35</TD>" +
             kEnd + kRow +
             "<TD><B>Affects Documentation:</B> No</TD><TD COLSPAN=2><B>Affects Test Plan:</B> Yes</TD>" + kEnd +
             kRow + "<TD COLSPAN=3><B>Notes:</B> est</TD>" + kEnd + kClose},
        {std::make_unique<CVerifyEvent>(7, kDay, nullptr, 0),
         "Verified by: Pat <Lee>\r\nDate Verified: 11/30/1998\r\nResult: Failed\r\n",
         kOpen + kRow +
             "<TD><B>Verified by:</B> Pat &lt;Lee&gt;</TD><TD><B>Date Verified:</B> 11/30/1998</TD>"
             "<TD><B>Result:</B> Failed</TD>" +
             kEnd + kRow + kEnd + kClose},
        {std::make_unique<CCloseEvent>(7, kDay, &est, 0),
         "Closed by: Pat <Lee>\r\nDate Closed: 11/30/1998\r\nResolution: <not set>\r\nNotes: est\r\n",
         kOpen + kRow +
             "<TD><B>Closed by:</B> Pat &lt;Lee&gt;</TD><TD><B>Date Closed:</B> 11/30/1998</TD>"
             "<TD><B>Resolution:</B> &lt;not set&gt;</TD>" +
             kEnd + kRow + "<TD COLSPAN=3><B>Comments:</B> est</TD>" + kEnd + kClose},
        {std::make_unique<CReopenEvent>(7, kDay, nullptr),
         "Re-opened by: Pat <Lee>\r\nDate Re-opened: 11/30/1998\r\n",
         kOpen + kRow + "<TD><B>Re-opened by:</B> Pat &lt;Lee&gt;</TD><TD><B>Date Re-opened:</B> 11/30/1998</TD>" +
             kEnd + kRow + kEnd + kClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event->m_type);
        EXPECT_EQ(Text(*c.event), c.text);
        EXPECT_EQ(Html(*c.event), c.html);
    }
    // Person, date and notes are given, so the empty output comes from the base class and not from
    // missing data.
    CDefectEvent base(kEventOpen, 7, kDay, &notes);
    EXPECT_EQ(Text(base), "");
    EXPECT_EQ(Html(base), "");
}

TEST_F(DefectEventRender, NoCurrentProjectGivesEmptyNames)
{
    // Names are looked up through the current document. With none set, person 7 and resolution 3
    // are not found, although both records are still in their tables.
    CDBDocBase::SetCurrent(nullptr);
    CCloseEvent close(7, kDateNotSet, nullptr, 3);
    EXPECT_EQ(Text(close), "Closed by: \r\nDate Closed: \r\nResolution: <not set>\r\n");
    // Put back so that the fixture ends in the state it was in before.
    CDBDocBase::SetCurrent(&m_doc);
}

TEST_F(DefectEventRender, PageLinesOfTheAssignment)
{
    CItemArray items;
    CRecordingPage page;
    const uint16_t h = page.GetLineHeight();
    CAssignEvent bare(7, kDay, nullptr);
    int32_t y = 1000;
    bare.Draw(page, items, y);
    ASSERT_EQ(page.items.size(), 4u);
    // y goes in as the top of the first line and comes back as the top of the next free one, here
    // 1201.
    EXPECT_EQ(y, 1000 + h);
    // Labels have style 1 and an x of their own. Values have style 0 and an x of -1, as they
    // follow their label on the line.
    const PageItem expected[] = {
        {"Assigned to: ", 1, 0, 1000, h, false, nullptr},
        {"Pat <Lee>", 0, -1, 1000, h, false, nullptr},
        {"Date Assigned: ", 1, 3960, 1000, h, false, nullptr},
        {"11/30/1998", 0, -1, 1000, h, false, nullptr},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(page.items[i].text, expected[i].text);
        EXPECT_EQ(page.items[i].style, expected[i].style);
        EXPECT_EQ(page.items[i].x, expected[i].x);
        EXPECT_EQ(page.items[i].y, expected[i].y);
        EXPECT_EQ(page.items[i].h, expected[i].h);
    }

    page.items.clear();
    const CLongText notes = Notes("n");
    CAssignEvent withNotes(7, kDay, &notes);
    y = 1000;
    withNotes.Draw(page, items, y);
    ASSERT_EQ(page.items.size(), 6u);
    // A line, half a line of space and the line of the notes: 1000 + 201 + 100 + 201 is 1502.
    EXPECT_EQ(y, 1000 + h + h / 2 + h);
    EXPECT_EQ(page.items[4].text, "Notes: ");
    EXPECT_EQ(page.items[4].x, 720);
    EXPECT_EQ(page.items[4].y, 1000 + h + h / 2);
    EXPECT_TRUE(page.items[5].block);
    // The item points into the event, so the event has to live as long as the drawn items do.
    EXPECT_EQ(page.items[5].notes, &withNotes.m_notes);  // referred to, not copied
    EXPECT_EQ(page.items[5].x, 720 + 84);
    EXPECT_EQ(page.items[5].style, 0);
}

TEST_F(DefectEventRender, PageLinesOfEveryKind)
{
    const CLongText notes = Notes("n");
    struct Case {
        std::unique_ptr<CDefectEvent> event;
        std::vector<std::pair<std::string, int32_t>> labels;  // label and x, in order
        int32_t advance;  // before the notes, in units of h and h/2
        int32_t halves;
        std::string notesLabel;
        int32_t notesX;
    };
    const int32_t h = 201;
    // The notes begin at 720 plus the width of their label at 12 a character: the label of a
    // comment has 10 characters and adds 120. Release notes have 15 characters for 180 and a
    // further 300.
    Case cases[] = {
        {std::make_unique<CCommentEvent>(7, kDay, &notes), {{"Comment by: ", 0}, {"Date Entered: ", 3960}}, 1, 0,
         "Comments: ", 720 + 120},
        {std::make_unique<CReleaseNotesEvent>(7, kDay, &notes, "9"),
         {{"Entered by: ", 0}, {"Date Entered: ", 3960}, {"Released in Version: ", 7200}}, 1, 0,
         "Release Notes: ", 720 + 180 + 300},
        {std::make_unique<CEstimateEvent>(7, kDay, &notes, -1, kDateNotSet, "9"),
         {{"Estimated by: ", 0}, {"Date Estimated: ", 3960}, {"Hours to Fix: ", 0},
          {"Estimated completion date: ", 3960}, {"or version: ", 7920}},
         2, 0, "Notes: ", 720 + 84},
        {std::make_unique<CFixEvent>(7, kDay, &notes, -1, 0, 0, 3, "9"),
         {{"Fixed by: ", 0}, {"Date Fixed: ", 3960}, {"Version: ", 720}, {"Resolution: ", 3960},
          {"Hours to Fix: ", 7920}, {"Affects Documentation: ", 720}, {"Affects Test Plan: ", 3960}},
         3, 2, "Notes: ", 720 + 84},
        {std::make_unique<CVerifyEvent>(7, kDay, &notes, 1),
         {{"Verified by: ", 0}, {"Date Verified: ", 3960}, {"Result: ", 7920}}, 1, 0, "Notes: ", 720 + 84},
        {std::make_unique<CCloseEvent>(7, kDay, &notes, 3),
         {{"Closed by: ", 0}, {"Date Closed: ", 3960}, {"Resolution: ", 7920}}, 1, 0, "Notes: ", 720 + 84},
        {std::make_unique<CReopenEvent>(7, kDay, &notes), {{"Re-opened by: ", 0}, {"Date Re-opened: ", 3960}}, 1,
         0, "Notes: ", 720 + 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event->m_type);
        CItemArray items;
        CRecordingPage page;
        int32_t y = 0;
        c.event->Draw(page, items, y);
        // Each label is followed by its value; the notes add two more items, their label and the
        // block.
        const size_t before = c.labels.size() * 2;
        ASSERT_EQ(page.items.size(), before + 2);
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(page.items[2 * i].text, c.labels[i].first);
            EXPECT_EQ(page.items[2 * i].x, c.labels[i].second);
            EXPECT_EQ(page.items[2 * i + 1].x, -1);
            EXPECT_EQ(page.items[2 * i + 1].style, 0);
        }
        // For the fix this is 3 * 201 + 2 * 100 + 100, or 903, and its notes line takes y to 1104.
        // For the comment it is 301 and then 502. The halves are multiplied after the division, as
        // every gap is rounded down by itself.
        const int32_t notesY = c.advance * h + c.halves * (h / 2) + h / 2;
        EXPECT_EQ(page.items[before].text, c.notesLabel);
        EXPECT_EQ(page.items[before].y, notesY);
        EXPECT_EQ(page.items[before + 1].x, c.notesX);
        EXPECT_EQ(y, notesY + h);
    }

    // The fix's values: resolution name, "?" hours and the flags.
    CItemArray items;
    CRecordingPage page;
    int32_t y = 0;
    // Seven labels and seven values, no notes. The value of label i, counted from 0, is item 2 * i
    // + 1, so the resolution is item 7, the hours item 9 and the two flags items 11 and 13.
    CFixEvent(7, kDay, nullptr, -1, 1, 0, 3, "9").Draw(page, items, y);
    ASSERT_EQ(page.items.size(), 14u);
    // Without notes the gap in front of them is left out too: 603 + 200 is 803.
    EXPECT_EQ(y, 3 * h + 2 * (h / 2));
    EXPECT_EQ(page.items[7].text, "Code & Change");
    EXPECT_EQ(page.items[9].text, "?");
    EXPECT_EQ(page.items[9].y, h + h / 2);  // second line
    EXPECT_EQ(page.items[11].text, "Yes");
    EXPECT_EQ(page.items[13].text, "No");

    page.items.clear();
    // Starting at 5 shows a y that is reset to 0 as well as one that is moved on.
    y = 5;
    CDefectEvent(kEventOpen, 7, kDay, &notes).Draw(page, items, y);
    EXPECT_TRUE(page.items.empty());
    EXPECT_EQ(y, 5);
}

// ---- dialogs -------------------------------------------------------------------------

class CScriptedEventDialogs : public IEventDialogService {
public:
    // Plays the user: records the call, changes the event and returns the scripted answer. As the
    // change is made even for Cancel, it is up to Edit and View to keep it out of the event.
    int RunEventDialog(CDBDocBase& doc, uint16_t mode, CDefectEvent& event) override
    {
        calls.push_back({&doc, mode, event.m_type});
        // A dialog that writes its controls back whatever the answer.
        event.m_person = 4242;
        event.SetNotes("edited");
        // Changes a field of the kind itself, so keeping just the common fields from change would
        // not be enough.
        if (auto* fix = dynamic_cast<CFixEvent*>(&event))
            fix->SetVersion("9.9");
        return answer;
    }
    struct Call {
        CDBDocBase* doc;
        uint16_t mode;
        uint16_t type;
    };
    std::vector<Call> calls;
    int answer = kEventDialogOK;
};

class DefectEventDialogs : public testing::Test {
protected:
    CScriptedEventDialogs m_dialogs;
    CFakeDoc m_doc;
    // Declared after m_dialogs, so the service is taken out before the object it points to is
    // destroyed.
    CServiceGuard<IEventDialogService> m_dialogsGuard{SetEventDialogService, &m_dialogs};
};

TEST_F(DefectEventDialogs, EditKeepsTheFieldsExactlyOnTheSavingAnswers)
{
    const CLongText notes = Notes("before");
    // 7 is not among the saving answers. It must be returned as it is, and the event must keep its
    // old fields.
    for (int answer : {kEventDialogOK, kEventDialogCancel, kEventDialogSaveAndAssign, kEventDialogSaveAndRelease, 7}) {
        for (const KindCase& c : KindCases()) {
            SCOPED_TRACE(testing::Message() << "answer " << answer << " kind " << c.type);
            m_dialogs.calls.clear();
            m_dialogs.answer = answer;
            auto event = c.make();
            const auto before = Written(*event);
            const CLongText* notesAddress = &event->m_notes;
            EXPECT_EQ(event->Edit(m_doc), answer);
            ASSERT_EQ(m_dialogs.calls.size(), 1u);
            EXPECT_EQ(m_dialogs.calls[0].mode, kEditorModeEdit);
            EXPECT_EQ(m_dialogs.calls[0].doc, &m_doc);
            EXPECT_EQ(m_dialogs.calls[0].type, c.type);
            // Written as numbers and not by name, so a change in the value of a saving answer
            // would make this test fail.
            const bool kept = answer == 1 || answer == 3 || answer == 1103;
            // The event may have changed by now, so the old values are taken from a fresh one made
            // by the same case.
            EXPECT_EQ(event->m_person, kept ? 4242u : c.make()->m_person);
            EXPECT_EQ(event->m_notes.GetString(), kept ? "edited" : c.make()->m_notes.GetString());
            if (!kept) {
                // Comparing the stored bytes covers the fields of the kind too, such as the
                // version 9.9 the dialog gives a fix.
                EXPECT_EQ(Written(*event), before);
            }
            // Whoever points at the notes still does.
            EXPECT_EQ(&event->m_notes, notesAddress);
        }
    }
}

TEST_F(DefectEventDialogs, ViewNeverChangesTheEvent)
{
    for (int answer : {kEventDialogOK, kEventDialogCancel, kEventDialogSaveAndRelease}) {
        SCOPED_TRACE(testing::Message() << "answer " << answer);
        m_dialogs.answer = answer;
        CFixEvent fix(3, kDay, nullptr, 1, 0, 0, 0, "1.0");
        const auto before = Written(fix);
        // The serial is not part of the stored bytes and needs a check of its own.
        const uint32_t serial = fix.m_serial;
        // The dialog changes person, notes and version even when it answers OK, so equal bytes
        // show that View lets none of this through. The answer itself is still passed on.
        EXPECT_EQ(fix.View(m_doc), answer);
        EXPECT_EQ(m_dialogs.calls.back().mode, kEditorModeView);
        EXPECT_EQ(Written(fix), before);
        EXPECT_EQ(fix.m_serial, serial);
    }
}

TEST_F(DefectEventDialogs, TheBaseOpensNoDialog)
{
    CDefectEvent base(kEventOpen, 1, kDay, nullptr);
    // The scripted service would answer OK, so Cancel can come only from the base class itself;
    // the empty list of calls confirms that the service was not asked.
    EXPECT_EQ(base.Edit(m_doc), kEventDialogCancel);
    EXPECT_EQ(base.View(m_doc), kEventDialogCancel);
    EXPECT_TRUE(m_dialogs.calls.empty());

    // Without a dialog service installed, every kind answers Cancel.
    m_dialogsGuard.Restore();
    CVerifyEvent verify(1, kDay, nullptr, 1);
    EXPECT_EQ(verify.Edit(m_doc), kEventDialogCancel);
    // Along with the answer the person is checked, as nothing may change when no dialog was shown.
    EXPECT_EQ(verify.m_person, 1u);
}

}  // namespace
