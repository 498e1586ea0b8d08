// The X close filter: a window manager's close of the main window, which a
// modal box blocks while long work runs, reaches the window.
#include "platform/LongWork.h"
#include "platform/qt/QtBlockedClose.h"
#include "tests/support/QtApplication.h"
#include "tests/support/XvfbDisplay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <xcb/xcb.h>

namespace {

uint32_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// What a window manager sends when the user closes the window: over a
// connection of its own.
bool SendWindowManagersClose(uint32_t window)
{
    xcb_connection_t* wm = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(wm)) {
        xcb_disconnect(wm);
        return false;
    }
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(wm, "WM_PROTOCOLS");
    message.data.data32[0] = Atom(wm, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    const bool sent = message.type && message.data.data32[0] &&
                      !xcb_request_check(wm, xcb_send_event_checked(wm, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                                    reinterpret_cast<const char*>(&message)));
    xcb_disconnect(wm);
    return sent;
}

class CCountedCloses : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        event->ignore();  // as the main window answers a close inside long work
    }

public:
    int closes = 0;
};

}  // namespace

TEST(BlockedCloseFilter, AWindowManagersCloseBehindALongWorksBoxReachesTheWindow)
{
    EnsureQtApplication("test_platform");
    const CXvfbDisplay display;
    ASSERT_EQ(display.Error(), "");
    std::string output;
    EXPECT_EQ(display.RunChild("BlockedCloseOnX.Child", "close", 60, output), 0) << output;
}

TEST(BlockedCloseOnX, Child)
{
    if (!std::getenv("ORV_X_CHILD"))
        GTEST_SKIP() << "runs only as a child process";
    EnsureQtApplication("test_platform");
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CCountedCloses main;
    main.resize(300, 200);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 10000));
    const CBlockedCloseFilter filter(&main);
    QDialog box(&main);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, 10000));
    const auto closesWithin = [&](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (main.closes == 0 && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return main.closes;
    };

    // Outside long work the box keeps the close from the window.
    ASSERT_TRUE(SendWindowManagersClose(uint32_t(main.winId())));
    EXPECT_EQ(closesWithin(500), 0);
    {
        const CLongWorkScope work;
        ASSERT_TRUE(SendWindowManagersClose(uint32_t(main.winId())));
        EXPECT_EQ(closesWithin(5000), 1);
    }
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(box.isVisible());
}
