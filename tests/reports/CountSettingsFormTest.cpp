// The stored forms of the trend and distribution settings: the newest
// layout byte for byte and back, the oldest header schema, the first
// distribution kind version, images that are refused, and the settings'
// description.
#include "foundation/Status.h"
#include "platform/Locale.h"
#include "tests/model/FixedDates.h"
#include "tests/support/ServiceGuard.h"
#include "platform/File.h"
#include "reports/DistributionReport.h"
#include "reports/TrendReport.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks how trend and distribution settings are turned into bytes, read back and put into words.
// Image writes settings to memory, Read parses bytes under a given header schema, and Refused
// tells whether such a parse is turned down. Two numbers decide the layout: the header schema,
// passed in from outside, and the kind version, which opens the image itself in the newer forms.
// Numbers are stored with the high byte first.
template <class Settings>
Bytes Image(const Settings& s)
{
    CMemFile file;
    s.Write(file);
    return file.Bytes();
}

template <class Settings>
Settings Read(const Bytes& bytes, uint16_t schema)
{
    CMemFile file(bytes);
    // Begins with the defaults, so a field that an old form lacks can keep its default value.
    Settings s;
    s.Read(file, schema);
    return s;
}

// True only when the version status is thrown. Another status gives false, just like a successful
// read, and an exception of another type passes through.
template <class Settings>
bool Refused(const Bytes& bytes, uint16_t schema)
{
    try {
        Read<Settings>(bytes, schema);
    } catch (uint32_t status) {
        return status == kStatusVersion;
    }
    return false;
}

TEST(TrendSettingsForm, NewestLayoutByteForByteAndBack)
{
    CTrendSettings s;
    s.periodFrom = 0x01020304;
    s.periodThrough = 0x05060708;
    s.unit = 3;
    s.reportOn = 2;
    s.stateChoice = 4;
    s.fieldChoice = 2;
    s.includeTotals = 0;
    s.valueList = {7, 9};
    // Kind version 0x100, the two dates, then unit 3, report-on 2 and state 4 in two bytes each,
    // and totals in one. The value list follows with its count of 2 before 7 and 9. The field
    // choice comes last, after the list, and not beside the state.
    const Bytes expected = {0x01, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0, 3, 0, 2, 0, 4, 0,
                            0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 2};
    EXPECT_EQ(Image(s), expected);
    // Both header schemas share this layout, so the same bytes must give the same settings.
    for (uint16_t schema : {0x101, 0x102}) {
        SCOPED_TRACE(testing::Message() << "schema " << schema);
        EXPECT_EQ(Read<CTrendSettings>(expected, schema), s);
    }
    EXPECT_EQ(Read<CTrendSettings>(Image(CTrendSettings{}), 0x102), CTrendSettings{});
}

TEST(TrendSettingsForm, OldestSchemaCombinesReportOnAndField)
{
    // from, through, unit 2, combined choice, state 5, totals, a dropped list, the value list.
    auto old = [](uint8_t combined) {
        // This form has no kind version in front. The combined choice stands where report-on is
        // now: 3 becomes state by field with field 2, while 1 is status in period.
        return Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 2, 0, combined, 0, 5, 1,
                     0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 6};
    };
    const CTrendSettings byPriority = Read<CTrendSettings>(old(3), 0x100);
    EXPECT_EQ(byPriority.reportOn, kTrendStateByField);
    EXPECT_EQ(byPriority.fieldChoice, 2);
    EXPECT_EQ(byPriority.stateChoice, 5);
    EXPECT_EQ(byPriority.unit, 2);
    EXPECT_EQ(byPriority.periodThrough, 2u);
    // The 6 comes from the second list. Getting 8 would mean that the dropped list had been read
    // in its place.
    EXPECT_EQ(byPriority.valueList, std::vector<uint32_t>{6});
    EXPECT_EQ(Read<CTrendSettings>(old(1), 0x100).reportOn, kTrendStatusInPeriod);
}

TEST(TrendSettingsForm, RefusesAnotherKindVersionAndShortImages)
{
    Bytes image = Image(CTrendSettings{});
    Bytes other = image;
    other[1] = 0x01;  // kind version 0x101
    EXPECT_TRUE(Refused<CTrendSettings>(other, 0x102));
    // Cuts the last byte of the field choice, so the image ends in the middle of a number.
    image.pop_back();
    EXPECT_TRUE(Refused<CTrendSettings>(image, 0x102));
    Bytes longList = Image(CTrendSettings{});
    // Bytes 21 to 24 hold the list's count, so 0x40 at 22 claims 4,194,304 values in an image of
    // 27 bytes.
    longList[22] = 0x40;  // a value list longer than the image
    EXPECT_TRUE(Refused<CTrendSettings>(longList, 0x102));
}

TEST(DistributionSettingsForm, NewestLayoutByteForByteAndBack)
{
    CDistributionSettings s;
    s.periodFrom = 0x01020304;
    s.periodThrough = kDateNotSet;
    s.reportOn = 3;
    s.eventChoice = 5;
    s.foundByField = 8;
    s.statusByField = 4;
    s.includeTotals = 0;
    // Kind version 0x101 here. An unset date is four 0xFF bytes, and the totals byte comes before
    // the four choices, where the trend form puts it after them.
    const Bytes expected = {0x01, 0x01, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 3, 0, 5, 0, 8, 0, 4};
    EXPECT_EQ(Image(s), expected);
    EXPECT_EQ(Read<CDistributionSettings>(expected, 0x102), s);
    EXPECT_EQ(Read<CDistributionSettings>(Image(CDistributionSettings{}), 0x101), CDistributionSettings{});
}

