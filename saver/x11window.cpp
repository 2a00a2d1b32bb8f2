// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/x11window.h"

#include "common/errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvel {

namespace {

// A BadWindow for a window that has gone must not end the program, which is
// what Xlib's default handler does.
int IgnoreXErrors(Display*, XErrorEvent*)
{
    // Xlib ignores this value. A failed request still shows as a zero status from calls that wait
    // for a reply, and the code below tests for that.
    return 0;
}

struct DisplayCloser
{
    void operator()(Display* display) const
    {
        if (display)
            XCloseDisplay(display);
    }
};

} // namespace

struct TX11WindowProbe::Impl
{
    std::unique_ptr<Display, DisplayCloser> display;
    Window window = 0;
};

TX11WindowProbe::TX11WindowProbe(quint32 window) : d(std::make_unique<Impl>())
{
    d->display.reset(XOpenDisplay(nullptr));
    if (!d->display)
        throw EQuorvel(QStringLiteral("The preview needs an X display, and none could be opened."));
    d->window = Window(window);
    XSetErrorHandler(&IgnoreXErrors);
}

TX11WindowProbe::~TX11WindowProbe() = default;

bool TX11WindowProbe::isVisible()
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d->display.get(), d->window, &attributes))
        return false;
    // IsViewable needs every ancestor mapped too, so a mapped window inside an unmapped parent
    // counts as not visible.
    return attributes.map_state == IsViewable;
}

struct TX11WindowWatch::Impl
{
    std::unique_ptr<Display, DisplayCloser> display;

    // The child of the root that holds `window` (the window manager's frame,
    // or the window itself); 0 when it is gone.
    Window topOf(Window window)
    {
        Display* dpy = display.get();
        const Window root = DefaultRootWindow(dpy);
        Window current = window;
        // With a client inside a frame, the first query gives the frame as parent and the second
        // gives the root, so the frame is returned. The limit ends a climb that has not reached
        // the root after 64 queries; the result is then 0, as for a missing window.
        for (int depth = 0; depth < 64; ++depth) {
            Window rootReturn = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy, current, &rootReturn, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                return current;
            current = parent;
        }
        return 0;
    }
};

// Without a display the watch does not throw, unlike the probe: presence then answers Shown and
// covered answers false, so a caller sees nothing to restore.
TX11WindowWatch::TX11WindowWatch() : d(std::make_unique<Impl>())
{
    d->display.reset(XOpenDisplay(nullptr));
    if (d->display)
        XSetErrorHandler(&IgnoreXErrors);
}

TX11WindowWatch::~TX11WindowWatch() = default;

TX11WindowWatch::Presence TX11WindowWatch::presence(quint64 window)
{
    if (!d->display)
        return Presence::Shown;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d->display.get(), Window(window), &attributes))
        return Presence::Gone;
    return attributes.map_state == IsViewable ? Presence::Shown : Presence::Unmapped;
}

bool TX11WindowWatch::covered(quint64 window, const QList<quint64>& ours)
{
    if (!d->display)
        return false;
    Display* dpy = d->display.get();
    // Children of the root share one stacking order and one coordinate origin, so the comparison
    // is between top-level ancestors, not the windows passed in.
    const Window top = d->topOf(Window(window));
    if (!top)
        return false;
    QList<Window> ourTops;
    for (const quint64 w : ours) {
        if (const Window t = d->topOf(Window(w)))
            ourTops.append(t);
    }
    XWindowAttributes mine{};
    if (!XGetWindowAttributes(dpy, top, &mine))
        return false;
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &rootReturn, &parent, &children, &count))
        return false;
    // Children come bottom to top: look at those above ours.
    bool above = false;
    bool result = false;
    for (unsigned i = 0; i < count && !result; ++i) {
        const Window child = children[i];
        if (child == top) {
            above = true;
            continue;
        }
        // Windows below this one cannot hide it, and those in `ours` may lie above it without
        // counting as cover.
        if (!above || ourTops.contains(child))
            continue;
        XWindowAttributes other{};
        // A window may vanish between the tree query and this one; it is then skipped. InputOnly
        // windows draw nothing and so hide nothing.
        if (!XGetWindowAttributes(dpy, child, &other) || other.map_state != IsViewable ||
            other.c_class != InputOutput)
            continue;
        // Edges that only touch do not overlap: with ours at x 0 and 1920 wide, a window at x 1920
        // fails the first test.
        const bool overlaps = other.x < mine.x + mine.width && mine.x < other.x + other.width &&
                              other.y < mine.y + mine.height && mine.y < other.y + other.height;
        result = overlaps;
    }
    if (children)
        XFree(children);
    return result;
}

void SkipTaskbar(quint64 window)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return;
    Display* dpy = display.get();
    XErrorHandler old = XSetErrorHandler(&IgnoreXErrors);
    Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    Atom atoms[2] = {XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False),
                     XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False)};
    // Set on the unmapped window; Qt keeps these when it adds its own states
    // at mapping time.
    XChangeProperty(dpy, Window(window), state, XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<unsigned char*>(atoms), 2);
    // XChangeProperty is only queued and has no reply, so its error would arrive later; waiting
    // here lets the ignoring handler receive it before the old one is put back.
    XSync(dpy, False);
    XSetErrorHandler(old);
}

} // namespace quorvel
