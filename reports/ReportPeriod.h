// The period of a trend or distribution table and the buckets a trend cuts
// it into: days and weeks of fixed length, calendar months.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDefectTable;

constexpr uint16_t kTrendByDay = 1;
constexpr uint16_t kTrendByWeek = 2;
constexpr uint16_t kTrendByMonth = 3;

// An open end (kDateNotSet) becomes midnight of the earliest found date of
// a defect that is not deleted (entry 1's, or the defect's own copy when it
// has no entry), or the end of the last day on which such a defect was
// found or had an event; an open through with no date to take is now.
// False when an end stays open or through comes before from.
bool ResolveReportPeriod(CDefectTable& defects, uint32_t periodFrom, uint32_t periodThrough, uint32_t& from,
                         uint32_t& through);

// The found date a period end is taken from.
class CDefect;
uint32_t PeriodFoundDate(const CDefect& defect);

struct CTrendBucket {
    uint32_t start = 0;
    uint32_t end = 0;  // the last second inside
    std::string label;
};

// Buckets from `from` while they start at or before `through`; the last
// may reach past it. A month bucket after the first starts at 00:00 on
// from's day number, or on the month's last day when it is shorter, and
// each ends the second before the next starts, so none overlap or leave a
// gap. Nothing for a unit outside 1..3.
std::vector<CTrendBucket> MakeTrendBuckets(uint32_t from, uint32_t through, uint16_t unit);

// The bucket a date falls in: arithmetic for days and weeks, a binary
// search for months. -1 outside every bucket.
class CBucketIndex {
public:
    CBucketIndex(const std::vector<CTrendBucket>& buckets, uint16_t unit);
    int32_t Find(uint32_t date) const;

private:
    std::vector<uint32_t> m_starts;
    uint32_t m_first = 0;
    uint32_t m_last = 0;  // end of the last bucket
    uint32_t m_step = 0;  // 0 for months
};
