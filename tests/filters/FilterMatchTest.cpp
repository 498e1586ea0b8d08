/*
 * Builds filters by writing straight into their restrictions, then checks the number Matches
 * returns for defects made in memory: 1 for a hit, 0 for a miss. The first test walks a table of
 * cases, each with a filter and a defect of its own. The other two keep one filter across several
 * matches, to show which changes count at once and which wait for another PrepareForUse. The order
 * is the same in all three: set restrictions, prepare, match.
 */
#include "tests/filters/FilterTestSupport.h"

#include <functional>

namespace {

using Restrict = std::function<void(FilterRestrictions&)>;
using Make = std::function<void(CDefect&)>;

// The first second of 1 March, used as the lower bound of date ranges, so kMar1 - 1 falls on 28
// February at 23:59:59.
const uint32_t kMar1 = DateToSeconds(1999, 3, 1, 0, 0, 0);
// Nine hours past midnight on purpose: the cases with a bound stored at midnight depend on the
// event falling later in the day than the bound.
const uint32_t kMar10 = DateToSeconds(1999, 3, 10, 9, 0, 0);

// The mode has to be set along with the bounds, since a FilterDate can also hold a relative
// period. Passing kDateNotSet for an end leaves that end open.
FilterDate FromThrough(uint32_t from, uint32_t through)
{
    FilterDate d;
    d.mode = kFilterDateFromThrough;
    d.from = from;
    d.through = through;
    return d;
}

}  // namespace

class FilterMatchTest : public FilterTest {
protected:
    // The two persons differ in the ways the cases need: 5 belongs to group 70 and carries no
    // customer flag, 6 is a customer without a group.
    FilterMatchTest()
    {
        AddTestUser(people, 5, "Ann", "Able")->SetUserGroupId(70);
        AddTestUser(people, 6, "Bo", "Berg")->SetCustomerFlag(1);
        auto* group = new CUserGroup(&doc);
        group->SetId(70);
        groups.InsertSorted(group);
    }
};

