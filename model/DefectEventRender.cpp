// The events' three renderings (report page, plain text, HTML) and their
// dialogs.
#include "model/DefectEvent.h"

#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/Strings.h"
#include "model/DocBase.h"
#include "model/HtmlEscape.h"
#include "model/ModelServices.h"
#include "platform/File.h"
#include "platform/StringTable.h"
#include "store/DBRecord.h"

#include <initializer_list>

namespace {

// The person's display name in the current project; empty for nobody.
std::string PersonName(uint32_t person)
{
    // Stays empty in three cases: no current project, person 0, or an id that FindRecord does not
    // find. The caller then prints its label with nothing behind it.
    std::string name;
    CDBDocBase* doc = CDBDocBase::GetCurrent();
    if (doc && person != 0) {
        if (CDBRecord* record = doc->FindRecord(kKindUser, person))
            record->GetName(name);
    }
    return name;
}

// Unlike PersonName this does not leave a failed lookup blank: without a current project, with id
// 0 or with an id that has no record, the answer is table string 21306.
std::string ResolutionName(uint32_t resolution)
{
    CDBDocBase* doc = CDBDocBase::GetCurrent();
    // The condition groups as (doc && resolution != 0), so FindRecord is reached with a project
    // and a nonzero id, and each other case ends in nullptr.
    CDBRecord* record = doc && resolution != 0 ? doc->FindRecord(kKindResolution, resolution) : nullptr;
    if (!record)
        return TableText(21306);
    std::string name;
    record->GetName(name);
    return name;
}

// Short date; empty for 0 as well.
std::string DateTextOrZero(uint32_t date)
{
    // Only 0 is caught here. The not-set value 0xFFFFFFFF is passed on to DateText like a real
    // date.
    return date == 0 ? std::string() : DateText(date);
}

// The sign alone decides, so kHoursNotSet and every other negative value show as "?", while 0 is a
// real amount and is formatted: -1.0 gives "?", 0.0 goes to HoursToString.
std::string HoursText(double hours)
{
    return hours < 0 ? "?" : HoursToString(hours);
}

// Any nonzero byte counts as set, so a flag of 1 and one of 255 both show string 24700.
std::string FlagText(uint8_t flag)
{
    return TableText(flag ? 24700 : 24701);
}

// Same rule as FlagText: 0 is a failed verification, every other value a passed one.
std::string ResultText(uint8_t passed)
{
    return TableText(passed ? 24703 : 24704);
}

// ---- report page ----

struct PageCell {
    // Held as a bare pointer, not copied, so the text must outlive the DrawLine call. The callers
    // pass string literals; computed text belongs in value, which owns its characters.
    const char* label;
    int32_t x;
    std::string value;
};

// keepWithNext: a line of an event that more of the event follows (its
// next line or its notes) goes to the page of that line.
void DrawLine(CPageContext& page, CItemArray& items, int32_t y, uint16_t h,
              std::initializer_list<PageCell> cells, bool keepWithNext)
{
    // The order of the two calls matters: the label gets the cell's own x, and the value is placed
    // by kAfterPrevious, behind the item added just before it. Anything added between them would
    // move the value.
    for (const PageCell& cell : cells) {
        page.AddTextItem(items, cell.label, CPageContext::kStyleLabel, cell.x, y, h);
        page.AddTextItem(items, cell.value, CPageContext::kStyleValue, CPageContext::kAfterPrevious, y, h);
    }
    // Asked for once the whole line is in the list, since the call is given only the list and no
    // item or position.
    if (keepWithNext)
        page.KeepWithNext(items);
}

// ---- plain text ----

void TextLine(CFile& file, const char* label, const std::string& value)
{
    // The value goes out as it stands, with no conversion of line ends, so multi-line text such as
    // the notes takes WriteTextNotes instead.
    WritePaddedText(file, std::string(label) + value, 0);
    WritePaddedText(file, "\r\n", 0);
}

// ---- HTML ----

constexpr const char* kTableOpen = "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=4 WIDTH=100%>\n";
// Written by WriteHtmlNotesRow alone. A WriteHtml that opens a table with kTableOpen must
// therefore finish with that call, or the table stays open.
constexpr const char* kTableClose = "</TABLE>\n";
constexpr const char* kRowOpen = "<TR BGCOLOR=#FFFFFF>";
constexpr const char* kRowClose = "</TR>\n";

// opening is the cell's text up to its value, e.g. "<TD><B>Result:</B> ".
std::string HtmlCell(const char* opening, const std::string& value)
{
    // Only the value is escaped. The opening carries tags and is copied raw, so project data must
    // not be put into it, and it must begin the TD that is closed here.
    return std::string(opening) + HtmlEscaped(value) + "</TD>";
}

// Cells are joined without any escaping, so each must arrive as a complete TD with its data
// already escaped, normally from HtmlCell.
void HtmlRow(CFile& file, std::initializer_list<std::string> cells)
{
    std::string row = kRowOpen;
    for (const std::string& cell : cells)
        row += cell;
    row += kRowClose;
    WritePaddedText(file, row, 0);
}

// Every answer not named here, Cancel included, counts as not saving, so a new saving answer of
// the dialog has to be added here or RunDialog will undo its edits.
bool KeepsChanges(int result)
{
    return result == kEventDialogOK || result == kEventDialogSaveAndAssign ||
           result == kEventDialogSaveAndRelease;
}

// The dialog writes into the event; whatever it did is undone unless the
// edit ended with one of the saving answers, so a cancelled or viewed event
// is exactly as it was.
template <typename T>
int RunDialog(T& event, CDBDocBase& doc, uint16_t mode)
{
    // T is the concrete kind, so the copy holds the kind's own fields as well as the common ones.
    // With a CDefectEvent reference the copy would be sliced, and a cancelled fix would keep its
    // changed hours or version. The copy also has the same serial, so restoring it leaves the
    // event's identity alone.
    const T saved(event);
    const int result = EventDialogService().RunEventDialog(doc, mode, event);
    // The mode is tested as well as the answer: a view that ends with OK is restored too. After an
    // edit ending with OK the dialog's values stay.
    if (mode != kEditorModeEdit || !KeepsChanges(result))
        event = saved;
    // The dialog's answer is passed on unchanged even when the fields were put back, so an OK from
    // View does not mean that anything changed.
    return result;
}

}  // namespace

