// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changer/taskicon/taskicon.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <memory>

class QDBusServiceWatcher;

namespace quorvel {

// The notification area through QSystemTrayIcon. Qt chooses between a
// StatusNotifierItem and an XEmbed icon once, when an icon is created; when
// the StatusNotifier watcher appears on the session bus later, every icon is
// created anew so that it lands in the new tray.
class QtTrayShell : public QObject, public ITrayShell
{
    Q_OBJECT
public:
    explicit QtTrayShell(QObject* parent = nullptr);
    ~QtTrayShell() override;

    bool Add(const TrayIconRecord& record) override;
    bool Modify(const TrayIconRecord& record) override;
    bool Delete(const TrayIconRecord& record) override;
    QPoint CursorPos() const override;

    // Called after a tray host appeared, once the icons are recreated.
    std::function<void()> trayAppeared;

    // Whether any notification area is there now.
    static bool TrayAvailable();

private:
    void recreateIcons();
    std::unique_ptr<QSystemTrayIcon> makeIcon(const TrayIconRecord& record);

    struct Entry
    {
        TrayIconRecord record;
        std::unique_ptr<QSystemTrayIcon> icon;
    };
    std::map<quint32, Entry> m_icons;
    QDBusServiceWatcher* m_watcher = nullptr;
};

} // namespace quorvel
