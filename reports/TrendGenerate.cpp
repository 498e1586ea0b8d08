// The trend table in one pass over the defects the user may see: each
// found date and event falls in its bucket by arithmetic (days, weeks) or
// a binary search (months), rather than one filtered selection per bucket.
#include "reports/TrendReport.h"

#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "reports/CountingSupport.h"
#include "reports/ReportPeriod.h"

namespace {

// The state an event brings; 0 for those that bring none.
uint32_t StateOfEvent(const CDefectEvent& event)
{
    switch (event.m_type) {
    case kEventOpen: return kStatusOpen;
    case kEventFix: return kStatusFixed;
    case kEventVerify: {
        const auto* verify = dynamic_cast<const CVerifyEvent*>(&event);
        // A verify event that is not a CVerifyEvent has no result to read and counts as passed.
        return !verify || verify->m_passed ? kStatusPassedClosed : kStatusFailedVerification;
    }
    case kEventClose: return kStatusClosed;
    case kEventReopen: return kStatusReopened;
    default: return 0;
    }
}

uint32_t ListTableOf(uint16_t field)
{
    // Must number the fields as FieldIdOf does: this picks the list that becomes the columns, the
    // other the id counted under them. A mismatch would count, say, priority ids under type
    // columns.
    switch (field) {
    case 1: return kKindType;
    case 2: return kKindPriority;
    default: return kKindResolution;
    }
}

uint32_t FieldIdOf(const CDefect& defect, uint16_t field)
{
    switch (field) {
    case 1: return defect.GetTypeId();
    case 2: return defect.GetPriorityId();
    default: return defect.GetResolutionId();
    }
}

// Report-on 1: the status list's values are the columns, keyed 1, 2, ...
void CountStatusInPeriod(const std::vector<CDefect*>& defects, const std::vector<CTrendBucket>& buckets,
                         uint16_t unit, CDBRecordList& states, std::vector<CCountRow>& rows,
                         std::vector<CCountColumn>& columns)
{
    for (uint32_t i = 1; i <= states.GetCount(); ++i) {
        const CDBRecord* state = states.RecordAt(i);
        if (!state || state->IsDeleted())
            continue;
        CCountColumn column;
        state->GetName(column.label);
        // The key is the position in the list, not the column's index. A deleted state gets no
        // column but keeps its number: with the second of three deleted, the keys are 1 and 3, so
        // the states after it still match their events.
        column.key = i;
        columns.push_back(std::move(column));
    }
    // The rows are made only once the columns are complete, so every row has a count for each
    // column index the lookup can return.
    for (const CTrendBucket& bucket : buckets)
        rows.push_back({{}, bucket.label, std::vector<uint32_t>(columns.size(), 0)});

    const CColumnLookup lookup(columns);
    const CBucketIndex index(buckets, unit);
    auto count = [&](uint32_t date, uint32_t state) {
        // A state whose column was left out, such as a deleted one, is dropped before the date is
        // looked up.
        const int32_t c = lookup.Find(state);
        if (c < 0)
            return;
        const int32_t b = index.Find(date);
        if (b >= 0)
            ++rows[size_t(b)].counts[size_t(c)];
    };
    for (const CDefect* defect : defects) {
        // Being found counts as becoming open, without needing an event. What is counted is
        // changes, not defects: one found on Monday and fixed on Tuesday and again on Thursday,
        // all in one week's bucket, adds 1 to open and 2 to fixed.
        count(defect->GetDateFound(), kStatusOpen);
        const CDefectEventList& events = defect->GetEventList();
        for (uint32_t e = 1; e <= events.GetCount(); ++e)
            if (const CDefectEvent* event = events.GetEvent(e))
                if (const uint32_t state = StateOfEvent(*event))
                    count(event->m_date, state);
    }
}

// Report-on 2: each bucket's row lists the defects of the chosen state in
// it; closed and re-opened go by the status now, so every row lists them.
void SelectStateByBucket(const std::vector<CDefect*>& defects, const std::vector<CTrendBucket>& buckets,
                         uint16_t unit, uint16_t state, std::vector<CCountRow>& rows)
{
    // The counts stay empty here; the rows collect defects, which CountRowsByKey turns into counts
    // per column afterwards.
    for (const CTrendBucket& bucket : buckets)
        rows.push_back({{}, bucket.label, {}});
    const CBucketIndex index(buckets, unit);
    for (CDefect* defect : defects) {
        // Stays unset when the defect's status does not fit the chosen state, so Find returns -1
        // and no row gets the defect.
        uint32_t date = kDateNotSet;
        switch (state) {
        case 1: date = defect->GetDateFound(); break;
        case 2: date = defect->GetDateFixed(); break;
        case 3:
            // Passed and failed verification share one date, so the present status decides which
            // of the two it belongs to. A defect that has since moved on to another status is in
            // neither.
            if (defect->GetStatus() == kStatusPassedClosed)
                date = defect->GetDateVerified();
            break;
        case 4:
            if (defect->GetStatus() == kStatusFailedVerification)
                date = defect->GetDateVerified();
            break;
        case 5:
        case 6:
            if (defect->GetStatus() == (state == 5 ? kStatusClosed : kStatusReopened))
                for (CCountRow& row : rows)
                    row.defects.push_back(defect);
            // Goes on to the next defect, skipping the date lookup below: the rows were filled
            // directly, and no date was taken for these two states.
            continue;
        }
        const int32_t b = index.Find(date);
        if (b >= 0)
            rows[size_t(b)].defects.push_back(defect);
    }
}

}  // namespace

