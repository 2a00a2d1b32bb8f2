// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/desktops/backend.h"

namespace quorvel::linux_platform {

// How long a new swaybg must stay alive before the old one is ended.
inline constexpr int kSwaybgGraceMs = 300;

// A swaybg child drawing `copies` (an empty monitor name: every output). The
// one drawing before is ended only once the new one has lasted.
Outcome StartSwaybg(BackendSeams& seams, const QList<MonitorCopy>& copies);
// Ends the swaybg we started, never another process that took its id.
void StopSwaybg(BackendSeams& seams);

} // namespace quorvel::linux_platform
