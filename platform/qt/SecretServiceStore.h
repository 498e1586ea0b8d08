// Secrets in the desktop's Secret Service (org.freedesktop.secrets on the
// session bus), in the collection of the "default" alias, as items with the
// attributes application=orvantile and name=<secret name>.
#pragma once

#include "platform/SecretStore.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>

#include <future>
#include <memory>
#include <mutex>

class CSecretServiceStore : public ISecretStore {
public:
    // A call the service does not answer within callTimeoutMs fails, and so
    // does every later call of the session, at once.
    static constexpr int kCallTimeoutMs = 5000;
    explicit CSecretServiceStore(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                 int callTimeoutMs = kCallTimeoutMs);

    // Opens a session with the service and finds the default collection;
    // false when no service answers within a short time.
    bool Connect();

    std::optional<std::string> Get(const std::string& name) override;
    bool Set(const std::string& name, const std::string& secret) override;
    bool Remove(const std::string& name) override;

private:
    // 0: the store's call time-out.
    QDBusMessage Call(const QString& path, const QString& iface, const QString& method, const QList<QVariant>& args,
                      int timeout = 0);
    bool Unlock(const QList<QDBusObjectPath>& objects);
    bool RunPrompt(const QDBusObjectPath& prompt);
    // searched: false when the service could not be asked.
    QList<QDBusObjectPath> Find(const std::string& name, bool unlock, bool* searched = nullptr);

    QDBusConnection m_bus;
    QDBusObjectPath m_session;
    QDBusObjectPath m_collection;
    bool m_connected = false;
    int m_callTimeoutMs;
    bool m_unanswered = false;
};

// Installs the Secret Service store when one answers on the session bus and
// keeps the file store otherwise; true when the Secret Service was chosen.
bool InstallSecretStore();

// The same choice made off the way to the first window: Start probes for
// the Secret Service on a thread of its own, and the first use of a secret
// waits for the answer. Install it with SetSecretStore; it must outlive
// every use and end before the application object (it waits for the probe).
class CDeferredSecretStore : public ISecretStore {
public:
    CDeferredSecretStore();
    ~CDeferredSecretStore() override;

    void Start();
    // The store the probe chose (the file store when no service answered).
    ISecretStore& Chosen();

    std::optional<std::string> Get(const std::string& name) override { return Chosen().Get(name); }
    bool Set(const std::string& name, const std::string& secret) override { return Chosen().Set(name, secret); }
    bool Remove(const std::string& name) override { return Chosen().Remove(name); }

private:
    std::future<std::unique_ptr<CSecretServiceStore>> m_probe;
    std::unique_ptr<CSecretServiceStore> m_service;
    std::unique_ptr<CFileSecretStore> m_file;
    std::once_flag m_once;
};
