/*
 * Checks how a defect is read from and written to its stored image, and how defects are merged,
 * duplicated and accessed. Builders write images of schemas 256 to 267 field by field, so the
 * expected layout does not depend on the defect's own writer. Most reading tests load such an
 * image, check the fields, then save again and compare the bytes. The record id comes from a load
 * context shared by the whole program, which the fixture resets before and after each test.
 * Messages go to a recording user interface, where tests can check them.
 */
#include "model/Defect.h"

#include "foundation/Streams.h"
#include "model/DefectEvent.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/UserInterface.h"
#include "store/RecordLoadContext.h"
#include "tests/model/FakeDoc.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <iterator>

namespace {

// Stored layouts written field by field.
struct Bytes {
    CMemFile f;
    // Each writer returns the object itself, so a layout reads as one chain in stored order. Whole
    // numbers go out high byte first: u16(267) gives 01 0B.
    Bytes& u8(uint8_t v) { WriteByte(f, v, false); return *this; }
    Bytes& u16(uint16_t v) { WriteShort(f, v, false); return *this; }
    Bytes& u32(uint32_t v) { WriteLong(f, v, false); return *this; }
    Bytes& f64(double v) { WriteDouble(f, v, false); return *this; }
    Bytes& ps(const std::string& s) { WritePString(f, s, false); return *this; }
    Bytes& lt(const std::string& s) { WriteCountedString(f, s, false); return *this; }
    // The older text form has a single length byte, so s may hold at most 255 bytes.
    Bytes& oldLt(const std::string& s) { u8(uint8_t(s.size())); f.Write(s.data(), uint32_t(s.size())); return *this; }
    Bytes& raw(const std::vector<uint8_t>& b) { f.Write(b.data(), uint32_t(b.size())); return *this; }
    Bytes& zeros(uint32_t n) { for (uint32_t i = 0; i < n; ++i) u8(0); return *this; }
    std::vector<uint8_t> get() const { return f.Bytes(); }
};

// A version-2 entry: reporter, contact, date, version, comments, kind 2.
std::vector<uint8_t> EntryImage(uint32_t reporter, uint32_t date, const std::string& version,
                                const std::string& comments, uint32_t config)
{
    Bytes b;
    b.u16(2).u32(reporter).ps("me@example.org").u32(date);
    // The version takes a fixed 33 bytes: a length byte, the text, then zeros up to 32. "1.0"
    // gives 1 + 3 + 29. A version above 32 bytes would wrap the unsigned zero count.
    b.u8(uint8_t(version.size()));
    b.f.Write(version.data(), uint32_t(version.size()));
    b.zeros(32 - uint32_t(version.size()));
    // The 3 is read back as the reproducible id, and config as the test configuration id.
    b.lt(comments).u32(3).lt("step 1").u16(2).u32(config).u32(0).lt("hw");
    return b.get();
}

// The event writes itself here, so its inner layout is not spelled out by hand. The type code is
// not part of these bytes; the caller puts it in front.
std::vector<uint8_t> CommentImage(uint32_t person, uint32_t date, const std::string& notes)
{
    CCommentEvent event(person, date, nullptr);
    event.SetNotes(notes);
    CMemFile g;
    event.Write(g);
    return g.Bytes();
}

// entries sets both the stored count and the number of entries written, so an image with too many
// is still consistent in itself.
struct Image267 {
    bool withDisposition = true;
    uint16_t entries = 1;
};

std::vector<uint8_t> NewestImage(const Image267& o = {})
{
    Bytes b;
    // In order: schema, a zero byte, four numbers, the 200-byte summary, two bytes of which 0x5A
    // is the reserved one, and one more number. Tests that patch or cut the image rely on these
    // sizes.
    b.u16(267).u8(0).u32(1000).u32(3).u32(0).u32(2).ps(std::string(200, 's')).u8(1).u8(0x5A).u32(4);
    b.u32(7).u32(2000);                              // entered by, date entered
    b.u32(0).u32(0xFFFFFFFF).u32(0).u32(0xFFFFFFFF);  // assigned, fixed
    b.f64(-1.0).ps("").u8(0).u8(0).u32(0).u32(0xFFFFFFFF);
    b.ps("kept").u32(0xABCD);  // reserved text and number
    b.u16(1).u16(kEventComment).raw(CommentImage(7, 3000, "note"));
    // After the status come the component id 5, the reference and the entry count.
    b.u16(kStatusOpen).u32(5).ps("REF-1").u16(o.entries);
    for (uint16_t i = 0; i < o.entries; ++i)
        b.raw(EntryImage(7, 1500 + i, "1.0", "it broke", 9));
    // Severity 6, the workaround, the time stamp 4000 and the defect number 17.
    b.u32(6).lt("reboot").u32(4000).u32(17);
    // The notification list is a 4, the count 2 and the ids 7 and 8. The same 16 bytes follow
    // again after the disposition.
    b.u32(4).u32(2).u32(7).u32(8);
    if (o.withDisposition)
        b.u32(11).u32(4).u32(2).u32(7).u32(8);
    return b.get();
}

// A failed save is reported by the expectation, but the test goes on with whatever is in the
// buffer.
std::vector<uint8_t> Written(const CDefect& defect)
{
    std::vector<uint8_t> image;
    EXPECT_TRUE(defect.SaveToBuffer(image));
    return image;
}

class DefectStore : public ::testing::Test {
protected:
    DefectStore() : people(&doc)
    {
        doc.AddTable(kKindUser, &people);
        // The context outlives a test, so an id set by one, such as 42, would otherwise show up in
        // the next.
        ResetRecordLoadContext();
    }
    ~DefectStore() override
    {
        ResetRecordLoadContext();
    }
    // The table holds the user after InsertSorted, so id and names are set before it.
    CUser* AddPerson(uint32_t id, const char* first, const char* last, const char* mail = "")
    {
        auto* user = new CUser(&doc);
        user->SetId(id);
        user->SetFirstName(first);
        user->SetLastName(last);
        user->SetEmailAddress(mail);
        people.InsertSorted(user);
        return user;
    }

