// The editor's view of a filter's fields: each field id reaches its own
// restriction, the summary of restricted fields, the field a filter opens on.
#include "tests/filters/FilterTestSupport.h"

#include "filters/FilterFields.h"
#include "platform/File.h"

#include <iterator>
#include <set>
#include <vector>

namespace {

// Turns the field's restriction on through the editor's reference.
void TurnOn(CFilter& filter, uint16_t field)
{
    // The reference points into the filter's own restrictions, so writing through it changes the
    // filter. Its kind tells which of the pointers may be used.
    const FilterFieldRef ref = GetFieldRestriction(filter.Restrictions(), field);
    switch (ref.kind) {
    case FilterFieldKind::range: ref.range->on = 1; break;
    case FilterFieldKind::text: ref.text->on = 1; ref.text->text = "x"; break;
    case FilterFieldKind::list: ref.list->on = 1; break;
    case FilterFieldKind::versionRange: ref.version->on = 1; break;
    case FilterFieldKind::yesNo: *ref.choice = 1; break;
    // From-through is chosen because its line reads "Date found from ...", which the table of
    // expected lines relies on; a relative period would be worded "Date found: ..." instead.
    case FilterFieldKind::date: ref.date->mode = kFilterDateFromThrough; break;
    case FilterFieldKind::none: break;
    }
}

// Two filters made by NewFilter differ here just in their restriction lines, which lets the test
// below cut off a common head.
std::string Description(const CFilter& filter)
{
    CMemFile file;
    filter.WriteDetailText(file);
    return std::string(file.Bytes().begin(), file.Bytes().end());
}

}  // namespace

class FilterFieldsTest : public FilterTest {};

// The description is written from the restrictions themselves, so it tells
// which restriction a field id really reached. A filter restricted by one
// field alone opens on that field and its summary names it alone.
TEST_F(FilterFieldsTest, EveryFieldReachesItsOwnRestriction)
{
    // Ordered by field id, with id 1 at index 0, so a new field id needs its line at the matching
    // place. Each entry is just the start of a line, since bounds or names may follow.
    static constexpr const char* lines[] = {
        "Defect numbers from ",           "Summary contains: ",
        "Defects found in products: ",    "Defects with the states: ",
        "Defects of the types: ",         "Defects of the priorities: ",
        "Defects resolved as: ",          "Description contains: ",
        "Date found from ",               "Defects found by: ",
        "Version found from ",            "Defects assigned to: ",
        "Date fixed from ",               "Defects fixed by: ",
        "Version fixed from ",            "Defect's resolution affects documentation",
        "Defect's resolution affects test plans", "Date verified from ",
        "Defects verified by: ",          "Defects with the reproducible levels: ",
        "Defect is a duplicate",          "Defects found on test config: ",
        "Defects found in components: ",  "Reference contains: ",
        "Date entered from ",             "Defects entered by: ",
        "Date estimated from ",           "Defects estimated by: ",
        "Defects of the severities: ",    "Date modified from ",
        "Defect has release notes",       "Defect found by a user",
        "Date closed from ",              "Defects closed by: ",
        "Defects found by the user groups: ", "Defects with the dispositions: ",
        "Defect has attachments",         "Estimated hours to fix from ",
        "Actual hours to fix from ",      "Estimated fix date from ",
        "Estimated fix version from ",
    };
    static_assert(std::size(lines) == kFilterFieldCount, "a line per field id");
    CFilter& cleared = NewFilter();
    // The description of a filter without restrictions is the head that the others share; what
    // follows it in a restricted filter is that field's line.
    const std::string head = Description(cleared);
    // Collects the summaries to catch two field ids that are given the same name.
    std::set<std::string> summaries;
    for (uint16_t field = 1; field <= kFilterFieldCount; ++field) {
        SCOPED_TRACE(GetFilterFieldName(field));
        CFilter& filter = NewFilter();
        EXPECT_FALSE(IsFieldRestricted(filter.Restrictions(), field)) << field;
        TurnOn(filter, field);
        // Goes through all the ids, not just the one turned on, so a field id wired to another
        // field's restriction fails for both of them.
        for (uint16_t other = 1; other <= kFilterFieldCount; ++other)
            EXPECT_EQ(IsFieldRestricted(filter.Restrictions(), other), other == field) << field << " " << other;
        const std::string text = Description(filter);
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << field;
        // rfind with position 0 can match at the start alone, so this tests for a prefix without
        // searching the rest of the text.
        EXPECT_EQ(text.substr(head.size()).rfind(lines[field - 1], 0), 0u)
            << field << " " << GetFilterFieldName(field) << ": " << text.substr(head.size());
        EXPECT_EQ(GetFirstRestrictedField(filter.Restrictions()), field);
        const std::string summary = BuildFilterSummary(filter.Restrictions());
        EXPECT_NE(summary, "Nothing Selected");
        EXPECT_FALSE(summary.empty());
        // The names are joined with " AND ", so its absence shows that one field was named.
        EXPECT_EQ(summary.find(" AND "), std::string::npos) << summary;
        EXPECT_TRUE(summaries.insert(summary).second) << summary;
    }
    // Field ids run from 1 to kFilterFieldCount. An id just outside either end has to give kind
    // none, which callers must check before they use a pointer, and the name lookup gives an empty
    // text past the end.
    EXPECT_EQ(GetFieldRestriction(cleared.Restrictions(), 0).kind, FilterFieldKind::none);
    EXPECT_EQ(GetFieldRestriction(cleared.Restrictions(), kFilterFieldCount + 1).kind, FilterFieldKind::none);
    EXPECT_STREQ(GetFilterFieldName(kFilterFieldCount + 1), "");
}

