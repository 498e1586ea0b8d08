/*
 * Routes the mail thread's questions to the front that is set, by default a sink that shows plain
 * boxes and runs posted calls at once. Ask posts the box and sleeps on the condition variable
 * until the box's answer or Cancel marks the request done; whichever comes first wins. The state
 * of a request is read and changed under m_mutex.
 */
#include "mail/MailFront.h"

#include "platform/UserInterface.h"

namespace {

class CSinkMailFront : public IMailFront {
public:
    int MailErrorBox(const std::string& text, bool offerDelete, bool, bool offerTryAgain) override
    {
        // The sink has no three-button box: Retry is Try Again, Cancel stops.
        if (offerTryAgain)
            return UI().AskRetryCancel(text) ? kMailTryAgain : kMailStopSending;
        return offerDelete && UI().AskOkCancel(text) ? kMailDeleteMessage : kMailStopSending;
    }
    void Warning(const std::string& text) override { UI().Warning(text); }
    void CloseOpenBox() override {}
    void Post(std::function<void()> call) override { call(); }
    void SetMailStatusIcon(int) override {}
};

CSinkMailFront g_sinkFront;
IMailFront* g_front = &g_sinkFront;

}  // namespace

IMailFront& MailFront() { return *g_front; }
// The front is not owned, so it must stay alive until another one is set.
void SetMailFront(IMailFront* front) { g_front = front ? front : &g_sinkFront; }

int CMailRequests::Ask(std::function<int(IMailFront&)> show, int cancelAnswer)
{
    auto request = std::make_shared<Request>();
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return cancelAnswer;
        request->answer = cancelAnswer;
        m_current = request;
    }
    // The mutex is released before Post, as the default front runs the call right here and the
    // call locks it again. The call shares ownership of the request because it may run after a
    // cancelled Ask has returned.
    MailFront().Post([this, request, show = std::move(show)] {
        {
            std::lock_guard lock(m_mutex);
            // Cancelled before the UI thread came to it: show nothing.
            if (request->done)
                return;
            request->open = true;
        }
        const int answer = show(MailFront());
        std::lock_guard lock(m_mutex);
        request->open = false;
        // A box closed by Cancel still returns an answer, which is dropped here.
        if (!request->done) {
            request->done = true;
            request->answer = answer;
        }
        m_answered.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_answered.wait(lock, [&] { return request->done; });
    if (m_current == request)
        m_current.reset();
    return request->answer;
}

void CMailRequests::Cancel()
{
    bool open = false;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_current && !m_current->done) {
            m_current->done = true;
            open = m_current->open;
        }
        m_answered.notify_all();
    }
    // This happens outside the lock, because the box's call takes the mutex once show returns.
    if (open)
        MailFront().CloseOpenBox();
}

void CMailRequests::Reset()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = false;
}

bool CMailRequests::IsCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}
