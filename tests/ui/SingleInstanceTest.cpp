/*
 * Tests the single-instance lock with real processes: a test starts this same binary again, and
 * the child reads its role and the shared folder from the environment. Parent and child compete
 * for one lock because both build their CSingleInstance on the same folder. The child answers
 * through its exit code, or by dying from a signal. A parent that is to be activated waits in an
 * event loop, so its activation handler can run before the child ends.
 */
#include "tests/ui/UiTestSupport.h"

#include "ui/framework/SingleInstance.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace {

// Child processes re-run this binary on one of the tests below.
QProcess* StartChild(const std::string& role, const std::string& folder)
{
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORV_INSTANCE_ROLE", QString::fromStdString(role));
    env.insert("ORV_INSTANCE_DIR", QString::fromStdString(folder));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without the filter the child would run the whole suite and start children of its own.
    p->start(TestBinary(), {"--gtest_filter=SingleInstanceChild.Run"});
    return p;
}

int WaitWithEvents(QProcess* p, int ms)
{
    QEventLoop loop;
    QObject::connect(p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // A child that has already ended sends no further finished signal, and the loop would sit
    // until the timer.
    if (p->state() != QProcess::NotRunning)
        loop.exec();
    return p->state() == QProcess::NotRunning && p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
}

}  // namespace

// The child's side: "second" reports whether another instance ran and was
// activated; "holder" takes the lock and dies without cleaning up.
TEST(SingleInstanceChild, Run)
{
    const char* role = std::getenv("ORV_INSTANCE_ROLE");
    if (!role)
        GTEST_SKIP() << "runs only as a child process";
    EnsureApplication();
    CSingleInstance instance(std::getenv("ORV_INSTANCE_DIR"));
    if (std::string(role) == "second") {
        if (!instance.IsOtherInstanceRunning())
            std::_Exit(10);
        // _Exit skips gtest's own summary and exit code, so the parent sees exactly 20 for
        // activated, 21 for a failed activation, or 10 from above for no other instance.
        std::_Exit(instance.ActivateOtherInstance() ? 20 : 21);
    }
    if (instance.IsOtherInstanceRunning())
        std::_Exit(30);
    // SIGKILL runs no destructors and flushes nothing, so buffered output has to go out first.
    std::fflush(nullptr);
    ::kill(::getpid(), SIGKILL);
}

TEST(SingleInstance, SecondStartActivatesTheFirstAndEnds)
{
    EnsureApplication();
    CTempDir dir;
    CSingleInstance first(dir.Path() + "/run");
    QWidget window;
    window.showMinimized();
    int activations = 0;
    first.SetActivationHandler([&] {
        ++activations;
        CSingleInstance::BringToFront(&window);
    });
    ASSERT_FALSE(first.IsOtherInstanceRunning());
    ASSERT_TRUE(first.IsFirst());

    std::unique_ptr<QProcess> second(StartChild("second", dir.Path() + "/run"));
    EXPECT_EQ(WaitWithEvents(second.get(), 20000), 20);
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(window.isMinimized());
}

TEST(SingleInstance, BroughtForwardAWindowKeepsItsMaximizedState)
{
    EnsureApplication();
    QWidget window;
    window.showMaximized();
    // Sets minimized on top of maximized; BringToFront may clear only the minimized bit.
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(window.isMinimized());
    CSingleInstance::BringToFront(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isMaximized());
}

TEST(SingleInstance, StaleLockOfADeadProcessIsTakenOver)
{
    EnsureApplication();
    CTempDir dir;
    std::unique_ptr<QProcess> holder(StartChild("holder", dir.Path() + "/run"));
    // No activation is expected here, so a plain blocking wait will do.
    holder->waitForFinished(20000);
    ASSERT_EQ(holder->exitStatus(), QProcess::CrashExit);  // killed while holding the lock

    CSingleInstance next(dir.Path() + "/run");
    EXPECT_TRUE(std::ifstream(next.LockPath()).good()) << "the dead holder's files are still there";
    EXPECT_FALSE(next.IsOtherInstanceRunning());
    EXPECT_TRUE(next.IsFirst());

    // And it answers the next start in turn.
    int activations = 0;
    next.SetActivationHandler([&] { ++activations; });
    std::unique_ptr<QProcess> second(StartChild("second", dir.Path() + "/run"));
    EXPECT_EQ(WaitWithEvents(second.get(), 20000), 20);
    EXPECT_EQ(activations, 1);
}
