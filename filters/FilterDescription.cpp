// A filter described in words: its name, its description and one line for
// every restriction that is on, as report items and as text lines.
#include "filters/Filter.h"

#include <memory>

#include "foundation/LongText.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DocBase.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "platform/File.h"

namespace {

// How a line is laid out on a page: one text, a label and its operand, or
// a label and names in one word-wrapped block.
enum class LineKind { Plain, Operand, Names };

// Plain lines keep their whole text in label and leave operand empty. WriteDetailText relies on
// this: it joins label and operand for every kind without looking at the kind.
struct Line {
    LineKind kind = LineKind::Plain;
    std::string label;
    std::string operand;  // or the names
};

// Indexed by period - 1, so the order must match the cases 1 to 11 of ComputeFilterDateRange;
// period 7 is entry 6, "Last Week to Date".
const char* const kPeriodNames[] = {"Today",     "This Week",          "This Month", "This Year",
                                    "Yesterday", "Last Week",          "Last Week to Date",
                                    "Last Month", "Last Month to Date", "Last Year",  "Last Year to Date"};
// Indexed by unit - 1, in the order of the unit cases of ComputeFilterDateRange.
const char* const kUnitNames[] = {"Days", "Weeks", "Months", "Years"};

// The wording of one date restriction; date is a FilterDateIndex and picks the entry of
// FilterRestrictions::dates.
struct DateWords {
    size_t date;
    const char* label;  // "Date found"
    const char* first;  // the open lower end
    const char* last;
};

// Gathers the lines of one filter in m_lines. Each helper tests its restriction's own switch and
// adds at most one line, so Lines can call them all unconditionally. It holds a reference to the
// filter's restrictions and must not outlive the filter.
class CDescriber {
public:
    // The const filter selects the const Restrictions(), which leaves m_planned alone; describing
    // a filter does not make the next Matches plan its tests again.
    explicit CDescriber(const CFilter& filter) : m_r(filter.Restrictions()), m_doc(filter.GetOwner())
    {
        // A filter without an owner has its ids looked up in the current document. That can be
        // null too, so the lookups test m_doc again.
        if (!m_doc)
            m_doc = CDBDocBase::GetCurrent();
    }

    std::vector<Line> Lines();

private:
    void Add(std::string text) { m_lines.push_back({LineKind::Plain, std::move(text), {}}); }
    void Text(const FilterText& r, const char* label)
    {
        // An empty text that is on still gets its line, with nothing after the label.
        if (r.on)
            m_lines.push_back({LineKind::Operand, label, r.text});
    }
    void Values(const FilterList& r, const char* label, uint32_t kind);
    void Persons(const FilterList& r, const char* label) { Records(r, label, kKindUser); }
    void Records(const FilterList& r, const char* label, uint32_t kind);
    void Choice(uint16_t choice, const char* yes, const char* no)
    {
        // Any value other than 0 and 1 takes the second wording.
        if (choice != 0)
            Add(choice == 1 ? yes : no);
    }
    void Date(const DateWords& words);
    void Range(const FilterRange& r, const char* label, const char* first, const char* last)
    {
        // Only -1 is an open end; 0 is a real bound and is printed. Estimated hours with from 2
        // and through -1 read "Estimated hours to fix from 2 to highest".
        if (r.on)
            Add(std::string(label) + (r.from == -1 ? first : std::to_string(r.from)) + " to " +
                (r.through == -1 ? last : std::to_string(r.through)));
    }
    void Version(const FilterVersionRange& r, const char* label, const char* first, const char* last)
    {
        // An empty from and a through of 2.1 on the fixed version read "Version fixed from
        // earliest version to 2.1".
        if (r.on)
            Add(std::string(label) + (r.from.empty() ? first : r.from) + " to " +
                (r.through.empty() ? last : r.through));
    }
    void Names(const char* label, const std::vector<std::string>& names);

    const FilterRestrictions& m_r;
    CDBDocBase* m_doc;
    std::vector<Line> m_lines;
};

void CDescriber::Names(const char* label, const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty())
            joined += ", ";
        joined += name;
    }
    // The line is added even when no name was found, so a restriction in force still shows its
    // label.
    m_lines.push_back({LineKind::Names, label, joined});
}

