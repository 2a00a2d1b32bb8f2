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
    return attributes.map_state == IsViewable;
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
    XSync(dpy, False);
    XSetErrorHandler(old);
}

} // namespace quorvel
