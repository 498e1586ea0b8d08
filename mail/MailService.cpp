#include "mail/MailService.h"

#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/MailServices.h"
#include "app/Security.h"
#include "app/WriteGate.h"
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
#include <filesystem>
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

CMailService::~CMailService()
{
    StopMailThread();
    ReleaseQueues();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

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

std::string CMailService::SlotPath(const CMailQueue& queue, uint32_t slot) const
{
    std::string name = queue.GetFileName();
    if (slot > 0) {
        const size_t dot = name.rfind('.');
        name.insert(dot == std::string::npos ? name.size() : dot, "-" + std::to_string(slot));
    }
    return PathJoin(QueueFolder(), name);
}

void CMailService::SetQueueFolder(std::string folder)
{
    // The slot held is one of the old folder's.
    ReleaseQueues();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    m_folder = std::move(folder);
}

bool CMailService::TakeSlot(std::string& error)
{
    if (m_slot >= 0)
        return true;
    if (m_lockFd < 0) {
        m_lockFd = OpenPrivateLockFile(PathJoin(QueueFolder(), "ovmail.lock"), error);
        if (m_lockFd < 0)
            return false;
    }
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        if (TryLockByte(m_lockFd, slot)) {
            m_slot = int(slot);
            return true;
        }
    error = "every slot of ovmail.lock is held, or the file system refuses locks";
    return false;
}

bool CMailService::LoadQueue(CMailQueue& queue, uint32_t slot)
{
    const std::string path = SlotPath(queue, slot);
    std::string error;
    int fd = -1;
    uint64_t size = 0;
    const PrivateRead opened = OpenPrivateFile(path, fd, size, error);
    if (opened == PrivateRead::missing)
        return false;
    bool whole = false;
    if (opened == PrivateRead::ok) {
        CQueueReader in(fd, size);
        whole = queue.Read(in);
        ::close(fd);
    }
    if (whole)
        return true;
    // Never deleted: what could not be read may still be worth having.
    const std::string aside = SetAside(path);
    UI().Warning("The mail queue file " + path + " could not be read whole" +
                 (opened == PrivateRead::failed ? " (" + error + ")" : std::string()) +
                 ". The messages before the damage were loaded" +
                 (aside.empty() ? "." : "; the file was kept as " + aside + "."));
    return true;
}

void CMailService::LoadQueues()
{
    ForgetToldSenderAddresses();
    std::lock_guard lock(m_fileLock);
    CMailQueue* queues[] = {&MapiQueue(), &SmtpQueue()};
    std::string error;
    if (!TakeSlot(error)) {
        // No slot: the queues are read and kept in memory as they were
        // before files followed them, saved at the close.
        for (CMailQueue* queue : queues) {
            queue->SetActive(true);
            if (LoadQueue(*queue, 0))
                (void)FileSystem().Remove(SlotPath(*queue, 0));  // read whole or set aside: in memory now
        }
        WakeMailThread();
        return;
    }
    const uint32_t own = uint32_t(m_slot);
    bool rewrite[2] = {false, false};
    bool flagRead[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        // Quiet while the files are read: nothing is written half way.
        queues[i]->SetStore(nullptr);
        queues[i]->SetActive(true);
        // The slot's file holds what the queue held at its last change:
        // it replaces what memory holds.
        const uint32_t before = queues[i]->GetCount();
        CMailQueue read(queues[i]->GetFileName());
        read.SetActive(true);
        if (LoadQueue(read, own)) {
            std::vector<uint8_t> bytes;
            if (read.Write(bytes)) {
                queues[i]->Forget();
                (void)queues[i]->Read(bytes);  // bytes just written from a queue
                flagRead[i] = true;
            }
            // Set aside: what was read goes to a new file.
            rewrite[i] = read.GetCount() > 0 && !std::filesystem::exists(SlotPath(read, own));
        } else {
            rewrite[i] = before > 0;
        }
    }
    // The slots nobody holds: their instances ended with mail queued.
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (slot == own)
            continue;
        bool any = false;
        for (CMailQueue* queue : queues) {
            std::error_code ec;
            any = any || std::filesystem::symlink_status(SlotPath(*queue, slot), ec).type() !=
                             std::filesystem::file_type::not_found;
        }
        if (!any || !TryLockByte(m_lockFd, slot))
            continue;
        bool written = true;
        std::vector<std::string> taken;
        for (int i = 0; i < 2; ++i) {
            CMailQueue read(queues[i]->GetFileName());
            read.SetActive(true);
            if (!LoadQueue(read, slot))
                continue;
            taken.push_back(SlotPath(read, slot));
            std::vector<uint8_t> bytes;
            if (read.GetCount() > 0 && read.Write(bytes)) {
                const bool active = queues[i]->IsActive();
                (void)queues[i]->Read(bytes);  // appended after this slot's own
                if (flagRead[i])
                    queues[i]->SetActive(active);
                flagRead[i] = true;
            }
            // Off the other slot only once they are in this one's file.
            written = WriteQueue(*queues[i], own, error) && written;
            rewrite[i] = false;
        }
        if (written)
            for (const std::string& path : taken)
                if (std::filesystem::exists(path))
                    (void)FileSystem().Remove(path);  // its messages are in this slot's file now
        UnlockByte(m_lockFd, slot);
    }
    for (int i = 0; i < 2; ++i) {
        if (rewrite[i])
            (void)WriteQueue(*queues[i], own, error);  // told at the close, where SaveQueues writes again
        queues[i]->SetStore(this);
    }
    // The thread may have started before the files were read.
    WakeMailThread();
}