    CRecordingUserInterface ui;
    CFakeDoc doc;
    CUserTable people;
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
};

TEST_F(DefectStore, NewestImageReadsAndWritesBackByteForByte)
{
    const std::vector<uint8_t> image = NewestImage();
    CDefect defect(image.data(), uint32_t(image.size()), &doc);
    ASSERT_FALSE(defect.IsDamaged());
    // Comparing the whole image covers every stored field, including those not checked by name
    // below.
    EXPECT_EQ(Written(defect), image);

    EXPECT_EQ(defect.GetSummary().size(), 200u);
    EXPECT_EQ(defect.GetReservedByte(), 0x5A);
    EXPECT_EQ(defect.GetReservedText(), "kept");
    EXPECT_EQ(defect.GetReservedNumber(), 0xABCDu);
    EXPECT_EQ(defect.GetNumber(), 17u);
    EXPECT_EQ(defect.GetDispositionId(), 11u);
    EXPECT_EQ(defect.GetSeverityId(), 6u);
    EXPECT_EQ(defect.GetNotifyList(), (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(defect.GetTimeStamp(), 4000u);
    ASSERT_EQ(defect.GetReportedByCount(), 1);
    // From here to the reproducible id the values are not stored in the defect's own part of this
    // schema. They are copies taken from report entry 1 during the read.
    EXPECT_EQ(defect.GetFoundByCopy(), 7u);
    EXPECT_EQ(defect.GetDateFoundCopy(), 1500u);
    EXPECT_EQ(defect.GetVersionFound(), "1.0");
    EXPECT_EQ(defect.GetTestConfigId(), 9u);
    EXPECT_EQ(defect.GetReproducibleId(), 3u);
    ASSERT_EQ(defect.GetEventCount(), 1u);
    EXPECT_EQ(defect.GetEvent(1)->GetNotes().GetString(), "note");
}

TEST_F(DefectStore, NewDefectRoundTripsAndKeepsItsDefaults)
{
    CDefect defect(&doc);
    defect.SetSummary("first");
    defect.AddToNotifyList(3);
    const std::vector<uint8_t> image = Written(defect);
    CDefect copy(image.data(), uint32_t(image.size()), &doc);
    ASSERT_FALSE(copy.IsDamaged());
    EXPECT_EQ(Written(copy), image);
    EXPECT_EQ(copy.GetStatus(), kStatusOpen);
    // -1.0 stands for hours not set and has to survive saving, since 0 is a real value.
    EXPECT_EQ(copy.GetHoursToFix(), -1.0);
    EXPECT_EQ(copy.GetEstimatedHours(), -1.0);
    EXPECT_EQ(copy.GetDateFound(), kDateNotSet);
    EXPECT_EQ(copy.GetNotifyList(), std::vector<uint32_t>{3});
    // The notification list is written twice.
    const std::vector<uint8_t> tail(image.end() - 16, image.end());
    // The last 16 bytes are the disposition 0, then the second copy of the list: the 4, the count
    // 1 and the id 3.
    EXPECT_EQ(tail, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 3}));
}

TEST_F(DefectStore, TextsAreCutToTheirFields)
{
    CDefect defect(&doc);
    defect.SetSummary(std::string(300, 'a'));
    defect.SetReference(std::string(200, 'r'));
    defect.SetVersionFound(std::string(40, 'v'));
    defect.SetFixVersion(std::string(40, 'f'));
    // The limits are 255 bytes for the summary and 32 for the versions; a reference of 200 bytes
    // fits uncut.
    EXPECT_EQ(defect.GetSummary().size(), 255u);
    EXPECT_EQ(defect.GetReference().size(), 200u);
    EXPECT_EQ(defect.GetVersionFound().size(), 32u);
    EXPECT_EQ(defect.GetFixVersion().size(), 32u);
    // A character is never split.
    defect.SetSummary(std::string(254, 'a') + "\xC3\xA9");
    // The text is 254 letters plus one two-byte character, 256 bytes in all. Cutting at 255 would
    // leave half of that character, so it is dropped whole and 254 remain.
    EXPECT_EQ(defect.GetSummary().size(), 254u);
}

// The older layouts, each with what its reader gives.
struct OldImage {
    uint16_t schema;
    // A 32-bit number that the reader turns into -1.0 hours, both for 12 and for 0xFFFFFFFF.
    uint32_t hoursRaw = 12;  // below 258
    // Ends a 267 image before the disposition, which then reads as 0.
    bool endAfterNotifyList = false;
};

// Each condition marks the schema at which a field appeared, moved or changed form. The order of
// the writes is the stored order, so a step cannot be moved without breaking the image.
std::vector<uint8_t> BuildOld(const OldImage& o)
{
    const uint16_t s = o.schema;
    Bytes b;
    b.u16(s);
    if (s >= 259)
        b.u8(0);
    b.u32(1000).u32(3).u32(0).u32(2).ps("old one").u8(0).u8(9).u32(4);
    // Below 261 the finder, date, version and comments lie in the defect itself. From 261 on they
    // are in report entries, and this place holds who entered the defect and when.
    if (s < 261) {
        b.u32(7).u32(1500).u8(0);  // found by, date found, reproducible flag
        if (s == 256)
            b.oldLt("desc ");
        else
            b.lt("desc ");
        b.ps("0.9").u32(12);  // found-in version, test configuration
        // The comments kept the one-byte length one schema longer than the description: 257 uses
        // it here but not above.
        if (s <= 257)
            b.oldLt("comments");
        else
            b.lt("comments");
    } else {
        b.u32(7).u32(2000);
        // Schema 261 already has entries but still stores a description, which the reader puts in
        // front of the entry's comments.
        if (s == 261)
            b.lt("desc ");
    }
    b.u32(0).u32(0xFFFFFFFF).u32(0).u32(0xFFFFFFFF);
    if (s < 258)
        b.u32(o.hoursRaw);
    else if (s < 260)
        b.zeros(12);
    else
        b.f64(-1.0);
    b.ps("").u8(0).u8(0).u32(0).u32(0xFFFFFFFF).ps("rt").u32(77);
    b.u16(0).u16(1);  // no events, status
    // Component id 5, the reference and one report entry. The fields after this were each appended
    // by a later schema.
    if (s >= 261)
        b.u32(5).ps("ref").u16(1).raw(EntryImage(7, 1600, "1.1", "entry", 0));
    if (s >= 263)
        b.u32(6);
    if (s >= 264)
        b.lt("wa");
    if (s >= 265)
        b.u32(4000);
    if (s >= 266)
        b.u32(21).u32(4).u32(1).u32(8);
    if (s >= 267 && !o.endAfterNotifyList)
        b.u32(11);
    return b.get();
}

TEST_F(DefectStore, OlderSchemasReadWithTheirConversions)
{
    // Entries made from images below 261 get their contact from this person's mail address, as
    // those images store no contact.
    AddPerson(7, "Ann", "Able", "ann@example.org");
    // Schemas below 266 hold no defect number, so the id in the context becomes the number.
    GetRecordLoadContext().id = 42;  // the record being read
    const OldImage cases[] = {{267, 0, true}, {266}, {265}, {264}, {263}, {262}, {261},
                              {260},          {259}, {258}, {257}, {257, 0xFFFFFFFF}, {256}};
    for (const OldImage& c : cases) {
        SCOPED_TRACE(c.schema);
        const std::vector<uint8_t> image = BuildOld(c);
        CDefect d(image.data(), uint32_t(image.size()), &doc);
        ASSERT_FALSE(d.IsDamaged()) << std::hex << d.GetReadStatus();
        const uint16_t s = c.schema;
        EXPECT_EQ(d.GetSummary(), "old one");
        EXPECT_EQ(d.GetReservedText(), "rt");
        EXPECT_EQ(d.GetReservedNumber(), 77u);
        EXPECT_EQ(d.GetHoursToFix(), -1.0);
        EXPECT_EQ(d.GetDispositionId(), s >= 267 && !c.endAfterNotifyList ? 11u : 0u);
        EXPECT_EQ(d.GetNumber(), s >= 266 ? 21u : 42u);
        EXPECT_EQ(d.GetNotifyList(), s >= 266 ? std::vector<uint32_t>{8} : std::vector<uint32_t>{});
        // Without a stored time stamp the reader falls back to 1000, the first number in the
        // image.
        EXPECT_EQ(d.GetTimeStamp(), s >= 265 ? 4000u : 1000u);
        EXPECT_EQ(d.GetWorkaround().GetString(), s >= 264 ? "wa" : "");
        EXPECT_EQ(d.GetSeverityId(), s >= 263 ? 6u : 0u);
        ASSERT_EQ(d.GetReportedByCount(), 1);
        const CReportedBy* entry = d.GetReportedBy(1);
        if (s >= 261) {
            EXPECT_EQ(d.GetComponentId(), 5u);
            EXPECT_EQ(d.GetReference(), "ref");
            EXPECT_EQ(d.GetEnteredById(), 7u);
            EXPECT_EQ(entry->GetDateFound(), 1600u);
            // For 261, "desc " and "entry" join to "desc entry"; later schemas have the entry text
            // alone.
            EXPECT_EQ(entry->GetComments().GetString(), s == 261 ? "desc entry" : "entry");
        } else {
            // One entry made of the old fields.
            EXPECT_EQ(entry->GetReporterId(), 7u);
            EXPECT_EQ(entry->GetDateFound(), 1500u);
            EXPECT_EQ(entry->GetVersion(), "0.9");
            EXPECT_EQ(entry->GetContact(), "ann@example.org");
            EXPECT_EQ(entry->GetConfigKind(), kConfigStandard);
            EXPECT_EQ(entry->GetStandardConfigId(), 12u);
            EXPECT_EQ(entry->GetReproducedId(), 4u);
            EXPECT_EQ(d.GetReproducibleId(), 4u);
            EXPECT_EQ(entry->GetComments().GetString(), "desc comments");
            EXPECT_EQ(d.GetTestConfigId(), 12u);
        }
        // Written back in the newest schema, it reads the same.
        const std::vector<uint8_t> again = Written(d);
        CDefect copy(again.data(), uint32_t(again.size()), &doc);
        ASSERT_FALSE(copy.IsDamaged());
        EXPECT_EQ(Written(copy), again);
    }
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(DefectStore, UnreadableImagesAreRefusedWithTheirStatus)
{
    struct Case {
        std::vector<uint8_t> image;
        const char* text;
    };
    std::vector<uint8_t> event1 = NewestImage();
    std::vector<uint8_t> event10 = NewestImage();
    // The event type code follows the event count.
    const size_t at = 2 + 1 + 4 * 4 + 1 + 200 + 2 + 4 + 4 * 2 + 4 * 4 + 8 + 1 + 2 + 4 * 2 + 5 + 4 + 2;
    // at works out to 280, the high byte of the type code, so the code itself is in byte 281. The
    // check stops the test if the layout built above has shifted.
    ASSERT_EQ(event1[at + 1], kEventComment);
    event1[at + 1] = 1;
    event10[at + 1] = 10;
    std::vector<uint8_t> v255 = NewestImage();
    // 255 and 268 lie one below and one above the range of schemas that can be read.
    v255[1] = 0xFF;
    v255[0] = 0;
    std::vector<uint8_t> v268 = NewestImage();
    v268[1] = 0x0C;
    Image267 many;
    // The image is complete and consistent; the entry count alone makes it fail.
    many.entries = 257;
    const Case cases[] = {
        {v255, "Exception 1 occured while reading defect #5."},
        {v268, "Exception 1 occured while reading defect #5."},
        {event1, "Exception 6e696c50 occured while reading defect #5."},
        {event10, "Exception 6e696c50 occured while reading defect #5."},
        {NewestImage(many), "Exception 1 occured while reading defect #5."},
    };
    // This id is the #5 in the expected messages.
    GetRecordLoadContext().id = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        ui.Clear();
        CDefect d(c.image.data(), uint32_t(c.image.size()), &doc);
        EXPECT_TRUE(d.IsDamaged());
        EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.text});
        std::vector<uint8_t> out;
        EXPECT_FALSE(d.SaveToBuffer(out));  // never written over the good image
    }
}

