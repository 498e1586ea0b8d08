/*
 * Replays lists of workflow events on a defect and checks the status, assignee, status line and
 * other fields that come out. The small functions at the top return makers rather than events,
 * because a defect takes ownership of each event it is given, while one recipe may be run several
 * times. The fixture supplies a fake document with a two-person user table, from which the status
 * lines take their names. Several tests also save the defect to a byte image and read it back,
 * expecting the same order and the same fields. Lists of events count from 1.
 */
#include "model/Defect.h"

#include "model/DefectEvent.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "tests/model/FakeDoc.h"
#include "tests/model/TestRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The fixture puts kAnn and kBo in the user table. kNobody is left out, so a lookup of it finds no
// user and the status line falls back to "Unknown".
constexpr uint32_t kAnn = 1;
constexpr uint32_t kBo = 2;
constexpr uint32_t kNobody = 99;
// Used both as the date of an undated event and as the expected value of a derived date that no
// event has set or that was cleared again.
constexpr uint32_t U = kDateNotSet;

using Make = std::function<std::unique_ptr<CDefectEvent>()>;

// The lambda captures by copy, so the maker can be stored in a vector and run later. Each run
// builds a separate event, which AddEvent can then own.
Make Assign(uint32_t p, uint32_t d) { return [=] { return std::make_unique<CAssignEvent>(p, d, nullptr); }; }
// The 1 and 0 after the hours come back as GetAffectsDocumentation true and GetAffectsTestPlan
// false. Only the pointer of the version is captured, so pass a literal or text that outlives the
// maker.
Make Fix(uint32_t p, uint32_t d, double hours, const char* version = "2.0", uint32_t reso = 3)
{
    return [=] { return std::make_unique<CFixEvent>(p, d, nullptr, hours, 1, 0, reso, version); };
}
Make Verify(uint32_t p, uint32_t d, bool passed)
{
    return [=] { return std::make_unique<CVerifyEvent>(p, d, nullptr, passed ? 1 : 0); };
}
Make Close(uint32_t p, uint32_t d, uint32_t reso) { return [=] { return std::make_unique<CCloseEvent>(p, d, nullptr, reso); }; }
Make Reopen(uint32_t p, uint32_t d) { return [=] { return std::make_unique<CReopenEvent>(p, d, nullptr); }; }
Make Estimate(uint32_t p, uint32_t d, double hours)
{
    // The estimate tests expect 9000 back as the estimated completion and "3.1" as the estimate
    // version, so change them together.
    return [=] { return std::make_unique<CEstimateEvent>(p, d, nullptr, hours, 9000, "3.1"); };
}
Make Comment(uint32_t p, uint32_t d) { return [=] { return std::make_unique<CCommentEvent>(p, d, nullptr); }; }
Make Release(uint32_t p, uint32_t d, const char* version, const char* notes)
{
    // The long text exists only until the lambda returns, yet the tests read the notes from the
    // defect afterwards. They therefore rely on the event not holding on to this pointer.
    return [=] {
        CLongText text(notes);
        return std::make_unique<CReleaseNotesEvent>(p, d, &text, version);
    };
}

// The user table is declared after the document because it is constructed with the document's
// address; it is also destroyed first. The document holds just a pointer to the table.
class Workflow : public ::testing::Test {
protected:
    Workflow() : people(&doc)
    {
        doc.AddTable(kKindUser, &people);
        Add(kAnn, "Ann", "Able");
        Add(kBo, "Bo", "Berg");
    }
    CUser* Add(uint32_t id, const char* first, const char* last) { return AddTestUser(people, id, first, last); }
    std::string Line(const CDefect& d)
    {
        std::string text;
        d.FormatStatusLine(text);
        return text;
    }
    // Formats from a bare status and assignee, with no defect involved. Line() above goes through
    // the defect instead, and the two differ in how they write a user's name.
    std::string EditorLine(uint16_t status, uint32_t assignee)
    {
        std::string text;
        FormatDefectStatus(&doc, status, assignee, text);
        return text;
    }

