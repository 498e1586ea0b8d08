/*
 * Checks how queued mail is sent, with fake transports that record their calls and a scripted
 * front that answers the error boxes. The first fixture calls the sender directly on two queues of
 * its own and compares calls, status texts and what is left in the queues. The second works
 * through the mail service, which runs the sending on a thread and keeps the process-wide queues
 * in files. Its tests steer the thread with hooks inside a send, and stop it before they compare
 * the transports' calls. The last one forks two child processes that share a state folder.
 */
#include "mail/MailSender.h"

#include "app/MailServices.h"
#include "mail/MailQueue.h"
#include "mail/MailService.h"
#include "platform/PrivateFiles.h"
#include "platform/UserInterface.h"
#include "tests/mail/FakeTransports.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempDir.h"
#include "app/AppPrefs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <mutex>
#include <thread>

namespace {

std::unique_ptr<CMailMessage> Message(const std::string& subject)
{
    auto message = std::make_unique<CMailMessage>();
    message->SetSubject(subject);
    message->SetBody("body");
    message->AddRecipient("Ann", "ann@example.org");
    return message;
}

// Reads the subjects by emptying the queue and filling it again in the same order. The queue is
// made active for the reading and then gets its former state back, so a paused queue is still
// paused for the checks that follow. In between the queue is empty, so no mail thread may be
// running on it.
std::vector<std::string> Subjects(CMailQueue& queue)
{
    std::vector<std::unique_ptr<CMailMessage>> taken;
    std::vector<std::string> subjects;
    const bool active = queue.IsActive();
    queue.SetActive(true);
    while (auto m = queue.TakeFirst()) {
        subjects.push_back(m->GetSubject());
        // The messages are set aside until the loop has ended; appended here, they would be taken
        // again and the loop would not finish.
        taken.push_back(std::move(m));
    }
    for (auto& m : taken)
        queue.Append(std::move(m));
    queue.SetActive(active);
    return subjects;
}

class MailSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefs.m_enableMAPI = 1;
        prefs.m_enableSMTP = 1;
        prefs.m_smtpHost = "mail.example.org";
        prefs.m_mapiProfile = "Work";
        for (CMailQueue* q : {&mapi, &smtp})
            q->SetActive(true);
    }
    void Fill(CMailQueue& queue, std::initializer_list<const char*> subjects)
    {
        for (const char* s : subjects)
            queue.Append(Message(s));
    }

    CRecordingUserInterface ui;
    CScriptedMailFront front;
    CFakeTransports transports;
    CMailPrefs prefs;
    CMailQueue mapi{"ovmapi.dat"};
    CMailQueue smtp{"ovsmtp.dat"};
    CMailSender sender{mapi, smtp};
    // The guards are declared after the objects they install, so they are destroyed first and the
    // globals no longer point at the fakes when those go.
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
    CServiceGuard<IMailFront> frontGuard{SetMailFront, &front};
    CServiceGuard<IMailTransportFactory> transportsGuard{SetMailTransports, &transports};
};

TEST_F(MailSenderTest, MapiRunsFirstThenSmtpWithStatusTexts)
{
    Fill(mapi, {"m1"});
    Fill(smtp, {"s1", "s2"});
    sender.SendQueuedMail(true, prefs, nullptr);
    EXPECT_EQ(transports.mapi.Calls(), (std::vector<std::string>{"mapi load", "mapi logon Work", "mapi send m1",
                                                                 "mapi logoff"}));
    EXPECT_EQ(transports.smtp.Calls(), (std::vector<std::string>{"smtp connect mail.example.org:25", "smtp send s1",
                                                                 "smtp send s2", "smtp quit"}));
    EXPECT_EQ(ui.statusBoxTexts,
              (std::vector<std::string>{"Initializing MAPI...", "Logging into MAPI...",
                                        "Sending message 1 of 1 via MAPI...", "Closing MAPI session..."}));
    // SMTP waits for a server with the window answering: on the status line.
    EXPECT_EQ(ui.statusTexts,
              (std::vector<std::string>{"Initializing SMTP...", "Connecting to SMTP host...",
                                        "Sending message 1 of 2 via SMTP...", "Sending message 2 of 2 via SMTP...",
                                        "Closing SMTP connection...", "Ready"}));
    EXPECT_TRUE(ui.openStatusBoxes.empty());
    EXPECT_EQ(mapi.GetCount() + smtp.GetCount(), 0u);
}

