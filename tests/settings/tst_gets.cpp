// The masked edit fields, typed into as a user would.
#include "common/setups.h"
#include "settings/gets.h"

#include <QApplication>
#include <QClipboard>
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
        number = new TGetNumber(&window, QStringLiteral("#####"));
        text = new TGetString(&window);
        layout->addWidget(before);
        layout->addWidget(number);
        layout->addWidget(text);
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("window not active");
        before->setFocus();
    }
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
    void initTestCase() { FixFormatSettings(); }

    void typing_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("first digit replaces") << 3.0 << "5" << 5.0 << "5";
        QTest::newRow("second digit appends") << 3.0 << "50" << 50.0 << "50";
        QTest::newRow("backspace clears the number") << 0.0 << "12<" << 0.0 << "";
        QTest::newRow("delete sets zero") << 0.0 << "47~" << 0.0 << "";
        QTest::newRow("delete before typing") << 123.0 << "~" << 0.0 << "";
        QTest::newRow("2 . 5 shows 3") << 0.0 << "2.5" << 2.5 << "3";
        QTest::newRow("minus five") << 0.0 << "-5" << -5.0 << "-5";
        QTest::newRow("minus zero five") << 0.0 << "-05" << 5.0 << "5";
        QTest::newRow("letters ignored") << 0.0 << "8x" << 8.0 << "8";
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
        QSignalSpy entered(w.number, &TGetString::OnEnter);
        QSignalSpy exited(w.number, &TGetString::OnExit);
        QSignalSpy corrected(w.number, &TGetString::OnCorrect);
        w.enterNumber();
        QCOMPARE(entered.count(), 1);
        Type(w.number, QStringLiteral("800"));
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
        QObject::connect(w.number, &TGetString::OnEnter, w.number,
                         [&] { w.number->SetValue(600); });
        w.enterNumber();
        QCOMPARE(w.number->text(), QStringLiteral("600"));
        QCOMPARE(w.number->selectedText(), QStringLiteral("600"));
        Type(w.number, QStringLiteral("5"));
        QCOMPARE(w.number->text(), QStringLiteral("5"));
    }

    void pastedTextNeverBecomesTheValue()
    {
        FieldWindow w;
        w.enterNumber();
        Type(w.number, QStringLiteral("12"));
        QApplication::clipboard()->setText(QStringLiteral("999"));
        QTest::keyClick(w.number, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.number, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.number->text(), QStringLiteral("999"));
        QCOMPARE(double(w.number->Value()), 12.0);
        // The next key rebuilds the text from the value.
        Type(w.number, QStringLiteral("3"));
        QCOMPARE(w.number->text(), QStringLiteral("123"));
    }

    void stringTranslatesTypedKeysAndUpperCasesOnLeaving()
    {
        FieldWindow w;
        w.text->setFocus();
        QSignalSpy corrected(w.text, &TGetString::OnCorrect);
        QString seenInCorrect;
        QObject::connect(w.text, &TGetString::OnCorrect, w.text,
                         [&](TGetString* sender) { seenInCorrect = sender->text(); });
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
        w.text->SetUpperCase(false);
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
