// One running instance per user of the machine: the first instance holds a
// lock on a file in the user's private folder and listens on a local socket
// beside it; a later one finds the lock held, asks the first (through the
// socket) to come to the front, and ends. The lock is the kernel's, so a
// lock left by a dead process is free again and taken over.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QLocalServer;
class QWidget;

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // folder empty: the user's private runtime folder.
    explicit CSingleInstance(std::string folder = {});
    ~CSingleInstance() override;

    // true when another live instance holds the lock. Otherwise this
    // instance takes the lock and starts listening.
    bool IsOtherInstanceRunning();
    // The lock alone, asked once, before the application exists: true when
    // another live instance holds it, else this instance takes it.
    bool IsLockHeldByOther();
    // Asks the running instance to come to the front; true when it answered.
    bool ActivateOtherInstance(int timeoutMs = 3000);

    // What the first instance does when a later one asks.
    void SetActivationHandler(std::function<void()> handler) { m_onActivate = std::move(handler); }
    bool IsFirst() const { return m_lockFd >= 0; }

    const std::string& LockPath() const { return m_lockPath; }
    const std::string& SocketPath() const { return m_socketPath; }

    // Brings the window to the front, and the dialog it shows above it.
    static void BringToFront(QWidget* mainWindow);
    // "$XDG_RUNTIME_DIR/orvantile", else "~/.cache/orvantile" (mode 0700).
    static std::string DefaultFolder();

private:
    void OnConnection();

    std::string m_folder;
    std::string m_lockPath;
    std::string m_socketPath;
    int m_lockFd = -1;
    bool m_lockTried = false;
    bool m_otherHolds = false;
    QLocalServer* m_server = nullptr;
    std::function<void()> m_onActivate;
};
