// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <functional>

// Hand-made Windows bitmaps of every layout users drop into folders.
namespace fixtures {

enum class BmpKind
{
    Bits1,
    Bits4,
    Rle4,
    Bits8,
    Rle8,
    Bits16x555,
    Bits16x565Fields,
    Bits24,
    Bits24TopDown,
    Bits32,
    Bits32Fields,
    Core24 // the old 12-byte core header
};

// `index(x, y)` picks from `palette`; direct-colour kinds store the colour.
QByteArray MakeBmp(BmpKind kind, int w, int h, const QList<QRgb>& palette,
                   const std::function<int(int, int)>& index);

// Only the two headers, claiming a 24-bit picture of the given size.
QByteArray BmpHeaderOnly(qint32 w, qint32 h);

} // namespace fixtures
