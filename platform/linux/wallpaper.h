#pragma once

#include "platform/linux/seams.h"
#include "platform/services.h"

#include <QProcessEnvironment>
#include <functional>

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
// the owners of a few session-bus names.
Desktop DetectDesktop(const QProcessEnvironment& env, IDBus& bus);

// $XDG_CACHE_HOME/quorvel (default ~/.cache/quorvel).
QString CacheFolder();

// Copies `source` to whichever of two alternating names in `folder` is not
// in use, so the desktop sees a new path at every change (it does not reload
// a path it already shows). A real copy, never a link: the changer rewrites
// the source later and the desktop's file must not change under it.
class FreshCopies
{
public:
    explicit FreshCopies(QString folder);
    // The new copy's path; empty on failure (nothing left behind).
    QString prepare(const QString& source);
    // The desktop took `fresh`: the other name is no longer needed.
    void commit(const QString& fresh);
    // The desktop refused `fresh`: remove it, keep the one in use.
    void discard(const QString& fresh);
    void removeAll();

private:
    QString name(int which) const;
    QString m_folder;
};

// The X11 root-pixmap operations, replaceable in tests.
struct RootPixmapOps
{
    std::function<bool(const QString& path)> set;
    std::function<bool()> clear;
};
RootPixmapOps RealRootPixmapOps();

class LinuxWallpaper : public IDesktopWallpaper
{
public:
    LinuxWallpaper(Desktop desktop, QString cacheFolder, std::unique_ptr<IDBus> bus,
                   std::unique_ptr<ICommands> commands, std::unique_ptr<IGSettings> gsettings,
                   std::function<QStringList()> outputs, RootPixmapOps rootPixmap);

    bool apply(const QString& path) override;
    bool keepsWallpaper() const override;
    QString backendName() const override { return DesktopName(m_desktop); }

private:
    bool show(const QString& fresh);
    bool clear();
    bool setGnome(const QString& uri);
    bool setKde(const QString& script);
    bool setXfce(const QString& value);
    bool setHyprland(const QString& fresh);
    bool startSwaybg(const QString& fresh);
    void stopSwaybg();

    Desktop m_desktop;
    FreshCopies m_fresh;
    QString m_cacheFolder;
    std::unique_ptr<IDBus> m_bus;
    std::unique_ptr<ICommands> m_commands;
    std::unique_ptr<IGSettings> m_gsettings;
    std::function<QStringList()> m_outputs;
    RootPixmapOps m_root;
};

} // namespace quorvel::linux_platform