TEST_F(MailSenderTest, FailedSendAnswers)
{
    // Try Again keeps the number; Delete drops the message; Stop Sending
    // pauses the queue with the message at its head.
    Fill(smtp, {"a", "b", "c", "d"});
    // One result is used per try: a fails and is tried again with success, b fails and is deleted,
    // c fails and stops the queue. Three failures use the three answers, and d is never tried.
    transports.smtp.sendResults = {false, true, false, false};
    front.answers = {kMailTryAgain, kMailDeleteMessage, kMailStopSending};
    sender.SendQueuedMail(true, prefs, nullptr);
    EXPECT_EQ(transports.smtp.Calls(),
              (std::vector<std::string>{"smtp connect mail.example.org:25", "smtp send a", "smtp send a", "smtp send b",
                                        "smtp send c", "smtp quit"}));
    // Leaves out the two texts before the first message (initializing, connecting) and the two
    // after the last (closing, ready), so one text per try remains.
    const std::vector<std::string> progress(ui.statusTexts.begin() + 2, ui.statusTexts.end() - 2);
    // The total stays 4 for the whole run, and a deleted message uses up its number: b is 2, so c
    // is 3.
    EXPECT_EQ(progress, (std::vector<std::string>{"Sending message 1 of 4 via SMTP...",
                                                  "Sending message 1 of 4 via SMTP...",
                                                  "Sending message 2 of 4 via SMTP...",
                                                  "Sending message 3 of 4 via SMTP..."}));
    EXPECT_EQ(front.Boxes(), (std::vector<std::string>(3, "SMTP send mail failed. Delete message? [Try Again] "
                                                          "[Delete] [Stop]")));
    EXPECT_EQ(front.warnings.size(), 3u);  // the transport's own, before each box
    EXPECT_FALSE(smtp.IsActive());
    EXPECT_EQ(Subjects(smtp), (std::vector<std::string>{"c", "d"}));

    // Resumed, the stopped message goes first.
    smtp.SetActive(true);
    sender.SendQueuedMail(true, prefs, nullptr);
    // The first run made six calls, 0 to 5. Call 6 is the new connection, so call 7 is the first
    // send after the queue was resumed.
    EXPECT_EQ(transports.smtp.Calls().at(7), "smtp send c");
    EXPECT_EQ(smtp.GetCount(), 0u);
}

TEST_F(MailSenderTest, TransportThatCannotStartPausesOnlyItsQueue)
{
    Fill(mapi, {"m1"});
    Fill(smtp, {"s1"});
    transports.mapi.loadOk = false;
    // The first answer makes MAPI load a second time, the second one pauses its queue. SMTP still
    // gets its turn in the same run, which is why s1 is gone below while m1 is kept.
    front.answers = {kMailTryAgain, kMailStopSending};
    sender.SendQueuedMail(true, prefs, nullptr);
    EXPECT_EQ(front.Boxes(), (std::vector<std::string>(2, "Error occured while initializing MAPI. [Try Again] [Stop]")));
    EXPECT_EQ(transports.mapi.Calls(), (std::vector<std::string>{"mapi load", "mapi load"}));
    EXPECT_FALSE(mapi.IsActive());
    EXPECT_EQ(mapi.GetCount(), 1u);
    EXPECT_EQ(smtp.GetCount(), 0u);

    // No transport at all counts as one that cannot connect.
    transportsGuard.Restore();
    Fill(smtp, {"s2"});
    sender.SendQueuedMail(true, prefs, nullptr);
    // The MAPI queue is still paused from the first run, so the last box can only be about SMTP.
    EXPECT_EQ(front.Boxes().back(), "An error occured while logging into SMTP server. [Try Again] [Stop]");
    EXPECT_FALSE(smtp.IsActive());
}

