/*
 * Tests how a server text is split into host and port, and how a client behaves once it is shut
 * down while waiting on a real loopback socket.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/TcpClient.h"

TEST(TcpClientTest, ServerTexts)
{
    struct Case {
        const char* server;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // 25 is the default port passed in. A text with several colons and no brackets is all host, so
    // "::1" keeps the default; 65536 is one more than a port can hold.
    const Case cases[] = {
        {"mail.example.org", true, "mail.example.org", 25},
        {"mail.example.org:2525", true, "mail.example.org", 2525},
        {"[::1]:587", true, "::1", 587},
        {"::1", true, "::1", 25},
        {"host:", false, "host", 25},
        {"host:0", false, "host", 25},
        {"host:65536", false, "host", 25},
        {"host:25x", false, "host", 25},
        {"", false, "", 25},
    };
    for (const Case& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(SplitHostPort(c.server, 25, host, port), c.ok) << c.server;
        // After a failure the outputs are not compared, so their values in those cases are not
        // fixed by this test.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.server;
            EXPECT_EQ(port, c.port) << c.server;
        }
    }
}

// A receive from a silent server ends as soon as another thread shuts the
// client down, long before its time limit.
TEST(TcpClientTest, ShutdownFromAnotherThreadEndsAWait)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // The port is still 0, so the system picks a free one, and getsockname reads it back into the
    // same struct.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);

    CTcpClient client;
    // The system completes the connection from the listen queue. Nothing calls accept or sends
    // data, which makes the server silent.
    ASSERT_TRUE(client.Connect("127.0.0.1", ntohs(a.sin_port)));
    EXPECT_EQ(client.LocalAddressLiteral(), "[127.0.0.1]");
    std::thread stopper([&] {
        // The pause gives Receive time to start waiting before the shutdown comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        client.Shutdown();
    });
    char buffer[16];
    EXPECT_EQ(client.Receive(buffer, sizeof buffer), -1);  // the default limit is 120 s
    stopper.join();
    EXPECT_TRUE(client.HasFailed());
    EXPECT_FALSE(client.Write("late")) << "a shut-down client sends nothing";
    client.Close();
    // The listener is still open, so the refusal comes from the client: its shutdown lasts beyond
    // Close.
    EXPECT_FALSE(client.Connect("127.0.0.1", ntohs(a.sin_port))) << "nor connects again";
    close(listener);
}
