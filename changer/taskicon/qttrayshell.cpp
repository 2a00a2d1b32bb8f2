// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/taskicon/qttrayshell.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace quorvel {

QtTrayShell::QtTrayShell(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                            QDBusServiceWatcher::WatchForRegistration, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
                [this] { recreateIcons(); });
    }
}

QtTrayShell::~QtTrayShell() = default;

bool QtTrayShell::TrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<QSystemTrayIcon> QtTrayShell::makeIcon(const TrayIconRecord& record)
{
    auto icon = std::make_unique<QSystemTrayIcon>();
    icon->setIcon(record.icon);
    icon->setToolTip(record.tip);
    const quint32 id = record.id;
    connect(icon.get(), &QSystemTrayIcon::activated, this,
            [this, id](QSystemTrayIcon::ActivationReason reason) {
                TrayMouse message = TrayMouse::Other;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    message = TrayMouse::LeftButtonUp;
                    break;
                case QSystemTrayIcon::DoubleClick:
                    message = TrayMouse::LeftDoubleClick;
                    break;
                case QSystemTrayIcon::Context:
                    message = TrayMouse::RightButtonUp;
                    break;
                default:
                    break;
                }
                if (notify)
                    notify(id, message);
            });
    icon->show();
    return icon;
}

bool QtTrayShell::Add(const TrayIconRecord& record)
{
    if (m_icons.count(record.id) != 0 || !TrayAvailable())
        return false;
    m_icons.emplace(record.id, Entry{record, makeIcon(record)});
    return true;
}

bool QtTrayShell::Modify(const TrayIconRecord& record)
{
    auto it = m_icons.find(record.id);
    if (it == m_icons.end())
        return false;
    it->second.record = record;
    it->second.icon->setIcon(record.icon);
    it->second.icon->setToolTip(record.tip);
    return true;
}

bool QtTrayShell::Delete(const TrayIconRecord& record)
{
    auto it = m_icons.find(record.id);
    if (it == m_icons.end())
        return false;
    it->second.icon->hide();
    m_icons.erase(it);
    return true;
}

QPoint QtTrayShell::CursorPos() const
{
    return QCursor::pos();
}

void QtTrayShell::recreateIcons()
{
    for (auto& [id, entry] : m_icons) {
        entry.icon->hide();
        entry.icon = makeIcon(entry.record);
    }
    if (trayAppeared)
        trayAppeared();
}

} // namespace quorvel
