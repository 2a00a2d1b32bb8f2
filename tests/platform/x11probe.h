// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads back what a root setter left on the X server. Include after Qt's
// headers: Xlib defines macros such as None and Bool.
#include <QImage>
#include <optional>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x11probe {

// Inline, so all files that include this header share one counter. PixmapExists() resets it before
// each probe.
inline int g_errors = 0;
// Stands in for Xlib's default handler, which would end the process on an error. Xlib ignores the
// value returned.
inline int Count(Display*, XErrorEvent*)
{
    ++g_errors;
    return 0;
}

// Pass it by reference, since a copy would close the same display twice. dpy is null when no
// server answers, and root() needs it set.
struct Connection
{
    Display* dpy = XOpenDisplay(nullptr);
    ~Connection()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    Window root() const { return DefaultRootWindow(dpy); }
};

inline std::optional<unsigned long> PixmapProperty(Connection& c, const char* name)
{
    // True asks for an existing atom only, so a name no client has used gives None and is not
    // created by the question.
    const Atom atom = XInternAtom(c.dpy, name, True);
    if (atom == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads one 32-bit unit of any type and leaves the property in place; type, format and count
    // are checked below.
    if (XGetWindowProperty(c.dpy, c.root(), atom, 0, 1, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success)
        return std::nullopt;
    std::optional<unsigned long> id;
    // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, hence the cast.
    if (data && type == XA_PIXMAP && format == 32 && items == 1)
        id = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return id;
}

// Whether the server still knows the drawable.
inline bool PixmapExists(Connection& c, unsigned long id)
{
    // Errors from earlier requests arrive here, under the old handler, and are not counted against
    // this id.
    XSync(c.dpy, False);
    g_errors = 0;
    auto* previous = XSetErrorHandler(Count);
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    const Status ok = XGetGeometry(c.dpy, id, &root, &x, &y, &w, &h, &border, &depth);
    // Any error still on its way must arrive before the old handler returns.
    XSync(c.dpy, False);
    XSetErrorHandler(previous);
    return ok && g_errors == 0;
}

// Counts the zero bits below the mask: 0xff00 gives 8. A zero mask gives 0 instead of looping for
// ever.
inline int Shift(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales a channel of any width to 0..255. With mask 0xf800 and pixel 0x8000 the value is 16 of
// 31, giving 131; a zero mask gives 0.
inline int Channel(unsigned long pixel, unsigned long mask)
{
    const int s = Shift(mask);
    const unsigned long max = mask >> s;
    return max ? static_cast<int>(((pixel & mask) >> s) * 255 / max) : 0;
}

// The pixmap's pixels as RGB32 (XGetImage).
inline QImage PixmapImage(Connection& c, unsigned long id)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(c.dpy, id, &root, &x, &y, &w, &h, &border, &depth))
        return {};
    XImage* xi = XGetImage(c.dpy, id, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!xi)
        return {};
    // A pixmap carries no visual of its own, so the default one supplies the masks. This holds for
    // pixmaps in the default visual's format.
    Visual* visual = DefaultVisual(c.dpy, DefaultScreen(c.dpy));
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
    for (int py = 0; py < static_cast<int>(h); ++py) {
        for (int px = 0; px < static_cast<int>(w); ++px) {
            const unsigned long p = XGetPixel(xi, px, py);
            image.setPixel(px, py,
                           qRgb(Channel(p, visual->red_mask), Channel(p, visual->green_mask),
                                Channel(p, visual->blue_mask)));
        }
    }
    // Frees the pixel data along with the structure, so it must follow the last XGetPixel().
    XDestroyImage(xi);
    return image;
}

} // namespace x11probe