TEST_F(DefectStore, AnImageThatEndsEarlyIsNeverReadInPart)
{
    const std::vector<uint8_t> image = NewestImage();
    // 4 bytes of disposition, the list's 4, its count and two ids make 20 bytes.
    const size_t optional = 4 + 4 + 4 + 8;  // disposition and the second list
    for (size_t n = 0; n < image.size(); ++n) {
        CDefect d(image.data(), uint32_t(n), &doc);
        // A cut in front of the last 20 bytes damages the defect, while a cut inside them counts
        // as an image without that optional end. The loop tries each length from 0 up to one byte
        // short.
        EXPECT_EQ(d.IsDamaged(), n < image.size() - optional) << n;
    }
}

TEST_F(DefectStore, ReadLeavesTheDefectAsItWasWhenTheImageFails)
{
    const std::vector<uint8_t> image = NewestImage();
    CDefect defect(image.data(), uint32_t(image.size()), &doc);
    // The summary starts at byte 20, so 120 bytes end in the middle of its 200 characters. Read
    // throws, and nothing it had read by then may reach the defect.
    CMemFile damaged(image.data(), 120);
    EXPECT_ANY_THROW(defect.Read(damaged));
    EXPECT_EQ(Written(defect), image);
}

// The events and the rare fields change hands with the rest: each set is
// freed once (the sanitizer sees a double free or a leak).
TEST_F(DefectStore, ReadReplacesEventsAndRareFieldsWhole)
{
    CDefect other(&doc);
    for (uint32_t i = 0; i < 3; ++i) {
        const CLongText notes("later");
        other.AddEvent(std::make_unique<CCommentEvent>(7, 5000 + i, &notes));
    }
    const std::vector<uint8_t> plain = Written(other);
    const std::vector<uint8_t> image = NewestImage();
    CDefect defect(image.data(), uint32_t(image.size()), &doc);
    ASSERT_EQ(defect.GetReservedNumber(), 0xABCDu);

    // The defect goes from one event and set reserved fields to three events and none. What the
    // new image lacks has to be cleared and not left over from the old one.
    CMemFile first(plain.data(), uint32_t(plain.size()));
    defect.Read(first);
    EXPECT_EQ(defect.GetEventCount(), 3u);
    EXPECT_EQ(defect.GetReservedNumber(), 0u);
    EXPECT_EQ(defect.GetReservedByte(), 0);
    EXPECT_EQ(Written(defect), plain);

    // And back again, so the rare fields are also created anew after having been dropped.
    CMemFile second(image.data(), uint32_t(image.size()));
    defect.Read(second);
    EXPECT_EQ(defect.GetEventCount(), 1u);
    EXPECT_EQ(Written(defect), image);
}