TEST_F(FilterMatchTest, RestrictionCases)
{
    struct Case {
        const char* what;
        Restrict restrict;
        Make make;
        // The id of the person the filter is matched for, handed to Matches as is; 0 stands for
        // nobody.
        uint32_t context;
        uint32_t expected;
    };
    const Make plain = [](CDefect&) {};
    const Make assignedTo5 = [](CDefect& d) { d.AddEvent(std::make_unique<CAssignEvent>(5, kMar10, nullptr)); };
    const Make foundBy5 = [this](CDefect& d) { Report(d, 5, kMar10, "Crashes when SAVING"); };
    const Make foundBy6 = [this](CDefect& d) { Report(d, 6, kMar10); };
    const Make closed = [](CDefect& d) { d.AddEvent(std::make_unique<CCloseEvent>(5, kMar10, nullptr, 0)); };
    // The number is captured by value because the returned function runs long after this call has
    // ended.
    auto hours = [](double h) {
        return Make([h](CDefect& d) {
            d.AddEvent(std::make_unique<CFixEvent>(5, kMar10, nullptr, h, 0, 0, 0, ""));
        });
    };
    auto versionFound = [](const char* v) { return Make([v](CDefect& d) { d.SetVersionFound(v); }); };
    // The list holds a placeholder instead of a person's id. It is settled at match time from the
    // context: with assignee 5, context 5 matches, while 6 and 0 do not.
    const Restrict currentUser = [](FilterRestrictions& r) { r.assignedTo = {1, {kFilterCurrentUser}}; };
    // With the upper end open, a defect that has no found date passes too, as the case with the
    // plain defect expects.
    const Restrict foundAfterMar1 = [](FilterRestrictions& r) {
        r.dates[kFilterDateFound] = FromThrough(kMar1, kDateNotSet);
    };
    // The same lower bound with a closed upper end: now a defect without a found date is out.
    const Restrict foundInMarch = [](FilterRestrictions& r) {
        r.dates[kFilterDateFound] = FromThrough(kMar1, DateToSeconds(1999, 3, 31, 23, 59, 59));
    };
    // A through date stored at its midnight (as before typed dates took in
    // their whole day) still takes in the day.
    const Restrict foundThroughMar10Midnight = [](FilterRestrictions& r) {
        r.dates[kFilterDateFound] = FromThrough(kMar1, DateToSeconds(1999, 3, 10, 0, 0, 0));
    };
    // The whole-day rule must not reach into the next day: this range ends with 9 March, so a
    // defect found on the 10th at 09:00 stays out.
    const Restrict foundThroughMar9Midnight = [](FilterRestrictions& r) {
        r.dates[kFilterDateFound] = FromThrough(kMar1, DateToSeconds(1999, 3, 9, 0, 0, 0));
    };
    // Even with both ends open the restriction is on, and for this date it asks that the defect
    // has been closed at all.
    const Restrict closedAnyTime = [](FilterRestrictions& r) {
        r.dates[kFilterDateClosed] = FromThrough(kDateNotSet, kDateNotSet);
    };
    // Here -1 leaves the lower end open, while 0 is a real upper bound. Part hours do not count
    // against it: 0.9 still passes and 1.0 does not.
    const Restrict hoursThrough0 = [](FilterRestrictions& r) { r.actualHours = {1, -1, 0}; };
    // Versions compare as text. "1.10" is below "1.9" because the third characters are '1' and
    // '9', while "2.0" is above. The empty upper end is open.
    const Restrict versionFrom19 = [](FilterRestrictions& r) { r.versionFound = {1, "1.9", ""}; };

    // An empty list or text in a restriction that is on matches nothing, whereas id 0 in a person
    // list picks defects that have no such person. For duplicate, 1 wants duplicates and 2 wants
    // the others; for userOrCustomer, 1 wants users and 2 customers, and a defect without entries
    // fails the users-only case.
    const Case cases[] = {
        {"cleared", [](FilterRestrictions&) {}, foundBy5, 0, 1},
        {"number range open at both ends", [](FilterRestrictions& r) { r.number = {1, -1, -1}; }, plain, 0, 1},
        {"number range from 3", [](FilterRestrictions& r) { r.number = {1, 3, -1}; }, plain, 0, 0},
        {"current user without a context", currentUser, assignedTo5, 0, 0},
        {"current user is the assignee", currentUser, assignedTo5, 5, 1},
        {"current user is someone else", currentUser, assignedTo5, 6, 0},
        {"person 0: unassigned", [](FilterRestrictions& r) { r.assignedTo = {1, {0}}; }, plain, 0, 1},
        {"person 0: assigned", [](FilterRestrictions& r) { r.assignedTo = {1, {0}}; }, assignedTo5, 0, 0},
        {"found by 0: no entries", [](FilterRestrictions& r) { r.foundBy = {1, {0}}; }, plain, 0, 1},
        {"on-list without items", [](FilterRestrictions& r) { r.product = {1, {}}; }, plain, 0, 0},
        {"on-person-list without items", [](FilterRestrictions& r) { r.assignedTo = {1, {}}; }, plain, 5, 0},
        {"on-text without text", [](FilterRestrictions& r) { r.summary = {1, ""}; }, plain, 0, 0},
        {"description contains, any case", [](FilterRestrictions& r) { r.description = {1, "saving"}; }, foundBy5,
         0, 1},
        {"description without entries", [](FilterRestrictions& r) { r.description = {1, "saving"}; }, plain, 0, 0},
        {"open upper date bound, date not set", foundAfterMar1, plain, 0, 1},
        {"open upper date bound, date in range", foundAfterMar1, foundBy5, 0, 1},
        {"upper date bound, date not set", foundInMarch, plain, 0, 0},
        {"through the midnight of the day found", foundThroughMar10Midnight, foundBy5, 0, 1},
        {"through the midnight of the day before", foundThroughMar9Midnight, foundBy5, 0, 0},
        {"date closed, both ends open, closed", closedAnyTime, closed, 0, 1},
        {"date closed, both ends open, not closed", closedAnyTime, plain, 0, 0},
        {"hours through 0, not set", hoursThrough0, plain, 0, 1},
        {"hours through 0, 0.9", hoursThrough0, hours(0.9), 0, 1},
        {"hours through 0, 1.0", hoursThrough0, hours(1.0), 0, 0},
        {"version from 1.9, 1.10 (text order)", versionFrom19, versionFound("1.10"), 0, 0},
        {"version from 1.9, 2.0", versionFrom19, versionFound("2.0"), 0, 1},
        {"duplicate wanted, not a duplicate", [](FilterRestrictions& r) { r.duplicate = 1; }, plain, 0, 0},
        {"not a duplicate wanted", [](FilterRestrictions& r) { r.duplicate = 2; }, plain, 0, 1},
        {"customers only, found by a customer", [](FilterRestrictions& r) { r.userOrCustomer = 2; }, foundBy6, 0, 1},
        {"users only, found by a customer", [](FilterRestrictions& r) { r.userOrCustomer = 1; }, foundBy6, 0, 0},
        {"users only, no entries", [](FilterRestrictions& r) { r.userOrCustomer = 1; }, plain, 0, 0},
        {"found by group 70", [](FilterRestrictions& r) { r.foundByGroup = {1, {70}}; }, foundBy5, 0, 1},
        {"found by group 70, reporter in none", [](FilterRestrictions& r) { r.foundByGroup = {1, {70}}; },
         foundBy6, 0, 0},
        {"status list holds the open state", [](FilterRestrictions& r) { r.status = {1, {kStatusOpen}}; }, plain, 0,
         1},
        {"status list, defect closed", [](FilterRestrictions& r) { r.status = {1, {kStatusOpen}}; }, closed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFilter& filter = NewFilter();
        c.restrict(filter.Restrictions());
        CDefect& defect = NewDefect();
        // Each case gets number 2, which is why the range from 3 misses and the fully open range
        // hits.
        defect.SetNumber(2);
        c.make(defect);
        // Comes after the restrictions are written, because the date bounds are worked out here
        // and Matches only reads them.
        filter.PrepareForUse();
        EXPECT_EQ(filter.Matches(defect, c.context), c.expected);
    }
}

// Every restriction must pass: a defect failing any one is out.
TEST_F(FilterMatchTest, EveryRestrictionThatIsOnMustPass)
{
    CFilter& filter = NewFilter();
    FilterRestrictions& r = filter.Restrictions();
    r.summary = {1, "crash"};
    r.assignedTo = {1, {5}};
    r.dates[kFilterDateFound] = FromThrough(kMar1, kDateNotSet);
    filter.PrepareForUse();

    // Passes all three restrictions: the summary contains "crash" when case is ignored, person 5
    // is assigned, and the found date is past the lower bound.
    CDefect& good = NewDefect();
    good.SetSummary("Crash on start");
    Report(good, 5, kMar10);
    good.AddEvent(std::make_unique<CAssignEvent>(5, kMar10, nullptr));
    EXPECT_EQ(filter.Matches(good, 0), 1u);

    // Differs from the good defect only in being found one second before the bound, so the date
    // alone must turn the result to 0.
    CDefect& early = NewDefect();
    early.SetSummary("Crash on start");
    Report(early, 5, kMar1 - 1);
    early.AddEvent(std::make_unique<CAssignEvent>(5, kMar10, nullptr));
    EXPECT_EQ(filter.Matches(early, 0), 0u);

    // A restriction turned on after a run is in force at the next match.
    filter.Restrictions().reference = {1, "REF-"};
    // The defect has no reference yet, so the new restriction alone shuts it out, without another
    // PrepareForUse.
    EXPECT_EQ(filter.Matches(good, 0), 0u);
    // Lower case against the "REF-" asked for: this text restriction ignores case as well.
    good.SetReference("ref-12");
    EXPECT_EQ(filter.Matches(good, 0), 1u);
}

// Matches compares against the bounds PrepareForUse made, never against
// the clock: a run keeps its bounds until the next preparation.
TEST_F(FilterMatchTest, RelativePeriodsMoveOnlyWhenPrepared)
{
    CFilter& filter = NewFilter();
    // A reference into the filter itself, so the mode and period set below are the ones
    // PrepareForUse reads.
    FilterDate& found = filter.Restrictions().dates[kFilterDateFound];
    found.mode = kFilterDatePeriod;
    found.period = 1;  // Today
    CDefect& defect = NewDefect();
    // Falls on the day the fixture's clock starts at, 20 March.
    Report(defect, 5, DateToSeconds(1999, 3, 20, 8, 0, 0));

    filter.PrepareForUse();
    EXPECT_EQ(filter.Matches(defect, 0), 1u);
    // The clock is now on the 21st, but the bounds still cover the 20th, so the defect keeps
    // matching until the second preparation moves them.
    SetNow(1999, 3, 21, 9, 0, 0);
    EXPECT_EQ(filter.Matches(defect, 0), 1u);
    filter.PrepareForUse();
    EXPECT_EQ(filter.Matches(defect, 0), 0u);
}
