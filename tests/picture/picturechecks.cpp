// SPDX-License-Identifier: GPL-3.0-or-later
#include "picturechecks.h"

#include "jpegfixtures.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>

namespace checks {

// Turns test inputs into settings and runs fits through a file on disk, so that comparisons see
// what was really written. FitToBitmap passes its target on to ReadScreenBitmap; an exception from
// the fit goes straight to the caller, while an unreadable bitmap comes back as a null image that
// the caller has to check.
quorvel::StretchSettings SettingsOf(quorvel::StretchMode mode, int position, QSize size)
{
    quorvel::StretchSettings s;
    s.mode = mode;
    s.position = position;
    s.width = size.width();
    s.height = size.height();
    return s;
}

QImage ReadScreenBitmap(const QString& path)
{
    QString problem;
    QImage image = fixtures::ReadBitmap24(path, &problem);
    if (image.isNull())
        qWarning("bad bitmap %s: %s", qPrintable(path), qPrintable(problem));
    return image;
}

QImage FitToBitmap(const QString& source, const QString& target, QSize screen,
                   const quorvel::StretchSettings& s)
{
    quorvel::FitPictureToScreen(source, target, screen, s);
    return ReadScreenBitmap(target);
}

QRgb ColourOf(char c)
{
    switch (c) {
    case 'R':
        return qRgb(255, 0, 0);
    case 'G':
        return qRgb(0, 255, 0);
    case 'B':
        return qRgb(0, 0, 255);
    case 'W':
        return qRgb(255, 255, 255);
    case 'Y':
        return qRgb(255, 255, 0);
    case 'C':
        return qRgb(0, 255, 255);
    default:
        return qRgb(0, 0, 0);
    }
}

int MaxChannelDiff(QRgb a, QRgb b)
{
    // Alpha takes no part. (250,10,0) against (240,13,0) gives max(10, 3, 0) = 10, so one bad
    // channel is enough to pass a tolerance.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

} // namespace checks
