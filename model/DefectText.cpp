// The texts of a defect: field texts by id, the detail section as report
// items, plain text and HTML, and the template variables of mail and
// reports.
#include "model/Defect.h"

#include <initializer_list>

#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/Strings.h"
#include "model/DefectEvent.h"
#include "model/DefectFields.h"
#include "model/DocBase.h"
#include "model/HtmlEscape.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "platform/File.h"
#include "platform/StringTable.h"

namespace {

// Turns one defect's stored values into readable output. GetFieldText is the base: it maps a field
// id to a short text or, for notes and other long fields, fills a CLongText that the caller
// supplies. Field wraps it for the short fields, and the page, text file and HTML layouts build
// their labelled values on that, then let the reported-by entries and the events add their own
// sections. ResolveTemplateVariable uses the same lookup. The three layouts are written out
// separately, so a label or field changed in one has to be changed in the other two as well.
constexpr const char* kNeverHandled = "This defect has never been assigned, fixed or closed.";

std::string YesNo(bool on)
{
    return TableText(on ? 24700 : 24701);
}

// A negative number of hours means no value and gives an empty text; 0 is a real value and is
// still formatted.
std::string HoursText(double hours)
{
    return hours < 0 ? std::string() : HoursToString(hours);
}

// The last (or first) event of a type in list order.
const CDefectEvent* FindEvent(const CDefect& defect, uint16_t type, bool last)
{
    // Events are numbered from 1. Searching for the last one walks the same loop backwards: with 3
    // events, count + 1 - n gives 3, 2, 1. An event that GetEvent does not deliver is skipped, and
    // nullptr means that none of this type exists.
    const uint32_t count = defect.GetEventCount();
    for (uint32_t n = 1; n <= count; ++n) {
        const CDefectEvent* event = defect.GetEvent(last ? count + 1 - n : n);
        if (event && event->m_type == type)
            return event;
    }
    return nullptr;
}

// For short fields only. It passes no long text and ignores the result, so a long field or an
// unknown id comes back as an empty string.
std::string Field(const CDefect& defect, uint16_t field)
{
    std::string text;
    defect.GetFieldText(field, text, nullptr);
    return text;
}

// A long text for a text file: CR LF line ends.
std::string TextForFile(const CLongText& text)
{
    // The conversion works on a copy, so the stored text keeps its own line ends.
    std::string out = text.GetString();
    ConvertCRToCRLF(out);
    return out;
}

// Row, rule and table pieces shared by the HTML output. The rule spans three columns, so it fits
// only a table whose rows add up to three.
constexpr const char* kHtmlRow = "<TR BGCOLOR=#FFFFFF>";
constexpr const char* kHtmlRowEnd = "</TR>\n";
constexpr const char* kHtmlRule = "<TR BGCOLOR=#FFFFFF><TD COLSPAN=3><HR></TD></TR>\n";
constexpr const char* kHtmlTable = "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n";

// A cell: opening up to the value, the escaped value, "</TD>".
std::string Cell(const char* opening, const std::string& value)
{
    return std::string(opening) + HtmlEscaped(value) + "</TD>";
}

}  // namespace

