#pragma once

#include "common/clock.h"
#include "platform/services.h"

#include <QObject>
#include <QTimer>

namespace quorvel {

// Starts the registered screen saver with "/S" after "ScreenSaveTimeOut"
// seconds without user input, while "ScreenSaveActive" is "1" and SYSTEM.INI
// names a saver. Runs in the changer; off where no idle source exists.
class IdleWatcher : public QObject
{
    Q_OBJECT
public:
    IdleWatcher(PlatformServices& services, const IClock& clock, QObject* parent = nullptr);
    // Checks once a second.
    void start();
    void stop();
    // One check; tests call it directly.
    void tick();

private:
    PlatformServices& m_services;
    const IClock& m_clock;
    QTimer m_timer;
};

} // namespace quorvel
