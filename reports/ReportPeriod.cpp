/*
 * Turns a report's stored period into real bounds, cuts these into trend buckets and finds the
 * bucket of a date. ResolveReportPeriod comes first, its bounds feed MakeTrendBuckets, and
 * CBucketIndex is built from the resulting buckets with the same unit. Dates are unsigned seconds,
 * and the code relies on kDateNotSet being higher than every real date.
 */
#include "reports/ReportPeriod.h"

#include <algorithm>

#include "foundation/Dates.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kDay = 86400;
constexpr uint32_t kWeek = 7 * kDay;
constexpr uint16_t kMonthNameBase = 20200;

// Days of the month; 0 when its end is past the last representable date.
int DaysInMonth(int year, int month)
{
    // The length is the distance between the first of this month and the first of the next, so
    // leap years need no case of their own: February 2024 gives 29.
    const uint32_t first = DateToSeconds(year, month, 1, 0, 0, 0);
    const int nextYear = month == 12 ? year + 1 : year;
    const int nextMonth = month == 12 ? 1 : month + 1;
    const uint32_t next = DateToSeconds(nextYear, nextMonth, 1, 0, 0, 0);
    if (first == kDateNotSet || next == kDateNotSet || next == 0 || next <= first)
        return 0;
    return int((next - first) / kDay);
}

}  // namespace

// The copy is used only when the defect's own found date is not set, and may itself be
// kDateNotSet.
uint32_t PeriodFoundDate(const CDefect& defect)
{
    const uint32_t found = defect.GetDateFound();
    return found != kDateNotSet ? found : defect.GetDateFoundCopy();
}

bool ResolveReportPeriod(CDefectTable& defects, uint32_t periodFrom, uint32_t periodThrough, uint32_t& from,
                         uint32_t& through)
{
    from = periodFrom;
    // A stored through date takes in its day, also one stored at its
    // midnight by an earlier version.
    through = EndOfDay(periodThrough);
    // The table is walked only when a bound is open; a bound that was given is kept.
    if (from == kDateNotSet || through == kDateNotSet) {
        uint32_t earliest = kDateNotSet, latest = kDateNotSet;
        // latest needs this test because kDateNotSet, being the highest value, would win every
        // std::max. For earliest the same start value works with std::min.
        auto later = [&latest](uint32_t date) {
            if (date != kDateNotSet)
                latest = latest == kDateNotSet ? date : std::max(latest, date);
        };
        for (uint32_t i = 1; i <= defects.GetCount(); ++i) {
            const auto* defect = dynamic_cast<const CDefect*>(defects.RecordAt(i));
            if (!defect || defect->IsDeleted())
                continue;
            const uint32_t found = PeriodFoundDate(*defect);
            // A defect without a found date is left out together with its events.
            if (found == kDateNotSet)
                continue;
            earliest = std::min(earliest, found);
            later(found);
            // Events after the last defect found are in the period too.
            const CDefectEventList& events = defect->GetEventList();
            for (uint32_t e = 1; e <= events.GetCount(); ++e)
                if (const CDefectEvent* event = events.GetEvent(e))
                    later(event->m_date);
        }
        // Whole days: rows run from midnight, and the last day holding an
        // event is counted to its end.
        if (from == kDateNotSet)
            from = StartOfDay(earliest);
        // When no defect has a date, an open end becomes the current time.
        if (through == kDateNotSet)
            through = latest != kDateNotSet ? EndOfDay(latest) : GetCurrentDateTime();
    }
    // A period that ends before it starts answers false, although both bounds have been written by
    // then.
    return from != kDateNotSet && through != kDateNotSet && through >= from;
}

std::vector<CTrendBucket> MakeTrendBuckets(uint32_t from, uint32_t through, uint16_t unit)
{
    std::vector<CTrendBucket> buckets;
    if (unit < kTrendByDay || unit > kTrendByMonth || from == kDateNotSet || through < from)
        return buckets;
    if (unit != kTrendByMonth) {
        const uint64_t step = unit == kTrendByDay ? kDay : kWeek;
        // Counted in 64 bits, because near the top of the 32-bit range s + step would wrap round
        // and the loop would not end.
        for (uint64_t s = from; s <= through; s += step) {
            CTrendBucket b;
            b.start = uint32_t(s);
            // The last bucket keeps its full length even past the period's end: ten days by week
            // give days 1 to 7 and 8 to 14.
            b.end = uint32_t(std::min<uint64_t>(s + step - 1, kDateNotSet - 1));
            b.label = DateText(b.start);
            buckets.push_back(std::move(b));
        }
        return buckets;
    }
    DateFields f;
    SecondsToDate(from, f);
    // The first day of the month is remembered, so a short month does not shift the later ones.
    // From 31 January the next starts are 28 February (29 in a leap year) and 31 March.
    const int day = f.day;
    int year = f.year, month = f.month;
    uint32_t start = from;
    while (start <= through) {
        const int nextYear = month == 12 ? year + 1 : year;
        const int nextMonth = month == 12 ? 1 : month + 1;
        const int length = DaysInMonth(nextYear, nextMonth);
        const uint32_t next =
            length ? DateToSeconds(nextYear, nextMonth, std::min(day, length), 0, 0, 0) : kDateNotSet;
        CTrendBucket b;
        b.start = start;
        // The last representable month ends with the representable time.
        b.end = next == kDateNotSet || next == 0 || next <= start ? kDateNotSet - 1 : next - 1;
        // Month names have consecutive numbers in the string table: March is 20200 + 2.
        b.label = TableText(uint32_t(kMonthNameBase + month - 1));
        // Read before b is moved into the list. After the last representable month there is no
        // usable next start.
        const bool last = b.end == kDateNotSet - 1;
        buckets.push_back(std::move(b));
        if (last)
            break;
        start = next;
        year = nextYear;
        month = nextMonth;
    }
    return buckets;
}

CBucketIndex::CBucketIndex(const std::vector<CTrendBucket>& buckets, uint16_t unit)
{
    if (buckets.empty())
        return;
    m_first = buckets.front().start;
    m_last = buckets.back().end;
    // Days and weeks have a fixed length, so a division finds their bucket. Months differ in
    // length and need the list of starts.
    if (unit == kTrendByDay)
        m_step = kDay;
    else if (unit == kTrendByWeek)
        m_step = kWeek;
    else
        for (const CTrendBucket& b : buckets)
            m_starts.push_back(b.start);
}

int32_t CBucketIndex::Find(uint32_t date) const
{
    if (date < m_first || date > m_last)
        return -1;
    // 200000 seconds after the first start, by day, is 200000 / 86400 = index 2.
    if (m_step)
        return int32_t((date - m_first) / m_step);
    // The first start after the date is one past the bucket sought: starts 100, 200, 300 and date
    // 250 give 2 - 1 = 1. The range test above keeps the result from falling below 0.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), date);
    return int32_t(it - m_starts.begin()) - 1;
}
