#include <gtest/gtest.h>

#include <ctime>

#include "mail/MailHeaders.h"
#include "mail/MailMessage.h"
#include "mail/SmtpClient.h"
#include "tests/mail/FakeServer.h"
#include "tests/mail/MailServers.h"

namespace {

class CRecordingWarnings : public IMailWarnings {
public:
    void Warning(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// The stored message's lines (CR LF split), from the aiosmtpd handler's
// file: HELO name, envelope, empty line, then the received bytes.
inline std::string Section(const std::string& stored, bool envelope)
{
    const size_t split = stored.find("\n\n");
    return envelope ? stored.substr(0, split) : stored.substr(split + 2);
}

std::string HeaderBlock(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }
std::string BodyOf(const std::string& data) { return data.substr(data.find("\r\n\r\n") + 4); }

std::string DecodeQuotedPrintable(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && text.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
        } else if (text[i] == '=') {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// One run against a real server: envelopes, headers, dot-stuffing,
// quoted-printable, refused and forwarded recipients, a failed message
// followed by a good one.
TEST(SmtpClientTest, OneRunAgainstARealServer)
{
    CSmtpTestServer server;
    ASSERT_EQ(server.Error(), "");
    CRecordingWarnings warnings;
    CSmtpClient client(warnings);
    ASSERT_TRUE(client.Connect(server.Address(), 25));

    CMailMessage first;
    first.SetSender("Ann \"Q\" Sender", "ann@example.com");
    first.SetSubject("Dots");
    first.SetBody(".starts with a dot\rmiddle\r.\r..two\rend");
    first.AddRecipient("Bob", "bob@example.org");
    first.AddRecipient("Refused", "refuse-me@example.org");
    first.AddRecipient("Fwd", "forward-me@example.org");
    EXPECT_TRUE(client.Send(first));
    EXPECT_FALSE(first.Recipients()[0].IsRefused());
    EXPECT_TRUE(first.Recipients()[1].IsRefused());
    EXPECT_FALSE(first.Recipients()[2].IsRefused()) << "251 accepts";

    CMailMessage second;
    second.SetSender("Jürgen Groß", "jg@example.com");
    const std::string subject =
        "Fehler in der Größenberechnung bei sehr langen Überschriften, die umbrochen werden müssen";
    second.SetSubject(subject);
    const std::string longBody(5000, 'x');
    second.SetBody(longBody);
    second.AddRecipient("Bob", "bob@example.org");
    EXPECT_TRUE(client.Send(second));

    CMailMessage refused;
    refused.SetSender("Ann", "ann@example.com");
    refused.SetSubject("Nobody");
    refused.SetBody("x");
    refused.AddRecipient("One", "refuse-1@example.org");
    refused.AddRecipient("Two", "refuse-2@example.org");
    EXPECT_FALSE(client.Send(refused));
    ASSERT_EQ(warnings.texts.size(), 1u);

    CMailMessage third;
    third.SetSender("Ann", "ann@example.com");
    third.SetSubject("Bad\r\nBcc: evil@example.net");
    third.SetBody("fine\r");
    third.AddRecipient("Broken", "x@y>\r\nRCPT TO:<evil@example.net");
    third.AddRecipient("Blank", "a b@example.org");
    third.AddRecipient("Bob", "bob@example.org");
    EXPECT_TRUE(client.Send(third));
    EXPECT_TRUE(third.Recipients()[0].IsRefused());
    EXPECT_TRUE(third.Recipients()[1].IsRefused());
    EXPECT_TRUE(client.Quit());

    const std::vector<std::string> stored = server.Messages();
    ASSERT_EQ(stored.size(), 3u);

    // Envelopes: refused recipients never reach the server; the HELO name
    // is a name or an address literal, never empty.
    const std::string envelope1 = Section(stored[0], true);
    const std::string helo = envelope1.substr(0, envelope1.find('\n'));
    EXPECT_FALSE(helo.empty());
    EXPECT_EQ(envelope1.substr(helo.size()),
              "\nMAIL FROM:ann@example.com\nRCPT TO:bob@example.org\nRCPT TO:forward-me@example.org");
    EXPECT_EQ(Section(stored[2], true).substr(helo.size()), "\nMAIL FROM:ann@example.com\nRCPT TO:bob@example.org");

    const std::string data1 = Section(stored[0], false);
    const std::string header1 = HeaderBlock(data1);
    // The date as "%a, %d %b %Y %H:%M:%S %z" (C locale), parsed back whole.
    ASSERT_EQ(header1.rfind("Date: ", 0), 0u) << header1;
    const std::string date = header1.substr(6, header1.find("\r\n") - 6);
    tm parsed{};
    const char* dateEnd = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S %z", &parsed);
    ASSERT_NE(dateEnd, nullptr) << date;
    EXPECT_EQ(*dateEnd, '\0') << date;
    EXPECT_EQ(date.size(), 31u) << date;
    EXPECT_EQ(header1.substr(header1.find("\r\n") + 2),
              "To: <bob@example.org>, <forward-me@example.org>\r\n"
              "X-Mailer: Orvantile SMTP\r\n"
              "From: \"Ann \\\"Q\\\" Sender\" <ann@example.com>\r\n"
              "Subject: Dots\r\n");
    // The server undoes the dot-stuffing: the body arrives as written.
    EXPECT_EQ(BodyOf(data1), ".starts with a dot\r\nmiddle\r\n.\r\n..two\r\nend\r\n");

    // Quoted-printable for a line no server takes, UTF-8 words in headers.
    const std::string data2 = Section(stored[1], false);
    const std::string header2 = HeaderBlock(data2);
    EXPECT_NE(header2.find("From: =?UTF-8?Q?J=C3=BCrgen_Gro=C3=9F?= <jg@example.com>\r\n"), std::string::npos);
    EXPECT_NE(header2.find("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n"),
              std::string::npos);
    const std::string body2 = BodyOf(data2);
    for (size_t start = 0, end; (end = body2.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 76u);
    for (unsigned char c : data2)
        EXPECT_LT(c, 0x80);
    EXPECT_EQ(DecodeQuotedPrintable(body2), longBody + "\r\n");
    // The subject is folded into lines that decode back to it.
    const size_t subjectAt = header2.find("\r\nSubject:") + 2;
    size_t subjectEnd = header2.find("\r\n", subjectAt);
    while (header2[subjectEnd + 2] == ' ')
        subjectEnd = header2.find("\r\n", subjectEnd + 2);
    const std::string folded = header2.substr(subjectAt + 8, subjectEnd + 2 - subjectAt - 8);
    EXPECT_NE(folded.find("\r\n "), std::string::npos) << folded;
    for (size_t start = 0, end; (end = header2.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 78u) << header2;
    std::string unfolded;
    for (size_t i = 0; i < folded.size(); ++i)
        if (folded.compare(i, 2, "\r\n") == 0)
            ++i;
        else
            unfolded += folded[i];
    EXPECT_EQ(DecodeHeaderValue(unfolded.substr(1)), subject);

    // A CR LF in the subject adds no header.
    const std::string header3 = HeaderBlock(Section(stored[2], false));
    EXPECT_NE(header3.find("Subject: Bad Bcc: evil@example.net\r\n"), std::string::npos) << header3;
    EXPECT_EQ(header3.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(header3.find("To: <bob@example.org>\r\n"), std::string::npos);
}

TEST(SmtpClientTest, GreetingsAndBrokenServers)
{
    struct Case {
        const char* what;
        std::function<void(CFakeConnection&)> script;
        bool connects;
        bool sends;
        std::vector<std::string> lines;  // what the client sent, HELO's name replaced by "*"
    };
    const std::string sender = "MAIL FROM:<ann@example.com>";
    auto helo250 = [](CFakeConnection& c) {
        std::string line;
        c.ReadLine(line);
        c.Send("250 hello\r\n");
    };
    const std::vector<Case> cases = {
        {"a two-line greeting is one reply",
         [&](CFakeConnection& c) {
             c.Send("220-first line\r\n220 second line\r\n");
             helo250(c);
             c.Drain();
         },
         true, false, {"HELO *", "QUIT"}},
        {"a greeting other than 220 gets QUIT and fails",
         [&](CFakeConnection& c) {
             c.Send("554 go away\r\n");
             c.Drain();
         },
         false, false, {"QUIT"}},
        {"a close while the reply is awaited fails the message",
         [&](CFakeConnection& c) {
             c.Send("220 hi\r\n");
             helo250(c);
             std::string line;
             c.ReadLine(line);
         },
         true, false, {"HELO *", sender}},
        {"a silent server fails the message after the time limit",
         [&](CFakeConnection& c) {
             c.Send("220 hi\r\n");
             helo250(c);
             c.Drain();
         },
         true, false, {"HELO *", sender}},
        {"a refused RSET ends the connection",
         [&](CFakeConnection& c) {
             c.Send("220 hi\r\n");
             helo250(c);
             std::string line;
             c.ReadLine(line);
             c.Send("451 try later\r\n");
             c.ReadLine(line);
             c.Send("500 no\r\n");
             c.Drain();
         },
         true, false, {"HELO *", sender, "RSET"}},
    };
    for (const Case& c : cases) {
        CFakeServer server(c.script);
        CRecordingWarnings warnings;
        {
            CSmtpClient client(warnings);
            client.SetTimeouts(2000, 300);
            EXPECT_EQ(client.Connect(server.Address(), 25), c.connects) << c.what;
            if (c.connects && c.lines.size() > 1 && c.lines[1] != "QUIT") {
                CMailMessage message;
                message.SetSender("Ann", "ann@example.com");
                message.AddRecipient("Bob", "bob@example.org");
                EXPECT_EQ(client.Send(message), c.sends) << c.what;
            }
            if (std::string(c.what).find("RSET") != std::string::npos) {
                EXPECT_FALSE(client.IsConnected()) << c.what;
            }
            client.Quit();
        }
        std::vector<std::string> lines = server.Lines();
        for (std::string& line : lines)
            if (line.rfind("HELO ", 0) == 0 && line.size() > 5)
                line = "HELO *";
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}
