#include "mail/MailSender.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "app/MailServices.h"
#include "mail/MailFront.h"
#include "mail/MailQueue.h"
#include "mail/MailTransport.h"
#include "platform/LongWork.h"
#include "platform/UserInterface.h"

namespace {

// For an SMTP host given without ":port".
constexpr uint16_t kSmtpPort = 25;

std::string Format(const char* format, uint32_t a, uint32_t b = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, unsigned(a), unsigned(b));
    return text;
}

}  // namespace

// One run of the loop: where its boxes and texts go.
class CMailSender::CRun : public IMailWarnings {
public:
    CRun(CMailSender& sender, bool interactive, CMailRequests* requests)
        : m_sender(sender), m_interactive(interactive), m_requests(requests)
    {
    }
    ~CRun() override { CloseStatus(); }

    bool Interactive() const { return m_interactive; }
    // The texts go to the status line from here on: no box blocks the
    // window while the run waits for a server.
    void UseStatusLine() { m_onLine = true; }
    const std::string& LastStatus() const { return m_lastStatus; }
    // A close stopped the run: it asks nothing more and pauses no queue.
    void Stop() { m_stopped = true; }
    bool Stopped() const { return m_stopped || m_sender.IsStopping(); }

    void Status(const std::string& text)
    {
        if (!m_interactive)
            return;
        m_lastStatus = text;
        if (m_onLine)
            UI().SetStatusText(text);
        else if (m_box)
            UI().SetStatusBoxText(m_box, text);
        else
            m_box = UI().CreateStatusBox(text);
    }
    void CloseStatus()
    {
        if (m_box)
            UI().DestroyStatusBox(m_box);
        m_box = 0;
    }
    int Error(const std::string& text, bool offerDelete, bool offerTryAgain)
    {
        if (Stopped())
            return kMailStopSending;
        if (m_interactive || !m_requests)
            return MailFront().MailErrorBox(text, offerDelete, true, offerTryAgain);
        return m_requests->Ask(
            [text, offerDelete, offerTryAgain](IMailFront& front) {
                return front.MailErrorBox(text, offerDelete, true, offerTryAgain);
            },
            kMailStopSending);
    }
    void Warning(const std::string& text) override
    {
        if (Stopped())
            return;
        if (m_interactive || !m_requests) {
            MailFront().Warning(text);
            return;
        }
        m_requests->Ask(
            [text](IMailFront& front) {
                front.Warning(text);
                return 0;
            },
            0);
    }
    // Stop Sending pauses the queue, unless the thread is stopping: then the
    // queue stays as it was, to be sent at the next start.
    void StopQueue(CMailQueue& queue)
    {
        if (!Stopped())
            queue.SetActive(false);
    }

private:
    CMailSender& m_sender;
    bool m_interactive;
    CMailRequests* m_requests;
    StatusBoxId m_box = 0;
    bool m_onLine = false;
    bool m_stopped = false;
    std::string m_lastStatus;
};

void CMailSender::ShutDownTransports()
{
    std::lock_guard lock(m_transportLock);
    if (m_session)
        m_session->ShutDown();
    if (m_client)
        m_client->ShutDown();
}

void CMailSender::SendQueuedMail(bool interactive, const CMailPrefs& prefs, CMailRequests* requests)
{
    CRun run(*this, interactive, requests);
    if (!interactive)
        MailFront().SetMailStatusIcon(1);
    if (m_mapi.HasWork() && prefs.m_enableMAPI != 0 && !IsStopping())
        SendMapi(run, prefs);
    if (m_smtp.HasWork() && prefs.m_enableSMTP != 0 && !IsStopping())
        SendSmtp(run, prefs);
    if (!interactive)
        MailFront().SetMailStatusIcon(0);
}

// Takes message after message; send answers how each went. The k-th
// message taken shows k of the count at the start; one put back by Try
// Again keeps its number. Try Again is offered unless sending the message
// again cannot succeed.
template <typename SendOne>
static void SendMessages(CMailQueue& queue, const char* progress, SendOne send,
                         std::function<void(const std::string&)> status, std::function<int(bool)> ask,
                         std::function<bool()> stopping, std::function<void()> pause)
{
    const uint32_t count = queue.GetCount();
    uint32_t number = 0;
    bool retry = false;
    while (!stopping()) {
        std::unique_ptr<CMailMessage> message = queue.TakeFirst();
        if (!message)
            break;
        if (!retry)
            ++number;
        retry = false;
        status(Format(progress, number, count));
        const MailSendResult result = send(*message);
        if (result == MailSendResult::sent) {
            queue.Finished(message.get());
            continue;
        }
        const int answer = ask(result == MailSendResult::temporary);
        if (stopping()) {
            queue.PutBackFirst(std::move(message));
            break;
        }
        if (answer == kMailDeleteMessage) {
            queue.Finished(message.get());
            continue;
        }
        queue.PutBackFirst(std::move(message));
        if (answer == kMailTryAgain) {
            retry = true;
            continue;
        }
        pause();
        break;
    }
    // However the run ended, the file drops what it sent.
    queue.Settle();
}

