/*
 * Keeps named secrets in the desktop's keyring by calling its service over D-Bus. Connect has to
 * succeed first, as it fetches the session and collection paths that Get, Set and Remove work
 * with; until then they fail without asking. Method calls go through Call, which blocks on a
 * worker thread but pumps events on the interface thread, and a call that goes unanswered makes
 * later ones fail at once. When the service answers with a prompt, RunPrompt waits for the user to
 * finish it. The deferred store runs Connect on another thread and settles on the service or the
 * file store at first use.
 */
#include "platform/qt/SecretServiceStore.h"

#include "platform/qt/QtUserInterface.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QMap>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceIface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionIface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemIface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPromptIface = QStringLiteral("org.freedesktop.Secret.Prompt");

// A missing service must not hold up start-up; a present one answers fast.
constexpr int kProbeTimeoutMs = 1500;
// Unlocking may ask the user for the keyring's password.
constexpr int kPromptTimeoutMs = 120000;
// A call answered within this is no wait worth a word on the status line.
constexpr int kWaitNoticeMs = 300;
constexpr const char* kWaitText = "Waiting for the desktop's keyring...";

// The member order is the order on the wire: the two streaming operators below write and read the
// members in this sequence, so all three must change together.
struct SecretStruct {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

using StringMap = QMap<QString, QString>;

}  // namespace

// This specialises a Qt template, so it has to stand outside the unnamed namespace.
// QVariant::fromValue and the registration below depend on it.
Q_DECLARE_METATYPE(SecretStruct)

QDBusArgument& operator<<(QDBusArgument& a, const SecretStruct& s)
{
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, SecretStruct& s)
{
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

namespace {

// Qt cannot marshal these types as D-Bus arguments until they are registered. The static's
// initialiser runs once, even when two threads arrive together.
void RegisterTypes()
{
    static const bool once = [] {
        qDBusRegisterMetaType<SecretStruct>();
        qDBusRegisterMetaType<StringMap>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    (void)once;
}

// Rejects error replies and also the default message Call returns once the service has stopped
// answering. minArgs guards the at() that follows: a caller that reads index 1 asks for 2.
bool Ok(const QDBusMessage& reply, int minArgs)
{
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= minArgs;
}

// Takes a path that is already converted or still in wire form. A value that holds no path gives
// an empty one, which IsNone counts as none.
QDBusObjectPath PathArg(const QVariant& v)
{
    if (v.canConvert<QDBusObjectPath>())
        return v.value<QDBusObjectPath>();
    return qdbus_cast<QDBusObjectPath>(v);
}

QList<QDBusObjectPath> PathListArg(const QVariant& v)
{
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

// D-Bus has no null path, so the service sends "/" where there is no object; an empty path is one
// that was never filled in.
bool IsNone(const QDBusObjectPath& p)
{
    return p.path().isEmpty() || p.path() == QLatin1String("/");
}

// Set stores items under this map and Find searches with it, so a changed key or value here would
// leave existing items unfound.
StringMap Attributes(const std::string& name)
{
    StringMap a;
    a.insert(QStringLiteral("application"), QStringLiteral("orvantile"));
    a.insert(QStringLiteral("name"), QString::fromStdString(name));
    return a;
}

// False when there is no application object, which sends Call down the blocking route that needs
// no event loop.
bool OnInterfaceThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs the loop on the interface thread until it quits, the windows
// painting meanwhile. From noticeAfterMs on the status line names the
// keyring, and it says again what it said once the wait ends. The caller
// holds the project (SecretStore() counts the wait as long work): a close
// is refused, and the user's clicks and keys are dropped as behind a
// status box, never run once the keyring answered.
void WaitOnKeyring(QEventLoop& loop, int noticeAfterMs)
{
    // Pops the text only if it was pushed, so a wait that ends before the timer fires leaves the
    // status line alone. It is declared before the timer and so outlives it, which keeps the
    // reference in the timer's lambda valid.
    struct Notice {
        bool shown = false;
        void Show()
        {
            UI().PushWaitText(kWaitText);
            shown = true;
        }
        ~Notice()
        {
            if (shown)
                UI().PopWaitText();
        }
    } notice;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&notice] { notice.Show(); });
    // The status line is the interface thread's alone.
    if (OnInterfaceThread()) {
        if (noticeAfterMs <= 0)
            notice.Show();
        else
            timer.start(noticeAfterMs);
    }
    const CDiscardedUserInput dropped;
    loop.exec();
}

// Waits for a prompt's Completed signal.
class CPromptWaiter : public QObject {
    Q_OBJECT
public:
    QEventLoop m_loop;
    // Tells a signal that arrived from a wait that merely ended, and lets RunPrompt see one that
    // came before m_loop was started, when quit() has no effect.
    bool m_done = false;
    bool m_dismissed = true;

public Q_SLOTS:
    void completed(bool dismissed, const QDBusVariant&)
    {
        m_done = true;
        m_dismissed = dismissed;
        m_loop.quit();
    }
};

}  // namespace

CSecretServiceStore::CSecretServiceStore(const QDBusConnection& bus, int callTimeoutMs)
    : m_bus(bus), m_callTimeoutMs(callTimeoutMs)
{
    RegisterTypes();
}

// Returns the reply, an error, or a default message that Ok rejects. A positive timeout replaces
// the store's own, as Connect does with 1500 ms.
QDBusMessage CSecretServiceStore::Call(const QString& path, const QString& iface, const QString& method,
                                       const QList<QVariant>& args, int timeout)
{
    // A service that takes calls and answers none would hold up every use
    // of a secret: once one call found no answer, the session asks no more.
    if (m_unanswered)
        return QDBusMessage();
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
    m.setArguments(args);
    const int waitMs = timeout > 0 ? timeout : m_callTimeoutMs;
    QDBusMessage reply;
    if (!OnInterfaceThread()) {
        reply = m_bus.call(m, QDBus::Block, waitMs);
    } else {
        // A slow answer must not leave the windows unpainted and the
        // status line saying what the program did before it asked.
        QDBusPendingCall pending = m_bus.asyncCall(m, waitMs);
        QDBusPendingCallWatcher watcher(pending);
        // A call that has already finished needs no loop. Otherwise an answer after 200 ms passes
        // without a word, while one after 400 ms has the notice up for about the last 100.
        if (!pending.isFinished()) {
            QEventLoop loop;
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
            WaitOnKeyring(loop, kWaitNoticeMs);
        }
        reply = pending.reply();
    }
    // Other errors, such as a missing service, leave the flag alone because they come back
    // quickly. Nothing here clears it, so a later Connect on this object fails too.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
         reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")))
        m_unanswered = true;
    return reply;
}

bool CSecretServiceStore::Connect()
{
    // Set again only at the last step, so a Connect that fails halfway leaves the store refusing
    // work even if an earlier one succeeded.
    m_connected = false;
    if (!m_bus.isConnected())
        return false;
    // A service that is neither running nor activatable gives an error at once.
    const QDBusMessage session =
        Call(kServicePath, kServiceIface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))},
             kProbeTimeoutMs);
    // The reply holds the algorithm's output and then the session path, hence two arguments.
    // "plain" means no encryption on top of the bus, so Set leaves the parameters of its struct
    // empty.
    if (!Ok(session, 2))
        return false;
    m_session = PathArg(session.arguments().at(1));
    const QDBusMessage alias = Call(kServicePath, kServiceIface,
                                    QStringLiteral("ReadAlias"), {QStringLiteral("default")},
                                    kProbeTimeoutMs);
    if (!Ok(alias, 1))
        return false;
    m_collection = PathArg(alias.arguments().at(0));
    // ReadAlias answers "/" when the desktop has no default collection; that counts as no usable
    // service, and no collection is created.
    if (IsNone(m_session) || IsNone(m_collection))
        return false;
    m_connected = true;
    return true;
}