// List values by name; an id that no value has (or one since deleted) is
// "<not set>".
void CDescriber::Values(const FilterList& r, const char* label, uint32_t kind)
{
    if (!r.on)
        return;
    std::vector<std::string> names;
    for (uint32_t id : r.ids) {
        // The id is looked up within its kind, so the kind passed by Lines must be the one the
        // list's ids belong to. With no document every id ends as the placeholder.
        CDBRecord* value = m_doc ? m_doc->FindRecord(kind, id) : nullptr;
        std::string name;
        if (value && !value->IsDeleted())
            value->GetName(name);
        else
            LoadIndexedString(name, kStringNotSet, 1);
        names.push_back(name);
    }
    Names(label, names);
}

// Persons as "First Last", configurations and groups by name; an id
// without a record (0, "Current User") adds no name.
void CDescriber::Records(const FilterList& r, const char* label, uint32_t kind)
{
    if (!r.on)
        return;
    std::vector<std::string> names;
    for (uint32_t id : r.ids) {
        CDBRecord* record = m_doc ? m_doc->FindRecord(kind, id) : nullptr;
        // Skipping here keeps a null out of FirstLastOrName, which takes a reference. Unlike
        // Values, no placeholder marks the missing id: a list of three ids with one unknown shows
        // two names.
        if (!record)
            continue;
        names.push_back(FirstLastOrName(*record));
    }
    Names(label, names);
}

// From-through shows the stored bounds; a relative period shows its name
// and the bounds it gives today.
void CDescriber::Date(const DateWords& words)
{
    const FilterDate& d = m_r.dates[words.date];
    if (d.mode == 0)
        return;
    // The open end must be caught before formatting, since kDateNotSet is a marker and not a date
    // to print.
    auto bound = [](uint32_t date, const char* open) {
        if (date == kDateNotSet)
            return std::string(open);
        char text[256];
        FormatDateToBuffer(date, false, text, sizeof text);
        return std::string(text);
    };
    std::string period;
    // The range tests guard the subtraction and the array index: period 0 or 12 would read outside
    // kPeriodNames.
    if (d.mode == kFilterDatePeriod && d.period >= 1 && d.period <= 11)
        period = kPeriodNames[d.period - 1];
    else if (d.mode == kFilterDateLast && d.unit >= 1 && d.unit <= 4)
        period = "in the last " + std::to_string(d.count) + " " + kUnitNames[d.unit - 1];
    if (period.empty()) {
        Add(std::string(words.label) + " from " + bound(d.from, words.first) + " to " + bound(d.through, words.last));
        return;
    }
    uint32_t from = kDateNotSet;
    uint32_t through = kDateNotSet;
    // Worked out afresh from the clock instead of read from the effective bounds, so a description
    // needs no PrepareForUse first. On 15 May, the last 3 months give 15 February at midnight
    // through the present time.
    ComputeFilterDateRange(d.mode, from, through, d.from, d.through, d.period, d.count, d.unit);
    Add(std::string(words.label) + ": " + period + ", today from " + bound(from, words.first) + " to " +
        bound(through, words.last));
}

