// SPDX-License-Identifier: GPL-3.0-or-later
// The lock's keyboard: keymaps as a compositor sends them, turned into the
// key codes, modifiers, texts and scan codes the saver's widgets take.
#include "platform/linux/wayland/keyboard.h"

#include <QTest>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

using quorvel::wayland::Keyboard;
using quorvel::wayland::KeyInput;

namespace {

// A keymap as text, the way wl_keyboard.keymap carries it (NUL included).
QByteArray KeymapText(const char* layout)
{
    // The flag keeps XKB_DEFAULT_* variables out, so the keymap depends on the rules, model and
    // layout set below and not on the machine's environment.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layout;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    QByteArray text;
    // A layout that does not compile leaves the text empty, which the tests take as the sign to
    // skip.
    if (keymap) {
        char* s = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        // The extra byte takes the closing NUL into the array, so size() counts it when the tests
        // hand the text to setKeymap().
        text = QByteArray(s, qsizetype(strlen(s) + 1));
        // The string comes from malloc inside libxkbcommon and belongs to the caller.
        free(s);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return text;
}

} // namespace

class TestWaylandKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void brokenKeymapKeepsTheOld();
    void noKeymapStillGivesTheScanCode();
};

void TestWaylandKeyboard::keys_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<quint32>("code");
    QTest::addColumn<quint32>("modifiers"); // depressed mask, from the keymap's own indices
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("qtModifiers");

    QTest::newRow("letter") << QByteArray("us") << quint32(KEY_F) << 0u << int(Qt::Key_F) << "f"
                            << 0;
    // The mask 1 is bit 0, Shift; the Control row below uses 4, bit 2. Lock would be 2.
    QTest::newRow("shifted letter") << QByteArray("us") << quint32(KEY_F) << 1u << int(Qt::Key_F)
                                    << "F" << int(Qt::ShiftModifier);
    // XKB turns Control with F into the control character 0x06. The row demands an empty text
    // while the key stays Key_F.
    QTest::newRow("control letter types nothing")
        << QByteArray("us") << quint32(KEY_F) << 4u << int(Qt::Key_F) << ""
        << int(Qt::ControlModifier);
    QTest::newRow("digit") << QByteArray("us") << quint32(KEY_1) << 0u << int(Qt::Key_1) << "1"
                           << 0;
    // XKB's own text for Return, Escape and Backspace is a control character. These three rows
    // require that it is dropped and the key code alone tells them apart.
    QTest::newRow("return") << QByteArray("us") << quint32(KEY_ENTER) << 0u << int(Qt::Key_Return)
                            << "" << 0;
    QTest::newRow("escape") << QByteArray("us") << quint32(KEY_ESC) << 0u << int(Qt::Key_Escape)
                            << "" << 0;
    QTest::newRow("backspace") << QByteArray("us") << quint32(KEY_BACKSPACE) << 0u
                               << int(Qt::Key_Backspace) << "" << 0;
    QTest::newRow("function key") << QByteArray("us") << quint32(KEY_F5) << 0u << int(Qt::Key_F5)
                                  << "" << 0;
    // The modifiers reported are those last passed to updateModifiers(), here none, so pressing
    // the Shift key itself still expects 0.
    QTest::newRow("shift alone") << QByteArray("us") << quint32(KEY_LEFTSHIFT) << 0u
                                 << int(Qt::Key_Shift) << "" << 0;
    // Under a Russian layout the key labelled F types a Cyrillic letter;
    // Qt names it by its upper case. The scan code keeps the place.
    QTest::newRow("cyrillic") << QByteArray("ru") << quint32(KEY_F) << 0u << 0x0410
                              << QString(QChar(0x0430)) << 0;
}

void TestWaylandKeyboard::keys()
{
    QFETCH(QByteArray, layout);
    QFETCH(quint32, code);
    QFETCH(quint32, modifiers);
    QFETCH(int, qtKey);
    QFETCH(QString, text);
    QFETCH(int, qtModifiers);
    const QByteArray keymap = KeymapText(layout.constData());
    if (keymap.isEmpty())
        QSKIP("no XKB data for the layout");
    // A fresh keyboard for each row, so no keymap or modifier state carries over. The keymap goes
    // in first, then the modifiers, then the key.
    Keyboard keyboard;
    QVERIFY(keyboard.setKeymap(keymap.constData(), size_t(keymap.size())));
    // Shift, Lock, Control are the first three modifiers of every XKB keymap.
    keyboard.updateModifiers(modifiers, 0, 0, 0);
    const KeyInput input = keyboard.key(code, true);
    QVERIFY(input.pressed);
    QCOMPARE(input.qtKey, qtKey);
    QCOMPARE(input.text, text);
    QCOMPARE(int(input.modifiers), qtModifiers);
    // XKB numbers keys 8 above the evdev codes: KEY_F is 33, so 41 is expected under either
    // layout.
    QCOMPARE(input.nativeScanCode, code + 8);
    QVERIFY(!keyboard.key(code, false).pressed);
}

void TestWaylandKeyboard::brokenKeymapKeepsTheOld()
{
    const QByteArray keymap = KeymapText("us");
    if (keymap.isEmpty())
        QSKIP("no XKB data");
    Keyboard keyboard;
    // A good keymap has to be in place first, or there would be nothing for the failed calls to
    // keep.
    QVERIFY(keyboard.setKeymap(keymap.constData(), size_t(keymap.size())));
    const char broken[] = "xkb_keymap { this is not a keymap";
    QVERIFY(!keyboard.setKeymap(broken, sizeof broken));
    // -1 is no open descriptor, so this fails before any keymap text can be read.
    QVERIFY(!keyboard.setKeymapFromFd(-1, 100));
    // Key_Q proves the first keymap survived both refusals; with none loaded the answer would be
    // Key_unknown, as the next test shows.
    QCOMPARE(keyboard.key(KEY_Q, true).qtKey, int(Qt::Key_Q));
}

void TestWaylandKeyboard::noKeymapStillGivesTheScanCode()
{
    Keyboard keyboard;
    QVERIFY(!keyboard.hasKeymap());
    // Without a keymap only the place of the key is known: KEY_Q is 16, so the scan code is 24
    // while the key stays unknown.
    const KeyInput input = keyboard.key(KEY_Q, true);
    QCOMPARE(input.qtKey, int(Qt::Key_unknown));
    QCOMPARE(input.nativeScanCode, quint32(KEY_Q + 8));
}

QTEST_GUILESS_MAIN(TestWaylandKeyboard)
#include "test_wayland_keyboard.moc"
