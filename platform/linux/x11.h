// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

// The few X11 calls of the platform layer, kept behind plain types so that
// Xlib's macros stay in one file.
namespace quorvel::linux_platform::x11 {

// Shows the bitmap at `path` as the root window's background pixmap, on a
// separate short-lived connection. The previous pixmap is freed only when
// _XROOTPMAP_ID and ESETROOT_PMAP_ID both name it; both are set to the new
// one, which outlives the connection (RetainPermanent), and _QUORVEL_PMAP_ID
// marks it as ours. `onlyOurs`: beside a desktop that draws its own
// background, free only a pixmap marked ours (a desktop such as pcmanfm names
// a pixmap of its live connection in both atoms, and freeing it would end
// the desktop's connection).
bool SetRootPixmap(const QString& path, bool onlyOurs = false);
// Back to a black root without a pixmap; frees ours as above. `onlyOurs`:
// nothing is done unless the root shows our pixmap.
bool ClearRootPixmap(bool onlyOurs = false);

// Whether the X display `name` (DISPLAY's form) accepts a connection now.
bool CanOpenDisplay(const QByteArray& name);

// Rings the X bell; false without an X display.
bool Bell();

// The default screen's size; nullopt without an X display.
std::optional<QSize> DisplaySize();

// A connection kept open for the idle time, the server's own saver and the
// monitors.
class Session
{
public:
    struct Monitor
    {
        QString name;
        QRect geometry; // device pixels
        bool primary = false;
    };

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Milliseconds since the last input (MIT-SCREEN-SAVER); nullopt without
    // a display or the extension.
    std::optional<qint64> idleMs();
    // Suspends or resumes the server's own screen saver; the suspension
    // ends by itself when the connection closes.
    bool suspendSaver(bool suspend);
    // The active RandR monitors as the server has them now, in its order;
    // nullopt without a display or RandR 1.5. Asked anew at each call, so it
    // never misses a change (a toolkit's cached list can).
    std::optional<QList<Monitor>> monitors();

private:
    bool open();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quorvel::linux_platform::x11