// The order of the calls is the order of the lines in both the report and the text file. A new
// restriction needs a call here, or it would filter without being mentioned.
std::vector<Line> CDescriber::Lines()
{
    const FilterRestrictions& r = m_r;
    Range(r.number, "Defect numbers from ", "first ", "last");
    Text(r.summary, "Summary contains: ");
    Values(r.product, "Defects found in products: ", kKindProduct);
    Values(r.component, "Defects found in components: ", kKindComponent);
    Values(r.status, "Defects with the states: ", kKindStateName);
    Values(r.resolution, "Defects resolved as: ", kKindResolution);
    Values(r.type, "Defects of the types: ", kKindType);
    Values(r.priority, "Defects of the priorities: ", kKindPriority);
    Values(r.severity, "Defects of the severities: ", kKindSeverity);
    Text(r.reference, "Reference contains: ");
    Text(r.description, "Description contains: ");
    Date({kFilterDateFound, "Date found", "first defect found", "last defect found"});
    Persons(r.foundBy, "Defects found by: ");
    Date({kFilterDateAssigned, "Date assigned", "first defect found", "last defect found"});
    Persons(r.assignedTo, "Defects assigned to: ");
    Date({kFilterDateFixed, "Date fixed", "first defect found", "last defect found"});
    Persons(r.fixedBy, "Defects fixed by: ");
    Choice(r.documentation, "Defect's resolution affects documentation",
           "Defect's resolution does not affect documentation");
    Choice(r.testPlan, "Defect's resolution affects test plans", "Defect's resolution does not affect test plans");
    Values(r.reproducible, "Defects with the reproducible levels: ", kKindReproducible);
    Choice(r.duplicate, "Defect is a duplicate", "Defect is a not duplicate");
    // Configurations go through Records, so an id without a record is left out instead of shown as
    // not set; the user groups below do the same.
    Records(r.testConfig, "Defects found on test config: ", kKindTestConfig);
    Date({kFilterDateVerified, "Date verified", "first defect found", "last defect found"});
    Persons(r.verifiedBy, "Defects verified by: ");
    Version(r.versionFound, "Version found from ", "first defect found", "last defect found");
    Version(r.versionFixed, "Version fixed from ", "earliest version", "latest version");
    Date({kFilterDateEstimated, "Date estimated", "first defect estimated", "last defect estimated"});
    Persons(r.estimatedBy, "Defects estimated by: ");
    Date({kFilterDateEntered, "Date entered", "first defect entered", "last defect entered"});
    Persons(r.enteredBy, "Defects entered by: ");
    Date({kFilterDateModified, "Date modified", "first defect modified", "last defect modified"});
    Choice(r.releaseNotes, "Defect has release notes", "Defect does not have release notes");
    // The restrictions that follow had no line of their own; a description
    // must not hide a restriction in force.
    Choice(r.userOrCustomer, "Defect found by a user", "Defect found by a customer");
    Date({kFilterDateClosed, "Date closed", "first defect closed", "last defect closed"});
    Persons(r.closedBy, "Defects closed by: ");
    Records(r.foundByGroup, "Defects found by the user groups: ", kKindUserGroup);
    Values(r.disposition, "Defects with the dispositions: ", kKindDisposition);
    Choice(r.attachments, "Defect has attachments", "Defect does not have attachments");
    Range(r.estimatedHours, "Estimated hours to fix from ", "lowest", "highest");
    Range(r.actualHours, "Actual hours to fix from ", "lowest", "highest");
    Date({kFilterDateEstimatedFix, "Estimated fix date", "earliest fix date", "latest fix date"});
    Version(r.estimatedVersion, "Estimated fix version from ", "earliest version", "latest version");
    // m_lines is a member, so without the move it would be copied. The move gives its contents
    // away: call Lines once per describer.
    return std::move(m_lines);
}

constexpr char kHeading[] = "Filter Restrictions (Defects to Include): ";

}  // namespace

// y comes in as the top of the first line and is left below the last one, so the caller can go on
// drawing from there.
void CFilter::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    constexpr int32_t kIndent = 16;
    const uint16_t h = page.GetLineHeight();
    // The value is placed relative to the item before it, so the label must be added first.
    auto labelled = [&](const char* label, const std::string& value) {
        page.AddTextItem(items, label, CPageContext::kStyleLabel, 0, y, h);
        page.AddTextItem(items, value, CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
        y += h;
    };
    labelled("Name: ", m_name);
    labelled("Description: ", m_description);
    page.AddTextItem(items, kHeading, CPageContext::kStyleLabel, 0, y, h);
    y += h;
    // Lines returns by value, which keeps the vector alive for the whole loop although the
    // temporary describer is gone by then; a returned reference into it would dangle.
    for (const Line& line : CDescriber(*this).Lines()) {
        switch (line.kind) {
        case LineKind::Plain:
            page.AddTextItem(items, line.label, CPageContext::kStyleValue, kIndent, y, h);
            break;
        case LineKind::Operand:
            page.AddTextItem(items, line.label, CPageContext::kStyleValue, kIndent, y, h);
            page.AddTextItem(items, line.operand, CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
            break;
        case LineKind::Names:
            // Label and names are joined into one text so they wrap together; the page items take
            // over its ownership through the unique_ptr.
            page.AddOwnedTextBlockItem(items, std::make_unique<CLongText>((line.label + line.operand).c_str()), true,
                                       CPageContext::kStyleValue, kIndent, y, h);
            break;
        }
        y += h;
    }
}

void CFilter::WriteDetailText(CFile& file) const
{
    // Each line is written as its text followed by CR LF, so the last line is ended too.
    auto put = [&](const std::string& text) {
        WritePaddedText(file, text, 0);
        WritePaddedText(file, "\r\n", 0);
    };
    put("Name: " + m_name);
    put("Description: " + m_description);
    put(kHeading);
    for (const Line& line : CDescriber(*this).Lines())
        put(line.label + line.operand);
}
