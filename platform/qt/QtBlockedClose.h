// A window manager's close of a window that a modal box blocks never
// reaches the window: Qt drops it. While long work shows its box the main
// window answers it all the same, as it answers a close from the program.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <cstdint>

// Posts a close to the top-level window when a modal box blocks it while
// long work runs (the window's own close handling answers it then); true
// when it did. Nothing otherwise: a plain dialog keeps the close dropped.
bool ForwardBlockedClose(QWidget* window);

// Watches the X server's close requests for the main window; inert on a
// platform other than xcb.
class CBlockedCloseFilter : public QAbstractNativeEventFilter {
public:
    explicit CBlockedCloseFilter(QWidget* main);
    ~CBlockedCloseFilter() override;
    CBlockedCloseFilter(const CBlockedCloseFilter&) = delete;
    CBlockedCloseFilter& operator=(const CBlockedCloseFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> m_main;
    uint32_t m_protocols = 0;
    uint32_t m_delete = 0;
    bool m_installed = false;
};
