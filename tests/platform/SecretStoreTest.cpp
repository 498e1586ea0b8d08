/*
 * Runs the file-backed, Secret Service and deferred secret stores against real files and real
 * D-Bus connections. Bus tests start a dbus-daemon of their own, and some place a service on it
 * that stops answering, run by a second thread so that it works while the test thread waits.
 * Lifetimes nest: the store under test goes first, then its named connection is closed, then the
 * service is taken down, and the daemon is ended last. Tests that redirect environment variables
 * or install a global store or user interface put the earlier state back at their end.
 */
#include "platform/SecretStore.h"
#include "platform/qt/QtUserInterface.h"
#include "platform/qt/SecretServiceStore.h"
#include "tests/support/FileBytes.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A session bus of the test's own, ended with it.
class CPrivateBus {
public:
    CPrivateBus()
    {
        // With --fork the daemon goes to the background, so the shell behind popen ends and pclose
        // returns while the bus keeps running. The address and the process id come through the
        // pipe as one line each.
        FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!daemon)
            return;
        char address[512] = {}, pid[32] = {};
        // popen succeeds even when the program is not installed, as it starts a shell first. A
        // missing line is what shows the failure; m_pid then stays 0 and Started() returns false.
        const bool started = std::fgets(address, sizeof address, daemon) && std::fgets(pid, sizeof pid, daemon);
        ::pclose(daemon);
        if (!started)
            return;
        // fgets keeps the newline, which would otherwise become part of the address given to
        // connectToBus. The pid needs no such cut, since atoi stops at the first character that is
        // no digit.
        address[std::strcspn(address, "\n")] = '\0';
        m_address = address;
        m_pid = static_cast<pid_t>(std::atoi(pid));
    }
    ~CPrivateBus()
    {
        // The check matters beyond a failed start: kill with pid 0 would signal the whole process
        // group, the test program included.
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    // A copy would hold the same pid and end the daemon while the other object still uses it.
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;

    bool Started() const { return m_pid > 0; }
    QString Address() const { return QString::fromStdString(m_address); }

private:
    std::string m_address;
    pid_t m_pid = 0;
};

}  // namespace

TEST(SecretStore, FileStoreKeepsSecretsInAPrivateFileApartFromTheSettings)
{
    ASSERT_NE(DefaultSecretFilePath(), DefaultSettingsPath());
    CFileSecretStore secrets(DefaultSecretFilePath());
    // The secret has a two-byte UTF-8 letter, an equals sign, a backslash and a newline, all of
    // which a file of name=value lines has to encode to give them back unchanged.
    const std::string secret = "Hunter2 \xC3\xA9=\\\n";
    ASSERT_TRUE(secrets.Set(kSecretMAPIPassword, secret));
    // A setting is written too, so the search for the secret below runs over a settings file that
    // has content.
    ASSERT_TRUE(SettingsStore().SetText("SMTPHost", "mail.example"));

    struct stat st {};
    ASSERT_EQ(::stat(secrets.Path().c_str(), &st), 0);
    // The mask 07777 keeps the set-id and sticky bits along with the permissions, so the mode must
    // be exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileText(DefaultSettingsPath()).find("Hunter2"), std::string::npos);

    // A second store on the same path has to find what the first one wrote, and further down the
    // first has to notice what the second removed. Neither may answer from a copy kept in memory.
    CFileSecretStore again(DefaultSecretFilePath());
    EXPECT_EQ(again.Get(kSecretMAPIPassword), secret);
    EXPECT_FALSE(again.Get(kSecretLastPassword));
    EXPECT_TRUE(again.Remove(kSecretMAPIPassword));
    // Removing a secret that is already gone counts as success.
    EXPECT_TRUE(again.Remove(kSecretMAPIPassword));
    EXPECT_FALSE(secrets.Get(kSecretMAPIPassword));
    EXPECT_EQ(ReadFileText(secrets.Path()).find("Hunter2"), std::string::npos);
    // Takes the setting out of the shared settings file again, so later tests do not meet it.
    SettingsStore().Remove("SMTPHost");
}

