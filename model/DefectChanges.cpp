/*
 * Compares two copies of a defect and builds one text of their differences, with CR as the line
 * end. DescribeDefectChanges runs its stages in a fixed order (plain fields, reported-by entries,
 * notification list, events), and each stage appends to the same string, which stays empty if no
 * stage finds a difference. Entries and events are matched by serial, not by position: one without
 * a partner is written out as deleted or added, while a matched pair goes through EntryChanges or
 * EventChanges, whose lines WriteChangedBlock puts under a heading. Comparison works on ids; names
 * are looked up just for display.
 */
#include "model/DefectChanges.h"

#include <vector>

#include "foundation/Compare.h"
#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DocBase.h"
#include "model/ReportedBy.h"
#include "platform/File.h"
#include "platform/StringTable.h"
#include "store/DBRecord.h"

namespace {

// name goes into the block headings, while personLabel opens the line about a changed person, as
// in "Assigned to changed from [..] to [..]".
struct EventNames {
    const char* name;
    const char* personLabel;
};

// The row number is the event type minus one, so the order must follow the type numbers. A new
// type needs a row here and a higher upper bound in NamesOf.
const EventNames kEventNames[] = {
    {"Found by", "Found by"},
    {"Assignment", "Assigned to"},
    {"Fix", "Fixed by"},
    {"Verification", "Verified by"},
    {"Closed", "Closed by"},
    {"Re-open", "Re-opened by"},
    {"Estimate", "Estimated by"},
    {"Comment", "Comment by"},
    {"Release Notes", "Release Notes by"},
};

// Type 3 picks row 2, "Fix". A type outside 1 to 9, zero included, gets a pair of empty strings
// rather than null pointers, because callers build a std::string straight from the result. Both
// the table and the fallback are static, so the returned reference stays valid.
const EventNames& NamesOf(uint16_t type)
{
    static const EventNames none{"", ""};
    return type >= 1 && type <= 9 ? kEventNames[type - 1] : none;
}

// Gives an empty name when there is no document, the id is 0 or no user record is found, so the
// line then shows "[]". This differs from GetListValueName, which puts in the "not set" text.
std::string PersonName(CDBDocBase* doc, uint32_t id)
{
    std::string name;
    if (doc && id != 0) {
        if (CDBRecord* person = doc->FindRecord(kKindUser, id))
            person->GetName(name);
    }
    return name;
}

// Negative hours are the "not set" marker and must not show up as a number below zero, so they
// print as 0.
std::string Hours(double hours)
{
    return HoursToString(hours < 0 ? 0.0 : hours);
}

bool SameHours(double a, double b)
{
    // Every negative value means "not set".
    if (a < 0 && b < 0)
        return true;
    // Reached when at most one side is negative. A step from unset to a real value, such as -1 to
    // 4, therefore counts as a change, while -1 to -2 was already taken as equal above.
    return a == b;
}

std::string Text(const CLongText& text)
{
    return text.GetString();
}

// Texts that CompareStrings holds equal produce no line, so whatever it ignores goes unreported.
bool DiffersIgnoringCase(const std::string& a, const std::string& b)
{
    return CompareStrings(a, b) != 0;
}

// "[old] to [new]" lines of one field.
std::string Change(const char* label, const std::string& was, const std::string& now)
{
    return std::string(label) + " [" + was + "] to [" + now + "]";
}

// For texts that may run over several lines: the old and the new value each start on a line of
// their own, unlike Change, which keeps both on one.
std::string LongChange(const char* label, const std::string& was, const std::string& now)
{
    return std::string(label) + " changed from...\r[" + was + "]\r to...\r[" + now + "]";
}

std::string YesNo(bool on)
{
    return TableText(on ? 24700 : 24701);
}

// Takes just the old state and prints its opposite as the new one, so it may be called only after
// the two flags were found to differ.
std::string FlagChange(const char* label, bool wasOn)
{
    return std::string(label) + " changed from [" + YesNo(wasOn) + "] to [" + YesNo(!wasOn) + "]";
}

// A rendering written through a memory stream, with CR line ends.
template <typename Render>
std::string Rendered(Render render)
{
    // The detail writers of entries and events take a CFile, so a memory file catches their output
    // and its bytes become the string.
    CMemFile file;
    render(file);
    const std::vector<uint8_t>& bytes = file.Bytes();
    std::string text(bytes.begin(), bytes.end());
    ConvertCRLFToCR(text);
    return text;
}

// The heading and the lines of a changed entry or event.
void WriteChangedBlock(std::string& out, const std::string& heading, const std::vector<std::string>& lines)
{
    // A pair without differences leaves no trace, not even its heading. Callers can therefore pass
    // each matched pair without checking it first.
    if (lines.empty())
        return;
    out += heading;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The CR goes between lines, not after each, so the lines should come without one. Two
        // lines A and B give heading, A, CR, B and then the two CRs below, which end the last line
        // and leave a blank one.
        if (i > 0)
            out += "\r";
        out += lines[i];
    }
    out += "\r\r";
}

