// The three distribution tables in one pass over the defects the user may
// see: each defect of the period goes to the row of its person or value id,
// rather than one filtered selection per row.
#include "reports/DistributionReport.h"

#include <unordered_map>
#include <unordered_set>

#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "platform/StringTable.h"
#include "reports/CountingSupport.h"
#include "reports/ReportPeriod.h"

namespace {

struct CPeriod {
    uint32_t from;
    uint32_t through;
    // Both ends are inclusive. An unset date is refused before the comparison, so it stays out
    // even when the range would span its value.
    bool Holds(uint32_t date) const { return date != kDateNotSet && date >= from && date <= through; }
};

// Rows by id, the last of them "Unknown" (id 0): it also takes an id
// without a row, a person or value since deleted, so that every defect
// counted is in a row.
class CRowsById {
public:
    // Keeps a reference to the caller's rows and stores positions rather than pointers, since
    // adding rows may move them. Rows must not be removed or reordered while Put is still being
    // called.
    explicit CRowsById(std::vector<CCountRow>& rows) : m_rows(rows) {}
    void Add(const std::string& label, uint32_t id)
    {
        // The size before the push is the new row's position. A repeated id keeps its first row,
        // and the later row stays empty.
        m_byId.emplace(id, m_rows.size());
        m_rows.push_back({{}, label, {}});
    }
    // After the other rows.
    void AddUnknown()
    {
        // Remembered apart from the map, because ids that no row has must land here as well as id
        // 0.
        m_unknown = m_rows.size();
        Add(TableText(kStringUnknown), 0);
    }
    // Once per row for a defect met several times in a row.
    void Put(uint32_t id, CDefect* defect)
    {
        const auto it = m_byId.find(id);
        const size_t row = it != m_byId.end() ? it->second : m_unknown;
        // Until AddUnknown has run, m_unknown is SIZE_MAX and an unmatched id is dropped here.
        if (row >= m_rows.size())
            return;
        std::vector<CDefect*>& list = m_rows[row].defects;
        // Looking at the last entry is enough because callers finish one defect before the next.
        // If a defect was re-opened by persons 4, 7 and 4 again, row 4 still ends with it at the
        // third event, so it is listed once under each person.
        if (list.empty() || list.back() != defect)
            list.push_back(defect);
    }

private:
    std::vector<CCountRow>& m_rows;
    std::unordered_map<uint32_t, size_t> m_byId;
    size_t m_unknown = SIZE_MAX;
};

// One column whose count is the number of the row's defects.
void CountSingleColumn(std::vector<CCountRow>& rows, std::vector<CCountColumn>& columns, const char* label)
{
    // Expects columns to be empty on entry, as the total is kept in columns[0].
    columns.push_back({label, 0, 0});
    for (CCountRow& row : rows) {
        // The total adds up rows, not distinct defects: one defect re-opened by two persons counts
        // 1 in each row and 2 in the total.
        row.counts.assign(1, uint32_t(row.defects.size()));
        columns[0].total += row.counts[0];
    }
}

// The date that must lie in the period and the person who gets the defect, as getters of the same
// event. A null date sends the counting to the defect's event list instead.
struct CEventChoice {
    const char* label;
    uint32_t (CDefect::*date)() const;
    uint32_t (CDefect::*person)() const;
};
// In the order of eventChoice, which is 1-based: choice 3 reads index 2, "Fixed".
const CEventChoice kEventChoices[] = {
    {"Found", &CDefect::GetDateFound, &CDefect::GetFoundById},
    {"Assigned", &CDefect::GetDateAssigned, &CDefect::GetAssignedToId},
    {"Fixed", &CDefect::GetDateFixed, &CDefect::GetFixedById},
    {"Verified", &CDefect::GetDateVerified, &CDefect::GetVerifiedById},
    {"Closed", &CDefect::GetDateClosed, &CDefect::GetClosedById},
    {"Re-opened", nullptr, nullptr},  // by the re-open events themselves
};

// Gives a row to each person not marked deleted, in table order, then "Unknown". Rows without
// defects stay, "Unknown" included, unlike in the two field tables.
bool CountEventsByPerson(const CDistributionSettings& s, CDBDocBase& doc, const std::vector<CDefect*>& defects,
                         CPeriod period, std::vector<CCountRow>& rows, std::vector<CCountColumn>& columns,
                         std::string& heading)
{
    CDBRecordList* persons = doc.GetTable(kKindUser);
    // Checked before any row is added; the choice less one indexes kEventChoices below.
    if (!persons || s.eventChoice < 1 || s.eventChoice > 6)
        return false;
    heading = "User Name";
    CRowsById byId(rows);
    // Every person the table holds, deleted ones too: the finder of a
    // defect is its first entry's reporter when the table has that person.
    std::unordered_set<uint32_t> known;
    std::string name;
    for (uint32_t i = 1; i <= persons->GetCount(); ++i) {
        // Null for an empty position as well as for a record that is not a user; both are skipped.
        const auto* person = dynamic_cast<const CUser*>(persons->RecordAt(i));
        if (!person)
            continue;
        // Noted before the deletion test. A deleted person is thus known but has no row, and Put
        // moves the defect to "Unknown".
        known.insert(person->GetId());
        if (person->IsDeleted())
            continue;
        person->GetDisplayName(name);
        byId.Add(name, person->GetId());
    }
    byId.AddUnknown();

    const CEventChoice& choice = kEventChoices[s.eventChoice - 1];
    const bool byFinder = s.eventChoice == 1;
    for (CDefect* defect : defects) {
        if (byFinder) {
            // As GetFoundById, without looking each finder up in the table.
            const CReportedBy* first = defect->GetReportedBy(1);
            // Only the first entry counts, for both date and reporter. A defect without entries is
            // in no row, while one whose reporter is not in the table is passed as id 0 and goes
            // to "Unknown".
            if (first && period.Holds(first->GetDateFound()))
                byId.Put(known.count(first->GetReporterId()) ? first->GetReporterId() : 0, defect);
            continue;
        }
        if (choice.date) {
            // With choice 5, a defect closed within the period goes to the person who closed it;
            // its found date plays no part.
            if (period.Holds((defect->*choice.date)()))
                byId.Put((defect->*choice.person)(), defect);
            continue;
        }
        const CDefectEventList& events = defect->GetEventList();
        // All re-open events are walked, so a defect can reach several rows, and events dated
        // outside the period are passed over one by one.
        for (uint32_t e = 1; e <= events.GetCount(); ++e) {
            const CDefectEvent* event = events.GetEvent(e);
            if (event && event->m_type == kEventReopen && period.Holds(event->m_date))
                byId.Put(event->m_person, defect);
        }
    }
    CountSingleColumn(rows, columns, choice.label);
    return true;
}

// Ties a field to the table that names its values; idOf must return ids of that same table, or
// defects land in wrong rows or in "Unknown".
struct CFieldChoice {
    const char* heading;
    uint32_t table;
    uint32_t (*idOf)(const CDefect&);
};
// The order is that of foundByField, and kStatusByFields also picks from it by position:
// statusByField 4 takes index 6, "Component". Moving an entry changes what both stored choices
// mean.
const CFieldChoice kFoundByFields[] = {
    {"Status", kKindStateName, [](const CDefect& d) { return uint32_t(d.GetStatus()); }},
    {"Type", kKindType, [](const CDefect& d) { return d.GetTypeId(); }},
    {"Priority", kKindPriority, [](const CDefect& d) { return d.GetPriorityId(); }},
    {"Product", kKindProduct, [](const CDefect& d) { return d.GetProductId(); }},
    {"Resolution", kKindResolution, [](const CDefect& d) { return d.GetResolutionId(); }},
    {"Test Configuration", kKindTestConfig, [](const CDefect& d) { return d.GetTestConfigId(); }},
    {"Component", kKindComponent, [](const CDefect& d) { return d.GetComponentId(); }},
    {"Disposition", kKindDisposition, [](const CDefect& d) { return d.GetDispositionId(); }},
};
// The status-by fields: type, priority, product, component.
const CFieldChoice* const kStatusByFields[] = {&kFoundByFields[1], &kFoundByFields[2], &kFoundByFields[3],
                                               &kFoundByFields[6]};

// Each defect found in the period is put in exactly one row, so here the total equals the number
// of defects counted.
bool CountFoundByField(const CDistributionSettings& s, CDBDocBase& doc, const std::vector<CDefect*>& defects,
                       CPeriod period, std::vector<CCountRow>& rows, std::vector<CCountColumn>& columns,
                       std::string& heading)
{
    if (s.foundByField < 1 || s.foundByField > 8)
        return false;
    const CFieldChoice& field = kFoundByFields[s.foundByField - 1];
    CDBRecordList* values = doc.GetTable(field.table);
    if (!values)
        return false;
    heading = field.heading;
    CRowsById byId(rows);
    for (const CListValue& value : ListValuesOf(*values))
        byId.Add(value.name, value.id);
    // Must come last: the test on rows.back() below relies on it, and it guarantees a row even
    // when the value table is empty.
    byId.AddUnknown();
    for (CDefect* defect : defects)
        if (period.Holds(defect->GetDateFound()))
            byId.Put(field.idOf(*defect), defect);
    // "Unknown" only when some defect has no value.
    if (rows.back().defects.empty())
        rows.pop_back();
    CountSingleColumn(rows, columns, "Found");
    return true;
}

bool CountStatusByField(const CDistributionSettings& s, CDBDocBase& doc, const std::vector<CDefect*>& defects,
                        CPeriod period, std::vector<CCountRow>& rows, std::vector<CCountColumn>& columns,
                        std::string& heading)
{
    CDBRecordList* states = doc.GetTable(kKindStateName);
    if (!states)
        return false;
    // Stays null for a choice outside 1 to 4; the rows are then built without columns or counts.
    const CFieldChoice* field = nullptr;
    if (s.statusByField >= 1 && s.statusByField <= 4) {
        field = kStatusByFields[s.statusByField - 1];
        CDBRecordList* values = doc.GetTable(field->table);
        if (!values)
            return false;
        // Columns are the field's values, keyed by id, and rows are the states. A defect in state
        // 2 with product 9 counts in row 2 under column 9.
        columns = ColumnsOf(ListValuesOf(*values));
    }
    heading = "Status";
    CRowsById byId(rows);
    for (const CListValue& state : ListValuesOf(*states))
        byId.Add(state.name, state.id);
    byId.AddUnknown();
    for (CDefect* defect : defects)
        if (period.Holds(defect->GetDateFound()))
            byId.Put(defect->GetStatus(), defect);
    if (rows.back().defects.empty())
        rows.pop_back();
    // Runs once the rows are final. A row with defects of types 5, 5 and 8 under columns 5 and 7
    // gets 2 and 0, plus 1 in an added "Unknown" column. Totals are summed whatever the settings
    // say; includeTotals goes to the band alone.
    if (field)
        CountRowsByKey(rows, columns, true, [field](const CDefect& d) { return field->idOf(d); });
    return true;
}

}  // namespace

