// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

namespace quorvel {

// What the once-a-second tick asks of the slideshow window.
class ISlideshowView
{
public:
    virtual ~ISlideshowView() = default;
    virtual void StopTimer() = 0;
    virtual void StartTimer() = 0;
    // "SWITCHING PICTURE, PLEASE WAIT..." in red on yellow, painted at once.
    virtual void ShowSwitching() = 0;
    virtual void ChooseNextPicture() = 0;
    // White on black, the text of `infoIndex` (0 date and time, 1..4 the
    // fixed lines).
    virtual void ShowInfo(int infoIndex) = 0;
};

inline constexpr const char* kSwitchingText = "SWITCHING PICTURE, PLEASE WAIT...";
inline constexpr const char* kInfoDatePattern = "d mmmm yyyy  hh:nn";
inline constexpr int kInfoLineCount = 4;

// The information line's text for `infoIndex` at `now`.
QString InfoText(int infoIndex, const QDateTime& now);

// The slideshow's countdown and the five-second rotation of the information
// line.
class TSlideshowTicker
{
public:
    explicit TSlideshowTicker(qint32 switchInterval)
        : SwitchInterval(switchInterval), SecondsLeft(switchInterval)
    {
    }

    // One tick: counts down, switches the picture at 0 and every five seconds
    // moves the information line on.
    void TimerTimer(ISlideshowView& view);

    qint32 SwitchInterval;
    qint32 SecondsLeft;
    qint32 InfoIndex = 0;
};

} // namespace quorvel