// True when there was nothing to ask or the user went through with it; false when the prompt was
// dismissed, failed to start or ran out of time.
bool CSecretServiceStore::RunPrompt(const QDBusObjectPath& prompt)
{
    if (IsNone(prompt))
        return true;
    if (!QCoreApplication::instance())
        return false;
    CPromptWaiter waiter;
    // Subscribed before Prompt is called, so that a quick Completed is not missed.
    if (!m_bus.connect(kService, prompt.path(), kPromptIface, QStringLiteral("Completed"),
                       &waiter, SLOT(completed(bool, QDBusVariant))))
        return false;
    const QDBusMessage r =
        Call(prompt.path(), kPromptIface, QStringLiteral("Prompt"), {QString()});
    // Call may itself pump events, so Completed can already be in. Starting the loop then would
    // sit out the whole two minutes, with no second signal to end it.
    if (r.type() == QDBusMessage::ReplyMessage && !waiter.m_done) {
        // The timer is tied to m_loop, so it goes away with the waiter when the user answers
        // early.
        QTimer::singleShot(kPromptTimeoutMs, &waiter.m_loop, &QEventLoop::quit);
        // A prompt waits on the user from its start.
        WaitOnKeyring(waiter.m_loop, 0);
    }
    m_bus.disconnect(kService, prompt.path(), kPromptIface, QStringLiteral("Completed"),
                     &waiter, SLOT(completed(bool, QDBusVariant)));
    return waiter.m_done && !waiter.m_dismissed;
}

bool CSecretServiceStore::Unlock(const QList<QDBusObjectPath>& objects)
{
    if (objects.isEmpty())
        return true;
    const QDBusMessage r = Call(kServicePath, kServiceIface, QStringLiteral("Unlock"),
                                {QVariant::fromValue(objects)});
    if (!Ok(r, 2))
        return false;
    // The second value is the prompt's path, "/" when the objects could be unlocked without
    // asking, which RunPrompt takes as success.
    return RunPrompt(PathArg(r.arguments().at(1)));
}

