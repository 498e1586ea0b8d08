// The status bar's Caps, Num and Scroll lock panes: lit while their lock is
// on, read after a key in any window of the program and when the program
// becomes active; dimmed where the platform gives no lock state.
#include "tests/ui/UiTestSupport.h"

#include "platform/qt/QtServices.h"
#include "tests/support/FixedKeyboardState.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/framework/MainFrame.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <xcb/xcb.h>

namespace {

// The panes lit, in their order: "CAP NUM SCRL" with every lock on.
std::string Lit(const CMainFrame& frame)
{
    std::string lit;
    for (const char* name : {"CAP", "NUM", "SCRL"}) {
        const auto* pane = frame.StatusBar()->findChild<QLabel*>(QString::fromLatin1(name));
        if (!pane)
            return std::string("no pane ") + name;
        if (pane->text() != QString::fromLatin1(name))
            return std::string("pane ") + name + " reads " + pane->text().toStdString();
        if (pane->isEnabled())
            lit += (lit.empty() ? "" : " ") + std::string(name);
    }
    return lit;
}

bool WaitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(10);
    }
    return true;
}

}  // namespace

TEST(LockPanes, EachLightsWhileItsLockIsOnReadAfterAKeyOrTheProgramsActivation)
{
    EnsureApplication();
    CFixedKeyboardState keys;
    keys.SetLocks(LockKeys{.caps = true});
    CServiceGuard<IKeyboardState> guard(SetKeyboardState, &keys);
    CMainFrame frame;
    frame.show();
    EXPECT_EQ(Lit(frame), "CAP") << "read when the bar is made";

    // A key in another window of the program.
    QWidget other;
    other.show();
    keys.SetLocks(LockKeys{.num = true, .scroll = true});
    QTest::keyClick(&other, Qt::Key_NumLock);
    QCoreApplication::processEvents();
    EXPECT_EQ(Lit(frame), "NUM SCRL");

    // Changed while another program had the focus: read at the activation.
    keys.SetLocks(LockKeys{.caps = true});
    QCoreApplication::processEvents();
    EXPECT_EQ(Lit(frame), "NUM SCRL");
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(Lit(frame), "CAP");

    // A display without a keyboard state dims them all.
    keys.SetLocks(std::nullopt);
    QTest::keyClick(frame.MDIArea(), Qt::Key_A);
    QCoreApplication::processEvents();
    EXPECT_EQ(Lit(frame), "");
}

// The program's own keyboard service gives no lock state offscreen.
TEST(LockPanes, OffscreenThePanesStayDimmed)
{
    EnsureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    CQtKeyboardState keys;
    LockKeys locks{.caps = true};
    EXPECT_FALSE(keys.Locks(locks));
    EXPECT_TRUE(locks.caps) << "left as it was";
}

// On an X server of the test's own the program's panes follow Caps Lock
// and Num Lock pressed in it, the Scroll Lock indicator set by a client,
// and a lock pressed while it had not the focus once it is active again.
TEST(LockPanes, OnAnXDisplayThePanesFollowTheKeyboardsIndicators)
{
    EnsureApplication();
    const CXvfbDisplay display;
    ASSERT_EQ(display.Error(), "");
    std::string output;
    EXPECT_EQ(display.RunChild("LockPanesOnX.Child", "locks", 120, output), 0) << output;
}

TEST(LockPanesOnX, Child)
{
    if (!std::getenv("ORV_X_CHILD"))
        GTEST_SKIP() << "runs only as a child process";
    EnsureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CQtKeyboardState keys;
    CServiceGuard<IKeyboardState> guard(SetKeyboardState, &keys);
    CMainFrame frame;
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, 10000));
    EXPECT_EQ(Lit(frame), "") << "a fresh server's locks are off";
    const auto press = [](const char* key) {
        ASSERT_EQ(std::system((std::string("/usr/bin/xdotool key ") + key).c_str()), 0) << key;
    };
    for (const auto& [key, lit] : {std::pair{"Caps_Lock", "CAP"}, {"Num_Lock", "CAP NUM"}, {"Caps_Lock", "NUM"}}) {
        SCOPED_TRACE(key);
        press(key);
        EXPECT_TRUE(WaitFor([&] { return Lit(frame) == lit; })) << Lit(frame);
    }

    // The keymap binds no key to the Scroll Lock indicator; a client may
    // set it, as xset does.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    const auto scrollLed = [&](uint32_t mode) {
        const uint32_t values[] = {3, mode};
        xcb_change_keyboard_control(x11->connection(), XCB_KB_LED | XCB_KB_LED_MODE, values);
        xcb_flush(x11->connection());
    };
    scrollLed(XCB_LED_MODE_ON);
    press("shift");
    EXPECT_TRUE(WaitFor([&] { return Lit(frame) == "NUM SCRL"; })) << Lit(frame);
    scrollLed(XCB_LED_MODE_OFF);
    press("shift");
    EXPECT_TRUE(WaitFor([&] { return Lit(frame) == "NUM"; })) << Lit(frame);

    // Another program takes the focus (here none has it); Num Lock pressed
    // there reaches no window of the program, and is read when it is
    // active again.
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
    ASSERT_TRUE(WaitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }));
    press("Num_Lock");
    QTest::qWait(300);
    EXPECT_EQ(Lit(frame), "NUM") << "no key reached the program";
    // The focus given back, as a window manager gives it at a click.
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(frame.winId()), XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
    EXPECT_TRUE(WaitFor([&] { return Lit(frame).empty(); })) << Lit(frame);
    EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
}
