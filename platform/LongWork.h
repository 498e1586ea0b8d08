// Long work runs while a status box shows or a wait idles: it pumps events
// while it holds the document and its engine, so the shell lets no command,
// tick or close in until it ends. The sinks that pump keep the count, and
// so does SecretStore() (a keyring may ask the user to unlock it).
#pragma once

#include <functional>

bool LongWorkRunning();
void BeginLongWork();
void EndLongWork();

// What a command or a close that cannot run inside long work is answered with.
inline constexpr const char* kLongWorkRunningText =
    "Orvantile is still working. Please wait until the work has finished.";

// A click or a window's close that came in while long work pumps events
// (a form's button, a list's button, a child window's close: none goes
// through the router) is answered with the word; true when it was.
bool RefusedInsideLongWork();

// Called when long work begins (none ran) and when it ends (none runs), on
// the thread that began or ended it: the windows show their commands
// disabled meanwhile. Remove with the id AddLongWorkObserver gave.
int AddLongWorkObserver(std::function<void()> observer);
void RemoveLongWorkObserver(int id);

class CLongWorkScope {
public:
    CLongWorkScope() { BeginLongWork(); }
    ~CLongWorkScope() { EndLongWork(); }
    CLongWorkScope(const CLongWorkScope&) = delete;
    CLongWorkScope& operator=(const CLongWorkScope&) = delete;
};

// Long work the user did not ask for (the timer's mail check) gives way to
// a close: stop ends its waits at once, and the work then ends on its own
// without asking anything.
class CStoppableWorkScope {
public:
    explicit CStoppableWorkScope(std::function<void()> stop);
    ~CStoppableWorkScope();
    CStoppableWorkScope(const CStoppableWorkScope&) = delete;
    CStoppableWorkScope& operator=(const CStoppableWorkScope&) = delete;

    bool Stopped() const { return m_stopped; }

private:
    friend bool StopLongWork(const void*, std::function<void()>);
    CLongWorkScope m_work;
    std::function<void()> m_stop;
    CStoppableWorkScope* m_outer;
    bool m_stopped = false;
};

// When every long work running may be stopped: stops it, keeps then (for
// its owner) to run once the work has ended, and answers true. Else false:
// the work holds the document until it ends.
bool StopLongWork(const void* owner, std::function<void()> then);
// What a stop kept, once no long work runs (else nothing); the shell runs
// it where no work is under it.
std::function<void()> TakeAfterStoppedWork();
// An owner that goes drops what it kept.
void ForgetAfterStoppedWork(const void* owner);