    CFakeDoc doc;
    CUserTable people;
};

// One row of the sequence table: the events in the order they are added, then what the defect must
// show.
struct Sequence {
    const char* name;
    std::vector<Make> events;
    uint16_t status;
    uint32_t assignee;
    const char* line;
    // May be null when status, assignee and line say enough. It runs on the defect and again on
    // the copy read from its image, so it may only test what survives saving.
    std::function<void(const CDefect&)> check;
};

// Each row is checked three ways: through the defect built event by event, through
// ComputeDefectStatus on its event list, and through a copy read back from the saved image.
TEST_F(Workflow, SequencesGiveTheirStatusLineAndDerivedFields)
{
    doc.lastNameFirst = 1;  // the defect's line shows the display name
    // Events are given in the order of adding, which need not be the order they are kept in. In
    // the last row the undated release is added second of three, but the list becomes 20, 30,
    // undated, so its version "9" is the one that counts.
    const Sequence cases[] = {
        {"none", {}, kStatusOpen, 0, "Open, not assigned",
         [](const CDefect& d) {
             // -1.0 stands for "no hours known" and differs from 0. A fix that carries -1.0 as its
             // hours leaves the total at -1.0 as well.
             EXPECT_EQ(d.GetHoursToFix(), -1.0);
             EXPECT_EQ(d.GetDateAssigned(), U);
         }},
        {"assign", {Assign(kAnn, 10)}, kStatusOpen, kAnn, "Open, assigned to Able, Ann",
         [](const CDefect& d) { EXPECT_EQ(d.GetDateAssigned(), 10u); }},
        {"two fixes add their hours", {Assign(kAnn, 10), Fix(kBo, 20, 2.5), Fix(kBo, 30, 1.5, "2.1", 4)}, kStatusFixed, 0,
         "Fixed, not assigned",
         [](const CDefect& d) {
             // Hours are summed over the fixes, 2.5 + 1.5 = 4.0, while the fixer, date, version
             // and resolution below come from the later fix.
             EXPECT_EQ(d.GetHoursToFix(), 4.0);
             EXPECT_EQ(d.GetFixedById(), kBo);
             EXPECT_EQ(d.GetDateFixed(), 30u);
             EXPECT_EQ(d.GetFixVersion(), "2.1");
             EXPECT_EQ(d.GetResolutionId(), 4u);
             EXPECT_TRUE(d.GetAffectsDocumentation());
             EXPECT_FALSE(d.GetAffectsTestPlan());
             // A fix ends the assignment: the assignee is 0 again and the date 10 from the assign
             // event is gone too.
             EXPECT_EQ(d.GetDateAssigned(), U);
         }},
        {"a fix of 0 hours adds nothing", {Fix(kBo, 20, 2.0), Fix(kBo, 30, 0.0)}, kStatusFixed, 0, "Fixed, not assigned",
         [](const CDefect& d) { EXPECT_EQ(d.GetHoursToFix(), 2.0); }},
        {"a first fix without hours", {Fix(kBo, 20, -1.0)}, kStatusFixed, 0, "Fixed, not assigned",
         [](const CDefect& d) { EXPECT_EQ(d.GetHoursToFix(), -1.0); }},
        {"failed verification", {Assign(kAnn, 10), Fix(kBo, 20, 1), Verify(kAnn, 30, false)}, kStatusFailedVerification,
         0, "Failed verification, not assigned",
         [](const CDefect& d) {
             // A failed verification records who verified but closes nothing, so the closing user
             // remains 0.
             EXPECT_EQ(d.GetVerifiedById(), kAnn);
             EXPECT_EQ(d.GetClosedById(), 0u);
         }},
        {"passed verification", {Assign(kAnn, 10), Fix(kBo, 20, 1), Verify(kAnn, 30, true)}, kStatusPassedClosed, 0,
         "Passed verification, closed",
         [](const CDefect& d) {
             // A passed verification doubles as the close: its user and its date, 30, become the
             // closing user and date without a close event.
             EXPECT_EQ(d.GetClosedById(), kAnn);
             EXPECT_EQ(d.GetDateClosed(), 30u);
         }},
        {"close", {Close(kBo, 40, 6)}, kStatusClosed, 0, "Closed",
         [](const CDefect& d) {
             // The resolution given on closing is reported twice, as the defect's current
             // resolution and as the close resolution.
             EXPECT_EQ(d.GetResolutionId(), 6u);
             EXPECT_EQ(d.GetCloseResolutionId(), 6u);
         }},
        {"close then re-open", {Fix(kBo, 20, 3), Close(kBo, 40, 6), Reopen(kAnn, 50)}, kStatusReopened, 0,
         "Re-opened, not assigned",
         [](const CDefect& d) {
             // Re-opening wipes the resolution, close and fixer fields left by the earlier events.
             // The hours and the fix version are the exceptions, as checked at the end of this
             // row.
             EXPECT_EQ(d.GetResolutionId(), 0u);
             EXPECT_EQ(d.GetClosedById(), 0u);
             EXPECT_EQ(d.GetDateClosed(), U);
             EXPECT_EQ(d.GetFixedById(), 0u);
             EXPECT_EQ(d.GetCloseResolutionId(), 0u);
             EXPECT_EQ(d.GetReopenedById(), kAnn);
             EXPECT_EQ(d.GetDateReopened(), 50u);
             EXPECT_EQ(d.GetHoursToFix(), 3.0);  // stays
             EXPECT_EQ(d.GetFixVersion(), "2.0");
         }},
        {"assigned after the close", {Close(kBo, 40, 6), Assign(kBo, 60)}, kStatusClosed, kBo, "Closed, assigned to Berg, Bo",
         nullptr},
        {"unknown assignee", {Assign(kNobody, 10)}, kStatusOpen, kNobody, "Open, assigned to Unknown", nullptr},
        {"estimate", {Estimate(kAnn, 15, 8.0), Comment(kBo, 16)}, kStatusOpen, 0, "Open, not assigned",
         [](const CDefect& d) {
             // The comment event dated 16 comes after the estimate and must change neither the
             // estimate nor the status.
             EXPECT_EQ(d.GetEstimatedById(), kAnn);
             EXPECT_EQ(d.GetDateEstimated(), 15u);
             EXPECT_EQ(d.GetEstimatedHours(), 8.0);
             EXPECT_EQ(d.GetEstimatedCompletion(), 9000u);
             EXPECT_EQ(d.GetEstimateVersion(), "3.1");
         }},
        {"release notes: the last one counts", {Release(kAnn, 20, "1.0", "first"), Release(kAnn, 30, "1.1", "second")},
         kStatusOpen, 0, "Open, not assigned",
         [](const CDefect& d) {
             EXPECT_TRUE(d.HasReleaseNotes());
             EXPECT_EQ(d.GetReleaseVersion(), "1.1");
             ASSERT_TRUE(d.GetReleaseNotes());
             EXPECT_EQ(d.GetReleaseNotes()->GetString(), "second");
         }},
        {"an undated release goes last", {Release(kAnn, 30, "1.1", "second"), Release(kAnn, U, "9", "undated"),
                                          Release(kAnn, 20, "1.0", "first")},
         kStatusOpen, 0, "Open, not assigned",
         [](const CDefect& d) { EXPECT_EQ(d.GetReleaseVersion(), "9"); }},
    };
    for (const Sequence& c : cases) {
        SCOPED_TRACE(c.name);
        CDefect defect(&doc);
        for (const Make& make : c.events)
            defect.AddEvent(make());
        EXPECT_EQ(defect.GetStatus(), c.status);
        EXPECT_EQ(defect.GetAssignedToId(), c.assignee);
        EXPECT_EQ(Line(defect), c.line);
        uint16_t status = 0;
        // No row expects 1234, so the test fails if ComputeDefectStatus leaves the assignee
        // unwritten. An unassigned defect must give 0.
        uint32_t assignee = 1234;
        ComputeDefectStatus(defect.GetEventList(), status, assignee);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(assignee, c.assignee);
        if (c.check)
            c.check(defect);

        // Read back, the events give the same fields.
        std::vector<uint8_t> image;
        ASSERT_TRUE(defect.SaveToBuffer(image));
        CDefect copy(image.data(), uint32_t(image.size()), &doc);
        // Asserted before the comparisons, since the fields of a damaged copy would only add
        // misleading failures.
        ASSERT_FALSE(copy.IsDamaged());
        EXPECT_EQ(copy.GetStatus(), c.status);
        EXPECT_EQ(Line(copy), c.line);
        if (c.check)
            c.check(copy);
    }
}