// A null result is what DescribeEntries takes as "deleted" or "added", depending on which defect
// was searched.
const CReportedBy* FindEntryBySerial(const CDefect& defect, uint32_t serial)
{
    // Entry positions count from 1, so the loop runs up to and including the count. Events follow
    // the same rule.
    for (int i = 1; i <= defect.GetReportedByCount(); ++i) {
        const CReportedBy* entry = defect.GetReportedBy(i);
        if (entry && entry->GetSerial() == serial)
            return entry;
    }
    return nullptr;
}

// Event counterpart of FindEntryBySerial. It returns the first match, so pairing relies on serials
// being unique within one defect.
const CDefectEvent* FindEventBySerial(const CDefect& defect, uint32_t serial)
{
    for (uint32_t i = 1; i <= defect.GetEventCount(); ++i) {
        const CDefectEvent* event = defect.GetEvent(i);
        if (event && event->m_serial == serial)
            return event;
    }
    return nullptr;
}

void DescribeFields(CDBDocBase* doc, const CDefect& a, const CDefect& b, std::string& out)
{
    // Compares ids, not names: two different list values that share a name still give a line, and
    // a record that cannot be found shows as "not set".
    auto listLine = [&](const char* label, uint32_t kind, uint32_t was, uint32_t now) {
        if (was == now)
            return;
        std::string x;
        std::string y;
        GetListValueName(doc, kind, was, x);
        GetListValueName(doc, kind, now, y);
        out += std::string(label) + ": [" + x + "] to [" + y + "]\r";
    };
    listLine("Type", kKindType, a.GetTypeId(), b.GetTypeId());
    listLine("Priority", kKindPriority, a.GetPriorityId(), b.GetPriorityId());
    listLine("Product", kKindProduct, a.GetProductId(), b.GetProductId());
    listLine("Component", kKindComponent, a.GetComponentId(), b.GetComponentId());
    if (DiffersIgnoringCase(a.GetReference(), b.GetReference()))
        out += "Reference: [" + a.GetReference() + "] to [" + b.GetReference() + "]\r";
    listLine("Severity", kKindSeverity, a.GetSeverityId(), b.GetSeverityId());
    // The ids decide whether there is a change, but the shown text comes from each defect's own
    // field text, not from a lookup through doc.
    if (a.GetEnteredById() != b.GetEnteredById()) {
        std::string x;
        std::string y;
        a.GetFieldText(kDefectEnteredBy, x, nullptr);
        b.GetFieldText(kDefectEnteredBy, y, nullptr);
        out += "Entered by: [" + x + "] to [" + y + "]\r";
    }
    if (CompareTimes(a.GetDateEntered(), b.GetDateEntered(), false) != 0) {
        std::string x;
        std::string y;
        FormatDateOrNotSet(a.GetDateEntered(), x);
        FormatDateOrNotSet(b.GetDateEntered(), y);
        out += "Date Entered: [" + x + "] to [" + y + "]\r";
    }
    if (DiffersIgnoringCase(a.GetSummary(), b.GetSummary()))
        out += "Summary: [" + a.GetSummary() + "] to [" + b.GetSummary() + "]\r";
    const std::string wasWork = Text(a.GetWorkaround());
    const std::string nowWork = Text(b.GetWorkaround());
    if (DiffersIgnoringCase(wasWork, nowWork))
        out += "Workaround: [" + wasWork + "] to [" + nowWork + "]\r";
}

