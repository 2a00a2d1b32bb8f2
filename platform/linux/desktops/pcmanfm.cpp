// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/desktops/pcmanfm.h"

namespace quorvel::linux_platform {

bool PcmanfmBackend::desktopRuns()
{
    return m_seams.commands.processRuns(m_program, QStringLiteral("--desktop"));
}

QString PcmanfmBackend::mode(bool) const
{
    // The bitmap is already the screen's size: stretch draws it as is.
    return QStringLiteral("stretch");
}

Outcome PcmanfmBackend::set(const QString& fresh, bool spanned)
{
    // Without its desktop running, pcmanfm answers 0 and stores nothing.
    if (!desktopRuns())
        return {};
    // A mode must be sent, or an earlier "color" (the clear) hides it.
    const bool ok =
        m_seams.commands.run(m_program, {QStringLiteral("--set-wallpaper=") + fresh,
                                         QStringLiteral("--wallpaper-mode=") + mode(spanned)}) == 0;
    return {ok, ok};
}

bool PcmanfmBackend::clear()
{
    // As for a change: without its desktop it stores nothing (and pcmanfm
    // stays until our time-out).
    return desktopRuns() &&
           m_seams.commands.run(m_program, {QStringLiteral("--wallpaper-mode=color")}) == 0;
}

} // namespace quorvel::linux_platform
