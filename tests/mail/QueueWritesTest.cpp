// How often the queue file is rewritten: a command queuing many messages
// writes it once at its end, and a send of many writes it a bounded number
// of times, ending without what was sent. The writes are counted by the
// kernel's notices of a new file made beside it (each rewrite makes one,
// under a name of its own) and of its removal.
#include "app/DefectNumbering.h"
#include "mail/MailQueue.h"
#include "mail/MailService.h"
#include "model/UserSettings.h"
#include "platform/PrivateFiles.h"
#include "tests/app/OpenTestSupport.h"
#include "tests/mail/FakeTransports.h"
#include "tests/mail/MailTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The rewrites of the file and its removals since the last Take.
class CFileReplacements {
public:
    CFileReplacements(const std::string& folder, std::string name)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(std::move(name))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_DELETE), 0);
    }
    ~CFileReplacements() { ::close(m_fd); }
    int Take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len > 0 ? event->name : "";
                if ((event->mask & IN_DELETE) ? name == m_name
                                              : name.starts_with(m_name + ".") && name.ends_with(".tmp"))
                    ++count;
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    }

private:
    int m_fd;
    std::string m_name;
};

class QueueWritesTest : public MailDocTest {
protected:
    void SetUp() override
    {
        MailDocTest::SetUp();
        prefs->m_mail.m_smtpHost = "mail.example.org";
        service.SetQueueFolder(folder);
        service.LoadQueues();
    }
    void TearDown() override
    {
        MailDocTest::TearDown();
        service.ReleaseQueues();
    }
    // The subjects the file holds, as the next start reads them.
    std::vector<std::string> FileSubjects()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        if (ReadPrivateFile(file, bytes, error) != PrivateRead::ok)
            return {};
        CMailQueue queue("ovsmtp.dat");
        EXPECT_TRUE(queue.Read(bytes));
        std::vector<std::string> subjects;
        queue.SetActive(true);
        std::vector<std::unique_ptr<CMailMessage>> taken;
        while (auto message = queue.TakeFirst()) {
            subjects.push_back(message->GetSubject());
            taken.push_back(std::move(message));
        }
        return subjects;
    }

    const std::string folder = dir.File("state");
    const std::string file = folder + "/ovsmtp.dat";
    CMailService service;
    CScriptedMailFront front;
    CFakeTransports transports;
    CServiceGuard<IMailService> mailGuard{SetMailService, &service};
    CServiceGuard<IMailFront> frontGuard{SetMailFront, &front};
    CServiceGuard<IMailTransportFactory> transportsGuard{SetMailTransports, &transports};
};

TEST_F(QueueWritesTest, NumberingManyDefectsWritesTheQueueFileOnceWithEveryNotice)
{
    AddPerson("Ann", "ann@example.org", kNotifyNewDefects);
    const uint32_t bug = doc->AddListValue(kKindType, "Bug");
    std::vector<CDefect*> defects;
    for (int i = 0; i < 40; ++i)
        defects.push_back(AddSeenDefect(*doc, "new " + std::to_string(i), 0, bug));
    // Paused: the command's delivery sends nothing, the file keeps all.
    SmtpQueue().SetActive(false);
    CFileReplacements writes(folder, "ovsmtp.dat");
    AssignDefectNumbers(*doc, defects);
    EXPECT_EQ(FileSubjects().size(), 40u);
    EXPECT_EQ(writes.Take(), 1);
}

// A send of many puts the file's rewrites off (here past the whole run)
// and writes it when the run ends, however it ended; until then every
// message not yet taken by its server is in the file.
TEST_F(QueueWritesTest, ASendOfManyRewritesTheFileAtItsEndWithoutWhatWasSent)
{
    service.SetWriteInterval(std::chrono::hours(1));
    const struct Case {
        const char* what;
        size_t failAt;  // 0: every send goes through
        std::vector<std::string> left;
    } cases[] = {{"all sent", 0, {}}, {"stopped at the fourth", 4, {"m3", "m4", "m5"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const CMailBatch batch;
            for (int i = 0; i < 6; ++i) {
                auto message = std::make_unique<CMailMessage>();
                message->SetSubject("m" + std::to_string(i));
                message->AddRecipient("Ann", "ann@example.org");
                SmtpQueue().Append(std::move(message));
            }
        }
        SmtpQueue().SetActive(true);
        std::vector<std::string> missing;
        transports.smtp.duringSend = [&](CMailMessage& message) {
            const std::vector<std::string> held = FileSubjects();
            if (std::find(held.begin(), held.end(), message.GetSubject()) == held.end())
                missing.push_back(message.GetSubject());
        };
        transports.smtp.sendResults.assign(c.failAt ? c.failAt : 1, true);
        if (c.failAt)
            transports.smtp.sendResults.back() = false;
        front.answers = {kMailStopSending};
        CFileReplacements writes(folder, "ovsmtp.dat");
        service.SendQueuedMail();
        EXPECT_TRUE(missing.empty());
        EXPECT_EQ(FileSubjects(), c.left);
        EXPECT_EQ(std::filesystem::exists(file), !c.left.empty());
        EXPECT_EQ(writes.Take(), 1);
        SmtpQueue().DeleteAll();
    }
}

}  // namespace