// ---- shared parts ----------------------------------------------------------

void CDefectEvent::DrawNotes(CPageContext& page, CItemArray& items, int32_t& y, const char* label,
                             int32_t extraX) const
{
    // Returns before y is touched, so an event without notes takes no extra space. The Draw
    // methods use the same test, HasNotes, to tie their last line to the notes; the two must
    // agree, or a line would be kept with something that does not follow.
    if (m_notes.GetLength() == 0)
        return;
    const uint16_t h = page.GetLineHeight();
    // Half a line of space above the notes, rounded down: a line height of 15 adds 7.
    y += h / 2;
    page.AddTextItem(items, label, CPageContext::kStyleLabel, 720, y, h);
    // The text starts where the label ends, plus the kind's own extra gap: a label 900 wide with
    // extraX 300 puts it at 720 + 900 + 300 = 1920.
    const int32_t x = 720 + page.GetTextWidth(label, CPageContext::kStyleLabel) + extraX;
    page.AddTextBlockItem(items, m_notes, true, CPageContext::kStyleValue, x, y, h);
    y += h;
}

void CDefectEvent::WriteTextNotes(CFile& file, const char* label) const
{
    // Without notes the label is left out as well, so the event's text ends with its last field
    // line.
    if (m_notes.GetLength() == 0)
        return;
    // A local copy, because the conversion changes the string in place and the event must keep its
    // CR line ends.
    std::string notes = m_notes.GetString();
    ConvertCRToCRLF(notes);
    std::string text = label;
    text += notes;
    text += "\r\n";
    // Written by byte count, with no terminating zero. For the label "Notes: " and the notes "a",
    // CR, "b" that is 7 + 1 + 2 + 1 + 2 = 13 bytes.
    file.Write(text.data(), uint32_t(text.size()));
}