// The last-name-first setting is on, yet the editor's line reads "Ann Able". With the same setting
// the defect's own line reads "Able, Ann".
TEST_F(Workflow, EditorStatusLineShowsFirstNameFirst)
{
    doc.lastNameFirst = 1;
    EXPECT_EQ(EditorLine(kStatusOpen, kAnn), "Open, assigned to Ann Able");
    EXPECT_EQ(EditorLine(kStatusFixed, 0), "Fixed, not assigned");
    EXPECT_EQ(EditorLine(kStatusClosed, 0), "Closed");
    EXPECT_EQ(EditorLine(kStatusPassedClosed, 0), "Passed verification, closed");
    EXPECT_EQ(EditorLine(kStatusOpen, kNobody), "Open, assigned to Unknown");
    // Without a document there is nothing to format, but the old text must still be cleared.
    // Starting with "stale" tells a cleared string from one left untouched.
    std::string text = "stale";
    FormatDefectStatus(nullptr, kStatusOpen, 0, text);
    EXPECT_EQ(text, "");
}

// Without dates, the rank of the event type decides: the comment is added last but lands between
// the assign and the fix. With dates, the earlier one goes first.
TEST_F(Workflow, EventsAreKeptInDateOrderWithRanksForUndatedOnes)
{
    CDefect defect(&doc);
    defect.AddEvent(Assign(kAnn, U)());
    defect.AddEvent(Fix(kBo, U, 1)());
    defect.AddEvent(Comment(kBo, U)());  // rank 3 lies between 2 and 5
    ASSERT_EQ(defect.GetEventCount(), 3u);
    EXPECT_EQ(defect.GetEvent(1)->m_type, kEventAssign);
    EXPECT_EQ(defect.GetEvent(2)->m_type, kEventComment);
    EXPECT_EQ(defect.GetEvent(3)->m_type, kEventFix);

    CDefect dated(&doc);
    auto first = std::make_unique<CCommentEvent>(kAnn, 100, nullptr);
    // Read before the move, because the pointer is null afterwards. The serial is what tells the
    // two events dated 100 apart later.
    const uint32_t firstSerial = first->m_serial;
    dated.AddEvent(std::move(first));
    dated.AddEvent(Comment(kBo, 200)());
    dated.AddEvent(Comment(kBo, 50)());
    auto same = std::make_unique<CCommentEvent>(kBo, 100, nullptr);
    const uint32_t sameSerial = same->m_serial;
    dated.AddEvent(std::move(same));  // after the event of the same date
    // Added as 100, 200, 50, 100 the list must become 50, 100, 100, 200, with the two equal dates
    // in the order they were added.
    ASSERT_EQ(dated.GetEventCount(), 4u);
    EXPECT_EQ(dated.GetEvent(1)->m_date, 50u);
    EXPECT_EQ(dated.GetEvent(2)->m_serial, firstSerial);
    EXPECT_EQ(dated.GetEvent(3)->m_serial, sameSerial);
    EXPECT_EQ(dated.GetEvent(4)->m_date, 200u);
    EXPECT_EQ(dated.GetLastActivityDate(), 200u);
}