TEST_F(MailSenderTest, PausedDisabledOrEmptyQueuesArePassedOver)
{
    Fill(mapi, {"m1"});
    Fill(smtp, {"s1"});
    // The two queues are passed over for different reasons: MAPI is active but switched off in the
    // preferences, SMTP is enabled but paused.
    prefs.m_enableMAPI = 0;
    smtp.SetActive(false);
    sender.SendQueuedMail(false, prefs, nullptr);
    EXPECT_TRUE(transports.mapi.Calls().empty());
    EXPECT_TRUE(transports.smtp.Calls().empty());
    EXPECT_TRUE(ui.statusBoxTexts.empty());
    // The front still gets its two icon calls, 1 and then 0, although no transport was touched.
    EXPECT_EQ(front.Icons(), (std::vector<int>{1, 0}));
}

TEST_F(MailSenderTest, PausingDuringARunStopsAfterTheMessageInFlight)
{
    Fill(smtp, {"s1", "s2", "s3"});
    // The hook runs inside the send of s1. That send still succeeds, so s1 does not come back to
    // the queue, and the pause takes effect before s2. The connection is closed in the usual way.
    transports.smtp.duringSend = [&](CMailMessage&) { smtp.SetActive(false); };
    sender.SendQueuedMail(false, prefs, nullptr);
    EXPECT_EQ(Subjects(smtp), (std::vector<std::string>{"s2", "s3"}));
    EXPECT_EQ(transports.smtp.Calls().back(), "smtp quit");
}

// ---- the service: thread, queue files, close

class MailServiceTest : public MailSenderTest {
protected:
    void SetUp() override
    {
        MailSenderTest::SetUp();
        appPrefs = std::make_unique<CAppPrefs>();
        appPrefs->m_mail.m_enableSMTP = 1;
        // The service takes its settings from this global and not from the fixture's prefs, so a
        // test that needs MAPI has to enable it in appPrefs.
        gAppPrefs = appPrefs.get();
        service.SetQueueFolder(dir.File("state"));
        // These two queues belong to the process and outlive a test, so both are emptied and made
        // active before each one.
        MapiQueue().DeleteAll();
        SmtpQueue().DeleteAll();
        MapiQueue().SetActive(true);
        SmtpQueue().SetActive(true);
    }
    void TearDown() override
    {
        // The thread has to end first, because it works with the queues, the preferences and the
        // fakes that are cleared or destroyed after this.
        service.StopMailThread();
        MapiQueue().DeleteAll();
        SmtpQueue().DeleteAll();
        gAppPrefs = nullptr;
        MailSenderTest::TearDown();
    }

    CTempDir dir;
    std::unique_ptr<CAppPrefs> appPrefs;
    // Declared after dir, so the service is destroyed while its queue folder still exists.
    CMailService service;
};

// A send that waits until the test lets it finish.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Both flags stay set once they are set, so the order of the two threads does not matter: Pass
    // after Open goes straight through, and WaitEntered after Pass returns at once.
    bool entered = false;
    bool open = false;
    void Pass()
    {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void WaitEntered()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return entered; });
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST_F(MailServiceTest, AWakeDuringARunIsRemembered)
{
    // Mail queued for MAPI while the run is past its MAPI part is sent by
    // the run that the wake asked for.
    appPrefs->m_mail.m_enableMAPI = 1;
    Gate gate;
    // Holds the run inside its SMTP part. MAPI comes first in a run, so a message queued for it
    // now has to wait for another run.
    transports.smtp.duringSend = [&](CMailMessage&) { gate.Pass(); };
    SmtpQueue().Append(Message("first"));
    service.StartMailThread();
    gate.WaitEntered();
    MapiQueue().Append(Message("second"));
    service.WakeMailThread();
    gate.Open();
    // The run count is waited for together with the empty queue, because the test is about the
    // wake leading to a second run.
    while (MapiQueue().GetCount() > 0 || service.MailThreadRuns() < 2)
        std::this_thread::yield();
    service.StopMailThread();
    // Host and profile are empty in the recorded calls because appPrefs has only its enable flags
    // set.
    EXPECT_EQ(transports.smtp.Calls(),
              (std::vector<std::string>{"smtp connect :25", "smtp send first", "smtp quit"}));
    EXPECT_EQ(transports.mapi.Calls(),
              (std::vector<std::string>{"mapi load", "mapi logon ", "mapi send second", "mapi logoff"}));
}