TEST(DistributionSettingsForm, OlderFormsAndRefusals)
{
    // Kind version 0x100 on a field: the test configuration.
    Bytes first = {0x01, 0x00, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 2, 0, 1, 0, 3, 0, 2};
    EXPECT_EQ(Read<CDistributionSettings>(first, 0x102).foundByField, 6);
    // Byte 12 is the low byte of report-on. With 3 there, the stored field is taken as it is.
    first[12] = 3;  // report-on 3 keeps its field
    EXPECT_EQ(Read<CDistributionSettings>(first, 0x102).foundByField, 3);

    // Header schema 0x100: from, through, event 4, found-by 5, totals, two dropped lists.
    const Bytes oldest = {0, 0, 0, 1, 0, 0, 0, 2, 0, 4, 0, 5, 0, 0, 0, 0, 4, 0,
                          0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    const CDistributionSettings s = Read<CDistributionSettings>(oldest, 0x100);
    // The oldest form stores neither report-on nor a status field, so these come out as by person
    // and 1.
    EXPECT_EQ(s.reportOn, kDistributionByPerson);
    EXPECT_EQ(s.eventChoice, 4);
    EXPECT_EQ(s.foundByField, 5);
    EXPECT_EQ(s.statusByField, 1);
    EXPECT_EQ(s.includeTotals, 0);
    EXPECT_EQ(s.periodThrough, 2u);

    Bytes newer = Image(CDistributionSettings{});
    // Makes the version 0x102, one above the newest. The next change makes it 0x0FF, one below the
    // first, so both ends of the range are tried.
    newer[1] = 0x02;
    EXPECT_TRUE(Refused<CDistributionSettings>(newer, 0x102));
    newer[0] = 0x00;
    newer[1] = 0xFF;
    EXPECT_TRUE(Refused<CDistributionSettings>(newer, 0x102));
    Bytes shortImage = Image(CDistributionSettings{});
    shortImage.resize(shortImage.size() - 1);
    EXPECT_TRUE(Refused<CDistributionSettings>(shortImage, 0x102));
}

}  // namespace

namespace {

TEST(CountSettingsText, DescribesEachChoice)
{
    // Pins the date format to month/day/year, so the expected texts do not depend on the machine's
    // locale.
    CFixedDates dates;
    CServiceGuard<ILocaleDates> guard{SetLocaleDates, &dates};
    CTrendSettings trend;
    EXPECT_EQ(trend.ReportOnText(), "Defect status in period");
    EXPECT_EQ(trend.PeriodText(), "by day from first defect found to last defect found");
    EXPECT_EQ(trend.TotalsText(), "Yes");
    trend.reportOn = kTrendStateByField;
    // Choices count from 1 in the texts too: state 4 reads "verify failed", field 3 "resolution"
    // and unit 3 "month".
    trend.stateChoice = 4;
    trend.fieldChoice = 3;
    trend.unit = 3;
    trend.periodFrom = DateToSeconds(1999, 1, 31, 0, 0, 0);
    trend.includeTotals = 0;
    EXPECT_EQ(trend.ReportOnText(), "Defects verify failed by resolution");
    EXPECT_EQ(trend.PeriodText(), "by month from 01/31/1999 to last defect found");
    EXPECT_EQ(trend.TotalsText(), "No");

    // Each lambda starts from the defaults and changes only what its case is about. The field
    // named in the text depends on report-on: foundByField for 2, statusByField for 3.
    const std::pair<CDistributionSettings, std::string> cases[] = {
        {{}, "Defects found by User"},
        {[] { CDistributionSettings s; s.eventChoice = 6; return s; }(), "Defects re-opened by User"},
        {[] { CDistributionSettings s; s.reportOn = 2; s.foundByField = 6; return s; }(),
         "Defects reported by test configuration"},
        {[] { CDistributionSettings s; s.reportOn = 2; s.foundByField = 8; return s; }(),
         "Defects reported by disposition"},
        {[] { CDistributionSettings s; s.reportOn = 3; s.statusByField = 4; return s; }(),
         "Defect status by component"},
    };
    for (const auto& [s, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(s.ReportOnText(), text);
    }
    CDistributionSettings period;
    period.periodThrough = DateToSeconds(1999, 3, 3, 0, 0, 0);
    EXPECT_EQ(period.PeriodText(), "from first defect found to 03/03/1999");

    CMemFile file;
    // Uses the trend settings as changed above, so the three texts already checked one by one must
    // appear again, each behind its label and ended by a carriage return and line feed.
    trend.WriteSettingsText(file);
    EXPECT_EQ(std::string(file.Bytes().begin(), file.Bytes().end()),
              "Reporting on: Defects verify failed by resolution\r\nReporting period: by month from 01/31/1999 to last "
              "defect found\r\nInclude totals: No\r\n");
}

}  // namespace