// Must be called even when there are no notes: only the cell is then left out, while the row and
// the end of the table are still written.
void CDefectEvent::WriteHtmlNotesRow(CFile& file, const char* cellOpening) const
{
    std::string row = kRowOpen;
    if (m_notes.GetLength() != 0)
        row += HtmlCell(cellOpening, m_notes.GetString());
    row += kRowClose;
    row += kTableClose;
    WritePaddedText(file, row, 0);
}

// ---- base: renders nothing, opens nothing ------------------------------------

int CDefectEvent::Edit(CDBDocBase&)
{
    // Cancel tells the caller that nothing was changed, which is true of a base event as no dialog
    // was run.
    return kEventDialogCancel;
}

int CDefectEvent::View(CDBDocBase&)
{
    return kEventDialogCancel;
}

// y is left as it was, so a base event takes no room on the page.
void CDefectEvent::Draw(CPageContext&, CItemArray&, int32_t&) const {}
void CDefectEvent::WriteText(CFile&) const {}
void CDefectEvent::WriteHtml(CFile&) const {}

// ---- assign -------------------------------------------------------------------

int CAssignEvent::Edit(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeEdit); }
// Each kind repeats this pair because the type of *this picks T in RunDialog. One shared version
// in the base would save and restore the common fields only.
int CAssignEvent::View(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeView); }

void CAssignEvent::Draw(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    // The line is tied to what follows only if notes will be drawn; otherwise it is the event's
    // last line and may end a page.
    DrawLine(page, items, y, h,
             {{"Assigned to: ", 0, PersonName(m_person)}, {"Date Assigned: ", 3960, DateText(m_date)}},
             HasNotes());
    // The caller steps past its own line and DrawNotes adds the gap: with y 1000 and a line height
    // of 240 the notes label stands at 1000 + 240 + 120 = 1360.
    y += h;
    DrawNotes(page, items, y, "Notes: ", 0);
}

void CAssignEvent::WriteText(CFile& file) const
{
    // For this kind m_person is the one who received the defect, not the one who made the
    // assignment.
    TextLine(file, "Assigned to: ", PersonName(m_person));
    TextLine(file, "Date Assigned: ", DateText(m_date));
    WriteTextNotes(file, "Comments: ");
}

void CAssignEvent::WriteHtml(CFile& file) const
{
    // The order is fixed for all kinds: open the table, write the field rows, then the notes row,
    // which also closes the table.
    WritePaddedText(file, kTableOpen, 0);
    HtmlRow(file, {HtmlCell("<TD><B>Assigned to:</B> ", PersonName(m_person)),
                   HtmlCell("<TD><B>Date Assigned:</B> ", DateText(m_date))});
    // COLSPAN equals the number of columns in the row above, so the notes run across the full
    // table. Adding a cell there means raising it here.
    WriteHtmlNotesRow(file, "<TD COLSPAN=2><B>Comments:</B> ");
}

// ---- comment ------------------------------------------------------------------

int CCommentEvent::Edit(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeEdit); }
int CCommentEvent::View(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeView); }

void CCommentEvent::Draw(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    DrawLine(page, items, y, h,
             {{"Comment by: ", 0, PersonName(m_person)}, {"Date Entered: ", 3960, DateText(m_date)}},
             HasNotes());
    y += h;
    DrawNotes(page, items, y, "Comments: ", 0);
}

void CCommentEvent::WriteText(CFile& file) const
{
    TextLine(file, "Comment by: ", PersonName(m_person));
    TextLine(file, "Date Entered: ", DateText(m_date));
    WriteTextNotes(file, "Comments: ");
}

