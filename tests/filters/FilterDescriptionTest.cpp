/*
 * Checks the two ways a filter describes itself: as text written to a file and as items drawn on a
 * page. WriteDetailText goes into a memory file and is compared whole with a fixed head plus the
 * expected restriction lines, while DrawDetail goes to a recording page that turns each item into
 * one comparable string. The fixture fills the user, state and product tables first, because the
 * description looks up names there by id.
 */
#include "tests/filters/FilterTestSupport.h"

#include "foundation/LongText.h"
#include "model/ModelServices.h"

#include <functional>
#include "platform/File.h"

namespace {

// Records every item a record puts on a page, one text per item.
class CRecordingPage : public CPageContext {
public:
    // A fixed height makes the expected positions plain sums: lines drawn from 1000 on stand at
    // 1000, 1200, 1400 and so on.
    uint16_t GetLineHeight() const override { return 200; }
    void AddTextItem(CItemArray&, const std::string& text, uint16_t style, int32_t x, int32_t y,
                     uint16_t height) override
    {
        items.push_back(Item("text", text, style, x, y));
    }
    // The page owns the block and destroys it on return, so its text is copied out first. The kind
    // word records the wrap flag, which the expected items check too.
    void AddOwnedTextBlockItem(CItemArray&, std::unique_ptr<CLongText> text, bool wrap, uint16_t style, int32_t x,
                               int32_t y, uint16_t height) override
    {
        const std::string t(text->GetText() ? text->GetText() : "", text->GetLength());
        items.push_back(Item(wrap ? "wrapped" : "block", t, style, x, y));
    }
    // Gives, for example, "text 1 0,1000 Name: " for style 1 at x 0, y 1000. The item's height is
    // not part of the string, so a change of height alone would go unnoticed here.
    static std::string Item(const char* kind, const std::string& text, uint16_t style, int32_t x, int32_t y)
    {
        return std::string(kind) + " " + std::to_string(style) + " " + std::to_string(x) + "," +
               std::to_string(y) + " " + text;
    }
    std::vector<std::string> items;
};

std::string Text(const CFilter& filter)
{
    CMemFile file;
    filter.WriteDetailText(file);
    return std::string(file.Bytes().begin(), file.Bytes().end());
}

// Has to agree with the name and description that Named() sets, since each expected text in the
// first test starts with it.
const char kHead[] = "Name: Mine\r\nDescription: Open ones\r\nFilter Restrictions (Defects to Include): \r\n";

}  // namespace

class FilterDescriptionTest : public FilterTest {
protected:
    FilterDescriptionTest()
    {
        AddTestUser(people, 5, "Ann", "Able");
        AddTestUser(people, 6, "Bo", "Berg");
        AddTestValue(states, 1, "Open", 1);
        AddTestValue(states, 2, "Fixed", 2);
        AddTestValue(products, 11, "Widget", 1);
        // Stays in the table marked as deleted, so a lookup of 12 finds a record that must still
        // read as <not set>, just like the unknown id 99.
        AddTestValue(products, 12, "Gadget", 2)->SetDeleted(true);
        doc.lastNameFirst = 1;  // lists still show "First Last"
    }
    CFilter& Named()
    {
        CFilter& filter = NewFilter();
        filter.SetName("Mine");
        filter.SetDescription("Open ones");
        return filter;
    }
};

