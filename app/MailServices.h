// What the program asks of the mail work: the two outgoing queues and
// their pause switches, the background sender, the composers and the
// imports. The mail layer (mail/) installs its own at start-up; until then
// the default keeps the pause flags, queues nothing and opens no dialog, so
// the document and the application run alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;
class CDefect;
class CUser;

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
    // both queues active (or as the files say); from then on the files
    // follow every change of the queues.
    virtual void LoadQueues() {}
    // Writes both non-empty queues to their files (MAPI first) and lets go
    // of them; false with the folder and the system's error when one could
    // not be written.
    virtual bool SaveQueues(std::string& folder, std::string& error) { return true; }
    // Empties both queues, and their files unless SaveQueues wrote them
    // last or the queues were let go.
    virtual void DeleteAllQueued() {}
    // Lets go of the queue files as they are (the project closes): later
    // changes stay in memory.
    virtual void ReleaseQueues() {}
    // While a batch is held (CMailBatch) what is queued goes to the files
    // once, when the last batch ends.
    virtual void BeginMailBatch() {}
    virtual void EndMailBatch() {}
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
    // The merge's notice (changes names the merged defects) about the kept one.
    virtual void NotifyDefectsMerged(CDBDoc& doc, CDefect& target, const std::string& changes) {}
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
    // The same for a body that quotes defects (their ids): what the user
    // sends is a copy out of them, handed out only while every one is
    // still there and may be seen as the file holds it then.
    virtual void SendQuotingMail(CDBDoc& doc, const std::vector<uint32_t>& recipients, const std::string& subject,
                                 const std::string& body, const std::vector<uint32_t>& quotedDefects)
    {
        SendMail(doc, recipients, subject, body);
    }
    // The Add Mail Recipients dialog: true with the persons chosen (ids)
    // on OK. false on Cancel and when there is no dialog.
    virtual bool CanChooseRecipients() { return false; }
    virtual bool ChooseRecipients(CDBDoc& doc, std::vector<uint32_t>& chosen) { return false; }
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
    // The default runs the installed folder import (SetPellmarFolderImport).
    virtual uint32_t ImportPellmarFolder(CDBDoc& doc, const std::string& source, const std::string& destination,
                                         uint16_t afterImport);

private:
    bool m_active[2] = {true, true};
};

IMailService& MailService();
void SetMailService(IMailService* service);  // nullptr restores the default

// Held by a command that queues many messages at once (an import, a
// numbering, a bulk action), so that the queue files are rewritten once
// rather than at each message. End it before delivering what was queued.
class CMailBatch {
public:
    CMailBatch() : m_service(&MailService()) { m_service->BeginMailBatch(); }
    ~CMailBatch() { End(); }
    CMailBatch(const CMailBatch&) = delete;
    CMailBatch& operator=(const CMailBatch&) = delete;
    void End()
    {
        if (m_service)
            m_service->EndMailBatch();
        m_service = nullptr;
    }

private:
    IMailService* m_service;
};
// The mail layer's POP3 import, installed at start-up; none imports nothing.
using Pop3ImportFunc = uint32_t (*)(CDBDoc& doc, const std::string& server, const std::string& account,
                                    const std::string& password);
void SetPop3Import(Pop3ImportFunc import);
bool HasPop3Import();
// The exchange layer's import of the watched Pellmar folder; none imports nothing.
using PellmarFolderImportFunc = uint32_t (*)(CDBDoc& doc, const std::string& source,
                                             const std::string& destination, uint16_t afterImport);
void SetPellmarFolderImport(PellmarFolderImportFunc import);
bool HasPellmarFolderImport();