bool CMailService::WriteQueue(CMailQueue& queue, uint32_t slot, std::string& error)
{
    const std::string path = SlotPath(queue, slot);
    if (queue.GetFileCount() == 0) {
        // Nothing queued: no file, as a first start has none.
        if (std::filesystem::exists(path) || std::filesystem::is_symlink(path))
            (void)FileSystem().Remove(path);  // a file left holds only what was sent, once more
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!queue.Write(bytes)) {
        error = "more than 65535 messages or recipients";
        return false;
    }
    return WritePrivateFile(path, bytes, error);
}

namespace {
int QueueIndex(const CMailQueue& queue) { return &queue == &MapiQueue() ? 0 : 1; }
}  // namespace

void CMailService::WriteOwn(CMailQueue& queue)
{
    const int i = QueueIndex(queue);
    m_pending[i] = false;
    m_written[i] = std::chrono::steady_clock::now();
    std::string error;
    (void)WriteQueue(queue, uint32_t(m_slot), error);  // told at the close, where SaveQueues writes again
}

void CMailService::QueueChanged(CMailQueue& queue, bool mayWait)
{
    std::lock_guard lock(m_fileLock);
    if (m_slot < 0)
        return;
    const int i = QueueIndex(queue);
    // A batch's queuing waits for its end; a send waits for the interval
    // or the run's end.
    const bool wait = mayWait ? std::chrono::steady_clock::now() - m_written[i] < m_interval : m_batches > 0;
    if (wait) {
        m_pending[i] = true;
        return;
    }
    WriteOwn(queue);
}

void CMailService::QueueSettle(CMailQueue& queue)
{
    std::lock_guard lock(m_fileLock);
    if (m_slot >= 0 && m_pending[QueueIndex(queue)])
        WriteOwn(queue);
}

void CMailService::SettleAll()
{
    if (m_slot < 0)
        return;
    for (CMailQueue* queue : {&MapiQueue(), &SmtpQueue()})
        if (m_pending[QueueIndex(*queue)])
            WriteOwn(*queue);
}

void CMailService::BeginMailBatch()
{
    std::lock_guard lock(m_fileLock);
    ++m_batches;
}

void CMailService::EndMailBatch()
{
    std::lock_guard lock(m_fileLock);
    if (m_batches > 0 && --m_batches == 0)
        SettleAll();
}

void CMailService::SetWriteInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_fileLock);
    m_interval = interval;
}

bool CMailService::SaveQueues(std::string& folder, std::string& error)
{
    folder = QueueFolder();
    std::lock_guard lock(m_fileLock);
    const bool held = m_slot >= 0;
    if (!TakeSlot(error))
        return false;
    for (CMailQueue* queue : {&MapiQueue(), &SmtpQueue()}) {
        // An emptied queue whose file still holds what was sent is written too.
        if (queue->GetFileCount() == 0 && !(held && m_pending[QueueIndex(*queue)]))
            continue;
        m_pending[QueueIndex(*queue)] = false;
        if (!WriteQueue(*queue, uint32_t(m_slot), error)) {
            if (!held) {
                UnlockByte(m_lockFd, uint32_t(m_slot));
                m_slot = -1;
            }
            return false;
        }
    }
    // The files hold the queues: they are let go as they are.
    for (CMailQueue* queue : {&MapiQueue(), &SmtpQueue()})
        queue->SetStore(nullptr);
    UnlockByte(m_lockFd, uint32_t(m_slot));
    m_slot = -1;
    return true;
}

void CMailService::ReleaseQueues()
{
    std::lock_guard lock(m_fileLock);
    // What was put off goes to the files before they are let go.
    SettleAll();
    for (CMailQueue* queue : {&MapiQueue(), &SmtpQueue()})
        queue->SetStore(nullptr);
    if (m_slot >= 0)
        UnlockByte(m_lockFd, uint32_t(m_slot));
    m_slot = -1;
}

void CMailService::DeleteAllQueued()
{
    // Held: through the store, the files follow.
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
    SendQuotingMail(doc, recipients, subject, body, {});
}

void CMailService::SendQuotingMail(CDBDoc& doc, const std::vector<uint32_t>& recipients, const std::string& subject,
                                   const std::string& body, const std::vector<uint32_t>& quotedDefects)
{
    if (!m_dialogs)
        return;
    std::vector<uint32_t> ids = recipients;
    std::string text = subject;
    std::string message = body;
    if (!m_dialogs->RunSendMail(doc, ids, text, message))
        return;
    {
        // The quoted defects as the file holds them once the user answered.
        CPermittedAct act(doc, kPermViewDefects);
        if (!quotedDefects.empty() && !act.PassQuoting(kKindDefect, quotedDefects, "The mail was not sent."))
            return;
        std::vector<CUser*> persons;
        if (CUserTable* table = doc.GetUserTable())
            for (uint32_t id : ids)
                if (auto* person = dynamic_cast<CUser*>(table->FindById(id)))
                    persons.push_back(person);
        const CUser* me = doc.GetSecurity() ? doc.GetSecurity()->GetCurrentUser() : nullptr;
        ::SendNotificationMail(text, message, persons, me, nullptr);
    }
    DeliverQueuedMail();
}

void CMailService::EditTemplates(CDBDoc& doc)
{
    if (m_dialogs)
        m_dialogs->RunTemplates(doc);
}
