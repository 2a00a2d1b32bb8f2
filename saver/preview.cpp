// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/preview.h"

#include "common/clock.h"

namespace quorvel {

// Polls isVisible in two phases on the caller's thread, and only the first, until the window
// appears, is limited by the clock.
PreviewEnd WaitForPreviewWindow(const std::function<bool()>& isVisible, const IClock& clock,
                                const std::function<void(qint64)>& sleepMs,
                                const PreviewWaitOptions& options)
{
    const qint64 start = clock.monotonicMs();
    while (!isVisible()) {
        // Reached only after a failed look, so even a limit of 0 accepts a window already visible.
        if (clock.monotonicMs() - start >= options.appearLimitMs)
            return PreviewEnd::NeverShown;
        sleepMs(options.pollMs);
    }
    while (isVisible())
        sleepMs(options.pollMs);
    return PreviewEnd::Closed;
}

} // namespace quorvel
