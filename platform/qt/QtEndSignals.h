// The event loop's side of platform/EndSignals.h: the pipe watched by a
// socket notifier, the end handed to the loop as a queued call.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class CEndSignalWatch : public QObject {
public:
    // onEnd runs on the event loop once SIGTERM or SIGHUP came.
    explicit CEndSignalWatch(std::function<void()> onEnd, QObject* parent = nullptr);
    bool Installed() const { return m_notifier != nullptr; }

private:
    std::function<void()> m_onEnd;
    QSocketNotifier* m_notifier = nullptr;
};
