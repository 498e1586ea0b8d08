// The mail readers on any bytes: the queue file (loaded from its folder as
// the program starts, where the file reader must find what the reader of
// bytes in memory finds; then saved and loaded again, which must give the
// same queue), a mail message made into a
// defect, and what an SMTP or a POP3 server answers, served on loopback to
// the program's own clients (first byte even: SMTP sending one message;
// odd: the POP3 import of the mailbox).
#include "tests/fuzz/targets/FuzzTargets.h"

#include "app/DBDoc.h"
#include "mail/MailImport.h"
#include "mail/MailMessage.h"
#include "mail/MailQueue.h"
#include "mail/MailService.h"
#include "mail/MailTransport.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFiles.h"
#include "tests/fuzz/targets/FuzzEnvironment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

namespace {

// A server on 127.0.0.1 that answers one connection at a time with the
// given bytes, then closes its side and reads until the client is done.
class CLoopbackServer {
public:
    CLoopbackServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_fd, 4) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
    }
    uint16_t Port() const { return m_port; }

    std::thread Serve(std::string_view bytes)
    {
        return std::thread([this, bytes] {
            // A client that never came (it could not connect) ends the wait.
            pollfd waiting{m_fd, POLLIN, 0};
            if (poll(&waiting, 1, 5000) != 1)
                return;
            const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            for (size_t sent = 0; sent < bytes.size();) {
                const ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            shutdown(client, SHUT_WR);
            char sink[4096];
            while (recv(client, sink, sizeof sink, 0) > 0) {
            }
            close(client);
        });
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

CLoopbackServer& Server()
{
    static CLoopbackServer* server = new CLoopbackServer();  // lives as long as the process
    return *server;
}

class CQuietWarnings : public IMailWarnings {
public:
    void Warning(const std::string&) override {}
};

std::string_view Text(const uint8_t* data, size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

void SmtpDialogue(std::string_view replies)
{
    std::thread server = Server().Serve(replies);
    {
        CQuietWarnings warnings;
        CSmtpClient client(warnings);
        client.SetTimeouts(2000, 2000);
        if (client.Connect("127.0.0.1", Server().Port())) {
            CMailMessage message;
            message.SetSender("Ann Lee", "ann@example.org");
            message.SetSubject("Defect 12 was assigned to you");
            message.SetBody("Line one\r.\rLine three");
            message.AddRecipient("Bo", "bo@example.org");
            message.AddRecipient("Cy", "cy@example.org");
            (void)client.Send(message);  // a refusal is what the replies may say
            (void)client.Quit();
        }
    }
    server.join();
}

void Pop3Import(std::string_view replies)
{
    std::unique_ptr<CDBDoc> doc = OpenFuzzProject();
    std::thread server = Server().Serve(replies);
    {
        CPop3Client client;
        client.SetTimeouts(2000, 2000);
        (void)ImportPop3Mail(*doc, client, "127.0.0.1:" + std::to_string(Server().Port()), "bugs", "secret");
    }
    server.join();
    (void)doc->CloseProject();  // a scratch file
}

// The service that loads and saves the queues, over a scratch folder.
CMailService& QueueService()
{
    static CMailService* service = [] {
        auto* made = new CMailService();  // lives as long as the process
        made->SetQueueFolder(FuzzScratchPath("queues"));
        return made;
    }();
    return *service;
}

// The queue's image; empty when it cannot be written.
std::vector<uint8_t> Image(const CMailQueue& queue)
{
    std::vector<uint8_t> image;
    if (!queue.Write(image))
        image.clear();
    return image;
}

}  // namespace

int FuzzQueue(const uint8_t* data, size_t size)
{
    EnsureFuzzEnvironment();
    CMailService& service = QueueService();
    const std::string folder = service.QueueFolder();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);  // also what the last input set aside
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    // Emptied first: the files follow the queues.
    MapiQueue().DeleteAll();
    SmtpQueue().DeleteAll();
    if (!WritePrivateFile(PathJoin(folder, SmtpQueue().GetFileName()), bytes, error))
        std::abort();  // a scratch folder of our own
    service.LoadQueues();

    // Loading starts active; the messages before any damage stay.
    CMailQueue inMemory(SmtpQueue().GetFileName());
    inMemory.SetActive(true);
    (void)inMemory.Read(bytes);  // damage is an answer too: what came before it is compared
    const std::vector<uint8_t> loaded = Image(SmtpQueue());
    if (loaded != Image(inMemory) || MapiQueue().GetCount() != 0)
        std::abort();  // the file reader and the reader in memory must agree

    std::string savedTo;
    if (SmtpQueue().GetCount() == 0 || loaded.empty() || !service.SaveQueues(savedTo, error)) {
        SmtpQueue().DeleteAll();
        return 0;
    }
    SmtpQueue().DeleteAll();
    service.LoadQueues();
    const std::vector<uint8_t> again = Image(SmtpQueue());
    SmtpQueue().DeleteAll();
    if (again != loaded)
        std::abort();  // the queue must read what it wrote, unchanged
    return 0;
}

int FuzzMail(const uint8_t* data, size_t size)
{
    std::unique_ptr<CDBDoc> doc = OpenFuzzProject();
    (void)SuppressAcknowledgement("ann@example.org", Text(data, size), "bugs@example.com", "");
    (void)CreateDefectFromMail(*doc, Text(data, size));  // a refusal is an answer too
    (void)doc->CloseProject();                           // a scratch file
    return 0;
}

int FuzzReplies(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    EnsureFuzzEnvironment();
    if (data[0] % 2 == 0)
        SmtpDialogue(Text(data + 1, size - 1));
    else
        Pop3Import(Text(data + 1, size - 1));
    return 0;
}

std::vector<std::vector<uint8_t>> MailFuzzSeeds(const std::string& target)
{
    auto bytes = [](uint8_t selector, std::string_view text) {
        std::vector<uint8_t> seed;
        if (selector != 0xFF)
            seed.push_back(selector);
        seed.insert(seed.end(), text.begin(), text.end());
        return seed;
    };
    std::vector<std::vector<uint8_t>> seeds;
    if (target == "queue") {
        CMailQueue queue("fuzz.dat");
        queue.SetActive(true);
        for (int i = 0; i < 2; ++i) {
            auto message = std::make_unique<CMailMessage>();
            message->SetSender("Ann Lee", "ann@example.org");
            message->SetSubject(i ? "" : "Defect 12 was assigned to you");
            message->SetBody(i ? "" : "Line one\rLine two");
            message->AddRecipient("Bo", "bo@example.org");
            message->AddRecipient("", "");  // the shortest recipient the writer writes
            queue.Append(std::move(message));
        }
        std::vector<uint8_t> image;
        if (queue.Write(image))
            seeds.push_back(std::move(image));
        // A body longer than the file reader's buffer, which it refills.
        auto big = std::make_unique<CMailMessage>();
        big->SetSubject("Release notes");
        big->SetBody(std::string(70000, 'x') + "\rend");
        big->AddRecipient("Bo", "bo@example.org");
        queue.Append(std::move(big));
        if (queue.Write(image))
            seeds.push_back(std::move(image));
        return seeds;
    }
    if (target == "mail") {
        seeds.push_back(bytes(0xFF, "From: Ann Lee <ann@example.org>\r\nSubject: It crashes\r\n"
                                    "Content-Type: text/plain; charset=iso-8859-1\r\n"
                                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                    "Open the editor=2C then=\r\n save.\r\n"));
        seeds.push_back(bytes(0xFF, "From: new@example.net\r\nSubject: =?utf-8?B?SMOkbmd0?=\r\n"
                                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                                    "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                    "SGVsbG8K\r\n--b\r\nContent-Type: application/octet-stream; name=\"log.txt\"\r\n"
                                    "Content-Disposition: attachment; filename=\"../log.txt\"\r\n\r\nabc\r\n--b--\r\n"));
        return seeds;
    }
    seeds.push_back(bytes(0, "220 mail.example.org ESMTP\r\n250 hello\r\n250 ok\r\n250 ok\r\n550 no such user\r\n"
                             "354 go ahead\r\n250-queued\r\n250 as 12\r\n221 bye\r\n"));
    seeds.push_back(bytes(0, "220-first\r\n220 second\r\n500 what\r\n"));
    seeds.push_back(bytes(1, "+OK ready\r\n+OK\r\n+OK\r\n+OK 2 120\r\n+OK 1 60\r\n+OK\r\n"
                             "From: Ann Lee <ann@example.org>\r\nSubject: It crashes\r\n\r\n..dot\r\nline\r\n.\r\n"
                             "+OK\r\n+OK 2 0\r\n+OK bye\r\n"));
    seeds.push_back(bytes(1, "-ERR busy\r\n"));
    return seeds;
}
