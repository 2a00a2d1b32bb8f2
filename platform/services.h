// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// The platform services the suite's logic needs, as small interfaces. Each
// has one Linux implementation (platform/linux) and a test double
// (platform/fake), so the logic above is tested headless.
namespace quorvel {

// The named single-instance lock "QuorvelScreenSaverSemaphore": an exclusive
// flock. The screen saver holds it for its whole run; the changer takes it
// for an instant to learn whether a saver runs.
class ISingleInstanceLock
{
public:
    virtual ~ISingleInstanceLock() = default;
    // Takes the lock without waiting; false when another process holds it.
    virtual bool tryAcquire() = 0;
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
    // Why the lock could not be taken at all (no private folder, a lock file
    // that is not ours); empty when it was taken or another holder has it.
    virtual QString problem() const { return {}; }
};

// One monitor of the desktop, as Qt's screens name and place it (RandR 1.5
// monitors on X11, outputs on Wayland), in device pixels of the whole desktop.
struct MonitorInfo
{
    QString name;
    QRect geometry;
    bool primary = false;

    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// A bitmap cut for one monitor: `path` shows exactly `geometry` of the desktop.
struct MonitorBitmap
{
    QString name;
    QRect geometry;
    QString path;
};

// What one change hands to the desktop: the bitmap of the whole desktop (the
// bounding box of all monitors) and, for back-ends that set a picture per
// monitor, one bitmap per monitor in monitor order.
struct WallpaperSet
{
    QString desktopPath;
    QList<MonitorBitmap> monitors;
};

// Sets the desktop wallpaper (the stand-in for SPI_SETDESKWALLPAPER).
class IDesktopWallpaper
{
public:
    virtual ~IDesktopWallpaper() = default;
    // Shows the bitmap at `path`; the empty path clears the wallpaper.
    // Returns false when the desktop refused or no back-end applies.
    virtual bool apply(const QString& path) = 0;
    // Shows a whole set. Back-ends that span one picture across the monitors
    // use `desktopPath`; those that set each monitor use `monitors`.
    virtual bool applySet(const WallpaperSet& set) { return apply(set.desktopPath); }
    // Whether the back-end sets a picture per monitor, so the change must
    // write one bitmap per monitor beside the desktop bitmap.
    virtual bool wantsMonitorBitmaps() const { return false; }
    // Whether the desktop keeps the wallpaper across logins by itself; when
    // not, the changer applies the recorded one again at start.
    virtual bool keepsWallpaper() const = 0;
    virtual QString backendName() const = 0;
};

// Starts other programs with an argument list, never through a shell.
class IProcessStarter
{
public:
    virtual ~IProcessStarter() = default;
    virtual bool startDetached(const QString& program, const QStringList& args) = 0;
    // Starts a child and waits for it with the event loop running. Returns
    // false when it could not be started.
    virtual bool runAndWait(const QString& program, const QStringList& args) = 0;
};

class IBeeper
{
public:
    virtual ~IBeeper() = default;
    virtual void beep() = 0;
};

class IScreenInfo
{
public:
    virtual ~IScreenInfo() = default;
    // The primary screen's size in device pixels.
    virtual QSize primaryScreenSize() const = 0;
    // Every monitor, the primary one flagged. The default is the primary
    // screen alone at the origin.
    virtual QList<MonitorInfo> monitors() const
    {
        return {
            MonitorInfo{QStringLiteral("primary"), QRect(QPoint(0, 0), primaryScreenSize()), true}};
    }
};

// The argument the autostart entry starts the changer with.
inline constexpr const char* kAutostartArgument = "--autostart";

// Mirrors the Run value "QuorvelWM&SS" to the XDG autostart entry.
class IAutostart
{
public:
    virtual ~IAutostart() = default;
    // A program path writes the entry, "*" writes it hidden, "" removes it.
    virtual void apply(const QString& runValue) = 0;
    // Whether an entry exists and is enabled.
    virtual bool isEnabled() const = 0;
};

// Time since the user's last input, where the session can tell it.
class IIdleTime
{
public:
    virtual ~IIdleTime() = default;
    virtual std::optional<qint64> idleMs() = 0;
    // Whether the desktop's own locker or saver is active now.
    virtual bool desktopSaverActive() = 0;
    // The screen saver's timeout. Sources that are told when the user has
    // been idle that long, instead of being asked, arm their notification
    // with it; sources that are asked ignore it.
    virtual void arm(qint64 timeoutMs) { (void)timeoutMs; }
};

// Keeps the desktop's own saver away while ours runs.
class IScreenSaverInhibitor
{
public:
    virtual ~IScreenSaverInhibitor() = default;
    virtual void inhibit() = 0;
    virtual void release() = 0;
};

// The desktop's own lock screen, asked to lock the session where the saver
// cannot hold the screen by itself (a Wayland desktop without a lock
// protocol for clients).
class ISessionLocker
{
public:
    enum class Locker
    {
        FreedesktopScreenSaver, // org.freedesktop.ScreenSaver.Lock
        GnomeScreenSaver,       // org.gnome.ScreenSaver.Lock
        Logind,                 // org.freedesktop.login1 Session.Lock
    };
    virtual ~ISessionLocker() = default;
    // Sends that locker its lock request; false when the call failed (no
    // such service, refused). A true answer proves nothing by itself.
    virtual bool requestLock(Locker locker) = 0;
    // Whether a locker reports its lock screen active now (GetActive).
    virtual bool lockActive() = 0;
};

// The user's browser and file manager, and the suite's HTML help.
class IDesktopServices
{
public:
    virtual ~IDesktopServices() = default;
    // False when nothing could be started to open it.
    virtual bool openUrl(const QUrl& url) = 0;
    // Opens the help topic of a context number (anchor "#<context>"); false
    // when the help is missing or nothing could open it.
    virtual bool openHelp(int context) = 0;
    // What openHelp opens, for naming it when that failed.
    virtual QUrl helpUrl(int context) const = 0;
};

// A Wayland session, whether this program talks Wayland or X11 through
// XWayland: X11 grabs then hold for X clients only, never for the
// compositor's own key bindings.
bool RunsOnWayland();

// Lowers the calling thread to SCHED_IDLE, or the lowest nice value.
void SetIdlePriority();

// The whole set, owned together. Linux: MakeLinuxPlatform(); tests:
// FakePlatform (platform/fake/fakeplatform.h).
struct PlatformServices
{
    std::unique_ptr<ISingleInstanceLock> saverLock;
    std::unique_ptr<IDesktopWallpaper> wallpaper;
    std::unique_ptr<IProcessStarter> processes;
    std::unique_ptr<IBeeper> beeper;
    std::unique_ptr<IScreenInfo> screen;
    std::unique_ptr<IAutostart> autostart;
    std::unique_ptr<IIdleTime> idle;
    std::unique_ptr<IScreenSaverInhibitor> inhibitor;
    std::unique_ptr<IDesktopServices> desktop;
    std::unique_ptr<ISessionLocker> sessionLocker;
};

inline constexpr const char* kSaverLockName = "QuorvelScreenSaverSemaphore";

// The Linux implementations. Needs a QGuiApplication for the screen, beep and
// X11 parts.
PlatformServices MakeLinuxPlatform();

} // namespace quorvel
