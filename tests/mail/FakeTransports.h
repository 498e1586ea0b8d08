// Scripted transports and a scripted mail front for the sender tests.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mail/MailFront.h"
#include "mail/MailMessage.h"
#include "mail/MailTransport.h"

// What the transports were asked, and scripted results: each send takes the
// next result (true when the script is empty).
struct TransportScript {
    // Guards calls, sendResults and shutDowns. The flags and duringSend are read without it, so a
    // test sets them before another thread starts to use the script.
    std::mutex mutex;
    std::vector<std::string> calls;
    // Taken from the front, one for each send: a single false makes the first send fail and all
    // later ones succeed.
    std::deque<bool> sendResults;
    bool loadOk = true;
    bool connectOk = true;
    // Failed SMTP sends are permanent (5xx) rather than temporary.
    bool permanent = false;
    // Runs inside each send, before its result (may block).
    std::function<void(CMailMessage&)> duringSend;
    // Only ever counts up, so a shutdown that comes before BlockUntilShutDown is not lost: the
    // wait then returns at once.
    int shutDowns = 0;
    std::condition_variable shutDown;

    void NoteShutDown()
    {
        std::lock_guard lock(mutex);
        ++shutDowns;
        shutDown.notify_all();
    }
    // As a blocked socket call does: returns once shut down.
    void BlockUntilShutDown()
    {
        std::unique_lock lock(mutex);
        // The wait releases the mutex, which lets NoteShutDown and Note in from other threads.
        // There is no time limit, so a test that blocks here must see to it that ShutDown gets
        // called.
        shutDown.wait(lock, [&] { return shutDowns > 0; });
    }

    void Note(const std::string& call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    bool NextResult()
    {
        std::lock_guard lock(mutex);
        if (sendResults.empty())
            return true;
        const bool ok = sendResults.front();
        sendResults.pop_front();
        return ok;
    }
    // Returns a copy made under the lock, so a test can look at it while sends go on.
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// Holds only a reference to the script, so the script must outlive the session. ShutDown is
// counted but leaves no entry in calls.
class CFakeMapi : public IMapiSession {
public:
    explicit CFakeMapi(TransportScript& s) : m_s(s) {}
    bool Load() override { m_s.Note("mapi load"); return m_s.loadOk; }
    bool Logon(const std::string& profile, const std::string&) override { m_s.Note("mapi logon " + profile); return true; }
    bool SendMessage(CMailMessage& message) override
    {
        m_s.Note("mapi send " + message.GetSubject());
        // Called with the script's mutex free: a hook that blocks in BlockUntilShutDown would
        // otherwise keep the call that wakes it from getting in. The result is taken afterwards,
        // so a hook can still change it.
        if (m_s.duringSend)
            m_s.duringSend(message);
        return m_s.NextResult();
    }
    bool Logoff() override { m_s.Note("mapi logoff"); return true; }
    uint32_t GetLastError() const override { return 17; }
    void ShutDown() override { m_s.NoteShutDown(); }

private:
    TransportScript& m_s;
};

class CFakeSmtp : public ISmtpClient {
public:
    CFakeSmtp(TransportScript& s, IMailWarnings& warnings) : m_s(s), m_warnings(warnings) {}
    // The attempt is noted even when it is scripted to fail; host "mail" and port 25 give "smtp
    // connect mail:25".
    bool Connect(const std::string& host, uint16_t port) override
    {
        m_s.Note("smtp connect " + host + ":" + std::to_string(port));
        return m_s.connectOk;
    }
    MailSendResult Send(CMailMessage& message) override
    {
        m_s.Note("smtp send " + message.GetSubject());
        if (m_s.duringSend)
            m_s.duringSend(message);
        if (m_s.NextResult())
            return MailSendResult::sent;
        // A failed send warns before it returns, and text and result agree: 550 goes with
        // permanent, 450 with temporary.
        m_warnings.Warning(m_s.permanent ? "550 refused" : "450 busy");
        return m_s.permanent ? MailSendResult::permanent : MailSendResult::temporary;
    }
    bool Quit() override { m_s.Note("smtp quit"); return true; }
    void ShutDown() override { m_s.NoteShutDown(); }

private:
    TransportScript& m_s;
    IMailWarnings& m_warnings;
};

// All sessions of one kind share one script, so calls and results run on from one session to the
// next. The factory owns both scripts and must outlive the sessions it made.
class CFakeTransports : public IMailTransportFactory {
public:
    std::unique_ptr<IMapiSession> CreateMapiSession(IMailWarnings&) override
    {
        return std::make_unique<CFakeMapi>(mapi);
    }
    std::unique_ptr<ISmtpClient> CreateSmtpClient(IMailWarnings& warnings) override
    {
        return std::make_unique<CFakeSmtp>(smtp, warnings);
    }
    TransportScript mapi;
    TransportScript smtp;
};

// Answers the Mail Error box from a script (Stop Sending when it runs out).
// With holdPosts, posted calls wait in a list as if the UI thread were busy.
class CScriptedMailFront : public IMailFront {
public:
    int MailErrorBox(const std::string& text, bool offerDelete, bool offerStop, bool offerTryAgain) override
    {
        std::lock_guard lock(m_mutex);
        // The buttons offered are recorded after the text in a fixed order, whatever the order of
        // the parameters: "Failed" with stop and try again gives "Failed [Try Again] [Stop]". The
        // scripted answer is not checked against them.
        boxes.push_back(text + (offerTryAgain ? " [Try Again]" : "") + (offerDelete ? " [Delete]" : "") +
                        (offerStop ? " [Stop]" : ""));
        if (answers.empty())
            return kMailStopSending;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Warning(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        warnings.push_back(text);
    }
    void CloseOpenBox() override { ++closes; }
    void Post(std::function<void()> call) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++posts;
            // A held call is not run here; it stays in held until the test takes it out and runs
            // it.
            if (holdPosts) {
                held.push_back(std::move(call));
                m_posted.notify_all();
                return;
            }
        }
        // Runs on the posting thread, after the lock is released: the call may use this front
        // again, and locking m_mutex twice on one thread would deadlock.
        call();
        m_posted.notify_all();
    }
    void SetMailStatusIcon(int state) override
    {
        std::lock_guard lock(m_mutex);
        icons.push_back(state);
    }
    // Waits until count calls were posted.
    void WaitForPosts(int count)
    {
        std::unique_lock lock(m_mutex);
        // The count is the total since the front was made, not since the last wait, and held calls
        // count too. It is raised before a call runs, so reaching it does not prove that the call
        // has finished.
        m_posted.wait(lock, [&] { return posts >= count; });
    }
    std::vector<std::string> Boxes()
    {
        std::lock_guard lock(m_mutex);
        return boxes;
    }
    std::vector<int> Icons()
    {
        std::lock_guard lock(m_mutex);
        return icons;
    }

    // Public for tests to script and inspect, but the lock is private: while a sender runs, use
    // Boxes() and Icons(), and fill the answers beforehand.
    std::deque<int> answers;
    std::vector<std::string> boxes;
    std::vector<std::string> warnings;
    std::vector<int> icons;
    std::vector<std::function<void()>> held;
    bool holdPosts = false;
    int posts = 0;
    int closes = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
};
