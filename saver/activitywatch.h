// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <optional>

namespace quorvel {

class IIdleTime;

// The user's input anywhere in the session, as the compositor's idle
// notifications tell it: an unprotected slideshow ends at any input, yet on
// Wayland a key reaches it only once the compositor has given its window
// the keyboard. A key typed while the window was still being mapped went to
// nobody, and the slideshow would wait for another.
//
// Armed with a short timeout, the compositor says "idle" once the seat has
// been still that long, and "resumed" at the next key, button or movement
// of any device. The watch reports input when the idle time it reads has
// gone down since the last reading: notifications read as zero, then the
// time since "idle", then zero again; a session service that is asked for
// the idle time reads as a count that restarts at each input.
class TActivityWatch
{
public:
    static constexpr qint64 kIdleMs = 300;

    explicit TActivityWatch(IIdleTime& idle);
    // Asks the compositor for the short timeout.
    void Start();
    // Polled; true once input followed a still moment.
    bool InputSeen();

private:
    IIdleTime& m_idle;
    std::optional<qint64> m_last;
};

} // namespace quorvel
