// What the project document needs of the list windows, the editors, the
// filters and reports, and the mail work. The windows, reports and mail
// layers install their own services at start-up; until then the defaults
// below do nothing (and open no window), so the document runs and tests
// alone. app/RecordingServices.h records the calls for tests.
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

// A list window of one record kind. The document refers to it while it is
// open; the window clears that reference (CDBDoc::SetListWindow with null)
// when it closes.
class IListWindow {
public:
    virtual ~IListWindow() = default;

    virtual uint32_t GetListKind() const = 0;
    virtual bool IsVisible() const = 0;
    // Hides without closing.
    virtual void Hide() = 0;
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

// The two outgoing mail queues, the background sender, the composers and
// the imports. The mail layer (mail/) installs its own; the default keeps
// the pause flags, queues nothing and opens no dialog.
enum MailQueue : int { kMapiQueue = 0, kSmtpQueue = 1 };

class IMailService {
public:
    virtual ~IMailService() = default;

    // The background thread.
    virtual void StartMailThread() {}
    // Cancels a box the thread is waiting for (its message goes back to the
    // head, the queue stays active), then ends the thread.
    virtual void StopMailThread() {}
    virtual void WakeMailThread() {}

    // The queues. LoadQueues reads "ovmapi.dat" and "ovsmtp.dat" and makes
    // both queues active (or as the files say).
    virtual void LoadQueues() {}
    // Writes both non-empty queues to their files (MAPI first); false with
    // the folder and the system's error when one could not be written.
    virtual bool SaveQueues(std::string& folder, std::string& error) { return true; }
    virtual void DeleteAllQueued() {}
    virtual uint32_t QueuedMessageCount() { return 0; }
    virtual bool IsQueueActive(MailQueue queue) { return m_active[queue]; }
    virtual void SetQueueActive(MailQueue queue, bool active) { m_active[queue] = active; }
    virtual uint32_t QueuedCount(MailQueue queue) { return 0; }
    // Sends what both queues hold at once in this thread, with a status box.
    virtual void SendQueuedMail() {}
    // The step after queueing: wakes the thread when mail is sent in the
    // background, else sends at once.
    virtual void DeliverQueuedMail() {}

    // The composers; they queue and leave the sending step to the caller.
    virtual void NotifyNewDefect(CDBDoc& doc, CDefect& defect) {}
    // 0 when nothing was sent, else SendNotificationMail's result.
    virtual uint16_t NotifyAssignedUser(CDBDoc& doc, CUser* assigned, CDefect& defect) { return 0; }
    // changes (may be null) stands for %CHNG%.
    virtual void NotifyDefectChanges(CDBDoc& doc, CDefect& defect, const std::string* changes) {}
    // 0 queued for everybody, 1 no transport enabled, 2 someone not mailed
    // (on notSent when given).
    virtual uint16_t SendNotificationMail(const std::string& subject, const std::string& body,
                                          const std::vector<CUser*>& persons, const CUser* sender,
                                          std::vector<CUser*>* notSent)
    {
        return 1;
    }

    // The Send Mail dialog with the given recipients (person ids), subject
    // and body; what the user sends is queued and delivered. false when
    // there is no dialog (the command is then disabled).
    virtual bool CanSendMail() { return false; }
    virtual void SendMail(CDBDoc& doc, const std::vector<uint32_t>& recipients, const std::string& subject,
                          const std::string& body)
    {
    }
    // The E-Mail Message Templates dialog.
    virtual bool CanEditTemplates() { return false; }
    virtual void EditTemplates(CDBDoc& doc) {}

    // Queues the "E-Mail Acknowledgement" to the reporter of a defect made
    // from a mail; sequence replaces "%SEQN%" and quote "%MAIL%" in its body.
    virtual void QueueMailAcknowledgement(CDBDoc& doc, CDefect& defect, CUser& reporter,
                                          const std::string& sequence, const std::string& quote)
    {
    }
    // Number of defects imported; reports its own failures. The default
    // runs the installed POP3 import (SetPop3Import).
    virtual uint32_t ImportPop3Mail(CDBDoc& doc, const std::string& server, const std::string& account,
                                    const std::string& password);
    virtual uint32_t ImportPellmarFolder(CDBDoc& doc, const std::string& source, const std::string& destination,
                                         uint16_t afterImport)
    {
        return 0;
    }

private:
    bool m_active[2] = {true, true};
};

IListWindowService& ListWindowService();
void SetListWindowService(IListWindowService* service);  // nullptr restores the default
IChildFrameService& ChildFrameService();
void SetChildFrameService(IChildFrameService* service);
IReportService& ReportService();
void SetReportService(IReportService* service);
IDocumentCommandService& DocumentCommandService();
void SetDocumentCommandService(IDocumentCommandService* service);
IMailService& MailService();
void SetMailService(IMailService* service);
// The mail layer's POP3 import, installed at start-up; none imports nothing.
using Pop3ImportFunc = uint32_t (*)(CDBDoc& doc, const std::string& server, const std::string& account,
                                    const std::string& password);
void SetPop3Import(Pop3ImportFunc import);
