// SPDX-License-Identifier: GPL-3.0-or-later
// The masked edit fields, typed into as a user would.
#include "common/setups.h"
#include "settings/gets.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace quorvel;

namespace {

// A window with a plain edit before the field, so that the field is entered
// and left by Tab as a user does.
struct FieldWindow
{
    QWidget window;
    QLineEdit* before;
    TGetNumber* number;
    TGetString* text;
    FieldWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        // The picture has no decimal places, so the shown text can differ from the value: 2.5 is
        // kept as 2.5 but shown as 3.
        number = new TGetNumber(&window, QStringLiteral("#####"));
        text = new TGetString(&window);
        layout->addWidget(before);
        layout->addWidget(number);
        layout->addWidget(text);
        window.show();
        // Focus changes by Tab need an active window. A timeout just warns here, and the test then
        // fails at its own focus checks.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("window not active");
        before->setFocus();
    }
    // Tab is sent to the plain edit, which must still hold the focus given to it in the
    // constructor. The number field then gets a real focus-in, and the first digit typed replaces
    // its value.
    void enterNumber() { QTest::keyClick(before, Qt::Key_Tab); }
};

// '<' Backspace, '~' Delete, every other character as typed.
void Type(QWidget* field, const QString& keys)
{
    for (QChar key : keys) {
        if (key == QLatin1Char('<'))
            QTest::keyClick(field, Qt::Key_Backspace);
        else if (key == QLatin1Char('~'))
            QTest::keyClick(field, Qt::Key_Delete);
        else
            QTest::keyClicks(field, QString(key));
    }
}

} // namespace

class TestGets : public QObject
{
    Q_OBJECT
private slots:
    // The expected texts depend on fixed separators, so the format settings are set before any
    // field is made.
    void initTestCase() { FixFormatSettings(); }

