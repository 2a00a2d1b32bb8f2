// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "picture/picture.h"

namespace quorvel {

// The drawn rectangle in screen pixels, wide enough for any settings value.
struct Placement
{
    qint64 left = 0;
    qint64 top = 0;
    qint64 width = 0;
    qint64 height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
};

Placement Place(QSize screen, QSize picture, const StretchSettings& settings);

// Throws EPicture unless a bitmap of this size can be made.
void CheckScreenSize(QSize screen);

} // namespace quorvel