void CCommentEvent::WriteHtml(CFile& file) const
{
    WritePaddedText(file, kTableOpen, 0);
    HtmlRow(file, {HtmlCell("<TD><B>Comment by:</B> ", PersonName(m_person)),
                   HtmlCell("<TD><B>Date Entered:</B> ", DateText(m_date))});
    WriteHtmlNotesRow(file, "<TD COLSPAN=2><B>Comments:</B> ");
}

// ---- release notes ------------------------------------------------------------

int CReleaseNotesEvent::Edit(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeEdit); }
int CReleaseNotesEvent::View(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeView); }

void CReleaseNotesEvent::Draw(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    DrawLine(page, items, y, h,
             {{"Entered by: ", 0, PersonName(m_person)},
              {"Date Entered: ", 3960, DateText(m_date)},
              {"Released in Version: ", 7200, m_version}}, HasNotes());
    y += h;
    // The only kind with an extra gap: the notes text begins 300 units further right of its label.
    DrawNotes(page, items, y, "Release Notes: ", 300);
}

void CReleaseNotesEvent::WriteText(CFile& file) const
{
    TextLine(file, "Entered by: ", PersonName(m_person));
    TextLine(file, "Date Entered: ", DateText(m_date));
    TextLine(file, "Released in Version: ", m_version);
    WriteTextNotes(file, "Release Notes: ");
}

void CReleaseNotesEvent::WriteHtml(CFile& file) const
{
    WritePaddedText(file, kTableOpen, 0);
    // The date is the same m_date that the page and the text label "Date Entered".
    HtmlRow(file, {HtmlCell("<TD><B>Entered by:</B> ", PersonName(m_person)),
                   HtmlCell("<TD><B>Date Released:</B> ", DateText(m_date)),
                   HtmlCell("<TD><B>Released in Version:</B> ", m_version)});
    WriteHtmlNotesRow(file, "<TD COLSPAN=3><B>Release Notes:</B> ");
}

// ---- estimate ---------------------------------------------------------------------

int CEstimateEvent::Edit(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeEdit); }
int CEstimateEvent::View(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeView); }

void CEstimateEvent::Draw(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    // Tied to the next line without asking for notes, because the hours line follows in every
    // case. Only that second line depends on HasNotes.
    DrawLine(page, items, y, h,
             {{"Estimated by: ", 0, PersonName(m_person)},
              {"Date Estimated: ", 3960, DateTextOrZero(m_date)}}, true);
    y += h;
    DrawLine(page, items, y, h,
             {{"Hours to Fix: ", 0, HoursText(m_hours)},
              {"Estimated completion date: ", 3960, DateTextOrZero(m_completionDate)},
              {"or version: ", 7920, m_version}}, HasNotes());
    y += h;
    DrawNotes(page, items, y, "Notes: ", 0);
}

void CEstimateEvent::WriteText(CFile& file) const
{
    TextLine(file, "Estimated by: ", PersonName(m_person));
    TextLine(file, "Date Estimated: ", DateTextOrZero(m_date));
    TextLine(file, "Hours to Fix: ", HoursText(m_hours));
    // Two values share this line and the words between them are fixed, so they appear even when a
    // value is empty: date 0 and version "2.1" give "Estimated completion date:   or version:
    // 2.1".
    TextLine(file, "Estimated completion date: ",
             DateTextOrZero(m_completionDate) + "  or version: " + m_version);
    WriteTextNotes(file, "Estimate Notes: ");
}

void CEstimateEvent::WriteHtml(CFile& file) const
{
    WritePaddedText(file, kTableOpen, 0);
    HtmlRow(file, {HtmlCell("<TD><B>Estimated by:</B> ", PersonName(m_person)),
                   HtmlCell("<TD><B>Date Estimated:</B> ", DateText(m_date))});
    // The second cell holds two values, which HtmlCell cannot do, so it is built by hand. It has
    // to escape each value and close its own TD, as HtmlRow adds cells unchanged.
    HtmlRow(file, {HtmlCell("<TD><B>Hours to Fix:</B> ", HoursText(m_hours)),
                   "<TD><B>Estimated completion date:</B> " +
                       HtmlEscaped(DateTextOrZero(m_completionDate)) + " or version: " +
                       HtmlEscaped(m_version) + "</TD>"});
    WriteHtmlNotesRow(file, "<TD COLSPAN=2><B>Notes:</B> ");
}