TEST_F(FilterDescriptionTest, LinesOfSmallFilters)
{
    struct Case {
        const char* what;
        std::function<void(FilterRestrictions&)> restrict;
        std::string lines;
    };
    // Lines come out in the description's own order, not in the order of assignment: products
    // precede states although the status is set first. Within a list the stored order holds, so
    // {6, 5} gives Bo before Ann, while the current user and 0 add no name.
    const Case cases[] = {
        {"cleared", [](FilterRestrictions&) {}, ""},
        {"open-start number range", [](FilterRestrictions& r) { r.number = {1, -1, 25}; },
         "Defect numbers from first  to 25\r\n"},
        {"person list with current user and 0",
         [](FilterRestrictions& r) { r.assignedTo = {1, {kFilterCurrentUser, 6, 0, 5}}; },
         "Defects assigned to: Bo Berg, Ann Able\r\n"},
        {"states and a deleted or missing value",
         [](FilterRestrictions& r) {
             r.status = {1, {1, 2}};
             r.product = {1, {11, 12, 99}};
         },
         "Defects found in products: Widget, <not set>, <not set>\r\nDefects with the states: Open, Fixed\r\n"},
        {"from-through dates, open and closed ends",
         [](FilterRestrictions& r) {
             r.dates[kFilterDateFound] = {1, DateToSeconds(1999, 3, 1, 0, 0, 0), kDateNotSet, 1, 1, 1};
             r.dates[kFilterDateEntered] = {1, kDateNotSet, DateToSeconds(1999, 3, 2, 0, 0, 0), 1, 1, 1};
         },
         "Date found from 03/01/1999 to last defect found\r\n"
         "Date entered from first defect entered to 03/02/1999\r\n"},
        {"relative periods name the period and today's bounds",
         [](FilterRestrictions& r) {
             // The stored bounds are unset, so the dates shown have to be computed from the clock,
             // 20 March 1999: last week is 7 to 13 March, and five months back is 20 October 1998.
             r.dates[kFilterDateFound] = {2, kDateNotSet, kDateNotSet, 6, 1, 1};
             r.dates[kFilterDateModified] = {3, kDateNotSet, kDateNotSet, 1, 5, 3};
         },
         "Date found: Last Week, today from 03/07/1999 to 03/13/1999\r\n"
         "Date modified: in the last 5 Months, today from 10/20/1998 to 03/20/1999\r\n"},
        {"text and choices",
         [](FilterRestrictions& r) {
             // For the yes/no choices 1 asks for the property and 2 for its absence, as the two
             // lines below show.
             r.summary = {1, "crash"};
             r.duplicate = 2;
             r.releaseNotes = 1;
         },
         "Summary contains: crash\r\nDefect is a not duplicate\r\nDefect has release notes\r\n"},
        {"restrictions the old description left out",
         [](FilterRestrictions& r) {
             r.userOrCustomer = 2;
             r.dates[kFilterDateClosed] = {1, kDateNotSet, kDateNotSet, 1, 1, 1};
             // In a number range -1 is an open end, while 0 is a real bound and is printed as
             // such.
             r.actualHours = {1, -1, 0};
             r.estimatedVersion = {1, "", "2.0"};
         },
         "Defect found by a customer\r\nDate closed from first defect closed to last defect closed\r\n"
         "Actual hours to fix from lowest to 0\r\nEstimated fix version from earliest version to 2.0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFilter& filter = Named();
        c.restrict(filter.Restrictions());
        // Comparing the whole text also catches an extra line from a restriction that the case did
        // not turn on.
        EXPECT_EQ(Text(filter), kHead + c.lines);
    }
}

TEST_F(FilterDescriptionTest, DrawnItemsFollowTheTextLines)
{
    CFilter& filter = Named();
    FilterRestrictions& r = filter.Restrictions();
    r.number = {1, 3, -1};
    r.summary = {1, "crash"};
    r.foundBy = {1, {5}};
    r.releaseNotes = 2;
    CRecordingPage page;
    CItemArray items;
    int32_t y = 1000;
    // Reads y as the first line's position and moves it past what it drew: seven lines of 200 take
    // it from 1000 to 2400. Labels have style 1, restrictions are indented to x 16, and a value
    // that follows its label on the same line has x -1.
    filter.DrawDetail(page, items, y);
    const std::vector<std::string> expected = {
        "text 1 0,1000 Name: ",
        "text 0 -1,1000 Mine",
        "text 1 0,1200 Description: ",
        "text 0 -1,1200 Open ones",
        "text 1 0,1400 Filter Restrictions (Defects to Include): ",
        "text 0 16,1600 Defect numbers from 3 to last",
        "text 0 16,1800 Summary contains: ",
        "text 0 -1,1800 crash",
        "wrapped 0 16,2000 Defects found by: Ann Able",
        "text 0 16,2200 Defect does not have release notes",
    };
    EXPECT_EQ(page.items, expected);
    EXPECT_EQ(y, 2400);
}
