// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QLineEdit;

namespace quorvel {

// Makes `edit` a password field that shows '*' for each typed character, as
// every password field of the suite does (the style's own mask differs from
// style to style).
void UseStarMask(QLineEdit* edit);

} // namespace quorvel
