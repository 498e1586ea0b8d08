// Records of one kind written as delimited text, the comments of defects
// as TAB-separated lines, and the Export dialog's choices without its
// window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ExportTemplate.h"

class CDBDoc;
class CDBRecord;
class CDBRecordList;

bool ContainsChar(char c, std::string_view text);
// CR LF, CR and LF alone each become one blank.
void LineEndsToBlanks(std::string& text);

// Appends one value as the export writes it, in the quoting of RFC 4180
// that CSV readers and spreadsheets share: quoted when it holds the
// delimiter, a double quote or a line end, or begins or ends with a blank
// (a long text stays quoted after its line ends became blanks), inner
// double quotes doubled. TABs and line ends stay as they are stored.
void EncodeExportValue(std::string_view shortText, std::string_view longText, char delimiter,
                       bool convertLineEnds, std::string& out);

// Whether the logged-in user sees a record in its kind's list window (the
// windows know who may see another's private records); empty: every one.
using ExportListedRule = std::function<bool(const CDBRecord&)>;

// The permission that exporting records of the kind asks: the View
// permission of its list window (persons: View Users, View Customers for
// a customer); 0 for a kind that is none of the seven.
uint32_t ExportViewPermission(uint32_t kind, bool customer = false);
// Whether the logged-in user may export any record of the kind (persons:
// users or customers).
bool MayExportKind(CDBDoc& doc, uint32_t kind);

// Writes the export file; records null exports every record of the kind's
// table that the user may see (defects by the group's limits, the others
// by listed). Given or not, a record goes out only with its kind's View
// permission, and a defect only within the group's limits. False when
// nothing was written: no table, nothing to export (told) or a failed
// write (told; an earlier file stays as it was).
bool ExportRecords(CDBDoc& doc, const std::string& path, uint32_t kind, const std::vector<FieldListEntry>& entries,
                   char delimiter, bool headings, bool convertLineEnds, const std::vector<CDBRecord*>* records,
                   const ExportListedRule& listed = {});

// The comment export to a chosen file (defects null: every defect), of the
// defects the user may view.
void ExportComments(CDBDoc& doc, const std::vector<CDBRecord*>* defects);
bool WriteCommentExport(CDBDoc& doc, const std::string& path, const std::vector<CDBRecord*>* defects);

// The Export dialog's state and rules; the window only mirrors it.
class CExportSession {
public:
    // records: the selection (none: nothing selected); shown: what the
    // list window shows, exported when the selection is not.
    CExportSession(CDBDoc& doc, const std::vector<CDBRecord*>* records, uint32_t kind,
                   const std::vector<CDBRecord*>* shown = nullptr, ExportListedRule listed = {});

    ExportSettings& Settings() { return m_settings; }
    const ExportSettings& Settings() const { return m_settings; }
    // The kinds the kind box offers, in its order: those the logged-in user
    // may export.
    const std::vector<uint32_t>& OfferedKinds() const { return m_offered; }
    // The list of the kind's fields, every one ticked.
    void FillFieldList(uint32_t kind);
    // A kind that is not offered changes nothing.
    void ChangeKind(uint32_t kind);
    // "Export selected records only" is offered: records were given and
    // they are of the shown kind.
    bool SelectedOnlyAllowed() const;
    void CheckAll(bool on);
    bool AnyChecked() const;

    // Asks for the file and writes it; false keeps the dialog open.
    bool RunExport(bool selectedOnly);
    // A loaded template of a kind that is not offered is refused (told).
    // Template commands with their file dialogs and messages; true when a
    // template was loaded.
    void SaveTemplate();
    bool LoadTemplate();
    // The same without the dialogs.
    bool SaveTemplateTo(const std::string& path);
    bool LoadTemplateFrom(const std::string& path);

private:
    CDBDoc& m_doc;
    const std::vector<CDBRecord*>* m_records;
    const std::vector<CDBRecord*>* m_shown;
    ExportListedRule m_listed;
    uint32_t m_recordsKind;
    ExportSettings m_settings;
    std::vector<uint32_t> m_offered;
};
