/*
 * Tests the SMTP client over real sockets, from single replies up to the sender loop that retries.
 * One test talks to a full mail server and inspects the messages it stored; the others run
 * CFakeServer with a script of replies and compare the commands it received. Dialogue turns a list
 * of replies into such a script, while Commands and Named strip what changes between runs, the
 * HELO name and the port, so that whole lists can be compared. The last fixture runs CMailSender
 * over the real client, with the user's answers scripted, and checks what each server gets after
 * Try Again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "mail/MailHeaders.h"
#include "mail/MailMessage.h"
#include "mail/MailQueue.h"
#include "mail/MailSender.h"
#include "mail/SmtpClient.h"
#include "tests/mail/FakeServer.h"
#include "tests/mail/FakeTransports.h"
#include "tests/mail/MailServers.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"

namespace {

// Keeps the warnings in the order they came, so a test can compare the full list and notice an
// extra one as well as a missing one.
class CRecordingWarnings : public IMailWarnings {
public:
    void Warning(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// The stored message's lines (CR LF split), from the aiosmtpd handler's
// file: HELO name, envelope, empty line, then the received bytes.
inline std::string Section(const std::string& stored, bool envelope)
{
    // The first empty line ends the envelope, so later ones in the message make no difference. The
    // envelope comes back without its last newline.
    const size_t split = stored.find("\n\n");
    return envelope ? stored.substr(0, split) : stored.substr(split + 2);
}

// The + 2 keeps the CR LF of the last header, so each header can be looked up together with its
// line end. For "A: 1\r\n\r\nx" this gives "A: 1\r\n" and BodyOf gives "x".
std::string HeaderBlock(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }
std::string BodyOf(const std::string& data) { return data.substr(data.find("\r\n\r\n") + 4); }

std::string DecodeQuotedPrintable(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "=" at the end of a line is a soft break and leaves nothing behind. Otherwise two hex
        // digits follow: "=C3" becomes the byte 0xC3. Both branches skip two characters and the
        // loop skips the third. Digits that are not hex make stoi throw, which fails the test.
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

// One run against a real server: envelopes, headers, dot-stuffing,
// quoted-printable, refused and forwarded recipients, a failed message
// followed by a good one.
TEST(SmtpClientTest, OneRunAgainstARealServer)
{
    CSmtpTestServer server;
    ASSERT_EQ(server.Error(), "");
    CRecordingWarnings warnings;
    CSmtpClient client(warnings);
    // The address carries the server's own port, which is the one the warning below names, so the
    // 25 does not come into play.
    ASSERT_TRUE(client.Connect(server.Address(), 25));

    CMailMessage first;
    // The quotes in the name have to be escaped with backslashes in the From header, or they would
    // end the quoted name early.
    first.SetSender("Ann \"Q\" Sender", "ann@example.com");
    first.SetSubject("Dots");
    // Lines in a body end with a lone CR. The lone dot is the critical line: sent unchanged, it
    // would end the message in SMTP and the rest would be read as commands.
    first.SetBody(".starts with a dot\rmiddle\r.\r..two\rend");
    first.AddRecipient("Bob", "bob@example.org");
    first.AddRecipient("Refused", "refuse-me@example.org");
    first.AddRecipient("Fwd", "forward-me@example.org");
    EXPECT_EQ(client.Send(first), MailSendResult::sent);
    EXPECT_FALSE(first.Recipients()[0].IsRefused());
    // One refused recipient does not stop the message; the refusal is marked on the recipient and
    // the other two still get it.
    EXPECT_TRUE(first.Recipients()[1].IsRefused());
    EXPECT_FALSE(first.Recipients()[2].IsRefused()) << "251 accepts";

    CMailMessage second;
    second.SetSender("Jürgen Groß", "jg@example.com");
    const std::string subject =
        "Fehler in der Größenberechnung bei sehr langen Überschriften, die umbrochen werden müssen";
    second.SetSubject(subject);
    // SMTP limits a text line to 1000 bytes with its CR LF, so this one cannot go out as it is and
    // forces quoted-printable.
    const std::string longBody(5000, 'x');
    second.SetBody(longBody);
    second.AddRecipient("Bob", "bob@example.org");
    EXPECT_EQ(client.Send(second), MailSendResult::sent);

    CMailMessage refused;
    refused.SetSender("Ann", "ann@example.com");
    refused.SetSubject("Nobody");
    refused.SetBody("x");
    refused.AddRecipient("One", "refuse-1@example.org");
    refused.AddRecipient("Two", "refuse-2@example.org");
    EXPECT_EQ(client.Send(refused), MailSendResult::permanent);
    EXPECT_EQ(warnings.texts, (std::vector<std::string>{"The SMTP server 127.0.0.1 (port " +
                                                        std::to_string(server.Port()) +
                                                        ") refused every recipient of the message (550 5.1.1 "
                                                        "Mailbox unavailable)."}));
    // Sent again it goes nowhere: the refusals stand.
    EXPECT_EQ(client.Send(refused), MailSendResult::permanent);
    // The text differs from the first one because no recipient is left to offer to the server: the
    // marks from the first try are still on the message.
    EXPECT_EQ(warnings.texts.back(), "No recipient of the message can be sent to: the SMTP server refused them, or "
                                     "their addresses cannot be used.");

    CMailMessage third;
    third.SetSender("Ann", "ann@example.com");
    third.SetSubject("Bad\r\nBcc: evil@example.net");
    third.SetBody("fine\r");
    // Put into RCPT TO as it stands, this address would close the bracket and add a command line
    // of its own. The client marks it and the address with a blank as refused, and sends to Bob
    // alone.
    third.AddRecipient("Broken", "x@y>\r\nRCPT TO:<evil@example.net");
    third.AddRecipient("Blank", "a b@example.org");
    third.AddRecipient("Bob", "bob@example.org");
    EXPECT_EQ(client.Send(third), MailSendResult::sent);
    EXPECT_TRUE(third.Recipients()[0].IsRefused());
    EXPECT_TRUE(third.Recipients()[1].IsRefused());
    EXPECT_TRUE(client.Quit());

    const std::vector<std::string> stored = server.Messages();
    // Four messages were tried, but the one without an accepted recipient is not stored, so
    // stored[2] is the third message and not the refused one.
    ASSERT_EQ(stored.size(), 3u);

    // Envelopes: refused recipients never reach the server; the HELO name
    // is a name or an address literal, never empty.
    const std::string envelope1 = Section(stored[0], true);
    const std::string helo = envelope1.substr(0, envelope1.find('\n'));
    EXPECT_FALSE(helo.empty());
    // The HELO name depends on the machine, so it is cut off and the rest compared exactly.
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
    // strptime also takes a day of one digit, so the length is checked as well: 5 for "Mon, ", 3
    // for the day, 4 for the month, 5 for the year, 9 for the time and 5 for the zone make 31.
    EXPECT_EQ(date.size(), 31u) << date;
    // An exact match to the end of the headers: To leaves out the refused recipient, and a short
    // ASCII message gets no MIME headers.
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
    // Quoted-printable allows 76 characters in a line, counting the "=" of a soft break.
    for (size_t start = 0, end; (end = body2.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 76u);
    // The unsigned type matters: where char is signed, a byte such as 0xC3 would be negative and
    // pass the comparison.
    for (unsigned char c : data2)
        EXPECT_LT(c, 0x80);
    EXPECT_EQ(DecodeQuotedPrintable(body2), longBody + "\r\n");
    // The subject is folded into lines that decode back to it.
    const size_t subjectAt = header2.find("\r\nSubject:") + 2;
    // A header goes on as long as the next line starts with a blank, so the end moves forward to
    // the CR LF before the next header. If Subject is the last header, the index hits the string's
    // closing null character and the loop stops.
    size_t subjectEnd = header2.find("\r\n", subjectAt);
    while (header2[subjectEnd + 2] == ' ')
        subjectEnd = header2.find("\r\n", subjectEnd + 2);
    // Skips the 8 characters of "Subject:" but keeps the blank after them, and takes in the final
    // CR LF.
    const std::string folded = header2.substr(subjectAt + 8, subjectEnd + 2 - subjectAt - 8);
    EXPECT_NE(folded.find("\r\n "), std::string::npos) << folded;
    for (size_t start = 0, end; (end = header2.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 78u) << header2;
    std::string unfolded;
    // Unfolding removes just the CR LF and keeps the blank that follows it, since that blank
    // belongs to the value. The inner ++i steps over the CR and the loop's own over the LF.
    for (size_t i = 0; i < folded.size(); ++i)
        if (folded.compare(i, 2, "\r\n") == 0)
            ++i;
        else
            unfolded += folded[i];
    EXPECT_EQ(DecodeHeaderValue(unfolded.substr(1)), subject);

    // A CR LF in the subject adds no header.
    const std::string header3 = HeaderBlock(Section(stored[2], false));
    // The line break became a single blank, so the rest stays part of the subject's text.
    EXPECT_NE(header3.find("Subject: Bad Bcc: evil@example.net\r\n"), std::string::npos) << header3;
    EXPECT_EQ(header3.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(header3.find("To: <bob@example.org>\r\n"), std::string::npos);
}

// Greets with the first reply, then answers each line the client sends
// with the next; after a 354 the message is read up to its lone dot first.
// A reply "" closes the connection instead; "~ms reply" is sent after a
// pause of ms milliseconds; after the last reply the rest is read until
// the client closes.
CFakeServer::Script Dialogue(std::vector<std::string> replies)
{
    // The list is captured by value because the script runs after this function has returned.
    return [replies](CFakeConnection& c) {
        c.Send(replies[0] + "\r\n");
        std::string line;
        bool afterData = false;
        for (size_t i = 1; i < replies.size(); ++i) {
            // The loop over the message has already read the line with the dot, so the next reply
            // answers that. Waiting for another line here would leave client and server waiting
            // for each other.
            if (!afterData && !c.ReadLine(line))
                return;
            afterData = false;
            if (replies[i].empty())
                return;
            std::string reply = replies[i];
            if (reply[0] == '~') {
                // For "~700 250 queued" the blank is at 4: the three characters after the "~" give
                // 700, and erasing five leaves "250 queued".
                const size_t blank = reply.find(' ');
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(reply.substr(1, blank - 1))));
                reply.erase(0, blank + 1);
            }
            c.Send(reply + "\r\n");
            // Looks at the entry as written, so a 354 has to stand without a pause in front, or
            // the message would be answered line by line.
            if (replies[i].rfind("354", 0) == 0) {
                while (c.ReadLine(line) && line != ".") {
                }
                afterData = true;
            }
        }
        // Keeps the connection open without answering. A script that ends early thus acts as a
        // silent server, and one ending in "" as a server that hangs up.
        c.Drain();
    };
}

// The commands of the dialogue (HELO's name as "*") and "." for each
// message whose data ended.
std::vector<std::string> Commands(const std::vector<std::string>& lines)
{
    // Header and body lines are dropped, which works as long as no test message has a body line
    // that looks like a command.
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("HELO ", 0) == 0)
            out.push_back("HELO *");
        else if (line == "." || line == "DATA" || line == "RSET" || line == "QUIT" || line.rfind("MAIL FROM:", 0) == 0 ||
                 line.rfind("RCPT TO:", 0) == 0)
            out.push_back(line);
    }
    return out;
}

// The warnings with the server's name as "S".
std::vector<std::string> Named(std::vector<std::string> texts, const std::string& address)
{
    // The port is chosen anew for each server, so the expected texts could not be written down
    // with it. "S" does not contain the name, so the replacing loop ends.
    const std::string port = address.substr(address.find(':') + 1);
    const std::string name = "The SMTP server 127.0.0.1 (port " + port + ")";
    for (std::string& text : texts)
        for (size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), "S");
    return texts;
}

}  // namespace

TEST(SmtpClientTest, GreetingsRepliesAndBrokenServers)
{
    struct Case {
        const char* what;
        std::vector<std::string> replies;
        bool connects;
        // Read only if connects is true; the rows where connecting fails just fill the place with
        // sent.
        MailSendResult sends;  // when it connects
        std::vector<std::string> lines;
        std::vector<std::string> warnings;
    };
    const std::string mail = "MAIL FROM:<ann@example.com>";
    const std::string rcpt = "RCPT TO:<bob@example.org>";
    const auto sent = MailSendResult::sent;
    const auto temporary = MailSendResult::temporary;
    const auto permanent = MailSendResult::permanent;
    // The first reply is the greeting, the second answers HELO, the third MAIL, the fourth RCPT
    // and the fifth DATA. In the row out of step, DATA therefore gets 250 where 354 is due, and
    // the client gives up. QUIT appears only where the connection is still in step: after a lost
    // connection, an unreadable reply, a 421 or a refused RSET it is missing.
    const std::vector<Case> cases = {
        {"a two-line greeting is one reply", {"220-first line\r\n220 second line", "250 hello", ""}, true, temporary,
         {"HELO *", mail}, {"S closed the connection. Try Again connects again."}},
        {"a greeting other than 220 gets QUIT and fails", {"554 go away"}, false, sent, {"QUIT"},
         {"S does not take mail (554 go away)."}},
        {"a close right after the greeting fails the connect", {"220 hi", ""}, false, sent, {"HELO *"},
         {"S closed the connection."}},
        {"a refused HELO fails the connect", {"220 hi", "501 Syntax: HELO hostname"}, false, sent, {"HELO *", "QUIT"},
         {"S refused the greeting HELO * (501 Syntax: HELO hostname)."}},
        {"a close while a reply is awaited", {"220 hi", "250 hello", ""}, true, temporary, {"HELO *", mail},
         {"S closed the connection. Try Again connects again."}},
        {"a silent server, after the time limit", {"220 hi", "250 hello"}, true, temporary, {"HELO *", mail},
         {"S did not answer in time, or the connection to it failed. Try Again connects again."}},
        {"a reply without a code", {"220 hi", "250 hello", "OK"}, true, temporary, {"HELO *", mail},
         {"S sent a reply that cannot be read. Try Again connects again."}},
        {"a reply out of step", {"220 hi", "250 hello", "250 ok", "250 ok", "250 ok"}, true, temporary,
         {"HELO *", mail, rcpt, "DATA"}, {"S sent a reply that cannot be read. Try Again connects again."}},
        {"4xx to the sender puts the message off", {"220 hi", "250 hello", "451 4.7.1 Greylisted", "250 reset"}, true,
         temporary, {"HELO *", mail, "RSET", "QUIT"},
         {"S cannot take the sender address <ann@example.com> now (451 4.7.1 Greylisted). The message stays "
          "queued: Try Again sends it again."}},
        {"421 closes: no RSET", {"220 hi", "250 hello", "250 ok", "421 4.3.2 Shutting down"}, true, temporary,
         {"HELO *", mail, rcpt},
         {"S cannot take the message now (421 4.3.2 Shutting down). The message stays queued: Try Again sends it "
          "again."}},
        {"5xx to the data refuses the message",
         {"220 hi", "250 hello", "250 ok", "250 ok", "354 go on", "554 5.7.1 Spam", "250 reset"}, true, permanent,
         {"HELO *", mail, rcpt, "DATA", ".", "RSET", "QUIT"}, {"S refused the message (554 5.7.1 Spam)."}},
        {"a refused RSET ends the connection", {"220 hi", "250 hello", "451 try later", "500 no"}, true, temporary,
         {"HELO *", mail, "RSET"},
         {"S cannot take the sender address <ann@example.com> now (451 try later). The message stays queued: Try "
          "Again sends it again."}},
    };
    for (const Case& c : cases) {
        CFakeServer server(Dialogue(c.replies));
        CRecordingWarnings warnings;
        {
            // The inner block destroys the client, and with it the connection, before the server's
            // lines and the warnings are compared.
            CSmtpClient client(warnings);
            // Without short limits, the row with the silent server would wait for minutes.
            client.SetTimeouts(2000, 300);
            EXPECT_EQ(client.Connect(server.Address(), 25), c.connects) << c.what;
            if (c.connects) {
                CMailMessage message;
                message.SetSender("Ann", "ann@example.com");
                message.AddRecipient("Bob", "bob@example.org");
                EXPECT_EQ(client.Send(message), c.sends) << c.what;
                // No row refuses the recipient itself, not even the one where the whole message is
                // refused with 554, so the mark must stay off.
                EXPECT_FALSE(message.Recipients()[0].IsRefused()) << c.what;
            }
            // Called in every row, also when connecting failed or the connection is gone; the
            // expected lines show when a QUIT really goes out.
            client.Quit();
        }
        std::vector<std::string> warned = Named(warnings.texts, server.Address());
        // Only the first name after "HELO " is replaced. The server's own text "501 Syntax: HELO
        // hostname" comes later in the warning and stays as it is.
        for (std::string& text : warned)
            if (const size_t at = text.find("HELO "); at != std::string::npos)
                text.replace(at + 5, text.find(' ', at + 5) - at - 5, "*");
        EXPECT_EQ(Commands(server.Lines()), c.lines) << c.what;
        EXPECT_EQ(warned, c.warnings) << c.what;
    }
}

// Each reply is awaited as long as RFC 5321 lets the server take for it,
// the reply to the final dot longest: one slower than the other waits is
// still taken there (a client that gave up would send the message again),
// while a reply to MAIL as slow puts the message off.
TEST(SmtpClientTest, EachReplyIsAwaitedAsLongAsTheServerMayTake)
{
    const SmtpWaits rfc;
    EXPECT_EQ(rfc.greetingMs, 5u * 60 * 1000);
    EXPECT_EQ(rfc.commandMs, 5u * 60 * 1000);
    EXPECT_EQ(rfc.dataMs, 2u * 60 * 1000);
    EXPECT_EQ(rfc.blockMs, 3u * 60 * 1000);
    EXPECT_EQ(rfc.endMs, 10u * 60 * 1000);
    CRecordingWarnings unused;
    // A new client starts with these limits, without any call to set them.
    EXPECT_EQ(CSmtpClient(unused).Waits().endMs, rfc.endMs);

    struct Case {
        const char* what;
        std::vector<std::string> replies;
        MailSendResult result;
        std::vector<std::string> warnings;
    };
    // Both rows use the same pause of 700 ms. It is longer than the 300 ms allowed for a command
    // and shorter than the 3000 ms for the final dot, so only the place of the pause decides the
    // result.
    const std::vector<Case> cases = {
        {"a slow reply to the final dot", {"220 hi", "250 hello", "250 ok", "250 ok", "354 go on", "~700 250 queued"},
         MailSendResult::sent, {}},
        {"a reply to MAIL as slow", {"220 hi", "250 hello", "~700 250 ok"}, MailSendResult::temporary,
         {"S did not answer in time, or the connection to it failed. Try Again connects again."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeServer server(Dialogue(c.replies));
        CRecordingWarnings warnings;
        CSmtpClient client(warnings);
        client.SetWaits({2000, 300, 300, 300, 300, 3000});
        ASSERT_TRUE(client.Connect(server.Address(), 25));
        CMailMessage message;
        message.SetSender("Ann", "ann@example.com");
        message.AddRecipient("Bob", "bob@example.org");
        EXPECT_EQ(client.Send(message), c.result);
        client.Quit();
        EXPECT_EQ(Named(warnings.texts, server.Address()), c.warnings);
    }
}

// The sender loop over the real client, the user answering Try Again.
class SmtpRetryTest : public ::testing::Test {
protected:
    // Gives the sender loop real clients with limits short enough for a test. The null MAPI
    // session is enough because these tests fill the SMTP queue alone.
    class CClients : public IMailTransportFactory {
    public:
        std::unique_ptr<IMapiSession> CreateMapiSession(IMailWarnings&) override { return nullptr; }
        std::unique_ptr<ISmtpClient> CreateSmtpClient(IMailWarnings& warnings) override
        {
            auto client = std::make_unique<CSmtpClient>(warnings);
            client->SetTimeouts(2000, 2000);
            return client;
        }
    };

    void SetUp() override
    {
        prefs.m_enableSMTP = 1;
        queue.SetActive(true);
    }
    // Sends what the queue holds to the server through the loop.
    void Run(const std::string& address)
    {
        prefs.m_smtpHost = address;
        // Each run gets a new sender, so what carries over to the next one is the state of the
        // queue, the preferences and the scripted front.
        CMailSender(mapi, queue).SendQueuedMail(true, prefs, nullptr);
    }
    void Queue(std::initializer_list<const char*> addresses)
    {
        auto message = std::make_unique<CMailMessage>();
        message->SetSender("Ann", "ann@example.com");
        message->SetSubject("Retry");
        message->SetBody("body");
        for (const char* address : addresses)
            message->AddRecipient("", address);
        queue.Append(std::move(message));
    }

    CRecordingUserInterface ui;
    CScriptedMailFront front;
    CClients clients;
    CMailPrefs prefs;
    CMailQueue mapi{"ovmapi.dat"};
    CMailQueue queue{"ovsmtp.dat"};
    // The guards come after the objects they install, so they are destroyed first, while those
    // objects still exist.
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
    CServiceGuard<IMailFront> frontGuard{SetMailFront, &front};
    CServiceGuard<IMailTransportFactory> clientsGuard{SetMailTransports, &clients};
};

// A connection lost is made again to the live server behind the address.
TEST_F(SmtpRetryTest, TryAgainAfterAPutOffOrALostConnectionDeliversOnce)
{
    CSmtpTestServer live;
    ASSERT_EQ(live.Error(), "");
    const std::string mail = "MAIL FROM:<ann@example.com>";
    const std::string bob = "RCPT TO:<bob@example.org>";
    const std::vector<std::string> goodLines = {"HELO *", mail, bob, "DATA", ".", "QUIT"};
    struct Case {
        const char* what;
        // One script for each connection expected, in order. An empty list stands for a connection
        // passed on to the live server.
        std::vector<std::vector<std::string>> connections;
        std::vector<std::string> lines;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"450, then 250",
         {{"220 hi", "250 hello", "250 ok", "450 4.2.1 Mailbox busy", "250 reset", "250 ok", "250 ok", "354 go on",
           "250 queued"}},
         {"HELO *", mail, bob, "RSET", mail, bob, "DATA", ".", "QUIT"},
         "S cannot take the message now (450 4.2.1 Mailbox busy). The message stays queued: Try Again sends it again."},
        {"a drop after MAIL FROM", {{"220 hi", "250 hello", ""}, {}}, {"HELO *", mail},
         "S closed the connection. Try Again connects again."},
        {"421 to MAIL FROM", {{"220 hi", "250 hello", "421 4.3.2 Going down"}, {}}, {"HELO *", mail},
         "S cannot take the sender address <ann@example.com> now (421 4.3.2 Going down). The message stays queued: "
         "Try Again sends it again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No replies: the live server answers.
        std::vector<CFakeServer::Script> scripts;
        // The relay script holds a reference to live, which is declared before the loop and so
        // outlives each server made in it.
        for (const auto& replies : c.connections)
            scripts.push_back(replies.empty() ? CFakeServer::Script([&](CFakeConnection& connection) {
                connection.RelayTo(live.Port());
            })
                                              : Dialogue(replies));
        // The live server is shared by all rows and keeps its messages, so only the increase
        // counts.
        const size_t storedBefore = live.Messages().size();
        CFakeServer server(scripts);
        Queue({"bob@example.org"});
        front.boxes.clear();
        front.warnings.clear();
        front.answers = {kMailTryAgain};
        Run(server.Address());
        std::vector<std::string> lines = c.lines;
        // A second connection starts from HELO and runs the whole dialogue again. After the 450
        // the connection stays usable, so there the retry goes on after RSET with a new MAIL FROM.
        if (c.connections.size() > 1)
            lines.insert(lines.end(), goodLines.begin(), goodLines.end());
        EXPECT_EQ(Commands(server.Lines()), lines);
        EXPECT_EQ(server.Connections(), int(c.connections.size()));
        EXPECT_EQ(Named(front.warnings, server.Address()), std::vector<std::string>{c.warning});
        EXPECT_EQ(front.Boxes(),
                  std::vector<std::string>{"SMTP send mail failed. Delete message? [Try Again] [Delete] [Stop]"});
        EXPECT_EQ(queue.GetCount(), 0u);
        // The 450 row is answered by the script alone and adds nothing here. The other two add
        // exactly one message: the try that broke off delivered nothing, and the retry delivered
        // once.
        EXPECT_EQ(live.Messages().size(), storedBefore + (c.connections.size() > 1 ? 1 : 0));
    }
}

// One recipient put off while another takes the message: it goes to the
// one, and Try Again takes it to the other alone.
TEST_F(SmtpRetryTest, ARecipientPutOffGetsTheMessageOnTryAgain)
{
    // The 452 answers the second RCPT, yet DATA follows because bob was accepted. The 250 after
    // the dot completes his copy, so the next try starts with MAIL FROM on the same connection and
    // needs no RSET.
    CFakeServer server(Dialogue({"220 hi", "250 hello", "250 ok", "250 ok", "452 4.2.2 Over quota", "354 go on",
                                 "250 queued", "250 ok", "250 ok", "354 go on", "250 queued"}));
    Queue({"bob@example.org", "carl@example.org"});
    front.answers = {kMailTryAgain};
    Run(server.Address());
    EXPECT_EQ(Commands(server.Lines()),
              (std::vector<std::string>{"HELO *", "MAIL FROM:<ann@example.com>", "RCPT TO:<bob@example.org>",
                                        "RCPT TO:<carl@example.org>", "DATA", ".", "MAIL FROM:<ann@example.com>",
                                        "RCPT TO:<carl@example.org>", "DATA", ".", "QUIT"}));
    std::vector<std::string> to;
    // The To header is made anew for each transfer and names only the recipients of that one, so
    // bob's copy does not mention carl.
    for (const std::string& line : server.Lines())
        if (line.rfind("To: ", 0) == 0)
            to.push_back(line);
    EXPECT_EQ(to, (std::vector<std::string>{"To: <bob@example.org>", "To: <carl@example.org>"}));
    EXPECT_EQ(Named(front.warnings, server.Address()),
              std::vector<std::string>{"S cannot take the message for <carl@example.org> now (452 4.2.2 Over quota). "
                                       "It went to the other recipients and stays queued for these: Try Again sends "
                                       "it again."});
    // The message leaves the queue only now, when its last open recipient has it.
    EXPECT_EQ(queue.GetCount(), 0u);
}
