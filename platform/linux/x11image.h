// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pictures drawn into root pixmaps. Internal to the X11 part of the platform
// layer; Xlib's own header stays out of here, as in x11.h.
#include <QSize>
#include <QString>
#include <memory>

typedef struct _XDisplay Display;

namespace quorvel::linux_platform::x11 {

// A picture as rows of B,G,R bytes, handed out top to bottom in bands so
// that a large bitmap never has to sit in memory whole.
class BgrRows
{
public:
    virtual ~BgrRows() = default;
    virtual QSize size() const = 0;
    // Rows per band: load() takes at most this many.
    virtual int bandRows() const = 0;
    // Makes rows [first, first + count) readable through row(); false when
    // the source fails (the file shrank under us).
    virtual bool load(int first, int count) = 0;
    virtual const unsigned char* row(int y) const = 0;
};

// The largest side of an X pixmap (its sizes are 16-bit on the wire, and
// the protocol keeps them positive).
inline constexpr int kMaxPixmapSide = 32767;

// The layout the suite writes: an uncompressed 24-bit bitmap with a
// 40-byte info header and bottom-up rows, read in bands straight from the
// file. nullptr for any other layout, or a file too short for its header.
std::unique_ptr<BgrRows> OpenPlainBitmap(const QString& path);
// Anything QImage reads, decoded whole; nullptr when unreadable, larger
// than kMaxPixmapSide on a side, or not a regular file.
std::unique_ptr<BgrRows> DecodePicture(const QString& path);

// Draws the rows into a new pixmap of the screen's depth, converted to the
// server's pixel format, in strips. Returns the pixmap's id, or 0 (None) when
// a step fails; X errors are left to the caller's error handler.
unsigned long MakePixmap(Display* dpy, int screen, BgrRows& rows);

} // namespace quorvel::linux_platform::x11
