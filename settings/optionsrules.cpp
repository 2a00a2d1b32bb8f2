// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/optionsrules.h"

#include "common/mathstr.h"
#include "common/ownfiles.h"

#include <QCollator>
#include <algorithm>
#include <cmath>

namespace quorvel {

// Translates between stored setting values and what the dialog shows, checks the access-key
// entries and prepares the picture list. Each function works from its arguments alone, so they can
// be called in any order. LoadOptions uses the reading side (stored seconds to minutes),
// SaveOptions the writing side (minutes to seconds, field values to whole numbers).
int FirstPageForArguments(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return kWallpaperPage;
    const QString& first = arguments.first();
    if (first == QLatin1String("/SETTINGS"))
        return kWallpaperPage;
    if (first == QLatin1String("/SCREENSAVER"))
        return kScreenSaverPage;
    if (first == QLatin1String("/QWPSUPPORT"))
        return kQwpPage;
    return kWallpaperPage;
}

QString SaverWaylandLine(SaverLockKind kind)
{
    switch (kind) {
    case SaverLockKind::NotWayland:
        break;
    case SaverLockKind::OwnLock:
        return QStringLiteral("Wayland: a protected saver locks the session itself.");
    case SaverLockKind::DesktopLockScreen:
        return QStringLiteral("Wayland: protection relies on the desktop's lock screen.");
    }
    return {};
}

int SaverDelayMinutes(const QString& storedSeconds)
{
    bool ok = false;
    qint64 seconds = storedSeconds.trimmed().toLongLong(&ok);
    // Blank text, text that is no number and a number too long for 64 bits all leave ok false, so
    // they take the default of 300 seconds, as zero and negative times do.
    if (!ok || seconds <= 0)
        seconds = kSaverDelayDefaultSeconds;
    // A started minute counts as whole: 90 seconds gives 1 + 1 = 2, 600 gives exactly 10. Clamping
    // happens in 64 bits, before the cast to int could cut off a huge value.
    const qint64 minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
    return int(std::clamp<qint64>(minutes, kSaverDelayMin, kSaverDelayMax));
}

QString SaverDelayStored(int minutes)
{
    return QString::number(qint64(minutes) * 60);
}

int ResizeHeightForScreen(int screenHeight)
{
    return screenHeight - 60;
}

int ResizeWidthForHeight(long double height)
{
    // The factor lies just under 4/3, so rounding is needed: 600 gives 799.9999998, which becomes
    // 800, not 799.
    return int(std::llround(height * 1.333333333L));
}

int ResizeHeightForWidth(long double width)
{
    return int(std::llround(width * 0.7500000001875L));
}

qint32 WholePart(long double value)
{
    const long double whole = std::trunc(value);
    // Limits are tested before the cast, because converting a floating value that does not fit
    // qint32 is undefined. So 799.9 gives 799 and 3000000000 gives 2147483647.
    if (whole >= 2147483647.0L)
        return 2147483647;
    if (whole <= -2147483648.0L)
        return -2147483647 - 1;
    return qint32(whole);
}

bool AccessKeySettingsInError(long double times, const QString& password, const QString& retyped,
                              bool keepStoredPassword)
{
    // The count is checked first, so a kept password does not excuse it. 2.9 is refused too, which
    // keeps the count stored through WholePart at 3 or more.
    if (times < 3)
        return true;
    if (keepStoredPassword)
        return false;
    return password.size() < 6 || password != retyped;
}

QString AccessKeyErrorText()
{
    return QStringList{QStringLiteral("There's an error in Access Key settings:"),
                       QString(),
                       QStringLiteral("* Number of times before asking for password is less "
                                      "than 3"),
                       QStringLiteral("* Password is less than 6 characters long or"),
                       QStringLiteral("* Passwords do not match"),
                       QString(),
                       QStringLiteral("Access Key will not be enabled!")}
        .join(QLatin1Char('\n'));
}

QString IntervalLabel(int minutes)
{
    return IntToStrWidth(minutes, 0) + QStringLiteral("min");
}

QString SaverIntervalLabel(int seconds)
{
    return IntToStrWidth(seconds, 0) + QStringLiteral("sec");
}

QStringList WallpaperNames(const QStringList& jpegNames, const QStringList& bitmapNames)
{
    // The suite's own bitmaps, crops and lists are no pictures of the user's.
    QStringList names = jpegNames + bitmapNames;
    DropOwnFiles(names);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so names that compare equal keep their input order, JPEG names before bitmap names.
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
    return names;
}

bool CanHandOver(const QString& name)
{
    return ContainsPictureExtension(name);
}

} // namespace quorvel
