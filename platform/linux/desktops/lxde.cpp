// SPDX-License-Identifier: GPL-3.0-or-later
// LXDE: pcmanfm draws the desktop.
#include "platform/linux/desktops/pcmanfm.h"

namespace quorvel::linux_platform {
namespace {

class LxdeBackend : public PcmanfmBackend
{
public:
    explicit LxdeBackend(BackendSeams& seams) : PcmanfmBackend(seams, QStringLiteral("pcmanfm")) {}

protected:
    QString mode(bool spanned) const override
    {
        // "screen" spreads one picture over all monitors.
        return spanned ? QStringLiteral("screen") : PcmanfmBackend::mode(false);
    }
};

} // namespace

std::unique_ptr<IDesktopBackend> MakeLxdeBackend(BackendSeams& seams)
{
    return std::make_unique<LxdeBackend>(seams);
}

} // namespace quorvel::linux_platform
