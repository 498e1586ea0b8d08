// The notification-area icon that announces new assignments: shown, its
// picture changed, removed; a click with either button is reported.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

class QSystemTrayIcon;

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit CTrayIcon(QObject* parent = nullptr);
    ~CTrayIcon() override;

    // Each answers whether the desktop took it (no notification area: false).
    bool Add(uint32_t iconId, const QString& tip);
    bool Modify(uint32_t iconId);
    bool Remove();
    bool IsShown() const;

    void SetClickHandler(std::function<void()> handler) { m_onClick = std::move(handler); }

private:
    QSystemTrayIcon* m_icon = nullptr;
    std::function<void()> m_onClick;
};
