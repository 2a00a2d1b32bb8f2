// Placeholder until the idle watcher lands; replaced wholesale.
#include "platform/idlewatcher.h"

namespace quorvel {
IdleWatcher::IdleWatcher(PlatformServices& services, const IClock& clock, QObject* parent)
    : QObject(parent), m_services(services), m_clock(clock)
{
}
void IdleWatcher::start() {}
void IdleWatcher::stop() {}
void IdleWatcher::tick() {}
} // namespace quorvel
