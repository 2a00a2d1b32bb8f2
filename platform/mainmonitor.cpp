// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/mainmonitor.h"

namespace quorvel {

// Picks a monitor by falling through three choices: a valid primary index, the monitor under the
// pointer, the largest area. The overload for MonitorInfo reduces its list to rectangles and a
// primary index and leaves the choice to this one.
int MainMonitorIndex(const QList<QRect>& geometries, int primaryIndex,
                     std::optional<QPoint> pointer)
{
    const int count = int(geometries.size());
    if (count == 0)
        return -1;
    if (primaryIndex >= 0 && primaryIndex < count)
        return primaryIndex;
    if (pointer) {
        for (int i = 0; i < count; ++i) {
            if (!geometries.at(i).isEmpty() && geometries.at(i).contains(*pointer))
                return i;
        }
    }
    int largest = 0;
    // Starting below zero lets index 0 win even when every rectangle is empty.
    qint64 largestArea = -1;
    for (int i = 0; i < count; ++i) {
        const QRect& g = geometries.at(i);
        const qint64 area = g.isEmpty() ? 0 : qint64(g.width()) * g.height();
        if (area > largestArea) {
            largest = i;
            largestArea = area;
        }
    }
    return largest;
}

int MainMonitorIndex(const QList<MonitorInfo>& monitors, std::optional<QPoint> pointer)
{
    QList<QRect> geometries;
    int primary = -1;
    for (int i = 0; i < monitors.size(); ++i) {
        geometries.append(monitors.at(i).geometry);
        // The first flagged monitor wins when several are.
        if (primary < 0 && monitors.at(i).primary)
            primary = i;
    }
    return MainMonitorIndex(geometries, primary, pointer);
}

} // namespace quorvel
