/*
 * Turns database records into quoted, delimited text and keeps the field and kind choices that
 * drive it. A session first works out which kinds the user may export, then builds the field list;
 * running it asks for a path, passes the permission gate and hands a filtered copy of the records
 * to the writer. The writer filters by permission and visibility once more, formats each ticked
 * field through one shared encoder and replaces the target only at commit. The comment export is a
 * separate path with its own filtering, sharing the encoder and the replacing file. Failures are
 * told to the user where they occur, so callers mostly need only the boolean.
 */
#include "exchange/DelimitedExport.h"

#include "app/DBDoc.h"
#include "app/WriteGate.h"
#include "app/DocumentServices.h"
#include "exchange/ReplacingFile.h"
#include "exchange/StatusProgress.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "foundation/LongText.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/DefectVisibility.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FileDialogs.h"
#include "platform/UserInterface.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// Also shown when the kind's permission is missing, so a refusal reads the same as an empty table.
const char kNoRecords[] = "No records available to export.";

std::string WriteFailure(const std::string& path, const std::string& error)
{
    return "The export could not be written to " + path + ": " + error;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The records an export walks: the given ones or the kind's table.
bool NotDeleted(CDBRecord* record, uintptr_t, uintptr_t) { return !record->IsDeleted(); }

// Whether the logged-in user may see the record as its list window would
// show it: its kind's View permission and, for a defect, the group's
// limits.
bool MayExportRecord(CDBDoc& doc, uint32_t kind, const CDBRecord& record, const CDefectVisibility& visible)
{
    // Only a person record can be a customer, which asks a different View permission; for other
    // kinds the cast is skipped and the customer flag stays false.
    const auto* person = kind == kKindUser ? dynamic_cast<const CUser*>(&record) : nullptr;
    const uint32_t permission = ExportViewPermission(kind, person && person->IsCustomer());
    // Permission 0 means a kind that has no list window, and it refuses the record instead of
    // letting it through unchecked.
    if (!permission || !doc.IsAllowed(permission))
        return false;
    // The group's limits apply to defects alone; for any other kind the pointer is null and the
    // permission just checked decides.
    const auto* defect = kind == kKindDefect ? dynamic_cast<const CDefect*>(&record) : nullptr;
    return !defect || visible.Passes(*defect);
}

// Given records, or every record of the table that the logged-in user may
// see: the defect table's Select applies the group's own-defects and
// visibility limits, listed the lists' own rules, so an export never shows
// more than the lists do.
std::vector<CDBRecord*> RecordsOf(CDBDoc& doc, uint32_t kind, CDBRecordList* table,
                                  const std::vector<CDBRecord*>* given, const ExportListedRule& listed)
{
    std::vector<CDBRecord*> out;
    const CDefectVisibility visible(doc.GetCurrentUser());
    if (given) {
        // Given pointers keep their order; null and deleted ones drop out, and each record is
        // checked singly because one list may mix users and customers.
        for (CDBRecord* r : *given)
            if (r && !r->IsDeleted() && MayExportRecord(doc, kind, *r, visible))
                out.push_back(r);
    } else if (!MayExportKind(doc, kind)) {
        // An empty list, not an error: ExportRecords then tells the user there is nothing to
        // export.
        return out;
    } else if (table && table->GetKind() == kKindDefect) {
        const CUser* user = doc.GetCurrentUser();
        // The array is owned here and freed on return, while the records in it are passed on as
        // plain pointers. Without a logged-in user the id handed to Select is 0.
        std::unique_ptr<CItemArray> selected(table->Select(&NotDeleted, 0, user ? user->GetId() : 0));
        // Positions in the array and in the tables count from 1, so the loop runs up to and
        // including the count.
        for (uint32_t i = 1; selected && i <= selected->GetCount(); ++i) {
            void* item = nullptr;
            selected->GetAt(i, &item);
            out.push_back(static_cast<CDBRecord*>(item));
        }
    } else if (table) {
        // The kinds other than defects have no Select rule here, so deletion, the caller's listed
        // rule and the permission are tested record by record. An empty listed rule lets every
        // record through to the permission test.
        for (uint32_t i = 1; i <= table->GetCount(); ++i)
            if (CDBRecord* r = table->RecordAt(i); r && !r->IsDeleted() && (!listed || listed(*r)) &&
                                                    MayExportRecord(doc, kind, *r, visible))
                out.push_back(r);
    }
    return out;
}

FileDialogRequest TextFileRequest(const char* title)
{
    return ExchangeFileRequest(title, "txt", "Text Files", true);
}

FileDialogRequest TemplateRequest(const char* title, bool save)
{
    return ExchangeFileRequest(title, "etm", "Export Templates", save);
}

}  // namespace