QList<QDBusObjectPath> CSecretServiceStore::Find(const std::string& name, bool unlock, bool* searched)
{
    QList<QDBusObjectPath> found;
    const QDBusMessage r = Call(kServicePath, kServiceIface, QStringLiteral("SearchItems"),
                                {QVariant::fromValue(Attributes(name))});
    if (searched)
        *searched = Ok(r, 2);
    if (!Ok(r, 2))
        return found;
    // The closing slash keeps a collection ending in "login" from also matching items of one
    // ending in "login2".
    const QString prefix = m_collection.path() + QLatin1Char('/');
    QList<QDBusObjectPath> locked;
    for (const QDBusObjectPath& p : PathListArg(r.arguments().at(0)))
        if (p.path().startsWith(prefix))
            found.append(p);
    for (const QDBusObjectPath& p : PathListArg(r.arguments().at(1)))
        if (p.path().startsWith(prefix))
            locked.append(p);
    // All locked items go into one request, so the user is asked once for them together. If that
    // fails they are left out and the unlocked ones are still returned.
    if (!locked.isEmpty() && unlock && Unlock(locked))
        found.append(locked);
    return found;
}

std::optional<std::string> CSecretServiceStore::Get(const std::string& name)
{
    if (!m_connected)
        return std::nullopt;
    for (const QDBusObjectPath& item : Find(name, true)) {
        const QDBusMessage r = Call(item.path(), kItemIface, QStringLiteral("GetSecret"),
                                    {QVariant::fromValue(m_session)});
        // An item that cannot be read is passed over for the next match, so the result is the
        // first readable secret.
        if (!Ok(r, 1))
            continue;
        const SecretStruct s = qdbus_cast<SecretStruct>(r.arguments().at(0));
        return std::string(s.value.constData(), static_cast<size_t>(s.value.size()));
    }
    return std::nullopt;
}

bool CSecretServiceStore::Set(const std::string& name, const std::string& secret)
{
    if (!m_connected || !Unlock({m_collection}))
        return false;
    QVariantMap props;
    props.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"),
                 QStringLiteral("Orvantile: ") + QString::fromStdString(name));
    props.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                 QVariant::fromValue(Attributes(name)));
    SecretStruct s;
    s.session = m_session;
    s.value = QByteArray(secret.data(), static_cast<qsizetype>(secret.size()));
    s.contentType = QStringLiteral("text/plain; charset=utf8");
    // The last argument asks the service to replace an item with the same attributes, so setting a
    // name twice does not pile up items.
    const QDBusMessage r = Call(m_collection.path(), kCollectionIface,
                                QStringLiteral("CreateItem"),
                                {props, QVariant::fromValue(s), true});
    s.value.fill('\0');
    if (!Ok(r, 2))
        return false;
    if (!IsNone(PathArg(r.arguments().at(0))))
        return true;
    // After a prompt the reply names no item and the waiter ignores the signal's result, so
    // reading the secret back is what proves it was stored.
    return RunPrompt(PathArg(r.arguments().at(1))) && Get(name) == secret;
}

bool CSecretServiceStore::Remove(const std::string& name)
{
    if (!m_connected)
        return false;
    // A search that failed found nothing, which is not nothing to remove.
    bool ok = true;
    for (const QDBusObjectPath& item : Find(name, true, &ok)) {
        const QDBusMessage r = Call(item.path(), kItemIface, QStringLiteral("Delete"), {});
        // Delete may need a prompt too, and the item counts as removed only once that is
        // completed. A failure is remembered while the remaining items are still tried.
        if (!Ok(r, 1) || !RunPrompt(PathArg(r.arguments().at(0))))
            ok = false;
    }
    return ok;
}

bool InstallSecretStore()
{
    // Static because SetSecretStore is handed a bare pointer that has to stay valid after this
    // returns. A repeated call reuses the object and connects again.
    static std::unique_ptr<CSecretServiceStore> store;
    if (!store)
        store = std::make_unique<CSecretServiceStore>();
    if (!store->Connect())
        return false;
    SetSecretStore(store.get());
    return true;
}

CDeferredSecretStore::CDeferredSecretStore() = default;

CDeferredSecretStore::~CDeferredSecretStore()
{
    // Chosen takes the result out of the future, which is then no longer valid, so this waits only
    // for a probe nobody collected.
    if (m_probe.valid())
        m_probe.wait();
}

void CDeferredSecretStore::Start()
{
    if (m_probe.valid())
        return;
    RegisterTypes();  // once, here rather than on the probe's thread
    // The async policy matters: a deferred task would run inside get(), on the thread that first
    // wants a secret. Off the interface thread, Call blocks without pumping events.
    m_probe = std::async(std::launch::async, []() -> std::unique_ptr<CSecretServiceStore> {
        auto store = std::make_unique<CSecretServiceStore>();
        if (!store->Connect())
            return nullptr;
        return store;
    });
}

ISecretStore& CDeferredSecretStore::Chosen()
{
    // Callers that arrive together wait here for one choice, which then stands, so Start has to
    // come before the first use. Without it the file store is taken. The two probe calls may take
    // 1500 ms each, so get() can block for about 3 seconds.
    std::call_once(m_once, [this] {
        if (m_probe.valid())
            m_service = m_probe.get();
        if (!m_service)
            m_file = std::make_unique<CFileSecretStore>(DefaultSecretFilePath());
    });
    if (m_service)
        return *m_service;
    return *m_file;
}

#include "SecretServiceStore.moc"
