// The sender loop: empties the MAPI queue, then the SMTP queue, through the
// installed transports, asking the user when a send fails.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "app/AppPrefs.h"

class CMailQueue;
class CMailRequests;
class IMapiSession;
class ISmtpClient;

class CMailSender {
public:
    CMailSender(CMailQueue& mapi, CMailQueue& smtp) : m_mapi(mapi), m_smtp(smtp) {}

    // Interactive: in the UI thread, with a status box and the boxes shown
    // at once. Otherwise in the mail thread: the boxes go through requests
    // and the status bar's mail icon shows the run.
    void SendQueuedMail(bool interactive, const CMailPrefs& prefs, CMailRequests* requests);

    // From another thread while the mail thread stops: the run ends after
    // the message in flight, which goes back to the head of its queue, and
    // no queue is paused for it. Marked before any request is cancelled, so
    // that a cancelled answer is never taken for the user's.
    void MarkStopping() { m_stopping = true; }
    // Then the transport in use is shut down, so a blocked call returns.
    void ShutDownTransports();
    void Restart() { m_stopping = false; }
    bool IsStopping() const { return m_stopping; }

private:
    class CRun;
    void SendMapi(CRun& run, const CMailPrefs& prefs);
    void SendSmtp(CRun& run, const CMailPrefs& prefs);

    CMailQueue& m_mapi;
    CMailQueue& m_smtp;
    std::atomic<bool> m_stopping{false};
    // The transports in use, for Stop to shut them down.
    std::mutex m_transportLock;
    IMapiSession* m_session = nullptr;
    ISmtpClient* m_client = nullptr;
};