    void typing_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("first digit replaces") << 3.0 << "5" << 5.0 << "5";
        QTest::newRow("second digit appends") << 3.0 << "50" << 50.0 << "50";
        // Backspace takes back the whole number and not one digit: "12<" leaves 0 and an empty
        // text, not 1.
        QTest::newRow("backspace clears the number") << 0.0 << "12<" << 0.0 << "";
        QTest::newRow("delete sets zero") << 0.0 << "47~" << 0.0 << "";
        QTest::newRow("delete before typing") << 123.0 << "~" << 0.0 << "";
        QTest::newRow("2 . 5 shows 3") << 0.0 << "2.5" << 2.5 << "3";
        QTest::newRow("minus five") << 0.0 << "-5" << -5.0 << "-5";
        // A minus typed first waits for a digit. The 0 drops it, so the 5 that follows gives 5 and
        // not -5.
        QTest::newRow("minus zero five") << 0.0 << "-05" << 5.0 << "5";
        QTest::newRow("letters ignored") << 0.0 << "8x" << 8.0 << "8";
        // A key that is not part of a number leaves the start value alone, even though it is the
        // first key after entering.
        QTest::newRow("letter only keeps value") << 42.0 << "q" << 42.0 << "42";
        QTest::newRow("800") << 0.0 << "800" << 800.0 << "800";
    }
    void typing()
    {
        QFETCH(double, start);
        QFETCH(QString, keys);
        QFETCH(double, value);
        QFETCH(QString, text);
        FieldWindow w;
        // The value is set before the field is entered. Entering marks it as replaceable, so 3
        // followed by "5" gives 5 and not 35.
        w.number->SetValue(start);
        w.enterNumber();
        QVERIFY(w.number->hasFocus());
        Type(w.number, keys);
        QCOMPARE(double(w.number->Value()), value);
        QCOMPARE(w.number->text(), text);
    }

    void leavingFiresExitThenCorrectOnce()
    {
        FieldWindow w;
        // The spies are connected before the field is entered, so that the first focus-in is
        // counted as well.
        QSignalSpy entered(w.number, &TGetString::OnEnter);
        QSignalSpy exited(w.number, &TGetString::OnExit);
        QSignalSpy corrected(w.number, &TGetString::OnCorrect);
        w.enterNumber();
        QCOMPARE(entered.count(), 1);
        Type(w.number, QStringLiteral("800"));
        // Tab from the number field lands in the text field, the next widget made. The exit and
        // correction signals have to be out by the time this call returns.
        QTest::keyClick(w.number, Qt::Key_Tab);
        QVERIFY(w.text->hasFocus());
        QCOMPARE(exited.count(), 1);
        QCOMPARE(corrected.count(), 1);
        QCOMPARE(w.number->text(), QStringLiteral("800"));
        QCOMPARE(double(w.number->Value()), 800.0);
    }

    void switchingWindowsNeitherLeavesNorEnters()
    {
        FieldWindow w;
        QSignalSpy entered(w.number, &TGetString::OnEnter);
        QSignalSpy exited(w.number, &TGetString::OnExit);
        w.enterNumber();
        QTest::keyClicks(w.number, "12");
        // The focus events are made by hand with the reason Qt gives when the whole window loses
        // or regains activity. Sending them straight to the field leaves the application's focus
        // widget as it is, so just the field's own handling is tested.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(w.number, &away);
        QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(w.number, &back);
        QCOMPARE(entered.count(), 1);
        QCOMPARE(exited.count(), 0);
        // Still the same entry: the next digit appends.
        QTest::keyClicks(w.number, "3");
        QCOMPARE(w.number->text(), QStringLiteral("123"));
    }

    void valueSetOnEnterIsReplacedByTyping()
    {
        FieldWindow w;
        // The handler changes the value while the field is being entered. The new 600 must come
        // out selected and still count as replaceable, or the 5 typed next would give 6005.
        QObject::connect(w.number, &TGetString::OnEnter, w.number,
                         [&] { w.number->SetValue(600); });
        w.enterNumber();
        QCOMPARE(w.number->text(), QStringLiteral("600"));
        QCOMPARE(w.number->selectedText(), QStringLiteral("600"));
        Type(w.number, QStringLiteral("5"));
        QCOMPARE(w.number->text(), QStringLiteral("5"));
    }

    void textKeysChangeNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl;
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << ctrl;
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl;
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << ctrl;
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << int(ctrl | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << ctrl;
        QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << ctrl;
        QTest::newRow("Ctrl+K") << int(Qt::Key_K) << ctrl;
    }

    // Keys that would edit the text itself leave the number and its text
    // alone: the text is always the formatted value.
    void textKeysChangeNothing()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        FieldWindow w;
        w.enterNumber();
        Type(w.number, QStringLiteral("1"));
        // Moving the cursor is no edit and must not end the entry: the 2 typed after End still
        // appends to the 1.
        QTest::keyClick(w.number, Qt::Key_End);
        Type(w.number, QStringLiteral("2"));
        // A paste that got through would bring in 999, which the checks for 12 would catch.
        QApplication::clipboard()->setText(QStringLiteral("999"));
        // Shift+Home selects the text back to its start, so that cutting and deleting keys have
        // something to remove. The round is made twice, so a key must also do nothing when it is
        // repeated.
        QTest::keyClick(w.number, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(w.number, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyClick(w.number, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(w.number, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(double(w.number->Value()), 12.0);
        QCOMPARE(w.number->text(), QStringLiteral("12"));
        // The 3 must append to 12. A blocked key that had quietly restarted the entry would give 3
        // here.
        Type(w.number, QStringLiteral("3"));
        QCOMPARE(w.number->text(), QStringLiteral("123"));
    }

    // Pasting by the context menu or a drop, and an input method's text, end
    // in the same text as typing: the formatted value.
    void otherTextPathsShowTheValue()
    {
        FieldWindow w;
        w.enterNumber();
        Type(w.number, QStringLiteral("12"));
        QApplication::clipboard()->setText(QStringLiteral("708"));
        // With everything selected, a plain line edit would replace 12 by 708. The field puts its
        // formatted value back instead.
        w.number->selectAll();
        w.number->paste(); // what the context menu's Paste does
        QCOMPARE(w.number->text(), QStringLiteral("12"));
        QCOMPARE(double(w.number->Value()), 12.0);

        QInputMethodEvent commit;
        // Committed text is taken character by character like typed keys: the 4 turns 12 into 124
        // and the x is ignored.
        commit.setCommitString(QStringLiteral("4x"));
        QApplication::sendEvent(w.number, &commit);
        QCOMPARE(w.number->text(), QStringLiteral("124"));
        QCOMPARE(double(w.number->Value()), 124.0);
        // Text still being composed is not committed, so neither 9 may reach the number.
        QInputMethodEvent preedit(QStringLiteral("99"), {});
        QApplication::sendEvent(w.number, &preedit);
        QCOMPARE(w.number->text(), QStringLiteral("124"));
    }

    void stringTranslatesTypedKeysAndUpperCasesOnLeaving()
    {
        FieldWindow w;
        w.text->setFocus();
        QSignalSpy corrected(w.text, &TGetString::OnCorrect);
        QString seenInCorrect;
        // The handler reads the text while the signal is being sent, which shows that the change
        // to upper case is made before OnCorrect and not after it.
        QObject::connect(w.text, &TGetString::OnCorrect, w.text,
                         [&](TGetString* sender) { seenInCorrect = sender->text(); });
        // Typed '{' arrives as U+0161 and '^' as U+010C. Case is left alone while typing; leaving
        // the field turns U+0161 into U+0160, while U+010C is a capital already.
        QTest::keyClicks(w.text, QStringLiteral("ab{c^"));
        QCOMPARE(w.text->text(), QStringLiteral("ab\u0161c\u010C"));
        QTest::keyClick(w.text, Qt::Key_Tab);
        QCOMPARE(w.text->text(), QStringLiteral("AB\u0160C\u010C"));
        QCOMPARE(corrected.count(), 1);
        QCOMPARE(seenInCorrect, QStringLiteral("AB\u0160C\u010C"));
    }

    void stringKeyPressHandlerMayCancel()
    {
        FieldWindow w;
        w.text->setFocus();
        // With upper-casing off, leaving the field keeps "ab" as typed, so the final check sees
        // the handler's effect alone.
        w.text->SetUpperCase(false);
        // OnKeyPress is an assigned callback and not a signal. It gets the key by reference, and
        // setting that to a null QChar drops the key.
        w.text->OnKeyPress = [](QChar& key) {
            if (key == QLatin1Char('x'))
                key = QChar();
        };
        QTest::keyClicks(w.text, QStringLiteral("axb"));
        QTest::keyClick(w.text, Qt::Key_Tab);
        QCOMPARE(w.text->text(), QStringLiteral("ab"));
    }
};

QTEST_MAIN(TestGets)
#include "tst_gets.moc"
