// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11.h"
#include "platform/linux/x11image.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <memory>

namespace quorvel::linux_platform::x11 {
namespace {

// Puts a picture on the root window and answers small questions about the display. The free
// functions open a connection of their own and close it on return; Session opens one at first use
// and keeps it until it is destroyed. SetRootPixmap settles the picture before it connects, so an
// unreadable one leaves the root untouched. ErrorTrap counts X errors in one process-wide counter
// that each new trap resets, so two traps must not overlap.
struct DisplayRef
{
    Display* dpy = XOpenDisplay(nullptr);
    ~DisplayRef()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
};

// Xlib's error handler is process-wide: record errors while an operation
// runs instead of letting the default handler end the program.
int g_errors = 0;
int RecordError(Display*, XErrorEvent*)
{
    ++g_errors;
    return 0;
}

// Xlib buffers requests and errors arrive later, so each boundary of the trap waits for the server
// with XSync. The connection must outlive the trap, hence the trap is declared after the
// DisplayRef.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* dpy) : m_dpy(dpy)
    {
        // Errors of earlier requests still go to the previous handler and are not counted here.
        XSync(m_dpy, False);
        g_errors = 0;
        m_previous = XSetErrorHandler(RecordError);
    }
    ~ErrorTrap()
    {
        // Late errors must arrive while RecordError is installed; the default handler would end
        // the program.
        XSync(m_dpy, False);
        XSetErrorHandler(m_previous);
    }
    bool failed()
    {
        XSync(m_dpy, False);
        return g_errors != 0;
    }

private:
    Display* m_dpy;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};

std::optional<Pixmap> PixmapProperty(Display* dpy, Window root, const char* name)
{
    // True looks the atom up without creating it: a name the server has never seen cannot be a
    // property of the root.
    const Atom atom = XInternAtom(dpy, name, True);
    if (atom == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root, atom, 0, 1, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
        return std::nullopt;
    std::optional<Pixmap> result;
    // Xlib returns format 32 items as longs, also where a long has 64 bits, so the one item can be
    // read as a Pixmap.
    if (data && type == XA_PIXMAP && format == 32 && items == 1)
        result = *reinterpret_cast<Pixmap*>(data);
    if (data)
        XFree(data);
    return result;
}

constexpr const char* kOwnAtom = "_QUORVEL_PMAP_ID";

bool ShowsOurs(Display* dpy, Window root)
{
    const auto root_id = PixmapProperty(dpy, root, "_XROOTPMAP_ID");
    // If another setter has since put 0x200 in _XROOTPMAP_ID while our property still says 0x100,
    // the root is not ours. A missing property of ours compares unequal too.
    return root_id && PixmapProperty(dpy, root, kOwnAtom) == root_id;
}

// Frees the previous setter's pixmap, by the convention all root setters
// follow: only when both properties exist and agree (and, with `onlyOurs`,
// when it is the one we published).
void KillPreviousPixmap(Display* dpy, Window root, bool onlyOurs)
{
    const auto root_id = PixmapProperty(dpy, root, "_XROOTPMAP_ID");
    const auto esetroot = PixmapProperty(dpy, root, "ESETROOT_PMAP_ID");
    if (onlyOurs && !ShowsOurs(dpy, root))
        return;
    // XKillClient takes any resource of a client: for a setter that left with RetainPermanent it
    // frees what was retained, for one still connected it closes the connection.
    if (root_id && esetroot && *root_id == *esetroot && *root_id != None)
        XKillClient(dpy, *root_id);
}

} // namespace

bool SetRootPixmap(const QString& path, bool onlyOurs)
{
    // The suite's own bitmaps are read in bands straight from the file;
    // anything else is decoded whole.
    std::unique_ptr<BgrRows> rows = OpenPlainBitmap(path);
    if (!rows)
        rows = DecodePicture(path);
    if (!rows || rows->size().width() > kMaxPixmapSide || rows->size().height() > kMaxPixmapSide)
        return false;

    DisplayRef display;
    if (!display.dpy)
        return false;
    Display* dpy = display.dpy;
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);

    ErrorTrap trap(dpy);
    const Pixmap pixmap = MakePixmap(dpy, screen, *rows);
    // None covers a failed read, the trap an error the server reports later, such as no memory for
    // the pixmap. Returning here closes the connection in its default mode, which frees the
    // pixmap.
    if (pixmap == None || trap.failed())
        return false;

    // The old id is read from the properties, so this must come before they are overwritten, and
    // after drawing, so that a failure keeps the old background.
    KillPreviousPixmap(dpy, root, onlyOurs);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", kOwnAtom})
        XChangeProperty(dpy, root, XInternAtom(dpy, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pixmap), 1);
    XSetWindowBackgroundPixmap(dpy, root, pixmap);
    // A new background shows only once the window is cleared.
    XClearWindow(dpy, root);
    // The pixmap must outlive this connection; the next setter frees it.
    XSetCloseDownMode(dpy, RetainPermanent);
    return !trap.failed();
}