// Eight events, one undated: whatever order they are added in, and however
// often the defect is saved and read, the list, its image and the derived
// fields stay the same. (Two rules that disagreed once moved the undated
// verify behind the fix on every read, and the re-open then cleared the
// date fixed.)
TEST_F(Workflow, OneOrderForEveryInsertionOrderAndEveryReadBack)
{
    // The undated verify is the difficult one: it has no date to sort by, so its place must follow
    // from the dated events around it and not from when it was added.
    const std::vector<Make> events = {Assign(kAnn, 10), Reopen(kBo, 20),     Fix(kBo, 30, 2), Verify(kAnn, U, false),
                                      Comment(kAnn, 40), Estimate(kBo, 50, 3), Assign(kBo, 60), Release(kAnn, 70, "1", "n")};
    std::vector<uint8_t> first;
    // Each pass starts the same cycle one event later. Rotation 6, for example, adds events 7, 8
    // and then 1 to 6; the modulo does the wrapping.
    for (size_t rotation = 0; rotation < events.size(); ++rotation) {
        SCOPED_TRACE("added from event " + std::to_string(rotation + 1));
        CDefect defect(&doc);
        for (size_t i = 0; i < events.size(); ++i)
            defect.AddEvent(events[(rotation + i) % events.size()]());
        ASSERT_EQ(defect.GetEventCount(), 8u);
        EXPECT_EQ(defect.GetEvent(1)->m_type, kEventAssign);
        EXPECT_EQ(defect.GetEvent(2)->m_type, kEventVerify) << "before the first dated event of a higher rank";
        EXPECT_EQ(defect.GetEvent(3)->m_type, kEventReopen);
        // The fix dated 30 must be replayed after the re-open dated 20, which would otherwise
        // clear this date.
        EXPECT_EQ(defect.GetDateFixed(), 30u);
        std::vector<uint8_t> image;
        ASSERT_TRUE(defect.SaveToBuffer(image));
        // The image of the first rotation is the yardstick. The other rotations and every later
        // save must match it byte for byte.
        if (rotation == 0)
            first = image;
        EXPECT_EQ(image, first);
        // The second pass reads what the first one wrote, so a change that creeps in with each
        // save and read would show.
        for (int read = 0; read < 2; ++read) {
            CDefect back(image.data(), uint32_t(image.size()), &doc);
            ASSERT_FALSE(back.IsDamaged());
            EXPECT_EQ(back.GetDateFixed(), 30u);
            // The fix at 30 follows the re-open at 20, which gives Fixed. The assign at 60 then
            // names Bo without changing the status.
            EXPECT_EQ(back.GetStatus(), kStatusFixed);
            EXPECT_EQ(back.GetAssignedToId(), kBo);
            std::vector<uint8_t> again;
            ASSERT_TRUE(back.SaveToBuffer(again));
            EXPECT_EQ(again, first);
            image = again;
        }
    }
}

