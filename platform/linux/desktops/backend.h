// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One back-end per desktop, each in a file of its own beside this one, all
// behind the small interface below. The table in table.cpp says how each
// desktop is recognised and which back-end serves it.

#include "platform/linux/seams.h"
#include "platform/services.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel::linux_platform {

// What became of one hand-over: `named` when at least one write naming the
// copy was taken (the desktop may show it), `confirmed` when every write was
// taken and reads back.
struct Outcome
{
    bool named = false;
    bool confirmed = false;
};

// One monitor's copy, as handed to a per-monitor back-end.
struct MonitorCopy
{
    MonitorBitmap monitor;
    QString fresh;
};

// The X11 root-pixmap operations, replaceable in tests. `set` and `clear`
// own the root (a plain X11 session); `publish` and `withdraw` work beside a
// desktop that draws its own background and touch only our own pixmap.
struct RootPixmapOps
{
    std::function<bool(const QString& path)> set;
    std::function<bool()> clear;
    std::function<bool(const QString& path)> publish;
    std::function<bool()> withdraw;
};

// What a back-end reaches the session through; owned by the wallpaper
// adapter, which outlives its back-end.
struct BackendSeams
{
    IDBus& bus;
    ICommands& commands;
    IGSettings& gsettings;
    std::function<QStringList()> outputs; // the connected outputs' names
    RootPixmapOps& root;
    QString cacheFolder;
};

class IDesktopBackend
{
public:
    // What the back-end takes.
    enum class Takes
    {
        Bitmap,        // the bitmap itself, drawn at once: nothing keeps its path
        Copy,          // a fresh copy of the whole desktop's bitmap
        MonitorCopies, // with several monitors, a fresh copy for each
    };

    virtual ~IDesktopBackend() = default;
    virtual Takes takes() const = 0;
    // Whether the desktop shows the wallpaper again after a new login by
    // itself; where not, the changer hands it over again at its start.
    virtual bool keepsWallpaper() const = 0;
    // Hands one picture over to the whole desktop and reads it back (the
    // read-back decides `confirmed`). `spanned`: the bitmap covers several
    // monitors.
    virtual Outcome set(const QString& fresh, bool spanned) = 0;
    // One picture per monitor, read back for each; an outcome for each copy
    // in order. Nothing when the desktop's screens are not these monitors:
    // the whole desktop's bitmap is then handed over instead. Only asked of
    // a back-end that takes MonitorCopies.
    virtual std::optional<QList<Outcome>> setMonitors(const QList<MonitorCopy>& copies)
    {
        return QList<Outcome>(copies.size(), Outcome{});
    }
    // Back to no picture; true when the desktop took it.
    virtual bool clear() = 0;
};

// Shared by the back-ends.
QString FileUri(const QString& path);
// A JavaScript string literal for `text`.
QString JsString(const QString& text);
// Every write of `writes` (false: refused or not read back) folded into one
// outcome: named when one was taken, confirmed when all were.
Outcome Fold(const QList<bool>& writes);

// The back-ends, one per file.
std::unique_ptr<IDesktopBackend> MakeGnomeBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeCinnamonBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeMateBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeKdeBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeXfceBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeLxqtBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeLxdeBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeSwayBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeHyprlandBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeSwaybgBackend(BackendSeams& seams);
std::unique_ptr<IDesktopBackend> MakeRootPixmapBackend(BackendSeams& seams);

} // namespace quorvel::linux_platform
