// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/desktops/swaybg.h"
#include "platform/linux/desktops/table.h"
#include "platform/linux/seams.h"
#include "platform/services.h"

#include <QProcessEnvironment>
#include <functional>
#include <map>

namespace quorvel::linux_platform {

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
    ~LinuxWallpaper() override;

    bool apply(const QString& path) override;
    bool applySet(const WallpaperSet& set) override;
    bool wantsMonitorBitmaps() const override;
    bool keepsWallpaper() const override;
    QString backendName() const override { return DesktopName(m_desktop); }

    // How long a new swaybg must stay alive before the old one is ended.
    static constexpr int kSwaybgGraceMs = linux_platform::kSwaybgGraceMs;

    using Outcome = linux_platform::Outcome;
    using MonitorCopy = linux_platform::MonitorCopy;

private:
    bool showWhole(const QString& path, bool spanned);
    bool showPerMonitor(const WallpaperSet& set);
    bool clear();
    FreshCopies& monitorCopies(const QString& name);

    Desktop m_desktop;
    bool m_x11Session;
    FreshCopies m_fresh;
    std::map<QString, FreshCopies> m_monitorFresh;
    QString m_cacheFolder;
    std::unique_ptr<IDBus> m_bus;
    std::unique_ptr<ICommands> m_commands;
    std::unique_ptr<IGSettings> m_gsettings;
    RootPixmapOps m_root;
    BackendSeams m_seams;
    std::unique_ptr<IDesktopBackend> m_backend; // null for Desktop::None
};

} // namespace quorvel::linux_platform