// An image whose events are stored out of workflow order (undated ones
// among them) reads into the order, image and derived fields that adding
// the same events one by one gives.
TEST_F(Workflow, EventsStoredOutOfOrderReadAsIfAddedOneByOne)
{
    // Two undated events are mixed with dated ones, and a re-open at 40 lies between the fixes at
    // 30 and 50, so a wrong order would show in the derived fields.
    const std::vector<Make> events = {Assign(kAnn, 10), Fix(kBo, 30, 2),       Verify(kAnn, U, false),
                                      Reopen(kBo, 40),  Fix(kAnn, 50, 1.5),    Estimate(kBo, U, 3),
                                      Assign(kBo, 60),  Release(kAnn, 70, "1", "n")};
    // The reference: events added one by one, each put in its place by AddEvent.
    CDefect added(&doc);
    for (const Make& make : events)
        added.AddEvent(make());
    std::vector<uint8_t> expected;
    ASSERT_TRUE(added.SaveToBuffer(expected));

    CDefect scrambled(&doc);
    for (const Make& make : events)
        scrambled.AddEvent(make());
    // AddEvent would sort each event into place, so the only way to a wrong order is to swap items
    // in the list itself, past its const access.
    auto& list = const_cast<CDefectEventList&>(scrambled.GetEventList());
    // Reverses the list by swapping mirrored positions, counted from 1. With 8 events these are 1
    // and 8, 2 and 7, 3 and 6, 4 and 5.
    for (uint32_t i = 1; i <= list.GetCount() / 2; ++i)
        list.SwapItems(i, list.GetCount() + 1 - i);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(scrambled.SaveToBuffer(stored));
    // Guards the test itself: if saving put the events in order, both images would match and
    // reading back would prove nothing.
    ASSERT_NE(stored, expected) << "the image holds the events reversed";

    CDefect back(stored.data(), uint32_t(stored.size()), &doc);
    ASSERT_FALSE(back.IsDamaged());
    std::vector<uint8_t> image;
    ASSERT_TRUE(back.SaveToBuffer(image));
    EXPECT_EQ(image, expected);
    EXPECT_EQ(back.GetStatus(), added.GetStatus());
    EXPECT_EQ(back.GetAssignedToId(), kBo);
    // The date of the second fix. The one dated 30 comes before the re-open at 40.
    EXPECT_EQ(back.GetDateFixed(), 50u);
    EXPECT_DOUBLE_EQ(back.GetHoursToFix(), added.GetHoursToFix());
    EXPECT_EQ(back.GetDateVerified(), added.GetDateVerified());
    EXPECT_EQ(back.GetReleaseVersion(), "1");
    ASSERT_NE(back.GetReleaseNotes(), nullptr);
    EXPECT_EQ(back.GetReleaseNotes()->GetString(), "n");
}

