// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QtGlobal>
#include <memory>

namespace quorvel {

// Looks at a foreign X11 window (the preview window of a settings panel).
class TX11WindowProbe
{
public:
    // Opens its own connection to $DISPLAY; throws EQuorvel when there is
    // no X display.
    explicit TX11WindowProbe(quint32 window);
    ~TX11WindowProbe();
    TX11WindowProbe(const TX11WindowProbe&) = delete;
    TX11WindowProbe& operator=(const TX11WindowProbe&) = delete;

    // Mapped and viewable. A window that does not exist (any more) is not.
    bool isVisible();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Watches the saver's own windows on a connection of its own: whether a
// window still exists and is shown, and whether another client's window has
// come to lie above it.
class TX11WindowWatch
{
public:
    // Without an X display every answer is "shown" and "not covered".
    TX11WindowWatch();
    ~TX11WindowWatch();
    TX11WindowWatch(const TX11WindowWatch&) = delete;
    TX11WindowWatch& operator=(const TX11WindowWatch&) = delete;

    enum class Presence
    {
        Gone,     // destroyed by someone else
        Unmapped, // not viewable: unmapped, iconified
        Shown,
    };
    Presence presence(quint64 window);
    // Whether a viewable window that is none of `ours` is stacked above
    // `window` (its window manager frame, if any) and overlaps it.
    bool covered(quint64 window, const QList<quint64>& ours);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Asks the window manager to leave `window` (ours, not yet mapped) out of
// the taskbar and pager. Does nothing without an X display.
void SkipTaskbar(quint64 window);

} // namespace quorvel
