// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/clock.h"
#include "platform/services.h"

#include <QObject>
#include <QTimer>

namespace quorvel {

// Starts the registered screen saver with "/S" after "ScreenSaveTimeOut"
// seconds without user input (counted from the watcher's creation at the
// earliest), while "ScreenSaveActive" is "1", SYSTEM.INI
// names a saver and the settings' DisableScreenSaver is not "Yes". Runs in
// the changer; off where no idle source exists.
class IdleWatcher : public QObject
{
    Q_OBJECT
public:
    IdleWatcher(PlatformServices& services, const IClock& clock, QObject* parent = nullptr);
    // Checks once a second.
    void start();
    void stop();
    // One check; tests call it directly. Starts the saver at most once per
    // idle period: a new period begins with the user's next input.
    void tick();

private:
    // Idle time and the clock are sampled a little apart.
    static constexpr qint64 kJitterMs = 500;

    PlatformServices& m_services;
    const IClock& m_clock;
    QTimer m_timer;
    // Idle time from before the changer started is not a wait for the saver
    // (a user watched a long build, then started the changer).
    const qint64 m_createdMs;
    qint64 m_lastIdleMs = 0;
    qint64 m_lastTickMs = 0;
    bool m_startedThisPeriod = false;
};

} // namespace quorvel