TEST_F(DefectStore, WritingMoreEntriesThanReadersTakeIsRefused)
{
    CDefect defect(&doc);
    for (int i = 0; i < 257; ++i)
        defect.AddReportedBy(std::make_unique<CReportedBy>());
    std::vector<uint8_t> out;
    // Too many entries raise an exception, unlike a damaged defect, for which SaveToBuffer returns
    // false. Writing them would give an image that no reader accepts.
    EXPECT_ANY_THROW(defect.SaveToBuffer(out));
}

TEST_F(DefectStore, DuplicateIsTheSameDefectWithPairedSerials)
{
    const std::vector<uint8_t> image = NewestImage();
    CDefect defect(image.data(), uint32_t(image.size()), &doc);
    // A non-zero id shows that the copy really starts from 0 and does not take the original's.
    defect.SetId(30);
    std::unique_ptr<CDefect> copy = defect.Duplicate();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetId(), 0u);
    EXPECT_EQ(Written(*copy), image);
    // Equal serials let an entry or event of the copy be matched to its original, although they
    // are separate objects.
    EXPECT_EQ(copy->GetReportedBy(1)->GetSerial(), defect.GetReportedBy(1)->GetSerial());
    EXPECT_EQ(copy->GetEvent(1)->m_serial, defect.GetEvent(1)->m_serial);
    EXPECT_NE(copy->GetReportedBy(1), defect.GetReportedBy(1));
}

