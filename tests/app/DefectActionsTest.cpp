/*
 * Exercises the decisions behind the event dialog and the defect actions through plain function
 * calls, with no window or project file. The first group covers what the dialog accepts, how hours
 * turn into text and back, and which user is offered at the start. The second covers when an
 * action is enabled, which event it creates, what a dialog result leads to and who may change an
 * event. Most tests walk a table of cases, with a trace naming the failing row. The tests share
 * one piece of process state, the numeric locale, which decides whether hours are written with a
 * point or a comma.
 */
#include "app/DefectActions.h"
#include "app/EventDialogLogic.h"
#include "foundation/Dates.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/ModelServices.h"

#include <clocale>
#include <gtest/gtest.h>
#include <iterator>

namespace {

TEST(EventDialogLogic, ChecksInOrderWithEachKindsMessages)
{
    // Above 2,147,483,647, so a date that passed through a signed 32-bit integer would turn
    // negative.
    constexpr uint32_t kDay = 3'000'000'000u;
    struct Case {
        uint16_t type;
        EventDialogInput input;
        EventField field;
        std::string message;
    };
    // Only the first problem is reported, so row order matters less than what each row leaves
    // wrong: the first has neither date nor user, and the date wins. An empty date text gets the
    // plain message, while text that gives no date also gets LastDateNote(). Hours are optional
    // for a fix, and zero is fine there. An estimate needs hours, a version or a completion date,
    // and refuses zero hours.
    const Case cases[] = {
        {kEventAssign, {"", 0xFFFFFFFF, 0}, EventField::date, "Please enter the date this defect was assigned."},
        {kEventFix, {"31 Febr", 0xFFFFFFFF, 5}, EventField::date,
         "Please enter the date this defect was fixed. " + LastDateNote()},
        {kEventAssign, {"1/2/2020", kDay, 0}, EventField::user,
         "Please select the user to which this defect was assigned."},
        {kEventComment, {"1/2/2020", kDay, 0}, EventField::user, "Please select the user who entered this comment."},
        {kEventFix, {"1/2/2020", kDay, 5, 0}, EventField::resolution, "Please select the defect's resolution."},
        {kEventClose, {"1/2/2020", kDay, 5, 0}, EventField::resolution, "Please select the defect's resolution."},
        {kEventVerify, {"1/2/2020", kDay, 5, 0}, EventField::none, ""},
        {kEventFix, {"1/2/2020", kDay, 5, 7, "two"}, EventField::hours, "The number of hours you entered is not valid."},
        {kEventFix, {"1/2/2020", kDay, 5, 7, "1,5"}, EventField::hours, "The number of hours you entered is not valid."},
        {kEventFix, {"1/2/2020", kDay, 5, 7, " 0.00"}, EventField::none, ""},
        {kEventFix, {"1/2/2020", kDay, 5, 7, ""}, EventField::none, ""},
        {kEventEstimate, {"1/2/2020", kDay, 5, 0, "", "", ""}, EventField::hours,
         "Please estimate the number of hours to resolve the problem or enter a target date or version."},
        {kEventEstimate, {"1/2/2020", kDay, 5, 0, "0", "", ""}, EventField::hours,
         "The number of hours you entered is not valid."},
        {kEventEstimate, {"1/2/2020", kDay, 5, 0, "-2", "", ""}, EventField::hours,
         "The number of hours you entered is not valid."},
        {kEventEstimate, {"1/2/2020", kDay, 5, 0, "2.5", "", ""}, EventField::none, ""},
        // The completion date is not parsed here: any text will do.
        {kEventEstimate, {"1/2/2020", kDay, 5, 0, "", "", "someday"}, EventField::none, ""},
        {kEventEstimate, {"1/2/2020", kDay, 5, 0, "", "2.1", ""}, EventField::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " hours '" << c.input.hoursText << "'");
        const EventCheck check = CheckEventInput(c.type, c.input);
        EXPECT_EQ(check.field, c.field);
        EXPECT_EQ(check.message, c.message);
    }
}

// Text is padded to at least five characters, hence the leading blank in " 0.00", which the parser
// must accept. Negative hours show as empty text, which keeps "not set" apart from a real zero.
TEST(EventDialogLogic, HoursTextAndStrictParsing)
{
    EXPECT_EQ(HoursText(kHoursNotSet), "");
    EXPECT_EQ(HoursText(-0.5), "");
    EXPECT_EQ(HoursText(0), " 0.00");
    EXPECT_EQ(HoursText(12.345), "12.35");
    // A value no parse below yields, so a write by a refused text would show.
    double h = 99;
    // The C library's strtod would take "1e3", "+1", "0x10", "nan" and "inf" whole, so handing the
    // text straight to it would be too lenient.
    for (const char* bad : {"", "  ", "1e3", "+1", "1.5h", "0x10", "nan", "inf"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseHours(bad, h));
    }
    EXPECT_EQ(h, 99) << "a refused text changes nothing";
    ASSERT_TRUE(ParseHours(" 0.00", h));
    EXPECT_EQ(h, 0);
    // The parser takes negative numbers; the refusal of "-2" for an estimate comes from
    // CheckEventInput.
    ASSERT_TRUE(ParseHours("-2", h));
    EXPECT_EQ(h, -2);
}

// The hours shown read back in every locale, and a comma is the point
// only where the locale writes one (the C library's LC_NUMERIC, which Qt
// sets from LANG, as the program runs without its Qt front here).
TEST(EventDialogLogic, HoursShownReadBackInEveryLocale)
{
    struct Locale {
        const char* name;
        bool comma;
    } locales[] = {{"C", false}, {"en_US.UTF-8", false}, {"de_DE.UTF-8", true}};
    for (const Locale& l : locales) {
        SCOPED_TRACE(l.name);
        // setlocale changes the whole process and returns null for a locale that is not installed.
        // The "C" locale is put back at the end because other tests here expect a decimal point.
        ASSERT_TRUE(std::setlocale(LC_NUMERIC, l.name)) << "not installed (./run test generates it)";
        EXPECT_EQ(HoursText(2.5), " 2.50");
        EXPECT_EQ(HoursText(1234.5), "1234.50");
        // Each value is exact in binary and has at most two decimals, so neither formatting nor
        // parsing rounds it and exact comparison is valid.
        for (const double hours : {0.0, 0.25, 2.5, 7.75, 1234.5}) {
            double back = -1;
            EXPECT_TRUE(ParseHours(HoursText(hours), back)) << hours;
            EXPECT_EQ(back, hours);
        }
        double h = 99;
        // Under the German locale this gives 2.5, blanks around it included; under the other two
        // it is refused and h stays 99.
        EXPECT_EQ(ParseHours(" 2,5 ", h), l.comma);
        EXPECT_EQ(h, l.comma ? 2.5 : 99);
        // Grouping marks are refused in every locale, even where the other character is the
        // decimal one, so "1,234.5" can never be read as 1.234.
        for (const char* bad : {"1,234.5", "1.234,5", "1,000,000", "2,5h"})
            EXPECT_FALSE(ParseHours(bad, h)) << bad;
    }
    (void)std::setlocale(LC_NUMERIC, "C");  // "C" is always there
}

TEST(EventDialogLogic, PreselectedUser)
{
    // A named person that is gone is not replaced by anybody.
    EXPECT_EQ(PreselectedEventUser(kEventFix, 7, true, true, 3), 7u);
    EXPECT_EQ(PreselectedEventUser(kEventFix, 7, false, true, 3), 0u);
    EXPECT_EQ(PreselectedEventUser(kEventComment, 0, false, true, 3), 3u);
    // An assignment starts with nobody chosen, unlike a comment, and CheckEventInput then insists
    // on a user.
    EXPECT_EQ(PreselectedEventUser(kEventAssign, 0, false, true, 3), 0u);
    EXPECT_EQ(PreselectedEventUser(kEventComment, 0, false, false, 3), 0u);
}

TEST(DefectActions, EnablingByStatusPermissionLockAndMode)
{
    // Rows: action; columns: statuses 1..6.
    const char* const table[] = {
        "111001",  // assign
        "101001",  // estimate
        "101001",  // fix
        "010000",  // verify
        "111001",  // close
        "000110",  // reopen
        "111111",  // release notes
        "111111",  // comment
    };
    // Catches a missing row but not a misplaced one: rows are found by the action's numeric value,
    // so they must follow the order of DefectAction.
    static_assert(std::size(table) == kDefectActionCount, "a row per action");
    for (size_t a = 0; a < kDefectActionCount; ++a)
        for (uint16_t status = 1; status <= 6; ++status) {
            SCOPED_TRACE(testing::Message() << "action " << a << " status " << status);
            const auto action = DefectAction(a);
            // Statuses start at 1 and string positions at 0: verify is row 3, and its only '1', at
            // position 1, means status 2.
            const bool expected = table[a][status - 1] == '1';
            EXPECT_EQ(IsActionEnabled(action, status, true, false, false), expected);
            // From here one condition at a time is turned against the action, and each alone must
            // disable it whatever the status.
            EXPECT_FALSE(IsActionEnabled(action, status, false, false, false));
            EXPECT_FALSE(IsActionEnabled(action, status, true, true, false));
            EXPECT_FALSE(IsActionEnabled(action, status, true, false, true));
        }
    EXPECT_EQ(ActionInfo(DefectAction::fix).permission, 32u);
    EXPECT_EQ(ActionInfo(DefectAction::assign).permission, 31u);
    EXPECT_EQ(ActionInfo(DefectAction::releaseNotes).permission, 46u);
}

TEST(DefectActions, OutcomesAndFollowOns)
{
    CVerifyEvent passed;
    passed.m_passed = 1;
    CVerifyEvent failed;
    failed.m_passed = 0;
    CFixEvent fix;
    CCommentEvent comment;
    struct Case {
        DefectAction action;
        const CDefectEvent* event;
        int result;
        bool keep, followOn;
        DefectAction next;
    };
    // Where followOn is false, next is only a filler and is not compared. A verification leads to
    // release notes or to an assignment, depending on the result. A comment offers no follow-on,
    // so a save-and-assign result is not kept at all, just like Cancel.
    const Case cases[] = {
        {DefectAction::fix, &fix, kEventDialogOK, true, false, DefectAction::assign},
        {DefectAction::fix, &fix, kEventDialogSaveAndAssign, true, true, DefectAction::assign},
        {DefectAction::fix, &fix, kEventDialogCancel, false, false, DefectAction::assign},
        {DefectAction::verify, &passed, kEventDialogSaveAndRelease, true, true, DefectAction::releaseNotes},
        {DefectAction::verify, &failed, kEventDialogSaveAndAssign, true, true, DefectAction::assign},
        {DefectAction::verify, &passed, kEventDialogOK, true, false, DefectAction::assign},
        {DefectAction::comment, &comment, kEventDialogOK, true, false, DefectAction::assign},
        {DefectAction::comment, &comment, kEventDialogSaveAndAssign, false, false, DefectAction::assign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.action) << " result " << c.result);
        const ActionOutcome outcome = OutcomeOf(c.action, *c.event, c.result);
        EXPECT_EQ(outcome.keep, c.keep);
        EXPECT_EQ(outcome.followOn, c.followOn);
        if (outcome.followOn)
            EXPECT_EQ(outcome.next, c.next);
    }
}