bool ClearRootPixmap(bool onlyOurs)
{
    DisplayRef display;
    if (!display.dpy)
        return false;
    Display* dpy = display.dpy;
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    ErrorTrap trap(dpy);
    // Nothing of ours to clear counts as success.
    if (onlyOurs && !ShowsOurs(dpy, root))
        return true;
    // Must run before the properties that name the pixmap are deleted.
    KillPreviousPixmap(dpy, root, onlyOurs);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", kOwnAtom}) {
        const Atom atom = XInternAtom(dpy, name, True);
        if (atom != None)
            XDeleteProperty(dpy, root, atom);
    }
    XSetWindowBackground(dpy, root, BlackPixel(dpy, screen));
    XClearWindow(dpy, root);
    return !trap.failed();
}

bool Bell()
{
    DisplayRef display;
    if (!display.dpy)
        return false;
    // Zero rings at the keyboard's base volume.
    XBell(display.dpy, 0);
    XFlush(display.dpy);
    return true;
}

bool CanOpenDisplay(const QByteArray& name)
{
    Display* dpy = XOpenDisplay(name.constData());
    if (!dpy)
        return false;
    XCloseDisplay(dpy);
    return true;
}

std::optional<QSize> DisplaySize()
{
    DisplayRef display;
    if (!display.dpy)
        return std::nullopt;
    const int screen = DefaultScreen(display.dpy);
    return QSize(DisplayWidth(display.dpy, screen), DisplayHeight(display.dpy, screen));
}

struct Session::Impl
{
    Display* dpy = nullptr;
    bool tried = false;
    bool hasSaverExtension = false;
    bool hasMonitors = false; // RandR 1.5
};

Session::Session() : d(std::make_unique<Impl>()) {}

Session::~Session()
{
    if (d->dpy)
        XCloseDisplay(d->dpy);
}

bool Session::open()
{
    // A failed attempt is remembered as well: later calls return false without trying to connect
    // again.
    if (d->tried)
        return d->dpy != nullptr;
    d->tried = true;
    d->dpy = XOpenDisplay(nullptr);
    if (!d->dpy)
        return false;
    int event = 0;
    int error = 0;
    d->hasSaverExtension = XScreenSaverQueryExtension(d->dpy, &event, &error);
    int major = 0;
    int minor = 0;
    // The minor number counts only for major 1: 1.4 is refused, 1.5 and 2.0 pass.
    d->hasMonitors = XRRQueryExtension(d->dpy, &event, &error) &&
                     XRRQueryVersion(d->dpy, &major, &minor) &&
                     (major > 1 || (major == 1 && minor >= 5));
    return true;
}

std::optional<qint64> Session::idleMs()
{
    if (!open() || !d->hasSaverExtension)
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<qint64> idle;
    // When the query fails, idle stays nullopt rather than zero, which would read as input just
    // now.
    if (XScreenSaverQueryInfo(d->dpy, DefaultRootWindow(d->dpy), info))
        idle = static_cast<qint64>(info->idle);
    XFree(info);
    return idle;
}

bool Session::suspendSaver(bool suspend)
{
    if (!open() || !d->hasSaverExtension)
        return false;
    XScreenSaverSuspend(d->dpy, suspend ? True : False);
    // No reply is awaited, so without the flush the request could stay in Xlib's buffer.
    XFlush(d->dpy);
    return true;
}

std::optional<QList<Session::Monitor>> Session::monitors()
{
    if (!open() || !d->hasMonitors)
        return std::nullopt;
    ErrorTrap trap(d->dpy);
    int count = 0;
    // True asks for active monitors only; the deleter frees the array on every return below.
    const std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> list(
        XRRGetMonitors(d->dpy, DefaultRootWindow(d->dpy), True, &count), &XRRFreeMonitors);
    if (!list || trap.failed())
        return std::nullopt;
    QList<Monitor> result;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& info = list.get()[i];
        Monitor monitor;
        if (char* name = info.name != None ? XGetAtomName(d->dpy, info.name) : nullptr) {
            monitor.name = QString::fromLatin1(name);
            XFree(name);
        }
        monitor.geometry = QRect(info.x, info.y, info.width, info.height);
        monitor.primary = info.primary;
        result.append(monitor);
    }
    // An error while fetching the names drops the whole list instead of returning it partly named.
    if (trap.failed())
        return std::nullopt;
    return result;
}

} // namespace quorvel::linux_platform::x11
