// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The settings dialog's rules that need no window: which page comes first,
// the stored-value conversions, the access-key check and the picture list.
namespace quorvel {

// Page order of the dialog.
enum OptionsPage
{
    kWallpaperPage = 0,
    kScreenSaverPage = 1,
    kStretchingPage = 2,
    kQwpPage = 3
};

// Only the first argument counts, compared whole and case-sensitively.
int FirstPageForArguments(const QStringList& arguments);

inline constexpr int kIntervalMin = 1, kIntervalMax = 300, kIntervalDefault = 60;
inline constexpr int kSaverIntervalMin = 10, kSaverIntervalMax = 300, kSaverIntervalDefault = 30;

// The idle time before the changer starts the screen saver, shown in whole
// minutes and stored as "ScreenSaveTimeOut" (seconds, as text). A stored time
// is rounded up to the next minute and limited to the field's range; a blank
// or unreadable one shows the changer's default.
inline constexpr int kSaverDelayMin = 1, kSaverDelayMax = 120, kSaverDelayDefaultSeconds = 300;
int SaverDelayMinutes(const QString& storedSeconds);
QString SaverDelayStored(int minutes);

// What guards a protected screen saver in a Wayland session, and the one line
// the Screen Saver page shows about it (empty outside Wayland).
enum class SaverLockKind
{
    NotWayland,
    OwnLock,           // the compositor lets the saver lock the session itself
    DesktopLockScreen, // no lock protocol: the desktop's lock screen is asked
};
QString SaverWaylandLine(SaverLockKind kind);

// The 4:3 resize suggestion: the height leaves 60 pixels of the screen, the
// width follows with the stored factor; entering the height offers the
// width's reciprocal (slightly above 0.75, so halves round up).
int ResizeHeightForScreen(int screenHeight);
int ResizeWidthForHeight(long double height);
int ResizeHeightForWidth(long double width);

// The whole part of a field's value as stored (truncated toward zero).
qint32 WholePart(long double value);

// The access-key settings are refused when the count is below 3 or, unless
// the stored password stays in force, the password is shorter than 6
// characters or the two typings differ (letter case counts).
bool AccessKeySettingsInError(long double times, const QString& password, const QString& retyped,
                              bool keepStoredPassword);
inline constexpr const char* kAccessKeyErrorCaption = "Error setting Access Key";
QString AccessKeyErrorText();

// Labels of the two interval track bars.
QString IntervalLabel(int minutes);
QString SaverIntervalLabel(int seconds);

// The picture list: every JPEG name and every BMP name except the suite's
// own files (IsOwnFile: its bitmaps, the monitors' crops), sorted ignoring
// case.
QStringList WallpaperNames(const QStringList& jpegNames, const QStringList& bitmapNames);
// Only names holding a picture extension (".JPG", ".JPEG", ...) can be
// handed over to the changer.
bool CanHandOver(const QString& name);

} // namespace quorvel
