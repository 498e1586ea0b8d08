#include "mail/MailService.h"

#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "app/MailServices.h"
#include "app/Security.h"
#include "mail/MailQueue.h"
#include "mail/MailTemplates.h"
#include "mail/Notifications.h"
#include "mail/QueueBytes.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFiles.h"
#include "platform/UserInterface.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

CMailPrefs MailPrefs() { return gAppPrefs ? gAppPrefs->GetMailPrefs() : CMailPrefs(); }

// A damaged file is kept beside under a name not yet taken.
std::string SetAside(const std::string& path)
{
    for (int i = 1; i < 1000; ++i) {
        const std::string aside = path + ".damaged" + (i > 1 ? "." + std::to_string(i) : std::string());
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

}  // namespace

CMailService::CMailService()
    : m_sender(MapiQueue(), SmtpQueue()),
      m_thread([this] { m_sender.SendQueuedMail(false, MailPrefs(), &m_requests); },
               [] { return MapiQueue().HasWork() || SmtpQueue().HasWork(); })
{
}

CMailService::~CMailService() { StopMailThread(); }

std::string CMailService::QueueFolder() const { return m_folder.empty() ? UserStateFolder() : m_folder; }

CMailQueue& CMailService::Queue(MailQueue queue) { return queue == kMapiQueue ? MapiQueue() : SmtpQueue(); }

void CMailService::StartMailThread()
{
    m_requests.Reset();
    m_sender.Restart();
    m_thread.Start();
}

void CMailService::StopMailThread()
{
    // A box the thread waits for is answered at once and a send in flight
    // fails, so the join does not wait on the user or the network.
    m_thread.Stop([this] {
        m_sender.MarkStopping();
        m_requests.Cancel();
        m_sender.ShutDownTransports();
    });
    m_requests.Reset();
    m_sender.Restart();
}

void CMailService::WakeMailThread() { m_thread.Wake(); }

void CMailService::LoadQueue(CMailQueue& queue)
{
    queue.SetActive(true);
    const std::string path = PathJoin(QueueFolder(), queue.GetFileName());
    std::string error;
    int fd = -1;
    uint64_t size = 0;
    const PrivateRead opened = OpenPrivateFile(path, fd, size, error);
    if (opened == PrivateRead::missing)
        return;
    bool whole = false;
    if (opened == PrivateRead::ok) {
        CQueueReader in(fd, size);
        whole = queue.Read(in);
        ::close(fd);
    }
    if (whole) {
        FileSystem().Remove(path);
        return;
    }
    // Never deleted: what could not be read may still be worth having.
    const std::string aside = SetAside(path);
    UI().Warning("The mail queue file " + path + " could not be read whole" +
                 (opened == PrivateRead::failed ? " (" + error + ")" : std::string()) +
                 ". The messages before the damage were loaded" +
                 (aside.empty() ? "." : "; the file was kept as " + aside + "."));
}

void CMailService::LoadQueues()
{
    ForgetToldSenderAddresses();
    LoadQueue(MapiQueue());
    LoadQueue(SmtpQueue());
    // The thread may have started before the files were read.
    WakeMailThread();
}

bool CMailService::SaveQueues(std::string& folder, std::string& error)
{
    folder = QueueFolder();
    for (CMailQueue* queue : {&MapiQueue(), &SmtpQueue()}) {
        if (queue->GetCount() == 0)
            continue;
        std::vector<uint8_t> bytes;
        if (!queue->Write(bytes)) {
            error = "more than 65535 messages or recipients";
            return false;
        }
        if (!WritePrivateFile(PathJoin(folder, queue->GetFileName()), bytes, error))
            return false;
    }
    return true;
}

void CMailService::DeleteAllQueued()
{
    MapiQueue().DeleteAll();
    SmtpQueue().DeleteAll();
}

uint32_t CMailService::QueuedMessageCount() { return MapiQueue().GetCount() + SmtpQueue().GetCount(); }
bool CMailService::IsQueueActive(MailQueue queue) { return Queue(queue).IsActive(); }
void CMailService::SetQueueActive(MailQueue queue, bool active) { Queue(queue).SetActive(active); }
uint32_t CMailService::QueuedCount(MailQueue queue) { return Queue(queue).GetCount(); }

void CMailService::SendQueuedMail()
{
    // While the thread runs, only it sends.
    if (m_thread.IsRunning())
        m_thread.Wake();
    else
        m_sender.SendQueuedMail(true, MailPrefs(), nullptr);
}

void CMailService::DeliverQueuedMail()
{
    if (gAppPrefs && gAppPrefs->m_backgroundMail == 1 && m_thread.IsRunning())
        WakeMailThread();
    else
        SendQueuedMail();
}

void CMailService::NotifyNewDefect(CDBDoc& doc, CDefect& defect) { ::NotifyNewDefect(doc, defect); }

uint16_t CMailService::NotifyAssignedUser(CDBDoc& doc, CUser* assigned, CDefect& defect)
{
    return ::NotifyAssignedUser(doc, assigned, defect);
}

void CMailService::NotifyDefectChanges(CDBDoc& doc, CDefect& defect, const std::string* changes)
{
    ::NotifyDefectChanges(doc, defect, changes);
}

void CMailService::NotifyDefectsMerged(CDBDoc& doc, CDefect& target, const std::string& changes)
{
    ::NotifyDefectsMerged(doc, target, changes);
}

void CMailService::QueueMailAcknowledgement(CDBDoc& doc, CDefect& defect, CUser& reporter,
                                            const std::string& sequence, const std::string& quote)
{
    TemplateMarkers markers;
    markers.reference = &sequence;
    markers.mail = &quote;
    const ComposedMail mail = ComposeTemplateMail(doc, kTemplateAcknowledgement, &defect, markers);
    ::SendNotificationMail(mail.subject, mail.body, {&reporter}, doc.GetCurrentUser(), nullptr);
}

uint16_t CMailService::SendNotificationMail(const std::string& subject, const std::string& body,
                                            const std::vector<CUser*>& persons, const CUser* sender,
                                            std::vector<CUser*>* notSent)
{
    return ::SendNotificationMail(subject, body, persons, sender, notSent);
}

void CMailService::SendMail(CDBDoc& doc, const std::vector<uint32_t>& recipients, const std::string& subject,
                            const std::string& body)
{
    if (!m_dialogs)
        return;
    std::vector<uint32_t> ids = recipients;
    std::string text = subject;
    std::string message = body;
    if (!m_dialogs->RunSendMail(doc, ids, text, message))
        return;
    std::vector<CUser*> persons;
    if (CUserTable* table = doc.GetUserTable())
        for (uint32_t id : ids)
            if (auto* person = dynamic_cast<CUser*>(table->FindById(id)))
                persons.push_back(person);
    const CUser* me = doc.GetSecurity() ? doc.GetSecurity()->GetCurrentUser() : nullptr;
    ::SendNotificationMail(text, message, persons, me, nullptr);
    DeliverQueuedMail();
}

void CMailService::EditTemplates(CDBDoc& doc)
{
    if (m_dialogs)
        m_dialogs->RunTemplates(doc);
}