// Checks the settings, fixes the period, cuts it into buckets, then fills rows in one of two ways
// and hands them to a new band that the caller owns. Null means no table could be made: a setting
// out of range, a missing table or a period that cannot be resolved.
std::unique_ptr<CTrendReportBand> GenerateTrendTable(const CTrendSettings& s, CDBDocBase& doc, uint32_t userId,
                                                     const std::string& title)
{
    if (s.unit < 1 || s.unit > 3 || s.reportOn < kTrendStatusInPeriod || s.reportOn > kTrendStateByField)
        return nullptr;
    // Status-in-period uses neither choice, so they are checked only for the other kind. This
    // matters for settings read from the oldest layout, where that kind comes with a field choice
    // of 0.
    if (s.reportOn != kTrendStatusInPeriod && (s.stateChoice < 1 || s.stateChoice > 6 || s.fieldChoice < 1 ||
                                               s.fieldChoice > 3))
        return nullptr;
    auto* defects = dynamic_cast<CDefectTable*>(doc.GetTable(kKindDefect));
    // The list provides the columns: state names for status-in-period, otherwise the values of the
    // chosen field.
    CDBRecordList* list =
        doc.GetTable(s.reportOn == kTrendStatusInPeriod ? kKindStateName : ListTableOf(s.fieldChoice));
    if (!defects || !list)
        return nullptr;
    uint32_t from = 0, through = 0;
    if (!ResolveReportPeriod(*defects, s.periodFrom, s.periodThrough, from, through))
        return nullptr;
    const std::vector<CTrendBucket> buckets = MakeTrendBuckets(from, through, s.unit);
    // Both ways of counting start from this list, so defects the user may not see add nothing to
    // rows or totals.
    const std::vector<CDefect*> visible = VisibleDefects(*defects, userId);

    std::vector<CCountRow> rows;
    std::vector<CCountColumn> columns;
    if (s.reportOn == kTrendStatusInPeriod) {
        CountStatusInPeriod(visible, buckets, s.unit, *list, rows, columns);
        // Adds up each column over all buckets; without totals they keep their initial value. The
        // other branch leaves this to CountRowsByKey.
        if (s.includeTotals)
            for (const CCountRow& row : rows)
                for (size_t c = 0; c < columns.size(); ++c)
                    columns[c].total += row.counts[c];
    } else {
        SelectStateByBucket(visible, buckets, s.unit, s.stateChoice, rows);
        columns = ColumnsOf(ListValuesOf(*list));
        const uint16_t field = s.fieldChoice;
        // The field is captured by value, and the lambda gives the id that decides each defect's
        // column.
        CountRowsByKey(rows, columns, s.includeTotals != 0,
                       [field](const CDefect& d) { return FieldIdOf(d, field); });
    }
    auto band = std::make_unique<CTrendReportBand>();
    // Rows and columns are moved into the band, so nothing after this may read them.
    band->Setup(std::move(rows), std::move(columns), "Date", title, s.includeTotals != 0);
    return band;
}
