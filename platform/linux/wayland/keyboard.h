// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <Qt>

#include <cstdint>
#include <memory>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace quorvel::wayland {

// One key as the widgets take it: Qt's key code and modifiers, the text it
// types, and the XKB key code (the evdev code + 8) as the native scan code,
// which the saver's physical-position rules read.
struct KeyInput
{
    bool pressed = true;
    int qtKey = 0;
    Qt::KeyboardModifiers modifiers;
    quint32 nativeScanCode = 0;
    QString text;
};

// The seat keyboard's keymap and state, fed from wl_keyboard's events.
class Keyboard
{
public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // The keymap text the compositor sent (the fd's contents). False, and the
    // old keymap kept, when xkbcommon cannot compile it.
    bool setKeymap(const char* text, size_t size);
    // Reads an xkb_v1 keymap from the fd wl_keyboard.keymap hands over.
    bool setKeymapFromFd(int fd, uint32_t size);
    bool hasKeymap() const { return m_state != nullptr; }
    void updateModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    // wl_keyboard.key: the evdev code and whether it went down.
    KeyInput key(uint32_t evdevCode, bool pressed) const;

private:
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
};

// Qt's key code for an XKB key symbol; `text` is what the key types, used for
// symbols without a fixed Qt code. Qt::Key_unknown when none fits.
int QtKeyForKeysym(uint32_t keysym, const QString& text);

} // namespace quorvel::wayland