uint32_t ExportViewPermission(uint32_t kind, bool customer)
{
    return KindViewPermission(kind, customer);
}

bool MayExportKind(CDBDoc& doc, uint32_t kind)
{
    const uint32_t permission = ExportViewPermission(kind);
    // Either of the two person permissions opens the kind. A user holding only View Customers gets
    // in here, and MayExportRecord later leaves out the persons who are not customers.
    if (kind == kKindUser && doc.IsAllowed(ExportViewPermission(kind, true)))
        return true;
    return permission && doc.IsAllowed(permission);
}

bool ContainsChar(char c, std::string_view text) { return text.find(c) != std::string_view::npos; }

void LineEndsToBlanks(std::string& text)
{
    // Built in a second string because a CR LF pair shrinks to one character: "a\r\nb" becomes "a
    // b", while "a\n\nb" keeps two blanks.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps onto the LF of a pair, so that the push below writes one blank for both; the
        // length test keeps a CR at the very end from reading past the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out.push_back(IsLineEnd(text[i]) ? ' ' : text[i]);
    }
    text = std::move(out);
}

// Appends to out and never clears it, so a caller can build a whole line in one buffer and put the
// delimiters in itself.
void EncodeExportValue(std::string_view shortText, std::string_view longText, char delimiter,
                       bool convertLineEnds, std::string& out)
{
    // The short text wins whenever it is not empty; the long text counts only without one. Line
    // ends are converted for long texts alone, so a short text keeps its own and is quoted for
    // them.
    const bool isLong = shortText.empty();
    std::string_view text = isLong ? longText : shortText;
    // An empty value writes nothing, not even quotes, and the calls to front and back below rely
    // on this return.
    if (text.empty())
        return;
    // One pass finds what asks for quotes; most values hold none of it.
    bool lineEnd = false, special = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            lineEnd = true;
        else if (c == delimiter || c == '"')
            special = true;
    }
    // Declared outside the branch because text may become a view of it and is read until the end
    // of the method.
    std::string converted;
    if (isLong && convertLineEnds && lineEnd) {
        converted.assign(text);
        LineEndsToBlanks(converted);
        text = converted;
    }
    // Quoted as spreadsheets and CSV readers expect: whatever holds the
    // delimiter, a quote or a line end, and whatever the importer would
    // trim. A long text whose line ends became blanks stays quoted.
    const bool quoted = lineEnd || special || text.front() == ' ' || text.back() == ' ';
    if (!quoted) {
        out += text;
        return;
    }
    out.push_back('"');
    // Runs between inner quotes are copied whole, each quote doubled.
    for (size_t at = 0;;) {
        // Example: say"hi" is copied as say" plus one more quote, then hi" plus one more, then an
        // empty rest, which with the outer quotes gives "say""hi""".
        const size_t quote = text.find('"', at);
        if (quote == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, quote + 1 - at));
        out.push_back('"');
        at = quote + 1;
    }
    out.push_back('"');
}

