// SPDX-License-Identifier: GPL-3.0-or-later
// LXQt: pcmanfm-qt draws the desktop. It has no mode that spreads one
// picture over all monitors.
#include "platform/linux/desktops/pcmanfm.h"

namespace quorvel::linux_platform {

std::unique_ptr<IDesktopBackend> MakeLxqtBackend(BackendSeams& seams)
{
    return std::make_unique<PcmanfmBackend>(seams, QStringLiteral("pcmanfm-qt"));
}

} // namespace quorvel::linux_platform
