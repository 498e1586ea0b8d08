// What the mail work needs of the user-interface thread, and the blocking
// request through which the mail thread asks it. The mail thread never
// touches a widget: it posts a request and waits for the answer; stopping
// the thread cancels the request, which answers it at once and closes a box
// that is already open.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

enum MailErrorChoice : int { kMailTryAgain = 0, kMailDeleteMessage = 1, kMailStopSending = 2 };

class IMailFront {
public:
    virtual ~IMailFront() = default;
    // UI thread. The modal Mail Error box with the offered buttons; Esc
    // counts as Stop Sending.
    virtual int MailErrorBox(const std::string& text, bool offerDelete, bool offerStop, bool offerTryAgain) = 0;
    // UI thread. A warning box (exclamation icon).
    virtual void Warning(const std::string& text) = 0;
    // UI thread. Closes the box that MailErrorBox or Warning has open, if
    // any, so that its call returns.
    virtual void CloseOpenBox() = 0;
    // Any thread. Runs the call in the UI thread later (a queued call).
    virtual void Post(std::function<void()> call) = 0;
    // Any thread. The status bar's mail icon: 0 idle, 1 sending.
    virtual void SetMailStatusIcon(int state) = 0;
};

// Without a front: boxes go to the user-interface sink, calls run at once.
IMailFront& MailFront();
void SetMailFront(IMailFront* front);  // nullptr restores the default

// The mail thread's one outstanding request.
class CMailRequests {
public:
    // Mail thread: shows through the front in the UI thread and waits. A
    // cancelled request (or one asked after Cancel) gives cancelAnswer.
    int Ask(std::function<int(IMailFront&)> show, int cancelAnswer);
    // UI thread: answers the pending request and refuses new ones until
    // Reset; closes the box when one is open.
    void Cancel();
    void Reset();
    bool IsCancelled() const;

private:
    struct Request {
        bool done = false;
        bool open = false;
        int answer = 0;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    std::shared_ptr<Request> m_current;
    bool m_cancelled = false;
};