bool ExportRecords(CDBDoc& doc, const std::string& path, uint32_t kind, const std::vector<FieldListEntry>& entries,
                   char delimiter, bool headings, bool convertLineEnds, const std::vector<CDBRecord*>* records,
                   const ExportListedRule& listed)
{
    CDBRecordList* table = doc.GetTable(kind);
    // The table is needed only to find records; with a given list the export goes on without it.
    if (!records && !table)
        return false;
    // Collected before the file is opened, so an export with nothing to write leaves the target
    // path alone.
    const std::vector<CDBRecord*> list = RecordsOf(doc, kind, table, records, listed);
    if (list.empty()) {
        UI().Warning(kNoRecords);
        return false;
    }
    const uint32_t total = uint32_t(list.size());
    CStatusProgress box("Exporting record %u of %u...", total);
    CReplacingFile file(path);
    if (!file.Open()) {
        UI().Warning(WriteFailure(path, file.Error()));
        return false;
    }
    // Points into the caller's entries, which must stay unchanged during the call. The columns
    // keep the order of the entries, and the headings and the records both walk this list, so they
    // line up.
    std::vector<const FieldListEntry*> fields;
    for (const FieldListEntry& e : entries)
        if (e.flag)
            fields.push_back(&e);
    std::string line;
    if (headings) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                line.push_back(delimiter);
            EncodeExportValue(fields[i]->name, std::string_view(), delimiter, false, line);
        }
        line += "\r\n";
        file.Write(line);
    }
    // Records are formatted one after another into one buffer that goes
    // to the file in large pieces.
    constexpr size_t kPiece = 1 << 20;
    line.clear();
    // Room for 1048576 bytes plus a quarter, 1310720 in all: the size is tested only between
    // records, so the buffer passes the piece size by up to one record before it is written.
    line.reserve(kPiece + (kPiece >> 2));
    std::string text;
    CLongText longText;
    uint32_t ordinal = 0;
    for (CDBRecord* record : list) {
        ++ordinal;
        box.Show(ordinal);
        if (line.size() >= kPiece) {
            file.Write(line);
            line.clear();
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                line.push_back(delimiter);
            // Both buffers are emptied for each field: a short text left from the field before
            // would hide this field's long text, since the encoder prefers the short one.
            text.clear();
            longText.Empty();
            record->GetFieldText(uint16_t(fields[i]->field), text, &longText);
            // A long text without a buffer gives a null pointer, which is turned into an empty
            // view; otherwise the stored length sets the end.
            const std::string_view lt = longText.GetText() ? std::string_view(longText.GetText(), longText.GetLength())
                                                           : std::string_view();
            EncodeExportValue(text, lt, delimiter, convertLineEnds, line);
        }
        line += "\r\n";
    }
    // The last piece, which the loop leaves in the buffer because it writes only ahead of a
    // further record.
    file.Write(line);
    // The results of the single writes are not looked at; the commit alone decides whether the
    // export counts as done.
    if (!file.Commit()) {
        UI().Warning(WriteFailure(path, file.Error()));
        return false;
    }
    return true;
}

void ExportComments(CDBDoc& doc, const std::vector<CDBRecord*>* defects)
{
    const auto path = FileDialogs().AskSaveFileName(TextFileRequest("Export Comments to File"));
    if (path)
        WriteCommentExport(doc, *path, defects);
}