TEST(SecretStore, ALinkInPlaceOfTheFileIsNeitherReadNorWrittenThrough)
{
    CTempDir dir;
    const std::string target = dir.File("elsewhere");
    {
        std::ofstream out(target);
        // The entry is well formed, so a store that followed the link would return "planted". An
        // empty result therefore comes from refusing the link and not from a line that could not
        // be read.
        out << "LastPassword=sz:planted\n";
    }
    const std::string path = dir.File("Orvantile.secrets");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    CFileSecretStore secrets(path);
    EXPECT_FALSE(secrets.Get(kSecretLastPassword));
    // Set has to fail here; the comparison after it shows that the write did not reach the link's
    // target either.
    EXPECT_FALSE(secrets.Set(kSecretLastPassword, "mine"));
    EXPECT_EQ(ReadFileText(target), "LastPassword=sz:planted\n");
}

TEST(SecretStore, WithoutASessionBusTheFileStoreStaysInstalledAtOnce)
{
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointer serves only to tell a variable that was unset from one that was empty.
    const std::string saved = old ? old : "";
    CTempDir dir;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.File("no-bus")).c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(InstallSecretStore());
    // The limit is far below the usual D-Bus reply timeout of about 25 seconds, so waiting for a
    // reply that cannot come would fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The cast works on the address, so another kind of store gives null and a failed expectation,
    // where a cast of the reference would throw.
    EXPECT_NE(dynamic_cast<CFileSecretStore*>(&InstalledSecretStore()), nullptr);
    if (old)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(SecretStore, TheDeferredStoreChoosesOnFirstUseAndKeepsSecretsWhereTheFileStoreDoes)
{
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = old ? old : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    // Both variables are pointed into this folder: no socket exists at the bus address, and the
    // configuration files stay away from those of the other tests.
    CTempDir dir;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.File("no-bus")).c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    {
        // The inner scope ends the deferred store before the environment is put back.
        CDeferredSecretStore deferred;
        deferred.Start();
        deferred.Start();  // one probe
        EXPECT_TRUE(deferred.Set(kSecretLastPassword, "kept"));
        EXPECT_NE(dynamic_cast<CFileSecretStore*>(&deferred.Chosen()), nullptr);
        EXPECT_EQ(deferred.Get(kSecretLastPassword), "kept");
        // A separate file store on the default path reads the value, which shows that the deferred
        // one wrote to that same file. The check after Remove works the same way.
        EXPECT_EQ(CFileSecretStore(DefaultSecretFilePath()).Get(kSecretLastPassword), "kept");
        EXPECT_TRUE(deferred.Remove(kSecretLastPassword));
        EXPECT_FALSE(CFileSecretStore(DefaultSecretFilePath()).Get(kSecretLastPassword));
    }
    {
        CDeferredSecretStore never;  // never started: the file store
        EXPECT_NE(dynamic_cast<CFileSecretStore*>(&never.Chosen()), nullptr);
    }
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    if (old)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(SecretStore, ABusWithoutTheServiceIsNoticedAtOnce)
{
    const CPrivateBus bus;
    ASSERT_TRUE(bus.Started()) << "dbus-daemon did not start: install dbus-daemon";
    {
        // The connection is known to Qt by name and outlives the store. The scope drops the store
        // first, and the name is then closed before the daemon ends.
        CSecretServiceStore store(QDBusConnection::connectToBus(bus.Address(),
                                                                QStringLiteral("orv-test-bus")));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(store.Connect());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        // After a failed Connect the store stays usable: reads find nothing and writes report
        // failure.
        EXPECT_FALSE(store.Get(kSecretLastPassword));
        EXPECT_FALSE(store.Set(kSecretLastPassword, "x"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("orv-test-bus"));
}

namespace {

// A Secret Service that opens sessions and names its default collection,
// then takes every other call and never answers it.
class CSilentSecretService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString(); }
    // Receives the calls made to the registered path and those below it. OpenSession and ReadAlias
    // get real replies, which lets a client's Connect succeed; the silence starts with whatever it
    // asks next.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("OpenSession"))
            return connection.send(message.createReply(
                {QVariant::fromValue(QDBusVariant(QString())),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/session/s1")))}));
        if (message.member() == QLatin1String("ReadAlias"))
            return connection.send(message.createReply(
                {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")))}));
        // Returning true tells Qt that the message was handled, so no error reply goes out and the
        // caller waits for its own time limit. With false the caller would get an error at once
        // and no wait would be tested.
        ++unanswered;
        return true;
    }
    // Atomic because the service's thread counts while the test thread reads.
    std::atomic<int> unanswered{0};
};

// The silent service on a private bus, answering on a thread of its own.
class CSilentServiceRunning {
    // Declared before the service and the connection, so it is destroyed after them.
    QThread m_thread;

public:
    explicit CSilentServiceRunning(const CPrivateBus& bus)
        : m_bus(QDBusConnection::connectToBus(bus.Address(), QStringLiteral("orv-silent-service")))
    {
        m_thread.start();
        // The name is claimed first and the object registered only if that worked. SubPath makes
        // the one object answer for the session and collection paths below it as well.
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.secrets")) &&
                       m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &service,
                                                   QDBusConnection::SubPath);
        // Must come from the thread that owns the object, here the constructing one. From then on
        // calls are handled in m_thread's event loop, even while the test thread is blocked.
        service.moveToThread(&m_thread);
    }
    ~CSilentServiceRunning()
    {
        // Incoming calls are cut off before the thread stops. wait() is needed because destroying
        // a QThread that is still running aborts the program.
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("orv-silent-service"));
        m_thread.quit();
        m_thread.wait();
    }
    bool Registered() const { return m_registered; }

    CSilentSecretService service;

private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

}  // namespace

TEST(SecretStore, AServiceThatStopsAnsweringIsAskedOnceAndThenNotWaitedFor)
{
    EnsureQtApplication("test_platform");
    const CPrivateBus bus;
    ASSERT_TRUE(bus.Started()) << "dbus-daemon did not start: install dbus-daemon";
    {
        CSilentServiceRunning silent(bus);
        ASSERT_TRUE(silent.Registered());
        CSilentSecretService& service = silent.service;
        {
            CSecretServiceStore store(
                QDBusConnection::connectToBus(bus.Address(), QStringLiteral("orv-silent-client")), 300);
            // Connecting succeeds because both calls it needs are answered, so the first Get is
            // what meets the silence.
            ASSERT_TRUE(store.Connect());
            EXPECT_FALSE(store.Get(kSecretLastPassword));
            EXPECT_EQ(service.unanswered.load(), 1);
            // The session's later uses fail at once, none of them asked.
            EXPECT_FALSE(store.Get(kSecretLastPassword));
            EXPECT_FALSE(store.Set(kSecretLastPassword, "x"));
            EXPECT_FALSE(store.Remove(kSecretLastPassword));
            // The count is still 1 after a Get, a Set and a Remove: they failed without sending
            // anything to the service.
            EXPECT_EQ(service.unanswered.load(), 1);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("orv-silent-client"));
    }
}

TEST(SecretStore, WhileTheKeyringDoesNotAnswerTheStatusLineSaysSoAndThenWhatItSaidBefore)
{
    EnsureQtApplication("test_platform");
    const CPrivateBus bus;
    ASSERT_TRUE(bus.Started()) << "dbus-daemon did not start: install dbus-daemon";
    CSilentServiceRunning silent(bus);
    ASSERT_TRUE(silent.Registered());
    QLabel statusLine;
    CQtUserInterface ui;
    // The handler writes to the label by reference. The label is declared before the interface and
    // so outlives it.
    ui.SetStatusTextHandler([&statusLine](const std::string& text) { statusLine.setText(QString::fromStdString(text)); });
    SetUserInterface(&ui);
    ui.SetStatusText("Loading field names...");
    // What the status line says while the windows run during the wait.
    QStringList seen;
    // The timer fires only while an event loop runs on this thread. If Get simply blocked, no
    // sample would be taken and the list would stay empty.
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { seen << statusLine.text(); });
    sample.start(100);
    {
        CSecretServiceStore store(
            QDBusConnection::connectToBus(bus.Address(), QStringLiteral("orv-waiting-client")), 1500);
        ASSERT_TRUE(store.Connect());
        SetSecretStore(&store);
        EXPECT_FALSE(SecretStore().Get(kSecretLastPassword));
        // The installed pointer refers to a local store, so it is cleared before the scope ends.
        // The same holds for the user interface at the end of the test.
        SetSecretStore(nullptr);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("orv-waiting-client"));
    sample.stop();
    EXPECT_EQ(silent.service.unanswered.load(), 1);
    ASSERT_FALSE(seen.isEmpty()) << "the windows did not run during the wait";
    // The last sample is checked, since early ones may still show the text from before the wait.
    EXPECT_TRUE(seen.last().contains(QStringLiteral("keyring"))) << seen.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(statusLine.text().toStdString(), "Loading field names...");
    SetUserInterface(nullptr);
}
