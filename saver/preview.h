// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <functional>

namespace quorvel {

class IClock;

struct PreviewWaitOptions
{
    // Between two looks at the window: short enough to end promptly, long
    // enough not to keep a core busy.
    qint64 pollMs = 100;
    // How long the window may take to appear at all. Once it has appeared
    // there is no limit: the settings panel may stay open for hours.
    qint64 appearLimitMs = 10 * 60 * 1000;
};

enum class PreviewEnd
{
    Closed,
    NeverShown
};

// Waits until the preview window is visible, then until it is no longer
// visible (hidden or destroyed). `sleepMs` pauses between polls.
PreviewEnd WaitForPreviewWindow(const std::function<bool()>& isVisible, const IClock& clock,
                                const std::function<void(qint64)>& sleepMs,
                                const PreviewWaitOptions& options = {});

} // namespace quorvel