bool WriteCommentExport(CDBDoc& doc, const std::string& path, const std::vector<CDBRecord*>* defects)
{
    if (!MayExportKind(doc, kKindDefect)) {
        UI().Warning(kNoRecords);
        return false;
    }
    // Deleted-marked defects stay in this export; those the group hides
    // do not.
    const CDefectVisibility visible(doc.GetCurrentUser());
    // The cast gives null for a null pointer or another kind of record, so both are left out along
    // with the defects the group hides.
    auto shown = [&](CDBRecord* r) {
        auto* defect = dynamic_cast<CDefect*>(r);
        return defect && visible.Passes(*defect);
    };
    std::vector<CDBRecord*> list;
    if (defects) {
        std::copy_if(defects->begin(), defects->end(), std::back_inserter(list), shown);
    } else if (CDBRecordList* table = doc.GetDefectTable()) {
        for (uint32_t i = 1; i <= table->GetCount(); ++i)
            if (CDBRecord* r = table->RecordAt(i); shown(r))
                list.push_back(r);
    }
    // Unlike ExportRecords there is no test for an empty list: without any comments an empty file
    // is committed and the result is true.
    CReplacingFile file(path);
    if (!file.Open()) {
        UI().Warning(WriteFailure(path, file.Error()));
        return false;
    }
    CUserTable* persons = doc.GetUserTable();
    std::string line, number, name, date;
    for (CDBRecord* record : list) {
        auto* defect = dynamic_cast<CDefect*>(record);
        if (!defect)
            continue;
        for (uint32_t i = 1; i <= defect->GetEventCount(); ++i) {
            const CDefectEvent* event = defect->GetEvent(i);
            if (!event || event->m_type != kEventComment)
                continue;
            number.clear();
            defect->GetFieldText(kDefectNumber, number, nullptr);
            // A missing user table, or an id that finds no person, leaves the name "Unknown" set
            // on the next line.
            CUser* person = persons ? dynamic_cast<CUser*>(persons->FindById(event->m_person)) : nullptr;
            name = "Unknown";
            if (person)
                person->GetDisplayName(name);
            if (event->m_date == kDateNotSet)
                date = "\\??";
            else
                FormatDate(event->m_date, false, date);
            // Comments without text still give a line, whose fourth field is empty after the last
            // TAB.
            const CLongText& notes = event->GetNotes();
            const std::string text = notes.GetText() ? std::string(notes.GetText(), notes.GetLength()) : "";
            line = number + '\t' + name + '\t' + date + '\t';
            // Encoded as a long text of the main export, so that the
            // comment stays one record of four fields.
            EncodeExportValue(std::string_view(), text, '\t', false, line);
            line += "\r\n";
            file.Write(line);
        }
    }
    if (!file.Commit()) {
        UI().Warning(WriteFailure(path, file.Error()));
        return false;
    }
    return true;
}

// ---- the dialog's rules

CExportSession::CExportSession(CDBDoc& doc, const std::vector<CDBRecord*>* records, uint32_t kind,
                               const std::vector<CDBRecord*>* shown, ExportListedRule listed)
    : m_doc(doc), m_records(records), m_shown(shown), m_listed(std::move(listed)), m_recordsKind(kind)
{
    // The offered kinds are fixed when the session is made; RunExport's gate asks for the
    // permission again at the time of writing.
    for (int i = 0; i < kExportKindCount; ++i)
        if (MayExportKind(doc, ExportKindAt(i)))
            m_offered.push_back(ExportKindAt(i));
    // A kind the user may not export opens on the first one offered.
    if (std::find(m_offered.begin(), m_offered.end(), kind) == m_offered.end())
        kind = m_offered.empty() ? 0 : m_offered.front();
    // Set here as well because FillFieldList returns early without a table. m_recordsKind keeps
    // the kind that was passed in, so a selection is not taken for records of the fallback kind.
    m_settings.kind = kind;
    FillFieldList(kind);
}

void CExportSession::ChangeKind(uint32_t kind)
{
    if (std::find(m_offered.begin(), m_offered.end(), kind) != m_offered.end())
        FillFieldList(kind);
}

// Rebuilds the list from the table, dropping earlier ticks, even when the same kind is chosen
// again. For a kind without a table the settings stay as they were.
void CExportSession::FillFieldList(uint32_t kind)
{
    CDBRecordList* table = m_doc.GetTable(kind);
    if (!table)
        return;
    m_settings.kind = kind;
    m_settings.entries.clear();
    const uint16_t count = table->GetFieldCount();
    for (uint16_t i = 1; i <= count; ++i) {
        FieldDescriptor d;
        table->GetFieldInfo(i, d);
        m_settings.entries.push_back(MakeFieldListEntry(kind, d.field, 1, d.name));
    }
}

bool CExportSession::SelectedOnlyAllowed() const
{
    return m_records && m_settings.kind == m_recordsKind;
}

void CExportSession::CheckAll(bool on)
{
    for (FieldListEntry& e : m_settings.entries)
        e.flag = on ? 1 : 0;
}

bool CExportSession::AnyChecked() const
{
    return std::any_of(m_settings.entries.begin(), m_settings.entries.end(),
                       [](const FieldListEntry& e) { return e.flag != 0; });
}

