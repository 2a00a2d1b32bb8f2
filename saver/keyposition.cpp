// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/keyposition.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace quorvel {

namespace {

struct ContextFree
{
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFree
{
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// The US keymap, built once from the system's XKB data; null when that data
// is missing.
class UsKeymap
{
public:
    UsKeymap()
    {
        m_context.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        if (!m_context)
            return;
        xkb_rule_names names{};
        names.rules = "evdev";
        names.model = "pc105";
        names.layout = "us";
        names.variant = "";
        names.options = "";
        m_keymap.reset(
            xkb_keymap_new_from_names(m_context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }

    // The unshifted symbol of the key in the first group.
    xkb_keysym_t Symbol(quint32 keycode) const
    {
        if (!m_keymap || keycode < xkb_keymap_min_keycode(m_keymap.get()) ||
            keycode > xkb_keymap_max_keycode(m_keymap.get()))
            return XKB_KEY_NoSymbol;
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(m_keymap.get(), keycode, 0, 0, &symbols);
        return count > 0 && symbols ? symbols[0] : XKB_KEY_NoSymbol;
    }

private:
    std::unique_ptr<xkb_context, ContextFree> m_context;
    std::unique_ptr<xkb_keymap, KeymapFree> m_keymap;
};

const UsKeymap& Us()
{
    static const UsKeymap keymap;
    return keymap;
}

} // namespace

int UsKeyForKeycode(quint32 keycode)
{
    const xkb_keysym_t symbol = Us().Symbol(keycode);
    // Printable ASCII symbols are their own characters; Qt's key codes for
    // them are the characters, letters in upper case.
    if (symbol >= XKB_KEY_a && symbol <= XKB_KEY_z)
        return int(symbol - XKB_KEY_a) + 'A';
    if (symbol > XKB_KEY_space && symbol <= XKB_KEY_asciitilde)
        return int(symbol);
    return 0;
}

int UsKeyForEvdevCode(quint32 evdevCode)
{
    return evdevCode > 0xffffffffu - 8 ? 0 : UsKeyForKeycode(evdevCode + 8);
}

int PositionKey(int qtKey, quint32 nativeScanCode)
{
    if (nativeScanCode == 0)
        return qtKey;
    const int key = UsKeyForKeycode(nativeScanCode);
    return key != 0 ? key : qtKey;
}

} // namespace quorvel