TEST_F(DefectStore, MergeTakesTheLowerListValuesAndReportsConflicts)
{
    AddPerson(4, "Bo", "Berg");
    struct Case {
        uint32_t mine, theirs, result;
        bool noConflict;
    };
    // 0 means no value, and the lower of two set values wins. The merge reports a conflict
    // whenever theirs is set and differs from mine, even if mine was 0; an unset value on their
    // side is no conflict.
    const Case cases[] = {{9, 7, 7, false}, {0, 7, 7, false}, {7, 9, 7, false}, {7, 0, 7, true}, {7, 7, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - std::data(cases)));
        CDefect a(&doc), b(&doc);
        a.SetTypeId(c.mine);
        b.SetTypeId(c.theirs);
        EXPECT_EQ(a.MergeFrom(b), c.noConflict);
        EXPECT_EQ(a.GetTypeId(), c.result);
    }

    CDefect a(&doc), b(&doc);
    a.SetDateEntered(100);
    a.SetReference("R");
    b.SetDateEntered(200);  // later: kept
    b.SetEnteredById(4);
    // An empty reference on the other side is no conflict either, so the merge returns true.
    b.SetReference("");
    EXPECT_TRUE(a.MergeFrom(b));
    EXPECT_EQ(a.GetDateEntered(), 100u);

    CDefect c(&doc), d(&doc);
    c.SetReference("");
    d.SetReference("from d");
    d.SetDateEntered(50);
    d.SetEnteredById(4);
    d.SetWorkaround("w2");
    c.SetWorkaround("w1");
    d.AddToNotifyList(4);
    d.AddToNotifyList(5);
    c.AddToNotifyList(5);
    d.AddEvent(std::make_unique<CCommentEvent>(4, 300, nullptr));
    c.AddEvent(std::make_unique<CCommentEvent>(4, 100, nullptr));
    c.AddEvent(std::make_unique<CCommentEvent>(4, 500, nullptr));
    auto entry = std::make_unique<CReportedBy>();
    entry->SetReporterId(4);
    entry->SetDateFound(77);
    d.AddReportedBy(std::move(entry));
    EXPECT_FALSE(c.MergeFrom(d));  // the earlier date entered counts as a conflict
    EXPECT_EQ(c.GetReference(), "from d");
    // The earlier date wins, 50 against c's own, and the person who entered the defect comes along
    // with it.
    EXPECT_EQ(c.GetDateEntered(), 50u);
    EXPECT_EQ(c.GetEnteredById(), 4u);
    // Both workarounds are kept, joined by a carriage return with c's own text first.
    EXPECT_EQ(c.GetWorkaround().GetString(), "w1\rw2");
    // c's own 5 stays in front, 4 is appended, and d's 5 is not added twice.
    EXPECT_EQ(c.GetNotifyList(), (std::vector<uint32_t>{5, 4}));
    ASSERT_EQ(c.GetEventCount(), 3u);
    EXPECT_EQ(c.GetEvent(2)->m_date, 300u);  // in date order among the others
    EXPECT_EQ(c.GetReportedByCount(), 1);
    // c had no entry before, so the merged one becomes entry 1 and the copies follow it without a
    // further call.
    EXPECT_EQ(c.GetFoundByCopy(), 4u);
    EXPECT_EQ(c.GetDateFoundCopy(), 77u);
    // The entry is duplicated, because c and d each own and free their entries.
    EXPECT_NE(c.GetReportedBy(1), d.GetReportedBy(1));
}