// True closes the dialog, also in some cases where nothing was written; false is for what the user
// can put right there: the kind, the ticked fields or a cancelled file dialog.
bool CExportSession::RunExport(bool selectedOnly)
{
    if (std::find(m_offered.begin(), m_offered.end(), m_settings.kind) == m_offered.end()) {
        UI().Warning(kNoRecords);
        return false;
    }
    if (!AnyChecked()) {
        UI().Warning("You have not selected any fields to export.");
        return false;
    }
    const auto path = FileDialogs().AskSaveFileName(TextFileRequest("Export File"));
    if (!path)
        return false;
    // The selection, else what the window shows of its own kind, else
    // every record of the kind the user may see.
    const std::vector<CDBRecord*>* records = nullptr;
    // A selection or the shown records count only while the dialog stands on their own kind; after
    // a change of kind records stays null and the whole table is exported.
    uint32_t kind = m_settings.kind;
    if (selectedOnly && SelectedOnlyAllowed()) {
        records = m_records;
        kind = m_recordsKind;
    } else if (m_shown && m_settings.kind == m_recordsKind) {
        records = m_shown;
    }
    // The dialogs may have stood open for long: the gate, as the file holds
    // the rights and limits now, and the records the catch-up freed leave.
    std::vector<CDBRecord*> given = records ? *records : std::vector<CDBRecord*>();
    bool customers = false;
    for (CDBRecord* record : given)
        if (auto* person = dynamic_cast<CUser*>(record))
            customers = person->IsCustomer();
    // Persons exported from the whole table pass 0, as either View Users or View Customers may
    // suffice; RecordsOf then checks each person singly.
    CPermittedAct act(m_doc, kind == kKindUser && !records ? 0 : ExportViewPermission(kind, customers));
    if (!act.PassReading(given, "They are not exported."))
        return true;  // told; the caller's lists may hold what the catch-up freed
    // Tests records too, because given is also empty when the whole table is meant; only a list
    // that was given and then emptied stops here.
    if (records && given.empty()) {
        UI().Warning(kNoRecords);
        return true;
    }
    // Null and an empty list mean different things to ExportRecords: null asks for the whole
    // table.
    ExportRecords(m_doc, *path, kind, m_settings.entries, char(m_settings.delimiter), m_settings.headings != 0,
                  m_settings.convertLineEnds != 0, records ? &given : nullptr, m_listed);
    // The writer's result is not passed on, so the dialog closes after a failed write as well.
    return true;
}

void CExportSession::SaveTemplate()
{
    if (const auto path = FileDialogs().AskSaveFileName(TemplateRequest("Save Export Template", true)))
        SaveTemplateTo(*path);
}

bool CExportSession::SaveTemplateTo(const std::string& path)
{
    std::string error;
    // The template is turned into its file image in memory first; the detailed error is not shown,
    // only the general warning.
    if (WriteFileReplacing(path, ExportTemplateImage(m_settings), error))
        return true;
    UI().Warning("An error occured while saving your export template.");
    return false;
}

bool CExportSession::LoadTemplate()
{
    const auto path = FileDialogs().AskOpenFileName(TemplateRequest("Load Export Template", false));
    return path && LoadTemplateFrom(*path);
}

bool CExportSession::LoadTemplateFrom(const std::string& path)
{
    // Read into a copy, so a damaged, foreign or refused template leaves the current choices as
    // they were.
    ExportSettings read = m_settings;
    switch (ReadExportTemplate(path, read)) {
    case kEtmOk:
        // A template may name a kind this user cannot export; taking it over would put the session
        // on a kind the kind box does not offer.
        if (std::find(m_offered.begin(), m_offered.end(), read.kind) == m_offered.end()) {
            std::string name;
            m_doc.GetCommandName(ExportViewPermission(read.kind), name);
            UI().Warning("You do not have permission to use \"" + name + "\".");
            return false;
        }
        m_settings = std::move(read);
        return true;
    case kEtmNotTemplate:
        UI().Warning("The file you selected does not contain in export template.");
        return false;
    default:
        UI().Warning("An error occured while loading your export template.");
        return false;
    }
}