std::unique_ptr<CDistributionReportBand> GenerateDistributionTable(const CDistributionSettings& s, CDBDocBase& doc,
                                                                   uint32_t userId, const std::string& title)
{
    auto* defects = dynamic_cast<CDefectTable*>(doc.GetTable(kKindDefect));
    if (!defects)
        return nullptr;
    // Placeholders that ResolveReportPeriod fills from the stored ends; the counters see only the
    // resolved dates.
    CPeriod period{0, 0};
    if (!ResolveReportPeriod(*defects, s.periodFrom, s.periodThrough, period.from, period.through))
        return nullptr;
    std::vector<CCountRow> rows;
    std::vector<CCountColumn> columns;
    std::string heading;
    // Also guards the index into counts. Any other value skips the counting and leaves an empty
    // table with its title.
    if (s.reportOn >= kDistributionByPerson && s.reportOn <= kDistributionStatusByField) {
        // Selected once and shared by all rows, so each row lists its defects in table order.
        const std::vector<CDefect*> visible = VisibleDefects(*defects, userId);
        using Count = bool (*)(const CDistributionSettings&, CDBDocBase&, const std::vector<CDefect*>&, CPeriod,
                               std::vector<CCountRow>&, std::vector<CCountColumn>&, std::string&);
        // Ordered by the report-on constants 1 to 3.
        const Count counts[] = {CountEventsByPerson, CountFoundByField, CountStatusByField};
        if (!counts[s.reportOn - 1](s, doc, visible, period, rows, columns, heading))
            return nullptr;
    }
    auto band = std::make_unique<CDistributionReportBand>();
    band->Setup(std::move(rows), std::move(columns), heading, title, s.includeTotals != 0);
    return band;
}