// ---- fix ----------------------------------------------------------------------------

int CFixEvent::Edit(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeEdit); }
int CFixEvent::View(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeView); }

void CFixEvent::Draw(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    DrawLine(page, items, y, h,
             {{"Fixed by: ", 0, PersonName(m_person)}, {"Date Fixed: ", 3960, DateText(m_date)}}, true);
    // The field lines stand one and a half line heights apart. With a height of 240 and a start at
    // 0 they fall at 0, 360 and 720; the plain step after the last gives 960, and the notes label
    // comes at 1080.
    y += h + h / 2;
    DrawLine(page, items, y, h,
             {{"Version: ", 720, m_version},
              {"Resolution: ", 3960, ResolutionName(m_resolution)},
              {"Hours to Fix: ", 7920, HoursText(m_hours)}}, true);
    y += h + h / 2;
    // The first two lines are tied to their successors in any case; this is the last, so it
    // depends on the notes. The second and third lines start at 720, level with the notes label.
    DrawLine(page, items, y, h,
             {{"Affects Documentation: ", 720, FlagText(m_affectsDocs)},
              {"Affects Test Plan: ", 3960, FlagText(m_affectsTestPlan)}}, HasNotes());
    y += h;
    DrawNotes(page, items, y, "Notes: ", 0);
}

void CFixEvent::WriteText(CFile& file) const
{
    TextLine(file, "Fixed by: ", PersonName(m_person));
    TextLine(file, "Date Fixed: ", DateText(m_date));
    TextLine(file, "Version: ", m_version);
    TextLine(file, "Resolution: ", ResolutionName(m_resolution));
    TextLine(file, "Hours to Fix: ", HoursText(m_hours));
    TextLine(file, "Affects Documentation: ", FlagText(m_affectsDocs));
    TextLine(file, "Affects Test Plan: ", FlagText(m_affectsTestPlan));
    WriteTextNotes(file, "Notes: ");
}

void CFixEvent::WriteHtml(CFile& file) const
{
    WritePaddedText(file, kTableOpen, 0);
    // The table has three columns because of the version row. This row and the flags row have two
    // cells each, so their second cell spans two columns to fill the width.
    HtmlRow(file, {HtmlCell("<TD><B>Fixed by:</B> ", PersonName(m_person)),
                   HtmlCell("<TD COLSPAN=2><B>Date Fixed:</B> ", DateText(m_date))});
    HtmlRow(file, {HtmlCell("<TD><B>Version:</B> ", m_version),
                   HtmlCell("<TD><B>Resolution:</B> ", ResolutionName(m_resolution)),
                   HtmlCell("<TD><B>Hours to Fix:</B> ", HoursText(m_hours))});
    HtmlRow(file, {HtmlCell("<TD><B>Affects Documentation:</B> ", FlagText(m_affectsDocs)),
                   HtmlCell("<TD COLSPAN=2><B>Affects Test Plan:</B> ", FlagText(m_affectsTestPlan))});
    WriteHtmlNotesRow(file, "<TD COLSPAN=3><B>Notes:</B> ");
}

// ---- verify ---------------------------------------------------------------------------

int CVerifyEvent::Edit(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeEdit); }
int CVerifyEvent::View(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeView); }

void CVerifyEvent::Draw(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    DrawLine(page, items, y, h,
             {{"Verified by: ", 0, PersonName(m_person)},
              {"Date Verified: ", 3960, DateText(m_date)},
              {"Result: ", 7920, ResultText(m_passed)}}, HasNotes());
    y += h;
    DrawNotes(page, items, y, "Notes: ", 0);
}

