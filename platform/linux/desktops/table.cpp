// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/desktops/table.h"

namespace quorvel::linux_platform {

// Works out which desktop the session runs and ties it to the factory of its back-end. The table
// holds the clues as data, and DetectDesktop() walks it once per kind of clue, from environment
// variables to bus owners and processes. An empty clue never matches, so a row takes part only in
// the passes it has data for. The table is built on the first call and never changes, so
// references and pointers into it stay valid.
const std::vector<DesktopRow>& DesktopTable()
{
    using F = DesktopRow::Fallback;
    // clang-format off
    static const std::vector<DesktopRow> table = [] {
        std::vector<DesktopRow> rows;
        rows.push_back({Desktop::Kde, QStringLiteral("kde"), {QStringLiteral("kde")}, {},
                        QStringLiteral("KDE_FULL_SESSION"),
                        {QStringLiteral("plasma"), QStringLiteral("kde")},
                        {QStringLiteral("org.kde.plasmashell")}, {}, F::No, MakeKdeBackend});
        // "ubuntu" is only a DESKTOP_SESSION prefix: in XDG_CURRENT_DESKTOP, a value such as
        // "ubuntu:GNOME" already matches by "gnome".
        rows.push_back({Desktop::Gnome, QStringLiteral("gnome"),
                        {QStringLiteral("budgie"), QStringLiteral("gnome"), QStringLiteral("unity")},
                        {}, {},
                        {QStringLiteral("budgie"), QStringLiteral("gnome"), QStringLiteral("ubuntu"),
                         QStringLiteral("unity")},
                        {}, {}, F::No, MakeGnomeBackend});
        rows.push_back({Desktop::Cinnamon, QStringLiteral("cinnamon"),
                        {QStringLiteral("x-cinnamon")}, {}, {}, {QStringLiteral("cinnamon")}, {},
                        {}, F::No, MakeCinnamonBackend});
        rows.push_back({Desktop::Mate, QStringLiteral("mate"), {QStringLiteral("mate")}, {}, {},
                        {QStringLiteral("mate")}, {}, {}, F::No, MakeMateBackend});
        rows.push_back({Desktop::Xfce, QStringLiteral("xfce"), {QStringLiteral("xfce")}, {}, {},
                        {QStringLiteral("xfce")}, {QStringLiteral("org.xfce.xfdesktop")},
                        {QStringLiteral("xfdesktop")}, F::No, MakeXfceBackend});
        rows.push_back({Desktop::Lxqt, QStringLiteral("lxqt"), {QStringLiteral("lxqt")}, {}, {},
                        {QStringLiteral("lxqt")}, {}, {}, F::No, MakeLxqtBackend});
        rows.push_back({Desktop::Lxde, QStringLiteral("lxde"), {QStringLiteral("lxde")}, {}, {},
                        {QStringLiteral("lxde")}, {}, {}, F::No, MakeLxdeBackend});
        rows.push_back({Desktop::Sway, QStringLiteral("sway"), {QStringLiteral("sway")},
                        QStringLiteral("SWAYSOCK"), {}, {QStringLiteral("sway")}, {}, {}, F::No,
                        MakeSwayBackend});
        rows.push_back({Desktop::Hyprland, QStringLiteral("hyprland"),
                        {QStringLiteral("hyprland")},
                        QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE"), {},
                        {QStringLiteral("hyprland")}, {}, {}, F::No, MakeHyprlandBackend});
        // This row and the next carry no clues, so only the fallback pass can choose them.
        rows.push_back({Desktop::Wlroots, QStringLiteral("wlroots"), {}, {}, {}, {}, {}, {},
                        F::Wayland, MakeSwaybgBackend});
        rows.push_back({Desktop::X11, QStringLiteral("x11"), {}, {}, {}, {}, {}, {}, F::X11,
                        MakeRootPixmapBackend});
        return rows;
    }();
    // clang-format on
    return table;
}

const DesktopRow* FindDesktopRow(Desktop desktop)
{
    // The returned pointer aims into the static table, so the caller must not free it.
    for (const DesktopRow& row : DesktopTable()) {
        if (row.desktop == desktop)
            return &row;
    }
    return nullptr;
}

QString DesktopName(Desktop desktop)
{
    const DesktopRow* row = FindDesktopRow(desktop);
    return row ? row->name : QStringLiteral("none");
}

Desktop DetectDesktop(const QProcessEnvironment& env, IDBus& bus, ICommands& commands)
{
    const bool wayland = !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    const bool x11 = !env.value(QStringLiteral("DISPLAY")).isEmpty();
    // Without any display there is no desktop to tell, whatever the
    // inherited variables say.
    if (!wayland && !x11)
        return Desktop::None;
    const auto& table = DesktopTable();

    // The variable is a colon-separated list: "Budgie:GNOME" becomes "budgie" and "gnome".
    // Lowering the case here is what lets the table keep its names in lower case.
    const QStringList current =
        env.value(QStringLiteral("XDG_CURRENT_DESKTOP")).toLower().split(QLatin1Char(':'));
    // The order of the rows decides, not the order of the names in the variable: "sway:KDE" gives
    // Kde, because its row comes first.
    for (const DesktopRow& row : table) {
        for (const QString& name : row.currentDesktop) {
            if (current.contains(name))
                return row.desktop;
        }
    }
    for (const DesktopRow& row : table) {
        if (!row.socketVariable.isEmpty() && !env.value(row.socketVariable).isEmpty())
            return row.desktop;
    }
    for (const DesktopRow& row : table) {
        if (!row.sessionVariable.isEmpty() && !env.value(row.sessionVariable).isEmpty())
            return row.desktop;
    }
    // The value may be a path: "/usr/share/xsessions/plasma" is cut to "plasma", which the prefix
    // test then finds in the Kde row.
    const QString session =
        env.value(QStringLiteral("DESKTOP_SESSION")).toLower().section(QLatin1Char('/'), -1);
    for (const DesktopRow& row : table) {
        for (const QString& prefix : row.sessionPrefixes) {
            if (!session.isEmpty() && session.startsWith(prefix))
                return row.desktop;
        }
    }
    // Both clues of a row are tried before the next row, so a process of an earlier row beats a
    // bus name of a later one. This pass comes late because it has to ask the bus and look through
    // processes, where the others only read variables.
    for (const DesktopRow& row : table) {
        // One bus may serve all of a user's sessions: its name counts only
        // when a process of this session owns it.
        for (const QString& name : row.busNames) {
            // Without a bus the owner stays empty, and the row's processes are still tried.
            const auto owner = bus.connected() ? bus.ownerPid(name) : std::nullopt;
            if (owner && commands.inThisSession(*owner))
                return row.desktop;
        }
        for (const QString& process : row.processes) {
            // The empty second argument names no command-line option to look for.
            if (commands.processRuns(process, QString()))
                return row.desktop;
        }
    }
    // Wayland is tested first because a Wayland session with XWayland usually sets DISPLAY as
    // well.
    const auto fallback = wayland ? DesktopRow::Fallback::Wayland : DesktopRow::Fallback::X11;
    for (const DesktopRow& row : table) {
        if (row.fallback == fallback)
            return row.desktop;
    }
    return Desktop::None;
}

} // namespace quorvel::linux_platform