// Collects the differences of two entries with the same serial, in the order they are to be
// printed. An empty vector means no difference and makes WriteChangedBlock print nothing.
std::vector<std::string> EntryChanges(CDBDocBase* doc, const CReportedBy& a, const CReportedBy& b)
{
    std::vector<std::string> lines;
    if (CompareTimes(a.GetDateFound(), b.GetDateFound(), false) != 0)
        lines.push_back(Change("Date found changed from",
                               DateText(a.GetDateFound()), DateText(b.GetDateFound())));
    if (a.GetReporterId() != b.GetReporterId()) {
        std::string x;
        std::string y;
        a.GetReporterName(x);
        b.GetReporterName(y);
        lines.push_back(Change("Found by changed from", x, y));
    }
    // Versions are compared exactly, not through DiffersIgnoringCase, so "1.0a" to "1.0A" is
    // reported.
    if (a.GetVersion() != b.GetVersion())
        lines.push_back(Change("Version found in changed from", a.GetVersion(), b.GetVersion()));
    if (DiffersIgnoringCase(Text(a.GetComments()), Text(b.GetComments())))
        lines.push_back(LongChange("Description", Text(a.GetComments()), Text(b.GetComments())));
    // The CR carried by this line comes on top of the one WriteChangedBlock adds, so a blank line
    // follows it even in the middle of a block.
    if (a.GetReproducedId() != b.GetReproducedId()) {
        std::string x;
        std::string y;
        GetListValueName(doc, kKindReproducible, a.GetReproducedId(), x);
        GetListValueName(doc, kKindReproducible, b.GetReproducedId(), y);
        // This line has always carried its own CR.
        lines.push_back("Reproduced changed from [" + x + "] to [" + y + "]\r");
    }
    if (DiffersIgnoringCase(Text(a.GetSteps()), Text(b.GetSteps())))
        lines.push_back(LongChange("Steps to Reproduce", Text(a.GetSteps()), Text(b.GetSteps())));
    if (DiffersIgnoringCase(Text(a.GetOtherHardware()), Text(b.GetOtherHardware())))
        lines.push_back(
            LongChange("Other Hardware and Software", Text(a.GetOtherHardware()), Text(b.GetOtherHardware())));
    // Only the number of attachments is compared. Replacing one file with another leaves the count
    // equal and gives no line.
    const uint32_t was = a.GetAttachmentCount();
    const uint32_t now = b.GetAttachmentCount();
    if (was != now) {
        // The counts are unsigned, so the smaller is always taken from the larger; the other way
        // round would wrap to a huge number. From 5 to 3 gives "Removed 2 attachments".
        lines.push_back(now < was ? "Removed " + std::to_string(was - now) + " attachments"
                                  : "Added " + std::to_string(now - was) + " attachments");
    }
    return lines;
}

// Works in two passes. The first walks the old entries and finds the deleted and changed ones; the
// second walks the new entries and finds the added ones.
void DescribeEntries(CDBDocBase* doc, const CDefect& a, const CDefect& b, std::string& out)
{
    for (int i = 1; i <= a.GetReportedByCount(); ++i) {
        const CReportedBy* old = a.GetReportedBy(i);
        if (!old)
            continue;
        const CReportedBy* now = FindEntryBySerial(b, old->GetSerial());
        if (!now) {
            out += "**** Deleted reported by dated " + DateText(old->GetDateFound()) + " ****\r";
            // A deleted entry is written out in full, since the new defect no longer holds its
            // content.
            out += Rendered([old](CFile& file) { old->WriteDetailText(file); });
            out += "\r";
            continue;
        }
        WriteChangedBlock(out, "**** Changed reported by dated " + DateText(old->GetDateFound()) + " ****\r",
                          EntryChanges(doc, *old, *now));
    }
    for (int i = 1; i <= b.GetReportedByCount(); ++i) {
        const CReportedBy* now = b.GetReportedBy(i);
        // An entry whose serial is also in the old defect was already compared in the first pass.
        if (!now || FindEntryBySerial(a, now->GetSerial()))
            continue;
        out += "**** Added reported by dated " + DateText(now->GetDateFound()) + " ****\r";
        out += Rendered([now](CFile& file) { now->WriteDetailText(file); });
        out += "\r";
    }
}

