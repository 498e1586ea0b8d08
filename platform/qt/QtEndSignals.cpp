/*
 * Turns the arrival of an end signal into a single call of onEnd on the event loop. A negative
 * descriptor from InstallEndSignals leaves the watch without a notifier, and onEnd then never
 * runs.
 */
#include "platform/qt/QtEndSignals.h"

#include "platform/EndSignals.h"

#include <QSocketNotifier>
#include <QTimer>

CEndSignalWatch::CEndSignalWatch(std::function<void()> onEnd, QObject* parent)
    : QObject(parent), m_onEnd(std::move(onEnd))
{
    const int fd = InstallEndSignals();
    if (fd < 0)
        return;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this, fd] {
        if (ReadEndSignals(fd) == 0 || EndingUnattended())
            return;
        // Set before the call is queued, so a further signal returns above and queues no second
        // one.
        SetEndingUnattended(true);
        // From the loop, not from inside whatever woke the notifier.
        QTimer::singleShot(0, this, [this] {
            if (m_onEnd)
                m_onEnd();
        });
    });
}