// Returns false only for an id that the switch does not know; a known field without a value still
// returns true. Short fields go to text and leave longText untouched. Long fields leave text empty
// and fill longText, which may be null when the caller does not want them.
bool CDefect::GetFieldText(uint16_t field, std::string& text, CLongText* longText) const
{
    text.clear();
    // The first reported-by entry stands for the whole defect in the fields on finding,
    // reproducing, configuration, description and steps. It can be null, so each use below checks
    // it.
    const CReportedBy* first = GetReportedBy(1);
    auto personOrUnknown = [&](uint32_t id) {
        if (CUser* person = FindPerson(id))
            person->GetDisplayName(text);
        else
            text = TableText(kStringUnknown);
    };
    // A missing source empties the caller's long text instead of leaving it alone, so text from an
    // earlier field cannot show up under this one.
    auto setLong = [&](const CLongText* value) {
        if (!longText)
            return;
        if (value)
            longText->Copy(value);
        else
            longText->Empty();
    };

    switch (field) {
    case kDefectNumber:
        // Number 0 stands for a defect that has no number yet and is shown as a dash.
        text = m_f.number == 0 ? "-" : NumberToString(int32_t(m_f.number));
        return true;
    case kDefectSummary:
        text = m_f.summary;
        return true;
    case kDefectProduct:
        ListValueName(kKindProduct, m_f.product, text);
        return true;
    case kDefectType:
        ListValueName(kKindType, m_f.type, text);
        return true;
    case kDefectPriority:
        ListValueName(kKindPriority, m_f.priority, text);
        return true;
    case kDefectStatus:
        FormatStatusLine(text);
        return true;
    case kDefectResolution:
        ListValueName(kKindResolution, m_f.resolution, text);
        return true;
    case kDefectDateFound:
        if (first)
            text = DateText(first->GetDateFound());
        return true;
    case kDefectFoundBy:
        // Without an entry, or with an entry that has no reporter, the text says unknown, whereas
        // the date found above simply stays empty.
        if (CUser* person = first ? first->GetReporter() : nullptr)
            person->GetDisplayName(text);
        else
            text = TableText(kStringUnknown);
        return true;
    case kDefectDuplicate:
        text = YesNo(m_f.isDuplicate != 0);
        return true;
    case kDefectReproduced:
        ListValueName(kKindReproducible, first ? first->GetReproducedId() : 0, text);
        return true;
    case kDefectVersionFound:
        text = m_f.versionFound;
        return true;
    case kDefectTestConfig: {
        const CSystemConfig* config = first ? first->GetConfiguration() : nullptr;
        if (config)
            config->CopyName(text);
        // Covers both a missing configuration and one whose name is empty.
        if (text.empty())
            text = TableText(kStringUnknownConfig);
        return true;
    }
    case kDefectDateAssigned:
        text = DateText(m_f.dateAssigned);
        return true;
    case kDefectAssignedTo:
        personOrUnknown(m_f.assignedTo);
        return true;
    case kDefectDateFixed:
        text = DateText(m_f.dateFixed);
        return true;
    case kDefectFixedBy:
        personOrUnknown(m_f.fixedBy);
        return true;
    case kDefectVersionFixed:
        text = m_f.fixVersion;
        return true;
    case kDefectTimeToFix:
        text = HoursText(m_f.hoursToFix);
        return true;
    case kDefectDocumentation:
        text = YesNo(m_f.affectsDocs != 0);
        return true;
    case kDefectTestPlan:
        text = YesNo(m_f.affectsTestPlan != 0);
        return true;
    case kDefectDateVerified:
        text = DateText(m_f.dateVerified);
        return true;
    case kDefectVerifiedBy:
        personOrUnknown(m_f.verifiedBy);
        return true;
    case kDefectComponent:
        ListValueName(kKindComponent, m_f.component, text);
        return true;
    case kDefectReference:
        text = m_f.reference;
        return true;
    case kDefectHowMany:
        text = std::to_string(m_f.entries.size());
        return true;
    case kDefectDateEntered:
        text = DateText(m_f.dateEntered);
        return true;
    case kDefectEnteredBy:
        personOrUnknown(m_f.enteredBy);
        return true;
    case kDefectDateEstimated:
        text = DateText(m_f.dateEstimated);
        return true;
    case kDefectEstimatedBy:
        personOrUnknown(m_f.estimatedBy);
        return true;
    case kDefectEstEffort:
        text = HoursText(m_f.estimatedHours);
        return true;
    case kDefectEstDate:
        text = DateText(m_f.estimatedCompletion);
        return true;
    case kDefectSeverity:
        ListValueName(kKindSeverity, m_f.severity, text);
        return true;
    case kDefectHasWorkaround:
        // Worked out from the text itself, while the answer for release notes below comes from the
        // stored flag hasReleaseNotes and not from the notes.
        text = YesNo(m_f.workaround.GetLength() != 0);
        return true;
    case kDefectHasReleaseNotes:
        text = YesNo(m_f.hasReleaseNotes != 0);
        return true;
    case kDefectReleaseVersion:
        text = m_f.releaseVersion;
        return true;
    case kDefectLastModified:
        // A defect never stored has no time stamp to show.
        if (GetTimeStamp() != kTimeNotSet)
            FormatTimeStamp(text);
        return true;
    case kDefectEstimatedVersion:
        text = m_f.estimatedVersion;
        return true;
    case kDefectCompany:
        // Company and group look up the defect's own foundBy, not the reporter of the first entry
        // that kDefectFoundBy shows. If nobody is found the text stays empty instead of saying
        // unknown.
        if (CUser* person = FindPerson(m_f.foundBy))
            person->GetCompany(text);
        return true;
    case kDefectDateClosed:
        text = DateText(m_f.dateClosed);
        return true;
    case kDefectClosedBy:
        personOrUnknown(m_f.closedBy);
        return true;
    case kDefectCloseResolution:
        ListValueName(kKindResolution, m_f.closeResolution, text);
        return true;
    case kDefectDisposition:
        ListValueName(kKindDisposition, m_f.disposition, text);
        return true;
    case kDefectFoundByGroup:
        if (CUser* person = FindPerson(m_f.foundBy)) {
            if (CUserGroup* group = person->GetUserGroup())
                group->GetName(text);
        }
        return true;
    case kDefectHasAttachments:
        text = YesNo(HasAttachments());
        return true;

    case kDefectDescription:
        setLong(first ? &first->GetComments() : nullptr);
        return true;
    case kDefectWorkaround:
        setLong(&m_f.workaround);
        return true;
    case kDefectReleaseNotes:
        setLong(m_f.releaseNotes);
        return true;
    case kDefectFixNotes: {
        // Fix and close notes come from the last event of their type, so a defect fixed twice
        // shows the notes of the later fix in list order.
        const CDefectEvent* fix = FindEvent(*this, kEventFix, true);
        setLong(fix ? &fix->m_notes : nullptr);
        return true;
    }
    case kDefectSteps:
        setLong(first ? &first->GetSteps() : nullptr);
        return true;
    case kDefectComments: {
        if (!longText)
            return true;
        // Each comment apart from what comes before it, however short;
        // nothing before the first text.
        longText->Empty();
        for (uint32_t i = 1; i <= GetEventCount(); ++i) {
            const CDefectEvent* event = GetEvent(i);
            if (!event || event->m_type != kEventComment)
                continue;
            // The length test puts the separator between texts only: "A" and "B" become "A\r\rB",
            // with nothing in front of A. Line ends are bare CR here; TextForFile turns them into
            // CR LF for files.
            if (longText->GetLength() > 0)
                longText->Append("\r\r");
            longText->AppendText(event->m_notes);
        }
        return true;
    }
    case kDefectDateCommented:
        // Date and author of a comment both come from the first comment event, so they belong
        // together; kDefectLastComments takes its notes from the last one.
        if (const CDefectEvent* comment = FindEvent(*this, kEventComment, false))
            text = DateText(comment->m_date);
        return true;
    case kDefectCommentBy: {
        const CDefectEvent* comment = FindEvent(*this, kEventComment, false);
        // Without a comment, id 0 is looked up, and the text says unknown if that finds nobody.
        personOrUnknown(comment ? comment->m_person : 0);
        return true;
    }
    case kDefectCloseNotes: {
        const CDefectEvent* close = FindEvent(*this, kEventClose, true);
        setLong(close ? &close->m_notes : nullptr);
        return true;
    }
    case kDefectLastComments: {
        const CDefectEvent* comment = FindEvent(*this, kEventComment, true);
        setLong(comment ? &comment->m_notes : nullptr);
        return true;
    }
    default:
        return false;
    }
}