void CVerifyEvent::WriteText(CFile& file) const
{
    TextLine(file, "Verified by: ", PersonName(m_person));
    TextLine(file, "Date Verified: ", DateText(m_date));
    // ResultText supplies a word for either outcome, so this line has no unset state; a new event
    // starts as passed.
    TextLine(file, "Result: ", ResultText(m_passed));
    WriteTextNotes(file, "Notes: ");
}

void CVerifyEvent::WriteHtml(CFile& file) const
{
    WritePaddedText(file, kTableOpen, 0);
    HtmlRow(file, {HtmlCell("<TD><B>Verified by:</B> ", PersonName(m_person)),
                   HtmlCell("<TD><B>Date Verified:</B> ", DateText(m_date)),
                   HtmlCell("<TD><B>Result:</B> ", ResultText(m_passed))});
    WriteHtmlNotesRow(file, "<TD COLSPAN=3><B>Notes:</B> ");
}

// ---- close ------------------------------------------------------------------------------

int CCloseEvent::Edit(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeEdit); }
int CCloseEvent::View(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeView); }

void CCloseEvent::Draw(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    // An event closed without a resolution still shows a text in the third column, string 21306,
    // and not a blank.
    DrawLine(page, items, y, h,
             {{"Closed by: ", 0, PersonName(m_person)},
              {"Date Closed: ", 3960, DateText(m_date)},
              {"Resolution: ", 7920, ResolutionName(m_resolution)}}, HasNotes());
    y += h;
    DrawNotes(page, items, y, "Notes: ", 0);
}

void CCloseEvent::WriteText(CFile& file) const
{
    TextLine(file, "Closed by: ", PersonName(m_person));
    TextLine(file, "Date Closed: ", DateText(m_date));
    TextLine(file, "Resolution: ", ResolutionName(m_resolution));
    WriteTextNotes(file, "Notes: ");
}

void CCloseEvent::WriteHtml(CFile& file) const
{
    WritePaddedText(file, kTableOpen, 0);
    HtmlRow(file, {HtmlCell("<TD><B>Closed by:</B> ", PersonName(m_person)),
                   HtmlCell("<TD><B>Date Closed:</B> ", DateText(m_date)),
                   HtmlCell("<TD><B>Resolution:</B> ", ResolutionName(m_resolution))});
    // The label here is "Comments:", while the page and the text call the same field "Notes:".
    WriteHtmlNotesRow(file, "<TD COLSPAN=3><B>Comments:</B> ");
}

// ---- re-open ------------------------------------------------------------------------------

int CReopenEvent::Edit(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeEdit); }
int CReopenEvent::View(CDBDocBase& doc) { return RunDialog(*this, doc, kEditorModeView); }

void CReopenEvent::Draw(CPageContext& page, CItemArray& items, int32_t& y) const
{
    const uint16_t h = page.GetLineHeight();
    DrawLine(page, items, y, h,
             {{"Re-opened by: ", 0, PersonName(m_person)},
              {"Date Re-opened: ", 3960, DateText(m_date)}}, HasNotes());
    // This step is made with or without notes, so y ends below the line and the next event does
    // not overprint it.
    y += h;
    DrawNotes(page, items, y, "Notes: ", 0);
}

void CReopenEvent::WriteText(CFile& file) const
{
    TextLine(file, "Re-opened by: ", PersonName(m_person));
    TextLine(file, "Date Re-opened: ", DateText(m_date));
    WriteTextNotes(file, "Notes: ");
}

void CReopenEvent::WriteHtml(CFile& file) const
{
    WritePaddedText(file, kTableOpen, 0);
    HtmlRow(file, {HtmlCell("<TD><B>Re-opened by:</B> ", PersonName(m_person)),
                   HtmlCell("<TD><B>Date Re-opened:</B> ", DateText(m_date))});
    // Two columns for this kind, hence COLSPAN=2; the call also ends the table opened above.
    WriteHtmlNotesRow(file, "<TD COLSPAN=2><B>Notes:</B> ");
}
