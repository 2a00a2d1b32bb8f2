// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// Asks the window manager to leave `window` (ours, not yet mapped) out of
// the taskbar and pager. Does nothing without an X display.
void SkipTaskbar(quint64 window);

} // namespace quorvel