TEST_F(MailServiceTest, WakingWithBothQueuesPausedDoesNothing)
{
    service.StartMailThread();
    // The thread makes one run when it starts. Waiting for it keeps that run from sending the
    // message queued next, and makes 1 the count that must not change.
    while (service.MailThreadRuns() < 1)
        std::this_thread::yield();
    SmtpQueue().Append(Message("held"));
    SmtpQueue().SetActive(false);
    MapiQueue().SetActive(false);
    service.WakeMailThread();
    service.StopMailThread();
    EXPECT_EQ(service.MailThreadRuns(), 1u);
    EXPECT_TRUE(transports.smtp.Calls().empty());
}

TEST_F(MailServiceTest, StopWithARequestPendingReturnsWithTheMessageAtTheHead)
{
    front.holdPosts = true;  // the UI thread never comes to the request
    transports.smtp.sendResults = {false};
    SmtpQueue().Append(Message("stuck"));
    SmtpQueue().Append(Message("next"));
    service.StartMailThread();
    front.WaitForPosts(1);  // the transport's warning waits
    service.StopMailThread();
    EXPECT_FALSE(service.IsMailThreadRunning());
    // Stopping the thread is not the same as the answer Stop Sending: the queue stays active, and
    // the message that was being tried is back in front of the next one.
    EXPECT_TRUE(SmtpQueue().IsActive());
    EXPECT_EQ(Subjects(SmtpQueue()), (std::vector<std::string>{"stuck", "next"}));
    // The held calls, run late, show nothing.
    for (auto& call : front.held)
        call();
    EXPECT_TRUE(front.Boxes().empty());
    EXPECT_TRUE(front.warnings.empty());
}

TEST_F(MailServiceTest, StopShutsDownASendInFlight)
{
    Gate gate;
    // The gate is opened before the thread starts, so it holds nothing up and just reports that
    // the send has begun. The send then waits for the transport's shutdown, so StopMailThread
    // would not return if it did not shut the transport down.
    transports.smtp.duringSend = [&](CMailMessage&) {
        gate.Pass();
        transports.smtp.BlockUntilShutDown();
    };
    // The interrupted send reports a failure, yet no box may appear, and the message has to be
    // back in the queue.
    transports.smtp.sendResults = {false};
    SmtpQueue().Append(Message("in flight"));
    gate.Open();
    service.StartMailThread();
    gate.WaitEntered();
    service.StopMailThread();
    EXPECT_EQ(Subjects(SmtpQueue()), (std::vector<std::string>{"in flight"}));
    EXPECT_TRUE(SmtpQueue().IsActive());
    EXPECT_TRUE(front.Boxes().empty());
}

TEST_F(MailServiceTest, ErrorBoxFromTheThreadGoesThroughTheRequest)
{
    transports.smtp.sendResults = {false};
    transports.smtp.permanent = true;
    front.answers = {kMailDeleteMessage};
    SmtpQueue().Append(Message("bad"));
    SmtpQueue().Append(Message("good"));
    service.StartMailThread();
    while (SmtpQueue().GetCount() > 0)
        std::this_thread::yield();
    service.StopMailThread();
    // A refusal that cannot change offers no Try Again.
    EXPECT_EQ(front.Boxes(), (std::vector<std::string>{"SMTP send mail failed. Delete message? [Delete] [Stop]"}));
    EXPECT_EQ(front.warnings, (std::vector<std::string>{"550 refused"}));
    // Call 0 is the connection and call 1 the refused message, so call 2 shows that the next
    // message went out over the same connection.
    EXPECT_EQ(transports.smtp.Calls().at(2), "smtp send good");
}

// The SMTP queue file's subjects, read as the next start reads it.
std::vector<std::string> FileSubjects(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // A missing file and an unreadable one both give an empty list.
    if (ReadPrivateFile(path, bytes, error) != PrivateRead::ok)
        return {};
    // Reads into a queue of its own, so the process's SMTP queue is not disturbed, even in the
    // middle of a send.
    CMailQueue queue("ovsmtp.dat");
    EXPECT_TRUE(queue.Read(bytes));
    return Subjects(queue);
}

