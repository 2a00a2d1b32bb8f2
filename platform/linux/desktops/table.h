// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/desktops/backend.h"

#include <QProcessEnvironment>
#include <vector>

namespace quorvel::linux_platform {

enum class Desktop
{
    None,  // no display: the choice is only recorded
    Gnome, // GNOME, Unity and Budgie
    Cinnamon,
    Mate,
    Kde,
    Xfce,
    Lxqt,
    Lxde,
    Sway,
    Hyprland,
    Wlroots, // any other Wayland compositor: a swaybg child
    X11,     // any other X11 session: the root window's pixmap
};

// How a desktop is recognised and which back-end serves it. Detection reads
// the table in passes, strongest clue first; within a pass the first row
// that matches wins, so the order of the rows matters.
struct DesktopRow
{
    Desktop desktop;
    QString name;
    // 1. Names in XDG_CURRENT_DESKTOP (lower case).
    QStringList currentDesktop;
    // 2. A variable the compositor sets for its own control socket.
    QString socketVariable;
    // 3. A variable the desktop's session sets.
    QString sessionVariable;
    // 4. How DESKTOP_SESSION starts (its names vary: "plasmawayland").
    QStringList sessionPrefixes;
    // 5. What draws the background, seen running in this session: a bus
    //    name whose owner is a process of this session, or such a process.
    //    Never a settings service, which may be left over.
    QStringList busNames;
    QStringList processes;
    // 6. The last resort for a Wayland or an X11 session.
    enum class Fallback
    {
        No,
        Wayland,
        X11,
    } fallback = Fallback::No;
    std::unique_ptr<IDesktopBackend> (*make)(BackendSeams&) = nullptr;
};

// Every desktop with a back-end, in the order detection tries them.
const std::vector<DesktopRow>& DesktopTable();
// The row of `desktop`; null for Desktop::None.
const DesktopRow* FindDesktopRow(Desktop desktop);

QString DesktopName(Desktop desktop);

// Which desktop runs, from the session's environment and, as a last hint,
// what draws the desktop in this session.
Desktop DetectDesktop(const QProcessEnvironment& env, IDBus& bus, ICommands& commands);

} // namespace quorvel::linux_platform