TEST(DefectActions, NewEventsAndDateOrder)
{
    auto fix = NewActionEvent(DefectAction::fix, 5000);
    // Must stop the test on a wrong type, since the static_cast below relies on it.
    ASSERT_NE(dynamic_cast<CFixEvent*>(fix.get()), nullptr);
    EXPECT_EQ(fix->m_date, 5000u);
    EXPECT_EQ(fix->m_person, 0u);
    // Negative means no hours entered yet, so HoursText gives an empty field rather than " 0.00".
    EXPECT_LT(static_cast<CFixEvent&>(*fix).m_hours, 0);
    auto verify = NewActionEvent(DefectAction::verify, 5000);
    EXPECT_EQ(static_cast<CVerifyEvent&>(*verify).m_passed, 1);

    std::vector<std::unique_ptr<CDefectEvent>> events;
    for (uint32_t date : {100u, 200u, 200u, 300u})
        events.push_back(NewActionEvent(DefectAction::comment, date));
    // The result is a zero-based insertion index: dates 100, 200, 200 come first, giving 3. A date
    // later than all gives 4, the size of the list, which means append.
    EXPECT_EQ(DateOrderPosition(events, 200), 3u) << "after the events of the same date";
    EXPECT_EQ(DateOrderPosition(events, 50), 0u);
    EXPECT_EQ(DateOrderPosition(events, 400), 4u);
}

TEST(DefectActions, ChangingAnEventNeedsItsKindsPermission)
{
    CFixEvent fix;
    std::vector<uint32_t> granted;
    // Captures the list by reference, so each later assignment to granted changes the answers
    // without a new lambda.
    auto allowed = [&](uint32_t p) { return std::find(granted.begin(), granted.end(), p) != granted.end(); };
    EXPECT_FALSE(MayChangeEvent(fix, false, allowed));
    // The number ActionInfo gives for the fix action; it is enough while the defect is open.
    granted = {32};
    EXPECT_TRUE(MayChangeEvent(fix, false, allowed));
    EXPECT_FALSE(MayChangeEvent(fix, true, allowed)) << "closed defects need 39 too";
    granted = {32, 39};
    EXPECT_TRUE(MayChangeEvent(fix, true, allowed));
}

}  // namespace
