/*
 * Decides by a kernel lock on a file whether this process is the first instance, and carries a
 * later one's request to the first. IsLockHeldByOther tries the lock once and keeps the answer;
 * IsOtherInstanceRunning builds on it and, when the lock is ours, opens the local socket. The
 * later instance calls ActivateOtherInstance, which sends a line that OnConnection reads, runs the
 * activation handler for and answers. The lock must come before the socket, because its holder
 * removes the socket file it finds.
 */
#include "ui/framework/SingleInstance.h"

#include "platform/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr char kActivate[] = "activate\n";
constexpr char kDone[] = "ok\n";

std::string HostName()
{
    // One byte more than gethostname may fill, so that a cut name still ends with a zero.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    std::string host(name);
    for (char& c : host)
        if (c == '/')
            c = '_';
    return host.substr(0, 32);
}

}  // namespace

std::string CSingleInstance::DefaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/orvantile";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/orvantile";
}

CSingleInstance::CSingleInstance(std::string folder) : m_folder(folder.empty() ? DefaultFolder() : std::move(folder))
{
    // The user's folder; the host name keeps machines that share a home apart.
    const std::string base = m_folder + "/instance-" + HostName();
    m_lockPath = base + ".lock";
    m_socketPath = base + ".sock";
}

CSingleInstance::~CSingleInstance()
{
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    // Closing the descriptor gives up the lock, so it comes after the server is closed: a
    // successor that gets the lock meets no listener of ours.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool CSingleInstance::IsLockHeldByOther()
{
    // Only the first call tries; later ones repeat its answer, also when the folder or file could
    // not be opened and the answer was false.
    if (m_lockFd >= 0 || m_lockTried)
        return m_otherHolds;
    m_lockTried = true;
    if (!MakePrivateFolder(m_folder))
        return false;  // nowhere to keep the lock: do not stand in the way
    const int fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Open file description locks demand a zero l_pid, which the empty initializer gives. The lock
    // belongs to the open file, so m_lockFd must stay open to keep it.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;  // before close, which may set it
        ::close(fd);
        m_otherHolds = error == EAGAIN || error == EACCES;
        return m_otherHolds;
    }
    m_lockFd = fd;
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    return false;
}

bool CSingleInstance::IsOtherInstanceRunning()
{
    if (IsLockHeldByOther())
        return true;
    // Without the lock (no folder or no file) the socket is left alone, since it may be another
    // instance's.
    if (m_lockFd < 0 || m_server)
        return false;
    // Whatever socket file is left belongs to a dead instance.
    QLocalServer::removeServer(QString::fromStdString(m_socketPath));
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
    if (!m_server->listen(QString::fromStdString(m_socketPath))) {
        delete m_server;
        m_server = nullptr;
    }
    return false;
}

void CSingleInstance::OnConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The request may arrive in pieces: wait for a line end or for as many bytes as it
            // has, 9.
            if (!socket->canReadLine() && socket->bytesAvailable() < qint64(sizeof kActivate - 1))
                return;
            const QByteArray line = socket->readLine(64);
            if (line == kActivate) {
                if (m_onActivate)
                    m_onActivate();
                socket->write(kDone);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool CSingleInstance::ActivateOtherInstance(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The other instance may still be starting: try again until it listens.
    while (clock.elapsed() < timeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(m_socketPath));
        // A wait of -1 would have no time limit, so a used-up budget is raised to 1 ms.
        if (socket.waitForConnected(std::max<int>(1, timeoutMs - int(clock.elapsed())))) {
            socket.write(kActivate);
            if (!socket.waitForBytesWritten(1000))
                return false;
            while (socket.bytesAvailable() < qint64(sizeof kDone - 1) &&
                   socket.waitForReadyRead(std::max<int>(1, timeoutMs - int(clock.elapsed())))) {
            }
            return socket.readAll().startsWith("ok");
        }
        // A missing socket fails at once; the pause keeps the loop from spinning.
        QThread::msleep(100);
    }
    return false;
}

void CSingleInstance::BringToFront(QWidget* mainWindow)
{
    if (!mainWindow)
        return;
    // Only the minimized state goes: a maximized window comes back maximized.
    if (mainWindow->isMinimized()) {
        mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
        mainWindow->show();
    }
    mainWindow->raise();
    mainWindow->activateWindow();
    // The dialog goes last, or the main window just raised could cover it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}
