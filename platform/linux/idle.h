// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/seams.h"
#include "platform/linux/x11.h"
#include "platform/services.h"

namespace quorvel::linux_platform {

// Idle time from the first source that answers: the X server's
// MIT-SCREEN-SAVER extension in an X11 session (`x11` set), GNOME's
// org.gnome.Mutter.IdleMonitor, or org.freedesktop.ScreenSaver's
// GetSessionIdleTime (Plasma and others). None of them: nullopt.
class LinuxIdleTime : public IIdleTime
{
public:
    LinuxIdleTime(std::unique_ptr<IDBus> bus, std::unique_ptr<x11::Session> x11);
    std::optional<qint64> idleMs() override;
    // org.freedesktop.ScreenSaver or org.gnome.ScreenSaver GetActive, where
    // one of them runs.
    bool desktopSaverActive() override;

private:
    enum class Source
    {
        Unknown,
        X11,
        Mutter,
        FreedesktopScreenSaver,
        None
    };
    std::optional<qint64> query(Source source);

    std::unique_ptr<IDBus> m_bus;
    std::unique_ptr<x11::Session> m_x11;
    Source m_source = Source::Unknown;
};

// Keeps the desktop's own saver away: suspends the X server's saver and asks
// the desktop through the portal's Inhibit (idle flag) or, failing that,
// org.freedesktop.ScreenSaver.Inhibit. Both undone by release(); repeated
// calls of either do nothing more.
class LinuxInhibitor : public IScreenSaverInhibitor
{
public:
    LinuxInhibitor(std::unique_ptr<IDBus> bus, std::unique_ptr<x11::Session> x11);
    ~LinuxInhibitor() override;
    void inhibit() override;
    void release() override;

private:
    std::unique_ptr<IDBus> m_bus;
    std::unique_ptr<x11::Session> m_x11;
    bool m_inhibited = false;
    QString m_portalRequest;
    std::optional<uint> m_cookie;
};

} // namespace quorvel::linux_platform
