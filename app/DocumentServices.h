// What the project document needs of the list windows, the editors and
// the filters and reports (what it needs of the mail work is in
// app/MailServices.h). The windows and reports layers install their own
// services at start-up; until then the defaults below do nothing (and open
// no window), so the document runs and tests alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;
class CDBDocBase;
class CDBRecord;
class CDBRecordList;
class CDefect;
class CItemArray;
class CUser;

// Kinds of the list windows (also stored in "WindowPos").
constexpr uint32_t kListDefects = 141;
constexpr uint32_t kListUsers = 142;
constexpr uint32_t kListUserGroups = 143;
constexpr uint32_t kListTestConfigs = 144;
constexpr uint32_t kListReports = 145;
constexpr uint32_t kListWorkbook = 146;
constexpr uint32_t kListFilters = 147;
constexpr uint32_t kListCustomers = 261;

// The View permission that a list window of the kind asks; 0 for no such
// kind.
uint32_t ListViewPermission(uint32_t listKind);
// The View permission of the list window that shows records of the kind
// (persons: users, or customers); 0 for a kind no list shows.
uint32_t KindViewPermission(uint32_t kind, bool customer = false);

// A list window of one record kind. The document refers to it while it is
// open; the window clears that reference (CDBDoc::SetListWindow with null)
// when it closes.
class IListWindow {
public:
    virtual ~IListWindow() = default;

    virtual uint32_t GetListKind() const = 0;
    virtual bool IsVisible() const = 0;
    // Saves the placement under the value name, then destroys the window.
    virtual void SavePlacementAndClose(const std::string& valueName) = 0;

    virtual void AddRecordToList(CDBRecord* record) = 0;
    virtual void RemoveRecordFromList(CDBRecord* record) = 0;
    // resort: sort the shown list again first.
    virtual void Refresh(bool resort) = 0;
    virtual void RedrawList() = 0;
    virtual void FillList(CDBRecordList& table) = 0;
    virtual void SelectRecords(CItemArray& records, bool scroll) = 0;
    // After a new login.
    virtual void ResetView() = 0;
    // After the Options sheet: the default button and the fonts (each kind
    // its own update).
    virtual void UpdateAfterOptions() = 0;
    // Shows an open window on top of the others, where it was.
    virtual void BringForward() {}

    // The defect list only.
    virtual void DeselectAll() {}
    // The records the window shows now (its filter applied); false when it
    // cannot tell (the whole table is searched then).
    virtual bool GetShownRecords(std::vector<CDBRecord*>& records) { return false; }
    virtual void UpdateDefect(CDefect* defect) {}
    // Many changed defects at once (a loop over records).
    virtual void UpdateDefects(const std::vector<CDefect*>& defects)
    {
        for (CDefect* defect : defects)
            UpdateDefect(defect);
    }
    virtual void OnFilterAdded(CDBRecord* filter) {}
    virtual void OnFilterChanged(CDBRecord* filter) {}
    virtual void OnFilterRemoved(CDBRecord* filter) {}
    // The workbook only.
    virtual void AddDefect(CDefect* defect) {}
    virtual void RemoveDefect(CDefect* defect) {}
    virtual void RefreshList(CDBRecord* record) {}
};

class IListWindowService {
public:
    virtual ~IListWindowService() = default;
    // Makes and shows the list window of the kind for the document, with
    // the document's defect list filter for the defect list; none when it
    // cannot be made (the default makes none).
    virtual IListWindow* OpenListWindow(uint32_t listKind, CDBDoc& doc) { return nullptr; }
    // Whether OpenListWindow can make the kind's window; the View commands
    // are disabled while it cannot (the default makes none).
    virtual bool CanOpen(uint32_t listKind) { return false; }
};

// The document's commands whose work belongs to a later subsystem: the
// editors of new records, the set-up of list fields, imports, exports,
// the Pellmar tool, mail templates, Send Mail, release notes, and the
// editors that Go To and Find open. The document checks the permission,
// then hands the command over. A command the service does not offer is
// disabled (the default offers none).
class IDocumentCommandService {
public:
    virtual ~IDocumentCommandService() = default;
    virtual bool Offers(uint32_t commandId) { return false; }
    virtual void Run(uint32_t commandId, CDBDoc& doc) {}
    // Load Pellmar Files: one bug-report file; true when a defect was added.
    virtual bool ImportPellmarFile(CDBDoc& doc, const std::string& path) { return false; }
};

// The application's registered child frames (editors, viewers, previews).
class IChildFrameService {
public:
    virtual ~IChildFrameService() = default;
    virtual void RedrawChildFrames() {}
    virtual void CloseChildFrames() {}
    // Codes 4001-4009 to every registered frame.
    virtual void NotifyChildFrames(uint32_t code, CDBRecord* record) {}
};

// The filter and report tables. The default filter table is the real one
// (filters/); the default report table is a plain table that builds no
// records until the reports layer replaces it.
class IReportService {
public:
    virtual ~IReportService() = default;
    virtual CDBRecordList* CreateFilterTable(CDBDocBase* doc);
    virtual CDBRecordList* CreateReportTable(CDBDocBase* doc);
};

// Delimited text export and import. The exchange windows (ui/exchange/)
// install their own; the default can do neither, and the commands are
// then disabled.
class IExchangeService {
public:
    virtual ~IExchangeService() = default;
    virtual bool CanExport() { return false; }
    // The Export dialog on the given records of the kind (records null:
    // none given; File > Export gives none and the defect kind); a list
    // window also gives the records it shows, which are the kind's records
    // when nothing is selected.
    virtual void Export(CDBDoc& doc, const std::vector<CDBRecord*>* records, uint32_t kind,
                        const std::vector<CDBRecord*>* shown = nullptr) {}
    // The comment export of the defects (null: every defect).
    virtual void ExportComments(CDBDoc& doc, const std::vector<CDBRecord*>* defects) {}
    virtual bool CanImport() { return false; }
    // The Import dialog.
    virtual void Import(CDBDoc& doc) {}
};

IListWindowService& ListWindowService();
void SetListWindowService(IListWindowService* service);  // nullptr restores the default
IChildFrameService& ChildFrameService();
void SetChildFrameService(IChildFrameService* service);
IReportService& ReportService();
void SetReportService(IReportService* service);
IExchangeService& ExchangeService();
void SetExchangeService(IExchangeService* service);  // nullptr restores the default
IDocumentCommandService& DocumentCommandService();
void SetDocumentCommandService(IDocumentCommandService* service);
