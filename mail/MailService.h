// The mail layer's side of the document's mail service: the two queues and
// their files, the sender loop in either thread, the composers, and the
// mail dialogs through the windows' interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "mail/MailFront.h"
#include "mail/MailQueue.h"
#include "mail/MailSender.h"
#include "mail/MailThread.h"

// What the mail windows (ui/mail) offer the service.
class IMailDialogs {
public:
    virtual ~IMailDialogs() = default;
    // The Send Mail dialog, preset with the ids, subject and body; true when
    // the user pressed Send (the results are then in the arguments, the body
    // with CR line ends).
    virtual bool RunSendMail(CDBDoc& doc, std::vector<uint32_t>& recipients, std::string& subject,
                             std::string& body) = 0;
    virtual void RunTemplates(CDBDoc& doc) = 0;
    // Add Mail Recipients: true with the chosen persons' ids on OK.
    virtual bool RunAddRecipients(CDBDoc& doc, std::vector<uint32_t>& chosen) { return false; }
};

// The queue files: an instance that opens a project takes a slot, the
// lowest byte of the lock file "ovmail.lock" that no other instance holds,
// and keeps its queues in that slot's files ("ovmapi.dat" and "ovsmtp.dat"
// for slot 0, "ovmapi-N.dat" and "ovsmtp-N.dat" for slot N), rewritten at
// every change. At the open it also takes over the files of slots nobody
// holds (an instance that ended, however it ended): so no two instances
// send one message, and none writes over another's. A batch puts the
// rewrites of what is queued off to its end; the sender's are put off for
// up to a write interval, and written when its run ends.
class CMailService : public IMailService, private IQueueStore {
public:
    CMailService();
    ~CMailService() override;

    // The dialogs; none: the commands are disabled.
    void SetDialogs(IMailDialogs* dialogs) { m_dialogs = dialogs; }
    // Where the queue files live; empty: the user's state folder.
    void SetQueueFolder(std::string folder);
    std::string QueueFolder() const;

    void StartMailThread() override;
    void StopMailThread() override;
    void WakeMailThread() override;
    bool IsMailThreadRunning() const { return m_thread.IsRunning(); }
    uint32_t MailThreadRuns() const { return m_thread.Runs(); }

    void LoadQueues() override;
    bool SaveQueues(std::string& folder, std::string& error) override;
    void DeleteAllQueued() override;
    void ReleaseQueues() override;
    void BeginMailBatch() override;
    void EndMailBatch() override;
    uint32_t QueuedMessageCount() override;
    bool IsQueueActive(MailQueue queue) override;
    void SetQueueActive(MailQueue queue, bool active) override;
    uint32_t QueuedCount(MailQueue queue) override;
    void SendQueuedMail() override;
    void DeliverQueuedMail() override;

    void NotifyNewDefect(CDBDoc& doc, CDefect& defect) override;
    uint16_t NotifyAssignedUser(CDBDoc& doc, CUser* assigned, CDefect& defect) override;
    void NotifyDefectChanges(CDBDoc& doc, CDefect& defect, const std::string* changes) override;
    void NotifyDefectsMerged(CDBDoc& doc, CDefect& target, const std::string& changes) override;
    void QueueMailAcknowledgement(CDBDoc& doc, CDefect& defect, CUser& reporter, const std::string& sequence,
                                  const std::string& quote) override;
    uint16_t SendNotificationMail(const std::string& subject, const std::string& body,
                                  const std::vector<CUser*>& persons, const CUser* sender,
                                  std::vector<CUser*>* notSent) override;

    bool CanSendMail() override { return m_dialogs != nullptr; }
    void SendMail(CDBDoc& doc, const std::vector<uint32_t>& recipients, const std::string& subject,
                  const std::string& body) override;
    void SendQuotingMail(CDBDoc& doc, const std::vector<uint32_t>& recipients, const std::string& subject,
                         const std::string& body, const std::vector<uint32_t>& quotedDefects) override;
    bool CanEditTemplates() override { return m_dialogs != nullptr; }
    bool CanChooseRecipients() override { return m_dialogs != nullptr; }
    bool ChooseRecipients(CDBDoc& doc, std::vector<uint32_t>& chosen) override
    {
        return m_dialogs && m_dialogs->RunAddRecipients(doc, chosen);
    }
    void EditTemplates(CDBDoc& doc) override;

    // The slot's file of a queue.
    std::string SlotPath(const CMailQueue& queue, uint32_t slot) const;
    static constexpr uint32_t kSlots = 64;
    // The longest a sent message stays in its file while the sender runs.
    void SetWriteInterval(std::chrono::milliseconds interval);

private:
    CMailQueue& Queue(MailQueue queue);
    // Reads the slot's file into the queue; true when it was there.
    bool LoadQueue(CMailQueue& queue, uint32_t slot);
    // Takes a slot, keeping the one held; false when none could be had.
    bool TakeSlot(std::string& error);
    // Writes the queue to the slot's file (none when it holds nothing).
    bool WriteQueue(CMailQueue& queue, uint32_t slot, std::string& error);
    void QueueChanged(CMailQueue& queue, bool mayWait) override;
    void QueueSettle(CMailQueue& queue) override;
    // With m_fileLock held: writes the queue's file and clears what was put off.
    void WriteOwn(CMailQueue& queue);
    void SettleAll();

    IMailDialogs* m_dialogs = nullptr;
    std::string m_folder;
    // Held while a queue file is written, so that files are renamed in the
    // order their contents were taken.
    std::mutex m_fileLock;
    int m_lockFd = -1;
    int m_slot = -1;  // the slot held; -1: the queues live in memory alone
    // Under m_fileLock: batches held, and per queue (MAPI, SMTP) a change
    // not yet in the file and when the file was last written.
    int m_batches = 0;
    bool m_pending[2] = {false, false};
    std::chrono::steady_clock::time_point m_written[2];
    std::chrono::milliseconds m_interval{1000};
    CMailRequests m_requests;
    CMailSender m_sender;
    CMailThread m_thread;
};