TEST_F(DefectStore, AccessorsFollowEntryOneAndTheNumericFieldIds)
{
    AddPerson(4, "Bo", "Berg");
    CDefect defect(&doc);
    EXPECT_EQ(defect.GetFoundById(), 0u);
    // Filled beforehand, so the check shows that the name is really overwritten when there is no
    // entry.
    std::string name = "x";
    defect.GetReproducedName(name);
    EXPECT_EQ(name, "<not set>");
    auto entry = std::make_unique<CReportedBy>();
    entry->SetReporterId(4);
    entry->SetComments("Crashes on START");
    defect.AddReportedBy(std::move(entry));
    defect.CopyFromFirstReport();
    EXPECT_EQ(defect.GetFoundById(), 4u);
    defect.GetFoundByName(name);
    EXPECT_EQ(name, "Bo Berg");
    // The search ignores case: "start" finds "START".
    EXPECT_TRUE(defect.FindReporterText("start"));
    EXPECT_FALSE(defect.FindReporterText("stop"));

    // Each id gets its own value, such as 1003 for field 3, so a read that still returned the
    // previous field's value would fail.
    for (uint16_t field : {3, 4, 5, 7, 9, 11, 15, 17, 23, 24, 28, 30, 33, 43}) {
        defect.SetNumericField(field, 1000u + field);
        EXPECT_EQ(defect.GetNumericField(field), 1000u + field) << field;
    }
    // Field 1 cannot be set this way: the 5 is dropped, reading gives 0 and the defect number
    // stays 0.
    defect.SetNumericField(1, 5);
    EXPECT_EQ(defect.GetNumericField(1), 0u);
    EXPECT_EQ(defect.GetNumber(), 0u);

    // With this marker GetNumber answers with the current id. The id is set afterwards and still
    // gives 88, so it is looked up at the time of the call.
    defect.SetNumber(kNumberFromId);
    defect.SetId(88);
    EXPECT_EQ(defect.GetNumber(), 88u);
}

}  // namespace
