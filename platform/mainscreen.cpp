// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/mainscreen.h"

#include "platform/mainmonitor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace quorvel {

QScreen* MainScreen(const IScreenInfo* screens)
{
    QScreen* fallback = QGuiApplication::primaryScreen();
    if (!screens)
        return fallback;
    const QList<MonitorInfo> monitors = screens->monitors();
    const int index = MainMonitorIndex(monitors, QCursor::pos());
    if (index < 0)
        return fallback;
    const MonitorInfo& main = monitors.at(index);
    const QList<QScreen*> all = QGuiApplication::screens();
    for (QScreen* screen : all) {
        if (screen->name() == main.name)
            return screen;
    }
    // Qt keeps each screen's native top-left, so the corner finds it where
    // the names differ.
    for (QScreen* screen : all) {
        if (screen->geometry().topLeft() == main.geometry.topLeft())
            return screen;
    }
    return fallback;
}

} // namespace quorvel
