// What the sender loop calls on the two transports: the MAPI session and the
// SMTP client. The loop makes one of each per run through the installed
// factory, uses it from one thread, and destroys it at the end of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CMailMessage;

// How a transport shows its warnings (a refused sender, "SMTP server returned
// reply %d"...). From the mail thread this is a blocking request that the
// user-interface thread answers; it returns once the box was closed (or the
// request was cancelled because the thread is stopping).
class IMailWarnings {
public:
    virtual ~IMailWarnings() = default;
    virtual void Warning(const std::string& text) = 0;
};

class IMapiSession {
public:
    virtual ~IMapiSession() = default;
    // Loads the MAPI library and all its entry points; false when it cannot.
    virtual bool Load() = 0;
    // An empty profile name logs on to the default profile.
    virtual bool Logon(const std::string& profile, const std::string& password) = 0;
    virtual bool SendMessage(CMailMessage& message) = 0;
    // true also when no session is open.
    virtual bool Logoff() = 0;
    // Result code of the last MAPI call, shown in the loop's error texts.
    virtual uint32_t GetLastError() const = 0;
    // Called from another thread while the mail thread stops: a call that is
    // blocked returns soon with a failure. Must be safe at any time.
    virtual void ShutDown() {}
};

// How sending one message ended.
enum class MailSendResult {
    sent,
    // The server cannot take it now (a 4xx reply), or the connection broke
    // or its reply could not be read: sending it again may succeed.
    temporary,
    // The server refused it (a 5xx reply), or nothing in it can be sent:
    // sending it again as it is cannot succeed.
    permanent,
};

class ISmtpClient {
public:
    virtual ~ISmtpClient() = default;
    // The loop passes the preference SMTPHost ("host" or "host:port") and
    // port 25 for a host without a port. Shows why it fails.
    virtual bool Connect(const std::string& host, uint16_t port) = 0;
    // Marks refused recipients (CMailRecipient::SetRefused) and shows its
    // warnings before returning. A message that went to some recipients
    // while the server put others off keeps only those, as temporary. A
    // lost connection is made again by the next call.
    virtual MailSendResult Send(CMailMessage& message) = 0;
    // Sends QUIT when connected and closes the socket; true.
    virtual bool Quit() = 0;
    // Called from another thread while the mail thread stops: shuts the
    // socket down so that a blocked connect, send or read fails at once.
    // Must be safe at any time, also before Connect and after Quit.
    virtual void ShutDown() = 0;
    // On the window's thread: called at least every tenth of a second while
    // a wait for the server lasts, with the time waited and its limit.
    using IdleHook = std::function<void(uint32_t waitedMs, uint32_t limitMs)>;
    virtual void SetIdle(IdleHook idle) {}
};

class IMailTransportFactory {
public:
    virtual ~IMailTransportFactory() = default;
    // Null when no transport of the kind can be made (the loop treats that
    // like a failed Load or Connect).
    virtual std::unique_ptr<IMapiSession> CreateMapiSession(IMailWarnings& warnings) = 0;
    virtual std::unique_ptr<ISmtpClient> CreateSmtpClient(IMailWarnings& warnings) = 0;
};

// The installed factory; the default makes no transports. The application
// installs the real one at start-up, tests install scripted fakes.
IMailTransportFactory& MailTransports();
void SetMailTransports(IMailTransportFactory* factory);  // nullptr restores the default