TEST_F(FilterFieldsTest, SummaryNamesTheRestrictedFieldsInItsOwnOrder)
{
    CFilter& filter = NewFilter();
    EXPECT_EQ(BuildFilterSummary(filter.Restrictions()), "Nothing Selected");
    // Turned on in the reverse of the expected order, to show that the summary follows a fixed
    // order and not the order in which restrictions were set.
    TurnOn(filter, kFieldDateFound);
    TurnOn(filter, kFieldSummary);
    EXPECT_EQ(BuildFilterSummary(filter.Restrictions()), "Summary AND Date Found");
    // Resolution comes before Type, Severity after Date Modified; own names.
    CFilter& other = NewFilter();
    for (uint16_t field : {kFieldSeverity, kFieldDateModified, kFieldType, kFieldResolution, kFieldProduct,
                           kFieldTestConfig, kFieldUserOrCustomer})
        TurnOn(other, field);
    EXPECT_EQ(BuildFilterSummary(other.Restrictions()),
              "Product AND Resolution AND Type AND Test Config AND Date Modified AND Severity AND Customer or User?");
}

TEST_F(FilterFieldsTest, SummaryOfEveryFieldIsCutTo255Bytes)
{
    CFilter& filter = NewFilter();
    for (uint16_t field = 1; field <= kFilterFieldCount; ++field)
        TurnOn(filter, field);
    const std::string summary = BuildFilterSummary(filter.Restrictions());
    // The joined names of all the fields are longer than this, so the summary fills the limit
    // exactly and its end may fall inside a name.
    EXPECT_EQ(summary.size(), 255u);
    EXPECT_EQ(summary.rfind("Defect Number AND Summary AND Product AND Status AND Resolution", 0), 0u);
}

TEST_F(FilterFieldsTest, FirstRestrictedFieldFollowsTheEditorsOrder)
{
    // The expected field is neither the first one turned on nor always the one with the lowest id:
    // Severity comes before Resolution although its id is higher. With nothing restricted the
    // answer is the defect number, so the editor still has a field to open on.
    struct Case {
        std::vector<uint16_t> on;
        uint16_t first;
    } cases[] = {
        {{}, kFieldDefectNumber},
        {{kFieldSeverity}, kFieldSeverity},
        {{kFieldSeverity, kFieldStatus}, kFieldStatus},
        {{kFieldSeverity, kFieldResolution}, kFieldSeverity},  // Severity is tested right after Priority
        {{kFieldReleaseNotes, kFieldTestPlan}, kFieldReleaseNotes},
        {{kFieldDateModified, kFieldEstimatedBy}, kFieldEstimatedBy},
        {{kFilterFieldCount}, kFilterFieldCount},
    };
    for (const Case& c : cases) {
        CFilter& filter = NewFilter();
        for (uint16_t field : c.on)
            TurnOn(filter, field);
        EXPECT_EQ(GetFirstRestrictedField(filter.Restrictions()), c.first) << c.on.size();
    }
}

