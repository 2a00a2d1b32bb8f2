// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <optional>

// Which monitor the programs' windows and the preview belong to. Without a
// monitor the session calls primary, the first one listed is often a small
// side screen: the one the user is looking at (under the pointer) or, with no
// pointer known, the largest is a better guess.
namespace quorvel {

// The index of the main monitor among `geometries`: `primaryIndex` when it is
// a valid index (-1 for none), else the first monitor containing `pointer`,
// else the largest (the first of equal ones). -1 only for an empty list.
int MainMonitorIndex(const QList<QRect>& geometries, int primaryIndex,
                     std::optional<QPoint> pointer);

// The same rule over a monitor list with its primary flag.
int MainMonitorIndex(const QList<MonitorInfo>& monitors, std::optional<QPoint> pointer);

} // namespace quorvel