// Lists the ids that are in "to" but not in "from". One function serves both directions: the
// caller swaps the two lists and passes the matching verb, "added" or "removed". The order of the
// ids plays no part.
void DescribeNotifyList(CDBDocBase* doc, const std::vector<uint32_t>& from, const std::vector<uint32_t>& to,
                        const char* verb, std::string& out)
{
    std::vector<uint32_t> ids;
    for (uint32_t id : to) {
        bool present = false;
        for (uint32_t other : from)
            present = present || other == id;
        if (!present)
            ids.push_back(id);
    }
    if (ids.empty())
        return;
    out += std::to_string(ids.size()) + " name" + (ids.size() > 1 ? "s" : "") + " " + verb +
           " the notification list: ";
    for (size_t k = 0; k < ids.size(); ++k) {
        CDBRecord* person = doc && ids[k] != 0 ? doc->FindRecord(kKindUser, ids[k]) : nullptr;
        if (!person)
            continue;
        std::string name;
        person->GetName(name);
        out += name;
        if (k + 1 < ids.size())
            out += ", ";
    }
    out += "\r";
}

// Leaves the naming of a missing id to GetRecordName; the "not set" text is filled in here only
// when there is no document to ask.
std::string ResolutionName(CDBDocBase* doc, uint32_t id)
{
    std::string name;
    if (doc)
        doc->GetRecordName(kKindResolution, id, name);
    else
        name = TableText(kStringNotSet);
    return name;
}

// Compares what all events share (date, person, notes) first, then the fields of the particular
// type. The old event's type decides the person label and the branch below.
std::vector<std::string> EventChanges(CDBDocBase* doc, const CDefectEvent& a, const CDefectEvent& b)
{
    std::vector<std::string> lines;
    if (CompareTimes(a.m_date, b.m_date, false) != 0)
        lines.push_back(Change("Date changed from", DateText(a.m_date), DateText(b.m_date)));
    if (a.m_person != b.m_person)
        lines.push_back(std::string(NamesOf(a.m_type).personLabel) + " changed from [" + PersonName(doc, a.m_person) +
                        "] to [" + PersonName(doc, b.m_person) + "]");
    if (!a.m_notes.IsEqual(&b.m_notes))
        lines.push_back(LongChange("Notes", Text(a.m_notes), Text(b.m_notes)));

    switch (a.m_type) {
    case kEventFix: {
        // Events are paired by serial alone, so the new one need not be of the same class. If
        // either cast gives null, the type's own fields are skipped, but the lines collected so
        // far are still returned.
        const auto* x = dynamic_cast<const CFixEvent*>(&a);
        const auto* y = dynamic_cast<const CFixEvent*>(&b);
        if (!x || !y)
            break;
        if (!SameHours(x->m_hours, y->m_hours))
            lines.push_back(Change("Hours to fix changed from", Hours(x->m_hours), Hours(y->m_hours)));
        if (x->m_version != y->m_version)
            lines.push_back(Change("Version fixed in changed from", x->m_version, y->m_version));
        if (x->m_resolution != y->m_resolution)
            lines.push_back(Change("Close resolution changed from",
                                   ResolutionName(doc, x->m_resolution), ResolutionName(doc, y->m_resolution)));
        if (x->m_affectsDocs != y->m_affectsDocs)
            lines.push_back(FlagChange("Affects documentation", x->m_affectsDocs == 1));
        if (x->m_affectsTestPlan != y->m_affectsTestPlan)
            lines.push_back(FlagChange("Affects test plan", x->m_affectsTestPlan == 1));
        break;
    }
    case kEventVerify: {
        const auto* x = dynamic_cast<const CVerifyEvent*>(&a);
        const auto* y = dynamic_cast<const CVerifyEvent*>(&b);
        if (!x || !y || x->m_passed == y->m_passed)
            break;
        const std::string passed = TableText(24703);
        const std::string failed = TableText(24704);
        // The two values are known to differ here, so the old one is enough to tell which text
        // comes first.
        lines.push_back(x->m_passed ? Change("Verification changed from", passed, failed)
                                    : Change("Verification changed from", failed, passed));
        break;
    }
    case kEventClose: {
        const auto* x = dynamic_cast<const CCloseEvent*>(&a);
        const auto* y = dynamic_cast<const CCloseEvent*>(&b);
        if (x && y && x->m_resolution != y->m_resolution)
            lines.push_back(Change("Close resolution changed from",
                                   ResolutionName(doc, x->m_resolution), ResolutionName(doc, y->m_resolution)));
        break;
    }
    case kEventEstimate: {
        const auto* x = dynamic_cast<const CEstimateEvent*>(&a);
        const auto* y = dynamic_cast<const CEstimateEvent*>(&b);
        if (!x || !y)
            break;
        if (CompareTimes(x->m_completionDate, y->m_completionDate, false) != 0)
            lines.push_back(Change("Estimated fix date changed from",
                                   DateText(x->m_completionDate), DateText(y->m_completionDate)));
        if (!SameHours(x->m_hours, y->m_hours))
            lines.push_back(Change("Estimated hours to fix changed from",
                                   Hours(x->m_hours), Hours(y->m_hours)));
        if (x->m_version != y->m_version)
            lines.push_back("Estimated version fixed in changed from [" + x->m_version + "] to [" + y->m_version +
                            "]");
        break;
    }
    case kEventReleaseNotes: {
        const auto* x = dynamic_cast<const CReleaseNotesEvent*>(&a);
        const auto* y = dynamic_cast<const CReleaseNotesEvent*>(&b);
        if (x && y && x->m_version != y->m_version)
            lines.push_back(Change("Release Notes version changed from", x->m_version, y->m_version));
        break;
    }
    // Types without a case, such as assignments and comments, are described by date, person and
    // notes alone.
    default:
        break;
    }
    return lines;
}

