// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"

namespace quorvel::linux_platform {

// Starts programs with an argument list through QProcess, never a shell.
class QtProcessStarter : public IProcessStarter
{
public:
    bool startDetached(const QString& program, const QStringList& args) override;
    // Waits in a local event loop, so the caller's windows keep painting.
    bool runAndWait(const QString& program, const QStringList& args) override;
};

} // namespace quorvel::linux_platform