void CMailSender::SendMapi(CRun& run, const CMailPrefs& prefs)
{
    run.Status("Initializing MAPI...");
    std::unique_ptr<IMapiSession> session = MailTransports().CreateMapiSession(run);
    {
        std::lock_guard lock(m_transportLock);
        m_session = session.get();
    }
    auto release = [&] {
        run.CloseStatus();
        std::lock_guard lock(m_transportLock);
        m_session = nullptr;
    };
    while (!session || !session->Load()) {
        if (run.Error("Error occured while initializing MAPI.", false, true) != kMailTryAgain || IsStopping()) {
            run.StopQueue(m_mapi);
            release();
            return;
        }
    }
    run.Status("Logging into MAPI...");
    while (!session->Logon(prefs.m_mapiProfile, prefs.m_mapiPassword)) {
        const std::string text = Format("Error %d occured while logging into MAPI.", session->GetLastError());
        if (run.Error(text, false, true) != kMailTryAgain || IsStopping()) {
            run.StopQueue(m_mapi);
            release();
            return;
        }
    }
    SendMessages(
        m_mapi, "Sending message %d of %d via MAPI...",
        [&](CMailMessage& message) {
            return session->SendMessage(message) ? MailSendResult::sent : MailSendResult::temporary;
        },
        [&](const std::string& text) { run.Status(text); },
        [&](bool) {
            return run.Error(Format("Sending mail failed with MAPI error %d. Delete message?", session->GetLastError()),
                             true, true);
        },
        [&] { return IsStopping(); }, [&] { run.StopQueue(m_mapi); });
    run.Status("Closing MAPI session...");
    session->Logoff();
    release();
}

void CMailSender::SendSmtp(CRun& run, const CMailPrefs& prefs)
{
    // On the window's thread the run waits for the server as the mail check
    // does: the window answers, commands stay refused, the status line
    // counts the wait, and a close stops the run, the message in flight
    // staying queued unless the server took it.
    std::optional<CStoppableWorkScope> work;
    ISmtpClient* stoppable = nullptr;
    if (run.Interactive()) {
        run.UseStatusLine();
        work.emplace([&run, &stoppable] {
            run.Stop();
            if (stoppable)
                stoppable->ShutDown();
        });
    }
    run.Status("Initializing SMTP...");
    std::unique_ptr<ISmtpClient> client = MailTransports().CreateSmtpClient(run);
    {
        std::lock_guard lock(m_transportLock);
        m_client = client.get();
    }
    // Stop may have come before the client was known.
    if (client && run.Stopped())
        client->ShutDown();
    if (client && run.Interactive()) {
        stoppable = client.get();
        uint32_t shownSeconds = 0;
        client->SetIdle([&run, &prefs, shownSeconds](uint32_t waitedMs, uint32_t limitMs) mutable {
            const uint32_t seconds = waitedMs / 1000;
            if (seconds != shownSeconds) {
                shownSeconds = seconds;
                UI().SetStatusText(seconds == 0 ? run.LastStatus()
                                                : "The SMTP server " + prefs.m_smtpHost + " has not answered for " +
                                                      std::to_string(seconds) +
                                                      (seconds == 1 ? " second" : " seconds") +
                                                      "; sending gives up after " + std::to_string(limitMs / 1000) +
                                                      ".");
            }
            UI().IdleAnswering();
        });
    }
    auto release = [&] {
        run.CloseStatus();
        if (run.Interactive())
            UI().SetStatusText("Ready");
        stoppable = nullptr;
        std::lock_guard lock(m_transportLock);
        m_client = nullptr;
    };
    run.Status("Connecting to SMTP host...");
    while (!client || !client->Connect(prefs.m_smtpHost, kSmtpPort)) {
        if (run.Error("An error occured while logging into SMTP server.", false, true) != kMailTryAgain ||
            run.Stopped()) {
            run.StopQueue(m_smtp);
            release();
            return;
        }
    }
    SendMessages(
        m_smtp, "Sending message %d of %d via SMTP...", [&](CMailMessage& message) { return client->Send(message); },
        [&](const std::string& text) { run.Status(text); },
        [&](bool offerTryAgain) { return run.Error("SMTP send mail failed. Delete message?", true, offerTryAgain); },
        [&] { return run.Stopped(); }, [&] { run.StopQueue(m_smtp); });
    run.Status("Closing SMTP connection...");
    client->Quit();
    release();
}
