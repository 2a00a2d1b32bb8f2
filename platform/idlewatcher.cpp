// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/idlewatcher.h"

#include "common/errors.h"
#include "common/registry.h"

#include <algorithm>

namespace quorvel {
namespace {

struct SaverSettings
{
    QString saver; // SYSTEM.INI [boot] SCRNSAVE.EXE
    qint64 timeoutMs = 0;
};

// The settings as the changer and the settings program left them; nullopt
// while screen saving is off or nothing names a saver.
std::optional<SaverSettings> ReadSaverSettings()
{
    try {
        TRegistry reg;
        // "Yes" means the user wants no saver of ours, whatever SYSTEM.INI
        // still names from an earlier start.
        if (reg.OpenKey(QLatin1String(kSettingsKey), false)) {
            QString disable;
            try {
                disable = reg.ReadString(QStringLiteral("DisableScreenSaver"));
            } catch (const ERegistry&) {
                disable.clear(); // another type is not "Yes"
            }
            if (disable == QLatin1String("Yes"))
                return std::nullopt;
        }
        if (!reg.OpenKey(QLatin1String(kDesktopKey), false))
            return std::nullopt;
        if (reg.ReadString(QStringLiteral("ScreenSaveActive")) != QLatin1String("1"))
            return std::nullopt;
        bool ok = false;
        const qint64 seconds =
            reg.ReadString(QStringLiteral("ScreenSaveTimeOut")).trimmed().toLongLong(&ok);
        reg.CloseKey();
        if (!ok || seconds <= 0)
            return std::nullopt;
        const QString saver =
            TIniFile(SystemIniPath())
                .ReadString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"), QString())
                .trimmed();
        if (saver.isEmpty())
            return std::nullopt;
        return SaverSettings{saver, seconds * 1000};
    } catch (const EQuorvel&) {
        // An unreadable store: no saver this tick.
        return std::nullopt;
    }
}

} // namespace

IdleWatcher::IdleWatcher(PlatformServices& services, const IClock& clock, QObject* parent)
    : QObject(parent), m_services(services), m_clock(clock), m_createdMs(clock.monotonicMs())
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &IdleWatcher::tick);
}

void IdleWatcher::start()
{
    m_timer.start();
}

void IdleWatcher::stop()
{
    m_timer.stop();
}

void IdleWatcher::tick()
{
    if (!m_services.idle)
        return;
    // Read every tick: a source that is told of idle time instead of asked
    // is armed again as soon as the timeout changes.
    const auto settings = ReadSaverSettings();
    if (settings)
        m_services.idle->arm(settings->timeoutMs);
    const std::optional<qint64> reported = m_services.idle->idleMs();
    if (!reported)
        return; // no idle source in this session: the watcher stays off
    const qint64 now = m_clock.monotonicMs();
    const qint64 idle = std::min(*reported, now - m_createdMs);

    // Input since the last tick ends the idle period: without input the idle
    // time grows at least as fast as the clock, less the tick's jitter.
    const bool input = idle < m_lastIdleMs + (now - m_lastTickMs) - kJitterMs;
    if (input || idle < m_lastIdleMs)
        m_startedThisPeriod = false;
    m_lastIdleMs = idle;
    m_lastTickMs = now;

    if (m_startedThisPeriod)
        return;
    if (!settings || idle < settings->timeoutMs)
        return;
    if (m_services.idle->desktopSaverActive())
        return;
    // A running saver holds the lock; take it only for the test.
    if (m_services.saverLock) {
        if (!m_services.saverLock->tryAcquire())
            return;
        m_services.saverLock->release();
    }
    // Once per idle period, even when the start failed: no retry storm.
    m_startedThisPeriod = true;
    if (m_services.processes)
        m_services.processes->startDetached(settings->saver, {QStringLiteral("/S")});
}

} // namespace quorvel
