// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/slideshow.h"

#include "common/setups.h"

namespace quorvel {

QString InfoText(int infoIndex, const QDateTime& now)
{
    switch (infoIndex) {
    case 1:
        return QStringLiteral("Quorvel Screen Saver v3.2");
    case 2:
        return QStringLiteral("Free software under the GNU GPL, version 3 or later");
    case 3:
        return QStringLiteral("Help and settings: run quorset, or press F1 in Quorvel Extensions");
    case 4:
        return QStringLiteral(
            "Don't miss a picture: each one in your folder is shown once a round!");
    default:
        return FormatDateTime(QString::fromLatin1(kInfoDatePattern), now);
    }
}

void TSlideshowTicker::TimerTimer(ISlideshowView& view)
{
    // An interval of 0 stays at 0 and switches on every tick; a negative count never reaches 0, so
    // no switch follows.
    if (SecondsLeft > 0)
        --SecondsLeft;
    if (SecondsLeft == 0) {
        view.StopTimer();
        view.ShowSwitching();
        view.ChooseNextPicture();
        // The reload comes before the five-second test below, so that test sees the new count: an
        // interval of 30 moves the line on in the same tick, while 7 only puts back the line shown
        // before the switching notice.
        SecondsLeft = SwitchInterval;
        view.ShowInfo(InfoIndex);
        view.StartTimer();
    }
    // The remainder of the signed division: -10 counts, -7 does not.
    if (SecondsLeft % 5 == 0) {
        InfoIndex = (InfoIndex + 1) % (kInfoLineCount + 1);
        view.ShowInfo(InfoIndex);
    }
}

} // namespace quorvel
