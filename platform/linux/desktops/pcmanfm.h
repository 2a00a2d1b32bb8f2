// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/desktops/backend.h"

namespace quorvel::linux_platform {

// What LXQt's pcmanfm-qt and LXDE's pcmanfm share: both take the picture by
// their command line and hand it to the running desktop instance.
class PcmanfmBackend : public IDesktopBackend
{
public:
    PcmanfmBackend(BackendSeams& seams, QString program)
        : m_seams(seams), m_program(std::move(program))
    {
    }

    Takes takes() const override { return Takes::Copy; }
    bool keepsWallpaper() const override { return true; }
    Outcome set(const QString& fresh, bool spanned) override;
    bool clear() override;

protected:
    // The mode to draw a screen-sized bitmap with.
    virtual QString mode(bool spanned) const;
    bool desktopRuns();

    BackendSeams& m_seams;
    QString m_program;
};

} // namespace quorvel::linux_platform
