// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/keyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

namespace quorvel::wayland {

namespace {

// Turns the raw key codes of a Wayland keyboard into Qt keys, text and modifiers with the help of
// xkbcommon. A keymap has to be loaded first, since it creates the state that modifier updates
// change and key lookups read. Until then updates are ignored and each key comes out as unknown.
struct FixedKey
{
    uint32_t keysym;
    int qtKey;
};

// The keys the saver and its prompt care about; everything printable falls
// back to its character.
constexpr FixedKey kFixedKeys[] = {
    {XKB_KEY_Return, Qt::Key_Return},
    {XKB_KEY_KP_Enter, Qt::Key_Enter},
    {XKB_KEY_Escape, Qt::Key_Escape},
    {XKB_KEY_BackSpace, Qt::Key_Backspace},
    {XKB_KEY_Tab, Qt::Key_Tab},
    {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab},
    {XKB_KEY_Delete, Qt::Key_Delete},
    {XKB_KEY_Insert, Qt::Key_Insert},
    {XKB_KEY_Home, Qt::Key_Home},
    {XKB_KEY_End, Qt::Key_End},
    {XKB_KEY_Left, Qt::Key_Left},
    {XKB_KEY_Right, Qt::Key_Right},
    {XKB_KEY_Up, Qt::Key_Up},
    {XKB_KEY_Down, Qt::Key_Down},
    {XKB_KEY_Page_Up, Qt::Key_PageUp},
    {XKB_KEY_Page_Down, Qt::Key_PageDown},
    {XKB_KEY_Shift_L, Qt::Key_Shift},
    {XKB_KEY_Shift_R, Qt::Key_Shift},
    {XKB_KEY_Control_L, Qt::Key_Control},
    {XKB_KEY_Control_R, Qt::Key_Control},
    {XKB_KEY_Alt_L, Qt::Key_Alt},
    {XKB_KEY_Alt_R, Qt::Key_Alt},
    {XKB_KEY_Meta_L, Qt::Key_Meta},
    {XKB_KEY_Meta_R, Qt::Key_Meta},
    {XKB_KEY_Super_L, Qt::Key_Super_L},
    {XKB_KEY_Super_R, Qt::Key_Super_R},
    {XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr},
    {XKB_KEY_Caps_Lock, Qt::Key_CapsLock},
    {XKB_KEY_Num_Lock, Qt::Key_NumLock},
    {XKB_KEY_Print, Qt::Key_Print},
    {XKB_KEY_Menu, Qt::Key_Menu},
    {XKB_KEY_space, Qt::Key_Space},
};

} // namespace

int QtKeyForKeysym(uint32_t keysym, const QString& text)
{
    // The table goes first, so a key listed there wins over the range rules below; space, for one,
    // is found only here.
    for (const FixedKey& fixed : kFixedKeys) {
        if (fixed.keysym == keysym)
            return fixed.qtKey;
    }
    // Both sides number these keys without gaps: F5 is 4 past F1 in each. In the same way the
    // keysym c, 2 past a, gives Qt::Key_C.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return Qt::Key_F1 + int(keysym - XKB_KEY_F1);
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z)
        return Qt::Key_A + int(keysym - XKB_KEY_a);
    if (keysym > XKB_KEY_space && keysym <= XKB_KEY_asciitilde)
        return int(keysym); // upper-case letters and ASCII punctuation are their codes
    // Letters of other alphabets: Qt names them by their upper-case character.
    const uint32_t ucs = xkb_keysym_to_utf32(keysym);
    // For é (0xe9) the result is 0xc9, the code of É. Upper-casing can lengthen a string, as ß
    // becomes SS, so only the first character is used.
    if (ucs > 0x7f && !text.isEmpty())
        return int(QString(text.at(0)).toUpper().at(0).unicode());
    return Qt::Key_unknown;
}

// The context may be null if creation fails; setKeymap then refuses each keymap.
Keyboard::Keyboard() : m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

Keyboard::~Keyboard()
{
    // The unref calls accept null, so this also works when no keymap was ever loaded.
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

bool Keyboard::setKeymap(const char* text, size_t size)
{
    if (!m_context || !text || size == 0)
        return false;
    // The text ends with a NUL that does not count.
    const size_t length = text[size - 1] == '\0' ? size - 1 : size;
    // Keymap and state are both built before the old pair is released, so a text that does not
    // compile leaves the keyboard working as before. The new state starts with no modifiers set,
    // and the next updateModifiers fills them in.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(
        m_context, text, length, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
    return true;
}

// The descriptor is not closed here; that stays with the caller.
bool Keyboard::setKeymapFromFd(int fd, uint32_t size)
{
    if (fd < 0 || size == 0)
        return false;
    // Private: from version 7 on the compositor maps it read-only shared.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return false;
    // xkbcommon compiles the text during this call and does not need it afterwards, so it can be
    // unmapped right away.
    const bool ok = setKeymap(static_cast<const char*>(mapped), size);
    ::munmap(mapped, size);
    return ok;
}

void Keyboard::updateModifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                               uint32_t group)
{
    // The masks replace the earlier ones and are not added to them. The two zeros are the
    // depressed and latched layouts; group goes in as the locked one.
    if (m_state)
        xkb_state_update_mask(m_state, depressed, latched, locked, 0, 0, group);
}

// Only reads the state: pressing Shift changes nothing here until updateModifiers reports it.
KeyInput Keyboard::key(uint32_t evdevCode, bool pressed) const
{
    KeyInput input;
    input.pressed = pressed;
    // XKB key codes lie 8 above the evdev ones, so evdev 30 is looked up as 38. The scan code is
    // set even without a keymap.
    input.nativeScanCode = evdevCode + 8;
    if (!m_state) {
        input.qtKey = Qt::Key_unknown;
        return input;
    }
    const xkb_keycode_t code = evdevCode + 8;
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(m_state, code);
    char utf8[64] = {};
    xkb_state_key_get_utf8(m_state, code, utf8, sizeof utf8);
    QString text = QString::fromUtf8(utf8);
    // Control characters (Return, Escape, Ctrl+letter) type nothing.
    if (text.size() == 1 && text.at(0).unicode() < 0x20)
        text.clear();
    // Delete gives 0x7f, which lies above the range tested before; its key is still found through
    // the keysym.
    if (text.size() == 1 && text.at(0).unicode() == 0x7f)
        text.clear();
    input.text = text;
    // Ctrl+C arrives here with its text already cleared, but its keysym is still c, so it gives
    // Qt::Key_C.
    input.qtKey = QtKeyForKeysym(keysym, text);
    const auto active = [this](const char* name) {
        // The call returns -1 for a modifier the keymap does not have, so a plain test for
        // non-zero would take it as held.
        return xkb_state_mod_name_is_active(m_state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (active(XKB_MOD_NAME_SHIFT))
        input.modifiers |= Qt::ShiftModifier;
    if (active(XKB_MOD_NAME_CTRL))
        input.modifiers |= Qt::ControlModifier;
    if (active(XKB_MOD_NAME_ALT))
        input.modifiers |= Qt::AltModifier;
    if (active(XKB_MOD_NAME_LOGO))
        input.modifiers |= Qt::MetaModifier;
    return input;
}

} // namespace quorvel::wayland
