// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/seams.h"
#include "platform/services.h"

#include <QProcessEnvironment>
#include <functional>
#include <map>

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

QString DesktopName(Desktop desktop);

// Which desktop runs, from the session's environment and, as a last hint,
// what draws the desktop: a bus name or a process of the program that paints
// the background, never a settings service that may be left over.
Desktop DetectDesktop(const QProcessEnvironment& env, IDBus& bus, ICommands& commands);

// `path` as one argument of a sway command ("output * bg <arg> fill"): sway
// splits commands on ; and , and arguments on blanks, strips its quotes,
// replaces $variables and then runs the path through wordexp(3).
QString SwayPathArgument(const QString& path);

// $XDG_CACHE_HOME/quorvel (default ~/.cache/quorvel).
QString CacheFolder();

// Copies `source` to whichever of two alternating names in `folder` is not
// in use, so the desktop sees a new path at every change (it does not reload
// a path it already shows). A real copy, never a link: the changer rewrites
// the source later and the desktop's file must not change under it.
class FreshCopies
{
public:
    // Names `<base>-a.bmp` and `<base>-b.bmp` in `folder`.
    explicit FreshCopies(QString folder, QString base = QStringLiteral("wallpaper"));
    // The new copy's path; empty on failure (nothing left behind). Never
    // the name handed over last.
    QString prepare(const QString& source);
    // The desktop took `fresh` everywhere: the other name is no longer needed.
    void commit(const QString& fresh);
    // The desktop took `fresh` somewhere but may still show the other name
    // elsewhere: both stay.
    void keep(const QString& fresh);
    // The desktop refused `fresh`: remove it, keep the one in use.
    void discard(const QString& fresh);
    void removeAll();

private:
    QString name(int which) const;
    QString m_folder;
    QString m_base;
    QString m_current; // handed over last, when known
};

// The X11 root-pixmap operations, replaceable in tests. `set` and `clear`
// own the root (a plain X11 session); `publish` and `withdraw` work beside a
// desktop that draws its own background and touch only our own pixmap.
struct RootPixmapOps
{
    std::function<bool(const QString& path)> set;
    std::function<bool()> clear;
    std::function<bool(const QString& path)> publish;
    std::function<bool()> withdraw;
};
RootPixmapOps RealRootPixmapOps();

class LinuxWallpaper : public IDesktopWallpaper
{
public:
    // `x11Session`: an X server is the session's display (not XWayland), so
    // the root pixmap is published beside whatever the back-end does.
    LinuxWallpaper(Desktop desktop, QString cacheFolder, std::unique_ptr<IDBus> bus,
                   std::unique_ptr<ICommands> commands, std::unique_ptr<IGSettings> gsettings,
                   std::function<QStringList()> outputs, RootPixmapOps rootPixmap,
                   bool x11Session = false);

    bool apply(const QString& path) override;
    bool applySet(const WallpaperSet& set) override;
    bool wantsMonitorBitmaps() const override;
    bool keepsWallpaper() const override;
    QString backendName() const override { return DesktopName(m_desktop); }

    // How long a new swaybg must stay alive before the old one is ended.
    static constexpr int kSwaybgGraceMs = 300;

    // What became of one hand-over: `named` when at least one write naming
    // the copy was taken (the desktop may show it), `confirmed` when every
    // write was taken and reads back.
    struct Outcome
    {
        bool named = false;
        bool confirmed = false;
    };
    // One monitor's copy, as handed to a per-monitor back-end.
    struct MonitorCopy
    {
        MonitorBitmap monitor;
        QString fresh;
    };

private:
    bool showWhole(const QString& path, bool spanned);
    bool showPerMonitor(const QList<MonitorBitmap>& monitors);
    Outcome show(const QString& fresh, bool spanned);
    QList<Outcome> showMonitors(const QList<MonitorCopy>& copies);
    bool clear();
    bool setChecked(const QString& schema, const QString& key, const QString& value);
    Outcome setGsettingsPicture(const QString& schema, const QStringList& keys,
                                const QString& value, bool spanned);
    Outcome setKde(const QList<MonitorCopy>& copies);
    bool clearKde();
    Outcome setXfce(const QString& value);
    QList<Outcome> setXfceMonitors(const QList<MonitorCopy>& copies);
    bool xfceSet(const QString& property, const QString& value);
    QStringList xfceLastImages();
    Outcome setPcmanfm(const QString& program, const QString& fresh, bool spanned);
    bool clearPcmanfm(const QString& program);
    Outcome setSway(const QString& output, const QString& fresh);
    Outcome setHyprland(const QList<MonitorCopy>& copies);
    Outcome startSwaybg(const QList<MonitorCopy>& copies);
    void stopSwaybg();
    FreshCopies& monitorCopies(const QString& name);

    Desktop m_desktop;
    bool m_x11Session;
    FreshCopies m_fresh;
    std::map<QString, FreshCopies> m_monitorFresh;
    QString m_cacheFolder;
    std::unique_ptr<IDBus> m_bus;
    std::unique_ptr<ICommands> m_commands;
    std::unique_ptr<IGSettings> m_gsettings;
    std::function<QStringList()> m_outputs;
    RootPixmapOps m_root;
};

} // namespace quorvel::linux_platform