TEST_F(MailServiceTest, AMessageIsInItsFileFromItsQueuingUntilItsServerTookIt)
{
    const std::string file = dir.File("state") + "/ovsmtp.dat";
    // No interval: each message leaves the file as soon as it was sent.
    service.SetWriteInterval(std::chrono::milliseconds(0));
    service.LoadQueues();
    SmtpQueue().Append(Message("first"));
    SmtpQueue().Append(Message("second"));
    // No close came: the file holds both.
    EXPECT_EQ(FileSubjects(file), (std::vector<std::string>{"first", "second"}));
    std::vector<std::vector<std::string>> during;
    transports.smtp.duringSend = [&](CMailMessage&) {
        // A message queued while another is in flight rewrites the file.
        if (during.empty())
            SmtpQueue().Append(Message("third"));
        // Taken before the transport gives its result, so each entry shows the file while its
        // message is in flight. The four entries are first, first again after the failure, second
        // and third.
        during.push_back(FileSubjects(file));
    };
    transports.smtp.sendResults = {false, true, true, true};
    front.answers = {kMailTryAgain};
    service.SendQueuedMail();
    // In flight, and after a failed try, a message stays in the file.
    EXPECT_EQ(during, (std::vector<std::vector<std::string>>{{"first", "second", "third"},
                                                             {"first", "second", "third"},
                                                             {"second", "third"},
                                                             {"third"}}));
    // With the last message sent the file is removed, not left behind empty.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Two instances on one state folder (the queues are the process's, so each
// is a child): the second leaves the first's mail alone, and what both
// queued before they were killed is loaded once each at the next start.
TEST_F(MailServiceTest, TwoInstancesNeitherShareNorOverwriteTheirQueues)
{
    const std::string folder = dir.File("state");
    {
        CMailQueue earlier("ovsmtp.dat");
        earlier.SetActive(true);
        earlier.Append(Message("earlier"));
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(earlier.Write(bytes));
        ASSERT_TRUE(WritePrivateFile(folder + "/ovsmtp.dat", bytes, error)) << error;
    }
    // Each instance loads, queues its own message and says how many it
    // loaded; the first waits to be killed.
    const auto instance = [&](const char* subject, int ready, int hold) {
        // Runs only in a forked child and leaves by _exit, so neither the service's destructor nor
        // the test framework's own end runs there.
        CMailService own;
        own.SetQueueFolder(folder);
        own.LoadQueues();
        const char loaded = char(SmtpQueue().GetCount());
        SmtpQueue().Append(Message(subject));
        // The byte is written after the append, so once the parent has read it the child's message
        // is already queued and the child may be killed.
        if (::write(ready, &loaded, 1) != 1)
            ::_exit(2);
        char c;
        // The read returns 0 when the last write end of the pipe is closed, so the first child
        // also ends if the test process dies. The second passes -1 and exits without waiting.
        while (hold >= 0 && ::read(hold, &c, 1) != 0) {
        }
        ::_exit(0);
    };
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::close(hold[1]);
        instance("from the first", ready[1], hold[0]);
    }
    ::close(hold[0]);
    char loaded[2] = {-1, -1};
    ASSERT_EQ(::read(ready[0], &loaded[0], 1), 1);
    // Forked only after the first child has reported, so the first instance already has the
    // folder's queue when the second one loads.
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0)
        instance("from the second", ready[1], -1);
    ASSERT_EQ(::read(ready[0], &loaded[1], 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    ::kill(first, SIGKILL);
    // The first child was ended by SIGKILL, so it had no chance to write anything at its close.
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    ::close(hold[1]);
    EXPECT_EQ(loaded[0], 1);
    EXPECT_EQ(loaded[1], 0) << "the second instance took the first one's mail";

    service.LoadQueues();
    // The second instance's message was kept apart in ovsmtp-1.dat. This load puts it behind the
    // two from the main file, and the extra file is gone afterwards.
    EXPECT_EQ(Subjects(SmtpQueue()), (std::vector<std::string>{"earlier", "from the first", "from the second"}));
    EXPECT_EQ(FileSubjects(folder + "/ovsmtp.dat"),
              (std::vector<std::string>{"earlier", "from the first", "from the second"}));
    EXPECT_FALSE(std::filesystem::exists(folder + "/ovsmtp-1.dat"));
}

}  // namespace
