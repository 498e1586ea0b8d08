/*
 * Checks the mail queue's file format byte by byte, and how queue files are loaded when a project
 * opens and saved when it closes. The first tests work on a CMailQueue in memory and compare its
 * output with bytes built by hand. The fixture tests put a real CMailService over a temporary
 * folder, place good, damaged or linked files there, and read the result from the queues, the
 * folder and the texts shown to the user. The closing tests cover file permissions, a save that
 * fails, and the order of stop, save and delete.
 */
#include "mail/MailQueue.h"
#include "app/MailServices.h"
#include "mail/MailService.h"

#include "mail/Notifications.h"
#include "platform/PrivateFiles.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/ServiceGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Queue file bytes written by hand.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U8(uint8_t v) { b.push_back(v); return *this; }
    // High byte first, and U32 builds on this: 256 becomes 01 00, and the count 2 becomes 00 02.
    Bytes& U16(uint16_t v) { return U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
    Bytes& U32(uint32_t v) { return U16(uint16_t(v >> 16)).U16(uint16_t(v)); }
    // A 16-bit length, then the characters with no terminator, so an empty string takes two bytes.
    Bytes& S(const std::string& s)
    {
        U16(uint16_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Message(const std::string& subject, const std::string& body, std::initializer_list<const char*> to)
    {
        U16(256).S("me@example.org").S("Me").S(subject).U32(uint32_t(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        U16(uint16_t(to.size()));
        for (const char* address : to)
            U16(256).S("Name").S(address).U16(1).U16(0);
        return *this;
    }
};

// Sender and recipient names must match those in Bytes::Message, or the byte comparison below
// fails.
std::unique_ptr<CMailMessage> Message(const std::string& subject, const std::string& body,
                                      std::initializer_list<const char*> to)
{
    auto m = std::make_unique<CMailMessage>();
    m->SetSender("Me", "me@example.org");
    m->SetSubject(subject);
    m->SetBody(body);
    for (const char* address : to)
        m->AddRecipient("Name", address);
    return m;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and a load
// may follow at once. An empty vector leaves an empty file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(MailQueueFile, ByteExactRoundTrip)
{
    CMailQueue queue("q.dat");
    // The active flag is saved too: it is the single 1 byte after the last message.
    queue.SetActive(true);
    queue.Append(Message("One", "Hello\rWorld", {"a@example.org", "b@example.org"}));
    queue.Append(Message("Two", "", {"c@example.org"}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(queue.Write(bytes));
    const std::vector<uint8_t> expected = Bytes()
                                              .U16(256)
                                              .U16(2)
                                              .Message("One", "Hello\rWorld", {"a@example.org", "b@example.org"})
                                              .Message("Two", "", {"c@example.org"})
                                              .U8(1)
                                              .b;
    EXPECT_EQ(bytes, expected);

    CMailQueue back("q.dat");
    ASSERT_TRUE(back.Read(bytes));
    EXPECT_TRUE(back.IsActive());
    auto first = back.TakeFirst();
    EXPECT_EQ(first->GetBody(), "Hello\rWorld");
    EXPECT_EQ(first->Recipients()[1].GetAddress(), "b@example.org");
    std::vector<uint8_t> again;
    // The message goes back to the front, so the second write also proves that taking and
    // returning it keeps the order and every written field.
    back.PutBackFirst(std::move(first));
    ASSERT_TRUE(back.Write(again));
    EXPECT_EQ(again, expected);
}

TEST(MailQueueFile, WriterRefusesCountsThatDoNotFit)
{
    CMailQueue queue("q.dat");
    auto m = Message("Many", "x", {});
    // One more than a 16-bit count can hold. Cut to 16 bits, 65536 would be written as 0 and the
    // recipients' bytes would be read as something else, so Write has to fail instead.
    for (size_t i = 0; i < 65536; ++i)
        m->AddRecipient("", "r@example.org");
    queue.Append(std::move(m));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(queue.Write(bytes));
}

class QueueFileLoad : public MailDocTest {
protected:
    void SetUp() override
    {
        MailDocTest::SetUp();
        folder = dir.File("state");
        service.SetQueueFolder(folder);
    }
    void TearDown() override
    {
        MailDocTest::TearDown();
    }
    std::string Path(const char* name) const { return folder + "/" + name; }

    std::string folder;
    CMailService service;
    // Declared after service and therefore destroyed before it, so the guard ends while the
    // service still exists.
    CServiceGuard<IMailService> serviceGuard{SetMailService, &service};
};

TEST_F(QueueFileLoad, CraftedFiles)
{
    Bytes many;
    many.U16(256).U16(2048);
    for (int i = 0; i < 2048; ++i)
        many.Message("m", "b", {"a@example.org"});
    many.U8(0);
    Bytes truncated;
    truncated.U16(256).U16(2).Message("kept", "b", {"a@example.org"}).Message("lost", "body", {"a@example.org"});
    // The six bytes are the last recipient's two closing numbers and the "rg" of its address. The
    // length still says 13 with 11 characters left, so the second message breaks off inside a
    // string.
    truncated.b.resize(truncated.b.size() - 6);
    Bytes hugeBody;
    // The length field ends at byte 27 of a 28-byte file. Added in 32 bits, 27 + 0xFFFFFFF0 wraps
    // round to 11, which looks as if it lies inside the file, so a bounds check on such a sum
    // would let the length through.
    hugeBody.U16(256).U16(1).U16(256).S("me").S("Me").S("subject").U32(0xFFFFFFF0u).U8('x');
    // The shortest recipient the writer writes: 10 bytes, the last in the file.
    CMailQueue shortest("ovsmtp.dat");
    shortest.SetActive(true);
    auto message = std::make_unique<CMailMessage>();
    message->AddRecipient("", "");
    shortest.Append(std::move(message));
    std::vector<uint8_t> tenByteRecipient;
    ASSERT_TRUE(shortest.Write(tenByteRecipient));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t loaded;
        // The damaged cases expect an active queue, even where the file breaks off before its
        // flag. The paused case comes just before one of them, so its state must not carry over.
        bool active;
        bool setAside;
    } cases[] = {
        {"wrong version", Bytes().U16(255).U16(1).Message("m", "b", {"a@example.org"}).U8(1).b, 0, true, true},
        {"count 0", Bytes().U16(256).U16(0).U8(0).b, 0, false, false},
        {"count 2048, paused", many.b, 2048, false, false},
        {"truncated in message 2", truncated.b, 1, true, true},
        {"huge body length", hugeBody.b, 0, true, true},
        {"a 10-byte recipient", tenByteRecipient, 1, true, false},
    };
    for (const Case& c : cases) {
        // The cases share one fixture: boxes and messages of the case before would spoil the
        // counts.
        ui.Clear();
        SmtpQueue().DeleteAll();
        WriteFile(Path("ovsmtp.dat"), c.bytes);
        service.LoadQueues();
        EXPECT_EQ(SmtpQueue().GetCount(), c.loaded) << c.what;
        EXPECT_EQ(SmtpQueue().IsActive(), c.active) << c.what;
        // A file read whole stays until its mail is sent; one set aside is
        // followed by a new file holding what came before the damage.
        EXPECT_EQ(std::filesystem::exists(Path("ovsmtp.dat")), !c.setAside || c.loaded > 0) << c.what;
        const std::string aside = Path("ovsmtp.dat") + ".damaged";
        EXPECT_EQ(std::filesystem::exists(aside), c.setAside) << c.what;
        if (c.setAside) {
            EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                                      "The mail queue file " + Path("ovsmtp.dat") +
                                      " could not be read whole. The messages before the damage were loaded; "
                                      "the file was kept as " + aside + "."}))
                << c.what;
            // Left in place, this file would make the next case's check for a set-aside file
            // meaningless.
            std::filesystem::remove(aside);
        } else {
            EXPECT_TRUE(ui.Texts().empty()) << c.what;
        }
    }
}

TEST_F(QueueFileLoad, ALinkInPlaceOfTheFileIsNotFollowed)
{
    const std::string target = dir.File("elsewhere.dat");
    // The target holds a well-formed queue with one message, so a count of 0 below comes from the
    // link and not from the content.
    WriteFile(target, Bytes().U16(256).U16(1).Message("m", "b", {"a@example.org"}).U8(1).b);
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(target, Path("ovmapi.dat"));
    service.LoadQueues();
    EXPECT_EQ(MapiQueue().GetCount(), 0u);
    EXPECT_TRUE(std::filesystem::exists(target));
    // The link itself was renamed; the file it points to stays where it was.
    EXPECT_TRUE(std::filesystem::is_symlink(Path("ovmapi.dat") + ".damaged"));
    ASSERT_EQ(ui.Texts().size(), 1u);
}

TEST_F(QueueFileLoad, CloseSavesAndOpenLoads)
{
    prefs->m_promptToBackupQueues = 0;
    admin->SetEmailAddress("admin@example.org");
    CUser* to = AddPerson("Ann", "ann@example.org");
    prefs->m_mail.m_enableMAPI = 1;
    CUser* exchange = AddPerson("Ex", "exchange", 0, 8);
    ASSERT_EQ(SendNotificationMail("Hello", "Body", {to, exchange}, admin, nullptr), 0);
    MapiQueue().SetActive(false);
    const std::string path = doc->GetProjectPath();
    ASSERT_TRUE(doc->CloseProject());
    // Closing empties the queues in memory, so the counts after reopening can only come from the
    // files.
    EXPECT_EQ(service.QueuedMessageCount(), 0u);
    EXPECT_TRUE(ui.Texts().empty());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits. Folder and files are open to their owner alone, since
    // they hold unsent mail.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(Path("ovsmtp.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    doc = std::make_unique<CDBDoc>();
    ASSERT_TRUE(doc->OpenProject(path, "admin", ""));
    EXPECT_EQ(SmtpQueue().GetCount(), 1u);
    EXPECT_EQ(MapiQueue().GetCount(), 1u);
    EXPECT_FALSE(MapiQueue().IsActive());  // paused again after loading
    EXPECT_TRUE(SmtpQueue().IsActive());
    // Kept until sent: an end without a close loses nothing.
    EXPECT_TRUE(std::filesystem::exists(Path("ovsmtp.dat")));
    EXPECT_TRUE(std::filesystem::exists(Path("ovmapi.dat")));
}

TEST_F(QueueFileLoad, AFailedSaveAsksAndNoKeepsTheProjectOpen)
{
    prefs->m_promptToBackupQueues = 0;
    admin->SetEmailAddress("admin@example.org");
    CUser* to = AddPerson("Ann", "ann@example.org");
    ASSERT_EQ(SendNotificationMail("Hello", "Body", {to}, admin, nullptr), 0);
    // A file where the folder should be.
    WriteFile(folder, {});
    ui.Answer(IDNO);
    EXPECT_FALSE(doc->CloseProject());
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"The mail queues could not be saved to " + folder +
                                                    " (Not a directory). Close the project and discard the "
                                                    "unsent mail?"}));
    // No leaves both the message and the open project as they were, which is why a second
    // CloseProject can ask again. Yes then closes and drops the mail.
    EXPECT_EQ(SmtpQueue().GetCount(), 1u);
    EXPECT_NE(doc->GetEngine(), nullptr);
    ui.Answer(IDYES);
    EXPECT_TRUE(doc->CloseProject());
    EXPECT_EQ(SmtpQueue().GetCount(), 0u);
}

TEST_F(QueueFileLoad, TheThreadStopsBeforeTheQueuesAreSaved)
{
    CRecordingMail recording;
    CServiceGuard recordingGuard(SetMailService, &recording);
    recording.queued = 1;
    prefs->m_promptToBackupQueues = 0;
    ASSERT_TRUE(doc->CloseProject());
    // The order matters: a thread still sending could change a queue while it is written, and
    // deleting before saving would lose the mail.
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"Stop", "Save", "DeleteAll"}));
    recordingGuard.Restore();
    SetMailService(&service);  // the fixture's again
}

}  // namespace
