// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/services.h"

#include "common/clock.h"
#include "common/paths.h"
#include "platform/linux/autostart.h"
#include "platform/linux/idle.h"
#include "platform/linux/lock.h"
#include "platform/linux/processes.h"
#include "platform/linux/sessionlocker.h"
#include "platform/linux/wallpaper.h"
#include "platform/linux/wayland/idlesource.h"
#include "platform/linux/x11.h"
#include "platform/notifiedidle.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QScreen>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvel {
namespace {

using namespace linux_platform;

bool HasX11Display()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}
bool IsWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Without linking Qt Widgets: the X bell where there is an X server, the
// terminal's bell otherwise.
class LinuxBeeper : public IBeeper
{
public:
    void beep() override
    {
        if (HasX11Display() && x11::Bell())
            return;
        if (::isatty(STDERR_FILENO))
            (void)!::write(STDERR_FILENO, "\a", 1);
    }
};

class LinuxScreen : public IScreenInfo
{
public:
    QSize primaryScreenSize() const override
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const qreal ratio = screen->devicePixelRatio();
                const QSize size = screen->size();
                if (!size.isEmpty())
                    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
            }
        }
        if (HasX11Display()) {
            if (const auto size = x11::DisplaySize())
                return *size;
        }
        // No screen to ask (a command-line run): the commonest size.
        return QSize(1920, 1080);
    }

    QList<MonitorInfo> monitors() const override
    {
        QList<MonitorInfo> result;
        // On X11 the server is asked each time: Qt's list stays stale for
        // good when the monitors change in the first moments of a start
        // (a session applying its saved layout while autostart runs us).
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            if (const auto randr = m_x11.monitors()) {
                for (const x11::Session::Monitor& m : *randr) {
                    if (!m.geometry.isEmpty())
                        result.append(MonitorInfo{m.name, m.geometry, m.primary});
                }
                if (!result.isEmpty())
                    return result;
            }
        }
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            const QScreen* primary = QGuiApplication::primaryScreen();
            for (const QScreen* screen : QGuiApplication::screens()) {
                // Qt keeps a screen's native top-left and scales only its
                // size; the bitmaps are in device pixels.
                const qreal ratio = screen->devicePixelRatio();
                const QRect g = screen->geometry();
                const QRect device(g.topLeft(),
                                   QSize(qRound(g.width() * ratio), qRound(g.height() * ratio)));
                if (!device.isEmpty())
                    result.append(MonitorInfo{screen->name(), device, screen == primary});
            }
        }
        if (result.isEmpty())
            return IScreenInfo::monitors();
        return result;
    }

private:
    mutable x11::Session m_x11;
};

class LinuxDesktopServices : public IDesktopServices
{
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
    bool openHelp(int context) override { return openUrl(helpUrl(context)); }
    QUrl helpUrl(int context) const override
    {
        QUrl url = QUrl::fromLocalFile(DataFolder() + QStringLiteral("/help/index.html"));
        url.setFragment(QString::number(context));
        return url;
    }
};

QStringList ScreenNames()
{
    QStringList names;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QScreen* screen : QGuiApplication::screens())
            names << screen->name();
    }
    return names;
}

} // namespace

void SetIdlePriority()
{
    sched_param param{};
    param.sched_priority = 0;
    if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param) == 0)
        return;
    // Linux keeps a nice value per thread: the thread id names this one.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

bool RunsOnWayland()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland" ||
           QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

PlatformServices MakeLinuxPlatform()
{
    PlatformServices s;
    s.saverLock = std::make_unique<FlockLock>(SaverLockPath());

    auto detectBus = MakeSessionBus();
    auto detectCommands = MakeCommands();
    const Desktop desktop =
        DetectDesktop(QProcessEnvironment::systemEnvironment(), *detectBus, *detectCommands);
    s.wallpaper = std::make_unique<LinuxWallpaper>(
        desktop, CacheFolder(), MakeSessionBus(), MakeCommands(), MakeGSettings(), ScreenNames,
        RealRootPixmapOps(), HasX11Display() && !IsWaylandSession());

    s.processes = std::make_unique<QtProcessStarter>();
    s.beeper = std::make_unique<LinuxBeeper>();
    s.screen = std::make_unique<LinuxScreen>();
    s.autostart = std::make_unique<XdgAutostart>(AutostartFolder(),
                                                 SiblingProgram(QStringLiteral("quorvel")));

    // XWayland's idle time counts only X clients' input: in a Wayland
    // session only the compositor and the desktop's own interfaces tell the
    // truth. The compositor's idle notifications come first; the D-Bus
    // sources answer where it offers none.
    const bool x11Session = HasX11Display() && !IsWaylandSession();
    auto idle = std::make_unique<LinuxIdleTime>(
        MakeSessionBus(), x11Session ? std::make_unique<x11::Session>() : nullptr);
    std::unique_ptr<wayland::IdleSource> notifications;
    if (IsWaylandSession())
        notifications = wayland::IdleSource::Connect();
    if (notifications)
        s.idle = std::make_unique<NotifiedIdleTime>(std::move(notifications), std::move(idle),
                                                    SystemClock());
    else
        s.idle = std::move(idle);
    s.inhibitor = std::make_unique<LinuxInhibitor>(
        MakeSessionBus(), HasX11Display() ? std::make_unique<x11::Session>() : nullptr);
    s.desktop = std::make_unique<LinuxDesktopServices>();
    s.sessionLocker = std::make_unique<LinuxSessionLocker>(MakeSessionBus(), MakeSystemBus());
    return s;
}

} // namespace quorvel
