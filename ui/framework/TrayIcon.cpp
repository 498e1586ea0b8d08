/*
 * Wraps one system tray icon that is created by the first successful Add and then kept: Remove
 * only hides it, so a later Add shows the same object again.
 */
#include "ui/framework/TrayIcon.h"

#include "ui/framework/Icons.h"

#include <QSystemTrayIcon>

CTrayIcon::CTrayIcon(QObject* parent) : QObject(parent) {}

CTrayIcon::~CTrayIcon()
{
    // The icon was created without a QObject parent, so it has to be deleted here.
    delete m_icon;
}

bool CTrayIcon::Add(uint32_t iconId, const QString& tip)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_icon) {
        m_icon = new QSystemTrayIcon;
        // Connected only on creation, so repeated Adds do not multiply the calls.
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
                 reason == QSystemTrayIcon::DoubleClick) && m_onClick)
                m_onClick();
        });
    }
    m_icon->setIcon(ResourceIcon(iconId));
    m_icon->setToolTip(tip);
    m_icon->show();
    return m_icon->isVisible();
}

bool CTrayIcon::Modify(uint32_t iconId)
{
    if (!m_icon || !m_icon->isVisible())
        return false;
    m_icon->setIcon(ResourceIcon(iconId));
    return true;
}

bool CTrayIcon::Remove()
{
    if (!m_icon)
        return true;
    m_icon->hide();
    return !m_icon->isVisible();
}

bool CTrayIcon::IsShown() const
{
    return m_icon && m_icon->isVisible();
}