// Each field's restriction, turned on alone through the editor's reference
// with bounds that none of the defects meets, refuses each of them, one at
// a time and in a run (so a restriction the matcher's plan leaves out
// fails here); the filter cleared again passes them.
TEST_F(FilterFieldsTest, EveryFieldTurnedOnRefusesTheDefectsOutsideIt)
{
    // Gives the found-by-group and customer-or-user restrictions something to look up: Ann belongs
    // to group 70 and Bo is marked as a customer.
    AddTestUser(people, 5, "Ann", "Able")->SetUserGroupId(70);
    AddTestUser(people, 6, "Bo", "Berg")->SetCustomerFlag(1);
    auto* group = new CUserGroup(&doc);
    group->SetId(70);
    groups.InsertSorted(group);
    const uint32_t day = DateToSeconds(1999, 3, 10, 9, 0, 0);
    // One defect holding nothing, one holding something in every field.
    CDefect& bare = NewDefect();
    CDefect& full = NewDefect();
    full.SetNumber(12);
    full.SetSummary("Crash");
    full.SetReference("REF-1");
    full.SetDuplicate(true);
    // One report comes from the customer Bo and one from Ann, yet the defect has to pass under
    // exactly one answer of the customer-or-user choice, as the count at the end of the loop
    // demands.
    for (uint32_t reporter : {6u, 5u})
        Report(full, reporter, day, "Crashes when saving");
    full.SetVersionFound("2.0");
    // These events supply the people, dates, hours and versions that many of the fields are
    // matched against. They share one day in 1999, far from the window used below, and their hours
    // lie far below its range of 1000 to 2000.
    full.AddEvent(std::make_unique<CEstimateEvent>(5, day, nullptr, 3.0, day, "2.1"));
    full.AddEvent(std::make_unique<CAssignEvent>(5, day, nullptr));
    full.AddEvent(std::make_unique<CFixEvent>(5, day, nullptr, 2.0, 1, 1, 9, "2.1"));
    full.AddEvent(std::make_unique<CVerifyEvent>(5, day, nullptr, 1));
    full.SetTimeStamp(day);
    const CDefect* const both[] = {&bare, &full};
    const uint32_t far = DateToSeconds(1950, 1, 1, 0, 0, 0);
    for (uint16_t field = 1; field <= kFilterFieldCount; ++field) {
        SCOPED_TRACE(GetFilterFieldName(field));
        CFilter& filter = NewFilter();
        const FilterFieldRef ref = GetFieldRestriction(filter.Restrictions(), field);
        // Each bound is picked to miss both defects: number 12 is below 1000, the versions 2.0 and
        // 2.1 are outside x to y, and no user, group or value in this test has the id 0xFFF0.
        switch (ref.kind) {
        case FilterFieldKind::range: *ref.range = {1, 1000, 2000}; break;
        case FilterFieldKind::text: ref.text->Set(1, "not there"); break;
        case FilterFieldKind::list: *ref.list = {1, {0xFFF0}}; break;
        case FilterFieldKind::versionRange: ref.version->Set(1, "x", "y"); break;
        case FilterFieldKind::yesNo: *ref.choice = 1; break;
        case FilterFieldKind::date:
            ref.date->mode = kFilterDateFromThrough;
            ref.date->from = far;
            // The through bound is midnight of 2 January 1950 and is extended to the end of that
            // day, so the window covers two days, long before the events of 1999.
            ref.date->through = far + 86400;
            break;
        case FilterFieldKind::none: FAIL() << "no restriction"; break;
        }
        // A yes/no restriction refuses each defect under one of its two
        // answers, the others refuse it.
        const std::vector<uint16_t> answers =
            ref.kind == FilterFieldKind::yesNo ? std::vector<uint16_t>{1, 2} : std::vector<uint16_t>{0};
        // Counts under how many answers each defect passed. A yes/no field is tried twice and may
        // let the full defect through once, 2 - 1; another kind is tried once and may not let it
        // through at all, 1 - 1.
        uint32_t passed[2] = {0, 0};
        for (uint16_t answer : answers) {
            // The 0 stands for a restriction without answers: it gives the loop its single round
            // and leaves the bounds set above untouched.
            if (answer)
                *GetFieldRestriction(filter.Restrictions(), field).choice = answer;
            // Has to follow each change of the restrictions, because matching works from what the
            // last preparation made of them.
            filter.PrepareForUse();
            // Starts at 9, which is neither a pass nor a refusal, so an entry that MatchMany does
            // not write differs from the single match below.
            uint8_t run[2] = {9, 9};
            filter.MatchMany(both, 2, 5, run);
            for (size_t i = 0; i < 2; ++i) {
                const uint32_t one = filter.Matches(*both[i], 5);
                EXPECT_EQ(run[i], one) << (i ? "full" : "bare") << ", answer " << answer << ": a run and one alone";
                passed[i] += one;
            }
        }
        // (A defect nobody reported is neither a user's nor a customer's.)
        EXPECT_LE(passed[0], answers.size() - 1) << "bare";
        // Demands an exact count, so a yes/no restriction that refuses the full defect under both
        // answers fails as much as one that passes it twice. The bare defect above may also pass
        // under neither.
        EXPECT_EQ(passed[1], answers.size() - 1) << "full";
        // Clearing and preparing again must let both defects through, 1 + 1 = 2. This shows that
        // the refusals came from the field under test and that nothing of it lingers in the
        // prepared filter.
        filter.Restrictions() = FilterRestrictions{};
        filter.PrepareForUse();
        EXPECT_EQ(filter.Matches(bare, 5) + filter.Matches(full, 5), 2u) << "cleared";
    }
}
