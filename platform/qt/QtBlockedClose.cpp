/*
 * Lets the main window answer a window manager's close while a modal box blocks it during long
 * work. The filter picks the close request for that window out of the raw X events and calls
 * ForwardBlockedClose, which checks the conditions and posts a new close event. The original event
 * always goes on to Qt.
 */
#include "platform/qt/QtBlockedClose.h"

#include "platform/LongWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {

uint32_t InternAtom(xcb_connection_t* connection, const char* name)
{
    // The 1 asks only for an atom that exists already; an unknown name gives 0, and the filter is
    // then not installed.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return 0;
    const uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Qt's own test: an application-modal box blocks every other window, a
// window-modal one the windows it belongs to.
bool BlockedByModal(QWidget* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window)
        return false;
    if (modal->windowModality() == Qt::ApplicationModal)
        return true;
    // The modal's parent may be a widget deep inside a window, so each ancestor's top-level window
    // is compared.
    for (QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget())
        if (owner->window() == window)
            return true;
    return false;
}

}  // namespace

bool ForwardBlockedClose(QWidget* window)
{
    if (!window || !window->isWindow() || !LongWorkRunning() || !BlockedByModal(window))
        return false;
    // Null until the widget has a native window. The event queue owns the posted event and
    // delivers it after this call.
    QWindow* handle = window->windowHandle();
    if (!handle)
        return false;
    // Through the window, as the window manager's close goes: it closes
    // the widget only when the widget accepts.
    QCoreApplication::postEvent(handle, new QCloseEvent);
    return true;
}

CBlockedCloseFilter::CBlockedCloseFilter(QWidget* main)
    : m_main(main)
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    m_protocols = InternAtom(connection, "WM_PROTOCOLS");
    m_delete = InternAtom(connection, "WM_DELETE_WINDOW");
    if (!m_protocols || !m_delete)
        return;
    qApp->installNativeEventFilter(this);
    m_installed = true;
}

CBlockedCloseFilter::~CBlockedCloseFilter()
{
    if (m_installed && qApp)
        qApp->removeNativeEventFilter(this);
}

bool CBlockedCloseFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !m_main)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, so 0xA1 becomes 0x21, the client message
    // type.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    // data32 is meaningful only with format 32. internalWinId, unlike winId, does not create a
    // native window as a side effect.
    if (client->format != 32 || client->type != m_protocols || client->data.data32[0] != m_delete ||
        client->window != m_main->internalWinId())
        return false;
    (void)ForwardBlockedClose(m_main);  // Qt still drops the original; the answer is the posted close's
    return false;
}
