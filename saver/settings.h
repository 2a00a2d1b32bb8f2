// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <Qt>

namespace quorvel {

// The values the saver reads once when its window is created. It never
// writes the settings store.
// How the picture fills the picture area: stretched over it, at its own
// size, or keeping its proportions (covering it, or whole with bars).
enum class SaverFill
{
    Stretch,
    Original,
    Zoom,
    Scale
};

struct SaverSettings
{
    bool stretch = true;
    SaverFill fill = SaverFill::Stretch; // follows StretchScreenSaver as `stretch` does
    qint32 switchInterval = 30;
    quint16 accessKey = 0;                  // 'A'..'Z' (65..90); 0 = no access key
    Qt::KeyboardModifiers accessShiftState; // empty, Shift, Control or Alt
    qint32 accessTimes = 0;
    QString accessPassword;
    QString wallpaperFolderValue; // as stored
};

// Reads each value in its own guard: a value that cannot be read keeps its
// default and does not stop the others. An unreadable AccessShift turns the
// access key off altogether.
SaverSettings ReadSaverSettings();

// AccessShift: 1 Shift, 2 Ctrl, 3 Alt, anything else none.
Qt::KeyboardModifiers AccessShiftFromValue(qint32 value);

} // namespace quorvel