// The event and the current user are the same in both halves; only the security mode differs. The
// second defect is built after the mode changes, so the test does not say whether an existing
// defect would follow the change.
TEST_F(Workflow, AssignedToMeMarkOnlyInMultiUserProjects)
{
    CUser* ann = static_cast<CUser*>(people.FindById(kAnn));
    doc.currentUser = ann;
    doc.securityMode = kSecuritySingleUser;
    CDefect single(&doc);
    single.AddEvent(Assign(kAnn, 10)());
    EXPECT_FALSE(single.IsAssignedToMe());

    doc.securityMode = kSecurityMultiUser;
    CDefect multi(&doc);
    multi.AddEvent(Assign(kAnn, 10)());
    EXPECT_TRUE(multi.IsAssignedToMe());
    // The later assignment to Bo replaces Ann's, and the mark goes with it while she is still the
    // current user.
    multi.AddEvent(Assign(kBo, 20)());
    EXPECT_FALSE(multi.IsAssignedToMe());
}

TEST_F(Workflow, ResetClearsEveryDerivedField)
{
    CDefect defect(&doc);
    // The events are picked so that the fields checked below hold something before the reset. The
    // passed verification, for instance, fills both the verifier and the closing user.
    for (const Make& make : {Assign(kAnn, 1), Fix(kBo, 2, 5), Estimate(kAnn, 3, 2), Release(kAnn, 4, "1", "n"),
                             Verify(kAnn, 5, true)})
        defect.AddEvent(make());
    defect.ResetWorkflowState();
    EXPECT_EQ(defect.GetStatus(), kStatusOpen);
    EXPECT_EQ(defect.GetFixedById(), 0u);
    // Cleared hours are -1.0, the value for "not known", and not 0.
    EXPECT_EQ(defect.GetHoursToFix(), -1.0);
    EXPECT_EQ(defect.GetEstimatedHours(), -1.0);
    EXPECT_EQ(defect.GetClosedById(), 0u);
    EXPECT_FALSE(defect.HasReleaseNotes());
    EXPECT_EQ(defect.GetReleaseNotes(), nullptr);
    EXPECT_EQ(defect.GetFixVersion(), "");
    EXPECT_EQ(defect.GetVerifiedById(), 0u);
}

}  // namespace
