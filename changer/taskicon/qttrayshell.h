// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changer/taskicon/taskicon.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDBusServiceWatcher;
class QMenu;

namespace quorvel {

class DBusMenuExporter;
class StatusNotifierItem;

// The notification area. Where a StatusNotifierWatcher runs on the session
// bus (KDE, swaybar, waybar, most panels), each icon is a StatusNotifierItem
// of our own, registered with the watcher again whenever it appears or comes
// back after a restart, with the window's menu offered over dbusmenu.
// Without a watcher, QSystemTrayIcon (an XEmbed icon on X11). Hosts' clicks:
// Activate = left button; SecondaryActivate and ContextMenu = right button.
class QtTrayShell : public QObject, public ITrayShell
{
    Q_OBJECT
public:
    explicit QtTrayShell(QDBusConnection bus = QDBusConnection::sessionBus(),
                         QObject* parent = nullptr);
    ~QtTrayShell() override;

    bool Add(const TrayIconRecord& record) override;
    bool Modify(const TrayIconRecord& record) override;
    bool Delete(const TrayIconRecord& record) override;
    QPoint CursorPos() const override;

    // The menu that hosts drawing menus themselves show for every icon.
    void setMenu(QMenu* menu);

    // Called after a tray host appeared, once the icons are in it.
    std::function<void()> trayAppeared;

    // Whether any notification area is there now.
    bool TrayAvailable() const;
    // The bus name of the item of `id`, empty when it is no
    // StatusNotifierItem.
    QString itemService(quint32 id) const;

private slots:
    // A watcher appeared, came back, or gained its host: every icon goes
    // (again) where it is shown now.
    void watcherChanged();

private:
    struct Entry
    {
        TrayIconRecord record;
        std::unique_ptr<QSystemTrayIcon> icon;
        std::unique_ptr<StatusNotifierItem> item;
    };

    bool watcherReady() const;
    bool show(Entry& entry);
    std::unique_ptr<QSystemTrayIcon> makeIcon(const TrayIconRecord& record);
    std::unique_ptr<StatusNotifierItem> makeItem(const TrayIconRecord& record);
    void deliver(quint32 id, TrayMouse message, std::optional<QPoint> position);

    QDBusConnection m_bus;
    std::map<quint32, Entry> m_icons;
    QDBusServiceWatcher* m_watcher = nullptr;
    QPointer<QMenu> m_menu;
    std::unique_ptr<DBusMenuExporter> m_menuExport;
    // Where the host said the click was, for the right-click event.
    mutable std::optional<QPoint> m_clickPosition;
};

} // namespace quorvel
