// The mail service with the POP3 import: wraps the installed mail service
// (the queues and the sender) and answers ImportPop3Mail itself.
#pragma once

#include "app/DocumentServices.h"

class CMailImportService : public IMailService {
public:
    // inner: the service every other call goes to; it must outlive this one.
    explicit CMailImportService(IMailService& inner) : m_inner(inner) {}

    void StartMailThread() override { m_inner.StartMailThread(); }
    void StopMailThread() override { m_inner.StopMailThread(); }
    void WakeMailThread() override { m_inner.WakeMailThread(); }
    void LoadQueues() override { m_inner.LoadQueues(); }
    void SaveQueues() override { m_inner.SaveQueues(); }
    void DeleteAllQueued() override { m_inner.DeleteAllQueued(); }
    uint32_t QueuedMessageCount() override { return m_inner.QueuedMessageCount(); }
    void SendQueuedMail(bool interactive) override { m_inner.SendQueuedMail(interactive); }
    void QueueMailAcknowledgement(CDBDoc& doc, CDefect& defect, CUser& reporter, const std::string& sequence,
                                  const std::string& quote) override
    {
        m_inner.QueueMailAcknowledgement(doc, defect, reporter, sequence, quote);
    }
    uint32_t ImportPellmarFolder(CDBDoc& doc, const std::string& source, const std::string& destination,
                                 uint16_t afterImport) override
    {
        return m_inner.ImportPellmarFolder(doc, source, destination, afterImport);
    }

    uint32_t ImportPop3Mail(CDBDoc& doc, const std::string& server, const std::string& account,
                            const std::string& password) override;

private:
    IMailService& m_inner;
};
