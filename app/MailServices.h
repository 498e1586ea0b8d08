// What the program asks of the mail work: the two outgoing queues, the
// background sender and the imports (for the document), and the queues'
// pause switches (for the Mail menu). The mail layer installs its own at
// start-up; until then the defaults below keep the switches and send and
// import nothing, so the document and the application run alone.
#pragma once

#include <cstdint>
#include <string>

class CDBDoc;

// The two outgoing mail queues, the background sender and the imports.
class IMailService {
public:
    virtual ~IMailService() = default;
    virtual void StartMailThread() {}
    virtual void StopMailThread() {}
    virtual void WakeMailThread() {}
    // Loads "ovmapi.dat" and "ovsmtp.dat" into the two queues.
    virtual void LoadQueues() {}
    // Writes both queues to their files (MAPI first).
    virtual void SaveQueues() {}
    virtual void DeleteAllQueued() {}
    virtual uint32_t QueuedMessageCount() { return 0; }
    // Number of defects imported; reports its own failures.
    virtual uint32_t ImportPop3Mail(CDBDoc& doc, const std::string& server, const std::string& account,
                                    const std::string& password)
    {
        return 0;
    }
    virtual uint32_t ImportPellmarFolder(CDBDoc& doc, const std::string& source, const std::string& destination,
                                         uint16_t afterImport)
    {
        return 0;
    }
};

IMailService& MailService();
void SetMailService(IMailService* service);  // nullptr restores the default

// The two outgoing mail queues as far as the Mail menu switches them. The
// mail layer installs its own; the default keeps the flags and no mail.
enum MailQueue : int { kMapiQueue = 0, kSmtpQueue = 1 };
class IMailQueueSwitches {
public:
    virtual ~IMailQueueSwitches() = default;
    virtual bool IsQueueActive(MailQueue queue) { return m_active[queue]; }
    virtual void SetQueueActive(MailQueue queue, bool active) { m_active[queue] = active; }
    virtual uint32_t QueuedCount(MailQueue queue) { return 0; }
    // Sends the queue's mail at once in this thread.
    virtual void SendQueuedMail(MailQueue queue) {}

private:
    bool m_active[2] = {true, true};
};
IMailQueueSwitches& MailQueueSwitches();
void SetMailQueueSwitches(IMailQueueSwitches* switches);  // nullptr: the default