// Same two passes as DescribeEntries: old events for deletions and changes, then new events for
// additions.
void DescribeEvents(CDBDocBase* doc, const CDefect& a, const CDefect& b, std::string& out)
{
    for (uint32_t i = 1; i <= a.GetEventCount(); ++i) {
        const CDefectEvent* old = a.GetEvent(i);
        if (!old)
            continue;
        // The heading carries the old date and type. If the date itself was changed, the reader
        // finds the event under its former date and the new date in the lines below.
        const std::string heading = std::string(NamesOf(old->m_type).name) + " dated " + DateText(old->m_date);
        const CDefectEvent* now = FindEventBySerial(b, old->m_serial);
        if (!now) {
            out += "**** Deleted " + heading + " ****\r";
            out += Rendered([old](CFile& file) { old->WriteText(file); });
            out += "\r";
            continue;
        }
        WriteChangedBlock(out, "**** Changed " + heading + " ****\r", EventChanges(doc, *old, *now));
    }
    for (uint32_t i = 1; i <= b.GetEventCount(); ++i) {
        const CDefectEvent* now = b.GetEvent(i);
        if (!now || FindEventBySerial(a, now->m_serial))
            continue;
        out += "**** Added " + std::string(NamesOf(now->m_type).name) + " dated " + DateText(now->m_date) + " ****\r";
        out += Rendered([now](CFile& file) { now->WriteText(file); });
        out += "\r";
    }
}

}  // namespace

// Any earlier content of name is dropped. With no document or no matching record the result is the
// "not set" text, so the caller need not check for either.
void GetListValueName(CDBDocBase* doc, uint32_t kind, uint32_t id, std::string& name)
{
    name.clear();
    CDBRecord* value = doc ? doc->FindRecord(kind, id) : nullptr;
    if (value)
        value->GetName(name);
    else
        name = TableText(kStringNotSet);
}

void FormatDateOrNotSet(uint32_t date, std::string& text)
{
    if (!IsDateSet(date))
        text = TableText(kStringNotSet);
    else
        FormatDate(date, false, text);
}

// The stages only append, so text is cleared first; otherwise old content would stay in front and
// make the result true even for equal defects.
bool DescribeDefectChanges(CDBDocBase* doc, const CDefect& oldDefect, const CDefect& newDefect, std::string& text)
{
    text.clear();
    DescribeFields(doc, oldDefect, newDefect, text);
    DescribeEntries(doc, oldDefect, newDefect, text);
    DescribeNotifyList(doc, oldDefect.GetNotifyList(), newDefect.GetNotifyList(), "added", text);
    // The lists are swapped here: ids in the old list that the new one lacks are the removed
    // names.
    DescribeNotifyList(doc, newDefect.GetNotifyList(), oldDefect.GetNotifyList(), "removed", text);
    DescribeEvents(doc, oldDefect, newDefect, text);
    return !text.empty();
}
