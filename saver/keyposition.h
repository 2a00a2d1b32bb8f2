// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace quorvel {

// The key a hardware key code stands for on a US keyboard, whatever layout
// the user has switched to: the access key labelled F is "F" under a Russian
// or any other layout, and so are the digits and the other printable keys.
// `keycode` is an XKB key code, which is what Qt reports as the native scan
// code on X11 and on Wayland (the evdev code + 8). Returns the Qt key code
// (letters 'A'..'Z', digits, ASCII punctuation), or 0 when the code names no
// printable key of the US layout or no US keymap could be built.
int UsKeyForKeycode(quint32 keycode);

// As above for a Linux evdev key code (the kernel's numbering).
int UsKeyForEvdevCode(quint32 evdevCode);

// The key the saver's rules look at: the US key at the pressed key's place
// when there is one, otherwise the key Qt reported (function keys, Escape,
// arrows and modifiers mean the same under every layout).
int PositionKey(int qtKey, quint32 nativeScanCode);

} // namespace quorvel
