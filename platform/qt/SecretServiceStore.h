// Secrets in the desktop's Secret Service (org.freedesktop.secrets on the
// session bus), in the collection of the "default" alias, as items with the
// attributes application=orvantile and name=<secret name>.
#pragma once

#include "platform/SecretStore.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>

class CSecretServiceStore : public ISecretStore {
public:
    explicit CSecretServiceStore(const QDBusConnection& bus = QDBusConnection::sessionBus());

    // Opens a session with the service and finds the default collection;
    // false when no service answers within a short time.
    bool Connect();

    std::optional<std::string> Get(const std::string& name) override;
    bool Set(const std::string& name, const std::string& secret) override;
    bool Remove(const std::string& name) override;

private:
    bool Unlock(const QList<QDBusObjectPath>& objects);
    bool RunPrompt(const QDBusObjectPath& prompt);
    QList<QDBusObjectPath> Find(const std::string& name, bool unlock);

    QDBusConnection m_bus;
    QDBusObjectPath m_session;
    QDBusObjectPath m_collection;
    bool m_connected = false;
};

// Installs the Secret Service store when one answers on the session bus and
// keeps the file store otherwise; true when the Secret Service was chosen.
bool InstallSecretStore();
