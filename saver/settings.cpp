// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/settings.h"

#include "common/errors.h"
#include "common/registry.h"

namespace quorvel {

Qt::KeyboardModifiers AccessShiftFromValue(qint32 value)
{
    switch (value) {
    case 1:
        return Qt::ShiftModifier;
    case 2:
        return Qt::ControlModifier;
    case 3:
        return Qt::AltModifier;
    default:
        return Qt::NoModifier;
    }
}

namespace {

template <typename Fn> void Guard(Fn&& fn)
{
    try {
        fn();
    } catch (const EQuorvel&) {
        // the value keeps its default; nothing is reported
    }
}

} // namespace

SaverSettings ReadSaverSettings()
{
    SaverSettings s;
    TRegistry reg;
    // Opened without creating: the saver leaves the store as it is. A
    // missing key reads like a key without values.
    reg.OpenKey(QString::fromLatin1(kSettingsKey), false);
    // The exact text "Original" alone turns stretching off.
    // "Zoom" and "Scale" keep the proportions; any other text stretches.
    Guard([&] {
        const QString text = reg.ReadString(QStringLiteral("StretchScreenSaver"));
        s.stretch = text != "Original";
        s.fill = text == "Original" ? SaverFill::Original
                 : text == "Zoom"   ? SaverFill::Zoom
                 : text == "Scale"  ? SaverFill::Scale
                                    : SaverFill::Stretch;
    });
    Guard([&] { s.switchInterval = reg.ReadInteger(QStringLiteral("ScreenSaverInterval")); });
    Guard([&] { s.accessKey = quint16(reg.ReadInteger(QStringLiteral("AccessKey"))); });
    try {
        s.accessShiftState = AccessShiftFromValue(reg.ReadInteger(QStringLiteral("AccessShift")));
    } catch (const EQuorvel&) {
        s.accessShiftState = Qt::NoModifier;
        s.accessKey = 0;
    }
    // A key that no letter produces would leave no way out but the
    // password, or none at all when AccessTimes is 0: such a stored value
    // is damaged and means no access key.
    if (s.accessKey != 0 && (s.accessKey < 'A' || s.accessKey > 'Z')) {
        s.accessKey = 0;
        s.accessShiftState = Qt::NoModifier;
    }
    Guard([&] { s.accessTimes = reg.ReadInteger(QStringLiteral("AccessTimes")); });
    Guard([&] { s.accessPassword = reg.ReadString(QStringLiteral("AccessPassword")); });
    Guard([&] { s.wallpaperFolderValue = reg.ReadString(QStringLiteral("WallpaperFolder")); });
    reg.CloseKey();
    return s;
}

} // namespace quorvel