// Returns 1 when the code is known, even if its value is empty, and 0 when it is not. The caller
// can thus tell an empty value from an unknown variable.
uint16_t CDefect::ResolveTemplateVariable(uint32_t, uint32_t code, CLongText& text) const
{
    // Nothing of an earlier variable may stay in the text.
    text.Empty();
    // Field 0 means that the code is not tied to a field. The assignment notes are the one such
    // code handled here, taken from the last assign event, since GetFieldText has no field for
    // them.
    const uint16_t field = FindTemplateVariableField(code);
    if (field == 0) {
        if (code != kTemplateAssignNotes)
            return 0;
        if (const CDefectEvent* assign = FindEvent(*this, kEventAssign, true))
            text.Copy(&assign->m_notes);
        return 1;
    }
    std::string buffer;
    if (!GetFieldText(field, buffer, &text))
        return 0;
    // A long field has already written into text and left buffer empty. Setting the string without
    // this test would wipe the long text again.
    if (!buffer.empty())
        text.SetString(buffer);
    return 1;
}

// y is the running position: it comes in as the top of the section, the lambdas read it by
// reference, and on return it tells the caller where to go on. Cells added between two changes of
// y therefore share one line.
void CDefect::DrawDetail(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    // One and a half lines, in whole numbers: a line height of 15 gives 15 + 7 = 22. It spaces the
    // label rows, while plain h is used around rules and text blocks.
    const int32_t h15 = h + h / 2;
    auto label = [&](const char* text, int32_t x) {
        page.AddTextItem(items, text, CPageContext::kStyleLabel, x, y, h);
    };
    auto value = [&](const std::string& text) {
        // A value has no x of its own but follows the item added just before it, so it must be
        // added directly after its label.
        page.AddTextItem(items, text, CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
    };
    auto cell = [&](const char* text, int32_t x, uint16_t field) {
        label(text, x);
        value(Field(*this, field));
    };
    auto rule = [&] {
        page.AddRuleItem(items, 1, y, h);
        y += h;
    };

    // Three columns start at 0, 3960 and 7920. The second row leaves the first column free, so
    // that Entered by stands under Date Entered.
    cell("Defect No: ", 0, kDefectNumber);
    cell("Date Entered: ", 3960, kDefectDateEntered);
    cell("Product: ", 7920, kDefectProduct);
    y += h15;
    cell("Entered by: ", 3960, kDefectEnteredBy);
    cell("Component: ", 7920, kDefectComponent);
    y += h15;
    rule();
    cell("Status: ", 0, kDefectStatus);
    // Resolution 0 means none is set, and then the label is left out too. The text file does the
    // same; the HTML puts an empty cell there to keep the column.
    if (m_f.resolution != 0)
        cell("Resolution: ", 3960, kDefectResolution);
    y += h15;
    cell("Type: ", 0, kDefectType);
    cell("Priority: ", 3960, kDefectPriority);
    cell("Severity: ", 7920, kDefectSeverity);
    y += h15;
    cell("Reference: ", 0, kDefectReference);
    label("Is Duplicate: ", 7920);
    value(YesNo(m_f.isDuplicate != 0));
    y += h15;
    rule();
    label("Summary: ", 0);
    value(m_f.summary);
    y += h15;

    label("Release Notes: ", 0);
    y += h;
    // The notes pointer may be null, so it is tested before the length. The label and the blank
    // line after it are added even without notes.
    if (m_f.releaseNotes && m_f.releaseNotes->GetLength() != 0) {
        page.AddTextBlockItem(items, *m_f.releaseNotes, true, CPageContext::kStyleValue, 0, y, h);
        y += h;
    }
    y += h;
    label("Work Around: ", 0);
    y += h;
    if (m_f.workaround.GetLength() != 0) {
        page.AddTextBlockItem(items, m_f.workaround, true, CPageContext::kStyleValue, 0, y, h);
        y += h;
    }
    y += h;

    // Without entries the rule is dropped as well, so that two rules do not follow each other.
    if (!m_f.entries.empty()) {
        rule();
        for (size_t i = 0; i < m_f.entries.size(); ++i) {
            if (i > 0)
                y += h;
            m_f.entries[i]->DrawSection(page, items, y);
        }
    }

    rule();
    // The gap goes before each event but the first, so nothing trails after the last one. With no
    // events at all, a fixed sentence takes the place of the history.
    const uint32_t events = GetEventCount();
    for (uint32_t i = 1; i <= events; ++i) {
        if (i > 1)
            y += h;
        if (const CDefectEvent* event = GetEvent(i))
            event->Draw(page, items, y);
    }
    if (events == 0) {
        label(kNeverHandled, 0);
        y += h15;
    }
}

// Same content as the page, but in two columns: the left text is padded to 40 characters and the
// right one follows on the same line. Every line is ended by hand with CR LF, so a new field needs
// its own line end.
void CDefect::WriteDetailText(CFile& file) const
{
    PutText(file, "Defect No: " + Field(*this, kDefectNumber));
    PutText(file, "\r\n");
    WritePaddedText(file, "Entered by: " + Field(*this, kDefectEnteredBy), 40);
    PutText(file, "Date Entered: " + Field(*this, kDefectDateEntered));
    PutText(file, "\r\n");
    WritePaddedText(file, "Product: " + Field(*this, kDefectProduct), 40);
    PutText(file, "Component: " + Field(*this, kDefectComponent));
    PutText(file, "\r\n");
    PutText(file, "\r\n");
    PutText(file, "Type: " + Field(*this, kDefectType));
    PutText(file, "\r\n");
    WritePaddedText(file, "Status: " + Field(*this, kDefectStatus), 40);
    if (m_f.resolution != 0) {
        PutText(file, "Resolution: ");
        PutText(file, Field(*this, kDefectResolution));
    }
    PutText(file, "\r\n");
    WritePaddedText(file, "Priority: " + Field(*this, kDefectPriority), 40);
    PutText(file, "Severity: " + Field(*this, kDefectSeverity));
    PutText(file, "\r\n");
    WritePaddedText(file, "Reference: " + Field(*this, kDefectReference), 40);
    PutText(file, "Is Duplicate: " + YesNo(m_f.isDuplicate != 0));
    PutText(file, "\r\n");
    PutText(file, "\r\n");
    PutText(file, "Summary: ");
    PutText(file, m_f.summary);
    PutText(file, "\r\n");
    PutText(file, "Release Notes: ");
    PutText(file, "\r\n");
    if (m_f.releaseNotes && m_f.releaseNotes->GetLength() != 0) {
        // Long texts need their line ends converted before writing; the summary above goes out as
        // it is.
        PutText(file, TextForFile(*m_f.releaseNotes));
        PutText(file, "\r\n");
    }
    PutText(file, "Work Around: ");
    PutText(file, "\r\n");
    if (m_f.workaround.GetLength() != 0) {
        PutText(file, TextForFile(m_f.workaround));
        PutText(file, "\r\n");
    }

    PutText(file, "\r\n");
    // This heading and the one for the history are written even when nothing follows, unlike on
    // the page, where the entries have no heading.
    PutText(file, "--- Reported By ---\r\n");
    for (size_t i = 0; i < m_f.entries.size(); ++i) {
        if (i > 0)
            PutText(file, "\r\n");
        m_f.entries[i]->WriteDetailText(file);
    }

    PutText(file, "\r\n");
    PutText(file, "--- History ---\r\n");
    const uint32_t events = GetEventCount();
    for (uint32_t i = 1; i <= events; ++i) {
        if (i > 1)
            PutText(file, "\r\n");
        if (const CDefectEvent* event = GetEvent(i))
            event->WriteText(file);
    }
    if (events == 0) {
        PutText(file, kNeverHandled);
        PutText(file, "\r\n");
    }
}

// One outer table of a single cell holds three inner tables: the fields, the reported-by entries
// and the history. Its closing tags are the last thing written, so an early return in between
// would leave the markup open.
void CDefect::WriteDetailHtml(CFile& file) const
{
    // Joins ready-made cells into one table row without escaping them. Values must therefore come
    // through Cell, and only fixed markup may be passed directly.
    auto row = [&](std::initializer_list<std::string> cells) {
        std::string text = kHtmlRow;
        for (const std::string& c : cells)
            text += c;
        text += kHtmlRowEnd;
        PutText(file, text);
    };

    PutText(file, "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%><TR><TD>\n");
    PutText(file, kHtmlTable);
    row({Cell("<TD><B>Defect No:</B> ", Field(*this, kDefectNumber)),
         Cell("<TD><B>Date Entered:</B> ", Field(*this, kDefectDateEntered)),
         Cell("<TD><B>Product:</B> ", Field(*this, kDefectProduct))});
    row({"<TD>&nbsp;</TD>", Cell("<TD><B>Entered by:</B> ", Field(*this, kDefectEnteredBy)),
         Cell("<TD><B>Component:</B> ", Field(*this, kDefectComponent))});
    PutText(file, kHtmlRule);
    // Every row has to fill three columns. Status takes two, so the resolution cell is always
    // written, with a blank in it when no resolution is set.
    row({Cell("<TD COLSPAN=2><B>Status:</B> ", Field(*this, kDefectStatus)),
         m_f.resolution != 0 ? Cell("<TD><B>Resolution:</B> ", Field(*this, kDefectResolution))
                             : std::string("<TD>&nbsp;</TD>")});
    row({Cell("<TD><B>Type:</B> ", Field(*this, kDefectType)),
         Cell("<TD><B>Priority:</B> ", Field(*this, kDefectPriority)),
         Cell("<TD><B>Severity:</B> ", Field(*this, kDefectSeverity))});
    row({Cell("<TD COLSPAN=2><B>Reference:</B> ", Field(*this, kDefectReference)),
         Cell("<TD><B>Is Duplicate:</B> ", YesNo(m_f.isDuplicate != 0))});
    PutText(file, kHtmlRule);
    row({Cell("<TD COLSPAN=3><B>Summary:</B> ", m_f.summary)});
    // Missing notes become an empty string, so the labelled row appears either way and the null
    // pointer is never followed.
    row({Cell("<TD COLSPAN=3><B>Release Notes:</B> ",
              m_f.releaseNotes && m_f.releaseNotes->GetLength() != 0 ? m_f.releaseNotes->GetString()
                                                                     : std::string())});
    row({Cell("<TD COLSPAN=3><B>Work Around:</B> ", m_f.workaround.GetString())});

    PutText(file, "</TABLE>\n");
    PutText(file, kHtmlTable);
    PutText(file, "<TR BGCOLOR=#FFFFFF><TD ALIGN=CENTER><HR><BR>--- Reported By ---</TD></TR>");
    PutText(file, "<TR BGCOLOR=#FFFFFF><TD>");
    // All entries share one table cell, with a rule between neighbours, so what an entry writes
    // has to be valid inside a cell.
    for (size_t i = 0; i < m_f.entries.size(); ++i) {
        if (i > 0)
            PutText(file, "<HR>\n");
        m_f.entries[i]->WriteDetailHtml(file);
    }
    PutText(file, "</TD></TR>\n");
    PutText(file, "</TABLE>\n");

    PutText(file, kHtmlTable);
    PutText(file, "<TR BGCOLOR=#FFFFFF><TD ALIGN=CENTER><HR><BR>--- History ---</TD></TR>");
    PutText(file, "<TR BGCOLOR=#FFFFFF><TD>");
    const uint32_t events = GetEventCount();
    for (uint32_t i = 1; i <= events; ++i) {
        if (i > 1)
            PutText(file, "<HR>\n");
        if (const CDefectEvent* event = GetEvent(i))
            event->WriteHtml(file);
    }
    // Written without escaping, which works because the sentence holds no markup characters; a new
    // wording must keep to that.
    if (events == 0)
        PutText(file, kNeverHandled);
    PutText(file, "</TD></TR>\n");
    PutText(file, "</TABLE>\n");
    PutText(file, "</TD></TR></TABLE>\n");
}
